// A test plug-in on the plug-in entry: handlers that succeed, fail in each way the handler
// convention knows, run personality lists, report the registry's size and the credentials a
// started instance received, one handler registered to run from documents, plus one draw
// function and a window class.
#include "plugin/handler.h"
#include "plugin/registry.h"

#include "lwin/window.h"

#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <stdexcept>
#include <string>

namespace {

void succeed(kiv::event_if* e) {
  plugin::handle(e, nullptr, [e] { e->results["ran"] = "yes"; });
}
void standard_failure(kiv::event_if* e) {
  plugin::handle(e, nullptr, [] { throw std::runtime_error("disk full"); });
}
void other_failure(kiv::event_if* e) {
  plugin::handle(e, nullptr, [] { throw 42; });
}
void titled_failure(kiv::event_if* e) {
  plugin::handle(e, "Probe Save", [] { throw std::runtime_error("no space"); });
}
// Runs the personality list named by "list", stopping at a false result when "stop" is "yes".
void run_list(kiv::event_if* e) {
  plugin::handle(e, nullptr, [e] { plugin::run_list(e, e->environment["list"], e->environment["stop"] == "yes"); });
}
// List entries: each leaves a letter in "trail"; "no" also clears the result flag.
void yes(kiv::event_if* e) { e->environment["trail"] += "y"; }
void no(kiv::event_if* e) {
  e->environment["trail"] += "n";
  e->result = false;
}
void registry_size(kiv::event_if* e) {
  e->results["events"] = std::to_string(plugin::cpp_func_registry_t::get().events().size());
  e->results["draws"] = std::to_string(plugin::cpp_func_registry_t::get().draws().size());
}
void first(kiv::event_if* e) { e->results["which"] = "first"; }
void second(kiv::event_if* e) { e->results["which"] = "second"; }
// Appends "<pid> user=<username> hash=<hashword> project=<path_project>" to the file named by the
// environment variable OX_PROBE_CREDENTIALS: what a started instance received.
void report_credentials(kiv::event_if* e) {
  if (const char* file = std::getenv("OX_PROBE_CREDENTIALS")) {
    kiv::ref_t<kiv::application_if> application = e->get_application();
    const std::string project = application ? application->get_environment()->get("path_project", "") : "";
    std::ofstream(file, std::ios::app) << ::getpid() << " user=" << e->environment["username"]
                                       << " hash=" << e->environment["hashword"] << " project=" << project << '\n';
  }
  e->result = true;
}
void frame(kiv::draw_if* d) { d->draw_rectangle(kiv::rect_t{0, 0, 1, 1}, true); }

// A window class of the library's own, which its entry point registers.
class window_creator_t : public lwin::creator_abc {
public:
  window_creator_t() : creator_abc("entry_probe_window") {}
  void fill_class(WNDCLASSA& wc) override { wc.lpfnWndProc = &DefWindowProcA; }
};
const window_creator_t window_creator;

}  // namespace

PLUGIN_EVENT("succeed", succeed);
PLUGIN_EVENT("standard_failure", standard_failure);
PLUGIN_EVENT("other_failure", other_failure);
PLUGIN_EVENT("titled_failure", titled_failure);
PLUGIN_EVENT("run_list", run_list);
PLUGIN_EVENT("yes", yes);
PLUGIN_EVENT("no", no);
PLUGIN_EVENT("registry_size", registry_size);
PLUGIN_EVENT("report_credentials", report_credentials);
PLUGIN_EVENT("Mixed_Case", succeed);
PLUGIN_DOCUMENT_EVENT("operate", succeed);
PLUGIN_DOCUMENT_EVENT("twice", first);
PLUGIN_EVENT("twice", second);  // a later registration replaces an earlier one, flags too
PLUGIN_DRAW("frame", frame);
