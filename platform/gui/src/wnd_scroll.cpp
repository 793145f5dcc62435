// The standard scroll bars of a window: range, page and position clamped as Win32 does; showing
// or hiding a bar changes the client area at once (WM_NCCALCSIZE, WM_SIZE); clicks on a bar send
// WM_HSCROLL / WM_VSCROLL.
#include "wnd_internal.h"

#include "plat/base.h"

#include <algorithm>

namespace plat::wnd {

// The range counts both ends, and the last position still shows a full page: with min 0, max 99
// and page 10, top is 99 - 9 = 90, so pos ends up in 0..90. A page of 0 or 1 allows positions up
// to max. The sums use long long because max - min + 1 can exceed an int.
void scroll_clamp(scroll_t& s) {
  if (s.max < s.min) s.max = s.min;
  auto range = static_cast<long long>(s.max) - s.min + 1;
  if (static_cast<long long>(s.page) > range) s.page = static_cast<UINT>(range);
  long long top = static_cast<long long>(s.max) - std::max<long long>(static_cast<long long>(s.page) - 1, 0);
  top = std::max<long long>(s.min, top);
  s.pos = static_cast<int>(std::clamp<long long>(s.pos, s.min, top));
  s.track = static_cast<int>(std::clamp<long long>(s.track, s.min, top));
}

// With a page set, scrolling is needed only if the range exceeds it: 0..99 with page 100 needs
// none. Without a page, two positions are enough.
bool scroll_needed(const scroll_t& s) {
  return s.page ? static_cast<long long>(s.max) - s.min + 1 > static_cast<long long>(s.page) : s.max > s.min;
}

// Clamping waits until all masked fields are stored, so a new position is judged against the new
// range and page, not the old ones.
void scroll_apply(scroll_t& s, const SCROLLINFO& info) {
  if (info.fMask & SIF_RANGE) {
    s.min = info.nMin;
    s.max = info.nMax;
  }
  if (info.fMask & SIF_PAGE) s.page = info.nPage;
  if (info.fMask & SIF_POS) s.pos = info.nPos;
  scroll_clamp(s);
}

// Fields whose mask bit is not set keep what the caller had in them.
void scroll_read(const scroll_t& s, SCROLLINFO* info) {
  if (info->fMask & SIF_RANGE) {
    info->nMin = s.min;
    info->nMax = s.max;
  }
  if (info->fMask & SIF_PAGE) info->nPage = s.page;
  if (info->fMask & SIF_POS) info->nPos = s.pos;
  if (info->fMask & SIF_TRACKPOS) info->nTrackPos = s.track;
}

// Worked example: range 0..99, page 10, length 200, arrow 16 and at_pos 45 give a track of 168, a
// span of 90 and a thumb of 168 * 10 / 100 = 16 pixels, placed at 16 + 152 * 45 / 90 = 92.
scroll_layout_t scroll_layout(const scroll_t& s, int length, int arrow, int at_pos) {
  scroll_layout_t l;
  l.length = std::max(length, 0);
  // On a short bar the arrows shrink to half the length each, so they cannot overlap.
  l.arrow = std::min(arrow, l.length / 2);
  int track = l.length - 2 * l.arrow;
  long long range = static_cast<long long>(s.max) - s.min + 1;
  // The span is the number of steps between the first and last reachable position, the same limit
  // scroll_clamp sets.
  l.span = static_cast<int>(std::clamp<long long>(range - std::max<UINT>(s.page, 1), 0, 0x7FFFFFFF));
  l.thumb_at = l.arrow;
  if (track <= 0 || range <= 0) return l;
  long long len = s.page ? std::max<long long>(8, static_cast<long long>(track) * s.page / range) : arrow;
  if (len > track) return l;  // no room for a thumb
  l.thumb_len = static_cast<int>(len);
  // A span of 0 would divide by zero; the thumb then stays right behind the first arrow.
  if (l.span > 0)
    l.thumb_at += static_cast<int>(static_cast<long long>(track - l.thumb_len) *
                                   std::clamp<long long>(static_cast<long long>(at_pos) - s.min, 0, l.span) / l.span);
  return l;
}

WORD scroll_part_at(const scroll_layout_t& l, int along) {
  if (along < l.arrow) return SB_LINEUP;
  if (along >= l.length - l.arrow) return SB_LINEDOWN;
  // Without a thumb, the two halves of the bar act as the page parts.
  if (!l.thumb_len) return along < l.length / 2 ? SB_PAGEUP : SB_PAGEDOWN;
  if (along < l.thumb_at) return SB_PAGEUP;
  if (along >= l.thumb_at + l.thumb_len) return SB_PAGEDOWN;
  return SB_THUMBTRACK;
}

// Reverses the mapping of scroll_layout: with 152 free pixels and a span of 90, a drag of 76
// pixels moves 45 positions. The delta counts from the press, so rounding does not add up over
// many mouse moves.
int scroll_drag_pos(const scroll_t& s, const scroll_layout_t& l, int from, int delta) {
  int track = l.length - 2 * l.arrow - l.thumb_len;
  long long pos = from + (track > 0 ? static_cast<long long>(delta) * l.span / track : 0);
  return static_cast<int>(std::clamp<long long>(pos, s.min, static_cast<long long>(s.min) + l.span));
}

namespace {

// Shows or hides one bar; the frame change recomputes the client area and sends WM_SIZE.
void show_bar(HWND hwnd, DWORD bit, bool show) {
  {
    std::lock_guard lk(state().mutex);
    auto* w = find_locked(hwnd);
    if (!w || ((w->style & bit) != 0) == show) return;
    if (show) w->style |= bit;
    else w->style &= ~bit;
  }
  // Called after the lock is released, because it sends messages to the window procedure, which
  // may call functions here that take the mutex.
  SetWindowPos(hwnd, nullptr, 0, 0, 0, 0,
               SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE | SWP_FRAMECHANGED);
}

// Gives null for anything but SB_VERT and SB_HORZ. The pointer leads into the window, so use it
// only while the mutex is held.
scroll_t* bar_locked(window_t* w, int bar) {
  if (bar == SB_VERT) return &w->vscroll;
  if (bar == SB_HORZ) return &w->hscroll;
  return nullptr;
}

inline constexpr UINT first_repeat_ms = 400;
inline constexpr UINT next_repeat_ms = 50;

// The one bar click in progress: the mouse is captured while it lasts.
struct bar_press_t {
  HWND hwnd = nullptr;
  int bar = SB_VERT;
  WORD part = scroll_no_part;
  bool dragging = false;
};
bar_press_t g_press;  // guarded by the state mutex

// Swaps the press under the lock and paints after it. A different window that had the press is
// repainted too, so its bar loses the pressed look; an empty press ends the current one.
void set_press(const bar_press_t& p) {
  HWND old;
  {
    std::lock_guard lk(state().mutex);
    old = g_press.hwnd;
    g_press = p;
  }
  if (old && old != p.hwnd) paint_nonclient(old);
  if (p.hwnd) paint_nonclient(p.hwnd);
}

struct bar_geometry_t {
  scroll_t values;
  scroll_layout_t layout;
  RECT area;  // the bar in screen coordinates
};

// Takes a copy of the bar's state, which stays fixed while the window goes on changing. The bar
// must be SB_VERT or SB_HORZ, as the result of bar_locked is dereferenced. The bar's area lies
// just outside the client area, at its right or bottom edge.
bool bar_geometry(HWND hwnd, int bar, bar_geometry_t& g) {
  std::lock_guard lk(state().mutex);
  auto* w = find_locked(hwnd);
  if (!w) return false;
  g.values = *bar_locked(w, bar);
  RECT client = client_rect_screen_locked(w);
  bool vertical = bar == SB_VERT;
  g.area = vertical ? RECT{client.right, client.top, client.right + GetSystemMetrics(SM_CXVSCROLL), client.bottom}
                    : RECT{client.left, client.bottom, client.right, client.bottom + GetSystemMetrics(SM_CYHSCROLL)};
  int length = vertical ? client.bottom - client.top : client.right - client.left;
  g.layout = scroll_layout(g.values, length, GetSystemMetrics(vertical ? SM_CYVSCROLL : SM_CXHSCROLL), g.values.pos);
  return true;
}

// The part of the bar under a screen point, or none when the point is off the bar.
WORD part_at(int bar, const bar_geometry_t& g, POINT p) {
  if (p.x < g.area.left || p.x >= g.area.right || p.y < g.area.top || p.y >= g.area.bottom) return scroll_no_part;
  return scroll_part_at(g.layout, bar == SB_VERT ? p.y - g.area.top : p.x - g.area.left);
}

}  // namespace

WORD scroll_pressed_locked(HWND hwnd, int bar, bool* dragging) {
  bool mine = g_press.hwnd == hwnd && g_press.bar == bar;
  if (dragging) *dragging = mine && g_press.dragging;
  return mine ? g_press.part : scroll_no_part;
}

// A press on a window's bar, run as a loop of its own until the button comes up: an arrow or page
// part repeats while it stays under the mouse, the thumb follows the mouse.
void scroll_bar_click(HWND hwnd, int bar, POINT screen) {
  UINT message = bar == SB_VERT ? WM_VSCROLL : WM_HSCROLL;
  bar_geometry_t g;
  if (!bar_geometry(hwnd, bar, g) || !scroll_needed(g.values)) return;  // a bar kept with nothing to scroll is disabled
  WORD part = part_at(bar, g, screen);
  if (part == scroll_no_part) return;
  bool drag = part == SB_THUMBTRACK;
  const int start = bar == SB_VERT ? screen.y : screen.x;
  SetCapture(hwnd);
  set_press({hwnd, bar, part, drag});
  UINT_PTR timer = 0;
  if (!drag) {
    SendMessageA(hwnd, message, MAKEWPARAM(part, 0), 0);
    timer = SetTimer(nullptr, 0, first_repeat_ms, nullptr);
  }
  for (;;) {
    // Checked on every round, since a handler run by the previous message may have destroyed the
    // window or moved the capture.
    if (!IsWindow(hwnd) || GetCapture() != hwnd) break;
    MSG m;
    if (!GetMessageA(&m, nullptr, 0, 0)) {
      // The quit message has already been taken from the queue, so it is posted again for the
      // outer message loop to see.
      PostQuitMessage(static_cast<int>(m.wParam));
      break;
    }
    if (m.message == WM_TIMER && !m.hwnd && m.wParam == timer) {
      // Setting the same thread timer id again replaces its interval: 400 ms before the first
      // repeat, 50 ms after that.
      SetTimer(nullptr, timer, next_repeat_ms, nullptr);
      // the bar moved since the press: the part under the mouse is judged on the bar as it is now
      POINT at;
      GetCursorPos(&at);
      if (bar_geometry(hwnd, bar, g) && part_at(bar, g, at) == part) SendMessageA(hwnd, message, MAKEWPARAM(part, 0), 0);
      continue;
    }
    bool move = m.message == WM_MOUSEMOVE || m.message == WM_NCMOUSEMOVE;
    bool up = m.message == WM_LBUTTONUP || m.message == WM_NCLBUTTONUP;
    if (drag && (move || up)) {
      // During a drag g is not refreshed, so it still holds the position at the press, and
      // positions the window sets meanwhile do not feed back into the result.
      int pos = scroll_drag_pos(g.values, g.layout, g.values.pos, (bar == SB_VERT ? m.pt.y : m.pt.x) - start);
      {
        std::lock_guard lk(state().mutex);
        // Only the track position changes here; setting pos is left to the window's handler.
        if (auto* w = find_locked(hwnd)) bar_locked(w, bar)->track = pos;
      }
      paint_nonclient(hwnd);
      // The message carries just the low 16 bits of the position; a handler with a larger range
      // reads the full value through GetScrollInfo with SIF_TRACKPOS.
      SendMessageA(hwnd, message, MAKEWPARAM(up ? SB_THUMBPOSITION : SB_THUMBTRACK, static_cast<WORD>(pos)), 0);
    }
    if (up) break;
    // the mouse belongs to the bar until the button comes up; everything else is handled as usual
    bool mouse = (m.message >= WM_MOUSEFIRST && m.message <= WM_MOUSELAST) ||
                 (m.message >= WM_NCMOUSEMOVE && m.message <= WM_NCMBUTTONDBLCLK);
    if (!mouse) {
      TranslateMessage(&m);
      DispatchMessageA(&m);
    }
  }
  if (timer) KillTimer(nullptr, timer);
  set_press({});
  if (GetCapture() == hwnd) ReleaseCapture();
  // Sent however the loop ended, provided the window still exists.
  if (IsWindow(hwnd)) SendMessageA(hwnd, message, SB_ENDSCROLL, 0);
}

}  // namespace plat::wnd

