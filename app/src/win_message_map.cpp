// The message map: one dispatch record per mapped message, the same for every window class.
#include "win/dispatch.h"
#include "win_internal.h"

#include "plat/wnd_system.h"

namespace win {

// Builds the one table that leads from a message number to the window_t handler and to the record
// that unpacks its parameters. standard_map() fills in the fixed numbers and map_registered() adds
// four that the window system assigns by name. The table is built on the first call of
// message_map(), which the static at the end of the file forces during initialisation.
// register_messages() later renews just the four named entries in the same table. The check here
// decides whether an lparam may be taken as an execute_spec_t pointer.
template <>
bool accept_lparam<wmr::execute_spec_t*>(const message_t& message) {
  // A posted message can arrive after its sender has moved on, so a pointer in one is refused. For
  // a sent one, the address is looked up as a plain value and not read through here.
  return !plat::wnd::current_message_posted() &&
         wmr::execute_spec_t::is_live(reinterpret_cast<const void*>(message.lparam));
}

namespace {

// Local to the function, so it is ready whenever the map is built, even during another source
// file's static initialisation.
registered_messages_t& numbers() {
  static registered_messages_t n;
  return n;
}

template <class R, class H>
void add(internal::message_map_t& map, UINT message, H handler) {
  // Assignment replaces and frees an earlier record for the same number, so mapping a message
  // twice leaves just the last handler.
  map[message] = std::make_unique<R>(handler);
}

// The 56 standard messages; WM_KEYDOWN and WM_SYSKEYDOWN share a handler.
internal::message_map_t standard_map() {
  using W = window_t;
  using point = geo::api_point_t;
  internal::message_map_t m;
  // The template arguments must agree with the handler's parameters, wparam first: on_activate_app
  // takes a bool and an unsigned long, and its record names the same two.
  add<disp_cast_wp_cast_lp_t<unsigned, HWND>>(m, WM_ACTIVATE, &W::on_activate);
  add<disp_cast_wp_cast_lp_t<bool, unsigned long>>(m, WM_ACTIVATEAPP, &W::on_activate_app);
  add<disp_cast_lp_t<tagCREATESTRUCTA*>>(m, WM_CREATE, &W::on_create);
  add<disp_void_t>(m, WM_ERASEBKGND, &W::on_erase_background);
  add<disp_void_t>(m, WM_PAINT, &W::on_paint);
  add<disp_cast_wp_t<HDC>>(m, WM_PRINTCLIENT, &W::on_print_client);
  add<disp_cast_wp_t<HDC>>(m, WM_PRINT, &W::on_print);
  add<disp_void_t>(m, WM_DESTROY, &W::on_destroy);
  add<disp_cast_wp_t<bool>>(m, WM_NCACTIVATE, &W::on_nc_activate);
  add<disp_void_t>(m, WM_NCDESTROY, &W::on_nc_destroy);
  add<disp_void_t>(m, WM_SETFOCUS, &W::on_set_focus);
  add<disp_void_t>(m, WM_KILLFOCUS, &W::on_kill_focus);
  add<disp_cast_wp_t<bool>>(m, WM_ENABLE, &W::on_enable);
  add<disp_cast_wp_cast_lp_t<bool, long>>(m, WM_SHOWWINDOW, &W::on_show_window);
  add<disp_cast_wp_cast_lp_t<unsigned, point>>(m, WM_MOUSEMOVE, &W::on_mouse_move);
  add<disp_cast_wp_cast_lp_t<unsigned, point>>(m, WM_MOUSEHOVER, &W::on_mouse_hover);
  add<disp_void_t>(m, WM_MOUSELEAVE, &W::on_mouse_leave);
  add<disp_cast_wp_cast_lp_t<unsigned, point>>(m, WM_LBUTTONDOWN, &W::on_left_down);
  add<disp_cast_wp_cast_lp_t<unsigned, point>>(m, WM_LBUTTONUP, &W::on_left_up);
  add<disp_cast_wp_cast_lp_t<unsigned, point>>(m, WM_LBUTTONDBLCLK, &W::on_left_double);
  add<disp_cast_wp_cast_lp_t<unsigned, point>>(m, WM_RBUTTONDOWN, &W::on_right_down);
  add<disp_cast_wp_cast_lp_t<unsigned, point>>(m, WM_RBUTTONUP, &W::on_right_up);
  add<disp_cast_wp_cast_lp_t<unsigned, point>>(m, WM_RBUTTONDBLCLK, &W::on_right_double);
  add<disp_cast_wp_cast_lp_t<unsigned, point>>(m, WM_MBUTTONDOWN, &W::on_middle_down);
  add<disp_cast_wp_cast_lp_t<unsigned, point>>(m, WM_MBUTTONUP, &W::on_middle_up);
  add<disp_cast_wp_cast_lp_t<unsigned, point>>(m, WM_MBUTTONDBLCLK, &W::on_middle_double);
  // For the non-client messages, wparam is the hit-test code and the point is in screen
  // coordinates, unlike the client mouse messages above.
  add<disp_cast_wp_cast_lp_t<unsigned, point>>(m, WM_NCLBUTTONDOWN, &W::on_nc_left_down);
  add<disp_cast_wp_cast_lp_t<unsigned, point>>(m, WM_NCRBUTTONDOWN, &W::on_nc_right_down);
  // From the keyboard the point is (-1, -1), not a place on the screen.
  add<disp_cast_wp_cast_lp_t<HWND, point>>(m, WM_CONTEXTMENU, &W::on_context_menu);
  add<disp_cast_wp_cast_lp_t<HWND, long>>(m, WM_MOUSEACTIVATE, &W::on_mouse_activate);
  // The wheel's turn is in the high word of wparam and the key flags in the low one; the point is
  // in screen coordinates.
  add<disp_cast_wp_cast_lp_t<unsigned, point>>(m, WM_MOUSEWHEEL, &W::on_mouse_wheel);
  add<disp_cast_wp_cast_lp_t<unsigned, long>>(m, WM_CHAR, &W::on_char);
  add<disp_cast_wp_cast_lp_t<unsigned, long>>(m, WM_KEYDOWN, &W::on_keydown);
  add<disp_cast_wp_cast_lp_t<unsigned, long>>(m, WM_SYSKEYDOWN, &W::on_keydown);
  add<disp_cast_wp_cast_lp_t<unsigned, long>>(m, WM_KEYUP, &W::on_keyup);
  add<disp_cast_wp_cast_lp_t<unsigned, HMENU>>(m, WM_MENUCHAR, &W::on_menu_char);
  add<disp_cast_lp_t<point>>(m, WM_MOVE, &W::on_move);
  // The point carries a size here: width in x, height in y.
  add<disp_cast_wp_cast_lp_t<unsigned, point>>(m, WM_SIZE, &W::on_size);
  add<disp_cast_lp_t<tagMINMAXINFO*>>(m, WM_GETMINMAXINFO, &W::on_get_min_max_info);
  // The handle is null when the window's own scroll bar sent the message, and not a control; the
  // same goes for WM_VSCROLL.
  add<disp_cast_wp_cast_lp_t<unsigned, HWND>>(m, WM_HSCROLL, &W::on_hscroll);
  add<disp_cast_wp_cast_lp_t<unsigned, HWND>>(m, WM_VSCROLL, &W::on_vscroll);
  add<disp_cast_lp_t<tagWINDOWPOS*>>(m, WM_WINDOWPOSCHANGING, &W::on_window_pos_changing);
  add<disp_cast_lp_t<tagWINDOWPOS*>>(m, WM_WINDOWPOSCHANGED, &W::on_window_pos_changed);
  add<disp_cast_wp_cast_lp_t<unsigned, geo::api_rect_t*>>(m, WM_SIZING, &W::on_sizing);
  add<disp_cast_wp_cast_lp_t<unsigned, geo::api_rect_t*>>(m, WM_MOVING, &W::on_moving);
  add<disp_cast_wp_cast_lp_t<unsigned, HWND>>(m, WM_COMMAND, &W::on_command);
  add<disp_cast_wp_cast_lp_t<int, NMHDR*>>(m, WM_NOTIFY, &W::on_notify);
  // Stays a plain long because its meaning depends on the event: a child's handle for creation and
  // destruction, a cursor position for mouse presses.
  add<disp_cast_wp_cast_lp_t<unsigned, long>>(m, WM_PARENTNOTIFY, &W::on_parent_notify);
  add<disp_wp_t>(m, WM_TIMER, &W::on_timer);
  // The command arrives whole. Its low four bits belong to the system, so a handler masks with
  // 0xFFF0 before comparing.
  add<disp_cast_wp_cast_lp_t<unsigned, point>>(m, WM_SYSCOMMAND, &W::on_sys_command);
  add<disp_cast_wp_t<HMENU>>(m, WM_INITMENU, &W::on_init_menu);
  add<disp_cast_wp_cast_lp_t<HMENU, long>>(m, WM_INITMENUPOPUP, &W::on_init_menu_popup);
  add<disp_cast_wp_cast_lp_t<HWND, long>>(m, WM_INITDIALOG, &W::on_init_dialog);
  add<disp_cast_lp_t<HELPINFO*>>(m, WM_HELP, &W::on_help);
  add<disp_cast_lp_t<char const*>>(m, WM_SETTEXT, &W::on_set_text);
  add<disp_cast_wp_cast_lp_t<unsigned, MEASUREITEMSTRUCT*>>(m, WM_MEASUREITEM, &W::on_measure_item);
  return m;
}

// Maps the registered messages under the numbers the window system gives now, dropping the
// entries of numbers given before.
void map_registered(internal::message_map_t& map) {
  using W = window_t;
  registered_messages_t& n = numbers();
  // Must come before the new numbers are stored, as the old ones are the only keys to the stale
  // entries.
  for (UINT old : {n.prefs_changed, n.parent_notify, n.can_execute, n.execute})
    if (old) map.erase(old);
  // Registered numbers lie from 0xC000 to 0xFFFF, clear of the standard messages, and the same
  // name gives the same number throughout a session.
  n.prefs_changed = RegisterWindowMessageA("PRIVATE_PREFS_CHANGED");
  n.parent_notify = RegisterWindowMessageA("PRIVATE_PARENTNOTIFY");
  n.can_execute = RegisterWindowMessageA("WMR_PRIVATE_CAN_EXECUTE");
  n.execute = RegisterWindowMessageA("WMR_PRIVATE_EXECUTE");
  // A number the window system could not give (0) stays unmapped: 0 is WM_NULL.
  if (n.parent_notify)
    add<disp_cast_wp_cast_lp_t<HWND, long>>(map, n.parent_notify, &W::on_private_parent_notify);
  if (n.can_execute) add<disp_cast_lp_t<wmr::execute_spec_t*>>(map, n.can_execute, &W::on_can_execute);
  if (n.execute) add<disp_cast_lp_t<wmr::execute_spec_t*>>(map, n.execute, &W::on_execute);
  if (n.prefs_changed) add<disp_void_t>(map, n.prefs_changed, &W::on_prefs_changed);
}

}  // namespace

namespace internal {

message_map_t& message_map() {
  static message_map_t map = [] {
    message_map_t m = standard_map();
    // Works on the local map passed in; calling message_map() from there would re-enter the
    // initialisation of this static.
    map_registered(m);
    return m;
  }();
  return map;
}

}  // namespace internal

void window_t::build_message_map() { internal::message_map(); }

const registered_messages_t& registered_messages() {
  // Called for its side effect: building the map is what fills in the numbers returned next.
  internal::message_map();
  return numbers();
}

// If this is the first use, the map is built and its four entries are then mapped again, which
// just replaces them with equal ones.
void register_messages() { map_registered(internal::message_map()); }

namespace {
// Before start-up runs, as static initialisation.
[[maybe_unused]] const bool map_built = (window_t::build_message_map(), true);
}  // namespace

}  // namespace win
