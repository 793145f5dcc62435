// Top-level windows on an X server. Each shown top-level window gets an X window at its own
// rectangle; its backing store is copied in whole when it is shown, then what each paint cycle
// drew and what the server exposes (the X window has no background, so the server never clears
// it first and nothing flickers). Input and what a window manager asks are read here and routed
// through the window system after the X lock is let go, so routing can never wait on a thread
// that is presenting.
#include "plat/x11_presenter.h"

#include "ox/exception.h"
#include "plat/kernel.h"
#include "x11_clipboard_text.h"
#include "x11_internal.h"

#include <X11/Xatom.h>
#include <X11/Xutil.h>
#include <cairo-xlib.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace plat::x11 {

namespace {

// The most text taken from another client's clipboard (in 32-bit units as Xlib counts).
constexpr long max_import_units = 4 * 1024 * 1024;

constexpr long window_events = ExposureMask | ButtonPressMask | ButtonReleaseMask | PointerMotionMask |
                               KeyPressMask | KeyReleaseMask | KeymapStateMask | StructureNotifyMask |
                               FocusChangeMask | PropertyChangeMask;

// Requests about windows that went meanwhile (destroyed by the program, or by a window manager
// between a query and the next call) fail on the server's side; Xlib's default handler would end
// the process for that.
int ignore_error(Display*, XErrorEvent*) { return 0; }

// The connection is lost (the server ended, a remote link dropped), found by the call of whichever
// thread made one: the X thread's or the user-interface thread's, the other one perhaps waiting to
// make its own. Nothing can be shown any more, so the process ends here, saying so; not by exit()
// as Xlib's own handler does, whose static destructors tear down what the other thread still uses.
int connection_lost(Display* display) {
  char line[512];
  const int length =
      std::snprintf(line, sizeof line, "%s: lost the connection to the X display \"%s\"; ending\n",
                    program_invocation_short_name, display ? DisplayString(display) : "");
  if (length > 0) {
    const std::size_t size = std::min(sizeof line - 1, static_cast<std::size_t>(length));
    [[maybe_unused]] auto written = ::write(STDERR_FILENO, line, size);
  }
  ::_exit(EXIT_FAILURE);
}

bool same_rect(const RECT& a, const RECT& b) {
  return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

// Whether the screen's pixels are laid out as a backing store's (32 bits, 0x00RRGGBB), so that
// the store goes to the server as it is.
bool store_layout(Display* display) {
  const int screen = DefaultScreen(display);
  const Visual* visual = DefaultVisual(display, screen);
  if (DefaultDepth(display, screen) != 24 || visual->c_class != TrueColor || visual->red_mask != 0xFF0000 ||
      visual->green_mask != 0xFF00 || visual->blue_mask != 0xFF)
    return false;
  int count = 0;
  XPixmapFormatValues* formats = XListPixmapFormats(display, &count);
  bool found = false;
  for (int i = 0; i < count; ++i)
    if (formats[i].depth == 24) found = formats[i].bits_per_pixel == 32;
  if (formats) XFree(formats);
  return found;
}

}  // namespace

presenter_t::presenter_t(const char* display_name) : atoms_(std::make_unique<atoms_t>()) {
  XSetIOErrorHandler(connection_lost);
  display_ = XOpenDisplay(display_name);
  if (!display_) {
    const char* name = display_name ? display_name : std::getenv("DISPLAY");
    throw ox::exception_t("cannot open X display \"" + std::string(name ? name : "") + "\"");
  }
  XSetErrorHandler(ignore_error);
  const char* names[atom_count] = {
      "CLIPBOARD", "UTF8_STRING", "TARGETS", "OX_SELECTION", "_MOTIF_WM_HINTS",
      "WM_PROTOCOLS", "WM_DELETE_WINDOW", "WM_TAKE_FOCUS", "WM_CLIENT_LEADER", "WM_STATE",
      "_NET_WM_PING", "_NET_WM_NAME", "_NET_WM_PID", "_NET_WM_ICON", "_NET_WM_USER_TIME",
      "_NET_WM_WINDOW_TYPE", "_NET_WM_WINDOW_TYPE_NORMAL", "_NET_WM_WINDOW_TYPE_DIALOG",
      "_NET_WM_WINDOW_TYPE_UTILITY", "_NET_WM_WINDOW_TYPE_SPLASH", "_NET_WM_WINDOW_TYPE_POPUP_MENU",
      "_NET_WM_WINDOW_TYPE_DROPDOWN_MENU", "_NET_WM_WINDOW_TYPE_COMBO", "_NET_WM_WINDOW_TYPE_TOOLTIP",
      "_NET_WM_STATE", "_NET_WM_STATE_MODAL", "_NET_WM_STATE_SKIP_TASKBAR", "_NET_WM_STATE_SKIP_PAGER",
      "_NET_WM_STATE_HIDDEN", "_NET_WM_MOVERESIZE", "_NET_ACTIVE_WINDOW",
      "_NET_SUPPORTING_WM_CHECK", "_NET_SUPPORTED", "_NET_WORKAREA", "_NET_CURRENT_DESKTOP",
      "OX_TIME_STAMP"};
  XInternAtoms(display_, const_cast<char**>(names), atom_count, False, atoms_->at);
  if (store_layout(display_)) {
    copy_gc_ = XCreateGC(display_, DefaultRootWindow(display_), 0, nullptr);
    shared_memory_ = probe_shared_memory();
  }
  XSetWindowAttributes attributes{};
  attributes.event_mask = PropertyChangeMask;
  helper_ = XCreateWindow(display_, DefaultRootWindow(display_), 0, 0, 1, 1, 0, CopyFromParent, InputOnly,
                          CopyFromParent, CWEventMask, &attributes);
  // A window manager starting or ending changes the root's check property; its panels change the
  // work area, and the screen may change its size. What task bars and pagers ask the window
  // manager comes to the root's substructure.
  XSelectInput(display_, DefaultRootWindow(display_),
               PropertyChangeMask | StructureNotifyMask | SubstructureNotifyMask);
  std::lock_guard lk(mutex_);
  screen_locked();
  identify_locked(helper_);  // the leader of this program's windows
  open_input_method_locked();
  offered_ = read_clipboard_text().value_or("");
}

presenter_t::~presenter_t() {
  wnd::forget_presenter(this);
  stop_thread();
  std::lock_guard lk(mutex_);
  for (auto& [hwnd, shown] : shown_) destroy_locked(*shown);
  shown_.clear();
  close_input_method_locked();
  if (x_cursor_) XFreeCursor(display_, x_cursor_);
  if (copy_gc_) XFreeGC(display_, static_cast<GC>(copy_gc_));
  XDestroyWindow(display_, helper_);
  // cairo's own close hook syncs without discarding, after XCloseDisplay has thrown the queue
  // away: events arriving meanwhile (a window manager's) would stay queued and be lost with the
  // display. Finished here, its last requests' events are discarded below.
  if (auto* device = static_cast<cairo_device_t*>(cairo_device_)) {
    cairo_device_finish(device);
    cairo_device_destroy(device);
  }
  XSync(display_, True);
  XCloseDisplay(display_);
  display_ = nullptr;
  wnd::set_headless_screen();
}

presenter_t::shown_t* presenter_t::shown_locked(HWND top_level) const {
  auto it = shown_.find(top_level);
  return it == shown_.end() ? nullptr : it->second.get();
}

void presenter_t::destroy_locked(shown_t& shown) {
  if (shown.input_context) XDestroyIC(static_cast<XIC>(shown.input_context));
  shown.input_context = nullptr;
  if (shown.surface) cairo_surface_finish(shown.surface);
  if (shown.picture) XFreePixmap(display_, shown.picture);
  shown.picture = 0;
  XDestroyWindow(display_, shown.window);
}

void presenter_t::window_shown(HWND top_level) {
  if (!IsWindow(top_level)) return;
  const facts_t facts = facts_of(top_level, true);
  const RECT r = facts.rect;
  const unsigned width = static_cast<unsigned>(std::max(1L, static_cast<long>(r.right - r.left)));
  const unsigned height = static_cast<unsigned>(std::max(1L, static_cast<long>(r.bottom - r.top)));
  const bool active = GetActiveWindow() == top_level;

  std::lock_guard lk(mutex_);
  auto& shown = shown_[top_level];
  if (!shown) {
    shown = std::make_unique<shown_t>();
    const int screen = DefaultScreen(display_);
    shown->role = facts.role;
    shown->parent = RootWindow(display_, screen);
    shown->x_rect = x_rect_of(r.left, r.top, static_cast<int>(width), static_cast<int>(height));
    XSetWindowAttributes attributes{};
    attributes.background_pixmap = None;
    attributes.bit_gravity = NorthWestGravity;
    attributes.event_mask = window_events;
    attributes.override_redirect = unmanaged(shown->role) ? True : False;
    shown->window = XCreateWindow(display_, RootWindow(display_, screen), r.left, r.top, width, height, 0,
                                  CopyFromParent, InputOutput, CopyFromParent,
                                  CWBackPixmap | CWBitGravity | CWEventMask | CWOverrideRedirect, &attributes);
    describe_locked(top_level, *shown, facts);
    attach_input_context_locked(*shown);
    if (!copy_gc_) {  // the store converted by cairo
      shown->surface = cairo_xlib_surface_create(display_, shown->window, DefaultVisual(display_, screen),
                                                 static_cast<int>(width), static_cast<int>(height));
      if (!cairo_device_) cairo_device_ = cairo_device_reference(cairo_surface_get_device(shown->surface));
    }
  } else {
    place_locked(*shown, x_rect_of(r.left, r.top, static_cast<int>(width), static_cast<int>(height)));
    if (shown->surface) cairo_xlib_surface_set_size(shown->surface, static_cast<int>(width), static_cast<int>(height));
    set_title_locked(*shown, facts.title);
    // Withdrawn, its state went with it (a window manager may delete the property): set again.
    if (!shown->mapped && !unmanaged(shown->role)) set_state_locked(*shown);
  }
  if (x_cursor_) XDefineCursor(display_, shown->window, x_cursor_);
  if (!unmanaged(shown->role)) {
    // A window shown without being activated asks not to take the focus when it appears.
    long user_time = active ? static_cast<long>(last_time_) : 0;
    if (!active || last_time_)
      XChangeProperty(display_, shown->window, (*atoms_)[a_net_wm_user_time], XA_CARDINAL, 32, PropModeReplace,
                      reinterpret_cast<unsigned char*>(&user_time), 1);
  }
  if (copy_gc_ && !shown->viewable && window_manager_locked() && !unmanaged(shown->role))
    set_picture_locked(*shown, width, height);
  XMapRaised(display_, shown->window);
  shown->mapped = true;
  if (active) {
    if (focus_on_map_ != top_level) focus_on_map_back_ = false;
    focus_on_map_ = top_level;
  }
  // What the window system drew when it showed the window, there as soon as it is mapped.
  const RECT whole = x_rect_of(0, 0, static_cast<int>(width), static_cast<int>(height));
  blit_locked(*shown, &whole, 1);
}

void presenter_t::window_hidden(HWND top_level) {
  const HWND owner = GetWindow(top_level, GW_OWNER);
  const bool with_owner = owner && IsIconic(owner);
  std::lock_guard lk(mutex_);
  shown_t* shown = shown_locked(top_level);
  if (!shown) return;
  if (focus_on_map_ == top_level) focus_on_map_ = nullptr;
  if (with_owner && shown->mapped && window_manager_locked() && !unmanaged(shown->role)) {
    // Hidden with its minimised owner: an icon, as the window manager makes a window's transients
    // with it (openbox, fluxbox), so that it comes back with the owner, or with the owner when it
    // is asked for itself. One the window manager iconified already is left as it is; withdrawn,
    // it would be dropped, and nothing would bring it back.
    if (!shown->iconic && !iconic_state_locked(shown->window))
      XIconifyWindow(display_, shown->window, DefaultScreen(display_));
    shown->iconic = true;
    XFlush(display_);
    return;
  }
  XUnmapWindow(display_, shown->window);
  // A window manager keeps a window that is withdrawn only when told so.
  if (window_manager_locked() && !unmanaged(shown->role)) {
    XEvent e{};
    e.xunmap.type = UnmapNotify;
    e.xunmap.event = DefaultRootWindow(display_);
    e.xunmap.window = shown->window;
    XSendEvent(display_, DefaultRootWindow(display_), False, SubstructureRedirectMask | SubstructureNotifyMask, &e);
  }
  shown->mapped = false;
  shown->iconic = false;
  drop_picture_locked(*shown);
  XFlush(display_);
}

void presenter_t::window_moved(HWND top_level) {
  if (!IsWindow(top_level)) return;
  bool managed = false;
  {
    std::lock_guard lk(mutex_);
    managed = window_manager_locked();
  }
  // Without a window manager only the place matters, asked at every step of a drag.
  const facts_t facts = managed ? facts_of(top_level, false) : facts_t{};
  RECT placed{};
  if (!managed && !GetWindowRect(top_level, &placed)) return;
  const RECT r = managed ? facts.rect : placed;
  const bool minimised = (facts.style & WS_MINIMIZE) != 0;
  const bool visible = managed && IsWindowVisible(top_level);
  std::lock_guard lk(mutex_);
  shown_t* shown = shown_locked(top_level);
  if (!shown) return;
  const int width = std::max(1, static_cast<int>(r.right - r.left));
  const int height = std::max(1, static_cast<int>(r.bottom - r.top));
  if (managed && !unmanaged(shown->role)) {
    // A window manager shows a minimised window as an icon of its own, not off the screen. A
    // state that came from the window manager is its already (and what it holds now may be newer).
    const bool follows = following_window_manager_ == top_level;
    if (minimised) {
      if (!follows) {
        if (shown->mapped && !shown->iconic) XIconifyWindow(display_, shown->window, DefaultScreen(display_));
        shown->iconic = true;
        XFlush(display_);
      }
      return;
    }
    if (shown->iconic && !follows && visible) {  // an icon hidden with its owner stays one
      shown->iconic = false;
      if (shown->mapped) XMapRaised(display_, shown->window);
    }
    set_size_hints_locked(*shown, facts);
  }
  if (shown->picture_size.cx != width || shown->picture_size.cy != height)
    drop_picture_locked(*shown);  // of another size, it would tile
  // The server moves what the window shows with it; what a new size drew is presented next.
  place_locked(*shown, x_rect_of(r.left, r.top, width, height));
  if (shown->surface) cairo_xlib_surface_set_size(shown->surface, width, height);
  XFlush(display_);
}

// Asks X for the place unless it is where X is or will be once what was asked is done.
void presenter_t::place_locked(shown_t& shown, const RECT& place) {
  const RECT& expected = shown.asked.empty() ? shown.x_rect : shown.asked.back();
  if (same_rect(place, expected)) return;
  if (shown.asked.size() >= 16) shown.asked.pop_front();
  shown.asked.push_back(place);
  XMoveResizeWindow(display_, shown.window, place.left, place.top, static_cast<unsigned>(place.right - place.left),
                    static_cast<unsigned>(place.bottom - place.top));
}

void presenter_t::present(HWND top_level, const RECT& window_area) { present_areas(top_level, {window_area}); }

void presenter_t::present_areas(HWND top_level, const std::vector<RECT>& window_areas) {
  std::lock_guard lk(mutex_);
  shown_t* shown = shown_locked(top_level);
  if (!shown || !shown->mapped) return;
  follow_cursor_locked();
  blit_locked(*shown, window_areas.data(), window_areas.size());
}

void presenter_t::blit_locked(shown_t& shown, const RECT* areas, std::size_t count) {
  HWND hwnd = window_of_locked(shown.window);
  // Held while copied: the window's own thread may replace the store meanwhile (a new size).
  cairo_surface_t* store = hwnd ? wnd::backing_store_reference(hwnd) : nullptr;
  if (!store) return;
  cairo_surface_flush(store);
  detach_retired_locked();
  const int store_width = cairo_image_surface_get_width(store), store_height = cairo_image_surface_get_height(store);
  for (const RECT* area = areas; area != areas + count; ++area) {
    const int x = area->left, y = area->top, width = area->right - area->left, height = area->bottom - area->top;
    if (width <= 0 || height <= 0) continue;
    if (copy_gc_) {
      // What the server exposed before the whole window went in is in it.
      if (x <= 0 && y <= 0 && area->right >= store_width && area->bottom >= store_height)
        shown.whole_serial = NextRequest(display_);
      put_store_locked(shown.window, store, x, y, width, height);
      // Not on the screen yet: its background shows what it will.
      if (shown.picture && !shown.viewable) put_store_locked(shown.picture, store, x, y, width, height);
    } else if (shown.surface) {
      cairo_t* cr = cairo_create(shown.surface);
      cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
      cairo_set_source_surface(cr, store, 0, 0);
      cairo_rectangle(cr, x, y, width, height);
      cairo_fill(cr);
      cairo_destroy(cr);
    }
  }
  if (shown.surface) cairo_surface_flush(shown.surface);
  cairo_surface_destroy(store);
  XFlush(display_);
}

// A window manager maps a window in its own time, and the exposes of that go to a thread that
// may be busy (opening a document): until then the window's picture is its background, which the
// server shows by itself when the window appears.
void presenter_t::set_picture_locked(shown_t& shown, unsigned width, unsigned height) {
  drop_picture_locked(shown);
  HWND hwnd = window_of_locked(shown.window);
  cairo_surface_t* store = hwnd ? wnd::backing_store_reference(hwnd) : nullptr;
  if (!store) return;
  cairo_surface_flush(store);
  shown.picture = XCreatePixmap(display_, shown.window, width, height, DefaultDepth(display_, DefaultScreen(display_)));
  shown.picture_size = SIZE{static_cast<LONG>(width), static_cast<LONG>(height)};
  put_store_locked(shown.picture, store, 0, 0, static_cast<int>(width), static_cast<int>(height));
  cairo_surface_destroy(store);
  XSetWindowBackgroundPixmap(display_, shown.window, shown.picture);
}

// Back to no background (nothing cleared before an expose is copied in) once the window's thread
// copies exposes in itself, or the picture would be stale.
void presenter_t::drop_picture_locked(shown_t& shown) {
  if (!shown.picture) return;
  XSetWindowBackgroundPixmap(display_, shown.window, None);
  XFreePixmap(display_, shown.picture);
  shown.picture = 0;
}

HWND presenter_t::window_of_locked(unsigned long xwin) const {
  for (auto& [hwnd, shown] : shown_)
    if (shown->window == xwin) return hwnd;
  return nullptr;
}

unsigned long presenter_t::x_window(HWND top_level) const {
  std::lock_guard lk(mutex_);
  shown_t* shown = shown_locked(top_level);
  return !shown || !shown->mapped ? 0 : shown->window;
}

void presenter_t::queue_locked(pending_t event) {
  using kind_t = pending_t::kind_t;
  // Input for a window of another thread (a progress window's Cancel) does not wait for the
  // user-interface thread, which may be busy while that window's thread takes its messages.
  const bool input = event.kind == kind_t::move || event.kind == kind_t::button || event.kind == kind_t::wheel ||
                     event.kind == kind_t::key;
  if (input && ui_thread_ && event.hwnd && GetWindowThreadProcessId(event.hwnd, nullptr) != ui_thread_) {
    foreign_.push_back(std::move(event));
    return;
  }
  // Only the latest position of a run of moves matters, and only the latest place and focus; a
  // run of exposes of one window is one area.
  if (!queued_.empty()) {
    pending_t& last = queued_.back();
    if (event.kind == kind_t::expose && last.kind == kind_t::expose && last.hwnd == event.hwnd) {
      UnionRect(&last.area, &last.area, &event.area);
      return;
    }
    if ((event.kind == kind_t::move && last.kind == kind_t::move) ||
        (event.kind == kind_t::focus && last.kind == kind_t::focus) ||
        (event.kind == kind_t::keymap && last.kind == kind_t::keymap) ||
        (event.kind == kind_t::configure && last.kind == kind_t::configure && last.hwnd == event.hwnd))
      queued_.pop_back();
  }
  queued_.push_back(std::move(event));
}

int presenter_t::pump() {
  using kind_t = pending_t::kind_t;
  int handled = 0;
  DWORD wake = 0;
  bool route_here = false;
  std::vector<pending_t> foreign;
  {
    std::lock_guard lk(mutex_);
    // Windows destroyed since the last pump lose their X windows.
    for (auto it = shown_.begin(); it != shown_.end();) {
      if (IsWindow(it->first)) {
        ++it;
        continue;
      }
      destroy_locked(*it->second);
      if (focus_on_map_ == it->first) focus_on_map_ = nullptr;
      it = shown_.erase(it);
    }
    offer_clipboard_locked();
    follow_cursor_locked();
    detach_retired_locked();
    const std::size_t queued_before = queued_.size();
    // Input with the keys and buttons X says are held before it: a release another client took
    // (a window manager's shortcut) leaves nothing held here.
    const auto queue_input = [this](pending_t e, unsigned x_state) {
      if (button1_with_window_manager_) x_state &= ~static_cast<unsigned>(Button1Mask);
      e.held = held_of_state(x_state);
      queue_locked(std::move(e));
    };
    while (XPending(display_)) {
      XEvent event;
      XNextEvent(display_, &event);
      ++handled;
      HWND hwnd = window_of_locked(event.xany.window);
      // Whether X's focus is on one of the program's windows (keys_here_): a focus change between
      // two of them comes as the one's FocusOut followed at once by the other's FocusIn (the
      // server makes both together); a FocusOut followed by anything else left the program.
      // Changes a grab makes (a window manager's switcher holding the keyboard) move nothing.
      const bool focus_event = (event.type == FocusIn || event.type == FocusOut) && hwnd &&
                               event.xfocus.mode != NotifyGrab && event.xfocus.mode != NotifyUngrab &&
                               event.xfocus.detail != NotifyPointer && event.xfocus.detail != NotifyInferior;
      if (std::exchange(focus_out_read_, false) && !(focus_event && event.type == FocusIn)) keys_here_ = false;
      if (focus_event && event.type == FocusOut) focus_out_read_ = true;
      // A grab of the keyboard takes it from the window that has the focus (FocusOut of mode
      // NotifyGrab) until it ends (NotifyUngrab) or the focus moves outside any grab (NotifyNormal);
      // the focus moved while it lasts (NotifyWhileGrabbed) leaves it taken.
      if ((event.type == FocusIn || event.type == FocusOut) && hwnd && event.xfocus.mode != NotifyWhileGrabbed)
        keyboard_taken_ = event.type == FocusOut && event.xfocus.mode == NotifyGrab;
      if (XFilterEvent(&event, None)) continue;  // the input method's
      shown_t* shown = hwnd ? shown_locked(hwnd) : nullptr;
      switch (event.type) {
        case Expose:
          // Copied in by the user-interface thread: the store is drawn into there, never while
          // this thread would read it. An area exposed before the whole store went in (as the
          // window was mapped) is there already; a window manager's background picture is
          // dropped by the first copy.
          if (shown && !shown->picture && event.xexpose.serial < shown->whole_serial) break;
          if (hwnd) {
            pending_t e{kind_t::expose, hwnd};
            e.area = x_rect_of(event.xexpose.x, event.xexpose.y, event.xexpose.width, event.xexpose.height);
            queue_locked(std::move(e));
          }
          break;
        case MotionNotify:
          if (hwnd) {
            pending_t e{kind_t::move, hwnd, {event.xmotion.x, event.xmotion.y}, {}, false, 0,
                        static_cast<DWORD>(event.xmotion.time)};
            if (!event.xmotion.send_event && event.xmotion.same_screen)
              e.root = POINT{event.xmotion.x_root, event.xmotion.y_root};
            queue_input(std::move(e), event.xmotion.state);
          }
          break;
        case ButtonPress:
        case ButtonRelease: {
          if (!hwnd) break;
          last_time_ = event.xbutton.time;
          const bool down = event.type == ButtonPress;
          if (down) user_time_locked(shown, event.xbutton.time);
          const POINT at{event.xbutton.x, event.xbutton.y};
          std::optional<POINT> root;
          if (!event.xbutton.send_event && event.xbutton.same_screen)
            root = POINT{event.xbutton.x_root, event.xbutton.y_root};
          const unsigned b = event.xbutton.button;
          // Times are the server's, when the user pressed, however late this reads them.
          const auto time = static_cast<DWORD>(event.xbutton.time);
          if (b == Button4 || b == Button5) {
            if (down) {
              pending_t e{kind_t::wheel, hwnd, at, {}, true, b == Button4 ? 120 : -120, time};
              e.root = root;
              queue_input(std::move(e), event.xbutton.state);
            }
            break;
          }
          if (b != Button1 && b != Button2 && b != Button3) break;
          if (b == Button1) {
            // The handed press's release read here: the window manager never took the pointer, and
            // once it does it would move or size the window with the button up. It is called off;
            // the layer ends the drag where the button came up.
            if (!down && button1_with_window_manager_)
              cancel_move_size_locked(event.xbutton.x_root, event.xbutton.y_root);
            button1_with_window_manager_ = false;
          }
          // Without a window manager nobody else gives the keyboard focus to a clicked window; a
          // pop-up (a menu, a drop-down list) leaves it where it is, as it takes no activation.
          if (down && !window_manager_locked() && shown && !unmanaged(shown->role))
            focus_locked(event.xbutton.window, event.xbutton.time);
          const auto button = b == Button1   ? wnd::mouse_button_t::left
                              : b == Button3 ? wnd::mouse_button_t::right
                                             : wnd::mouse_button_t::middle;
          pending_t e{kind_t::button, hwnd, at, button, down, 0, time};
          e.root = root;
          queue_input(std::move(e), event.xbutton.state);
          break;
        }
        case KeyPress:
        case KeyRelease: {
          if (!hwnd) break;
          if (event.xkey.time) last_time_ = event.xkey.time;
          if (event.type == KeyPress) user_time_locked(shown, event.xkey.time);
          // X repeats a held key as release and press at the same time; the router wants presses only.
          if (event.type == KeyRelease && XEventsQueued(display_, QueuedAfterReading)) {
            XEvent next;
            XPeekEvent(display_, &next);
            if (next.type == KeyPress && next.xkey.time == event.xkey.time &&
                next.xkey.keycode == event.xkey.keycode && !event.xkey.send_event)
              break;
          }
          int vk = virtual_key(XLookupKeysym(&event.xkey, 0));
          const auto time = static_cast<DWORD>(event.xkey.time);
          std::optional<std::string> text;
          if (event.type == KeyPress) {
            std::string typed;
            if (key_text_locked(shown, &event.xkey, typed)) text = std::move(typed);
          }
          if (!vk && text) {
            // A composed character, or a key with no virtual key: typed as a packet.
            queue_input({kind_t::key, hwnd, {}, {}, true, VK_PACKET, time, std::move(text)}, event.xkey.state);
            queue_input({kind_t::key, hwnd, {}, {}, false, VK_PACKET, time}, event.xkey.state);
          } else if (vk) {
            queue_input({kind_t::key, hwnd, {}, {}, event.type == KeyPress, vk, time, std::move(text)},
                        event.xkey.state);
          }
          break;
        }
        case FocusIn:
        case FocusOut:
          if (shown && shown->input_context)
            (event.type == FocusIn ? XSetICFocus : XUnsetICFocus)(static_cast<XIC>(shown->input_context));
          // A window manager moves the focus between windows: the layer's activation follows
          // where it is once the program gets to it.
          if (hwnd && event.type == FocusIn && window_manager_locked()) {
            pending_t e{kind_t::focus, hwnd};
            e.back = focus_event && !keys_here_;
            queue_locked(std::move(e));
          }
          if (focus_event && event.type == FocusIn) keys_here_ = true;
          break;
        case KeymapNotify: {
          // The key map as the focus came in, right after each FocusIn and in order with the key
          // events (a query now could see keys whose presses still wait here): keys released
          // while another client held the keyboard read as up from here.
          pending_t e{kind_t::keymap};
          e.held = held_of_keymap(display_, event.xkeymap.key_vector);
          queue_locked(std::move(e));
          break;
        }
        case ConfigureNotify:
          if (shown) configured_locked(hwnd, *shown, &event);
          else if (event.xconfigure.window == DefaultRootWindow(display_)) screen_locked();
          break;
        case ReparentNotify:
          if (shown) shown->parent = event.xreparent.parent;
          break;
        case MapNotify:
          if (!shown) break;
          shown->viewable = true;
          if (focus_on_map_ == hwnd) {
            focus_on_map_ = nullptr;
            if (std::exchange(focus_on_map_back_, false))
              focus_back_locked(*shown);
            else
              raise_and_focus_locked(hwnd, *shown);
          }
          break;
        case UnmapNotify:
          if (shown) shown->viewable = false;
          break;
        case ClientMessage:
          if (hwnd) client_message_locked(hwnd, &event);
          break;
        case MappingNotify:
          XRefreshKeyboardMapping(&event.xmapping);
          break;
        case PropertyNotify:
          if (event.xproperty.window == helper_ && event.xproperty.atom == (*atoms_)[a_time_stamp]) {
            // The moment of a focus request at CurrentTime (focus_locked).
            if (stamps_pending_) --stamps_pending_;
            if (!focus_time_ || x_time_after(event.xproperty.time, focus_time_))
              focus_time_ = event.xproperty.time;
            break;
          }
          if (shown && event.xproperty.atom == (*atoms_)[a_wm_state] && shown->mapped) {
            // Minimised or restored by the window manager (its own keys, a task bar).
            const bool iconic = minimised_state_locked(shown->window);
            if (iconic != shown->iconic) {
              shown->iconic = iconic;
              queue_locked({iconic ? kind_t::minimize : kind_t::restore, hwnd});
            }
          }
          if (event.xproperty.window != DefaultRootWindow(display_)) break;
          if (event.xproperty.atom == (*atoms_)[a_net_supporting_wm_check]) wm_known_ = -1;
          if (event.xproperty.atom == (*atoms_)[a_net_workarea] ||
              event.xproperty.atom == (*atoms_)[a_net_current_desktop])
            screen_locked();
          // Another program's window became the active one.
          if (event.xproperty.atom == (*atoms_)[a_net_active_window] && window_manager_locked())
            queue_locked({kind_t::focus, nullptr});
          break;
        case SelectionRequest:
          answer_selection_locked(&event.xselectionrequest);
          break;
        case SelectionNotify: {
          if (!importing_) break;
          importing_ = false;
          import_done_ = true;
          imported_.clear();
          if (event.xselection.property == None) break;
          if (auto text = read_bytes(display_, helper_, (*atoms_)[a_property], (*atoms_)[a_utf8], XA_STRING,
                                     max_import_units, true))
            imported_ = std::move(*text);
          break;
        }
        default:
          break;
      }
    }
    if (ui_thread_) wake = queued_.size() > queued_before ? ui_thread_ : 0;
    else route_here = !queued_.empty();
    foreign.swap(foreign_);
  }
  for (const pending_t& e : foreign) handle(e);
  // Outside the lock: the window system calls the presenter with its own lock held.
  if (wake) PostThreadMessageA(wake, WM_NULL, 0, 0);  // a waiting loop looks at its input hook again
  if (route_here)
    while (route_queued()) {
    }
  return handled;
}

bool presenter_t::route_queued() {
  activation_after_press();
  pending_t e;
  {
    std::lock_guard lk(mutex_);
    if (queued_.empty()) return false;
    e = std::move(queued_.front());
    queued_.pop_front();
  }
  handle(e);
  return true;
}

void presenter_t::handle(const pending_t& e) {
  using kind_t = pending_t::kind_t;
  if (e.held.known.any()) wnd::input_held(e.held);
  switch (e.kind) {
    case kind_t::keymap: return;
    case kind_t::configure: apply_configure(e.hwnd); return;
    case kind_t::close: close_requested(e.hwnd); return;
    case kind_t::take_focus: take_focus(e.hwnd, e.x_time, e.back, e.by_keys); return;
    case kind_t::asked: note_input(e.hwnd, e.x_time, true); return;
    case kind_t::focus: focus_changed(e.back); return;
    case kind_t::minimize: follow_state(e.hwnd, true); return;
    case kind_t::restore: follow_state(e.hwnd, false); return;
    case kind_t::expose: {
      std::lock_guard lk(mutex_);
      if (shown_t* shown = shown_locked(e.hwnd); shown && shown->mapped) {
        blit_locked(*shown, &e.area, 1);
        drop_picture_locked(*shown);
      }
      return;
    }
    case kind_t::ping: {
      std::lock_guard lk(mutex_);
      XEvent reply{};
      reply.xclient.type = ClientMessage;
      reply.xclient.window = DefaultRootWindow(display_);
      reply.xclient.message_type = (*atoms_)[a_wm_protocols];
      reply.xclient.format = 32;
      std::copy(std::begin(e.data), std::end(e.data), reply.xclient.data.l);
      XSendEvent(display_, DefaultRootWindow(display_), False, SubstructureNotifyMask | SubstructureRedirectMask,
                 &reply);
      XFlush(display_);
      return;
    }
    case kind_t::key:
      if (e.down) note_input(GetActiveWindow(), e.time);  // where the layer routes keys
      wnd::input_key(e.value, e.down, e.text, e.time);
      return;
    default: break;
  }
  RECT r{};
  if (!GetWindowRect(e.hwnd, &r)) return;
  // The server's own events tell the screen point as they happened: the window may have moved
  // since (the layer's own drag moves it under the pointer). A sent event has its window's alone.
  const POINT screen = e.root ? *e.root : POINT{r.left + e.local.x, r.top + e.local.y};
  switch (e.kind) {
    case kind_t::move: wnd::input_mouse_move(screen, e.hwnd, e.time); break;
    case kind_t::button:
      if (e.down) {
        note_input(e.hwnd, e.time);
        std::lock_guard lk(mutex_);
        press_routed_ = true;
      }
      wnd::input_mouse_button(e.button, e.down, screen, e.time, e.hwnd);
      if (e.down) offer_again(e.hwnd, e.time);
      break;
    case kind_t::wheel: wnd::input_mouse_wheel(e.value, screen, e.time, e.hwnd); break;
    default: break;
  }
}

void presenter_t::offer_clipboard_locked() {
  auto text = read_clipboard_text();
  if (!text || *text == offered_) return;
  offered_ = *text;
  XSetSelectionOwner(display_, (*atoms_)[a_clipboard], helper_, CurrentTime);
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
  const atoms_t& a = *atoms_;
  if (request.selection == a[a_clipboard] && request.owner == helper_) {
    if (request.target == a[a_targets]) {
      Atom targets[] = {a[a_targets], a[a_utf8], XA_STRING};
      XChangeProperty(display_, request.requestor, property, XA_ATOM, 32, PropModeReplace,
                      reinterpret_cast<unsigned char*>(targets), 3);
      reply.property = property;
    } else if (request.target == a[a_utf8] || request.target == XA_STRING) {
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
    Window owner = XGetSelectionOwner(display_, (*atoms_)[a_clipboard]);
    if (owner == None || owner == helper_) return false;
    importing_ = true;
    import_done_ = false;
    XConvertSelection(display_, (*atoms_)[a_clipboard], (*atoms_)[a_utf8], (*atoms_)[a_property], helper_,
                      CurrentTime);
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
  shown_t* shown = shown_locked(top_level);
  if (!shown || !shown->mapped) return false;
  XSync(display_, False);
  XWindowAttributes attributes{};
  if (!XGetWindowAttributes(display_, shown->window, &attributes)) return false;
  XImage* image = XGetImage(display_, shown->window, 0, 0, static_cast<unsigned>(attributes.width),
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

void presenter_t::wake_for_read_events_locked() {
  if (!read_events_ || !display_ || XEventsQueued(display_, QueuedAlready) == 0) return;
  char byte = 0;
  [[maybe_unused]] auto written = ::write(read_events_.write.get(), &byte, 1);  // a full pipe wakes it already
}

void presenter_t::start_thread() {
  if (thread_.joinable()) return;
  if (!(wake_ = plat::make_pipe())) throw ox::exception_t("cannot create the X event thread's wake pipe");
  plat::pipe_ends_t read_events = plat::make_pipe(O_CLOEXEC | O_NONBLOCK);
  if (!read_events) throw ox::exception_t("cannot create the X event thread's wake pipe");
  const int read_events_fd = read_events.read.get();
  {
    std::lock_guard lk(mutex_);
    ui_thread_ = GetCurrentThreadId();
    read_events_ = std::move(read_events);
  }
  wnd::set_input_hook([this] { return route_queued(); });
  const int idle_ms = static_cast<int>(idle_wait_.count());
  thread_ = std::thread([this, read_events_fd, idle_ms] {
    for (;;) {
      // Events come on the connection, or were read from it by another thread's Xlib call.
      pollfd fds[3] = {{ConnectionNumber(display_), POLLIN, 0}, {wake_.read.get(), POLLIN, 0},
                       {read_events_fd, POLLIN, 0}};
      // The timeout also lets clipboard changes made by the application reach X clients.
      ::poll(fds, 3, idle_ms);
      if (fds[1].revents) return;
      if (fds[2].revents) {
        char bytes[64];
        while (::read(read_events_fd, bytes, sizeof bytes) > 0) {
        }
      }
      pump();
    }
  });
}

void presenter_t::stop_thread() {
  if (!thread_.joinable()) return;
  char byte = 0;
  [[maybe_unused]] auto written = ::write(wake_.write.get(), &byte, 1);
  thread_.join();
  wake_ = {};
  bool mine = false;
  {
    std::lock_guard lk(mutex_);
    mine = ui_thread_ == GetCurrentThreadId();
    ui_thread_ = 0;
    queued_.clear();
    read_events_ = {};
  }
  if (mine) wnd::set_input_hook(nullptr);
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
  // Before any window: the process's windows are seen, and it sees others', on its display only.
  wnd::set_desktop(XDisplayString(presenter->display()));
  wnd::set_presenter(presenter.get());
  presenter->start_thread();
  return presenter;
}

}  // namespace plat::x11