using namespace plat::wnd;

int SetScrollInfo(HWND hwnd, int bar, const SCROLLINFO* info, BOOL redraw) {
  if (!info) return 0;
  if (bar == SB_CTL) {
    SendMessageA(hwnd, SBM_SETSCROLLINFO, redraw, reinterpret_cast<LPARAM>(info));
    // The control may adjust the position, so it is read back rather than taken from info.
    SCROLLINFO back{sizeof back, SIF_POS, 0, 0, 0, 0, 0};
    SendMessageA(hwnd, SBM_GETSCROLLINFO, 0, reinterpret_cast<LPARAM>(&back));
    return back.nPos;
  }
  bool show = false, change_visibility = false;
  int pos;
  {
    std::lock_guard lk(state().mutex);
    auto* w = find_locked(hwnd);
    if (!w) return 0;
    auto* s = bar_locked(w, bar);
    if (!s) return 0;
    scroll_apply(*s, *info);
    pos = s->pos;
    DWORD bit = bar == SB_VERT ? WS_VSCROLL : WS_HSCROLL;
    // Only a new range or page can show or hide the bar; a change of position alone leaves its
    // visibility as it is. SIF_DISABLENOSCROLL keeps a bar with nothing to scroll visible.
    if (info->fMask & (SIF_RANGE | SIF_PAGE)) {
      show = scroll_needed(*s) || (info->fMask & SIF_DISABLENOSCROLL);
      change_visibility = ((w->style & bit) != 0) != show;
    }
    if (!change_visibility && redraw) w->nc_dirty = true;
  }
  if (change_visibility) show_bar(hwnd, bar == SB_VERT ? WS_VSCROLL : WS_HSCROLL, show);
  else if (redraw) paint_nonclient(hwnd);
  return pos;
}

