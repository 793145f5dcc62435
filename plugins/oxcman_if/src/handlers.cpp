// The handlers of this library's core, registered under the names the host calls.
#include "oxcman/binding.h"
#include "oxcman/plugin_state.h"
#include "oxcman/status_display.h"

#include "plugin/registry.h"

namespace oxcman {

namespace {

// None of these touch the event's result flag.
void on_bind_control(kiv::event_if* event) {
  if (plugin_state().link_up) bind_control_instance(event->get_instance());
}

void on_spec_change(kiv::event_if* event) {
  if (!plugin_state().link_up) return;
  kiv::instance_ref_t instance = event->get_instance();
  if (!instance || !instance->is_valid() || !instance->has_member("parent")) return;
  kiv::instance_ref_t parent = instance->get_instance("parent");
  if (parent && parent->is_valid()) parent->set_int("redraw", 1);
}

void do_nothing(kiv::event_if*) {}

}  // namespace

PLUGIN_EVENT("on_create_control", on_bind_control);
PLUGIN_EVENT("on_change_device_id", on_bind_control);
PLUGIN_EVENT("on_change_ruid", on_bind_control);
PLUGIN_EVENT("on_spec_change", on_spec_change);
PLUGIN_EVENT("on_destroy_control", do_nothing);
PLUGIN_EVENT("startup", do_nothing);
PLUGIN_EVENT("on_status_timer", on_status_timer);
PLUGIN_EVENT("on_status_toggle_window", on_status_toggle_window);
PLUGIN_EVENT("on_status_toggle_window_init", on_status_toggle_window_init);

}  // namespace oxcman
