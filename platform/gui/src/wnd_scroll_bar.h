// One scroll bar's values and geometry, shared by the window scroll bars and the SCROLLBAR
// control: clamping as Win32 does, where the thumb lies, which part a point falls on and where
// a thumb drag puts the position.
#pragma once

#include "plat/window.h"

namespace plat::wnd {

struct scroll_t {
  int min = 0;
  int max = 0;
  UINT page = 0;
  int pos = 0;
  int track = 0;
};

// Keeps max >= min, the page within the range and the position within [min, max - page + 1].
void scroll_clamp(scroll_t& s);
// True when the range holds more than one page.
bool scroll_needed(const scroll_t& s);
// SCROLLINFO in and out, by its mask; the values are clamped after a change.
void scroll_apply(scroll_t& s, const SCROLLINFO& info);
void scroll_read(const scroll_t& s, SCROLLINFO* info);

// Along a bar of `length` pixels with arrow buttons of `arrow` pixels at both ends.
struct scroll_layout_t {
  int length = 0;
  int arrow = 0;
  int thumb_at = 0;   // from the start of the bar
  int thumb_len = 0;  // 0 when there is no room or nothing to scroll
  int span = 0;       // positions the thumb can take, less one
};
scroll_layout_t scroll_layout(const scroll_t& s, int length, int arrow, int at_pos);
// The SB_ code of a press at `along` pixels: SB_LINEUP, SB_PAGEUP, SB_THUMBTRACK, SB_PAGEDOWN or
// SB_LINEDOWN.
WORD scroll_part_at(const scroll_layout_t& l, int along);
// The position a thumb grabbed at `from` lands on after the mouse moved `delta` pixels.
int scroll_drag_pos(const scroll_t& s, const scroll_layout_t& l, int from, int delta);

// How a bar is drawn beyond its layout.
inline constexpr WORD scroll_no_part = 0xFFFF;
struct scroll_look_t {
  bool vertical = true;
  bool live = true;                // enabled with something to scroll: dark arrows and a thumb
  WORD pressed = scroll_no_part;   // the arrow (sunken) or page part (darkened) held down
  bool focused = false;            // a focus frame inside the thumb
  HBRUSH track = nullptr;          // the track's brush; the scroll bar colour when null
};
// Draws a bar laid out by `l` into `r`: track, arrow buttons at both ends, then the thumb.
// Shared by the window scroll bars and the SCROLLBAR control.
void scroll_paint(HDC dc, const RECT& r, const scroll_layout_t& l, const scroll_look_t& look);

}  // namespace plat::wnd
