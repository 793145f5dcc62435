// Stand-in for "device.dll": updating the project's devices is logged, and a device symbol is
// drawn as a box in its "color_rgb" with its "text" centred in it.
#include "stand_in.h"

#include "plugin/registry.h"

namespace {

void find_and_update(kiv::event_if* e) {
  outside::log_call("device", "find_and_update", e);
  e->result = true;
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

}  // namespace

PLUGIN_EVENT("find_and_update", find_and_update);
PLUGIN_DRAW("box", box);
