// The kiosk plug-in's registered events. None changes the event's result flag; failures other
// than those OnProjectChange catches go to the host's handler call.
#include "quorin/vexa_kiosk_dll.h"

#include "ox/console.h"
#include "plugin/registry.h"

namespace {

// The pipe is served only where it is asked for: the kiosk personality, or the user's preference
// "kiosk_pipe" (an installation without a wall panel keeps no pipe open).
bool kiosk_wanted(kiv::event_if* event) {
  kiv::ref_t<kiv::application_if> application = event ? event->get_application() : nullptr;
  if (!application) return false;
  return application->get_environment()->get("personality", "") == "varnu_kiosk" ||
         application->get_preferences()->get("kiosk_pipe", "false") == "true";
}

void init(kiv::event_if* event) {
  if (kiosk_wanted(event)) ox::console << "VKiosk Init" << std::endl;
}
void startup(kiv::event_if* event) {
  if (kiosk_wanted(event)) quorin::VexaKioskDll::instance().OnStartup(event);
}
void shutdown(kiv::event_if*) { quorin::VexaKioskDll::instance().OnShutdown(); }
void on_project_change(kiv::event_if* event) { quorin::VexaKioskDll::instance().OnProjectChange(event); }
void on_ping(kiv::event_if* event) { quorin::VexaKioskDll::instance().OnPing(event); }
void clone_selected_items(kiv::event_if*) {}

}  // namespace

PLUGIN_EVENT("init", init);
PLUGIN_EVENT("startup", startup);
PLUGIN_EVENT("shutdown", shutdown);
PLUGIN_EVENT("on_project_change", on_project_change);
PLUGIN_EVENT("on_ping", on_ping);
PLUGIN_EVENT("clone_selected_items", clone_selected_items);