BOOL GetScrollInfo(HWND hwnd, int bar, SCROLLINFO* info) {
  if (!info) return FALSE;
  if (bar == SB_CTL) return SendMessageA(hwnd, SBM_GETSCROLLINFO, 0, reinterpret_cast<LPARAM>(info)) ? TRUE : FALSE;
  std::lock_guard lk(state().mutex);
  auto* w = find_locked(hwnd);
  if (!w) return FALSE;
  auto* s = bar_locked(w, bar);
  if (!s) return FALSE;
  // A hidden bar still answers if it has a range: 0..9 with page 10 is hidden by SetScrollInfo but
  // stays readable.
  if (!(w->style & (bar == SB_VERT ? WS_VSCROLL : WS_HSCROLL)) && s->max == 0 && s->min == 0) {
    SetLastError(ERROR_NO_SCROLLBARS);
    return FALSE;
  }
  scroll_read(*s, info);
  return TRUE;
}

BOOL ShowScrollBar(HWND hwnd, int bar, BOOL show) {
  if (!IsWindow(hwnd)) return FALSE;
  if (bar == SB_VERT || bar == SB_BOTH) show_bar(hwnd, WS_VSCROLL, show != FALSE);
  if (bar == SB_HORZ || bar == SB_BOTH) show_bar(hwnd, WS_HSCROLL, show != FALSE);
  return TRUE;
}

// A result of 0 can mean position 0 or a failed read.
int GetScrollPos(HWND hwnd, int bar) {
  SCROLLINFO si{sizeof si, SIF_POS, 0, 0, 0, 0, 0};
  return GetScrollInfo(hwnd, bar, &si) ? si.nPos : 0;
}

int SetScrollPos(HWND hwnd, int bar, int pos, BOOL redraw) {
  // Read before the change, since SetScrollInfo returns the new position.
  int old = GetScrollPos(hwnd, bar);
  SCROLLINFO si{sizeof si, SIF_POS, 0, 0, 0, pos, 0};
  SetScrollInfo(hwnd, bar, &si, redraw);
  return old;
}
