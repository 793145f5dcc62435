// Stand-in for "base.dll": always gesturing; tool switches are logged.
#include "stand_in.h"

#include "plugin/registry.h"

namespace {

void query_gesturing(kiv::event_if* e) {
  outside::log_call("base", "query_gesturing", e);
  e->result = true;
}
void switch_tool(kiv::event_if* e) {
  outside::log_call("base", "switch_tool", e);
  e->result = true;
}

}  // namespace

PLUGIN_EVENT("query_gesturing", query_gesturing);
PLUGIN_EVENT("switch_tool", switch_tool);
