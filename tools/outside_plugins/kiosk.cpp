// Stand-in for "kiosk.dll": a project change from the kiosk pipe is logged.
#include "stand_in.h"

#include "plugin/registry.h"

namespace {

void on_project_change(kiv::event_if* e) {
  outside::log_call("kiosk", "on_project_change", e);
  e->result = true;
}

}  // namespace

PLUGIN_EVENT("on_project_change", on_project_change);
