// Activation, focus and capture.
#include "wnd_internal.h"

#include "plat/base.h"

namespace plat::wnd {

thread_local bool t_activation_keeps_focus = false;

namespace {

std::vector<HWND> top_levels_of_thread(DWORD tid) {
  std::lock_guard lk(state().mutex);
  std::vector<HWND> out;
  for (auto* w : state().top)
    if (w->tid == tid && !w->destroying) out.push_back(w->hwnd);
  return out;
}

// Sends to a window of another thread must not hang activation on a thread that is stuck.
void send_any_thread(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
  SendMessageTimeoutA(hwnd, message, wparam, lparam, SMTO_ABORTIFHUNG, 5000, nullptr);
}

WORD minimized_flag(HWND hwnd) { return IsIconic(hwnd) ? 1 : 0; }

// The window inside the top-level window that last had the focus, while it could take it again:
// still there, shown and enabled up to the top-level window, that one itself shown too unless
// `hidden_top` (a window hidden while the program is away, which shows itself again).
window_t* last_focus_within_locked(window_t* top, bool hidden_top = false) {
  auto* w = top && !top->is_child() ? find_locked(top->last_focus) : nullptr;
  if (!w || w->destroying) return nullptr;
  for (auto* a = w; a; a = a->parent) {
    if (a == top && hidden_top) return a->enabled() ? w : nullptr;
    if (!a->visible() || !a->enabled()) return nullptr;
    if (a == top) return w;
  }
  return nullptr;
}

// A top-level window that can have the keys: shown, or hidden only until its group comes back
// (with a minimised owner).
bool can_come_back_locked(const window_t* w) {
  return w && !w->destroying && !w->is_child() && !(w->ex_style & WS_EX_NOACTIVATE) &&
         (w->visible() || w->hidden_with_owner);
}

// The window that takes the keys for `w`: a tool window (a floater) not active takes them only into
// a control of its own, and leaves them with its owner otherwise (a press on it does so too); a
// window a modal box of its own disables gives them to that box.
window_t* keys_holder_locked(window_t* w) {
  for (int i = 0; i < 8 && w && (w->ex_style & WS_EX_TOOLWINDOW) && w->owner && state().active != w->hwnd &&
                  !last_focus_within_locked(w, true);
       ++i)
    w = find_locked(w->owner);
  if (!w || w->enabled()) return w;
  for (auto* t : state().top)
    if (t->owner == w->hwnd && t->enabled() && can_come_back_locked(t)) return t;
  return w;
}

}  // namespace

// Makes `new_active` (a top-level window, or null) the active window: the old one hears
// WM_NCACTIVATE(FALSE) and WM_ACTIVATE(WA_INACTIVE); threads that lose or gain activation hear
// WM_ACTIVATEAPP; the new one is brought to the top and hears WM_NCACTIVATE(TRUE) and
// WM_ACTIVATE, whose default handling gives it the focus.
void activate(HWND new_active, WORD how, bool set_focus) {
  HWND old;
  DWORD old_tid, new_tid = 0;
  bool bring_to_top = false;
  {
    std::lock_guard lk(state().mutex);
    auto& s = state();
    if (new_active) {
      auto* w = find_locked(new_active);
      if (!w) return;
      w = top_level_of_locked(w);
      new_active = w->hwnd;
      new_tid = w->tid;
      auto it = std::find_if(s.top.begin(), s.top.end(), [&](window_t* t) {
        return t == w || !(t->ex_style & WS_EX_TOPMOST) || (w->ex_style & WS_EX_TOPMOST);
      });
      bring_to_top = it == s.top.end() || *it != w;
    }
    old = s.active;
    if (new_active) s.user_window = new_active;
    if (old == new_active) return;
    old_tid = s.active_tid;
    s.active = new_active;
    s.active_tid = new_tid;
  }
  if (bring_to_top)
    SetWindowPos(new_active, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
  if (old && IsWindow(old)) {
    send_any_thread(old, WM_NCACTIVATE, FALSE, 0);
    send_any_thread(old, WM_ACTIVATE, MAKEWPARAM(WA_INACTIVE, minimized_flag(old)),
                    reinterpret_cast<LPARAM>(new_active));
  }
  if (old_tid != new_tid) {
    if (old_tid)
      for (HWND h : top_levels_of_thread(old_tid)) send_any_thread(h, WM_ACTIVATEAPP, FALSE, new_tid);
    if (new_tid)
      for (HWND h : top_levels_of_thread(new_tid)) send_any_thread(h, WM_ACTIVATEAPP, TRUE, old_tid);
  }
  if (new_active && IsWindow(new_active)) {
    if (auto* presenter = current_presenter()) presenter->window_activated(new_active);
    bool saved = t_activation_keeps_focus;
    t_activation_keeps_focus = !set_focus;
    send_any_thread(new_active, WM_NCACTIVATE, TRUE, 0);
    send_any_thread(new_active, WM_ACTIVATE, MAKEWPARAM(how, minimized_flag(new_active)),
                    reinterpret_cast<LPARAM>(old));
    t_activation_keeps_focus = saved;
  } else if (!new_active) {
    SetFocus(nullptr);
  }
}

void focus_lost_by_subtree(HWND hwnd) {
  HWND focus;
  {
    std::lock_guard lk(state().mutex);
    focus = state().focus;
    auto* root = find_locked(hwnd);
    bool inside = false;
    for (auto* w = find_locked(focus); w && root; w = w->parent)
      if (w == root) inside = true;
    if (!inside) return;
  }
  SendMessageA(focus, WM_KILLFOCUS, 0, 0);
  std::lock_guard lk(state().mutex);
  if (state().focus == focus) state().focus = nullptr;
}

HWND last_focus_within(HWND top_level) {
  std::lock_guard lk(state().mutex);
  auto* w = last_focus_within_locked(find_locked(top_level));
  return w ? w->hwnd : nullptr;
}

void focus_remembered(HWND top) {
  const HWND within = last_focus_within(top);
  SetFocus(within ? within : top);
}

HWND user_window() {
  std::lock_guard lk(state().mutex);
  return state().user_window;
}

HWND keys_back(HWND offered, HWND chosen) {
  // The candidates in turn: a box up (it waits for its answer, whichever window was chosen), the
  // window chosen, the one the user was in, the one the window manager offered.
  std::vector<HWND> candidates;
  {
    std::lock_guard lk(state().mutex);
    auto& s = state();
    for (auto it = s.modal.rbegin(); it != s.modal.rend(); ++it)
      if (auto* w = find_locked(*it); can_come_back_locked(w)) {
        candidates.push_back(w->hwnd);
        break;
      }
    // A window the program hid as it lost the keys (a floater) may show itself again as it gets
    // them (WM_ACTIVATEAPP): hidden, it is a candidate only then.
    const bool inactive = !s.active;
    for (HWND h : {chosen, s.user_window, offered}) {
      auto* w = find_locked(h);
      if (!w || w->destroying || w->is_child() || (w->ex_style & WS_EX_NOACTIVATE)) continue;
      auto* holder = keys_holder_locked(w);
      if (can_come_back_locked(holder) || (inactive && holder && !holder->destroying))
        candidates.push_back(holder->hwnd);
    }
  }
  for (HWND target : candidates) {
    if (GetActiveWindow() != target) {
      // Its WM_ACTIVATE gives its control the focus; a program coming back from another shows the
      // windows it hid meanwhile (WM_ACTIVATEAPP) first.
      activate(target, WA_ACTIVE, true);
    } else if (const HWND focus = GetFocus(); !focus || (focus != target && !IsChild(target, focus))) {
      focus_remembered(target);
    }
    std::lock_guard lk(state().mutex);
    if (state().active == target && can_come_back_locked(find_locked(target))) break;
  }
  return GetActiveWindow();
}

void release_capture_of_subtree(HWND hwnd) {
  HWND cap;
  {
    std::lock_guard lk(state().mutex);
    cap = state().capture;
    auto* root = find_locked(hwnd);
    bool inside = false;
    for (auto* w = find_locked(cap); w && root; w = w->parent)
      if (w == root) inside = true;
    if (!inside) return;
  }
  ReleaseCapture();
}

}  // namespace plat::wnd

using namespace plat::wnd;

HWND GetFocus() {
  std::lock_guard lk(state().mutex);
  return state().focus;
}

// The old focus hears WM_KILLFOCUS (wParam: the new one) before the new one hears WM_SETFOCUS
// (wParam: the old one). Focusing a window of an inactive top-level window activates it first,
// unless that one takes no activation (WS_EX_NOACTIVATE: a menu, which holds the focus while its
// owner stays active).
HWND SetFocus(HWND hwnd) {
  HWND before;
  HWND top = nullptr;
  {
    std::lock_guard lk(state().mutex);
    before = state().focus;
    if (hwnd) {
      auto* w = find_locked(hwnd);
      if (!w) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return nullptr;
      }
      if (w->destroying) return nullptr;
      for (auto* a = w; a; a = a->parent)
        if (!a->enabled() && a != w) return nullptr;  // inside a disabled window
      const auto* root = top_level_of_locked(w);
      if (!(root->ex_style & WS_EX_NOACTIVATE)) top = root->hwnd;
    }
  }
  if (hwnd == before) return before;
  if (top && GetActiveWindow() != top) activate(top, WA_ACTIVE, false);
  HWND old;
  {
    std::lock_guard lk(state().mutex);
    old = state().focus;
    if (old == hwnd) return before;
  }
  if (old && IsWindow(old)) SendMessageA(old, WM_KILLFOCUS, reinterpret_cast<WPARAM>(hwnd), 0);
  {
    std::lock_guard lk(state().mutex);
    auto* w = hwnd ? find_locked(hwnd) : nullptr;
    if (hwnd && !w) return before;
    state().focus = hwnd;
    if (w && w->is_child()) top_level_of_locked(w)->last_focus = hwnd;
  }
  if (hwnd) SendMessageA(hwnd, WM_SETFOCUS, reinterpret_cast<WPARAM>(old), 0);
  return before;
}

