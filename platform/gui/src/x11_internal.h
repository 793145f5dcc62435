// What the X11 presenter's source files share: the atoms it interns, the state of each shown
// window and the events it hands from the X thread to the user-interface thread.
#pragma once

#include "plat/x11_presenter.h"

#include <X11/Xlib.h>
#include <cairo.h>

#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <vector>

namespace plat::x11 {

enum atom_t : int {
  a_clipboard, a_utf8, a_targets, a_property, a_motif_hints,
  a_wm_protocols, a_wm_delete_window, a_wm_take_focus, a_wm_client_leader, a_wm_state,
  a_net_wm_ping, a_net_wm_name, a_net_wm_pid, a_net_wm_icon, a_net_wm_user_time,
  a_net_wm_window_type, a_type_normal, a_type_dialog, a_type_utility, a_type_splash,
  a_type_popup_menu, a_type_dropdown_menu, a_type_combo, a_type_tooltip,
  a_net_wm_state, a_state_modal, a_state_skip_taskbar, a_state_skip_pager, a_state_hidden, a_net_wm_moveresize,
  a_net_active_window,
  a_net_supporting_wm_check, a_net_supported, a_net_workarea, a_net_current_desktop,
  a_time_stamp,
  atom_count
};

struct presenter_t::atoms_t {
  Atom at[atom_count]{};
  Atom operator[](atom_t a) const { return at[a]; }
};

// Properties are read through these only: any client may set any property of any window, the
// root's included, in any type and format, and Xlib hands format 8, 16 and 32 data in buffers of
// different sizes.
// The items of a format-32 property of the type asked, one long each as Xlib gives them, at most
// `most`; nullopt when it is absent, of another type or format, or unreadable.
std::optional<std::vector<long>> read_longs(Display* display, Window window, Atom property, Atom type, long most);
// The bytes of a format-8 property of one of the two types, at most `most_units` 32-bit units of
// them (the rest is left); `remove` deletes it once read whole.
std::optional<std::string> read_bytes(Display* display, Window window, Atom property, Atom type, Atom other_type,
                                      long most_units, bool remove);

// What a top-level window is to a window manager.
enum class role_t { normal, dialog, utility, splash, popup_menu, dropdown_menu, combo, tooltip, popup };
inline bool unmanaged(role_t r) { return r >= role_t::popup_menu; }  // override-redirect

// What the window system says of a top-level window, read without the presenter's lock (some of
// it is asked of the window by message).
struct facts_t {
  role_t role = role_t::normal;
  DWORD style = 0, ex_style = 0;
  HWND owner = nullptr;
  RECT rect{};
  std::string title;
  HICON big = nullptr, small = nullptr;
  MINMAXINFO min_max{};  // of a window with a sizing frame
};
// full: the title, icons and role too, else only what sizing needs.
facts_t facts_of(HWND top_level, bool full);
role_t role_of(HWND top_level);

struct presenter_t::shown_t {
  Window window = 0;
  HWND owner = nullptr;
  cairo_surface_t* surface = nullptr;  // for a screen whose pixels are not laid out as the store's
  role_t role = role_t::normal;
  bool mapped = false;    // asked to be shown
  bool viewable = false;  // shown by the server (a window manager maps it in its own time)
  bool modal = false;
  bool iconic = false;    // minimised through the window manager
  Window parent = 0;      // a window manager's frame, or the root
  Pixmap picture = 0;     // its background until its thread copies exposes in (see set_picture_locked)
  unsigned long whole_serial = 0;  // the request that last put the whole store in
  SIZE picture_size{};
  RECT x_rect{};          // where X last put it, in root coordinates
  std::deque<RECT> asked;  // places asked of X and not yet reported back
  void* input_context = nullptr;  // XIC
  ~shown_t() {
    if (surface) cairo_surface_destroy(surface);
  }
};

struct presenter_t::pending_t {
  enum class kind_t {
    move, button, wheel, key, configure, close, take_focus, focus, ping, minimize, restore, expose, keymap,
    asked  // a task bar or pager asked the window manager for the window
  } kind;
  HWND hwnd = nullptr;
  POINT local{0, 0};  // in the X window, which is the window rectangle
  wnd::mouse_button_t button = wnd::mouse_button_t::left;
  bool down = false;
  int value = 0;  // wheel delta or virtual key
  DWORD time = 0;          // input's X server time, its message time (0: the event had none)
  std::optional<std::string> text = std::nullopt;  // what a key-down types
  unsigned long x_time = 0;  // the X server's time of a window-manager message
  // Of a focus change or an offer of the focus: X's focus was on none of the program's windows
  // before it, as the events read up to it say (the program comes back).
  bool back = false;
  // Of an offer: made while the window manager held the keyboard taken from the program (its
  // switcher, Alt held and Tab pressed): the user chose the window with the window manager's keys.
  bool by_keys = false;
  long data[5]{};            // a ping's message, answered from the user-interface thread
  RECT area{};               // an expose's, in the X window
  wnd::held_keys_t held{};   // keys and buttons held as X reports them, set before the event is routed
  // Where the pointer was on the screen as the server made the event; none for an event another
  // client sent, whose screen point says nothing.
  std::optional<POINT> root = std::nullopt;
};

// What an input event's state says is held (before the event): Shift, Control, Alt and the
// mouse buttons.
wnd::held_keys_t held_of_state(unsigned state);
// The keyboard's keys, down or up as an X key map (KeymapNotify's, XQueryKeymap's) has them.
wnd::held_keys_t held_of_keymap(Display* display, const char* vector);

// Whether X server time `a` is later than `b`, on the 32-bit clock that wraps.
inline bool x_time_after(unsigned long a, unsigned long b) {
  return a != b && static_cast<std::uint32_t>(a - b) < 0x80000000u;
}

// The X window's rectangle in root coordinates as a RECT.
inline RECT x_rect_of(int x, int y, int width, int height) { return RECT{x, y, x + width, y + height}; }

}  // namespace plat::x11
