// The standard scroll bars of a window: range, page and position clamped as Win32 does; showing
// or hiding a bar changes the client area at once (WM_NCCALCSIZE, WM_SIZE); clicks on a bar send
// WM_HSCROLL / WM_VSCROLL.
#include "wnd_internal.h"

#include "plat/base.h"

#include <algorithm>

namespace plat::wnd {

namespace {

void clamp(scroll_t& s) {
  if (s.max < s.min) s.max = s.min;
  UINT range = static_cast<UINT>(s.max - s.min + 1);
  s.page = std::min(s.page, range);
  int top = s.max - std::max<int>(static_cast<int>(s.page) - 1, 0);
  s.pos = std::clamp(s.pos, s.min, std::max(s.min, top));
  s.track = std::clamp(s.track, s.min, std::max(s.min, top));
}

bool needed(const scroll_t& s) {
  return s.page ? static_cast<long long>(s.max) - s.min + 1 > static_cast<long long>(s.page) : s.max > s.min;
}

// Shows or hides one bar; the frame change recomputes the client area and sends WM_SIZE.
void show_bar(HWND hwnd, DWORD bit, bool show) {
  {
    std::lock_guard lk(state().mutex);
    auto* w = find_locked(hwnd);
    if (!w || ((w->style & bit) != 0) == show) return;
    if (show) w->style |= bit;
    else w->style &= ~bit;
  }
  SetWindowPos(hwnd, nullptr, 0, 0, 0, 0,
               SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE | SWP_FRAMECHANGED);
}

scroll_t* bar_locked(window_t* w, int bar) {
  if (bar == SB_VERT) return &w->vscroll;
  if (bar == SB_HORZ) return &w->hscroll;
  return nullptr;
}

}  // namespace

void scroll_bar_click(HWND hwnd, int bar, POINT screen) {
  UINT message = bar == SB_VERT ? WM_VSCROLL : WM_HSCROLL;
  WORD code;
  bool thumb = false;
  int length = 0, size = 0, thumb_at = 0, thumb_len = 0;
  scroll_t sb;
  {
    std::lock_guard lk(state().mutex);
    auto* w = find_locked(hwnd);
    if (!w) return;
    sb = *bar_locked(w, bar);
    RECT client = client_rect_screen_locked(w);
    size = GetSystemMetrics(bar == SB_VERT ? SM_CYVSCROLL : SM_CXHSCROLL);
    int along = bar == SB_VERT ? screen.y - client.top : screen.x - client.left;
    length = bar == SB_VERT ? client.bottom - client.top : client.right - client.left;
    int track = length - 2 * size;
    int range = sb.max - sb.min + 1;
    thumb_len = sb.page ? std::max(8, static_cast<int>(static_cast<long long>(track) * sb.page / range)) : size;
    int span = range - static_cast<int>(std::max<UINT>(sb.page, 1));
    thumb_at = size + (span > 0 ? (track - thumb_len) * (sb.pos - sb.min) / span : 0);
    if (along < size) code = SB_LINEUP;
    else if (along >= length - size) code = SB_LINEDOWN;
    else if (along < thumb_at) code = SB_PAGEUP;
    else if (along >= thumb_at + thumb_len) code = SB_PAGEDOWN;
    else {
      code = SB_THUMBTRACK;
      thumb = true;
    }
  }
  if (!thumb) {
    SendMessageA(hwnd, message, MAKEWPARAM(code, 0), 0);
    SendMessageA(hwnd, message, SB_ENDSCROLL, 0);
    return;
  }
  // Thumb drag: follow the mouse until the button comes up.
  SetCapture(hwnd);
  int start = bar == SB_VERT ? screen.y : screen.x;
  int track = length - 2 * size - thumb_len;
  int span = (sb.max - sb.min + 1) - static_cast<int>(std::max<UINT>(sb.page, 1));
  int pos = sb.pos;
  for (;;) {
    MSG m;
    if (!GetMessageA(&m, nullptr, 0, 0)) {
      PostQuitMessage(static_cast<int>(m.wParam));
      break;
    }
    bool move = m.message == WM_MOUSEMOVE || m.message == WM_NCMOUSEMOVE;
    bool up = m.message == WM_LBUTTONUP || m.message == WM_NCLBUTTONUP;
    if (move || up) {
      int delta = (bar == SB_VERT ? m.pt.y : m.pt.x) - start;
      pos = sb.pos + (track > 0 ? static_cast<int>(static_cast<long long>(delta) * span / track) : 0);
      pos = std::clamp(pos, sb.min, std::max(sb.min, sb.min + span));
      {
        std::lock_guard lk(state().mutex);
        if (auto* w = find_locked(hwnd)) bar_locked(w, bar)->track = pos;
      }
      SendMessageA(hwnd, message, MAKEWPARAM(up ? SB_THUMBPOSITION : SB_THUMBTRACK, static_cast<WORD>(pos)), 0);
      if (up) break;
    } else if (m.message < WM_MOUSEFIRST || m.message > WM_MOUSELAST) {
      TranslateMessage(&m);
      DispatchMessageA(&m);
    }
    if (!IsWindow(hwnd)) return;
  }
  if (GetCapture() == hwnd) ReleaseCapture();
  SendMessageA(hwnd, message, SB_ENDSCROLL, 0);
}

}  // namespace plat::wnd

