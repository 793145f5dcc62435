// Default message handling: creation, the non-client area and its hit testing, activation,
// closing, text, erasing, and the caption move and frame size loops.
#include "menu_bar_hooks.h"
#include "wnd_internal.h"

#include "plat/base.h"
#include "plat/cursor.h"
#include "plat/gdi.h"

#include <algorithm>
#include <cstring>

namespace plat::wnd {

// Answers the messages that a window procedure passes on, which gives windows their standard
// frame, hit testing, moving, sizing, closing, text and erasing. One message often leads to the
// next: a press on the frame becomes WM_SYSCOMMAND, which runs the move and size loop or sends
// WM_CLOSE, which destroys the window. Window state is copied out under the state's lock, and the
// lock is let go before a message is sent, because the receiver is program code that can call back
// in here or destroy the window. So handles, not window pointers, are carried across such calls.
extern thread_local bool t_activation_keeps_focus;

namespace {

// Takes a screen point and tests the client area first, then the scroll bars, the sizing frame,
// the caption and the menu bar. The order matters where areas meet: the first match wins, and what
// is left over is plain border.
LRESULT hit_test(HWND hwnd, POINT p) {
  std::lock_guard lk(state().mutex);
  auto* w = find_locked(hwnd);
  if (!w) return HTNOWHERE;
  // Right and bottom edges are left out, so rectangles that touch do not share a pixel: x from 0
  // to 100 takes in 99 but not 100.
  auto inside = [&](const RECT& r) { return p.x >= r.left && p.x < r.right && p.y >= r.top && p.y < r.bottom; };
  RECT wr = window_rect_screen_locked(w);
  if (!inside(wr)) return HTNOWHERE;
  RECT client = client_rect_screen_locked(w);
  if (inside(client)) return HTCLIENT;
  // The bars lie just outside the client rectangle, on its right and bottom sides. The square
  // where both bars meet belongs to neither and falls through to the tests below.
  if (w->style & WS_VSCROLL) {
    RECT vb{client.right, client.top, client.right + GetSystemMetrics(SM_CXVSCROLL), client.bottom};
    if (inside(vb)) return HTVSCROLL;
  }
  if (w->style & WS_HSCROLL) {
    RECT hb{client.left, client.bottom, client.right, client.bottom + GetSystemMetrics(SM_CYHSCROLL)};
    if (inside(hb)) return HTHSCROLL;
  }
  RECT in = nc_insets(w->style, w->ex_style, false);
  int frame = in.left;
  if ((w->style & WS_THICKFRAME) && !(w->style & WS_MAXIMIZE)) {
    // Corners reach further along the edges than the frame is thick, which makes them easier to
    // grab. With a frame of 4 and an SM_CXSIZE of 18, a point on the top edge 10 pixels from the
    // left is within 22 and gives HTTOPLEFT, not HTTOP.
    int corner = frame + GetSystemMetrics(SM_CXSIZE);
    bool left = p.x < wr.left + frame, right = p.x >= wr.right - frame;
    bool top = p.y < wr.top + frame, bottom = p.y >= wr.bottom - frame;
    if (top || bottom) {
      if (p.x < wr.left + corner) return top ? HTTOPLEFT : HTBOTTOMLEFT;
      if (p.x >= wr.right - corner) return top ? HTTOPRIGHT : HTBOTTOMRIGHT;
      return top ? HTTOP : HTBOTTOM;
    }
    if (left || right) {
      if (p.y < wr.top + corner) return left ? HTTOPLEFT : HTTOPRIGHT;
      if (p.y >= wr.bottom - corner) return left ? HTBOTTOMLEFT : HTBOTTOMRIGHT;
      return left ? HTLEFT : HTRIGHT;
    }
  }
  if (has_caption(w->style)) {
    int ch = GetSystemMetrics((w->ex_style & WS_EX_TOOLWINDOW) ? SM_CYSMCAPTION : SM_CYCAPTION);
    RECT cap{wr.left + frame, wr.top + frame, wr.right - frame, wr.top + frame + ch};
    if (inside(cap)) {
      // The close box is measured from the caption's right end. With a caption height of 23, box
      // is 18 and the last 20 columns answer HTCLOSE, if the window has WS_SYSMENU.
      int box = ch - 1 - 4;
      if ((w->style & WS_SYSMENU) && p.x >= cap.right - box - 2) return HTCLOSE;
      return HTCAPTION;
    }
    if (p.y < cap.bottom + menu_bar_height_locked(w, wr.right - wr.left)) return HTMENU;
  }
  return HTBORDER;
}

// The drag works in screen coordinates, but a child is placed relative to its parent's client
// area. With that area's origin at (100, 50), a left edge of 130 becomes 30, and the whole
// rectangle shifts by the same amount, so its size stays.
void apply_screen_rect(HWND hwnd, RECT r) {
  HWND parent = nullptr;
  {
    std::lock_guard lk(state().mutex);
    auto* w = find_locked(hwnd);
    if (!w) return;
    if (w->parent) parent = w->parent->hwnd;
  }
  if (parent) {
    POINT a{r.left, r.top};
    ScreenToClient(parent, &a);
    OffsetRect(&r, a.x - r.left, a.y - r.top);
  }
  SetWindowPos(hwnd, nullptr, r.left, r.top, r.right - r.left, r.bottom - r.top,
               SWP_NOZORDER | SWP_NOACTIVATE);
}

bool is_mouse_move(UINT m) { return m == WM_MOUSEMOVE || m == WM_NCMOUSEMOVE; }
bool is_button_up(UINT m) { return m == WM_LBUTTONUP || m == WM_NCLBUTTONUP; }
// The mouse and key messages that run_move_size_loop holds back from the windows while a drag is
// going on.
bool is_input(UINT m) {
  return (m >= WM_MOUSEFIRST && m <= WM_MOUSELAST) || (m >= WM_NCMOUSEMOVE && m <= WM_NCMBUTTONDBLCLK) ||
         (m >= WM_KEYFIRST && m <= WM_KEYLAST);
}

// Returns 1 if the background was filled and 0 if there was no window, brush or device context,
// which tells the sender that erasing is still to be done.
LRESULT erase_background(HWND hwnd, HDC dc) {
  HBRUSH brush;
  RECT r;
  {
    std::lock_guard lk(state().mutex);
    auto* w = find_locked(hwnd);
    if (!w) return 0;
    brush = w->cls->background;
    r = RECT{0, 0, w->client.right - w->client.left, w->client.bottom - w->client.top};
  }
  if (!brush || !dc) return 0;
  auto value = reinterpret_cast<std::uintptr_t>(brush);
  // A class may store a colour index plus 1 where a brush would be: COLOR_WINDOW is 5, so 6 leads
  // to GetSysColor(5). The added 1 keeps index 0 apart from a null brush, which has already been
  // turned away.
  if (value <= COLOR_INFOBK + 1) {  // a system colour given as its index + 1
    // This brush is made for the one fill and deleted here; the class's own brush in the other
    // branch is only borrowed.
    HBRUSH solid = CreateSolidBrush(GetSysColor(static_cast<int>(value - 1)));
    FillRect(dc, &r, solid);
    DeleteObject(solid);
  } else {
    FillRect(dc, &r, brush);
  }
  return 1;
}

// The window's rectangle with the drag's pointer at `pt`, offered through WM_MOVING or WM_SIZING
// (in screen coordinates) before it is applied.
RECT dragged(const move_size_t& drag, POINT pt) {
  // Measured from the start of the drag and applied to the first rectangle, not to the last one.
  // So a pointer that runs past a size limit and comes back finds the edge under it again, with no
  // drift.
  const int dx = pt.x - drag.start.x, dy = pt.y - drag.start.y;
  const LRESULT edge = drag.edge;
  const MINMAXINFO& mm = drag.limits;
  RECT r = drag.from;
  // The receiver may change the rectangle through the pointer, and whatever it leaves there is
  // returned. No size limits are applied, since a move keeps the size.
  if (edge == 0) {
    OffsetRect(&r, dx, dy);
    SendMessageA(drag.hwnd, WM_MOVING, 0, reinterpret_cast<LPARAM>(&r));
    return r;
  }
  bool left = edge == WMSZ_LEFT || edge == WMSZ_TOPLEFT || edge == WMSZ_BOTTOMLEFT;
  bool right = edge == WMSZ_RIGHT || edge == WMSZ_TOPRIGHT || edge == WMSZ_BOTTOMRIGHT;
  bool top = edge == WMSZ_TOP || edge == WMSZ_TOPLEFT || edge == WMSZ_TOPRIGHT;
  bool bottom = edge == WMSZ_BOTTOM || edge == WMSZ_BOTTOMLEFT || edge == WMSZ_BOTTOMRIGHT;
  if (left) r.left += dx;
  if (right) r.right += dx;
  if (top) r.top += dy;
  if (bottom) r.bottom += dy;
  // Only the dragged edge gives way. If the right edge is fixed at 300, the left one is pulled to
  // 280 and the minimum is 100, the span of 20 becomes 100 and left ends up at 200. The upper
  // limit is raised to at least lo because std::clamp needs its bounds in order.
  auto clamp_span = [](LONG& moving, LONG fixed, bool moving_is_low, LONG lo, LONG hi) {
    LONG span = moving_is_low ? fixed - moving : moving - fixed;
    LONG c = std::clamp(span, lo, std::max(lo, hi));
    moving = moving_is_low ? fixed - c : fixed + c;
  };
  if (left) clamp_span(r.left, r.right, true, mm.ptMinTrackSize.x, mm.ptMaxTrackSize.x);
  if (right) clamp_span(r.right, r.left, false, mm.ptMinTrackSize.x, mm.ptMaxTrackSize.x);
  if (top) clamp_span(r.top, r.bottom, true, mm.ptMinTrackSize.y, mm.ptMaxTrackSize.y);
  if (bottom) clamp_span(r.bottom, r.top, false, mm.ptMinTrackSize.y, mm.ptMaxTrackSize.y);
  // Sent after the limits are applied, so the receiver sees a rectangle within them, and its own
  // changes are not clamped again here.
  SendMessageA(drag.hwnd, WM_SIZING, static_cast<WPARAM>(edge), reinterpret_cast<LPARAM>(&r));
  return r;
}

}  // namespace

// The caption drag (edge 0) and the frame size loop (edge WMSZ_*): a nested loop that follows
// the mouse until the button comes up, offering each new rectangle through WM_MOVING or
// WM_SIZING (in screen coordinates) before applying it. Escape puts the window back.
void run_move_size_loop(HWND hwnd, LRESULT edge, POINT start) {
  move_size_t drag{hwnd, edge, start};
  if (!GetWindowRect(hwnd, &drag.from)) return;
  bool top_level = false, dragging = false;
  {
    std::lock_guard lk(state().mutex);
    auto* w = find_locked(hwnd);
    if (!w) return;
    // The default limits are filled in first, and the program then adjusts them through
    // WM_GETMINMAXINFO. They are asked for once and stay the same for the whole drag.
    drag.limits = default_min_max_info(w);
    top_level = !w->is_child();
    // The high bit stands for a key that is down. A move started without the left button held is
    // not handed to the presenter but stays in the loop below.
    dragging = (state().async_keys[VK_LBUTTON] & 0x80) != 0;
  }
  SendMessageA(hwnd, WM_GETMINMAXINFO, 0, reinterpret_cast<LPARAM>(&drag.limits));
  // A drag of a top-level window goes to the presenter's window manager where there is one. The
  // button comes up there, so it is up here from now on; should it come up here after all, the
  // window manager never took the pointer (end_handed_move_size).
  if (top_level && dragging) {
    auto* presenter = current_presenter();
    if (presenter && presenter->start_move_size(hwnd, static_cast<int>(edge), start)) {
      std::lock_guard lk(state().mutex);
      state().async_keys[VK_LBUTTON] &= static_cast<BYTE>(~0x80);
      state().handed_drag = drag;
      return;
    }
  }
  const RECT r0 = drag.from;
  SendMessageA(hwnd, WM_ENTERSIZEMOVE, 0, 0);
  // With the capture, mouse messages keep coming to this window when the pointer leaves it,
  // including the release that ends the loop.
  SetCapture(hwnd);
  bool cancel = false;
  auto follow = [&](POINT pt) { apply_screen_rect(hwnd, dragged(drag, pt)); };
  for (;;) {
    MSG m;
    // GetMessageA returns 0 for WM_QUIT. This inner loop has now taken that message, so it is
    // posted again with the same exit code for the outer loop to end on.
    if (!GetMessageA(&m, nullptr, 0, 0)) {
      PostQuitMessage(static_cast<int>(m.wParam));
      break;
    }
    // A handler run by the loop may have destroyed the window, so this is checked for each message
    // before the rectangle is touched.
    if (!IsWindow(hwnd)) break;
    if (is_mouse_move(m.message)) {
      follow(m.pt);
    } else if (is_button_up(m.message)) {
      // The release is followed like a move, because the button may come up at a point that no
      // move message reported.
      follow(m.pt);
      break;
    } else if (m.message == WM_KEYDOWN && m.wParam == VK_ESCAPE) {
      cancel = true;
      break;
    } else if (m.message == WM_KEYDOWN && m.wParam == VK_RETURN) {
      break;
    } else if (m.message == WM_CANCELMODE) {
      cancel = true;
      break;
    } else if (!is_input(m.message)) {
      // Other messages, such as timers and painting, still reach their windows, so the program
      // stays alive during the drag. Mouse and key messages that match no branch are dropped.
      TranslateMessage(&m);
      DispatchMessageA(&m);
    }
  }
  if (cancel && IsWindow(hwnd)) apply_screen_rect(hwnd, r0);
  // Released only while it is still ours; a handler may have given the capture to another window
  // in the meantime.
  if (GetCapture() == hwnd) ReleaseCapture();
  if (IsWindow(hwnd)) SendMessageA(hwnd, WM_EXITSIZEMOVE, 0, 0);
}

// Applies a handed-over drag in one step from its start to the end point. It goes through the same
// dragged call as the loop, so the limits and WM_MOVING or WM_SIZING count here too.
void end_handed_move_size(const move_size_t& drag, POINT end) {
  if (IsWindow(drag.hwnd)) apply_screen_rect(drag.hwnd, dragged(drag, end));
}

}  // namespace plat::wnd

