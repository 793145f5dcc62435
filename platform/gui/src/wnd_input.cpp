// The input router: mouse and keyboard events in screen terms become the Win32 input messages of
// the window they belong to. Presenters and the test kit feed it alike.
#include "wnd_internal.h"

#include "plat/base.h"

#include <cstdlib>

namespace plat::wnd {

extern thread_local bool t_activation_keeps_focus;

namespace {

std::shared_ptr<const std::array<BYTE, 256>> snapshot_locked() {
  return std::make_shared<const std::array<BYTE, 256>>(state().async_keys);
}

WPARAM mouse_key_flags_locked() {
  auto& k = state().async_keys;
  WPARAM f = 0;
  if (k[VK_LBUTTON] & 0x80) f |= MK_LBUTTON;
  if (k[VK_RBUTTON] & 0x80) f |= MK_RBUTTON;
  if (k[VK_MBUTTON] & 0x80) f |= MK_MBUTTON;
  if (k[VK_SHIFT] & 0x80) f |= MK_SHIFT;
  if (k[VK_CONTROL] & 0x80) f |= MK_CONTROL;
  return f;
}

void set_key_locked(int vk, bool down) {
  auto& k = state().async_keys;
  auto& b = k[static_cast<std::size_t>(vk & 0xFF)];
  if (down && !(b & 0x80)) b ^= 0x01;  // toggle state flips on each press
  b = static_cast<BYTE>(down ? (b | 0x80) : (b & ~0x80));
}

// Leave and hover tracking follow the window under the mouse.
void track_locked(HWND target, LRESULT hit, POINT screen) {
  auto& tr = state().tracking;
  if (!tr.hwnd) return;
  if (tr.hwnd != target || hit != HTCLIENT) {
    if (tr.flags & TME_LEAVE) {
      if (auto* w = find_locked(tr.hwnd)) post_locked(w, WM_MOUSELEAVE, 0, 0);
    }
    tr = tracking_t{};
    return;
  }
  if ((tr.flags & TME_HOVER) && (std::abs(screen.x - tr.hover_origin.x) > 2 ||
                                 std::abs(screen.y - tr.hover_origin.y) > 2)) {
    tr.hover_origin = screen;
    tr.hover_due = now_ms() + tr.hover_time;
  }
}

void route_mouse(UINT client_message, POINT screen, WPARAM extra_wparam, DWORD time, HWND within = nullptr) {
  const DWORD at = time ? time : static_cast<DWORD>(now_ms());
  HWND target;
  bool captured;
  {
    std::lock_guard lk(state().mutex);
    auto& s = state();
    s.cursor = screen;
    captured = s.capture != nullptr;
    target = s.capture;
    if (captured) {
      auto* under = window_from_point_locked(screen, {}, within);
      s.mouse_over = under ? under->hwnd : nullptr;
    }
  }
  LRESULT hit = HTCLIENT;
  if (!captured) {
    target = window_from_point_hit(screen, &hit, within);
    std::lock_guard lk(state().mutex);
    state().mouse_over = target;
  }
  if (!target) return;
  bool down = client_message == WM_LBUTTONDOWN || client_message == WM_RBUTTONDOWN ||
              client_message == WM_MBUTTONDOWN;
  HWND top = GetAncestor(target, GA_ROOT);
  if (!IsWindowEnabled(top)) {
    if (down) MessageBeep(0);
    return;
  }
  {
    std::lock_guard lk(state().mutex);
    track_locked(target, hit, screen);
  }
  if (client_message != WM_MOUSEWHEEL)
    SendMessageA(target, WM_SETCURSOR, reinterpret_cast<WPARAM>(target),
                 MAKELPARAM(static_cast<WORD>(hit), static_cast<WORD>(client_message)));
  // Every press on a window other than the active one asks it (and through the default handling
  // its parents): a child of the active window too, so that a pane can take the focus. A window
  // that takes no activation (a menu) is never activated by a click.
  if (down && target != GetActiveWindow()) {
    LRESULT r = SendMessageA(target, WM_MOUSEACTIVATE, reinterpret_cast<WPARAM>(top),
                             MAKELPARAM(static_cast<WORD>(hit), static_cast<WORD>(client_message)));
    const bool activates = !(GetWindowLongA(top, GWL_EXSTYLE) & WS_EX_NOACTIVATE);
    if (activates && (r == MA_ACTIVATE || r == MA_ACTIVATEANDEAT)) activate(top, WA_CLICKACTIVE, true);
    if (r == MA_ACTIVATEANDEAT || r == MA_NOACTIVATEANDEAT) return;
  }
  std::lock_guard lk(state().mutex);
  auto& s = state();
  auto* w = find_locked(target);
  if (!w) return;
  UINT message = client_message;
  if (down) {
    // Double-clicks for classes that ask for them: same window and button, in time and place.
    // Times are compared as the 32-bit clock they are, across its wrap; a press from before the
    // last one (another device's clock) is far from it.
    UINT dbl = client_message + 2;
    bool is_double = (w->cls->style & CS_DBLCLKS) && s.last_click_hwnd == target &&
                     s.last_click_message == client_message &&
                     static_cast<DWORD>(at - s.last_click_time) <= GetDoubleClickTime() &&
                     std::abs(screen.x - s.last_click_pt.x) <= GetSystemMetrics(SM_CXDOUBLECLK) / 2 &&
                     std::abs(screen.y - s.last_click_pt.y) <= GetSystemMetrics(SM_CYDOUBLECLK) / 2;
    if (is_double) {
      message = dbl;
      s.last_click_hwnd = nullptr;
    } else {
      s.last_click_hwnd = target;
      s.last_click_message = client_message;
      s.last_click_time = at;
      s.last_click_pt = screen;
    }
  }
  auto keys = snapshot_locked();
  if (message == WM_MOUSEWHEEL) {
    post_locked(w, message, MAKEWPARAM(static_cast<WORD>(mouse_key_flags_locked()), static_cast<WORD>(extra_wparam)),
                MAKELPARAM(static_cast<WORD>(screen.x), static_cast<WORD>(screen.y)), keys, false, nullptr, at);
    return;
  }
  bool move = message == WM_MOUSEMOVE;
  if (hit == HTCLIENT) {
    POINT o = client_origin_screen_locked(w);
    post_locked(w, message, mouse_key_flags_locked(),
                MAKELPARAM(static_cast<WORD>(screen.x - o.x), static_cast<WORD>(screen.y - o.y)), keys, move, nullptr,
                at);
  } else {
    UINT nc = message - WM_MOUSEMOVE + WM_NCMOUSEMOVE;
    post_locked(w, nc, static_cast<WPARAM>(hit),
                MAKELPARAM(static_cast<WORD>(screen.x), static_cast<WORD>(screen.y)), keys, move, nullptr, at);
  }
}

}  // namespace

void input_mouse_move(POINT screen, HWND within, DWORD time) { route_mouse(WM_MOUSEMOVE, screen, 0, time, within); }

void input_mouse_button(mouse_button_t button, bool down, POINT screen, DWORD time, HWND within) {
  int vk = button == mouse_button_t::left ? VK_LBUTTON : button == mouse_button_t::right ? VK_RBUTTON : VK_MBUTTON;
  UINT base = button == mouse_button_t::left ? WM_LBUTTONDOWN
              : button == mouse_button_t::right ? WM_RBUTTONDOWN
                                                : WM_MBUTTONDOWN;
  std::optional<move_size_t> missed;
  {
    std::lock_guard lk(state().mutex);
    set_key_locked(vk, down);
    if (button == mouse_button_t::left) {
      if (!down) missed = state().handed_drag;
      state().handed_drag.reset();
    }
  }
  if (missed) end_handed_move_size(*missed, screen);
  route_mouse(down ? base : base + 1, screen, 0, time, within);
}

// The wheel goes to the window under the pointer, focused or not, as current desktops have it
// (its default handling passes it up to the parent); a window holding the capture takes it.
void input_mouse_wheel(int delta, POINT screen, DWORD time, HWND within) {
  route_mouse(WM_MOUSEWHEEL, screen, static_cast<WPARAM>(static_cast<WORD>(static_cast<SHORT>(delta))), time, within);
}

void input_key(int vk, bool down, std::optional<std::string> text, DWORD time) {
  std::lock_guard lk(state().mutex);
  auto& s = state();
  bool was_down = (s.async_keys[static_cast<std::size_t>(vk & 0xFF)] & 0x80) != 0;
  set_key_locked(vk, down);
  bool alt = (s.async_keys[VK_MENU] & 0x80) != 0;
  bool ctrl = (s.async_keys[VK_CONTROL] & 0x80) != 0;
  auto* w = find_locked(s.focus);
  bool sys = (alt && !ctrl) || vk == VK_F10 || vk == VK_MENU;
  if (!w) {
    w = find_locked(s.active);
    sys = true;  // keys without a focus window go to the active window as system keys
  }
  if (!w) return;
  UINT message = down ? (sys ? WM_SYSKEYDOWN : WM_KEYDOWN) : (sys ? WM_SYSKEYUP : WM_KEYUP);
  DWORD lparam = 1u | (static_cast<DWORD>(vk & 0xFF) << 16);
  if (alt) lparam |= 1u << 29;
  if (was_down) lparam |= 1u << 30;
  if (!down) lparam |= (1u << 30) | (1u << 31);
  std::shared_ptr<const std::string> typed;
  if (down && text && !text->empty()) typed = std::make_shared<const std::string>(std::move(*text));
  post_locked(w, message, static_cast<WPARAM>(vk), static_cast<LPARAM>(lparam), snapshot_locked(), false,
              std::move(typed), time);
}

void input_held(const held_keys_t& held) {
  std::lock_guard lk(state().mutex);
  auto& s = state();
  // The thread taking the input reads it through GetKeyState before its next input message.
  window_t* w = find_locked(s.focus ? s.focus : s.active);
  for (std::size_t vk = 0; vk < held.known.size(); ++vk) {
    if (!held.known[vk]) continue;
    const auto apply = [&](BYTE& b) { b = static_cast<BYTE>(held.down[vk] ? (b | 0x80) : (b & ~0x80)); };
    apply(s.async_keys[vk]);
    if (w && w->queue) apply(w->queue->keys[vk]);
  }
}

WPARAM char_param(std::string_view utf8_character) {
  WPARAM packed = 0;
  for (std::size_t i = 0; i < utf8_character.size() && i < 4; ++i)
    packed |= static_cast<WPARAM>(static_cast<unsigned char>(utf8_character[i])) << (8 * i);
  return packed;
}

std::string char_text(WPARAM wparam) {
  std::string out;
  for (int i = 0; i < 4; ++i) {
    const auto byte = static_cast<char>((wparam >> (8 * i)) & 0xFF);
    if (i > 0 && byte == 0) break;
    out += byte;
  }
  return out;
}

}  // namespace plat::wnd

