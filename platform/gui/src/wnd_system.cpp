// One monitor (the headless screen, or the one a presenter shows on), its work area, the system metrics and colours of one plain look, and the
// rectangle helpers.
#include "wnd_internal.h"

#include "plat/base.h"
#include "plat/gdi.h"

#include <algorithm>
#include <mutex>

namespace {

// The headless screen: 1280x1024, its work area leaving room for a task bar at the bottom.
inline constexpr int headless_w = 1280;
inline constexpr int headless_h = 1024;
inline constexpr int taskbar_h = 30;

// A fixed value that is only compared and handed out, never followed as a pointer.
const HMONITOR the_monitor = reinterpret_cast<HMONITOR>(static_cast<std::uintptr_t>(0x10001));

// What a presenter says of the screen it shows on; read from any thread.
struct screen_state_t {
  // Guards both fields below; readers take copies while holding it.
  std::mutex mutex;
  SIZE size{headless_w, headless_h};
  RECT work{0, 0, headless_w, headless_h - taskbar_h};
};

// Built on first use, so a call made during another file's static initialisation finds it ready.
screen_state_t& screen_state() {
  static screen_state_t s;
  return s;
}

SIZE screen_size() {
  std::lock_guard lk(screen_state().mutex);
  return screen_state().size;
}

RECT work_area() {
  std::lock_guard lk(screen_state().mutex);
  return screen_state().work;
}

}  // namespace

namespace plat::wnd {

// Stores the screen and the part of the work area that lies on it. For an 800x600 screen, a work
// area of {0, 0, 1280, 994} is cut to {0, 0, 800, 600}.
void set_screen(SIZE size, const RECT& work) {
  size.cx = std::max<LONG>(1, size.cx);
  size.cy = std::max<LONG>(1, size.cy);
  // A work area outside the screen, or empty, is the whole screen.
  RECT w{std::max<LONG>(0, work.left), std::max<LONG>(0, work.top), std::min(size.cx, work.right),
         std::min(size.cy, work.bottom)};
  if (w.right <= w.left || w.bottom <= w.top) w = RECT{0, 0, size.cx, size.cy};
  // The values are worked out before the lock is taken, and both are stored under the same lock.
  std::lock_guard lk(screen_state().mutex);
  screen_state().size = size;
  screen_state().work = w;
}

void set_headless_screen() {
  set_screen(SIZE{headless_w, headless_h}, RECT{0, 0, headless_w, headless_h - taskbar_h});
}

// Shrinks the rectangle to the work area's size first, then shifts it inside. On the headless
// screen {1200, 900, 1500, 1100} keeps its 300x200 size and moves to {980, 794, 1280, 994}.
RECT fit_in_work_area(const RECT& r) {
  const RECT work = work_area();
  const LONG width = std::clamp<LONG>(r.right - r.left, 0, work.right - work.left);
  const LONG height = std::clamp<LONG>(r.bottom - r.top, 0, work.bottom - work.top);
  // The width is already limited, so the upper bound here cannot fall below the lower one, which
  // std::clamp requires.
  const LONG left = std::clamp(r.left, work.left, work.right - width);
  const LONG top = std::clamp(r.top, work.top, work.bottom - height);
  return RECT{left, top, left + width, top + height};
}

}  // namespace plat::wnd

using namespace plat::wnd;

