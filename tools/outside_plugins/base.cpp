// Stand-in for "base.dll": gesturing unless told otherwise (set_gesturing with "gesturing" = "0";
// "1" again answers true); tool switches are logged.
#include "stand_in.h"

#include "plugin/registry.h"

namespace {

bool gesturing = true;

void query_gesturing(kiv::event_if* e) {
  outside::log_call("base", "query_gesturing", e);
  e->result = gesturing;
}
void set_gesturing(kiv::event_if* e) {
  gesturing = e->environment["gesturing"] != "0";
  e->result = true;
}
void switch_tool(kiv::event_if* e) {
  outside::log_call("base", "switch_tool", e);
  e->result = true;
}

}  // namespace

PLUGIN_EVENT("query_gesturing", query_gesturing);
PLUGIN_EVENT("set_gesturing", set_gesturing);
PLUGIN_EVENT("switch_tool", switch_tool);
