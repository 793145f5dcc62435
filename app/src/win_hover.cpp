// The hover pop-up.
#include "win/hover.h"

#include "app/settings.h"
#include "win_internal.h"

#include "plat/cursor.h"
#include "plat/gdi.h"

#include <algorithm>
#include <cstdlib>

namespace win {

namespace {

// Shows a small text window below the mouse cursor and takes it away at the next real input.
// show_hover() removes the pop-up recorded here, measures the text, places the new window and
// records its handle. The window captures the mouse, so presses and moves reach it first; it then
// destroys itself and passes the message on to target(). hide_hover() and on_destroy() both clear
// the record, so no dead handle stays in it.
HWND last_hover = nullptr;

}  // namespace

hover_t::hover_t(HWND owner, int move_tolerance) : window_t(true), tolerance_(move_tolerance), owner_(owner) {}

const char* hover_t::get_class_name() const { return "win::hover_t"; }

LRESULT hover_t::on_create(tagCREATESTRUCTA*) {
  SetWindowPos(hwnd_, HWND_TOPMOST, 0, 0, 0, 0, SWP_SHOWWINDOW | SWP_NOACTIVATE | SWP_NOMOVE | SWP_NOSIZE);
  // Read before SetCapture(), which would make this window the answer; on_destroy() gives the
  // capture back to that window if it still exists.
  previous_capture_ = GetCapture();
  SetCapture(hwnd_);
  return default_handler();
}

LRESULT hover_t::on_destroy() {
  if (last_hover == hwnd_) last_hover = nullptr;
  if (previous_capture_ && IsWindow(previous_capture_))
    SetCapture(previous_capture_);
  else if (GetCapture() == hwnd_)
    ReleaseCapture();
  return default_handler();
}

LRESULT hover_t::on_paint() {
  PAINTSTRUCT ps{};
  HDC dc = BeginPaint(hwnd_, &ps);
  RECT r{};
  GetClientRect(hwnd_, &r);
  HBRUSH background = CreateSolidBrush(GetSysColor(COLOR_INFOBK));
  HGDIOBJ old_brush = SelectObject(dc, background);
  Rectangle(dc, r.left, r.top, r.right, r.bottom);
  SelectObject(dc, old_brush);
  DeleteObject(background);
  InflateRect(&r, -3, -3);
  HGDIOBJ old_font = SelectObject(dc, GetStockObject(DEFAULT_GUI_FONT));
  SetTextColor(dc, GetSysColor(COLOR_INFOTEXT));
  SetBkMode(dc, TRANSPARENT);
  const int length = GetWindowTextLengthA(hwnd_);
  // One more than the length for the terminating null: a text of 5 characters gets a buffer of 6,
  // then is cut back to 5.
  std::string text(static_cast<std::size_t>(std::max(length, 0)) + 1, '\0');
  GetWindowTextA(hwnd_, text.data(), length + 1);
  text.resize(static_cast<std::size_t>(std::max(length, 0)));
  DrawTextA(dc, text.c_str(), static_cast<int>(text.size()), &r, DT_LEFT | DT_TOP | DT_WORDBREAK | DT_NOPREFIX);
  SelectObject(dc, old_font);
  EndPaint(hwnd_, &ps);
  return 0;
}

void hover_t::forward(UINT message, WPARAM wparam, geo::api_point_t point) {
  // Target and point are worked out while this window still exists, as the mapping needs its
  // handle. Destroying it first lets on_destroy() hand back the capture before the target handles
  // the message.
  const HWND to = target();
  POINT p{point.x, point.y};
  MapWindowPoints(hwnd_, to, &p, 1);
  DestroyWindow(hwnd_);
  if (IsWindow(to)) SendMessageA(to, message, wparam, MAKELPARAM(p.x, p.y));
}

LRESULT hover_t::on_left_down(unsigned keys, geo::api_point_t point) {
  forward(WM_LBUTTONDOWN, keys, point);
  return 0;
}
LRESULT hover_t::on_left_up(unsigned keys, geo::api_point_t point) {
  forward(WM_LBUTTONUP, keys, point);
  return 0;
}
LRESULT hover_t::on_right_down(unsigned keys, geo::api_point_t point) {
  forward(WM_RBUTTONDOWN, keys, point);
  return 0;
}
LRESULT hover_t::on_right_up(unsigned keys, geo::api_point_t point) {
  forward(WM_RBUTTONUP, keys, point);
  return 0;
}

LRESULT hover_t::on_mouse_move(unsigned keys, geo::api_point_t point) {
  // The first move only sets the reference point, so the pop-up survives a move message that comes
  // just from its appearing. With a tolerance of 4 and a first x of 10, x = 14 keeps it and x = 15
  // ends it.
  if (first_move_) {
    first_move_ = false;
    first_x_ = point.x;
    first_y_ = point.y;
  } else if (std::abs(point.x - first_x_) > tolerance_ || std::abs(point.y - first_y_) > tolerance_) {
    forward(WM_MOUSEMOVE, keys, point);
  }
  return 0;
}

LRESULT hover_t::on_char(unsigned character, long key_data) {
  const HWND to = target();
  DestroyWindow(hwnd_);
  if (IsWindow(to)) SendMessageA(to, WM_CHAR, character, key_data);
  return 0;
}

LRESULT hover_t::on_activate_app(bool, unsigned long) {
  DestroyWindow(hwnd_);
  return default_handler();
}

LRESULT hover_t::on_kill_focus() {
  DestroyWindow(hwnd_);
  return default_handler();
}

LRESULT hover_t::on_timer(WPARAM) { return 0; }

POINT hover_position(POINT p, SIZE size, int below, const RECT& bounds) {
  // With p (1900, 1060), size 100 by 40, below 20 and bounds ending at (1920, 1080), x is
  // min(1900, 1820) = 1820 and y is min(1080, 1040) = 1040.
  return POINT{std::min(p.x, bounds.right - size.cx), std::min(p.y + below, bounds.bottom - size.cy)};
}

void show_hover(HWND owner, POINT point, const std::string& text, int move_tolerance) {
  if (!app::preferences.items().get_bool("enable_hover", true)) return;
  // Searching at position 0 only makes this a prefix test; the marker further inside a text does
  // not count.
  if (text.rfind("HIDE_HOVER_VALUE", 0) == 0) return;
  hide_hover();

  // Text wraps at 300 pixels and the call sets the height. Font and break flags must match
  // on_paint(), or the drawn text would not fit.
  RECT measured{0, 0, 300, 0};
  if (HDC dc = GetDC(owner)) {
    HGDIOBJ old = SelectObject(dc, GetStockObject(DEFAULT_GUI_FONT));
    DrawTextA(dc, text.c_str(), static_cast<int>(text.size()), &measured, DT_CALCRECT | DT_WORDBREAK | DT_NOPREFIX);
    SelectObject(dc, old);
    ReleaseDC(owner, dc);
  }
  // The 6 pixels are the 3 that on_paint() leaves free on each side.
  const SIZE size{measured.right - measured.left + 6, measured.bottom - measured.top + 6};

  int hot_y = 0;
  ICONINFO info{};
  if (HCURSOR cursor = GetCursor(); cursor && GetIconInfo(cursor, &info)) {
    hot_y = static_cast<int>(info.yHotspot);
    // GetIconInfo() makes new bitmaps that the caller owns; left alone, they would leak with each
    // pop-up.
    if (info.hbmMask) DeleteObject(info.hbmMask);
    if (info.hbmColor) DeleteObject(info.hbmColor);
  }
  // Distance from the hot spot to the bottom of the cursor: height 32 and hot spot 10 give 22.
  const int below = GetSystemMetrics(SM_CYCURSOR) - hot_y;

  ClientToScreen(owner, &point);
  RECT bounds{0, 0, GetSystemMetrics(SM_CXVIRTUALSCREEN), GetSystemMetrics(SM_CYVIRTUALSCREEN)};
  MONITORINFO monitor{};
  monitor.cbSize = sizeof monitor;
  if (GetMonitorInfoA(MonitorFromPoint(point, MONITOR_DEFAULTTONEAREST), &monitor)) bounds = monitor.rcWork;
  const POINT at = hover_position(point, size, below, bounds);

  auto* hover = new hover_t(owner, move_tolerance);
  if (hover->create(nullptr, text, WS_POPUP, WS_EX_TOOLWINDOW, at.x, at.y, size.cx, size.cy, nullptr))
    last_hover = hover->hwnd();
  else if (!internal::is_condemned(hover))
    delete hover;
}

void hide_hover() {
  if (!last_hover) return;
  const HWND hover = last_hover;
  // Cleared before the window goes, so a call back into hide_hover() during its destruction finds
  // nothing to do.
  last_hover = nullptr;
  DestroyWindow(hover);
}

HWND current_hover() { return last_hover; }

}  // namespace win
