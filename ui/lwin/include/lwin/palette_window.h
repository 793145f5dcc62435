// The palette window: hue swatches, a grid of shades of the chosen hue and the current (and
// optionally next) colour. A pick is reported to the parent as WM_COMMAND with the palette's
// identifier.
#pragma once

#include "lwin/palette.h"
#include "lwin/window.h"

namespace lwin {

inline constexpr UINT palette_msg_get_color = WM_USER + 1;  // LPARAM: COLORREF*
inline constexpr UINT palette_msg_set_color = WM_USER + 2;  // LPARAM: COLORREF
inline constexpr UINT palette_msg_show_next = WM_USER + 3;  // LPARAM: flag

class palette_t : public window_t {
public:
  explicit palette_t(HWND hwnd);

  LRESULT on_size(WPARAM type, POINT size) override;
  LRESULT on_message(UINT message, WPARAM wparam, LPARAM lparam) override;

  const palette_state_t& state() const { return state_; }

private:
  void layout();
  void paint();
  void click(int x, int y);

  palette_state_t state_;
  group_t current_group_{{}, "current"};
  group_t next_group_{{}, "next"};
  group_t hue_group_{{}, "hue"};
  group_t shade_group_{{}, "intensity"};
  bool layout_needed_ = true;
};

class palette_creator_t : public creator_t<palette_t> {
public:
  palette_creator_t();
  void fill_class(WNDCLASSA& wc) override;
};

// Registers "lwin::palette" with register_classes; refer to it so a static link keeps it.
extern palette_creator_t palette_creator;

COLORREF palette_get_color(HWND palette);
void palette_set_color(HWND palette, COLORREF color);

}  // namespace lwin
