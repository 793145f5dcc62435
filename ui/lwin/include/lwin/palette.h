// The palette's swatches and its selection: 18 hue swatches, a 6 x 6 grid of shades of the
// selected hue, and the current and next colour. The window draws and lays out these items;
// the state below decides what a click or a colour set from outside selects.
#pragma once

#include "lwin/colour.h"
#include "plat/types.h"

#include <array>
#include <cstdint>
#include <string>

namespace lwin {

// Filled in by the layout; a point hits an item only strictly inside (edges do not count).
struct item_rect_t {
  RECT rect{0, 0, 0, 0};
  bool holds(int x, int y) const {
    return rect.left < x && x < rect.right && rect.top < y && y < rect.bottom;
  }
};

struct hue_swatch_t : item_rect_t {
  double hue = 0;
  argb_t color = 0;
};

struct shade_swatch_t : item_rect_t {
  double saturation = 0;
  double value = 0;
};

struct color_swatch_t : item_rect_t {
  argb_t color = 0xFF000000;
};

struct group_t : item_rect_t {
  std::string caption;
};

class palette_state_t {
public:
  static constexpr int hue_count = 18;
  static constexpr int shade_rows = 6;
  static constexpr int shade_count = shade_rows * shade_rows;

  palette_state_t();

  // What WM_USER + 2 does: current colour and both swatches become the colour (opaque).
  void set_color(COLORREF color);
  COLORREF get_color() const;
  void set_show_next(bool show) { show_next_ = show; }
  bool show_next() const { return show_next_; }

  // Re-derives the selected hue and shade when the current colour changed since the last time.
  void synchronise();
  // A click at (x, y): true when it hit a swatch, which then gave the new colour.
  bool click(int x, int y);

  // The colour a shade swatch is drawn in.
  argb_t shade_color(int index) const;

  std::array<hue_swatch_t, hue_count>& hues() { return hues_; }
  std::array<shade_swatch_t, shade_count>& shades() { return shades_; }
  const std::array<hue_swatch_t, hue_count>& hues() const { return hues_; }
  const std::array<shade_swatch_t, shade_count>& shades() const { return shades_; }
  int selected_hue() const { return selected_hue_; }
  int selected_shade() const { return selected_shade_; }
  argb_t current_color() const { return current_color_; }
  color_swatch_t& current_swatch() { return current_swatch_; }
  color_swatch_t& next_swatch() { return next_swatch_; }

private:
  std::array<hue_swatch_t, hue_count> hues_;
  int selected_hue_ = 0;
  std::array<shade_swatch_t, shade_count> shades_;
  int selected_shade_ = 0;
  bool show_next_ = false;
  color_swatch_t current_swatch_;
  color_swatch_t next_swatch_;
  argb_t current_color_ = 0xFFFFFFFF;
  argb_t synchronised_color_ = 0;
};

}  // namespace lwin
