// Top-level windows on an X server. Each shown top-level window gets an undecorated X window at
// its own rectangle; its backing store is copied in on expose and after painting (the X window has
// no background, so the server never clears it first and nothing flickers). Input is read here and
// routed through the window system's input router after the X lock is let go, so routing can never
// wait on a thread that is presenting.
#include "plat/x11_presenter.h"

#include "ox/exception.h"
#include "plat/cursor.h"
#include "plat/kernel.h"
#include "x11_clipboard_text.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/cursorfont.h>
#include <cairo-xlib.h>
#include <cairo.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <poll.h>
#include <fcntl.h>
#include <unistd.h>
#include <vector>

namespace plat::x11 {

namespace {

enum atom_index_t { a_clipboard, a_utf8, a_targets, a_property, a_motif_hints };

// The most text taken from another client's clipboard (in 32-bit units as Xlib counts).
constexpr long max_import_units = 4 * 1024 * 1024;

// The X font cursor standing for a system cursor; program cursors show the arrow.
int x_shape(std::uintptr_t system_id) {
  switch (system_id) {
    case 32513: return XC_xterm;
    case 32514: return XC_watch;
    case 32515: return XC_crosshair;
    case 32516: return XC_sb_up_arrow;
    case 32642: return XC_bottom_right_corner;
    case 32643: return XC_bottom_left_corner;
    case 32644: return XC_sb_h_double_arrow;
    case 32645: return XC_sb_v_double_arrow;
    case 32646: return XC_fleur;
    case 32648: return XC_X_cursor;
    case 32649: return XC_hand2;
    case 32650: return XC_watch;
    default: return XC_left_ptr;
  }
}

}  // namespace

struct presenter_t::shown_t {
  Window window = 0;
  cairo_surface_t* surface = nullptr;
  bool mapped = false;
  ~shown_t() {
    if (surface) cairo_surface_destroy(surface);
  }
};

struct presenter_t::pending_t {
  enum class kind_t { move, button, wheel, key } kind;
  HWND hwnd = nullptr;
  POINT local{0, 0};  // in the X window, which is the window rectangle
  wnd::mouse_button_t button = wnd::mouse_button_t::left;
  bool down = false;
  int value = 0;  // wheel delta or virtual key
  std::uint64_t time = 0;  // when it came from X, on the window system's clock
};

presenter_t::presenter_t(const char* display_name) {
  display_ = XOpenDisplay(display_name);
  if (!display_) {
    const char* name = display_name ? display_name : std::getenv("DISPLAY");
    throw ox::exception_t("cannot open X display \"" + std::string(name ? name : "") + "\"");
  }
  const char* names[] = {"CLIPBOARD", "UTF8_STRING", "TARGETS", "OX_SELECTION", "_MOTIF_WM_HINTS"};
  Atom atoms[5];
  XInternAtoms(display_, const_cast<char**>(names), 5, False, atoms);
  for (int i = 0; i < 5; ++i) atoms_[i] = atoms[i];
  XSetWindowAttributes attributes{};
  attributes.event_mask = PropertyChangeMask;
  helper_ = XCreateWindow(display_, DefaultRootWindow(display_), 0, 0, 1, 1, 0, CopyFromParent, InputOnly,
                          CopyFromParent, CWEventMask, &attributes);
  offered_ = read_clipboard_text().value_or("");
}

presenter_t::~presenter_t() {
  stop_thread();
  std::lock_guard lk(mutex_);
  for (auto& [hwnd, shown] : shown_) {
    if (shown->surface) cairo_surface_finish(shown->surface);
    XDestroyWindow(display_, shown->window);
  }
  shown_.clear();
  if (x_cursor_) XFreeCursor(display_, x_cursor_);
  XDestroyWindow(display_, helper_);
  XCloseDisplay(display_);
}

void presenter_t::window_shown(HWND top_level) {
  RECT r{};
  if (!GetWindowRect(top_level, &r)) return;
  char title[256] = {};
  GetWindowTextA(top_level, title, sizeof title);
  const unsigned width = static_cast<unsigned>(std::max(1L, static_cast<long>(r.right - r.left)));
  const unsigned height = static_cast<unsigned>(std::max(1L, static_cast<long>(r.bottom - r.top)));

  std::lock_guard lk(mutex_);
  auto& shown = shown_[top_level];
  if (!shown) {
    shown = std::make_unique<shown_t>();
    const int screen = DefaultScreen(display_);
    XSetWindowAttributes attributes{};
    attributes.background_pixmap = None;
    attributes.bit_gravity = NorthWestGravity;
    attributes.event_mask = ExposureMask | ButtonPressMask | ButtonReleaseMask | PointerMotionMask |
                            KeyPressMask | KeyReleaseMask | StructureNotifyMask | FocusChangeMask;
    shown->window = XCreateWindow(display_, RootWindow(display_, screen), r.left, r.top, width, height, 0,
                                  CopyFromParent, InputOutput, CopyFromParent,
                                  CWBackPixmap | CWBitGravity | CWEventMask, &attributes);
    // No decorations from a window manager, if one runs: the frame is drawn by the layer.
    long motif[5] = {2 /* decorations field valid */, 0, 0, 0, 0};
    XChangeProperty(display_, shown->window, atoms_[a_motif_hints], atoms_[a_motif_hints], 32, PropModeReplace,
                    reinterpret_cast<unsigned char*>(motif), 5);
    XSizeHints hints{};
    hints.flags = USPosition | USSize;
    hints.x = r.left;
    hints.y = r.top;
    hints.width = static_cast<int>(width);
    hints.height = static_cast<int>(height);
    XSetWMNormalHints(display_, shown->window, &hints);
    shown->surface = cairo_xlib_surface_create(display_, shown->window, DefaultVisual(display_, screen),
                                               static_cast<int>(width), static_cast<int>(height));
  } else {
    XMoveResizeWindow(display_, shown->window, r.left, r.top, width, height);
    cairo_xlib_surface_set_size(shown->surface, static_cast<int>(width), static_cast<int>(height));
  }
  if (x_cursor_) XDefineCursor(display_, shown->window, x_cursor_);
  XStoreName(display_, shown->window, title);
  XMapRaised(display_, shown->window);
  shown->mapped = true;
  XFlush(display_);
}

void presenter_t::window_hidden(HWND top_level) {
  std::lock_guard lk(mutex_);
  auto it = shown_.find(top_level);
  if (it == shown_.end()) return;
  XUnmapWindow(display_, it->second->window);
  it->second->mapped = false;
  XFlush(display_);
}

void presenter_t::window_moved(HWND top_level) {
  RECT r{};
  if (!GetWindowRect(top_level, &r)) return;
  std::lock_guard lk(mutex_);
  auto it = shown_.find(top_level);
  if (it == shown_.end()) return;
  const int width = std::max(1, static_cast<int>(r.right - r.left));
  const int height = std::max(1, static_cast<int>(r.bottom - r.top));
  XMoveResizeWindow(display_, it->second->window, r.left, r.top, static_cast<unsigned>(width),
                    static_cast<unsigned>(height));
  cairo_xlib_surface_set_size(it->second->surface, width, height);
  blit_locked(*it->second, 0, 0, width, height);
}

void presenter_t::present(HWND top_level, const RECT& window_area) {
  std::lock_guard lk(mutex_);
  auto it = shown_.find(top_level);
  if (it == shown_.end() || !it->second->mapped) return;
  follow_cursor_locked();
  blit_locked(*it->second, window_area.left, window_area.top, window_area.right - window_area.left,
              window_area.bottom - window_area.top);
}

void presenter_t::blit_locked(shown_t& shown, int x, int y, int width, int height) {
  if (width <= 0 || height <= 0) return;
  HWND hwnd = window_of_locked(shown.window);
  cairo_surface_t* store = hwnd ? wnd::backing_store(hwnd) : nullptr;
  if (!store) return;
  cairo_surface_flush(store);
  cairo_t* cr = cairo_create(shown.surface);
  cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
  cairo_set_source_surface(cr, store, 0, 0);
  cairo_rectangle(cr, x, y, width, height);
  cairo_fill(cr);
  cairo_destroy(cr);
  cairo_surface_flush(shown.surface);
  XFlush(display_);
}

HWND presenter_t::window_of_locked(unsigned long xwin) const {
  for (auto& [hwnd, shown] : shown_)
    if (shown->window == xwin) return hwnd;
  return nullptr;
}

unsigned long presenter_t::x_window(HWND top_level) const {
  std::lock_guard lk(mutex_);
  auto it = shown_.find(top_level);
  return it == shown_.end() || !it->second->mapped ? 0 : it->second->window;
}

int presenter_t::pump() {
  std::vector<pending_t> input;
  int handled = 0;
  DWORD wake = 0;
  {
    std::lock_guard lk(mutex_);
    // Windows destroyed since the last pump lose their X windows.
    for (auto it = shown_.begin(); it != shown_.end();) {
      if (IsWindow(it->first)) {
        ++it;
        continue;
      }
      cairo_surface_finish(it->second->surface);
      XDestroyWindow(display_, it->second->window);
      it = shown_.erase(it);
    }
    offer_clipboard_locked();
    follow_cursor_locked();
    while (XPending(display_)) {
      XEvent event;
      XNextEvent(display_, &event);
      ++handled;
      HWND hwnd = window_of_locked(event.xany.window);
      switch (event.type) {
        case Expose:
          if (hwnd) blit_locked(*shown_[hwnd], event.xexpose.x, event.xexpose.y, event.xexpose.width,
                                event.xexpose.height);
          break;
        case MotionNotify:
          // Only the latest position of a run of moves matters.
          if (hwnd && !input.empty() && input.back().kind == pending_t::kind_t::move) input.pop_back();
          if (hwnd) input.push_back({pending_t::kind_t::move, hwnd, {event.xmotion.x, event.xmotion.y}, {}, false, 0, wnd::now_ms()});
          break;
        case ButtonPress:
        case ButtonRelease: {
          if (!hwnd) break;
          const bool down = event.type == ButtonPress;
          const POINT at{event.xbutton.x, event.xbutton.y};
          const unsigned b = event.xbutton.button;
          if (b == Button4 || b == Button5) {
            if (down) input.push_back({pending_t::kind_t::wheel, hwnd, at, {}, true, b == Button4 ? 120 : -120, wnd::now_ms()});
            break;
          }
          if (b != Button1 && b != Button2 && b != Button3) break;
          // Without a window manager nobody else gives the keyboard focus to a clicked window.
          if (down) XSetInputFocus(display_, event.xbutton.window, RevertToParent, CurrentTime);
          const auto button = b == Button1   ? wnd::mouse_button_t::left
                              : b == Button3 ? wnd::mouse_button_t::right
                                             : wnd::mouse_button_t::middle;
          input.push_back({pending_t::kind_t::button, hwnd, at, button, down, 0, wnd::now_ms()});
          break;
        }
        case KeyPress:
        case KeyRelease: {
          if (!hwnd) break;
          // X repeats a held key as release and press at the same time; the router wants presses only.
          if (event.type == KeyRelease && XEventsQueued(display_, QueuedAfterReading)) {
            XEvent next;
            XPeekEvent(display_, &next);
            if (next.type == KeyPress && next.xkey.time == event.xkey.time &&
                next.xkey.keycode == event.xkey.keycode && !event.xkey.send_event)
              break;
          }
          const int vk = virtual_key(XLookupKeysym(&event.xkey, 0));
          if (vk) input.push_back({pending_t::kind_t::key, hwnd, {}, {}, event.type == KeyPress, vk, wnd::now_ms()});
          break;
        }
        case SelectionRequest:
          answer_selection_locked(&event.xselectionrequest);
          break;
        case SelectionNotify: {
          if (!importing_) break;
          importing_ = false;
          import_done_ = true;
          imported_.clear();
          if (event.xselection.property == None) break;
          Atom type = None;
          int format = 0;
          unsigned long count = 0, left = 0;
          unsigned char* data = nullptr;
          if (XGetWindowProperty(display_, helper_, atoms_[a_property], 0, max_import_units, True,
                                 AnyPropertyType, &type, &format, &count, &left, &data) == Success &&
              data) {
            if (format == 8 && (type == atoms_[a_utf8] || type == XA_STRING))
              imported_.assign(reinterpret_cast<const char*>(data), count);
            XFree(data);
          }
          break;
        }
        default:
          break;
      }
    }
    if (ui_thread_) {
      for (auto& e : input) {
        if (e.kind == pending_t::kind_t::move && !queued_.empty() && queued_.back().kind == pending_t::kind_t::move)
          queued_.pop_back();
        queued_.push_back(e);
      }
      wake = input.empty() ? 0 : ui_thread_;
      input.clear();
    }
  }
  // Outside the lock: the window system calls the presenter with its own lock held.
  if (wake) PostThreadMessageA(wake, WM_NULL, 0, 0);  // a waiting loop looks at its idle hook again
  for (const auto& e : input) handle(e);
  return handled;
}

bool presenter_t::route_queued() {
  pending_t e;
  {
    std::lock_guard lk(mutex_);
    if (queued_.empty()) return false;
    e = queued_.front();
    queued_.pop_front();
  }
  handle(e);
  return true;
}

void presenter_t::handle(const pending_t& e) {
  RECT r{};
  if (!GetWindowRect(e.hwnd, &r)) return;
  const POINT screen{r.left + e.local.x, r.top + e.local.y};
  switch (e.kind) {
    case pending_t::kind_t::move:
      wnd::input_mouse_move(screen);
      break;
    case pending_t::kind_t::button:
      wnd::input_mouse_button(e.button, e.down, screen, e.time);
      break;
    case pending_t::kind_t::wheel:
      wnd::input_mouse_wheel(e.value, screen);
      break;
    case pending_t::kind_t::key:
      wnd::input_key(e.value, e.down);
      break;
  }
}

// The window system keeps one current cursor; it is shown over every window of the process.
void presenter_t::follow_cursor_locked() {
  HCURSOR current = GetCursor();
  // Until a cursor is first set, the server's own arrow stays; it is not a hidden cursor.
  if (!current && cursor_shape_ == -2) return;
  if (current == cursor_seen_ && cursor_shape_ != -2) return;
  cursor_seen_ = current;
  Cursor made = None;
  if (!current) {
    // An empty pixmap makes an invisible cursor.
    Pixmap blank = XCreatePixmap(display_, DefaultRootWindow(display_), 1, 1, 1);
    XColor black{};
    made = XCreatePixmapCursor(display_, blank, blank, &black, &black, 0, 0);
    XFreePixmap(display_, blank);
    cursor_shape_ = -1;
  } else {
    cursor_shape_ = x_shape(plat::cursor::system_id(current));
    made = XCreateFontCursor(display_, static_cast<unsigned>(cursor_shape_));
  }
  for (auto& [hwnd, shown] : shown_) XDefineCursor(display_, shown->window, made);
  if (x_cursor_) XFreeCursor(display_, x_cursor_);
  x_cursor_ = made;
  XFlush(display_);
}

int presenter_t::cursor_shape() const {
  std::lock_guard lk(mutex_);
  return cursor_shape_;
}

void presenter_t::offer_clipboard_locked() {
  auto text = read_clipboard_text();
  if (!text || *text == offered_) return;
  offered_ = *text;
  XSetSelectionOwner(display_, atoms_[a_clipboard], helper_, CurrentTime);
  XSync(display_, False);  // the owner as soon as this returns, for requests of other connections too
}

void presenter_t::answer_selection_locked(const void* raw) {
  const auto& request = *static_cast<const XSelectionRequestEvent*>(raw);
  XSelectionEvent reply{};
  reply.type = SelectionNotify;
  reply.display = request.display;
  reply.requestor = request.requestor;
  reply.selection = request.selection;
  reply.target = request.target;
  reply.time = request.time;
  // Clients from before ICCCM 2 name no property; the target's name is used then.
  Atom property = request.property != None ? request.property : request.target;
  reply.property = None;
  if (request.selection == atoms_[a_clipboard] && request.owner == helper_) {
    if (request.target == atoms_[a_targets]) {
      Atom targets[] = {atoms_[a_targets], atoms_[a_utf8], XA_STRING};
      XChangeProperty(display_, request.requestor, property, XA_ATOM, 32, PropModeReplace,
                      reinterpret_cast<unsigned char*>(targets), 3);
      reply.property = property;
    } else if (request.target == atoms_[a_utf8] || request.target == XA_STRING) {
      XChangeProperty(display_, request.requestor, property, request.target, 8, PropModeReplace,
                      reinterpret_cast<const unsigned char*>(offered_.data()), static_cast<int>(offered_.size()));
      reply.property = property;
    }
  }
  XSendEvent(display_, request.requestor, False, NoEventMask, reinterpret_cast<XEvent*>(&reply));
  XFlush(display_);
}

bool presenter_t::import_clipboard(int timeout_ms) {
  {
    std::lock_guard lk(mutex_);
    Window owner = XGetSelectionOwner(display_, atoms_[a_clipboard]);
    if (owner == None || owner == helper_) return false;
    importing_ = true;
    import_done_ = false;
    XConvertSelection(display_, atoms_[a_clipboard], atoms_[a_utf8], atoms_[a_property], helper_, CurrentTime);
    XFlush(display_);
  }
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  for (;;) {
    pump();
    std::string text;
    {
      std::lock_guard lk(mutex_);
      if (import_done_) {
        if (imported_.empty()) return false;
        text = imported_;
        offered_ = text;  // ours now as well, without taking the selection back
      }
    }
    if (!text.empty()) return write_clipboard_text(text);
    if (std::chrono::steady_clock::now() >= until) break;
    pollfd fd{ConnectionNumber(display_), POLLIN, 0};
    ::poll(&fd, 1, 10);
  }
  std::lock_guard lk(mutex_);
  importing_ = false;
  return false;
}

bool presenter_t::capture_png(HWND top_level, const std::string& png_path) {
  std::lock_guard lk(mutex_);
  auto it = shown_.find(top_level);
  if (it == shown_.end() || !it->second->mapped) return false;
  XSync(display_, False);
  XWindowAttributes attributes{};
  if (!XGetWindowAttributes(display_, it->second->window, &attributes)) return false;
  XImage* image = XGetImage(display_, it->second->window, 0, 0, static_cast<unsigned>(attributes.width),
                            static_cast<unsigned>(attributes.height), AllPlanes, ZPixmap);
  if (!image) return false;
  cairo_surface_t* out = cairo_image_surface_create(CAIRO_FORMAT_RGB24, attributes.width, attributes.height);
  auto* data = cairo_image_surface_get_data(out);
  const int stride = cairo_image_surface_get_stride(out);
  const auto channel = [](unsigned long pixel, unsigned long mask) -> std::uint32_t {
    if (!mask) return 0;
    int shift = 0;
    while (!(mask & 1)) mask >>= 1, ++shift;
    return static_cast<std::uint32_t>(((pixel >> shift) & mask) * 255 / mask);
  };
  for (int y = 0; y < attributes.height; ++y) {
    auto* row = reinterpret_cast<std::uint32_t*>(data + y * stride);
    for (int x = 0; x < attributes.width; ++x) {
      unsigned long p = XGetPixel(image, x, y);
      row[x] = channel(p, image->red_mask) << 16 | channel(p, image->green_mask) << 8 |
               channel(p, image->blue_mask);
    }
  }
  XDestroyImage(image);
  cairo_surface_mark_dirty(out);
  const bool ok = cairo_surface_write_to_png(out, png_path.c_str()) == CAIRO_STATUS_SUCCESS;
  cairo_surface_destroy(out);
  return ok;
}

void presenter_t::start_thread() {
  if (thread_.joinable()) return;
  if (::pipe2(wake_, O_CLOEXEC) != 0) throw ox::exception_t("cannot create the X event thread's wake pipe");
  {
    std::lock_guard lk(mutex_);
    ui_thread_ = GetCurrentThreadId();
  }
  wnd::set_idle_hook([this] { return route_queued(); });
  thread_ = std::thread([this] {
    for (;;) {
      pollfd fds[2] = {{ConnectionNumber(display_), POLLIN, 0}, {wake_[0], POLLIN, 0}};
      // The timeout also lets clipboard changes made by the application reach X clients.
      ::poll(fds, 2, 250);
      if (fds[1].revents) return;
      pump();
    }
  });
}

void presenter_t::stop_thread() {
  if (!thread_.joinable()) return;
  char byte = 0;
  [[maybe_unused]] auto written = ::write(wake_[1], &byte, 1);
  thread_.join();
  ::close(wake_[0]);
  ::close(wake_[1]);
  wake_[0] = wake_[1] = -1;
  bool mine = false;
  {
    std::lock_guard lk(mutex_);
    mine = ui_thread_ == GetCurrentThreadId();
    ui_thread_ = 0;
    queued_.clear();
  }
  if (mine) wnd::set_idle_hook(nullptr);
}

presenter_kind_t choose_presenter() {
  if (const char* forced = std::getenv("OX_PRESENTER"); forced && *forced) {
    if (std::strcmp(forced, "x11") == 0) return presenter_kind_t::x11;
    if (std::strcmp(forced, "headless") == 0) return presenter_kind_t::headless;
  }
  Display* probe = XOpenDisplay(nullptr);
  if (!probe) return presenter_kind_t::headless;
  XCloseDisplay(probe);
  return presenter_kind_t::x11;
}

std::unique_ptr<presenter_t> start_presenter() {
  // One connection, no probe first: a server that resets when its last client leaves drops a
  // connection opened just after a probe closed, while it resets.
  const char* forced = std::getenv("OX_PRESENTER");
  if (forced && std::strcmp(forced, "headless") == 0) return nullptr;
  std::unique_ptr<presenter_t> presenter;
  if (forced && std::strcmp(forced, "x11") == 0) {
    presenter = std::make_unique<presenter_t>();  // no display is an error here
  } else {
    try {
      presenter = std::make_unique<presenter_t>();
    } catch (const ox::exception_t&) {
      return nullptr;
    }
  }
  wnd::set_presenter(presenter.get());
  presenter->start_thread();
  return presenter;
}

}  // namespace plat::x11
