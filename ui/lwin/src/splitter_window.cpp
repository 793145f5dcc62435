/*
 * Runs the splitter window: it adopts its first two children as panes, places them by the computed
 * geometry, and handles dragging the bar and pressing the button. A drag only moves an inverted
 * band on the screen; the size changes on release, and layout then clamps it and moves the panes.
 * The button shows or hides the fixed pane directly, while the stored flags and the layout wait
 * for sync_visibility. Painting, hit tests and drags all read the rectangles of the last layout.
 */
#include "lwin/splitter.h"

#include "ox/gdi/dc.h"
#include "plat/cursor.h"
#include "plat/gdi.h"

#include <vector>

namespace lwin::splitter {

namespace {

bool pane_shown(HWND pane, bool flag) { return pane && flag; }

bool inside(const RECT& rect, int x, int y) {
  // Right and bottom are excluded, so a point on a shared edge belongs to one rectangle only.
  return rect.left <= x && x < rect.right && rect.top <= y && y < rect.bottom;
}

void set_cursor(LPCSTR id) { SetCursor(LoadCursorA(nullptr, id)); }

// GDI rectangles (left, top, right, bottom) to the drawing context's (x, y, width, height),
// counting both edges as the bar and the button are drawn.
ox::gdi::rect_t inclusive(const RECT& r) {
  // A bar from 10 to 16 becomes 7 wide, one more than its hit area.
  return {r.left, r.top, r.right - r.left + 1, r.bottom - r.top + 1};
}

}  // namespace

splitter_creator_t::splitter_creator_t() : creator_t<splitter_t>("lwin::splitter_t") {}

void splitter_creator_t::fill_class(WNDCLASSA& wc) {
  creator_t<splitter_t>::fill_class(wc);
  wc.hbrBackground = reinterpret_cast<HBRUSH>(static_cast<INT_PTR>(COLOR_BTNFACE + 1));
  wc.hCursor = LoadCursorA(nullptr, IDC_ARROW);
}

splitter_creator_t splitter_creator;

// The true makes the object own itself, so window_proc deletes it at WM_NCDESTROY.
splitter_t::splitter_t(HWND hwnd) : window_t(hwnd, true) {}

LRESULT splitter_t::on_size(WPARAM, POINT) {
  layout();
  return 0;
}

LRESULT splitter_t::on_message(UINT message, WPARAM wparam, LPARAM lparam) {
  // These macros keep the sign, which matters during a capture, when the mouse may be left of or
  // above the window. For other messages the two values mean nothing and go unused.
  const int x = GET_X_LPARAM(lparam), y = GET_Y_LPARAM(lparam);
  switch (message) {
    case WM_PAINT: on_paint(); return 0;
    case WM_GETMINMAXINFO: on_get_min_max_info(reinterpret_cast<MINMAXINFO*>(lparam)); return 0;
    case WM_MOUSEMOVE: on_mouse_move(wparam, x, y); return 0;
    case WM_LBUTTONDOWN: on_left_down(wparam, x, y); return 0;
    case WM_LBUTTONUP: on_left_up(wparam, x, y); return 0;
    // The last parameter is a child handle only for some notifications, so the handler checks the
    // event before using it.
    case WM_PARENTNOTIFY: on_parent_notify(wparam, reinterpret_cast<HWND>(lparam)); return 0;
    case WM_MOUSELEAVE: on_mouse_leave(); return 0;
    case msg_configure:
      if (lparam) configure(*reinterpret_cast<const config_t*>(lparam));
      return 0;
    case msg_get_first: return reinterpret_cast<LRESULT>(get_first());
    case msg_get_second: return reinterpret_cast<LRESULT>(get_second());
    case msg_toggle: toggle(); return 0;
    case msg_is_collapsed: return is_collapsed() ? 1 : 0;
    case msg_sync_visibility: sync_visibility(); return 0;
    case msg_get_size: return geometry_.size;
    case msg_set_size:
      // Any value may be sent, as layout clamps it while the fixed pane is shown.
      geometry_.size = static_cast<std::int32_t>(lparam);
      layout();
      return 0;
    case msg_get_first_visible: return geometry_.first_visible;
    case msg_get_second_visible: return geometry_.second_visible;
    case msg_get_bar_rect:
      if (lparam) *reinterpret_cast<RECT*>(lparam) = geometry_.bar_rect;
      return 0;
    default: return DefWindowProcA(hwnd_, message, wparam, lparam);
  }
}

// Copies the settings without a layout. Configure before creating the panes: their arrival applies
// the visibility flags and lays the window out.
void splitter_t::configure(const config_t& config) {
  geometry_.mode = config.mode;
  geometry_.size = config.size;
  geometry_.bar = config.bar != 0;
  geometry_.button = config.button != 0;
  geometry_.title = config.title != 0;
  geometry_.first_visible = config.first_visible != 0;
  geometry_.second_visible = config.second_visible != 0;
}

void splitter_t::layout() {
  RECT client{};
  GetClientRect(hwnd_, &client);
  const HWND fixed = fixed_pane();
  // The fixed pane may narrow or widen the default limits by answering WM_GETMINMAXINFO. The
  // callback runs only while that pane exists and is shown.
  geometry_.compute(client, first_ != nullptr, second_ != nullptr, [fixed](MINMAXINFO& info) {
    SendMessageA(fixed, WM_GETMINMAXINFO, 0, reinterpret_cast<LPARAM>(&info));
  });
  HDWP defer = BeginDeferWindowPos(2);
  auto place = [&defer](HWND pane, bool flag, const RECT& r) {
    // A pane whose flag is off is left alone, not hidden; hiding is done by ShowWindow elsewhere.
    if (!pane_shown(pane, flag) || !defer) return;
    // The call may return a different handle, and null on failure, so its result must replace the
    // old one. After a null, no more panes are placed and the batch is not ended.
    defer = DeferWindowPos(defer, pane, nullptr, r.left, r.top, r.right - r.left, r.bottom - r.top,
                           SWP_SHOWWINDOW | SWP_FRAMECHANGED | SWP_NOZORDER);
  };
  place(first_, geometry_.first_visible, geometry_.first_rect);
  place(second_, geometry_.second_visible, geometry_.second_rect);
  if (defer) EndDeferWindowPos(defer);
  InvalidateRect(hwnd_, nullptr, TRUE);
}

void splitter_t::sync_visibility() {
  bool changed = false;
  auto sync = [&changed](HWND pane, bool& flag) {
    if (!pane) return;
    // The pane's real state overrules the flag. IsWindowVisible is also false while an ancestor is
    // hidden, so running this with the splitter itself hidden clears both flags.
    const bool visible = IsWindowVisible(pane) != FALSE;
    changed = changed || visible != flag;
    flag = visible;
  };
  sync(first_, geometry_.first_visible);
  sync(second_, geometry_.second_visible);
  if (changed) layout();
}

void splitter_t::on_parent_notify(WPARAM wparam, HWND child) {
  // Ancestors hear of grandchildren too: a pane's own children are not panes.
  if (LOWORD(wparam) != WM_CREATE || GetParent(child) != hwnd_) return;
  // Only the first two children become panes.
  if (!first_) {
    first_ = child;
    ShowWindow(child, geometry_.first_visible ? SW_SHOW : SW_HIDE);
  } else if (!second_) {
    second_ = child;
    ShowWindow(child, geometry_.second_visible ? SW_SHOW : SW_HIDE);
  } else {
    return;
  }
  layout();
}

// Acts on the pane that has the fixed size. The choice reads the stored flag, so a second toggle
// before sync_visibility asks for the same state again.
void splitter_t::toggle() {
  HWND pane = nullptr;
  bool flag = false;
  switch (geometry_.mode) {
    case first_left:
    case first_top: pane = first_; flag = geometry_.first_visible; break;
    case second_right:
    case second_bottom: pane = second_; flag = geometry_.second_visible; break;
    default: return;
  }
  // The flags and the layout follow at the next sync_visibility.
  if (pane) ShowWindow(pane, flag ? SW_HIDE : SW_SHOW);
}

// Asks the window rather than the flag, so the answer is right even between toggle and
// sync_visibility. A pane not yet created counts as collapsed.
bool splitter_t::is_collapsed() const {
  switch (geometry_.mode) {
    case first_left:
    case first_top: return !(first_ && IsWindowVisible(first_));
    case second_right:
    case second_bottom: return !(second_ && IsWindowVisible(second_));
    default: return true;
  }
}

bool splitter_t::both_visible() const {
  return pane_shown(first_, geometry_.first_visible) && pane_shown(second_, geometry_.second_visible);
}

// An invalid rectangle leaves out its right and bottom edges, but the button is drawn with them;
// growing by 1 takes them in.
void splitter_t::invalidate_button(bool erase, int grow) {
  RECT r = geometry_.button_rect;
  r.left -= grow;
  r.top -= grow;
  r.right += grow;
  r.bottom += grow;
  InvalidateRect(hwnd_, &r, erase ? TRUE : FALSE);
}

void splitter_t::show_feedback(bool show) {
  // Keeps the inversions paired. The band must also be hidden before feedback_ changes, or the
  // second inversion would hit other pixels and leave a trail.
  if (show == feedback_shown_) return;
  // Inverting twice restores what was there.
  RECT screen = feedback_;
  POINT corners[2] = {{screen.left, screen.top}, {screen.right, screen.bottom}};
  ClientToScreen(hwnd_, &corners[0]);
  ClientToScreen(hwnd_, &corners[1]);
  screen = {corners[0].x, corners[0].y, corners[1].x, corners[1].y};
  // The whole screen's DC is used because the band has to show over the panes, which are windows
  // of their own.
  if (HDC dc = GetDC(nullptr)) {
    InvertRect(dc, &screen);
    ReleaseDC(nullptr, dc);
  }
  feedback_shown_ = show;
}

void splitter_t::on_left_down(WPARAM, int x, int y) {
  // The button lies within the bar, so it is tested first; otherwise pressing it would start a
  // drag.
  if (geometry_.button && inside(geometry_.button_rect, x, y)) {
    pressed_ = pressed_inside_ = true;
    invalidate_button(true, 1);
    SetCapture(hwnd_);
  } else if (both_visible() && inside(geometry_.bar_rect, x, y)) {
    drag_start_ = {x, y};
    dragging_ = true;
    // The capture brings the moves and the release here even when the mouse is over a pane or
    // outside the window.
    SetCapture(hwnd_);
    feedback_ = geometry_.bar_rect;
    show_feedback(true);
  }
}

void splitter_t::on_mouse_move(WPARAM, int x, int y) {
  if (dragging_) {
    show_feedback(false);
    // Starts again from the unmoved bar on every move, so no error builds up: with the bar at 100
    // to 106, a drag from 103 to 113 puts the band at 110 to 116.
    feedback_ = geometry_.bar_rect;
    if (geometry_.vertical_bar()) {
      feedback_.left += x - drag_start_.x;
      feedback_.right += x - drag_start_.x;
    } else {
      feedback_.top += y - drag_start_.y;
      feedback_.bottom += y - drag_start_.y;
    }
    show_feedback(true);
    return;
  }
  if (pressed_) {
    const bool now_inside = inside(geometry_.button_rect, x, y);
    // Repaints only when the mouse crosses the button's edge, since the pressed look depends on
    // nothing else.
    if (now_inside != pressed_inside_) {
      pressed_inside_ = now_inside;
      invalidate_button(true);
    }
    return;
  }
  if (geometry_.button && inside(geometry_.button_rect, x, y)) {
    hover_ = true;
    set_cursor(IDC_ARROW);
    // A leave request is used up once it fires, so it is renewed on moves over the button; without
    // it the highlight would stay on when the mouse leaves the window.
    TRACKMOUSEEVENT track{sizeof(TRACKMOUSEEVENT), TME_LEAVE, hwnd_, HOVER_DEFAULT};
    TrackMouseEvent(&track);
    invalidate_button(false);
    return;
  }
  // Default handling of WM_SETCURSOR puts the class arrow back, so the sizing cursor has to be set
  // again on each move.
  if (both_visible() && inside(geometry_.bar_rect, x, y))
    set_cursor(geometry_.vertical_bar() ? IDC_SIZEWE : IDC_SIZENS);
  else
    set_cursor(IDC_ARROW);
  if (hover_) {
    hover_ = false;
    invalidate_button(true);
  }
}

void splitter_t::on_left_up(WPARAM, int x, int y) {
  if (dragging_) {
    // The band goes before the panes move, while the pixels under it are still the ones that were
    // inverted.
    show_feedback(false);
    dragging_ = false;
    ReleaseCapture();
    switch (geometry_.mode) {
      case first_left: geometry_.size += x - drag_start_.x; break;
      case first_top: geometry_.size += y - drag_start_.y; break;
      // The second pane grows as the bar moves left or up, hence the minus: from size 100, a drag
      // of -20 gives 120.
      case second_right: geometry_.size -= x - drag_start_.x; break;
      case second_bottom: geometry_.size -= y - drag_start_.y; break;
      default: break;
    }
    layout();  // clamps the size
  } else if (pressed_) {
    ReleaseCapture();
    pressed_ = false;
    if (pressed_inside_) {
      pressed_inside_ = false;
      invalidate_button(true);
    }
    // Releasing outside the button cancels the press.
    if (inside(geometry_.button_rect, x, y)) toggle();
  }
}

void splitter_t::on_mouse_leave() {
  hover_ = false;
  invalidate_button(true);
}

// Combines the panes' minimum sizes, so a splitter can itself be a pane of another one. Minimums
// add up along the split and the larger one counts across it: 80 by 50 and 120 by 60 side by side
// with a bar of 6 need 206 by 60. The other fields of info stay as they came.
void splitter_t::on_get_min_max_info(MINMAXINFO* info) {
  if (!info) return;
  auto ask = [](HWND pane, bool flag) {
    // A hidden or missing pane is not asked and counts as zero.
    MINMAXINFO answer{};
    if (pane_shown(pane, flag) && IsWindowVisible(pane))
      SendMessageA(pane, WM_GETMINMAXINFO, 0, reinterpret_cast<LPARAM>(&answer));
    return answer.ptMinTrackSize;
  };
  const POINT a = ask(first_, geometry_.first_visible);
  const POINT b = ask(second_, geometry_.second_visible);
  const LONG bar = geometry_.bar ? geometry_.thickness() : 0;
  if (geometry_.vertical_bar())
    info->ptMinTrackSize = {a.x + b.x + bar, std::max(a.y, b.y)};
  else
    info->ptMinTrackSize = {std::max(a.x, b.x), a.y + b.y + bar};
}

void splitter_t::on_paint() {
  PAINTSTRUCT ps{};
  HDC hdc = BeginPaint(hwnd_, &ps);
  if (!hdc) return;
  {
    const RECT& paint = ps.rcPaint;
    ox::gdi::dc_t dc(hdc, inclusive(paint), true, nullptr);
    dc.transform({paint.left, paint.top}, {0, 0}, 1);  // client coordinates into the buffer
    dc.set_brush(GetSysColor(COLOR_BTNFACE));
    dc.fill_rect(inclusive(paint));
    const geometry_t& g = geometry_;
    if (g.title) {
      std::string text;
      // The title is the fixed pane's own window text, cut to 255 characters by the buffer.
      if (const HWND fixed = fixed_pane()) {
        char buffer[256] = "";
        GetWindowTextA(fixed, buffer, sizeof buffer);
        text = buffer;
      }
      dc.set_font("Arial", 11, Gdiplus::FontStyleRegular);
      dc.set_brush(RGB(0, 0, 0));
      dc.draw_text(text, inclusive(g.bar_rect), 0, 1, false, false);
    }
    if (g.button) {
      const ox::gdi::rect_t r = inclusive(g.button_rect);
      const COLORREF light = GetSysColor(COLOR_BTNHIGHLIGHT);
      const COLORREF shadow = GetSysColor(COLOR_BTNSHADOW);
      dc.set_pen(light, 1);
      dc.draw_rect(r);
      if (hover_) {
        dc.set_brush(light);
        dc.fill_rect(r);
      }
      if (g.title) {
        // A minus sign while both panes show, a plus sign otherwise.
        dc.set_pen(pressed_inside_ ? light : shadow, 2);
        const int cx = r.x + r.width / 2, cy = r.y + r.height / 2;
        dc.draw_line({r.x + r.width - 3, cy}, {r.x + 2, cy});
        if (!both_visible()) dc.draw_line({cx, r.y + r.height - 3}, {cx, r.y + 2});
      } else {
        // A saw-tooth along the button, its teeth pointing where the button moves the bar.
        const RECT& s = g.button_rect;
        const bool vertical = g.vertical_bar();
        const int cross = vertical ? (s.right - s.left) : (s.bottom - s.top);
        // Makes the teeth as steep for any thickness: 6 across gives steps of 5, so the 21 points
        // span 100. A step of at least 1 keeps them apart on a very thin bar.
        const int step = cross > 1 ? cross - 1 : 1;
        const bool start_far = g.arrow == 0 || g.arrow == 1;
        ox::gdi::point_list_t points;
        for (int i = 0; i < 21; ++i) {
          // Even points form the base and odd ones the tips. For arrows 0 and 1 the base is on the
          // far edge, so the tips point left or up. The first and last points are both even, so
          // the closing edge runs straight along the base.
          const bool far_side = (i % 2 == 0) == start_far;
          if (vertical)
            points.push_back({far_side ? s.right - 1 : s.left, s.top + i * step});
          else
            points.push_back({s.left + i * step, far_side ? s.bottom - 1 : s.top});
        }
        dc.set_brush(shadow);
        dc.fill_polygon(points);
      }
      // The fills above may have covered the outline, so it is drawn again on top.
      dc.set_pen(light, 1);
      dc.draw_rect(r);
    }
    dc.flush();
  }
  EndPaint(hwnd_, &ps);
}

}  // namespace lwin::splitter