using namespace plat::wnd;

int SetScrollInfo(HWND hwnd, int bar, const SCROLLINFO* info, BOOL redraw) {
  if (!info) return 0;
  if (bar == SB_CTL) {
    SendMessageA(hwnd, SBM_SETSCROLLINFO, redraw, reinterpret_cast<LPARAM>(info));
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
    if (info->fMask & SIF_RANGE) {
      s->min = info->nMin;
      s->max = info->nMax;
    }
    if (info->fMask & SIF_PAGE) s->page = info->nPage;
    if (info->fMask & SIF_POS) s->pos = info->nPos;
    clamp(*s);
    pos = s->pos;
    DWORD bit = bar == SB_VERT ? WS_VSCROLL : WS_HSCROLL;
    if (info->fMask & (SIF_RANGE | SIF_PAGE)) {
      show = needed(*s) || (info->fMask & SIF_DISABLENOSCROLL);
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
  if (!(w->style & (bar == SB_VERT ? WS_VSCROLL : WS_HSCROLL)) && s->max == 0 && s->min == 0) {
    SetLastError(ERROR_NO_SCROLLBARS);
    return FALSE;
  }
  if (info->fMask & SIF_RANGE) {
    info->nMin = s->min;
    info->nMax = s->max;
  }
  if (info->fMask & SIF_PAGE) info->nPage = s->page;
  if (info->fMask & SIF_POS) info->nPos = s->pos;
  if (info->fMask & SIF_TRACKPOS) info->nTrackPos = s->track;
  return TRUE;
}

BOOL ShowScrollBar(HWND hwnd, int bar, BOOL show) {
  if (!IsWindow(hwnd)) return FALSE;
  if (bar == SB_VERT || bar == SB_BOTH) show_bar(hwnd, WS_VSCROLL, show != FALSE);
  if (bar == SB_HORZ || bar == SB_BOTH) show_bar(hwnd, WS_HSCROLL, show != FALSE);
  return TRUE;
}

int GetScrollPos(HWND hwnd, int bar) {
  SCROLLINFO si{sizeof si, SIF_POS, 0, 0, 0, 0, 0};
  return GetScrollInfo(hwnd, bar, &si) ? si.nPos : 0;
}

int SetScrollPos(HWND hwnd, int bar, int pos, BOOL redraw) {
  int old = GetScrollPos(hwnd, bar);
  SCROLLINFO si{sizeof si, SIF_POS, 0, 0, 0, pos, 0};
  SetScrollInfo(hwnd, bar, &si, redraw);
  return old;
}
