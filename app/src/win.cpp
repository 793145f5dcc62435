// The window base: binding objects to windows, the shared window procedure, creation, the
// default handlers and the thin operations.
#include "win/window.h"

#include "app/settings.h"
#include "win_internal.h"

#include "ox/console.h"
#include "plat/cursor.h"
#include "plat/wnd_system.h"

#include <exception>
#include <mutex>
#include <set>
#include <vector>

namespace wmr {

namespace {

// Addresses of the execute_spec_t objects that exist now. They let a pointer that travelled
// through a message be checked before it is used.
struct live_records_t {
  std::mutex mutex;  // records are made on any thread and sent to the GUI thread
  std::set<const void*> records;
};
live_records_t& live_records() {
  static auto* live = new live_records_t;  // lives until exit, past every static record
  return *live;
}

void enter(const execute_spec_t* record) {
  auto& live = live_records();
  std::lock_guard lock(live.mutex);
  live.records.insert(record);
}

}  // namespace

execute_spec_t::execute_spec_t() { enter(this); }

// A copy lives at its own address and must be entered too, which a generated copy constructor
// would not do. The members are therefore copied by hand, and a new one has to be added here.
execute_spec_t::execute_spec_t(const execute_spec_t& other)
    : text(other.text), function(other.function), args(other.args), x(other.x), y(other.y) {
  enter(this);
}

execute_spec_t::~execute_spec_t() {
  auto& live = live_records();
  std::lock_guard lock(live.mutex);
  live.records.erase(this);
}

// Compares the address without reading through it, so a pointer to a destroyed record may be asked
// about. A newer record at the same address counts as live.
bool execute_spec_t::is_live(const void* address) {
  auto& live = live_records();
  std::lock_guard lock(live.mutex);
  return live.records.count(address) != 0;
}

}  // namespace wmr

namespace win {

namespace {

using handle_map_t = std::map<HWND, window_t*>;

// Both are created on first use and kept until exit, so that windows and window objects that
// go late in the process still find them.
handle_map_t* handles = nullptr;

// Messages being handled, innermost last: a handler that sends a message re-enters the window
// procedure before its own message is done. There is no lock, so all windows must belong to one
// thread.
std::vector<message_t*>& message_stack() {
  static auto* stack = new std::vector<message_t*>;
  return *stack;
}

void bind(HWND hwnd, window_t* object) {
  if (!handles) handles = new handle_map_t;
  (*handles)[hwnd] = object;
}

// Forgets the handle unless another object has been bound to it since.
void unbind(HWND hwnd, const window_t* object) {
  if (!handles) return;
  auto it = handles->find(hwnd);
  if (it != handles->end() && it->second == object) handles->erase(it);
}

}  // namespace

// Null when no message is being handled. The record lives in the window procedure's frame, so the
// pointer must not be kept beyond the handler.
message_t* current_message() {
  auto& stack = message_stack();
  return stack.empty() ? nullptr : stack.back();
}

window_t* find_window_by_handle(HWND hwnd) {
  if (!handles) return nullptr;
  auto it = handles->find(hwnd);
  return it == handles->end() ? nullptr : it->second;
}

// ---- the window procedure

LRESULT window_t::_window_proc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
  message_t record{hwnd, message, wparam, lparam};
  auto& stack = message_stack();
  stack.push_back(&record);
  struct pop_t {
    std::vector<message_t*>& stack;
    ~pop_t() { stack.pop_back(); }
  } pop{stack};

  LRESULT result = 0;
  window_t* object = nullptr;
  try {
    window_t* binding = nullptr;
    // The object comes with the first message that carries it: create() passes this as the
    // creation parameter, and a dialog gets it as its init parameter. Messages that arrive
    // earlier, such as WM_GETMINMAXINFO, find no object and get the default processing.
    if (message == WM_NCCREATE) {
      auto* create = reinterpret_cast<CREATESTRUCTA*>(lparam);
      if (create) binding = static_cast<window_t*>(create->lpCreateParams);
    } else if (message == WM_INITDIALOG) {
      binding = reinterpret_cast<window_t*>(lparam);
    }
    if (binding) {
      // Set before dispatch, because handlers run while CreateWindowExA has not yet returned the
      // handle to create().
      binding->hwnd_ = hwnd;
      bind(hwnd, binding);
    }
    object = find_window_by_handle(hwnd);
    result = object ? object->dispatch(record) : DefWindowProcA(hwnd, message, wparam, lparam);
  } catch (const std::exception& e) {
    // Exceptions stop here, as they must not unwind through the system code that called this
    // procedure. The 0 is then the answer: for WM_NCCREATE it makes the creation fail.
    ox::console << "_window_proc exception " << e.what() << std::endl;
    result = 0;
  } catch (...) {
    ox::console << "_window_proc exception UNKNOWN" << std::endl;
    result = 0;
  }
  // The window is gone whatever its handler did: a binding kept here would send the next
  // window that gets this handle to an object that may be deleted.
  if (message == WM_NCDESTROY && object) {
    unbind(hwnd, object);
    // Condemned rather than deleted on the spot: a handler of this object may still be running
    // further out, for instance one that called DestroyWindow.
    if (object->delete_on_destroy()) internal::condemn(object);
  }
  return result;
}

