// "device" and "device_label".
#include "varnu/device_label.h"

#include "lwin/colour.h"
#include "plugin/registry.h"

namespace varnu {

// Paints a device's label from the parent of the drawn instance: colour, text and open state are
// all read from the parent, and a missing or invalid instance or parent draws nothing.
bool is_dark(COLORREF colour) {
  const double r = colour & 0xFF, g = (colour >> 8) & 0xFF, b = (colour >> 16) & 0xFF;
  // Grey 0x808080 gives 128 / 255 = 0.502 and counts as light; 0x7F7F7F gives 0.498 and counts as
  // dark.
  return (0.30 * r + 0.59 * g + 0.11 * b) / 255 < 0.5;
}

void draw_device(kiv::draw_if*) {}

void draw_device_label(kiv::draw_if* d) {
  if (!d) return;
  kiv::instance_ref_t instance = d->get_instance();
  if (!instance || !instance->is_valid()) return;
  kiv::instance_ref_t parent = instance->get_instance("parent");
  if (!parent || !parent->is_valid()) return;
  const COLORREF colour = static_cast<COLORREF>(parent->get_int("color_rgb"));
  const COLORREF darker = lwin::color_t(colour).adjust_value(-0.2);
  const kiv::rect_t box{0, 0, 1, 1};
  d->set_brush_gradient({0, 0}, {0, 1}, colour, darker, true);
  d->fill_rectangle(box, true);
  d->draw_rectangle(box, true);
  d->draw_shading(box, 2, 0.5, true, false, true);
  const std::string text = parent->get_string("text");
  d->set_font("arial", 12, 0);
  d->set_brush(is_dark(colour) ? 0xFFFFFF : 0);
  d->draw_text(text, box, 1, 1, false, true, true);
  // Comes last so that the overlay covers the text as well.
  if (parent->get_int("child_window_open") != 0) d->fill_translucent(box, true);
}

}  // namespace varnu

PLUGIN_DRAW("device", varnu::draw_device);
PLUGIN_DRAW("device_label", varnu::draw_device_label);
