// A desktop on a test's private X server: a window manager (openbox, or fluxbox), and what other X clients
// read of a program's windows there (properties, frames, stacking) or give its keyboard map. For
// tests of how windows behave on a desktop; header-only and POSIX-only, like plat/xvfb.h.
#pragma once

#include "plat/testkit_child.h"
#include "plat/xvfb.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <thread>
#include <unistd.h>
#include <initializer_list>
#include <vector>
#ifdef __linux__
#include <sys/prctl.h>
#endif

extern char** environ;

namespace plat::testkit {

// A window manager on the display, "openbox" or "fluxbox", with its stock configuration; gone when
// the object is. running() once it manages the screen (it has set _NET_SUPPORTING_WM_CHECK on the
// root window) and has taken a window of its own into a frame. It writes its settings, cache and
// log into a home of its own, removed with it; fluxbox sets no wallpaper.
class window_manager_t {
public:
  explicit window_manager_t(const std::string& display, const std::string& program = "openbox", int seconds = 60)
      : name_(program) {
    if (display.empty() || (program != "openbox" && program != "fluxbox")) return;
    // The child's environment is made before fork: only exec and _exit run in it.
    std::vector<std::string> variables{"DISPLAY=" + display};
    // A home of its own, where it writes its settings, cache and log (openbox's log would land in
    // the user's ~/.cache): the inherited HOME and the XDG folders below it are replaced.
    const char* tmp = std::getenv("TMPDIR");
    std::string folder = std::string(tmp && *tmp ? tmp : "/tmp") + "/ox_wm_XXXXXX";
    if (!::mkdtemp(folder.data())) return;
    home_ = folder;
    variables.push_back("HOME=" + home_);
    if (program == "fluxbox") {
      // Its stock style sets a wallpaper through fbsetbg, which, without a tool to set one, opens
      // a message window (xmessage) in the middle of the screen some time after the start, and
      // the window manager gives that window the keyboard. The user's overlay unsets the style's
      // background, so nothing runs.
      std::error_code made;
      std::filesystem::create_directory(home_ + "/.fluxbox", made);
      std::ofstream(home_ + "/.fluxbox/overlay") << "background: unset\n";
    }
    for (char** e = environ; *e; ++e) {
      const std::string_view v(*e);
      const bool replaced = v.starts_with("DISPLAY=") || v.starts_with("HOME=") ||
                            v.starts_with("XDG_CONFIG_HOME=") || v.starts_with("XDG_CACHE_HOME=") ||
                            v.starts_with("XDG_DATA_HOME=") || v.starts_with("XDG_STATE_HOME=");
      if (!replaced) variables.emplace_back(*e);
    }
    std::vector<char*> env;
    for (auto& v : variables) env.push_back(v.data());
    env.push_back(nullptr);
    const char* openbox[] = {"openbox", "--sm-disable", nullptr};
    const char* fluxbox[] = {"fluxbox", nullptr};
    const char* const* argv = program == "openbox" ? openbox : fluxbox;
    manager_ = child_t::fork([&] {
#ifdef __linux__
      ::prctl(PR_SET_PDEATHSIG, SIGTERM);  // a test that crashes leaves no window manager behind
#endif
      int null = ::open("/dev/null", O_RDWR);
      ::dup2(null, 1);
      ::dup2(null, 2);
      ::execvpe(argv[0], const_cast<char* const*>(argv), env.data());
    });
    if (manager_.pid() < 0) return;
    Display* probe = XOpenDisplay(display.c_str());
    if (!probe) return;
    const Atom check = XInternAtom(probe, "_NET_SUPPORTING_WM_CHECK", False);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (!running_ && std::chrono::steady_clock::now() < deadline) {
      Atom type = None;
      int format = 0;
      unsigned long count = 0, left = 0;
      unsigned char* data = nullptr;
      if (XGetWindowProperty(probe, DefaultRootWindow(probe), check, 0, 1, False, XA_WINDOW, &type, &format, &count,
                             &left, &data) == Success &&
          data) {
        running_ = count == 1;
        XFree(data);
      }
      if (!running_) {
        if (!manager_.running()) break;  // it could not start
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
      }
    }
    // Then until it manages windows: it sets up the rest of the screen after the check, and
    // drops what clients ask meanwhile (a window mapped then stays unmapped, clicks go nowhere).
    // A probe window is mapped until one is taken into a frame.
    const bool checked = running_;
    running_ = false;
    while (checked && !running_ && std::chrono::steady_clock::now() < deadline) {
      Window w = XCreateSimpleWindow(probe, DefaultRootWindow(probe), 0, 0, 8, 8, 0, 0, 0);
      XMapWindow(probe, w);
      XSync(probe, False);
      for (int i = 0; i < 25 && !running_; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        Window root = 0, parent = 0, *children = nullptr;
        unsigned n = 0;
        if (XQueryTree(probe, w, &root, &parent, &children, &n)) {
          if (children) XFree(children);
          running_ = parent != root;
        }
      }
      XDestroyWindow(probe, w);
      XSync(probe, False);
    }
    XCloseDisplay(probe);
  }
  ~window_manager_t() {
    manager_.stop(SIGTERM, std::chrono::seconds(30));
    std::error_code ignored;
    if (!home_.empty()) std::filesystem::remove_all(home_, ignored);
  }
  window_manager_t(const window_manager_t&) = delete;
  window_manager_t& operator=(const window_manager_t&) = delete;

