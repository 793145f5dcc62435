// Stand-in for "device.dll": updating the project's devices is logged.
#include "stand_in.h"

#include "plugin/registry.h"

namespace {

void find_and_update(kiv::event_if* e) {
  outside::log_call("device", "find_and_update", e);
  e->result = true;
}

}  // namespace

PLUGIN_EVENT("find_and_update", find_and_update);