// ---- life cycle and creation

window_t::window_t(bool delete_on_destroy) : lwin::base_t(nullptr), delete_on_destroy_(delete_on_destroy) {}

// Drops the object's binding and any pending condemnation, so neither leads to it later. A window
// that still exists is not destroyed; its further messages get the default processing. With a null
// hwnd_ unbind finds nothing.
window_t::~window_t() {
  unbind(hwnd_, this);
  internal::forget_condemned(this);
  marker_ = -1;
}

// Finds the entry for the message number; its call() takes the object and the message. Numbers
// without an entry skip the on_ handlers and go to def_window_proc.
LRESULT window_t::dispatch(message_t& message) {
  auto& map = internal::message_map();
  auto it = map.find(message.message);
  if (it == map.end()) return def_window_proc(message);
  return it->second->call(this, message);
}

LRESULT window_t::def_window_proc(message_t& message) {
  return DefWindowProcA(message.hwnd, message.message, message.wparam, message.lparam);
}

// Passes on the innermost message with its original parameters, which is why handlers need not
// hand theirs over; changing a by-value argument inside a handler does not change what is passed.
// Messages sent meanwhile have been popped again, so the top is the handler's own. Outside a
// message it returns 0.
LRESULT window_t::default_handler() {
  message_t* message = current_message();
  return message ? def_window_proc(*message) : 0;
}

const char* window_t::get_class_name() const { return "oxw::window_t"; }

void window_t::get_window_class(WNDCLASSEXA& wc) {
  // Clears everything first, so an override must call this before setting its own fields, as
  // container_t does.
  wc = WNDCLASSEXA{};
  wc.cbSize = 48;
  wc.style = 0;  // no double clicks unless a class asks for them
  wc.lpfnWndProc = &window_t::_window_proc;
  wc.hInstance = app::module_instance;
  wc.lpszClassName = get_class_name();
  wc.hCursor = LoadCursorA(nullptr, IDC_ARROW);
}

// The first object that creates a window of a class name registers the class; later objects of
// that name share its settings.
bool window_t::create(HWND parent, const std::string& title, DWORD style, DWORD ex_style, int x, int y,
                      int width, int height, HMENU menu) {
  const char* class_name = get_class_name();
  WNDCLASSEXA registered{};
  if (!GetClassInfoExA(app::module_instance, class_name, &registered)) {
    WNDCLASSEXA wc{};
    get_window_class(wc);
    if (!RegisterClassExA(&wc)) return false;
  }
  // The last argument is what _window_proc binds at WM_NCCREATE. Creation handlers have run by the
  // time the call returns; a failure puts null over the handle they saw.
  hwnd_ = CreateWindowExA(ex_style, class_name, title.c_str(), style, x, y, width, height, parent, menu,
                          app::module_instance, this);
  return hwnd_ != nullptr;
}

bool window_t::create_at(HWND parent, int left, int top, int right, int bottom, DWORD style, DWORD ex_style) {
  return create(parent, std::string(), style, ex_style, left, top, right - left, bottom - top, nullptr);
}

// ---- thin operations

bool window_t::set_text(const std::string& text) { return SetWindowTextA(hwnd_, text.c_str()) != FALSE; }

bool window_t::show(int command) { return ShowWindow(hwnd_, command) != FALSE; }

bool window_t::move_to(const RECT& rect, bool repaint) {
  return MoveWindow(hwnd_, rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top,
                    repaint ? TRUE : FALSE) != FALSE;
}

