// The window framework: objects of classes derived from win::window_t bound to their windows, one
// window procedure for all of them, and one message map that turns each message into a call of
// one virtual handler with typed arguments. GUI thread only; nothing here is locked.
#pragma once

#include "lwin/window.h"
#include "plat/commctrl.h"
#include "plat/dialog.h"
#include "plat/menu.h"
#include "plat/window.h"

#include <cstdint>
#include <map>
#include <string>

namespace geo {

// A point packed into an LPARAM: x in the low and y in the high 16 bits, each signed, so points
// left of or above a window are negative.
struct api_point_t {
  int x = 0;
  int y = 0;
  api_point_t() = default;
  api_point_t(int px, int py) : x(px), y(py) {}
  explicit api_point_t(LPARAM packed)
      : x(static_cast<std::int16_t>(LOWORD(packed))), y(static_cast<std::int16_t>(HIWORD(packed))) {}
};

using api_rect_t = RECT;

}  // namespace geo

namespace wmr {

// A command to run on a window, carried by pointer in "WMR_PRIVATE_CAN_EXECUTE" and
// "WMR_PRIVATE_EXECUTE". Every record registers itself while it lives, and a window takes the
// pointer only when the message was sent (not posted) and names a live record of this process:
// the messages are registered, so another process can post them with any value.
struct execute_spec_t {
  std::string text;      // label
  std::string function;  // function reference
  std::map<std::string, std::string> args;
  std::int32_t x = 0;  // a position the page viewers use
  std::int32_t y = 0;

  execute_spec_t();
  execute_spec_t(const execute_spec_t& other);
  execute_spec_t& operator=(const execute_spec_t& other) = default;
  ~execute_spec_t();

  static bool is_live(const void* address);
};

}  // namespace wmr

namespace win {

// One message being dispatched; the window procedure keeps it on its stack.
struct message_t {
  HWND hwnd;
  UINT message;
  WPARAM wparam;
  LPARAM lparam;
};

// The message on top of the message stack: the one whose handler runs now (null outside any).
message_t* current_message();

// The four registered messages of the framework, the same numbers in every process of the user.
struct registered_messages_t {
  UINT prefs_changed = 0;   // "PRIVATE_PREFS_CHANGED"
  UINT parent_notify = 0;   // "PRIVATE_PARENTNOTIFY"
  UINT can_execute = 0;     // "WMR_PRIVATE_CAN_EXECUTE"
  UINT execute = 0;         // "WMR_PRIVATE_EXECUTE"
};
const registered_messages_t& registered_messages();
// Registers the four names again and maps the numbers now given; for a process whose runtime
// folder changed after start-up (test sessions), so that other processes agree on them.
void register_messages();

class window_t;

// A dispatch record: converts wParam and lParam of a message and calls one handler.
template <class W>
class disp_base_t {
public:
  virtual ~disp_base_t() = default;
  virtual LRESULT call(W* window, const message_t& message) const = 0;
};

class window_t : public lwin::base_t {
public:
  explicit window_t(bool delete_on_destroy);
  ~window_t() override;                                       // slot 0

  virtual LRESULT dispatch(message_t& message);               // 1
  virtual LRESULT def_window_proc(message_t& message);        // 2
  LRESULT default_handler();                                  // 3 (the current message)
  virtual const char* get_class_name() const;                 // 4
  virtual void get_window_class(WNDCLASSEXA& wc);             // 5
  virtual bool create(HWND parent, const std::string& title, DWORD style, DWORD ex_style, int x,  // 6
                      int y, int width, int height, HMENU menu);