HWND GetActiveWindow() {
  std::lock_guard lk(state().mutex);
  return state().active;
}

HWND SetActiveWindow(HWND hwnd) {
  HWND old = GetActiveWindow();
  if (hwnd && !IsWindow(hwnd)) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return nullptr;
  }
  activate(hwnd, WA_ACTIVE, true);
  return old;
}

HWND GetForegroundWindow() { return GetActiveWindow(); }

BOOL SetForegroundWindow(HWND hwnd) {
  if (is_remote(hwnd)) return desktop_request_activation(hwnd) ? TRUE : FALSE;
  if (!IsWindow(hwnd)) return FALSE;
  activate(hwnd, WA_ACTIVE, true);
  return TRUE;
}

HWND GetCapture() {
  std::lock_guard lk(state().mutex);
  return state().capture;
}

HWND SetCapture(HWND hwnd) {
  HWND old;
  {
    std::lock_guard lk(state().mutex);
    if (!find_locked(hwnd)) return nullptr;
    old = state().capture;
    state().capture = hwnd;
  }
  if (old && old != hwnd) SendMessageA(old, WM_CAPTURECHANGED, 0, reinterpret_cast<LPARAM>(hwnd));
  return old;
}

BOOL ReleaseCapture() {
  HWND old;
  {
    std::lock_guard lk(state().mutex);
    old = state().capture;
    state().capture = nullptr;
  }
  if (old) SendMessageA(old, WM_CAPTURECHANGED, 0, 0);
  return TRUE;
}
