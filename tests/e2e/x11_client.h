// An X client for the end-to-end tests: finds the program's top-level windows by title, sends
// them keys and buttons, moves the real pointer through XTest for drags, and reads their pixels.
#pragma once

#include "e2e_program.h"

#include "plat/testkit.h"
#include "plat/window.h"
#include "plat/xvfb_wm.h"

#include <X11/Xlib.h>
#include <X11/XKBlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#include <cairo.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

namespace e2e {

inline POINT within_top_level(HWND control, POINT client) {
  ClientToScreen(control, &client);
  RECT top{};
  GetWindowRect(GetAncestor(control, GA_ROOT), &top);
  return {client.x - top.left, client.y - top.top};
}

// The window the window manager says is active (_NET_ACTIVE_WINDOW on the root), or 0.
inline Window active_window(Display* d) {
  const auto items = plat::testkit::x_property(d, DefaultRootWindow(d), "_NET_ACTIVE_WINDOW").items;
  return items.empty() ? 0 : static_cast<Window>(items.front());
}
// The X window that has the keyboard focus.
inline Window keyboard_focus(Display* d) {
  Window focus = 0;
  int revert = 0;
  XGetInputFocus(d, &focus, &revert);
  return focus;
}

class x11_client_t {
public:
  explicit x11_client_t(const std::string& display) : display_(XOpenDisplay(display.c_str())) {
    // The programs' windows come and go between a query and the next request about one of them:
    // an error then is no reason for Xlib's default handler to end this process.
    XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
  }
  ~x11_client_t() {
    if (display_) XCloseDisplay(display_);
  }
  Display* display() const { return display_; }

  // Now on the server's clock: the time a pager or task bar gives with what the user chose there.
  Time server_time() {
    if (!stamp_) stamp_ = XCreateSimpleWindow(display_, DefaultRootWindow(display_), 0, 0, 1, 1, 0, 0, 0);
    return plat::testkit::x_server_time(display_, stamp_);
  }

  // The mapped top-level X window with the title, or 0.
  Window find(const std::string& title) {
    const std::vector<Window> all = find_all(title);
    return all.empty() ? 0 : all.front();
  }

  // Every mapped top-level X window with the title: children of the root, or of a window
  // manager's frames there.
  std::vector<Window> find_all(const std::string& title) {
    std::vector<Window> out;
    collect(DefaultRootWindow(display_), title, 0, out);
    return out;
  }

  // Every viewable top-level window as "name WxH+X+Y", one a line: what a failed wait saw.
  std::string shown_windows() {
    std::string out;
    Window root = 0, above = 0, *children = nullptr;
    unsigned count = 0;
    if (!XQueryTree(display_, DefaultRootWindow(display_), &root, &above, &children, &count)) return out;
    for (unsigned i = 0; i < count; ++i) {
      XWindowAttributes a{};
      if (!XGetWindowAttributes(display_, children[i], &a) || a.map_state != IsViewable) continue;
      char* name = nullptr;
      std::string title = "(unnamed)";
      if (XFetchName(display_, children[i], &name) && name) {
        title = name;
        XFree(name);
      }
      out += title + " " + std::to_string(a.width) + "x" + std::to_string(a.height) + "+" + std::to_string(a.x) +
             "+" + std::to_string(a.y) + "\n";
    }
    if (children) XFree(children);
    return out;
  }

