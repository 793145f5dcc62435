// The floating tool window and the factory class "win::floater_t".
#include "win/floater.h"

#include "app/settings.h"
#include "win/factory.h"

#include "plat/wnd_system.h"

#include <algorithm>

namespace win {

namespace {

HWND child_of(long data) { return reinterpret_cast<HWND>(data); }

void fill_client(HWND child, int width, int height) {
  SetWindowPos(child, nullptr, 0, 0, width, height, SWP_NOZORDER | SWP_SHOWWINDOW);
  InvalidateRect(child, nullptr, TRUE);
}

}  // namespace

floater_t::floater_t(const std::string& id, bool sizeable, bool closeable)
    : window_t(true), id_(id), sizeable_(sizeable), closeable_(closeable) {}

const char* floater_t::get_class_name() const { return "oxw::floater"; }

LRESULT floater_t::on_create(tagCREATESTRUCTA* create) {
  const RECT r = get_window_rect();
  int x = r.left, y = r.top, w = r.right - r.left, h = r.bottom - r.top;
  bool visible = create && (create->style & WS_VISIBLE) != 0;
  if (!id_.empty()) {
    const auto& section = app::preferences.section(id_);
    x = section.get_int("x", x);
    y = section.get_int("y", y);
    w = section.get_int("w", w);
    h = section.get_int("h", h);
    visible = section.get_bool("visible", visible);
  }
  state_ = visible ? shown : hidden;
  UINT flags = SWP_NOZORDER | (visible ? SWP_SHOWWINDOW | SWP_NOACTIVATE : SWP_HIDEWINDOW);
  if (!sizeable_) {
    flags |= SWP_NOSIZE;
    w = r.right - r.left;
    h = r.bottom - r.top;
  }
  // Where the layout or the preferences say, as far as the screen at hand allows.
  const RECT place = stored_place_on_screen(RECT{x, y, x + w, y + h}, r);
  SetWindowPos(hwnd_, nullptr, place.left, place.top, place.right - place.left, place.bottom - place.top, flags);
  return default_handler();
}

LRESULT floater_t::on_destroy() {
  WINDOWPLACEMENT placement{};
  placement.length = sizeof placement;
  if (!id_.empty() && GetWindowPlacement(hwnd_, &placement)) {
    auto& section = app::preferences.section(id_);
    const RECT& r = placement.rcNormalPosition;  // where it lies when not minimised
    section.set_bool("visible", closeable_ && state_ != hidden);
    section.set_int("x", r.left);
    section.set_int("y", r.top);
    if (sizeable_) {
      section.set_int("w", r.right - r.left);
      section.set_int("h", r.bottom - r.top);
    }
  }
  return default_handler();
}

LRESULT floater_t::on_activate_app(bool active, unsigned long) {
  // Shown or hidden since the last idle (its frame minimised and restored while a box ran its own
  // loop, which runs no idle): noted first, or a floater on the screen would stay there.
  on_idle();
  if (active && state_ == hidden_inactive) {
    state_ = shown;
    SetWindowPos(hwnd_, nullptr, 0, 0, 0, 0, SWP_SHOWWINDOW | SWP_NOACTIVATE | SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER);
  } else if (!active && state_ == shown) {
    state_ = hidden_inactive;
    ShowWindow(hwnd_, SW_HIDE);
  }
  return 0;
}

void floater_t::on_idle() {
  if (!IsWindow(hwnd_)) return;
  const bool visible = IsWindowVisible(hwnd_) != FALSE;
  if (state_ == shown && !visible)
    state_ = hidden;
  else if (state_ == hidden && visible)
    state_ = shown;
}

// The caption always looks active.
LRESULT floater_t::on_nc_activate(bool) {
  message_t* current = current_message();
  if (!current) return 0;
  message_t active = *current;
  active.wparam = 1;
  return def_window_proc(active);
}

// A caption drag must not take the focus from the window that had it.
LRESULT floater_t::on_nc_left_down(unsigned, geo::api_point_t) {
  const HWND focus = GetFocus();
  const LRESULT result = default_handler();
  const HWND now = GetFocus();
  if (now != focus && (now == hwnd_ || IsChild(hwnd_, now))) SetFocus(focus);
  return result;
}

LRESULT floater_t::on_mouse_activate(HWND top_level, long) {
  // Already active (just shown, or a field of it took the keyboard): a press in it keeps it so.
  if (GetActiveWindow() == hwnd_) return MA_NOACTIVATE;
  HWND root = top_level;
  while (root) {
    HWND parent = GetParent(root);
    if (!parent) break;
    root = parent;
  }
  if (root) SetForegroundWindow(root);
  return MA_NOACTIVATE;
}

// Shown or restored active (its Window menu entry), typing goes on where it went before: into
// the field the user left, as when the window manager offers it the focus.
LRESULT floater_t::on_set_focus() {
  if (const HWND within = plat::wnd::last_focus_within(hwnd_); within && within != hwnd_) {
    SetFocus(within);
    return 0;
  }
  return default_handler();
}

LRESULT floater_t::on_sys_command(unsigned command, geo::api_point_t) {
  if ((command & 0xFFF0u) == SC_CLOSE) {
    ShowWindow(hwnd_, SW_HIDE);
    return 0;
  }
  return default_handler();
}

LRESULT floater_t::on_parent_notify(unsigned event_and_child_id, long data) {
  const HWND child = child_of(data);
  if (GetParent(child) != hwnd_) return default_handler();  // a grandchild
  switch (LOWORD(event_and_child_id)) {
    case WM_CREATE:
      if (!hosted_) {
        hosted_ = child;
        RECT client{};
        GetClientRect(hwnd_, &client);
        fill_client(child, client.right, client.bottom);
      }
      break;
    case WM_DESTROY:
      // The hosted child is already on its way out; any other child takes it along. Its handle
      // stays, so no later child is hosted.
      if (child != hosted_ && hosted_ && IsWindow(hosted_)) DestroyWindow(hosted_);
      break;
    default:
      break;
  }
  return default_handler();
}

// Never smaller than its frame and caption around a client area as tall as the caption: something
// of what it hosts always shows.
LRESULT floater_t::on_get_min_max_info(tagMINMAXINFO* info) {
  if (!info) return 0;
  RECT frame{0, 0, 0, GetSystemMetrics(SM_CYSMCAPTION)};
  AdjustWindowRectEx(&frame, static_cast<DWORD>(GetWindowLongA(hwnd_, GWL_STYLE)), FALSE,
                     static_cast<DWORD>(GetWindowLongA(hwnd_, GWL_EXSTYLE)));
  info->ptMinTrackSize.y = std::max<LONG>(info->ptMinTrackSize.y, frame.bottom - frame.top);
  return 0;
}

LRESULT floater_t::on_size(unsigned, geo::api_point_t size) {
  if (hosted_ && IsWindow(hosted_)) fill_client(hosted_, size.x, size.y);
  return 0;
}

LRESULT floater_t::on_private_parent_notify(HWND window, long) {
  RECT r{};
  if (window && GetWindowRect(window, &r)) set_client_size(r.right - r.left, r.bottom - r.top);
  keep_on_screen();  // grown with its child, past the screen's edge maybe
  return 0;
}

// The hosted child may snap the size (a container does), seen through the floater's frame.
LRESULT floater_t::on_sizing(unsigned edge, geo::api_rect_t* rect) {
  if (!hosted_ || !IsWindow(hosted_) || !rect) return default_handler();
  RECT frame{0, 0, 100, 100};
  AdjustWindowRectEx(&frame, static_cast<DWORD>(GetWindowLongA(hwnd_, GWL_STYLE)), FALSE,
                     static_cast<DWORD>(GetWindowLongA(hwnd_, GWL_EXSTYLE)));
  const int dl = -frame.left, dt = -frame.top, dr = frame.right - 100, db = frame.bottom - 100;
  RECT child{rect->left + dl, rect->top + dt, rect->right - dr, rect->bottom - db};
  SendMessageA(hosted_, WM_SIZING, edge, reinterpret_cast<LPARAM>(&child));
  *rect = RECT{child.left - dl, child.top - dt, child.right + dr, child.bottom + db};
  return 0;
}

namespace {

window_t* create_floater(window_spec_t* request) {
  auto text = [request](const char* name) {
    auto it = request->attributes.find(name);
    return it == request->attributes.end() ? std::string() : it->second;
  };
  const bool sizeable = text("sizeable") != "false";
  const bool closeable = text("closeable") != "false";
  request->style = WS_POPUP | WS_CAPTION | WS_CLIPCHILDREN | (closeable ? WS_SYSMENU : 0) | (sizeable ? WS_THICKFRAME : 0);
  request->ex_style = WS_EX_TOOLWINDOW;
  return new floater_t(text("id"), sizeable, closeable);
}

const factory_registrar_t floater_registrar("win::floater_t", &create_floater);

}  // namespace

}  // namespace win