bool window_t::set_position(int x, int y) {
  return SetWindowPos(hwnd_, nullptr, x, y, 0, 0, SWP_NOSIZE | SWP_NOZORDER) != FALSE;
}

bool window_t::set_z_order(HWND insert_after, bool visible) {
  return SetWindowPos(hwnd_, insert_after, 0, 0, 0, 0,
                      SWP_NOMOVE | SWP_NOSIZE | (visible ? SWP_SHOWWINDOW : SWP_HIDEWINDOW)) != FALSE;
}

RECT window_t::get_window_rect() const {
  RECT rect{};
  if (!GetWindowRect(hwnd_, &rect)) rect = RECT{};
  return rect;
}

void window_t::keep_on_screen() {
  const DWORD style = static_cast<DWORD>(GetWindowLongA(hwnd_, GWL_STYLE));
  // Children are skipped because they are positioned in their parent's coordinates, not the
  // screen's; minimised and maximised windows because their rectangle is not their normal place.
  if (!hwnd_ || (style & (WS_CHILD | WS_MINIMIZE | WS_MAXIMIZE))) return;
  const RECT now = get_window_rect();
  const RECT inside = plat::wnd::fit_in_work_area(now);
  // No move when it already fits, which spares the window needless position messages.
  if (EqualRect(&now, &inside)) return;
  SetWindowPos(hwnd_, nullptr, inside.left, inside.top, inside.right - inside.left, inside.bottom - inside.top,
               SWP_NOZORDER | SWP_NOACTIVATE);
}

// Chooses between a remembered rectangle and the layout's own. The stored one counts only if it
// touches the screen and is no smaller than the window's minimum; either way the choice is then
// fitted into the work area.
RECT window_t::stored_place_on_screen(const RECT& stored, const RECT& layout) {
  MINMAXINFO limits{};
  limits.ptMinTrackSize = POINT{GetSystemMetrics(SM_CXMINTRACK), GetSystemMetrics(SM_CYMINTRACK)};
  limits.ptMaxTrackSize = POINT{GetSystemMetrics(SM_CXMAXTRACK), GetSystemMetrics(SM_CYMAXTRACK)};
  // The window's own handler may change these limits; before the window exists the system's values
  // stand.
  if (hwnd_) SendMessageA(hwnd_, WM_GETMINMAXINFO, 0, reinterpret_cast<LPARAM>(&limits));
  const RECT screen{0, 0, GetSystemMetrics(SM_CXVIRTUALSCREEN), GetSystemMetrics(SM_CYVIRTUALSCREEN)};
  RECT seen{};
  // An empty stored rectangle never intersects, so it gives way to the layout. With a minimum of
  // 136 by 39, a stored 100 by 200 is refused for its width.
  const bool usable = IntersectRect(&seen, &stored, &screen) && stored.right - stored.left >= limits.ptMinTrackSize.x &&
                      stored.bottom - stored.top >= limits.ptMinTrackSize.y;
  return plat::wnd::fit_in_work_area(usable ? stored : layout);
}

// ---- handlers: the default processing unless noted