  void button(Window w, POINT at, bool press) {
    XEvent e{};
    e.xbutton.type = press ? ButtonPress : ButtonRelease;
    e.xbutton.display = display_;
    e.xbutton.window = w;
    e.xbutton.root = DefaultRootWindow(display_);
    e.xbutton.x = at.x;
    e.xbutton.y = at.y;
    e.xbutton.button = Button1;
    e.xbutton.same_screen = True;
    XSendEvent(display_, w, False, NoEventMask, &e);
    XFlush(display_);
  }
  void click(Window w, POINT at) {
    button(w, at, true);
    button(w, at, false);
    pause(50);
  }
  // The event carries the modifiers held before it, as the server's own do.
  void key(Window w, KeySym symbol, bool press) {
    XEvent e{};
    e.xkey.type = press ? KeyPress : KeyRelease;
    e.xkey.display = display_;
    e.xkey.window = w;
    e.xkey.root = DefaultRootWindow(display_);
    e.xkey.keycode = XKeysymToKeycode(display_, symbol);
    e.xkey.state = held_;
    e.xkey.same_screen = True;
    XSendEvent(display_, w, False, NoEventMask, &e);
    XFlush(display_);
    const unsigned mask = symbol == XK_Shift_L || symbol == XK_Shift_R       ? ShiftMask
                          : symbol == XK_Control_L || symbol == XK_Control_R ? ControlMask
                          : symbol == XK_Alt_L || symbol == XK_Alt_R         ? Mod1Mask
                                                                             : 0;
    held_ = press ? held_ | mask : held_ & ~mask;
  }
  void press(Window w, KeySym symbol) {
    key(w, symbol, true);
    key(w, symbol, false);
    pause(20);
  }
  void chord(Window w, KeySym first, KeySym second, KeySym symbol) {
    key(w, first, true);
    chord(w, second, symbol);
    key(w, first, false);
  }
  void chord(Window w, KeySym modifier, KeySym symbol) {
    key(w, modifier, true);
    press(w, symbol);
    key(w, modifier, false);
    pause(50);
  }
  // Printable ASCII as key presses, with Shift where the keyboard map puts the character on a
  // key's shifted level (capitals, "_", ":" ...).
  void type(Window w, const std::string& text) {
    for_each_key(text, [&](KeySym symbol, bool down) { key(w, symbol, down); });
  }
  static void pause(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

  // Alt and the letter to the window, then waits until the program shows the menu, which then
  // has the keyboard: keys sent earlier could reach the frame instead on a loaded machine.
  bool open_menu(Window w, KeySym letter, int seconds = 60) {
    chord(w, XK_Alt_L, letter);
    return e2e::wait_for(
        [] {
          const HWND menu = FindWindowA("#menu_popup", nullptr);
          return menu && IsWindowVisible(menu);
        },
        seconds);
  }

  // The window's picture as PNG.
  bool capture(Window w, const std::string& png) {
    XWindowAttributes a{};
    if (!XGetWindowAttributes(display_, w, &a)) return false;
    return capture(w, RECT{0, 0, a.width, a.height}, png);
  }
  // A rectangle of the window as PNG.
  bool capture(Window w, const RECT& r, const std::string& png) {
    const std::vector<std::uint32_t> shown = pixels(w, r);
    const int width = r.right - r.left, height = r.bottom - r.top;
    if (width <= 0 || height <= 0 || shown.size() != static_cast<std::size_t>(width) * height) return false;
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, width, height);
    cairo_surface_flush(surface);
    unsigned char* data = cairo_image_surface_get_data(surface);
    const int stride = cairo_image_surface_get_stride(surface);
    for (int y = 0; y < height; ++y)
      std::copy_n(&shown[static_cast<std::size_t>(y) * width], width, reinterpret_cast<std::uint32_t*>(data + y * stride));
    cairo_surface_mark_dirty(surface);
    const bool written = cairo_surface_write_to_png(surface, png.c_str()) == CAIRO_STATUS_SUCCESS;
    cairo_surface_destroy(surface);
    return written;
  }

  // Waits until the window's picture, captured to `actual`, is the PNG `expected` with at most
  // `max_differing` pixels further apart than `tolerance`: a window shown is not yet drawn, so it
  // is captured again until then. `difference` tells what the last capture showed.
  bool wait_picture(Window w, const std::string& actual, const std::string& expected, int tolerance,
                    plat::testkit::png_difference_t& difference, long max_differing = 0, int seconds = 30) {
    return e2e::wait_for(
        [&] {
          if (!capture(w, actual)) return false;
          difference = plat::testkit::compare_png(actual, expected, tolerance);
          return difference.within(max_differing);
        },
        seconds);
  }

  // ---- the real pointer, through XTest: events go where an X server sends them, to the window
  // under the pointer (or the one holding the implicit grab of a press).

  // A point of a top-level window in root coordinates.
  POINT on_root(Window w, POINT at) {
    int x = 0, y = 0;
    Window child = 0;
    XTranslateCoordinates(display_, w, DefaultRootWindow(display_), at.x, at.y, &x, &y, &child);
    return {x, y};
  }
  void pointer_to(Window w, POINT at) {
    const POINT root = on_root(w, at);
    XTestFakeMotionEvent(display_, -1, root.x, root.y, CurrentTime);
    XSync(display_, False);
  }
  // Presses (or releases) the button where the pointer is.
  void pointer_button(unsigned button, bool press) {
    XTestFakeButtonEvent(display_, button, press ? True : False, CurrentTime);
    XSync(display_, False);
  }
  void pointer_click(Window w, POINT at, unsigned button = Button1) {
    pointer_to(w, at);
    pointer_button(button, true);
    pointer_button(button, false);
  }
  // Both clicks in one request stream: the server stamps each event as it reads it, so round trips
  // between them, slow beside a busy program, would part them by more than a double click's time.
  void pointer_double_click(Window w, POINT at) {
    pointer_to(w, at);
    for (const Bool press : {True, False, True, False})
      XTestFakeButtonEvent(display_, Button1, press, CurrentTime);
    XSync(display_, False);
  }
  // Press at `from`, `steps` moves on the line to `to`, release there.
  void drag(Window w, POINT from, POINT to, int steps = 8, unsigned button = Button1) {
    pointer_to(w, from);
    pointer_button(button, true);
    for (int i = 1; i <= steps; ++i)
      pointer_to(w, {from.x + (to.x - from.x) * i / steps, from.y + (to.y - from.y) * i / steps});
    pointer_button(button, false);
  }

  // ---- the real keyboard, through XTest: keys go to the window with the X focus.

