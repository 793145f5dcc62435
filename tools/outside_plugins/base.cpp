// Stand-in for "base.dll": gesturing unless told otherwise (set_gesturing with "gesturing" = "0";
// "1" again answers true); a tool switch (the tool's name in "tool") is logged and made through
// the main frame's "tool" command.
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
  const std::string tool = e->environment["tool"];
  if (tool.empty() || tool.find_first_of(":;") != std::string::npos) return;
  const kiv::ref_t<kiv::application_if> application = e->get_application();
  if (!application) return;
  if (const kiv::ref_t<kiv::window_if> frame = application->get_window("main_frame"))
    frame->execute_command("Tool", "tool", "tool:" + tool + ";");
}

}  // namespace

PLUGIN_EVENT("query_gesturing", query_gesturing);
PLUGIN_EVENT("set_gesturing", set_gesturing);
PLUGIN_EVENT("switch_tool", switch_tool);