  bool running() const { return running_; }
  const std::string& name() const { return name_; }
  // Stops it (SIGSTOP) or lets it go on (SIGCONT): a window manager that answers late.
  bool hold(bool held) { return manager_.signal(held ? SIGSTOP : SIGCONT); }

private:
  std::string name_;
  std::string home_;  // its own, removed with it
  child_t manager_;
  bool running_ = false;
};

// A property as another client reads it: its type's name, its items (format 32) or its bytes.
struct x_property_t {
  std::string type;
  std::vector<long> items;
  std::string text;
};

inline std::string x_atom_name(Display* d, long atom) {
  if (!atom) return "";
  char* n = XGetAtomName(d, static_cast<Atom>(atom));
  std::string out = n ? n : "";
  if (n) XFree(n);
  return out;
}

inline x_property_t x_property(Display* d, Window w, const char* name) {
  x_property_t out;
  Atom type = None;
  int format = 0;
  unsigned long count = 0, left = 0;
  unsigned char* data = nullptr;
  if (XGetWindowProperty(d, w, XInternAtom(d, name, False), 0, 1 << 20, False, AnyPropertyType, &type, &format, &count,
                         &left, &data) != Success)
    return out;
  out.type = x_atom_name(d, static_cast<long>(type));
  if (data && format == 8) out.text.assign(reinterpret_cast<char*>(data), count);
  if (data && format == 32) out.items.assign(reinterpret_cast<long*>(data), reinterpret_cast<long*>(data) + count);
  if (data) XFree(data);
  return out;
}

// The names of an atom list (_NET_WM_WINDOW_TYPE, _NET_WM_STATE, WM_PROTOCOLS).
inline std::vector<std::string> x_atom_names(Display* d, Window w, const char* name) {
  std::vector<std::string> out;
  for (long a : x_property(d, w, name).items) out.push_back(x_atom_name(d, a));
  return out;
}

// The child of the root holding a window: a window manager's frame, or the window itself.
inline Window x_top_of(Display* d, Window w) {
  for (;;) {
    Window root = 0, parent = 0, *children = nullptr;
    unsigned n = 0;
    if (!XQueryTree(d, w, &root, &parent, &children, &n)) return w;
    if (children) XFree(children);
    if (parent == root || !parent) return w;
    w = parent;
  }
}

// Whether a's frame lies above b's among the root's children.
inline bool x_above(Display* d, Window a, Window b) {
  Window root = 0, parent = 0, *children = nullptr;
  unsigned n = 0;
  if (!XQueryTree(d, DefaultRootWindow(d), &root, &parent, &children, &n)) return false;
  const std::vector<Window> order(children, children + n);
  if (children) XFree(children);
  const auto at = [&](Window w) { return std::find(order.begin(), order.end(), x_top_of(d, w)) - order.begin(); };
  return at(a) > at(b);
}

// A key code that types the symbol: the keyboard map's, or a free one given it, as a user's own
// keyboard map would have it. 0 when none is free.
inline KeyCode x_keycode_for(Display* d, KeySym symbol) {
  if (KeyCode code = XKeysymToKeycode(d, symbol)) return code;
  int low = 0, high = 0, per = 0;
  XDisplayKeycodes(d, &low, &high);
  KeySym* map = XGetKeyboardMapping(d, static_cast<KeyCode>(low), high - low + 1, &per);
  KeyCode free = 0;
  for (int code = high; code >= low && !free; --code) {
    bool empty = true;
    for (int i = 0; i < per; ++i) empty = empty && map[(code - low) * per + i] == NoSymbol;
    if (empty) free = static_cast<KeyCode>(code);
  }
  XFree(map);
  if (!free) return 0;
  KeySym both[2] = {symbol, symbol};
  XChangeKeyboardMapping(d, free, 2, both, 1);
  XSync(d, False);
  return free;
}

// A message to the window manager about a window (_NET_CLOSE_WINDOW, _NET_ACTIVE_WINDOW...).
inline void x_ask_window_manager(Display* d, Window w, const char* message, std::initializer_list<long> data) {
  XEvent e{};
  e.xclient.type = ClientMessage;
  e.xclient.window = w;
  e.xclient.message_type = XInternAtom(d, message, False);
  e.xclient.format = 32;
  std::copy(data.begin(), data.end(), e.xclient.data.l);
  XSendEvent(d, DefaultRootWindow(d), False, SubstructureRedirectMask | SubstructureNotifyMask, &e);
  XFlush(d);
}

// A WM_PROTOCOLS message to a client's window, as a window manager sends WM_TAKE_FOCUS,
// WM_DELETE_WINDOW or _NET_WM_PING: the protocol, then up to four items of `data`. Not flushed.
inline void x_protocol_message(Display* d, Window w, const char* protocol, std::initializer_list<long> data) {
  XEvent e{};
  e.xclient.type = ClientMessage;
  e.xclient.window = w;
  e.xclient.message_type = XInternAtom(d, "WM_PROTOCOLS", False);
  e.xclient.format = 32;
  e.xclient.data.l[0] = static_cast<long>(XInternAtom(d, protocol, False));
  std::copy_n(data.begin(), std::min<std::size_t>(data.size(), 4), e.xclient.data.l + 1);
  XSendEvent(d, w, False, NoEventMask, &e);
}

// Now on the server's clock: a property of `stamp`, a window of the client's kept for this alone,
// changed and the change's time read back.
inline Time x_server_time(Display* d, Window stamp) {
  XSelectInput(d, stamp, PropertyChangeMask);
  XChangeProperty(d, stamp, XInternAtom(d, "OX_STAMP", False), XA_STRING, 8, PropModeAppend, nullptr, 0);
  XEvent e{};
  XWindowEvent(d, stamp, PropertyChangeMask, &e);
  return e.xproperty.time;
}

}  // namespace plat::testkit

// In a test's SetUp after the server's: fails under CI=true when the window manager did not start,
// else skips; never passes.
#define OX_REQUIRE_WINDOW_MANAGER(manager)                                                     \
  do {                                                                                         \
    if (!(manager).running()) {                                                                \
      if (::plat::testkit::xvfb_required())                                                    \
        FAIL() << (manager).name() << " did not start (CI=true installs it)";                  \
      else                                                                                     \
        GTEST_SKIP() << (manager).name() << " did not start; the desktop test skipped";        \
    }                                                                                          \
  } while (false)
