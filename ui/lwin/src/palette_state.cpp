/*
 * Keeps the palette's colours and selections, with no window calls of its own. Setting a colour
 * leaves the selected hue and shade stale until synchronise looks for the nearest swatches, so
 * that must run before the selections are drawn. A click works the other way round: it changes a
 * selection first and derives the colour from the pair.
 */
#include "lwin/palette.h"

#include <cmath>

namespace lwin {

namespace {

argb_t argb_of(COLORREF c) {
  // COLORREF has red in its low byte and ARGB has blue there, so the two swap and alpha becomes
  // opaque: 0x000080FF turns into 0xFFFF8000.
  return 0xFF000000u | (c & 0xFF) << 16 | (c & 0xFF00) | ((c >> 16) & 0xFF);
}

}  // namespace

palette_state_t::palette_state_t() {
  for (int i = 0; i < hue_count; ++i) {
    hues_[i].hue = i / double(hue_count);
    hues_[i].color = hsv_to_argb(hues_[i].hue, 1, 1);
  }
  // From the pure hue (top left) to white (top right), black (bottom left) and half grey.
  for (int r = 0; r < shade_rows; ++r) {
    for (int c = 0; c < shade_rows; ++c) {
      const float a = r / 5.0f, b = c / 5.0f;
      shade_swatch_t& s = shades_[r * shade_rows + c];
      s.saturation = bilerp(1, 0, 0, 0, b, a);
      s.value = bilerp(1, 1, 0, 0.5f, b, a);
    }
  }
}

void palette_state_t::set_color(COLORREF color) {
  current_color_ = argb_of(color);
  current_swatch_.color = current_color_;
  next_swatch_.color = current_color_;
}

COLORREF palette_state_t::get_color() const {
  const argb_t c = current_color_;
  return ((c >> 16) & 0xFF) | (c & 0xFF00) | (c & 0xFF) << 16;
}

void palette_state_t::synchronise() {
  if (current_color_ == synchronised_color_) return;
  const hsv_t hsv = argb_to_hsv(current_color_);
  const double h = hsv.hue == 1.0 ? 0.0 : hsv.hue;
  // Rounds to the nearest hue, and the modulo wraps the end of the circle to its start: with 18
  // hues, 0.98 gives 18.14, cut to 18, then 0.
  selected_hue_ = static_cast<int>(hue_count * h + 0.5) % hue_count;
  double best = 2;
  for (int j = 0; j < shade_count; ++j) {
    const double d = std::fabs(shades_[j].saturation - hsv.saturation) + std::fabs(shades_[j].value - hsv.value);
    if (d < best) {
      best = d;
      selected_shade_ = j;
    }
  }
  synchronised_color_ = current_color_;
}

bool palette_state_t::click(int x, int y) {
  bool hit = false;
  for (int i = 0; i < hue_count && !hit; ++i) {
    if (hues_[i].holds(x, y)) {
      selected_hue_ = i;
      hit = true;
    }
  }
  for (int j = 0; j < shade_count && !hit; ++j) {
    if (shades_[j].holds(x, y)) {
      selected_shade_ = j;
      hit = true;
    }
  }
  if (!hit) return false;
  // A hue click keeps the selected shade and a shade click keeps the selected hue, so the colour
  // comes from both.
  const argb_t color = shade_color(selected_shade_);
  current_color_ = color;
  next_swatch_.color = color;
  // With the next swatch shown, the current one keeps the colour the dialog started with.
  if (!show_next_) current_swatch_.color = color;
  return true;
}

argb_t palette_state_t::shade_color(int index) const {
  return hsv_to_argb(hues_[selected_hue_].hue, shades_[index].saturation, shades_[index].value);
}

}  // namespace lwin