  // A key code that types the symbol, as a user's own keyboard map would have it.
  KeyCode keycode_for(KeySym symbol) { return plat::testkit::x_keycode_for(display_, symbol); }
  void real_key(KeySym symbol, bool press) {
    XTestFakeKeyEvent(display_, keycode_for(symbol), press ? True : False, CurrentTime);
    XSync(display_, False);
  }
  void real_press(KeySym symbol) {
    real_key(symbol, true);
    real_key(symbol, false);
    pause(20);
  }
  // Control held around a key.
  void real_control_press(KeySym symbol) {
    real_key(XK_Control_L, true);
    real_press(symbol);
    real_key(XK_Control_L, false);
  }
  // Printable ASCII on the real keyboard, shifted as type() shifts it.
  void real_type(const std::string& text) {
    for_each_key(text, [&](KeySym symbol, bool down) { real_key(symbol, down); });
  }

  // The pixels (0xRRGGBB) of a rectangle of the window, row by row; empty when unreadable.
  std::vector<std::uint32_t> pixels(Window w, const RECT& r) {
    std::vector<std::uint32_t> out;
    XImage* image = XGetImage(display_, w, r.left, r.top, static_cast<unsigned>(r.right - r.left),
                              static_cast<unsigned>(r.bottom - r.top), AllPlanes, ZPixmap);
    if (!image) return out;
    for (int y = 0; y < r.bottom - r.top; ++y)
      for (int x = 0; x < r.right - r.left; ++x) out.push_back(XGetPixel(image, x, y) & 0xFFFFFF);
    XDestroyImage(image);
    return out;
  }
  // Waits until the rectangle shows something other than `before`: the program has taken the
  // input and painted its result.
  bool wait_changed(Window w, const RECT& r, const std::vector<std::uint32_t>& before, int seconds = 60) {
    return e2e::wait_for([&] { return pixels(w, r) != before; }, seconds);
  }
  // Waits until the rectangle shows exactly the pixels the program is known to draw there (what a
  // headless start-up drew, or a colour of the program's own): never a state that a window not yet
  // painted, or painted in part, also shows.
  bool wait_shows(Window w, const RECT& r, const std::vector<std::uint32_t>& expected, int seconds = 60) {
    return !expected.empty() && e2e::wait_for([&] { return pixels(w, r) == expected; }, seconds);
  }

private:
  // The key presses and releases that type the text: each character's key on its unshifted
  // level, inside Shift where the map has the character on the shifted one; a pause after each.
  template <class key_f>
  void for_each_key(const std::string& text, key_f key_event) {
    for (char c : text) {
      const KeySym symbol = static_cast<unsigned char>(c);  // Latin-1 keysyms are the codes
      const KeyCode code = XKeysymToKeycode(display_, symbol);
      const bool shifted = code && XkbKeycodeToKeysym(display_, code, 0, 0) != symbol;
      const KeySym base = XkbKeycodeToKeysym(display_, code, 0, 0);
      if (shifted) key_event(XK_Shift_L, true);
      key_event(base, true);
      key_event(base, false);
      pause(20);
      if (shifted) key_event(XK_Shift_L, false);
    }
  }

  void collect(Window parent, const std::string& title, int depth, std::vector<Window>& out) {
    Window root = 0, above = 0, *children = nullptr;
    unsigned count = 0;
    if (!XQueryTree(display_, parent, &root, &above, &children, &count)) return;
    for (unsigned i = 0; i < count; ++i) {
      char* name = nullptr;
      XWindowAttributes a{};
      bool named = false;
      if (XFetchName(display_, children[i], &name) && name) {
        named = title == name;
        XFree(name);
      }
      if (named && XGetWindowAttributes(display_, children[i], &a) && a.map_state == IsViewable)
        out.push_back(children[i]);
      else if (!named && depth < 3)
        collect(children[i], title, depth + 1, out);
    }
    if (children) XFree(children);
  }

  Display* display_;
  Window stamp_ = 0;  // server_time's
  unsigned held_ = 0;  // modifiers down
};

// The first of a window's _NET_WM_WINDOW_TYPE, or "".
inline std::string window_type(Display* d, Window w) {
  const auto types = plat::testkit::x_atom_names(d, w, "_NET_WM_WINDOW_TYPE");
  return types.empty() ? "" : types.front();
}

// The viewable override-redirect window of the type (a menu's "_NET_WM_WINDOW_TYPE_DROPDOWN_MENU"),
// or 0.
inline Window popup_of_type(Display* d, const std::string& type) {
  Window root = 0, parent = 0, *children = nullptr;
  unsigned n = 0;
  Window found = 0;
  if (!XQueryTree(d, DefaultRootWindow(d), &root, &parent, &children, &n)) return 0;
  for (unsigned i = 0; i < n && !found; ++i) {
    XWindowAttributes a{};
    if (XGetWindowAttributes(d, children[i], &a) && a.override_redirect && a.map_state == IsViewable &&
        window_type(d, children[i]) == type)
      found = children[i];
  }
  if (children) XFree(children);
  return found;
}

// The frame's X window of the program on the sample project: titled as it was created, or with the
// project's name once the title change reached X.
inline Window sample_frame(x11_client_t& x) {
  for (const char* title : {"Varnu [sample]", "Varnu"})
    if (const Window w = x.find(title)) return w;
  return 0;
}

}  // namespace e2e
