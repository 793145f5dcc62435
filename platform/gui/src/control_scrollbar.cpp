// SCROLLBAR: a scroll bar control. It reports arrow, page and thumb actions and the keys to its
// parent as WM_HSCROLL / WM_VSCROLL with its own handle; the parent moves the position.
#include "control_internal.h"

#include "wnd_scroll_bar.h"

#include <algorithm>

namespace plat::controls {

namespace {

// Turns mouse, timer and key input on a bar into scroll codes for the parent, and leaves its own
// position alone until the parent answers with an SBM_ message. A left press either grabs the
// thumb or holds an arrow or page part; the timer repeats the held part, and end_action closes
// both kinds on release or lost capture. The state keeps pos, which the parent sets, apart from
// track, the position of a dragged thumb; outside a drag the two are brought back together.
inline constexpr UINT_PTR repeat_timer = 1;
inline constexpr UINT first_repeat_ms = 400;
inline constexpr UINT next_repeat_ms = 50;
inline constexpr WORD no_part = wnd::scroll_no_part;

struct scrollbar_t {
  wnd::scroll_t values{0, 100, 0, 0, 0};
  WORD pressed = no_part;  // arrow or page part held down, repeating
  bool dragging = false;
  int drag_start = 0;  // pixel along the bar where the thumb was grabbed
  bool focused = false;
};

bool vertical(HWND hwnd) { return (style_of(hwnd) & SBS_VERT) != 0; }

int arrow_size(HWND hwnd) { return GetSystemMetrics(vertical(hwnd) ? SM_CYVSCROLL : SM_CXHSCROLL); }

int length_of(HWND hwnd) {
  RECT r{};
  GetClientRect(hwnd, &r);
  return vertical(hwnd) ? r.bottom : r.right;
}

// The thumb follows the tracking position while it is dragged.
wnd::scroll_layout_t layout_of(HWND hwnd, const scrollbar_t* s) {
  return wnd::scroll_layout(s->values, length_of(hwnd), arrow_size(hwnd), s->dragging ? s->values.track : s->values.pos);
}

int along(HWND hwnd, LPARAM lparam) { return vertical(hwnd) ? GET_Y_LPARAM(lparam) : GET_X_LPARAM(lparam); }

void send_scroll(HWND hwnd, WORD code, int pos = 0) {
  HWND parent = GetParent(hwnd);
  if (!parent) return;
  // Only the low 16 bits of the position fit beside the code: 70000 reaches the parent as 4464.
  SendMessageA(parent, vertical(hwnd) ? WM_VSCROLL : WM_HSCROLL, MAKEWPARAM(code, static_cast<WORD>(pos)),
               reinterpret_cast<LPARAM>(hwnd));
}

// The part under the mouse now, for the repeat of a held arrow or page.
WORD part_under_cursor(HWND hwnd, const scrollbar_t* s) {
  POINT p;
  GetCursorPos(&p);
  ScreenToClient(hwnd, &p);
  RECT r{};
  GetClientRect(hwnd, &r);
  if (p.x < 0 || p.y < 0 || p.x >= r.right || p.y >= r.bottom) return no_part;
  // A page repeat stops by itself once the thumb arrives under a still cursor, since the part
  // found there is then SB_THUMBTRACK and no longer the held one.
  return wnd::scroll_part_at(layout_of(hwnd, s), vertical(hwnd) ? p.y : p.x);
}

void end_action(HWND hwnd, scrollbar_t* s) {
  KillTimer(hwnd, repeat_timer);
  bool was_dragging = s->dragging;
  bool active = s->dragging || s->pressed != no_part;
  // Both flags are cleared before anything is sent. Releasing the capture on button up brings
  // WM_CAPTURECHANGED and a first call here, so the second call finds nothing active and sends
  // nothing more.
  s->dragging = false;
  s->pressed = no_part;
  if (was_dragging) send_scroll(hwnd, SB_THUMBPOSITION, s->values.track);
  // If the parent did not take the dragged position, the thumb falls back: pos 10 dragged to 40
  // and ignored is drawn at 10 again.
  s->values.track = s->values.pos;
  if (active) {
    InvalidateRect(hwnd, nullptr, FALSE);
    send_scroll(hwnd, SB_ENDSCROLL);
  }
}

void mouse_down(HWND hwnd, scrollbar_t* s, LPARAM lparam) {
  if (style_of(hwnd) & WS_TABSTOP) SetFocus(hwnd);
  int at = along(hwnd, lparam);
  WORD part = wnd::scroll_part_at(layout_of(hwnd, s), at);
  // With the capture, moves and the release still arrive when the mouse has left the bar.
  SetCapture(hwnd);
  if (part == SB_THUMBTRACK) {
    s->dragging = true;
    s->drag_start = at;
    s->values.track = s->values.pos;
  } else {
    s->pressed = part;
    // The first step goes out at once; the timer adds the next after 400 ms and later ones about
    // 50 ms apart.
    send_scroll(hwnd, part);
    SetTimer(hwnd, repeat_timer, first_repeat_ms, nullptr);
  }
  InvalidateRect(hwnd, nullptr, FALSE);
}

void mouse_move(HWND hwnd, scrollbar_t* s, LPARAM lparam) {
  if (!s->dragging) return;
  auto l = wnd::scroll_layout(s->values, length_of(hwnd), arrow_size(hwnd), s->values.pos);
  int pos = wnd::scroll_drag_pos(s->values, l, s->values.pos, along(hwnd, lparam) - s->drag_start);
  // Mouse moves too small to change the position send nothing.
  if (pos == s->values.track) return;
  s->values.track = pos;
  InvalidateRect(hwnd, nullptr, FALSE);
  send_scroll(hwnd, SB_THUMBTRACK, pos);
}

void repeat(HWND hwnd, scrollbar_t* s) {
  // mouse_down starts its timer after sending, so an action ended inside that send can leave the
  // timer running with nothing held; this stops it.
  if (s->pressed == no_part) {
    KillTimer(hwnd, repeat_timer);
    return;
  }
  // Setting the same timer id replaces the 400 ms wait by 50 ms. This happens even with the mouse
  // off the held part, so repeating resumes when the mouse comes back.
  SetTimer(hwnd, repeat_timer, next_repeat_ms, nullptr);
  if (part_under_cursor(hwnd, s) == s->pressed) send_scroll(hwnd, s->pressed);
}

WORD key_code(WPARAM vk) {
  switch (vk) {
    case VK_UP: case VK_LEFT: return SB_LINEUP;
    case VK_DOWN: case VK_RIGHT: return SB_LINEDOWN;
    case VK_PRIOR: return SB_PAGEUP;
    case VK_NEXT: return SB_PAGEDOWN;
    case VK_HOME: return SB_TOP;
    case VK_END: return SB_BOTTOM;
    default: return no_part;
  }
}

void paint(HWND hwnd, const scrollbar_t* s, HDC dc) {
  RECT r{};
  GetClientRect(hwnd, &r);
  wnd::scroll_look_t look;
  if (HWND parent = GetParent(hwnd))
    look.track = reinterpret_cast<HBRUSH>(SendMessageA(parent, WM_CTLCOLORSCROLLBAR, reinterpret_cast<WPARAM>(dc),
                                                       reinterpret_cast<LPARAM>(hwnd)));
  look.vertical = vertical(hwnd);
  look.live = IsWindowEnabled(hwnd) && wnd::scroll_needed(s->values);
  look.pressed = s->pressed;
  look.focused = s->focused;
  wnd::scroll_paint(dc, r, layout_of(hwnd, s), look);
}

LRESULT set_position(HWND hwnd, scrollbar_t* s, int pos, bool redraw) {
  int old = s->values.pos;
  s->values.pos = pos;
  wnd::scroll_clamp(s->values);
  // A parent that sets the position during a drag must not pull the thumb from under the mouse, so
  // track follows pos only when no drag is on.
  if (!s->dragging) s->values.track = s->values.pos;
  if (redraw) InvalidateRect(hwnd, nullptr, FALSE);
  return old;
}

LRESULT set_range(HWND hwnd, scrollbar_t* s, int min, int max, bool redraw) {
  int old = s->values.pos;
  s->values.min = min;
  s->values.max = max;
  wnd::scroll_clamp(s->values);
  if (!s->dragging) s->values.track = s->values.pos;
  if (redraw) InvalidateRect(hwnd, nullptr, FALSE);
  return old;
}

}  // namespace

LRESULT scrollbar_proc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
  auto* s = manage_state<scrollbar_t>(hwnd, message);
  if (!s) return DefWindowProcA(hwnd, message, wparam, lparam);
  LRESULT result = 0;
  if (font_message(hwnd, message, wparam, lparam, &result)) return result;
  if (paint_message(hwnd, message, wparam, [&](HDC dc) { paint(hwnd, s, dc); }, &result)) return result;
  switch (message) {
    case WM_GETDLGCODE:
      // Without this, IsDialogMessageA would use the arrow keys to move between controls and
      // WM_KEYDOWN would not see them.
      return DLGC_WANTARROWS;
    case WM_LBUTTONDOWN:
    // The second press of a quick pair can come as a double click; it has to step like the first.
    case WM_LBUTTONDBLCLK:
      mouse_down(hwnd, s, lparam);
      return 0;
    case WM_MOUSEMOVE:
      mouse_move(hwnd, s, lparam);
      return 0;
    case WM_LBUTTONUP:
      if (GetCapture() == hwnd) ReleaseCapture();
      end_action(hwnd, s);
      return 0;
    case WM_CAPTURECHANGED:
      // lparam is the window that gains the capture; this bar taking it again does not end the
      // action.
      if (reinterpret_cast<HWND>(lparam) != hwnd) end_action(hwnd, s);
      return 0;
    case WM_TIMER:
      if (wparam == repeat_timer) repeat(hwnd, s);
      return 0;
    case WM_KEYDOWN:
      if (WORD code = key_code(wparam); code != no_part) send_scroll(hwnd, code);
      return 0;
    case WM_KEYUP:
      // A held key repeats WM_KEYDOWN, but its release closes the whole run with one SB_ENDSCROLL.
      if (key_code(wparam) != no_part) send_scroll(hwnd, SB_ENDSCROLL);
      return 0;
    case WM_SETFOCUS:
    case WM_KILLFOCUS:
      s->focused = message == WM_SETFOCUS;
      InvalidateRect(hwnd, nullptr, FALSE);
      return 0;
    case WM_ENABLE:
      InvalidateRect(hwnd, nullptr, FALSE);
      return 0;
    case SBM_SETPOS:
      return set_position(hwnd, s, static_cast<int>(wparam), lparam != FALSE);
    case SBM_GETPOS:
      return s->values.pos;
    case SBM_SETRANGE:
    case SBM_SETRANGEREDRAW:
      return set_range(hwnd, s, static_cast<int>(wparam), static_cast<int>(lparam), message == SBM_SETRANGEREDRAW);
    case SBM_GETRANGE:
      if (auto* lo = reinterpret_cast<int*>(wparam)) *lo = s->values.min;
      if (auto* hi = reinterpret_cast<int*>(lparam)) *hi = s->values.max;
      return 0;
    case SBM_SETSCROLLINFO: {
      auto* info = reinterpret_cast<const SCROLLINFO*>(lparam);
      if (!info) return s->values.pos;
      wnd::scroll_apply(s->values, *info);
      if (!s->dragging) s->values.track = s->values.pos;
      if (wparam) InvalidateRect(hwnd, nullptr, FALSE);
      return s->values.pos;
    }
    case SBM_GETSCROLLINFO: {
      auto* info = reinterpret_cast<SCROLLINFO*>(lparam);
      if (!info) return FALSE;
      wnd::scroll_read(s->values, info);
      return TRUE;
    }
    default:
      return DefWindowProcA(hwnd, message, wparam, lparam);
  }
}

}  // namespace plat::controls
