// Position, size, z-order, visibility and enabling of windows, and coordinate conversion.
#include "wnd_internal.h"

#include "plat/base.h"

#include <algorithm>
#include <utility>

namespace plat::wnd {

namespace {

inline constexpr UINT SWP_NOCLIENTSIZE = 0x0800;
inline constexpr UINT SWP_NOCLIENTMOVE = 0x1000;


presenter_if* g_presenter = nullptr;

bool subtree_contains_locked(window_t* root, HWND h) {
  for (auto* w = find_locked(h); w; w = w->parent)
    if (w == root) return true;
  return false;
}

// The sibling windows below w that `area` (in the parent's client coordinates) covers show
// themselves there again, frames included: what w leaves as it moves or hides.
void expose_below_locked(window_t* w, const RECT& area) {
  const auto& siblings = w->parent->children;
  for (auto it = std::find(siblings.begin(), siblings.end(), w); it != siblings.end(); ++it) {
    window_t* s = *it;
    RECT part = rect_intersection(area, s->rect);
    if (s == w || !s->visible() || rect_empty(part)) continue;
    s->nc_dirty = true;
    OffsetRect(&part, -s->client.left, -s->client.top);
    invalidate_locked(s, &part, true, true);
  }
}

// A child restacked among its siblings: where it now lies above one it lay below, it shows
// itself; where one it lay above now lies above it, that one does. Gives the windows that do.
std::vector<HWND> expose_restacked_locked(window_t* w, const std::vector<window_t*>& before) {
  std::vector<HWND> out;
  if (!w->visible()) return out;
  const auto& now = w->parent->children;
  const auto rank = [](const std::vector<window_t*>& list, const window_t* s) {
    return std::find(list.begin(), list.end(), s) - list.begin();
  };
  const auto was = rank(before, w), is = rank(now, w);
  for (window_t* s : now) {
    RECT both = rect_intersection(w->rect, s->rect);
    if (s == w || !s->visible() || rect_empty(both)) continue;
    const bool above_now = rank(now, s) < is;
    if ((rank(before, s) < was) == above_now) continue;
    window_t* up = above_now ? s : w;
    up->nc_dirty = true;
    OffsetRect(&both, -up->client.left, -up->client.top);
    invalidate_locked(up, &both, true, true);
    out.push_back(up->hwnd);
  }
  return out;
}

// The windows a top-level window owns go with it, as on Windows: minimised, it hides those shown
// (WM_SHOWWINDOW with SW_PARENTCLOSING first), and they the windows they own; restored, it shows
// again those it hid (with SW_PARENTOPENING), where they were. One shown or hidden by the program
// meanwhile is its own; one shown while its group is away waits hidden with it. A group going away
// keeps its focus and activation as they are: the keys are where the user left them when it comes
// back, and no window of it is brought forward on the way (a window manager would undo the
// minimise for it).
thread_local bool t_with_owner = false;  // a window hidden or shown with its owner

void hide_owned(HWND owner);

void hide_with_owner(HWND h) {
  SendMessageA(h, WM_SHOWWINDOW, FALSE, SW_PARENTCLOSING);
  const bool outer = std::exchange(t_with_owner, true);
  SetWindowPos(h, nullptr, 0, 0, 0, 0, SWP_HIDEWINDOW | SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
  t_with_owner = outer;
  hide_owned(h);
}

void hide_owned(HWND owner) {
  std::vector<HWND> owned;
  {
    std::lock_guard lk(state().mutex);
    for (auto* t : state().top)
      if (t->owner == owner && t->visible() && !t->destroying) owned.push_back(t->hwnd);
  }
  for (HWND h : owned) hide_with_owner(h);
}

void show_owned(HWND owner) {
  std::vector<HWND> owned;
  {
    std::lock_guard lk(state().mutex);
    for (auto* t : state().top)
      if (t->owner == owner && t->hidden_with_owner && !t->destroying) owned.push_back(t->hwnd);
  }
  for (HWND h : owned) {
    {
      std::lock_guard lk(state().mutex);
      auto* w = find_locked(h);
      if (!w || !w->hidden_with_owner) continue;
    }
    SendMessageA(h, WM_SHOWWINDOW, TRUE, SW_PARENTOPENING);
    const bool outer = std::exchange(t_with_owner, true);
    SetWindowPos(h, nullptr, 0, 0, 0, 0, SWP_SHOWWINDOW | SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    t_with_owner = outer;
    show_owned(h);
  }
}

}  // namespace

void set_presenter(presenter_if* presenter) {
  std::lock_guard lk(state().mutex);
  g_presenter = presenter;
}

void forget_presenter(presenter_if* presenter) {
  std::lock_guard lk(state().mutex);
  if (g_presenter == presenter) g_presenter = nullptr;
}

presenter_if* presenter_locked() { return g_presenter; }

presenter_if* current_presenter() {
  std::lock_guard lk(state().mutex);
  return g_presenter;
}

}  // namespace plat::wnd

using namespace plat::wnd;

BOOL SetWindowPos(HWND hwnd, HWND insert_after, int x, int y, int cx, int cy, UINT flags) {
  WINDOWPOS wp{hwnd, insert_after, x, y, cx, cy, flags};
  // Hidden or shown with its owner (hide_with_owner, show_owned); what its messages set off is not.
  const bool with_owner = std::exchange(t_with_owner, false);
  bool top_level = false;
  {
    std::lock_guard lk(state().mutex);
    auto* w = find_locked(hwnd);
    if (!w) {
      SetLastError(ERROR_INVALID_WINDOW_HANDLE);
      return FALSE;
    }
    top_level = !w->is_child();
    if (flags & SWP_NOMOVE) {
      wp.x = w->rect.left;
      wp.y = w->rect.top;
    }
    if (flags & SWP_NOSIZE) {
      wp.cx = w->rect.right - w->rect.left;
      wp.cy = w->rect.bottom - w->rect.top;
    }
    if (flags & (SWP_SHOWWINDOW | SWP_HIDEWINDOW)) {
      // Hidden with its owner, or shown while the owner is away (minimised, or hidden so itself):
      // it waits hidden until the owner is back. Else shown or hidden by the caller.
      const auto* o = !w->is_child() && w->owner ? find_locked(w->owner) : nullptr;
      const bool owner_away = o && ((o->style & WS_MINIMIZE) || o->hidden_with_owner);
      // One hidden with its group and hidden again by the caller meanwhile (a floater hides as the
      // program loses the keys) still comes back with the group.
      w->hidden_with_owner = (flags & SWP_HIDEWINDOW) ? with_owner || (w->hidden_with_owner && !w->visible())
                                                      : owner_away && !with_owner;
      if (w->hidden_with_owner) wp.flags &= ~SWP_SHOWWINDOW;
    }
    if ((flags & SWP_SHOWWINDOW) && w->visible()) wp.flags &= ~SWP_SHOWWINDOW;
    if ((flags & SWP_HIDEWINDOW) && !w->visible()) wp.flags &= ~SWP_HIDEWINDOW;
  }
  if (!(flags & SWP_NOSENDCHANGING)) SendMessageA(hwnd, WM_WINDOWPOSCHANGING, 0, reinterpret_cast<LPARAM>(&wp));
  wp.hwnd = hwnd;
  wp.x = clamp_position(wp.x);
  wp.y = clamp_position(wp.y);
  wp.cx = clamp_extent(wp.cx);
  wp.cy = clamp_extent(wp.cy);

  RECT old_rect{}, old_client{}, new_rect{};
  bool sized = false, moved = false;
  {
    std::lock_guard lk(state().mutex);
    auto* w = find_locked(hwnd);
    if (!w) return FALSE;
    old_rect = w->rect;
    old_client = w->client;
    new_rect = RECT{wp.x, wp.y, wp.x + wp.cx, wp.y + wp.cy};
    sized = (new_rect.right - new_rect.left) != (old_rect.right - old_rect.left) ||
            (new_rect.bottom - new_rect.top) != (old_rect.bottom - old_rect.top);
    moved = new_rect.left != old_rect.left || new_rect.top != old_rect.top;
  }
  RECT new_client;
  if (sized || (wp.flags & SWP_FRAMECHANGED)) {
    NCCALCSIZE_PARAMS params{};
    params.rgrc[0] = new_rect;
    params.rgrc[1] = old_rect;
    params.rgrc[2] = old_client;
    params.lppos = &wp;
    SendMessageA(hwnd, WM_NCCALCSIZE, TRUE, reinterpret_cast<LPARAM>(&params));
    new_client = params.rgrc[0];
  } else {
    new_client = old_client;
    OffsetRect(&new_client, new_rect.left - old_rect.left, new_rect.top - old_rect.top);
  }

  bool shown = false, hidden = false, redrawn = false;
  HWND exposed_parent = nullptr;
  std::vector<HWND> restacked;  // the windows that came up over a sibling
  presenter_if* presenter = nullptr;
  {
    std::lock_guard lk(state().mutex);
    auto* w = find_locked(hwnd);
    if (!w) return FALSE;
    presenter = presenter_locked();
    // The parent's area the window leaves is repainted, and the siblings it uncovers there.
    auto invalidate_parent_area = [&](const RECT& r) {
      if (!w->parent) return;
      invalidate_locked(w->parent, &r, true, false);
      expose_below_locked(w, r);
      if (!(wp.flags & SWP_NOREDRAW) && visible_chain_locked(w->parent)) exposed_parent = w->parent->hwnd;
    };
    bool client_sized = (new_client.right - new_client.left) != (old_client.right - old_client.left) ||
                        (new_client.bottom - new_client.top) != (old_client.bottom - old_client.top);
    bool client_moved = new_client.left != old_client.left || new_client.top != old_client.top;
    if (!client_sized) wp.flags |= SWP_NOCLIENTSIZE;
    if (!client_moved) wp.flags |= SWP_NOCLIENTMOVE;
    if (sized || moved) {
      if (w->visible()) invalidate_parent_area(old_rect);
    }
    w->rect = new_rect;
    w->client = new_client;
    if (!(w->style & (WS_MAXIMIZE | WS_MINIMIZE))) w->normal = new_rect;
    std::vector<window_t*> stacked;  // the siblings' order before a restack
    if (!(wp.flags & SWP_NOZORDER)) {
      if (w->parent) stacked = w->parent->children;
      insert_z_locked(w, wp.hwndInsertAfter);
    }
    if (wp.flags & SWP_SHOWWINDOW) {
      w->style |= WS_VISIBLE;
      shown = true;
    }
    if (wp.flags & SWP_HIDEWINDOW) {
      w->style &= ~WS_VISIBLE;
      hidden = true;
      invalidate_parent_area(old_rect);
    }
    if (!stacked.empty() && !(wp.flags & SWP_NOREDRAW)) restacked = expose_restacked_locked(w, stacked);
    if (!w->parent && (sized || shown)) ensure_store_locked(w);
    // A frame change that leaves the client area where it lay in the window, at its size, redraws
    // the frame alone: what the client area and its children show stays.
    const bool client_kept = !client_sized && new_client.left - new_rect.left == old_client.left - old_rect.left &&
                             new_client.top - new_rect.top == old_client.top - old_rect.top;
    if (w->visible() && !(wp.flags & SWP_NOREDRAW)) {
      if (shown || sized || (moved && w->parent) || ((wp.flags & SWP_FRAMECHANGED) && !client_kept)) {
        w->nc_dirty = true;
        invalidate_locked(w, nullptr, true, true);
        redrawn = true;
      } else if (wp.flags & SWP_FRAMECHANGED) {
        w->nc_dirty = true;
        redrawn = true;
      }
    }
  }
  SendMessageA(hwnd, WM_WINDOWPOSCHANGED, 0, reinterpret_cast<LPARAM>(&wp));

  if (hidden && !with_owner) {
    focus_lost_by_subtree(hwnd);
    if (top_level && GetActiveWindow() == hwnd) {
      HWND next = nullptr;
      {
        std::lock_guard lk(state().mutex);
        auto* w = find_locked(hwnd);
        if (w && w->owner) {
          auto* o = find_locked(w->owner);
          if (o && (o->visible() || o->hidden_with_owner) && o->enabled()) next = o->hwnd;
        }
        if (!next)
          for (auto* t : state().top)
            if (t->hwnd != hwnd && t->visible() && t->enabled() && !t->destroying && w && t->tid == w->tid) {
              next = t->hwnd;
              break;
            }
      }
      activate(next, next ? WA_ACTIVE : WA_INACTIVE, next != nullptr);
    }
  }
  if (top_level && !(flags & SWP_NOACTIVATE) && !hidden && IsWindowVisible(hwnd) &&
      GetActiveWindow() != hwnd)
    activate(hwnd, WA_ACTIVE, true);
  // As on Windows, a window shown, moved or sized has its frame and background drawn before the
  // call returns, the parent's area it left too (the paint of client areas comes from the queue):
  // a program busy after laying out its windows still shows them framed and erased, not blank.
  // They reach the screen once the presenter knows the window's new place, with the paint cycle
  // of the message that laid the window out or, laid out outside any message, with the next one
  // (or the first call of a busy thread once they have waited long), so that a layout of many
  // windows shows each area once; a top-level window shown goes to the screen whole at once.
  if (exposed_parent) draw_frames_and_erase(exposed_parent, true);  // the window with it, where it waits
  if (redrawn) draw_frames_and_erase(hwnd, true);
  for (HWND up : restacked) draw_frames_and_erase(up, true);
  if (top_level && presenter) {
    if (shown) {
      {
        std::lock_guard lk(state().mutex);
        if (auto* w = find_locked(hwnd)) forget_damage_locked(w);  // shown whole
      }
      presenter->window_shown(hwnd);
    }
    if (hidden) presenter->window_hidden(hwnd);
    if (moved || sized) presenter->window_moved(hwnd);
  }
  if (!in_window_procedure()) defer_damage();  // else with the message being handled
  if (top_level && (shown || hidden || !(wp.flags & SWP_NOZORDER))) desktop_publish();  // others see the z-order
  return TRUE;
}

BOOL MoveWindow(HWND hwnd, int x, int y, int width, int height, BOOL repaint) {
  return SetWindowPos(hwnd, nullptr, x, y, width, height,
                      SWP_NOZORDER | SWP_NOACTIVATE | (repaint ? 0 : SWP_NOREDRAW));
}

BOOL BringWindowToTop(HWND hwnd) {
  return SetWindowPos(hwnd, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
}

BOOL ShowWindow(HWND hwnd, int command) {
  bool was_visible, child, owner_minimised = false;
  DWORD style;
  RECT normal;
  {
    std::lock_guard lk(state().mutex);
    auto* w = find_locked(hwnd);
    if (!w) {
      SetLastError(ERROR_INVALID_WINDOW_HANDLE);
      return FALSE;
    }
    was_visible = w->visible();
    child = w->is_child();
    style = w->style;
    normal = w->normal;
    if (auto* o = w->owner ? find_locked(w->owner) : nullptr) owner_minimised = (o->style & WS_MINIMIZE) != 0;
  }
  const bool minimise = command == SW_MINIMIZE || command == SW_SHOWMINIMIZED || command == SW_SHOWMINNOACTIVE;
  if (minimise && !child && owner_minimised) {
    // Minimised with its owner (a window manager iconifies a window's transients with it): it goes
    // as the owner's other windows went, hidden until the owner is restored.
    if (was_visible) hide_with_owner(hwnd);
    return was_visible ? TRUE : FALSE;
  }
  bool show = command != SW_HIDE;
  bool activate_it = !child && (command == SW_SHOWNORMAL || command == SW_SHOW ||
                                command == SW_SHOWMAXIMIZED || command == SW_RESTORE ||
                                command == SW_SHOWDEFAULT || command == SW_SHOWMINIMIZED);
  if (show != was_visible) SendMessageA(hwnd, WM_SHOWWINDOW, show ? TRUE : FALSE, 0);
  if (!IsWindow(hwnd)) return was_visible;

  UINT flags = SWP_NOZORDER | (activate_it ? 0 : SWP_NOACTIVATE);
  flags |= show ? SWP_SHOWWINDOW : SWP_HIDEWINDOW;
  RECT target{};
  bool place = false;
  {
    std::lock_guard lk(state().mutex);
    auto* w = find_locked(hwnd);
    if (!w) return was_visible;
    if (command == SW_SHOWMAXIMIZED) {
      if (!(style & WS_MAXIMIZE)) w->normal = w->rect;
      w->style = (w->style | WS_MAXIMIZE) & ~WS_MINIMIZE;
      RECT in = nc_insets(w->style, w->ex_style, !child && w->id != 0);
      int frame = in.left;
      if (child) {
        auto* p = w->parent;
        target = RECT{-frame, -frame, (p->client.right - p->client.left) + frame,
                      (p->client.bottom - p->client.top) + frame};
      } else {
        RECT work;
        SystemParametersInfoA(SPI_GETWORKAREA, 0, &work, 0);
        target = RECT{work.left - frame, work.top - frame, work.right + frame, work.bottom + frame};
      }
      place = true;
    } else if (command == SW_MINIMIZE || command == SW_SHOWMINIMIZED || command == SW_SHOWMINNOACTIVE) {
      if (!(style & (WS_MAXIMIZE | WS_MINIMIZE))) w->normal = w->rect;
      w->style = (w->style | WS_MINIMIZE) & ~WS_MAXIMIZE;
      int h = GetSystemMetrics(SM_CYCAPTION) + 2 * GetSystemMetrics(SM_CYFRAME);
      if (child) {
        int ph = w->parent->client.bottom - w->parent->client.top;
        target = RECT{0, ph - h, 160, ph};
      } else {
        target = RECT{-32000, -32000, -32000 + 160, -32000 + h};
      }
      place = true;
    } else if (((command == SW_RESTORE || command == SW_SHOWNORMAL) && (style & (WS_MAXIMIZE | WS_MINIMIZE))) ||
               (command == SW_SHOWNOACTIVATE && (style & WS_MINIMIZE))) {
      // SW_SHOWNOACTIVATE shows a minimised window at its normal place too, leaving the
      // activation where it is.
      w->style &= ~(WS_MAXIMIZE | WS_MINIMIZE);
      target = normal;
      place = true;
    }
  }
  if (place) flags &= ~(SWP_NOMOVE | SWP_NOSIZE);
  else flags |= SWP_NOMOVE | SWP_NOSIZE;
  if (place) flags |= SWP_FRAMECHANGED;
  SetWindowPos(hwnd, nullptr, target.left, target.top, target.right - target.left,
               target.bottom - target.top, flags);
  if (!child && place) {
    const bool now_minimised = IsIconic(hwnd) != FALSE;
    if (now_minimised && !(style & WS_MINIMIZE)) hide_owned(hwnd);
    if (!now_minimised && (style & WS_MINIMIZE)) {
      show_owned(hwnd);
      // Made active while minimised, it took no focus: restored, it takes it, as on Windows, into
      // its control that had it.
      const HWND focus = GetFocus();
      if (GetActiveWindow() == hwnd && focus != hwnd && !IsChild(hwnd, focus)) focus_remembered(hwnd);
    }
  }
  if (command == SW_MINIMIZE && !child && GetActiveWindow() == hwnd) {
    HWND next = nullptr;
    {
      std::lock_guard lk(state().mutex);
      for (auto* t : state().top)
        if (t->hwnd != hwnd && t->visible() && t->enabled() && !(t->style & WS_MINIMIZE)) {
          next = t->hwnd;
          break;
        }
    }
    activate(next, next ? WA_ACTIVE : WA_INACTIVE, next != nullptr);
  }
  return was_visible ? TRUE : FALSE;
}

BOOL IsWindowVisible(HWND hwnd) {
  std::lock_guard lk(state().mutex);
  if (auto* w = find_locked(hwnd)) return visible_chain_locked(w) ? TRUE : FALSE;
  remote_window_t info;
  if (is_remote(hwnd) && desktop_remote_info(hwnd, &info)) return info.visible ? TRUE : FALSE;
  return FALSE;
}

BOOL IsWindowEnabled(HWND hwnd) {
  std::lock_guard lk(state().mutex);
  auto* w = find_locked(hwnd);
  return w && w->enabled() ? TRUE : FALSE;
}

BOOL IsIconic(HWND hwnd) {
  std::lock_guard lk(state().mutex);
  auto* w = find_locked(hwnd);
  return w && (w->style & WS_MINIMIZE) ? TRUE : FALSE;
}

BOOL IsZoomed(HWND hwnd) {
  std::lock_guard lk(state().mutex);
  auto* w = find_locked(hwnd);
  return w && (w->style & WS_MAXIMIZE) ? TRUE : FALSE;
}

// Returns whether the window was disabled before. Disabling the window that holds the focus (or
// an ancestor of it) takes the focus away.
BOOL EnableWindow(HWND hwnd, BOOL enable) {
  bool was_disabled;
  {
    std::lock_guard lk(state().mutex);
    auto* w = find_locked(hwnd);
    if (!w) {
      SetLastError(ERROR_INVALID_WINDOW_HANDLE);
      return FALSE;
    }
    was_disabled = !w->enabled();
    if (was_disabled == !enable) return was_disabled ? TRUE : FALSE;
    if (enable) w->style &= ~WS_DISABLED;
    else w->style |= WS_DISABLED;
  }
  if (!enable) {
    focus_lost_by_subtree(hwnd);
    release_capture_of_subtree(hwnd);
  }
  SendMessageA(hwnd, WM_ENABLE, enable ? TRUE : FALSE, 0);
  return was_disabled ? TRUE : FALSE;
}

BOOL GetWindowRect(HWND hwnd, LPRECT rect) {
  std::lock_guard lk(state().mutex);
  auto* w = find_locked(hwnd);
  if (!w || !rect) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return FALSE;
  }
  *rect = window_rect_screen_locked(w);
  return TRUE;
}

BOOL GetClientRect(HWND hwnd, LPRECT rect) {
  std::lock_guard lk(state().mutex);
  auto* w = find_locked(hwnd);
  if (!w || !rect) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return FALSE;
  }
  *rect = RECT{0, 0, w->client.right - w->client.left, w->client.bottom - w->client.top};
  return TRUE;
}

BOOL ClientToScreen(HWND hwnd, LPPOINT point) {
  std::lock_guard lk(state().mutex);
  auto* w = find_locked(hwnd);
  if (!w || !point) return FALSE;
  POINT o = client_origin_screen_locked(w);
  point->x += o.x;
  point->y += o.y;
  return TRUE;
}

BOOL ScreenToClient(HWND hwnd, LPPOINT point) {
  std::lock_guard lk(state().mutex);
  auto* w = find_locked(hwnd);
  if (!w || !point) return FALSE;
  POINT o = client_origin_screen_locked(w);
  point->x -= o.x;
  point->y -= o.y;
  return TRUE;
}

int MapWindowPoints(HWND from, HWND to, LPPOINT points, UINT count) {
  std::lock_guard lk(state().mutex);
  POINT a{0, 0}, b{0, 0};
  if (from && from != GetDesktopWindow()) {
    auto* w = find_locked(from);
    if (!w) return 0;
    a = client_origin_screen_locked(w);
  }
  if (to && to != GetDesktopWindow()) {
    auto* w = find_locked(to);
    if (!w) return 0;
    b = client_origin_screen_locked(w);
  }
  int dx = a.x - b.x, dy = a.y - b.y;
  for (UINT i = 0; i < count; ++i) {
    points[i].x += dx;
    points[i].y += dy;
  }
  return MAKELONG(static_cast<WORD>(dx), static_cast<WORD>(dy));
}

BOOL AdjustWindowRectEx(LPRECT rect, DWORD style, BOOL menu, DWORD ex_style) {
  if (!rect) return FALSE;
  if (!(style & (WS_CHILD | WS_POPUP))) style |= WS_CAPTION;
  RECT in = nc_insets(style, ex_style, menu != FALSE);
  rect->left -= in.left;
  rect->top -= in.top;
  rect->right += in.right;
  rect->bottom += in.bottom;
  return TRUE;
}

BOOL AdjustWindowRect(LPRECT rect, DWORD style, BOOL menu) {
  return AdjustWindowRectEx(rect, style, menu, 0);
}

BOOL GetWindowPlacement(HWND hwnd, WINDOWPLACEMENT* placement) {
  std::lock_guard lk(state().mutex);
  auto* w = find_locked(hwnd);
  if (!w || !placement) return FALSE;
  placement->flags = 0;
  placement->showCmd = !w->visible()                ? SW_HIDE
                       : (w->style & WS_MAXIMIZE) ? SW_SHOWMAXIMIZED
                       : (w->style & WS_MINIMIZE) ? SW_SHOWMINIMIZED
                                                  : SW_SHOWNORMAL;
  placement->ptMinPosition = POINT{-1, -1};
  placement->ptMaxPosition = POINT{-1, -1};
  placement->rcNormalPosition = (w->style & (WS_MAXIMIZE | WS_MINIMIZE)) ? w->normal : w->rect;
  return TRUE;
}

// ---- deferred positioning: kept and applied one by one at the end ------------------------------

namespace {

struct defer_t {
  std::vector<WINDOWPOS> items;
};
std::map<HDWP, std::unique_ptr<defer_t>>& defers() {
  static std::map<HDWP, std::unique_ptr<defer_t>> m;
  return m;
}
std::uintptr_t g_next_defer = 0x100;

}  // namespace

HDWP BeginDeferWindowPos(int count) {
  if (count < 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  std::lock_guard lk(state().mutex);
  HDWP h = reinterpret_cast<HDWP>(g_next_defer);
  g_next_defer += 0x10;
  defers()[h] = std::make_unique<defer_t>();
  return h;
}

HDWP DeferWindowPos(HDWP info, HWND hwnd, HWND insert_after, int x, int y, int cx, int cy, UINT flags) {
  std::lock_guard lk(state().mutex);
  auto it = defers().find(info);
  if (it == defers().end() || !find_locked(hwnd)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    if (it != defers().end()) defers().erase(it);  // a failed defer abandons the batch
    return nullptr;
  }
  it->second->items.push_back(WINDOWPOS{hwnd, insert_after, x, y, cx, cy, flags});
  return info;
}

BOOL EndDeferWindowPos(HDWP info) {
  std::unique_ptr<defer_t> d;
  {
    std::lock_guard lk(state().mutex);
    auto it = defers().find(info);
    if (it == defers().end()) {
      SetLastError(ERROR_INVALID_PARAMETER);
      return FALSE;
    }
    d = std::move(it->second);
    defers().erase(it);
  }
  BOOL ok = TRUE;
  for (auto& p : d->items)
    if (!SetWindowPos(p.hwnd, p.hwndInsertAfter, p.x, p.y, p.cx, p.cy, p.flags)) ok = FALSE;
  return ok;
}

// ---- hit testing of the tree ------------------------------------------------------------------

namespace plat::wnd {

// The deepest visible window under a screen point, skipping disabled children (their parent
// takes the input) and the windows in `skip` with everything inside them.
window_t* window_from_point_locked(POINT p, const std::vector<HWND>& skip, HWND within) {
  auto skipped = [&](const window_t* w) { return std::find(skip.begin(), skip.end(), w->hwnd) != skip.end(); };
  auto inside = [&](const RECT& r) {
    return p.x >= r.left && p.x < r.right && p.y >= r.top && p.y < r.bottom;
  };
  window_t* found = nullptr;
  if (auto* t = within ? find_locked(within) : nullptr;
      t && !t->parent && t->visible() && !t->destroying && !skipped(t) && inside(t->rect))
    found = t;
  for (auto* t : state().top) {
    if (found) break;
    if (t->visible() && !t->destroying && !skipped(t) && inside(t->rect)) found = t;
  }
  while (found) {
    window_t* next = nullptr;
    RECT client = client_rect_screen_locked(found);
    if (!inside(client)) break;
    for (auto* c : found->children)
      if (c->visible() && c->enabled() && !c->destroying && !skipped(c) && inside(window_rect_screen_locked(c))) {
        next = c;
        break;
      }
    if (!next) break;
    found = next;
  }
  return found;
}

// Asks each candidate for its hit-test code: one answering HTTRANSPARENT lets the point through
// to the windows beneath it (its later siblings, else its parent), as a group box over the
// controls it frames does.
HWND window_from_point_hit(POINT screen, LRESULT* hit, HWND within) {
  std::vector<HWND> skip;
  for (;;) {
    HWND target;
    {
      std::lock_guard lk(state().mutex);
      auto* w = window_from_point_locked(screen, skip, within);
      target = w ? w->hwnd : nullptr;
    }
    if (!target) return nullptr;
    LRESULT code = SendMessageA(target, WM_NCHITTEST, 0,
                                MAKELPARAM(static_cast<WORD>(screen.x), static_cast<WORD>(screen.y)));
    if (code != HTTRANSPARENT || skip.size() >= 256) {
      if (hit) *hit = code == HTTRANSPARENT ? HTCLIENT : code;
      return target;
    }
    skip.push_back(target);
  }
}

bool subtree_contains(HWND root, HWND h) {
  std::lock_guard lk(state().mutex);
  auto* r = find_locked(root);
  return r && subtree_contains_locked(r, h);
}

}  // namespace plat::wnd

HWND WindowFromPoint(POINT point) { return window_from_point_hit(point, nullptr); }

HWND ChildWindowFromPoint(HWND parent, POINT point) {
  std::lock_guard lk(state().mutex);
  auto* p = find_locked(parent);
  if (!p) return nullptr;
  RECT cr{0, 0, p->client.right - p->client.left, p->client.bottom - p->client.top};
  if (point.x < cr.left || point.x >= cr.right || point.y < cr.top || point.y >= cr.bottom)
    return nullptr;
  for (auto* c : p->children) {
    const RECT& r = c->rect;
    if (c->visible() && point.x >= r.left && point.x < r.right && point.y >= r.top && point.y < r.bottom) return c->hwnd;
  }
  return parent;
}
