/*
 * Divides a client rectangle between two panes, a bar and an optional button. One pane, chosen by
 * the mode, has a fixed size and the other takes what is left. The size is first clamped to the
 * limits the caller supplies, then an edge moves inward from the fixed pane's side, past the bar,
 * to where the other pane starts.
 */
#include "lwin/splitter.h"

#include <algorithm>

namespace lwin::splitter {

void geometry_t::compute(const RECT& client, bool first_exists, bool second_exists,
                         const std::function<void(MINMAXINFO&)>& limits) {
  const LONG l = client.left, t = client.top, r = client.right, b = client.bottom;
  const LONG w = r - l, h = b - t;
  // An empty client area, as in a minimised window, keeps the old rectangles and above all the
  // size, which clamping would spoil.
  if (w <= 0 || h <= 0) return;

  first_rect = client;
  second_rect = client;
  bar_rect = {0, 0, 0, 0};
  button_rect = {0, 0, 0, 0};
  const LONG thick = thickness(), length = button_length();

  const bool first_shown = first_exists && first_visible;
  const bool second_shown = second_exists && second_visible;
  const bool fixed_shown = fixed_is_first() ? first_shown : second_shown;
  // A hidden pane's size is not clamped, so it comes back as it was.
  if (fixed_shown) {
    MINMAXINFO info{};
    info.ptMinTrackSize = {default_min_pane, default_min_pane};
    info.ptMaxTrackSize = {w - default_min_pane, h - default_min_pane};
    if (limits) limits(info);
    const LONG lo = vertical_bar() ? info.ptMinTrackSize.x : info.ptMinTrackSize.y;
    const LONG hi = vertical_bar() ? info.ptMaxTrackSize.x : info.ptMaxTrackSize.y;
    // The minimum wins when the limits cross: with 30 to 20, a size of 50 becomes 20 and then 30.
    size = std::max(lo, std::min<LONG>(size, hi));
  }
  // A button keeps the bar even with the fixed pane hidden, or there would be nothing left to
  // click to bring it back.
  const bool has_bar = (fixed_shown && bar) || button;

  LONG e = 0;
  switch (mode) {
    case first_left:
      // The size doubles as a coordinate, which relies on client rectangles starting at 0.
      e = first_shown ? size : 0;
      arrow = first_shown ? 0 : 2;
      first_rect.right = e;
      if (has_bar) {
        bar_rect = {e, t, e + thick, b};
        e += thick;
      }
      second_rect.left = e;
      break;
    case first_top:
      e = first_shown ? size : 0;
      arrow = first_shown ? 1 : 3;
      first_rect.bottom = e;
      if (has_bar) {
        bar_rect = {l, e, r, e + thick};
        e += thick;
      }
      second_rect.top = e;
      break;
    case second_right:
      // With r at 300, size 100 and thickness 6, the second pane starts at 200, the bar spans 194
      // to 200 and the first pane ends at 194.
      e = second_shown ? r - size : r;
      arrow = second_shown ? 2 : 0;
      second_rect.left = e;
      if (has_bar) {
        bar_rect = {e - thick, t, e, b};
        e -= thick;
      }
      first_rect.right = e;
      break;
    case second_bottom:
      e = second_shown ? b - size : b;
      arrow = second_shown ? 3 : 1;
      second_rect.top = e;
      if (has_bar) {
        bar_rect = {l, e - thick, r, e};
        e -= thick;
      }
      first_rect.bottom = e;
      break;
    default:
      return;
  }

  if (!button) return;
  if (vertical_bar()) {
    button_rect.left = bar_rect.left;
    button_rect.right = bar_rect.right;
    button_rect.top = (b + t - length) / 2;
    button_rect.bottom = button_rect.top + length;
  } else if (mode == second_bottom && title) {
    // A small square at the right end of the title bar.
    button_rect = {bar_rect.right - 16 + 2, bar_rect.top + 2, bar_rect.right - 2, bar_rect.bottom - 2};
  } else {
    button_rect.top = bar_rect.top;
    button_rect.bottom = bar_rect.bottom;
    button_rect.left = (r + l - length) / 2;
    button_rect.right = button_rect.left + length;
  }
}

}  // namespace lwin::splitter