// Takes only the screen's own mutex, so the window code may call it while it holds the state
// mutex. An index that is not listed gives 0.
int GetSystemMetrics(int index) {
  const SIZE screen = screen_size();
  const int screen_w = screen.cx, screen_h = screen.cy;
  switch (index) {
    case SM_CXSCREEN: return screen_w;
    case SM_CYSCREEN: return screen_h;
    case SM_CXVSCROLL: case SM_CYHSCROLL: case SM_CYVSCROLL: case SM_CXHSCROLL:
    case SM_CYVTHUMB: case SM_CXHTHUMB: return 17;
    case SM_CYCAPTION: return 19;
    case SM_CXBORDER: case SM_CYBORDER: return 1;
    case SM_CXDLGFRAME: case SM_CYDLGFRAME: return 3;
    case SM_CXICON: case SM_CYICON: case SM_CXCURSOR: case SM_CYCURSOR: return 32;
    case SM_CYMENU: return 19;
    case SM_CXFULLSCREEN: return screen_w;
    case SM_CYFULLSCREEN: {
      // The work area less the caption height: 994 - 19 = 975 on the headless screen.
      const RECT work = work_area();
      return work.bottom - work.top - 19;
    }
    case SM_CXMIN: case SM_CXMINTRACK: return 112;
    case SM_CYMIN: case SM_CYMINTRACK: return 27;
    case SM_CXSIZE: case SM_CYSIZE: return 18;
    case SM_CXFRAME: case SM_CYFRAME: return 4;
    case SM_CXDOUBLECLK: case SM_CYDOUBLECLK: return 4;
    case SM_CXEDGE: case SM_CYEDGE: return 2;
    case SM_CXSMICON: case SM_CYSMICON: return 16;
    case SM_CYSMCAPTION: return 15;
    case SM_CXMAXTRACK: return screen_w + 12;
    case SM_CYMAXTRACK: return screen_h + 12;
    case SM_CXMAXIMIZED: {
      // The work area plus 8 pixels, 1288 on the headless screen; SM_CYMAXIMIZED gives 994 + 8 =
      // 1002 in the same way.
      const RECT work = work_area();
      return work.right - work.left + 8;
    }
    case SM_CYMAXIMIZED: {
      const RECT work = work_area();
      return work.bottom - work.top + 8;
    }
    case SM_CXDRAG: case SM_CYDRAG: return 4;
    case SM_CXVIRTUALSCREEN: return screen_w;
    case SM_CYVIRTUALSCREEN: return screen_h;
    case SM_CMONITORS: return 1;
    default: return 0;
  }
}

DWORD GetSysColor(int index) {
  // Indexed directly by the COLOR_ constants, so the order of the entries must match their values,
  // from COLOR_SCROLLBAR at 0 to COLOR_INFOBK at 24.
  static const COLORREF colours[] = {
      RGB(200, 200, 200),  // scroll bar
      RGB(58, 110, 165),   // background
      RGB(10, 36, 106),    // active caption
      RGB(128, 128, 128),  // inactive caption
      RGB(212, 208, 200),  // menu
      RGB(255, 255, 255),  // window
      RGB(0, 0, 0),        // window frame
      RGB(0, 0, 0),        // menu text
      RGB(0, 0, 0),        // window text
      RGB(255, 255, 255),  // caption text
      RGB(212, 208, 200),  // active border
      RGB(212, 208, 200),  // inactive border
      RGB(128, 128, 128),  // application workspace
      RGB(10, 36, 106),    // highlight
      RGB(255, 255, 255),  // highlight text
      RGB(212, 208, 200),  // button face
      RGB(128, 128, 128),  // button shadow
      RGB(128, 128, 128),  // grey text
      RGB(0, 0, 0),        // button text
      RGB(212, 208, 200),  // inactive caption text
      RGB(255, 255, 255),  // button highlight
      RGB(64, 64, 64),     // 3-D dark shadow
      RGB(212, 208, 200),  // 3-D light
      RGB(0, 0, 0),        // info text
      RGB(255, 255, 225),  // info background
  };
  // An unknown index gives 0, which is also the value of black, so a caller cannot tell the two
  // apart.
  if (index < 0 || index >= static_cast<int>(std::size(colours))) return 0;
  return colours[index];
}

// One solid brush per system colour, made on first use and kept for the process.
HBRUSH GetSysColorBrush(int index) {
  static HBRUSH brushes[COLOR_INFOBK + 1] = {};
  if (index < 0 || index > COLOR_INFOBK) return nullptr;
  // The lock keeps two threads from both creating the same brush. Callers share the handle and
  // must not delete it.
  std::lock_guard lk(state().mutex);
  if (!brushes[index]) brushes[index] = CreateSolidBrush(GetSysColor(index));
  return brushes[index];
}

// The work area is the one setting answered here; any other action, or a null pointer, fails with
// ERROR_INVALID_PARAMETER.
BOOL SystemParametersInfoA(UINT action, UINT, PVOID pvparam, UINT) {
  if (action == SPI_GETWORKAREA && pvparam) {
    *static_cast<RECT*>(pvparam) = work_area();
    return TRUE;
  }
  SetLastError(ERROR_INVALID_PARAMETER);
  return FALSE;
}

