// The progress bar: a range, a position clipped to it, a step, and a filled share of the bar.
#include "commctrl_internal.h"

#include <algorithm>
#include <utility>

namespace plat::commctrl {

namespace {

// State behind one bar. Outside set_range, which stores the new limits before clipping, pos stays
// within low..high, or equals low when high is below low.
struct progress_t {
  int low = 0, high = 100, pos = 0, step = 10;
};

// Sets the position (clipped into the range) and returns the previous one.
LRESULT move_to(HWND hwnd, progress_t& p, long long pos) {
  // The position comes in as long long so that pos plus a delta or step cannot overflow int before
  // it is clipped. The upper limit is at least low, since std::clamp needs ordered bounds.
  int old = p.pos;
  p.pos = static_cast<int>(std::clamp<long long>(pos, p.low, std::max(p.low, p.high)));
  if (p.pos != old) InvalidateRect(hwnd, nullptr, TRUE);
  return old;
}

LRESULT set_range(HWND hwnd, progress_t& p, int low, int high) {
  // The old limits go back packed as two words, so only their low 16 bits survive.
  LRESULT old = MAKELONG(static_cast<WORD>(p.low), static_cast<WORD>(p.high));
  p.low = low;
  p.high = high;
  move_to(hwnd, p, p.pos);
  // Redrawn even if the position held: 50 fills half of 0..100 but a quarter of 0..200.
  InvalidateRect(hwnd, nullptr, TRUE);
  return old;
}

void paint(HWND hwnd, const progress_t& p) {
  PAINTSTRUCT ps;
  HDC dc = BeginPaint(hwnd, &ps);
  RECT r;
  GetClientRect(hwnd, &r);
  fill(dc, r, COLOR_BTNFACE);
  draw_edge(dc, r, true);
  int span = p.high - p.low;
  // Guards the division against an empty or reversed range. With an inner width of 196, position
  // 25 of 0..100 fills 196 * 25 / 100 = 49 pixels.
  if (span > 0) {
    int inner = r.right - r.left - 4;
    int filled = static_cast<int>(static_cast<long long>(inner) * (p.pos - p.low) / span);
    fill(dc, RECT{r.left + 2, r.top + 2, r.left + 2 + filled, r.bottom - 2}, COLOR_HIGHLIGHT);
  }
  EndPaint(hwnd, &ps);
}

}  // namespace

LRESULT progress_proc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
  auto* p = manage_state<progress_t>(hwnd, message);
  if (!p) return DefWindowProcA(hwnd, message, wparam, lparam);
  switch (message) {
    case PBM_SETRANGE: return set_range(hwnd, *p, LOWORD(static_cast<DWORD_PTR>(lparam)), HIWORD(static_cast<DWORD_PTR>(lparam)));
    case PBM_SETRANGE32: return set_range(hwnd, *p, static_cast<int>(wparam), static_cast<int>(lparam));
    case PBM_GETRANGE: {
      if (auto* out = reinterpret_cast<PBRANGE*>(lparam)) *out = PBRANGE{p->low, p->high};
      return wparam ? p->low : p->high;
    }
    case PBM_SETPOS: return move_to(hwnd, *p, static_cast<int>(wparam));
    case PBM_DELTAPOS: return move_to(hwnd, *p, static_cast<long long>(p->pos) + static_cast<int>(wparam));
    case PBM_GETPOS: return p->pos;
    case PBM_SETSTEP: return std::exchange(p->step, static_cast<int>(wparam));
    case PBM_STEPIT: {
      // stepping past the end starts again from the beginning
      long long next = static_cast<long long>(p->pos) + p->step;
      // With range 0..100 and step 10, position 95 gives 105 and wraps to 5.
      if (next > p->high) next = p->low + (next - p->high);
      return move_to(hwnd, *p, next);
    }
    case WM_PAINT: paint(hwnd, *p); return 0;
    // paint fills the whole client area, so erasing first would only flicker.
    case WM_ERASEBKGND: return 1;
    default: return DefWindowProcA(hwnd, message, wparam, lparam);
  }
}

}  // namespace plat::commctrl