LRESULT window_t::on_activate(unsigned, HWND) { return default_handler(); }
LRESULT window_t::on_activate_app(bool, unsigned long) { return default_handler(); }
LRESULT window_t::on_create(tagCREATESTRUCTA*) { return default_handler(); }
LRESULT window_t::on_erase_background() { return default_handler(); }
LRESULT window_t::on_paint() { return default_handler(); }
LRESULT window_t::on_print_client(HDC) { return default_handler(); }
LRESULT window_t::on_print(HDC) { return default_handler(); }
LRESULT window_t::on_destroy() { return default_handler(); }
LRESULT window_t::on_nc_activate(bool) { return default_handler(); }
LRESULT window_t::on_nc_destroy() { return default_handler(); }
LRESULT window_t::on_set_focus() { return default_handler(); }
LRESULT window_t::on_kill_focus() { return default_handler(); }
LRESULT window_t::on_enable(bool) { return default_handler(); }
LRESULT window_t::on_show_window(bool, long) { return default_handler(); }
LRESULT window_t::on_mouse_move(unsigned, geo::api_point_t) { return default_handler(); }
LRESULT window_t::on_mouse_hover(unsigned, geo::api_point_t) { return default_handler(); }
LRESULT window_t::on_mouse_leave() { return default_handler(); }
LRESULT window_t::on_left_down(unsigned, geo::api_point_t) { return default_handler(); }
LRESULT window_t::on_left_up(unsigned, geo::api_point_t) { return default_handler(); }
LRESULT window_t::on_left_double(unsigned, geo::api_point_t) { return default_handler(); }
LRESULT window_t::on_right_down(unsigned, geo::api_point_t) { return default_handler(); }
LRESULT window_t::on_right_up(unsigned, geo::api_point_t) { return default_handler(); }
LRESULT window_t::on_right_double(unsigned, geo::api_point_t) { return default_handler(); }
LRESULT window_t::on_middle_down(unsigned, geo::api_point_t) { return default_handler(); }
LRESULT window_t::on_middle_up(unsigned, geo::api_point_t) { return default_handler(); }
LRESULT window_t::on_middle_double(unsigned, geo::api_point_t) { return default_handler(); }
LRESULT window_t::on_nc_left_down(unsigned, geo::api_point_t) { return default_handler(); }
LRESULT window_t::on_nc_right_down(unsigned, geo::api_point_t) { return default_handler(); }
LRESULT window_t::on_context_menu(HWND, geo::api_point_t) { return default_handler(); }
LRESULT window_t::on_mouse_activate(HWND, long) { return default_handler(); }
LRESULT window_t::on_mouse_wheel(unsigned, geo::api_point_t) { return default_handler(); }
LRESULT window_t::on_char(unsigned, long) { return default_handler(); }
LRESULT window_t::on_keydown(unsigned, long) { return default_handler(); }
LRESULT window_t::on_keyup(unsigned, long) { return default_handler(); }

// Enter in a menu that has no entry for it closes the menu instead of beeping.
LRESULT window_t::on_menu_char(unsigned character_and_type, HMENU) {
  const LRESULT result = default_handler();
  // 13 is the Enter character, and 0 says the default processing found no entry for it. The action
  // belongs in the high word of the result, hence the shift.
  if (LOWORD(character_and_type) == 13 && result == 0) return static_cast<LRESULT>(MNC_CLOSE) << 16;
  return result;
}

LRESULT window_t::on_move(geo::api_point_t) { return default_handler(); }
LRESULT window_t::on_size(unsigned, geo::api_point_t) { return default_handler(); }
LRESULT window_t::on_get_min_max_info(tagMINMAXINFO*) { return default_handler(); }
LRESULT window_t::on_hscroll(unsigned, HWND) { return default_handler(); }
LRESULT window_t::on_vscroll(unsigned, HWND) { return default_handler(); }
LRESULT window_t::on_window_pos_changing(tagWINDOWPOS*) { return default_handler(); }
LRESULT window_t::on_window_pos_changed(tagWINDOWPOS*) { return default_handler(); }
LRESULT window_t::on_sizing(unsigned, geo::api_rect_t*) { return default_handler(); }
LRESULT window_t::on_moving(unsigned, geo::api_rect_t*) { return default_handler(); }
LRESULT window_t::on_command(unsigned, HWND) { return default_handler(); }
LRESULT window_t::on_notify(int, NMHDR*) { return default_handler(); }
LRESULT window_t::on_parent_notify(unsigned, long) { return default_handler(); }
LRESULT window_t::on_timer(WPARAM) { return default_handler(); }
LRESULT window_t::on_sys_command(unsigned, geo::api_point_t) { return default_handler(); }
LRESULT window_t::on_init_menu(HMENU) { return default_handler(); }
LRESULT window_t::on_init_menu_popup(HMENU, long) { return default_handler(); }
LRESULT window_t::on_init_dialog(HWND, long) { return default_handler(); }
// The program's own messages mean nothing to DefWindowProcA, so this and the next three answer 0
// themselves.
LRESULT window_t::on_private_parent_notify(HWND, long) { return 0; }
LRESULT window_t::on_can_execute(wmr::execute_spec_t*) { return 0; }
LRESULT window_t::on_execute(wmr::execute_spec_t*) { return 0; }
LRESULT window_t::on_prefs_changed() { return 0; }
LRESULT window_t::on_help(HELPINFO*) { return default_handler(); }
LRESULT window_t::on_set_text(char const*) { return default_handler(); }

// Owner-drawn items measure themselves: unless a class says otherwise an item has no height.
LRESULT window_t::on_measure_item(unsigned, MEASUREITEMSTRUCT* item) {
  if (item) item->itemHeight = 0;
  return default_handler();
}

void window_t::handle_string(const std::string&) {}

}  // namespace win