using namespace plat::wnd;

LRESULT CallWindowProcA(WNDPROC proc, HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
  if (!proc) return 0;
  return proc(hwnd, message, wparam, lparam);
}

namespace {

// The parent decides first (a TRUE answer ends it); only the window under the cursor then sets
// its class cursor over its client area, a sizing cursor over its frame, the arrow elsewhere.
LRESULT set_cursor_default(HWND hwnd, WPARAM wparam, LPARAM lparam) {
  HWND parent = nullptr;
  HCURSOR class_cursor = nullptr;
  {
    std::lock_guard lk(state().mutex);
    auto* w = find_locked(hwnd);
    if (!w) return FALSE;
    if (w->is_child()) parent = w->parent->hwnd;
    class_cursor = w->cls->cursor;
  }
  // A parent with default handling asks its own parent first, so the question climbs to the
  // outermost window before any answer is given on the way back down.
  if (parent && SendMessageA(parent, WM_SETCURSOR, wparam, lparam)) return TRUE;
  if (reinterpret_cast<HWND>(wparam) != hwnd) return FALSE;  // passed up from a child
  auto hit = static_cast<LRESULT>(static_cast<SHORT>(LOWORD(lparam)));
  LPCSTR shape = IDC_ARROW;
  switch (hit) {
    case HTCLIENT:
      // Without a class cursor the shape is left as it is, so that a program can set its own.
      if (!class_cursor) return FALSE;
      SetCursor(class_cursor);
      return TRUE;
    case HTLEFT: case HTRIGHT: shape = IDC_SIZEWE; break;
    case HTTOP: case HTBOTTOM: shape = IDC_SIZENS; break;
    case HTTOPLEFT: case HTBOTTOMRIGHT: shape = IDC_SIZENWSE; break;
    case HTTOPRIGHT: case HTBOTTOMLEFT: shape = IDC_SIZENESW; break;
    default: break;
  }
  SetCursor(LoadCursorA(nullptr, shape));
  return FALSE;
}

}  // namespace