using namespace plat::wnd;

SHORT GetKeyState(int vk) {
  auto q = current_queue();
  std::lock_guard lk(state().mutex);
  BYTE b = q->keys[static_cast<std::size_t>(vk & 0xFF)];
  return static_cast<SHORT>(((b & 0x80) ? 0x8000 : 0) | (b & 0x01));
}

SHORT GetAsyncKeyState(int vk) {
  std::lock_guard lk(state().mutex);
  BYTE b = state().async_keys[static_cast<std::size_t>(vk & 0xFF)];
  return static_cast<SHORT>((b & 0x80) ? 0x8000 : 0);
}

BOOL GetCursorPos(LPPOINT point) {
  if (!point) return FALSE;
  std::lock_guard lk(state().mutex);
  *point = state().cursor;
  return TRUE;
}

BOOL SetCursorPos(int x, int y) {
  input_mouse_move(POINT{x, y});
  return TRUE;
}

UINT GetDoubleClickTime() { return 500; }

BOOL TrackMouseEvent(TRACKMOUSEEVENT* event) {
  if (!event) return FALSE;
  std::lock_guard lk(state().mutex);
  auto& s = state();
  auto& tr = s.tracking;
  if (event->dwFlags & TME_QUERY) {
    event->dwFlags = tr.flags;
    event->hwndTrack = tr.hwnd;
    event->dwHoverTime = tr.hover_time;
    return TRUE;
  }
  auto* w = find_locked(event->hwndTrack);
  if (!w) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return FALSE;
  }
  DWORD kinds = event->dwFlags & (TME_HOVER | TME_LEAVE);
  if (event->dwFlags & TME_CANCEL) {
    if (tr.hwnd == event->hwndTrack) {
      tr.flags &= ~kinds;
      if (!tr.flags) tr = tracking_t{};
    }
    return TRUE;
  }
  // Over the window: as the last mouse event found it (through transparent windows), or as the
  // tree lies under the cursor now (a window that appeared under a resting mouse).
  auto* under = window_from_point_locked(s.cursor);
  if (s.mouse_over != w->hwnd && under != w) {
    // Not over the window: leave is reported at once, nothing is tracked.
    if (kinds & TME_LEAVE) post_locked(w, WM_MOUSELEAVE, 0, 0);
    return TRUE;
  }
  if (tr.hwnd != event->hwndTrack) tr = tracking_t{};
  tr.hwnd = event->hwndTrack;
  tr.flags |= kinds;
  if (kinds & TME_HOVER) {
    tr.hover_time = event->dwHoverTime == HOVER_DEFAULT ? 400 : event->dwHoverTime;
    tr.hover_due = now_ms() + tr.hover_time;
    tr.hover_origin = s.cursor;
  }
  w->queue->cv.notify_all();
  return TRUE;
}
