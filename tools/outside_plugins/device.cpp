// Stand-in for "device.dll": updating the project's devices and the documentation run are logged;
// a user device's images are the files under <user devices>/<guid>/media, the user devices being
// the personality's "user_device_path" (under the user's config folder when relative). A device
// symbol is
// drawn as a box in its "color_rgb" with its "text" centred in it. Two controls for the gesture
// tool: a vertical fader whose knob follows the pointer ("ctl_pos_next" from 0 at the bottom to 1
// at the top) and a push button that toggles "ctl_pos_next" between 0 and 1 on the press. While
// the control link binds a control, it shows the server's value ("ctl_pos") instead. A
// double click on a device opens the window of its first page ("open_pages").
#include "images.h"
#include "stand_in.h"

#include <cstdlib>

#include "plugin/registry.h"

namespace {

void find_and_update(kiv::event_if* e) {
  outside::log_call("device", "find_and_update", e);
  e->result = true;
}

void auto_doc(kiv::event_if* e) {
  outside::log_call("device", "auto_doc", e);
  e->result = true;
}

std::filesystem::path user_devices(kiv::event_if* e) {
  const std::filesystem::path configured = outside::setting(e, true, "user_device_path");
  if (configured.is_absolute()) return configured;
  const char* config = std::getenv("XDG_CONFIG_HOME");
  const char* home = std::getenv("HOME");
  const std::filesystem::path base = config && *config ? std::filesystem::path(config)
                                                       : std::filesystem::path(home ? home : "") / ".config";
  return base / "Corvale" / "Varnu" / (configured.empty() ? "plugins/varnu/plugins" : configured);
}

void get_user_device_images(kiv::event_if* e) {
  outside::log_call("device", "get_user_device_images", e);
  const std::string guid = e->environment["guid"];
  e->result = !guid.empty() && guid.find_first_of("/\\") == std::string::npos && guid != "." && guid != "..";
  if (e->result) outside::list_images(user_devices(e) / guid / "media", e->results);
}

constexpr COLORREF default_fill = 0xF0E0C8;

void box(kiv::draw_if* d) {
  if (!d) return;
  const kiv::instance_ref_t instance = d->get_instance();
  if (!instance || !instance->is_valid()) return;
  const kiv::rect_t whole{0, 0, 1, 1};
  const COLORREF fill =
      instance->has_member("color_rgb") ? static_cast<COLORREF>(instance->get_int("color_rgb")) : default_fill;
  d->set_brush(fill);
  d->fill_rectangle(whole, true);
  d->set_pen(1, 0);
  d->draw_rectangle(whole, true);
  if (!instance->has_member("text")) return;
  d->set_font("arial", 10, 0);
  d->set_brush(0);
  d->draw_text(instance->get_string("text"), whole, 1, 1, true, false, true);
}

// A control bound to the control link (plugin_data set) shows what the server reported,
// "ctl_pos"; otherwise the value asked for, "ctl_pos_next".
double position(const kiv::instance_ref_t& instance) {
  if (!instance || !instance->is_valid() || !instance->has_member("ctl_pos_next")) return 0;
  const bool linked = instance->has_member("plugin_data") && instance->get_int("plugin_data") != 0;
  const double v = instance->get_double(linked ? "ctl_pos" : "ctl_pos_next");
  return v >= 0 && v <= 1 ? v : 0;  // NaN and out of range draw at the bottom
}

void fader(kiv::draw_if* d) {
  if (!d) return;
  const kiv::instance_ref_t instance = d->get_instance();
  if (!instance || !instance->is_valid()) return;
  d->set_brush(0xE0E0E0);
  d->fill_rectangle({0, 0, 1, 1}, true);
  d->set_pen(1, 0);
  d->draw_rectangle({0, 0, 1, 1}, true);
  d->draw_line({0.5, 0.05}, {0.5, 0.95}, true);
  const double y = 0.95 - 0.9 * position(instance);
  d->set_brush(0x404040);
  d->fill_rectangle({0.1, y - 0.04, 0.8, 0.08}, true);
}

// Doubles 1 and 3 are the control's top and height, 7 the pointer's y.
void fader_mouse(kiv::event_if* e) {
  const kiv::instance_ref_t instance = e->get_instance();
  e->result = false;  // the drag goes on until the release
  if (!instance || !instance->is_valid() || !instance->has_member("ctl_pos_next")) return;
  const double height = e->values[3] > 0 ? e->values[3] : 1;
  double v = 1 - (e->values[7] - e->values[1]) / height;
  if (!(v >= 0)) v = 0;  // NaN too
  if (v > 1) v = 1;
  instance->set_double("ctl_pos_next", v);
}

void push_button(kiv::draw_if* d) {
  if (!d) return;
  const kiv::instance_ref_t instance = d->get_instance();
  if (!instance || !instance->is_valid()) return;
  d->set_brush(position(instance) > 0.5 ? 0x40C040 : 0xC0C0C0);
  d->fill_rectangle({0, 0, 1, 1}, true);
  d->set_pen(1, 0);
  d->draw_rectangle({0, 0, 1, 1}, true);
}

// The press toggles and finishes the gesture.
void push_button_mouse(kiv::event_if* e) {
  const kiv::instance_ref_t instance = e->get_instance();
  e->result = true;
  if (!instance || !instance->is_valid() || !instance->has_member("ctl_pos_next")) return;
  instance->set_double("ctl_pos_next", position(instance) > 0.5 ? 0 : 1);
}

// A device's double click: its first inner page is located, which opens the device's window.
void open_pages(kiv::event_if* e) {
  outside::log_call("device", "open_pages", e);
  e->result = true;
  const kiv::instance_ref_t device = e->get_instance();
  const kiv::ref_t<kiv::context_if> context = e->get_context();
  if (!device || !device->is_valid() || !context) return;
  kiv::instance_vector_t pages = context->find_equal_to_instance("page_base", "parent", device);
  if (pages.empty()) return;
  pages.resize(1);
  context->locate(pages, false);
}

}  // namespace

// A design's controls and devices name the gesture functions: they only operate the control or
// show a device's page.
PLUGIN_DOCUMENT_EVENT("open_pages", open_pages);
PLUGIN_EVENT("find_and_update", find_and_update);
PLUGIN_EVENT("auto_doc", auto_doc);
PLUGIN_EVENT("get_user_device_images", get_user_device_images);
PLUGIN_DOCUMENT_EVENT("fader_mouse", fader_mouse);
PLUGIN_DOCUMENT_EVENT("push_button_mouse", push_button_mouse);
PLUGIN_DRAW("fader", fader);
PLUGIN_DRAW("push_button", push_button);
PLUGIN_DRAW("box", box);