  virtual LRESULT on_activate(unsigned state, HWND other);                      // 7
  virtual LRESULT on_activate_app(bool active, unsigned long thread_id);        // 8
  virtual LRESULT on_create(tagCREATESTRUCTA* create);                          // 9
  virtual LRESULT on_erase_background();                                        // 10
  virtual LRESULT on_paint();                                                   // 11
  virtual LRESULT on_print_client(HDC dc);                                      // 12
  virtual LRESULT on_print(HDC dc);                                             // 13
  virtual LRESULT on_destroy();                                                 // 14
  virtual LRESULT on_nc_activate(bool active);                                  // 15
  virtual LRESULT on_nc_destroy();                                              // 16
  virtual LRESULT on_set_focus();                                               // 17
  virtual LRESULT on_kill_focus();                                              // 18
  virtual LRESULT on_enable(bool enabled);                                      // 19
  virtual LRESULT on_show_window(bool shown, long status);                      // 20
  virtual LRESULT on_mouse_move(unsigned keys, geo::api_point_t point);         // 21
  virtual LRESULT on_mouse_hover(unsigned keys, geo::api_point_t point);        // 22
  virtual LRESULT on_mouse_leave();                                             // 23
  virtual LRESULT on_left_down(unsigned keys, geo::api_point_t point);          // 24
  virtual LRESULT on_left_up(unsigned keys, geo::api_point_t point);            // 25
  virtual LRESULT on_left_double(unsigned keys, geo::api_point_t point);        // 26
  virtual LRESULT on_right_down(unsigned keys, geo::api_point_t point);         // 27
  virtual LRESULT on_right_up(unsigned keys, geo::api_point_t point);           // 28
  virtual LRESULT on_right_double(unsigned keys, geo::api_point_t point);       // 29
  virtual LRESULT on_middle_down(unsigned keys, geo::api_point_t point);        // 30
  virtual LRESULT on_middle_up(unsigned keys, geo::api_point_t point);          // 31
  virtual LRESULT on_middle_double(unsigned keys, geo::api_point_t point);      // 32
  virtual LRESULT on_nc_left_down(unsigned hit, geo::api_point_t point);        // 33
  virtual LRESULT on_nc_right_down(unsigned hit, geo::api_point_t point);       // 34
  virtual LRESULT on_context_menu(HWND window, geo::api_point_t point);         // 35
  virtual LRESULT on_mouse_activate(HWND top_level, long hit_and_message);      // 36
  virtual LRESULT on_mouse_wheel(unsigned keys_and_delta, geo::api_point_t point);  // 37 (screen)
  virtual LRESULT on_char(unsigned character, long key_data);                  // 38
  virtual LRESULT on_keydown(unsigned key, long key_data);                     // 39 (also WM_SYSKEYDOWN)
  virtual LRESULT on_keyup(unsigned key, long key_data);                       // 40
  virtual LRESULT on_menu_char(unsigned character_and_type, HMENU menu);       // 41
  virtual LRESULT on_move(geo::api_point_t origin);                            // 42
  virtual LRESULT on_size(unsigned type, geo::api_point_t size);               // 43
  virtual LRESULT on_get_min_max_info(tagMINMAXINFO* info);                    // 44
  virtual LRESULT on_hscroll(unsigned code_and_position, HWND bar);            // 45
  virtual LRESULT on_vscroll(unsigned code_and_position, HWND bar);            // 46
  virtual LRESULT on_window_pos_changing(tagWINDOWPOS* pos);                   // 47
  virtual LRESULT on_window_pos_changed(tagWINDOWPOS* pos);                    // 48
  virtual LRESULT on_sizing(unsigned edge, geo::api_rect_t* rect);             // 49
  virtual LRESULT on_moving(unsigned edge, geo::api_rect_t* rect);             // 50
  virtual LRESULT on_command(unsigned id_and_code, HWND control);              // 51
  virtual LRESULT on_notify(int control_id, NMHDR* header);                    // 52
  virtual LRESULT on_parent_notify(unsigned event_and_child_id, long data);    // 53
  virtual LRESULT on_timer(WPARAM timer_id);                                   // 54
  virtual LRESULT on_sys_command(unsigned command, geo::api_point_t point);    // 55
  virtual LRESULT on_init_menu(HMENU menu);                                    // 56
  virtual LRESULT on_init_menu_popup(HMENU menu, long position_and_system);    // 57
  virtual LRESULT on_init_dialog(HWND focus, long parameter);                  // 58
  virtual LRESULT on_private_parent_notify(HWND window, long data);            // 59
  virtual LRESULT on_can_execute(wmr::execute_spec_t* request);                   // 60
  virtual LRESULT on_execute(wmr::execute_spec_t* request);                       // 61
  virtual LRESULT on_prefs_changed();                                          // 62
  virtual LRESULT on_help(HELPINFO* info);                                  // 63
  virtual LRESULT on_set_text(char const* text);                               // 64
  virtual LRESULT on_measure_item(unsigned id, MEASUREITEMSTRUCT* item);       // 65
  // The framework's text command: code and plug-ins hand a window a configuration text.
  virtual void handle_string(const std::string& text);                         // 66

  // The framework's window procedure, shared by every framework class.
  static LRESULT _window_proc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam);
  // Fills the message map; run once by static initialisation.
  static void build_message_map();

  bool delete_on_destroy() const { return delete_on_destroy_; }

  // create with an empty title and no menu over the rectangle (editors over a cell).
  bool create_at(HWND parent, int left, int top, int right, int bottom, DWORD style, DWORD ex_style);

  // Thin operations on the window handle.
  bool set_text(const std::string& text);
  bool show(int command);
  bool move_to(const RECT& rect, bool repaint);
  bool set_position(int x, int y);
  bool set_z_order(HWND insert_after, bool visible);
  RECT get_window_rect() const;  // screen coordinates; all zero on failure
  // A top-level window placed by the program (a layout, saved preferences) is moved into the
  // screen's work area, keeping its size where it fits, so that the user sees it whatever the
  // screen it runs on. Nothing happens to a child, a minimised or a maximised window.
  void keep_on_screen();
  // Where a top-level window goes that the preferences place at `stored`: there, as far as the
  // screen's work area allows; but a place that lies off the screen, or smaller than the window's
  // minimum size (a minimised window's place, stored by a program before this one), gives way to
  // `layout`, the window's own default place and size.
  RECT stored_place_on_screen(const RECT& stored, const RECT& layout);

private:
  bool delete_on_destroy_;
};

// The object bound to a window handle, or null.
window_t* find_window_by_handle(HWND hwnd);

}  // namespace win
