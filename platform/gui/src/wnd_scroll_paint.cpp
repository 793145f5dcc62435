// Drawing of one scroll bar, the same for the bars of a window's frame and the SCROLLBAR control.
#include "control_internal.h"
#include "wnd_scroll_bar.h"

#include <algorithm>

namespace plat::wnd {

namespace {

// The glyph is a filled triangle whose half-width h is a quarter of the button's shorter side, but
// at least 2. The split of h into d and tip makes base and tip lie exactly h apart, odd sizes
// included: a 17 pixel button gives h = 4, so the base is 2 pixels behind the centre and the tip 2
// ahead.
void arrow_glyph(HDC dc, const RECT& r, bool forward, bool vert, int color) {
  int cx = (r.left + r.right) / 2, cy = (r.top + r.bottom) / 2;
  int h = std::max(2, static_cast<int>(std::min(r.right - r.left, r.bottom - r.top)) / 4);
  int d = forward ? h / 2 : -h / 2;
  int tip = forward ? h - h / 2 : -(h - h / 2);
  POINT p[3];
  if (vert) {
    p[0] = {cx - h, cy - d};
    p[1] = {cx + h, cy - d};
    p[2] = {cx, cy + tip};
  } else {
    p[0] = {cx - d, cy - h};
    p[1] = {cx - d, cy + h};
    p[2] = {cx + tip, cy};
  }
  HGDIOBJ old_brush = SelectObject(dc, GetSysColorBrush(color));
  // Without a pen the triangle is its fill alone; the device context's own pen would add an
  // outline around it.
  HGDIOBJ old_pen = SelectObject(dc, GetStockObject(NULL_PEN));
  Polygon(dc, p, 3);
  SelectObject(dc, old_pen);
  SelectObject(dc, old_brush);
}

}  // namespace

void scroll_paint(HDC dc, const RECT& r, const scroll_layout_t& l, const scroll_look_t& look) {
  using controls::draw_edge;
  using controls::fill;
  FillRect(dc, &r, look.track ? look.track : GetSysColorBrush(COLOR_SCROLLBAR));
  // Turns a stretch along the bar into a rectangle across its full thickness, so the code below
  // serves both directions.
  auto part_rect = [&](int from, int len) {
    return look.vertical ? RECT{r.left, r.top + from, r.right, r.top + from + len}
                         : RECT{r.left + from, r.top, r.left + from + len, r.bottom};
  };
  // a held page part darkens the track between the thumb and the arrow
  if (look.pressed == SB_PAGEUP || look.pressed == SB_PAGEDOWN) {
    int from = look.pressed == SB_PAGEUP ? l.arrow : l.thumb_at + l.thumb_len;
    int to = look.pressed == SB_PAGEUP ? l.thumb_at : l.length - l.arrow;
    fill(dc, part_rect(from, to - from), COLOR_3DDKSHADOW);
  }
  for (bool forward : {false, true}) {
    RECT ar = part_rect(forward ? l.length - l.arrow : 0, l.arrow);
    fill(dc, ar, COLOR_BTNFACE);
    draw_edge(dc, ar, look.pressed == (forward ? SB_LINEDOWN : SB_LINEUP));
    arrow_glyph(dc, ar, forward, look.vertical, look.live ? COLOR_BTNTEXT : COLOR_GRAYTEXT);
  }
  // The thumb goes on last, over the track. A thumb_len of 0 means that the layout found no room
  // or nothing to scroll.
  if (look.live && l.thumb_len) {
    RECT tr = part_rect(l.thumb_at, l.thumb_len);
    fill(dc, tr, COLOR_BTNFACE);
    draw_edge(dc, tr, false);
    if (look.focused) controls::frame_focus(dc, RECT{tr.left + 3, tr.top + 3, tr.right - 3, tr.bottom - 3});
  }
}

}  // namespace plat::wnd
