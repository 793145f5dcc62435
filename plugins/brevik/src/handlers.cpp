// The external string editor plug-in's registered events, each under the plug-in's handler
// convention (result flag, "error" text). The monitor exists from a successful "startup" to
// "shutdown".
#include "quorin/brevik/brevik.h"

#include "ox/exception.h"
#include "plugin/handler.h"
#include "plugin/registry.h"

#include <memory>

namespace {

// Empty before a successful startup and again once shutdown begins; the events below reach it
// through started().
std::unique_ptr<quorin::brevik::brevik_t> monitor;

// Turns an event that comes too early or too late into an exception instead of a null dereference;
// the exception becomes the event's error text.
quorin::brevik::brevik_t& started() {
  if (!monitor) throw ox::exception_t("The external string editor monitor is not running (\"startup\" has not succeeded).");
  return *monitor;
}

void startup(kiv::event_if* event) {
  plugin::handle(event, nullptr, [&] {
    // If the constructor throws, monitor stays empty, so a later startup can try again.
    if (!monitor) monitor = std::make_unique<quorin::brevik::brevik_t>(event);  // a second startup keeps the first
  });
}

void shutdown(kiv::event_if* event) {
  plugin::handle(event, nullptr, [&] {
    if (!monitor) return;
    // Taken out of the global before close() runs: even if close() throws, the object is destroyed
    // and monitor is empty, so later events are refused and a new startup builds a fresh one.
    std::unique_ptr<quorin::brevik::brevik_t> ending = std::move(monitor);
    ending->close();
  });
}

void on_start_editor(kiv::event_if* event) {
  plugin::handle(event, nullptr, [&] { started().on_start_editor(event); });
}
void on_control_instance_changed(kiv::event_if* event) {
  plugin::handle(event, nullptr, [&] { started().on_control_instance_changed(event); });
}
void on_control_instance_destroyed(kiv::event_if* event) {
  plugin::handle(event, nullptr, [&] { started().on_control_instance_destroyed(event); });
}
void on_file_updated(kiv::event_if* event) {
  plugin::handle(event, nullptr, [&] { started().on_file_updated(event); });
}

}  // namespace

PLUGIN_EVENT("startup", startup);
PLUGIN_EVENT("shutdown", shutdown);
PLUGIN_EVENT("on_start_editor", on_start_editor);
PLUGIN_EVENT("on_control_instance_changed", on_control_instance_changed);
PLUGIN_EVENT("on_control_instance_destroyed", on_control_instance_destroyed);
PLUGIN_EVENT("on_file_updated", on_file_updated);