LRESULT DefWindowProcA(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
  switch (message) {
    case WM_NCCREATE: {
      std::lock_guard lk(state().mutex);
      if (auto* w = find_locked(hwnd)) {
        // Window scroll bars start with the range 0 to 100.
        if (w->style & WS_VSCROLL) w->vscroll.max = 100;
        if (w->style & WS_HSCROLL) w->hscroll.max = 100;
      }
      // Answering 0 here would stop the window from being created.
      return TRUE;
    }
    case WM_NCCALCSIZE: {
      std::lock_guard lk(state().mutex);
      auto* w = find_locked(hwnd);
      if (!w || !lparam) return 0;
      // With wparam set, lparam points to NCCALCSIZE_PARAMS and the first rectangle counts;
      // otherwise it is a plain RECT. Either way the window rectangle comes in and the client
      // rectangle replaces it in place.
      if (wparam) {
        auto* p = reinterpret_cast<NCCALCSIZE_PARAMS*>(lparam);
        p->rgrc[0] = compute_client_locked(w, p->rgrc[0]);
      } else {
        auto* r = reinterpret_cast<RECT*>(lparam);
        *r = compute_client_locked(w, *r);
      }
      return 0;
    }
    case WM_NCHITTEST:
      // The macros keep the sign, which matters for points on a monitor to the left of or above
      // the primary one.
      return hit_test(hwnd, POINT{GET_X_LPARAM(lparam), GET_Y_LPARAM(lparam)});
    case WM_NCPAINT:
      paint_nonclient(hwnd);
      return 0;
    case WM_NCACTIVATE: {
      {
        std::lock_guard lk(state().mutex);
        auto* w = find_locked(hwnd);
        if (!w) return TRUE;
        w->nc_active = wparam != FALSE;
      }
      paint_nonclient(hwnd);
      return TRUE;
    }
    // A set high word means that the window is minimized, and it is then given no focus. While
    // t_activation_keeps_focus is set on this thread, the focus is left alone as well.
    case WM_ACTIVATE:
      // Activated, a window gives the keys to its control that had them last.
      if (LOWORD(wparam) != WA_INACTIVE && !HIWORD(wparam) && !t_activation_keeps_focus) focus_remembered(hwnd);
      return 0;
    case WM_MOUSEACTIVATE: {
      HWND parent = nullptr;
      {
        std::lock_guard lk(state().mutex);
        auto* w = find_locked(hwnd);
        if (w && w->is_child()) parent = w->parent->hwnd;
      }
      if (parent) {
        LRESULT r = SendMessageA(parent, WM_MOUSEACTIVATE, wparam, lparam);
        // Any answer but 0 from the parent stands, so a parent can keep a click in its child from
        // activating the window.
        if (r) return r;
      }
      return MA_ACTIVATE;
    }
    case WM_SETCURSOR:
      return set_cursor_default(hwnd, wparam, lparam);
    case WM_MOUSEWHEEL:
    // Both climb the parent chain until a window handles them, with wparam and lparam unchanged. A
    // top-level window ends the climb with 0.
    case WM_CONTEXTMENU: {
      HWND parent = nullptr;
      {
        std::lock_guard lk(state().mutex);
        auto* w = find_locked(hwnd);
        if (w && w->is_child()) parent = w->parent->hwnd;
      }
      if (parent) return SendMessageA(parent, message, wparam, lparam);
      return 0;
    }
    case WM_CLOSE:
      DestroyWindow(hwnd);
      return 0;
    case WM_SYSCOMMAND: {
      POINT pt{GET_X_LPARAM(lparam), GET_Y_LPARAM(lparam)};
      // The low four bits carry a hit code or a sizing edge and must be masked off: SC_MOVE |
      // HTCAPTION is 0xF012 and has to match SC_MOVE, 0xF010.
      switch (wparam & 0xFFF0) {
        case SC_MOVE: run_move_size_loop(hwnd, 0, pt); return 0;
        case SC_SIZE:
          // An edge of 0 would mean a caption drag to run_move_size_loop, so SC_SIZE without an
          // edge does nothing.
          if (wparam & 0xF) run_move_size_loop(hwnd, static_cast<LRESULT>(wparam & 0xF), pt);
          return 0;
        case SC_CLOSE: {
          bool noclose;
          {
            std::lock_guard lk(state().mutex);
            auto* w = find_locked(hwnd);
            noclose = !w || (w->cls->style & CS_NOCLOSE);
          }
          // Sent as a message instead of destroying the window at once, so that the program can
          // ask the user or refuse.
          if (!noclose) SendMessageA(hwnd, WM_CLOSE, 0, 0);
          return 0;
        }
        case SC_MINIMIZE: ShowWindow(hwnd, SW_MINIMIZE); return 0;
        case SC_MAXIMIZE: ShowWindow(hwnd, SW_MAXIMIZE); return 0;
        case SC_RESTORE: ShowWindow(hwnd, SW_RESTORE); return 0;
        default: return 0;
      }
    }
    case WM_NCLBUTTONDOWN: {
      LRESULT hit = static_cast<LRESULT>(wparam);
      if (hit == HTCAPTION) {
        SendMessageA(hwnd, WM_SYSCOMMAND, SC_MOVE | HTCAPTION, lparam);
      } else if (hit >= HTLEFT && hit <= HTBOTTOMRIGHT) {
        // The HT and WMSZ codes list the edges in the same order, so a shift converts them: HTTOP
        // is 12, less HTLEFT 10, plus WMSZ_LEFT 1, gives 3, which is WMSZ_TOP.
        SendMessageA(hwnd, WM_SYSCOMMAND, SC_SIZE | static_cast<WPARAM>(hit - HTLEFT + WMSZ_LEFT), lparam);
      } else if (hit == HTCLOSE) {
        SendMessageA(hwnd, WM_SYSCOMMAND, SC_CLOSE, lparam);
      } else if (hit == HTMENU) {
        plat::menu::track_bar(hwnd, POINT{GET_X_LPARAM(lparam), GET_Y_LPARAM(lparam)}, 0, 0);
      } else if (hit == HTVSCROLL || hit == HTHSCROLL) {
        scroll_bar_click(hwnd, hit == HTVSCROLL ? SB_VERT : SB_HORZ,
                         POINT{GET_X_LPARAM(lparam), GET_Y_LPARAM(lparam)});
      }
      return 0;
    }
    case WM_RBUTTONUP: {  // a right click asks for a context menu, at the screen point
      POINT p{GET_X_LPARAM(lparam), GET_Y_LPARAM(lparam)};
      ClientToScreen(hwnd, &p);
      SendMessageA(hwnd, WM_CONTEXTMENU, reinterpret_cast<WPARAM>(hwnd),
                   MAKELPARAM(static_cast<WORD>(p.x), static_cast<WORD>(p.y)));
      return 0;
    }
    case WM_NCLBUTTONDBLCLK:
      if (wparam == static_cast<WPARAM>(HTCAPTION) && (GetWindowLongA(hwnd, GWL_STYLE) & WS_MAXIMIZEBOX))
        ShowWindow(hwnd, IsZoomed(hwnd) ? SW_RESTORE : SW_MAXIMIZE);
      return 0;
    case WM_SYSKEYDOWN:
      if (wparam == static_cast<WPARAM>(0x73) && (lparam & (1 << 29)))  // Alt+F4
        SendMessageA(GetAncestor(hwnd, GA_ROOT), WM_SYSCOMMAND, SC_CLOSE, 0);
      else if (wparam == static_cast<WPARAM>(VK_F10))
        plat::menu::track_bar(GetAncestor(hwnd, GA_ROOT), POINT{}, VK_F10, 0);
      return 0;
    case WM_SYSCHAR:  // Alt with a letter opens the bar's entry with that mnemonic
      plat::menu::track_bar(GetAncestor(hwnd, GA_ROOT), POINT{}, 0, static_cast<char>(wparam));
      return 0;
    case WM_WINDOWPOSCHANGING: {
      auto* wp = reinterpret_cast<WINDOWPOS*>(lparam);
      // With SWP_NOSIZE the width and height in the structure are not used, so there is nothing to
      // limit.
      if (!wp || (wp->flags & SWP_NOSIZE)) return 0;
      if (!(GetWindowLongA(hwnd, GWL_STYLE) & WS_THICKFRAME)) return 0;
      MINMAXINFO mm;
      {
        std::lock_guard lk(state().mutex);
        auto* w = find_locked(hwnd);
        if (!w) return 0;
        mm = default_min_max_info(w);
      }
      SendMessageA(hwnd, WM_GETMINMAXINFO, 0, reinterpret_cast<LPARAM>(&mm));
      // A maximum below the minimum is raised to it, as std::clamp needs: with a minimum of 200
      // and a maximum of 150 the width becomes 200.
      wp->cx = std::clamp<int>(wp->cx, mm.ptMinTrackSize.x, std::max(mm.ptMinTrackSize.x, mm.ptMaxTrackSize.x));
      wp->cy = std::clamp<int>(wp->cy, mm.ptMinTrackSize.y, std::max(mm.ptMinTrackSize.y, mm.ptMaxTrackSize.y));
      return 0;
    }
    case WM_WINDOWPOSCHANGED: {
      auto* wp = reinterpret_cast<WINDOWPOS*>(lparam);
      if (!wp) return 0;
      RECT client;
      DWORD style;
      {
        std::lock_guard lk(state().mutex);
        auto* w = find_locked(hwnd);
        if (!w) return 0;
        // Copied before anything is sent, so that WM_MOVE and WM_SIZE report the same state even
        // if the WM_MOVE handler changes or destroys the window.
        client = w->client;
        style = w->style;
      }
      if (!(wp->flags & 0x1000))  // the client area moved
        SendMessageA(hwnd, WM_MOVE, 0, MAKELPARAM(static_cast<WORD>(client.left), static_cast<WORD>(client.top)));
      if (!(wp->flags & 0x0800)) {  // the client area changed size
        WPARAM type = (style & WS_MAXIMIZE) ? SIZE_MAXIMIZED : (style & WS_MINIMIZE) ? SIZE_MINIMIZED : SIZE_RESTORED;
        SendMessageA(hwnd, WM_SIZE, type,
                     MAKELPARAM(static_cast<WORD>(client.right - client.left), static_cast<WORD>(client.bottom - client.top)));
      }
      return 0;
    }
    case WM_GETTEXT: {
      if (!lparam || !wparam) return 0;
      std::lock_guard lk(state().mutex);
      auto* w = find_locked(hwnd);
      if (!w) return 0;
      auto* buf = reinterpret_cast<char*>(lparam);
      // The count in wparam includes the terminator: "Notes" with room for 4 gives "Not" and
      // returns 3. A count of 0 was refused above, as wparam - 1 would wrap to a huge number.
      std::size_t n = std::min<std::size_t>(w->text.size(), wparam - 1);
      std::memcpy(buf, w->text.data(), n);
      buf[n] = 0;
      return static_cast<LRESULT>(n);
    }
    case WM_GETTEXTLENGTH: {
      std::lock_guard lk(state().mutex);
      auto* w = find_locked(hwnd);
      return w ? static_cast<LRESULT>(w->text.size()) : 0;
    }
    case WM_SETTEXT: {
      bool top_level;
      {
        std::lock_guard lk(state().mutex);
        auto* w = find_locked(hwnd);
        if (!w) return FALSE;
        w->text = lparam ? reinterpret_cast<const char*>(lparam) : "";
        top_level = !w->is_child();
      }
      if (has_caption(static_cast<DWORD>(GetWindowLongA(hwnd, GWL_STYLE)))) paint_nonclient(hwnd);
      if (top_level) {
        // Only top-level windows are announced, to the desktop and to the presenter, and only
        // after the new text is stored and the lock released.
        desktop_publish();
        if (auto* presenter = current_presenter()) presenter->window_changed(hwnd);
      }
      return TRUE;
    }
    case WM_SETICON:
    case WM_GETICON: {
      HICON old = nullptr;
      bool top_level = false;
      {
        std::lock_guard lk(state().mutex);
        auto* w = find_locked(hwnd);
        if (!w) return 0;
        // Any wparam other than ICON_BIG selects the small icon. WM_GETICON returns before the
        // slot is written, while WM_SETICON answers with the icon it replaced.
        HICON& slot = wparam == ICON_BIG ? w->icon_big : w->icon_small;
        old = slot;
        if (message == WM_GETICON) return reinterpret_cast<LRESULT>(old);
        slot = reinterpret_cast<HICON>(lparam);
        top_level = !w->is_child();
      }
      if (top_level)
        if (auto* presenter = current_presenter()) presenter->window_changed(hwnd);
      return reinterpret_cast<LRESULT>(old);
    }
    case WM_ERASEBKGND:
      return erase_background(hwnd, reinterpret_cast<HDC>(wparam));
    case WM_PAINT: {
      PAINTSTRUCT ps;
      // The empty pair marks the window as painted. Without it the update region would stay and
      // WM_PAINT would keep coming.
      BeginPaint(hwnd, &ps);
      EndPaint(hwnd, &ps);
      return 0;
    }
    case WM_PRINT:
      if (lparam & PRF_NONCLIENT) paint_nonclient(hwnd);
      // The background comes before the client content, which would otherwise be painted over.
      if (lparam & PRF_ERASEBKGND) SendMessageA(hwnd, WM_ERASEBKGND, wparam, 0);
      if (lparam & PRF_CLIENT) SendMessageA(hwnd, WM_PRINTCLIENT, wparam, lparam);
      return 0;
    case WM_CANCELMODE:
      if (GetCapture() == hwnd) ReleaseCapture();
      return 0;
    case WM_SHOWWINDOW:
    case WM_GETMINMAXINFO:
    default:
      return 0;
  }
}
