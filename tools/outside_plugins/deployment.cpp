// Stand-in for "deployment.dll": deploying and connecting are logged; query_connected answers
// true after connect, or while emulating (set_emulate with "emulate" = "1"; "0" ends it).
#include "stand_in.h"

#include "plugin/registry.h"

namespace {

bool connected = false;
bool emulating = false;

void run(kiv::event_if* e) {
  outside::log_call("deployment", "run", e);
  e->result = true;
}
void connect(kiv::event_if* e) {
  outside::log_call("deployment", "connect", e);
  connected = true;
  e->result = true;
}
void query_connected(kiv::event_if* e) {
  outside::log_call("deployment", "query_connected", e);
  e->result = connected || emulating;
}
void set_emulate(kiv::event_if* e) {
  emulating = e->environment["emulate"] == "1";
  e->result = true;
}
void disconnect(kiv::event_if* e) {
  connected = false;
  e->result = true;
}

}  // namespace

PLUGIN_EVENT("run", run);
PLUGIN_EVENT("connect", connect);
PLUGIN_EVENT("query_connected", query_connected);
PLUGIN_EVENT("set_emulate", set_emulate);
PLUGIN_EVENT("disconnect", disconnect);