// Judges the window by its centre point. A window whose rectangle cannot be read counts as being
// on no monitor, so MONITOR_DEFAULTTONULL gives null and the other flags give the one monitor.
HMONITOR MonitorFromWindow(HWND hwnd, DWORD flags) {
  RECT r;
  if (!GetWindowRect(hwnd, &r)) return flags == MONITOR_DEFAULTTONULL ? nullptr : the_monitor;
  POINT c{(r.left + r.right) / 2, (r.top + r.bottom) / 2};
  return MonitorFromPoint(c, flags);
}

// With a single monitor, "nearest" and "primary" have the same answer; only MONITOR_DEFAULTTONULL
// makes the position matter.
HMONITOR MonitorFromPoint(POINT p, DWORD flags) {
  const SIZE screen = screen_size();
  bool inside = p.x >= 0 && p.x < screen.cx && p.y >= 0 && p.y < screen.cy;
  if (!inside && flags == MONITOR_DEFAULTTONULL) return nullptr;
  return the_monitor;
}

BOOL GetMonitorInfoA(HMONITOR monitor, MONITORINFO* info) {
  if (monitor != the_monitor || !info) return FALSE;
  const SIZE screen = screen_size();
  info->rcMonitor = RECT{0, 0, screen.cx, screen.cy};
  info->rcWork = work_area();
  info->dwFlags = MONITORINFOF_PRIMARY;
  return TRUE;
}

// Makes no sound: it raises the counter that beep_count reads.
BOOL MessageBeep(UINT) {
  std::lock_guard lk(state().mutex);
  state().beeps++;
  return TRUE;
}

BOOL SetRect(LPRECT r, int left, int top, int right, int bottom) {
  if (!r) return FALSE;
  *r = RECT{left, top, right, bottom};
  return TRUE;
}
BOOL SetRectEmpty(LPRECT r) { return SetRect(r, 0, 0, 0, 0); }
// A null pointer counts as empty, and so does a rectangle without width or height or with its
// edges crossed.
BOOL IsRectEmpty(const RECT* r) { return !r || r->right <= r->left || r->bottom <= r->top; }
// The right and bottom edges are outside: {0, 0, 10, 10} holds (9, 9) but not (10, 10).
BOOL PtInRect(const RECT* r, POINT p) {
  return r && p.x >= r->left && p.x < r->right && p.y >= r->top && p.y < r->bottom;
}
BOOL OffsetRect(LPRECT r, int dx, int dy) {
  if (!r) return FALSE;
  r->left += dx;
  r->right += dx;
  r->top += dy;
  r->bottom += dy;
  return TRUE;
}
// Negative amounts shrink the rectangle and can cross its edges, which IsRectEmpty then reports as
// empty.
BOOL InflateRect(LPRECT r, int dx, int dy) {
  if (!r) return FALSE;
  r->left -= dx;
  r->right += dx;
  r->top -= dy;
  r->bottom += dy;
  return TRUE;
}
BOOL IntersectRect(LPRECT out, const RECT* a, const RECT* b) {
  if (!out || !a || !b) return FALSE;
  // Built in a local first, so out may be the same rectangle as a or b. Rectangles that only touch
  // do not intersect: {0, 0, 10, 10} and {10, 0, 20, 10} give a width of 0 and FALSE.
  RECT r{std::max(a->left, b->left), std::max(a->top, b->top), std::min(a->right, b->right),
         std::min(a->bottom, b->bottom)};
  if (IsRectEmpty(&r)) {
    *out = RECT{0, 0, 0, 0};
    return FALSE;
  }
  *out = r;
  return TRUE;
}
BOOL UnionRect(LPRECT out, const RECT* a, const RECT* b) {
  if (!out || !a || !b) return FALSE;
  // An empty rectangle adds nothing to the union; otherwise one at {0, 0, 0, 0} would stretch the
  // result to the origin.
  if (IsRectEmpty(a)) *out = *b;
  else if (IsRectEmpty(b)) *out = *a;
  else
    *out = RECT{std::min(a->left, b->left), std::min(a->top, b->top), std::max(a->right, b->right),
                std::max(a->bottom, b->bottom)};
  return !IsRectEmpty(out);
}
// Compares coordinates, so two empty rectangles at different places are not equal. Null equals
// nothing, not even another null.
BOOL EqualRect(const RECT* a, const RECT* b) {
  return a && b && a->left == b->left && a->top == b->top && a->right == b->right && a->bottom == b->bottom;
}
BOOL CopyRect(LPRECT out, const RECT* in) {
  if (!out || !in) return FALSE;
  *out = *in;
  return TRUE;
}
