// The X11 presenter on a desktop: on a private Xvfb with a window manager (openbox) running, and
// on one without, the windows say what they are, the window manager's closes, moves, sizes and
// focus changes reach the layer as its messages, typed text comes through the input method, and
// program cursors show their pictures. An observer connection reads what other X clients see.
#include <gtest/gtest.h>  // before Xlib, whose macros (None, Bool) it would meet otherwise

#include "plat/base.h"
#include "plat/controls.h"
#include "plat/cursor.h"
#include "plat/gdi.h"
#include "plat/kernel.h"
#include "plat/menu.h"
#include "plat/testkit.h"
#include "plat/x11_presenter.h"
#include "plat/xvfb.h"
#include "plat/xvfb_wm.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/extensions/Xfixes.h>
#include <X11/keysym.h>
#include <cairo.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <unistd.h>
#include <utility>
#include <vector>

namespace {

using plat::testkit::window_manager_t;
using plat::testkit::xvfb_t;

// Messages the test windows saw, by window.
std::map<HWND, std::vector<UINT>> seen;
// Called as a press on a test window's caption or frame comes in, before it is handled.
std::function<void()> on_frame_press;

LRESULT record_proc(HWND hwnd, UINT message, WPARAM w, LPARAM l) {
  if (message == WM_NCLBUTTONDOWN && on_frame_press) on_frame_press();
  if (message == WM_CLOSE || message == WM_MOVE || message == WM_SIZE || message == WM_ACTIVATE ||
      message == WM_COMMAND || (message == WM_SYSCOMMAND && (w & 0xFFF0) == SC_CLOSE))
    seen[hwnd].push_back(message);
  if (message == WM_PAINT) {  // the client area in one colour, to find it in the server's pixels
    PAINTSTRUCT ps;
    HDC dc = BeginPaint(hwnd, &ps);
    RECT r;
    GetClientRect(hwnd, &r);
    HBRUSH teal = CreateSolidBrush(RGB(0, 128, 128));
    FillRect(dc, &r, teal);
    DeleteObject(teal);
    EndPaint(hwnd, &ps);
    return 0;
  }
  return DefWindowProcA(hwnd, message, w, l);
}

std::size_t count(HWND hwnd, UINT message) {
  const auto& list = seen[hwnd];
  return static_cast<std::size_t>(std::count(list.begin(), list.end(), message));
}

// An icon or cursor file of one 32-bit picture with alpha: `pixel(x, y)` gives 0xAARRGGBB.
std::vector<std::uint8_t> picture_file(bool cursor, int size, POINT hot,
                                       const std::function<std::uint32_t(int, int)>& pixel) {
  std::vector<std::uint8_t> b;
  auto u16 = [&](unsigned v) { b.push_back(v & 0xFF), b.push_back((v >> 8) & 0xFF); };
  auto u32 = [&](unsigned v) { u16(v & 0xFFFF), u16(v >> 16); };
  const unsigned mask_row = ((static_cast<unsigned>(size) + 31) / 32) * 4;
  const unsigned bytes = 40 + static_cast<unsigned>(size * size) * 4 + mask_row * static_cast<unsigned>(size);
  u16(0), u16(cursor ? 2 : 1), u16(1);
  b.push_back(static_cast<std::uint8_t>(size)), b.push_back(static_cast<std::uint8_t>(size)), b.push_back(0),
      b.push_back(0);
  u16(cursor ? static_cast<unsigned>(hot.x) : 1), u16(cursor ? static_cast<unsigned>(hot.y) : 32);
  u32(bytes), u32(22);
  u32(40), u32(static_cast<unsigned>(size)), u32(static_cast<unsigned>(size * 2)), u16(1), u16(32);
  for (int i = 0; i < 6; ++i) u32(0);
  for (int y = size - 1; y >= 0; --y)  // bottom-up rows
    for (int x = 0; x < size; ++x) u32(pixel(x, y));
  for (int y = 0; y < size; ++y)
    for (unsigned i = 0; i < mask_row; ++i) b.push_back(0);  // the alpha decides
  return b;
}

// Quarters of four colours, the lower right one half transparent.
std::uint32_t quarters(int x, int y, int size) {
  const bool right = x >= size / 2, low = y >= size / 2;
  if (!right && !low) return 0xFFFF0000;
  if (right && !low) return 0xFF00FF00;
  if (!right && low) return 0xFF0000FF;
  return 0x80FFFFFF;
}

class x11_desktop_test : public ::testing::TestWithParam<bool> {
protected:
  struct world_t {
    std::unique_ptr<xvfb_t> server;
    std::unique_ptr<window_manager_t> manager;
  };
  static std::map<bool, world_t>& worlds() {
    static std::map<bool, world_t> w;
    return w;
  }
  static void TearDownTestSuite() { worlds().clear(); }

  bool managed() const { return GetParam(); }

  void SetUp() override {
    auto& world = worlds()[managed()];
    if (!world.server) {
      world.server = std::make_unique<xvfb_t>();
      if (managed()) world.manager = std::make_unique<window_manager_t>(world.server->name());
    }
    const bool ready = !world.server->name().empty() && (!managed() || world.manager->running());
    if (!ready) {
      const std::string why = world.server->name().empty() ? world.server->why() : "openbox did not start";
      if (plat::testkit::xvfb_required()) FAIL() << why << " (CI=true installs it)";
      GTEST_SKIP() << why << "; X11 test skipped";
    }
    name = world.server->name();
    presenter = std::make_unique<plat::x11::presenter_t>(name.c_str());
    plat::wnd::set_presenter(presenter.get());
    observer = XOpenDisplay(name.c_str());
    ASSERT_NE(observer, nullptr);
    WNDCLASSEXA wc{};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = record_proc;
    wc.lpszClassName = "desk_window";
    ASSERT_NE(RegisterClassExA(&wc), 0);
    plat::controls::register_classes();
    seen.clear();
  }
  void TearDown() override {
    plat::wnd::set_presenter(nullptr);
    presenter.reset();
    if (observer) XCloseDisplay(observer);
  }

  HWND make(const char* title, DWORD style, DWORD ex_style, RECT r, HWND owner = nullptr) {
    return CreateWindowExA(ex_style, "desk_window", title, style, r.left, r.top, r.right - r.left, r.bottom - r.top,
                           owner, nullptr, nullptr, nullptr);
  }

  // A main window, shown and settled on the server (and under the window manager).
  HWND shown_frame(RECT r) {
    HWND frame = make("Main", WS_OVERLAPPEDWINDOW, 0, r);
    ShowWindow(frame, SW_SHOW);
    settle([&] { return presenter->x_window(frame) != 0; });
    quiet();
    return frame;
  }

  // A floater (an owned tool window) with an edit field, shown on the server and settled.
  HWND shown_floater(RECT r, HWND owner, HWND& field, int show) {
    HWND floater = make("Tools", WS_POPUP | WS_CAPTION | WS_THICKFRAME, WS_EX_TOOLWINDOW, r, owner);
    field = CreateWindowExA(0, "EDIT", "", WS_CHILD | WS_VISIBLE | WS_BORDER | ES_AUTOHSCROLL, 10, 10, 200, 24, floater,
                            nullptr, nullptr, nullptr);
    ShowWindow(floater, show);
    EXPECT_TRUE(settle([&] { return presenter->x_window(floater) != 0; }));
    window_manager_caught_up();
    quiet();
    return floater;
  }

  // Lets the server, the window manager and the window system answer each other until `done`.
  bool settle(const std::function<bool()>& done, int ms = 5000) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    for (;;) {
      XSync(presenter->display(), False);
      XSync(observer, False);
      kit.pump_until_idle();
      presenter->pump();
      kit.pump_until_idle();
      if (done()) return true;
      if (std::chrono::steady_clock::now() >= until) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  }
  // Returns once the window manager has handled what reached the server before: it answers a
  // frame-extents request in the order of its queue, after an earlier click.
  void window_manager_caught_up() {
    if (!managed()) return;
    const Window root = DefaultRootWindow(observer);
    const Window probe = XCreateSimpleWindow(observer, root, 0, 0, 1, 1, 0, 0, 0);
    XEvent e{};
    e.xclient.type = ClientMessage;
    e.xclient.window = probe;
    e.xclient.message_type = atom("_NET_REQUEST_FRAME_EXTENTS");
    e.xclient.format = 32;
    XSendEvent(observer, root, False, SubstructureRedirectMask | SubstructureNotifyMask, &e);
    EXPECT_TRUE(settle([&] { return !property(probe, "_NET_FRAME_EXTENTS").items.empty(); }))
        << "the window manager did not answer a frame-extents request";
    XDestroyWindow(observer, probe);
    XSync(observer, False);
  }
  // Whether X has the keyboard focus on the window's X window, once it has one.
  bool x_focus_on(HWND hwnd) {
    Window focus = 0;
    int revert = 0;
    XGetInputFocus(observer, &focus, &revert);
    return presenter->x_window(hwnd) && focus == presenter->x_window(hwnd);
  }
  // Waits a little for a window manager's answers even when nothing is awaited.
  void quiet() {
    settle([] { return false; }, managed() ? 300 : 50);
  }

  Atom atom(const char* n) { return XInternAtom(observer, n, False); }
  std::string atom_name(long a) { return plat::testkit::x_atom_name(observer, a); }
  plat::testkit::x_property_t property(Window w, const char* n) { return plat::testkit::x_property(observer, w, n); }
  std::vector<std::string> atom_names(Window w, const char* n) { return plat::testkit::x_atom_names(observer, w, n); }
  RECT on_screen(Window w) {
    XWindowAttributes a{};
    XGetWindowAttributes(observer, w, &a);
    int x = 0, y = 0;
    Window child = 0;
    XTranslateCoordinates(observer, w, DefaultRootWindow(observer), 0, 0, &x, &y, &child);
    return RECT{x, y, x + a.width, y + a.height};
  }
  void root_message(Window w, const char* type, std::initializer_list<long> data) {
    plat::testkit::x_ask_window_manager(observer, w, type, data);
  }
  // As a window manager asks a client to close a window.
  void close_from_desktop(Window w) {
    if (managed()) {
      root_message(w, "_NET_CLOSE_WINDOW", {CurrentTime, 2});
      return;
    }
    plat::testkit::x_protocol_message(observer, w, "WM_DELETE_WINDOW", {CurrentTime});
    XFlush(observer);
  }
  // The real pointer and keyboard, through XTest.
  void pointer_to(POINT screen) {
    XTestFakeMotionEvent(observer, -1, screen.x, screen.y, CurrentTime);
    XSync(observer, False);
  }
  void button(bool down) {
    XTestFakeButtonEvent(observer, 1, down ? True : False, CurrentTime);
    XSync(observer, False);
  }
  void click(POINT screen) {
    pointer_to(screen);
    button(true);
    button(false);
  }
  // How the program takes a drag: as it goes (the layer's own loop, with no window manager to run
  // it, waits for each step), only once the button is up (busy meanwhile, it reads every step
  // after it moved the window for the ones before), or handed to a window manager that takes it
  // only after the button came up here.
  enum class drag_t { followed, busy, taken_late };
  // A drag as a user makes it, in steps: from another thread, which wakes this one at each while
  // it takes the drag, or before this one looks.
  void drag(POINT from, POINT to, drag_t how = drag_t::followed) {
    presenter->start_thread();
    std::atomic<bool> pressed{false}, done{false};
    const DWORD ui = GetCurrentThreadId();
    const auto user = [&] {
      auto pause = [&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
        if (how != drag_t::busy) PostThreadMessageA(ui, WM_NULL, 0, 0);
      };
      pointer_to(from);
      pause();
      button(true);
      // Held until the program handed the press on, so that the window manager gets it late.
      for (int i = 0; how == drag_t::taken_late && !pressed && i < 500; ++i) pause();
      pause();
      for (int i = 1; i <= 8; ++i) {
        pointer_to({from.x + (to.x - from.x) * i / 8, from.y + (to.y - from.y) * i / 8});
        pause();
      }
      button(false);
      pause();
    };
    if (how == drag_t::busy) {
      user();
    } else {
      // The window manager stopped as the press reaches the program, until the button is up.
      struct held_t {
        window_manager_t* manager = nullptr;
        ~held_t() {
          on_frame_press = nullptr;
          if (manager) manager->hold(false);
        }
      } held;
      if (how == drag_t::taken_late) {
        held.manager = worlds()[managed()].manager.get();
        on_frame_press = [&] {
          if (!pressed.exchange(true)) held.manager->hold(true);
        };
      }
      std::thread person([&] {
        user();
        done = true;
        PostThreadMessageA(ui, WM_NULL, 0, 0);
      });
      struct joined_t {
        std::thread& thread;
        ~joined_t() { thread.join(); }
      } joined{person};
      MSG m;
      while (!done && GetMessageA(&m, nullptr, 0, 0) > 0) {
        TranslateMessage(&m);
        DispatchMessageA(&m);
      }
      // The release, read here when the window manager had not taken the pointer, is taken
      // before the window manager goes on.
      settle([] { return true; });
    }
    // Everything the server sent up to the release taken: stopping the thread drops what it holds.
    settle([] { return true; });
    presenter->stop_thread();
  }
  void key(KeyCode code, bool down) {
    XTestFakeKeyEvent(observer, code, down ? True : False, CurrentTime);
    XSync(observer, False);
  }
  void tap(KeyCode code) {
    key(code, true);
    key(code, false);
  }
  KeyCode code_for(KeySym symbol) { return plat::testkit::x_keycode_for(observer, symbol); }
  // The floater's field clicked, then the frame: the frame has the keys, and the window manager
  // has taken both clicks.
  void field_then_frame(HWND field, HWND floater, HWND frame) {
    POINT in_field{20, 12};
    ClientToScreen(field, &in_field);
    click(in_field);
    ASSERT_TRUE(settle([&] { return GetFocus() == field && x_focus_on(floater); }))
        << "the click left the field";
    click({200, 200});
    ASSERT_TRUE(settle([&] { return GetActiveWindow() == frame && x_focus_on(frame); }))
        << "the frame has no keys";
    window_manager_caught_up();
    quiet();
  }
  // Sent as a window manager offers a window the focus (WM_TAKE_FOCUS) at the time; not flushed.
  void offer_focus(Window w, Time time) {
    plat::testkit::x_protocol_message(observer, w, "WM_TAKE_FOCUS", {static_cast<long>(time)});
  }
  // Left button pressed and released at the screen point on the window, at the time, as a press a
  // window manager held in its grab reaches the program when it lets it go; not flushed.
  void late_click(HWND hwnd, POINT screen, Time time) {
    const Window w = presenter->x_window(hwnd);
    RECT window{};
    GetWindowRect(hwnd, &window);
    for (const bool down : {true, false}) {
      XEvent e{};
      e.xbutton.type = down ? ButtonPress : ButtonRelease;
      e.xbutton.window = w;
      e.xbutton.root = DefaultRootWindow(observer);
      e.xbutton.time = time;
      e.xbutton.x = screen.x - window.left;
      e.xbutton.y = screen.y - window.top;
      e.xbutton.button = Button1;
      e.xbutton.same_screen = True;
      XSendEvent(observer, w, False, NoEventMask, &e);
    }
  }
  // Now on the server's clock, as a change of a property of the observer's own window tells.
  Time server_time() {
    if (!stamp_window) stamp_window = XCreateSimpleWindow(observer, DefaultRootWindow(observer), 0, 0, 1, 1, 0, 0, 0);
    return plat::testkit::x_server_time(observer, stamp_window);
  }

  plat::testkit::session_t kit{[](const std::string& m) { ADD_FAILURE() << m; }};
  std::string name;
  std::unique_ptr<plat::x11::presenter_t> presenter;
  Display* observer = nullptr;
  Window stamp_window = 0;
};

TEST_P(x11_desktop_test, windows_tell_what_they_are_and_whose_they_are) {
  HWND frame = make("Grüße — Varnu", WS_OVERLAPPEDWINDOW, 0, {60, 40, 460, 340});
  HWND floater = make("Tools", WS_POPUP | WS_CAPTION | WS_THICKFRAME, WS_EX_TOOLWINDOW, {480, 40, 620, 200}, frame);
  HWND dialog = make("Settings", WS_POPUP | WS_CAPTION | WS_SYSMENU, 0, {120, 100, 320, 220}, frame);
  HWND list = CreateWindowExA(WS_EX_TOOLWINDOW | WS_EX_TOPMOST, "LISTBOX", "", WS_POPUP | WS_BORDER, 80, 360, 120,
                              60, frame, nullptr, nullptr, nullptr);
  HWND hover = make("tip", WS_POPUP | WS_BORDER, WS_EX_TOOLWINDOW, {300, 360, 360, 380});
  const auto art = picture_file(false, 16, {}, [](int x, int y) { return quarters(x, y, 16); });
  auto icon = static_cast<HICON>(plat::gdi::load_image(art.data(), art.size(), IMAGE_ICON, 16, 16, 0));
  ASSERT_NE(icon, nullptr);
  SendMessageA(frame, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(icon));
  for (HWND h : {frame, floater, dialog}) ShowWindow(h, SW_SHOW);
  for (HWND h : {list, hover}) ShowWindow(h, SW_SHOWNOACTIVATE);
  ASSERT_TRUE(settle([&] {
    for (HWND h : {frame, floater, dialog, list, hover}) {
      XWindowAttributes a{};
      if (!presenter->x_window(h) || !XGetWindowAttributes(observer, presenter->x_window(h), &a) ||
          a.map_state != IsViewable)
        return false;
    }
    return true;
  }));
  const Window xf = presenter->x_window(frame);

  struct {
    HWND hwnd;
    const char* type;
    bool override_redirect;
    Window transient_for;
  } cases[] = {{frame, "_NET_WM_WINDOW_TYPE_NORMAL", false, 0},
               {floater, "_NET_WM_WINDOW_TYPE_UTILITY", false, xf},
               {dialog, "_NET_WM_WINDOW_TYPE_DIALOG", false, xf},
               {list, "_NET_WM_WINDOW_TYPE_COMBO", true, 0},
               {hover, "_NET_WM_WINDOW_TYPE_TOOLTIP", true, 0}};
  for (const auto& c : cases) {
    const Window w = presenter->x_window(c.hwnd);
    char title[64] = {};
    GetWindowTextA(c.hwnd, title, sizeof title);
    SCOPED_TRACE(title);
    EXPECT_EQ(atom_names(w, "_NET_WM_WINDOW_TYPE"), std::vector<std::string>{c.type});
    XWindowAttributes a{};
    XGetWindowAttributes(observer, w, &a);
    EXPECT_EQ(a.override_redirect != False, c.override_redirect);
    Window owner = 0;
    EXPECT_EQ(XGetTransientForHint(observer, w, &owner) != 0, c.transient_for != 0);
    EXPECT_EQ(owner, c.transient_for);
    if (c.override_redirect) {
      EXPECT_TRUE(property(w, "WM_PROTOCOLS").items.empty()) << "a pop-up is not the window manager's";
      continue;
    }
    std::vector<std::string> protocols;
    for (long p : property(w, "WM_PROTOCOLS").items) protocols.push_back(atom_name(p));
    EXPECT_EQ(protocols, (std::vector<std::string>{"WM_DELETE_WINDOW", "WM_TAKE_FOCUS", "_NET_WM_PING"}));
    XClassHint hint{};
    ASSERT_TRUE(XGetClassHint(observer, w, &hint));
    EXPECT_STREQ(hint.res_name, "plat_gui_tests");  // the executable's name
    EXPECT_STREQ(hint.res_class, "Plat_gui_tests");
    XFree(hint.res_name);
    XFree(hint.res_class);
    EXPECT_EQ(property(w, "_NET_WM_PID").items, std::vector<long>{static_cast<long>(getpid())});
    char host[256] = {};
    gethostname(host, sizeof host - 1);
    EXPECT_EQ(property(w, "WM_CLIENT_MACHINE").text, host);
  }

  // A tool window is in no task bar and no switcher, as on Windows; the others are.
  for (HWND h : {frame, floater, dialog}) {
    const auto states = atom_names(presenter->x_window(h), "_NET_WM_STATE");
    const bool tool = h == floater;
    for (const char* skip : {"_NET_WM_STATE_SKIP_TASKBAR", "_NET_WM_STATE_SKIP_PAGER"})
      EXPECT_EQ(std::count(states.begin(), states.end(), skip), tool ? 1 : 0)
          << skip << (tool ? " missing on the floater" : " on a window that is no tool window");
  }

  // The name in UTF-8, and WM_NAME as Latin-1 where the title fits it.
  EXPECT_EQ(property(xf, "_NET_WM_NAME").text, "Grüße — Varnu");
  EXPECT_EQ(property(xf, "_NET_WM_NAME").type, "UTF8_STRING");
  SetWindowTextA(frame, "Straße");
  ASSERT_TRUE(settle([&] { return property(xf, "_NET_WM_NAME").text == "Straße"; }));
  EXPECT_EQ(property(xf, "_NET_WM_NAME").text, "Straße");
  EXPECT_EQ(property(xf, "WM_NAME").type, "STRING");
  EXPECT_EQ(property(xf, "WM_NAME").text, "Stra\xdf" "e");

  // The icon's picture, its alpha not premultiplied.
  const auto pixels = property(xf, "_NET_WM_ICON").items;
  ASSERT_EQ(pixels.size(), 2u + 16 * 16);
  EXPECT_EQ(pixels[0], 16);
  EXPECT_EQ(pixels[1], 16);
  for (int y : {0, 15})
    for (int x : {0, 15})
      EXPECT_EQ(static_cast<std::uint32_t>(pixels[2 + y * 16 + x]), quarters(x, y, 16)) << x << "," << y;

  // A modal loop marks its window modal while it runs.
  bool modal_seen = false;
  {
    plat::wnd::modal_loop_t loop(dialog, frame);
    kit.when_idle([&] {
      modal_seen = settle([&] {
        const auto state = atom_names(presenter->x_window(dialog), "_NET_WM_STATE");
        return std::find(state.begin(), state.end(), "_NET_WM_STATE_MODAL") != state.end();
      });
      loop.end(0);
    });
    loop.run();
  }
  EXPECT_TRUE(modal_seen);
  EXPECT_TRUE(settle([&] {
    const auto state = atom_names(presenter->x_window(dialog), "_NET_WM_STATE");
    return std::find(state.begin(), state.end(), "_NET_WM_STATE_MODAL") == state.end();
  }));
  DestroyIcon(icon);
}

// A window is on the screen, framed and erased, as soon as it is shown, while the program neither
// takes a message nor reads an X event (busy opening a document): with a window manager, which
// maps it in its own time, as without one.
TEST_P(x11_desktop_test, a_shown_window_appears_drawn_while_the_program_is_busy) {
  WNDCLASSEXA wc{};
  wc.cbSize = sizeof wc;
  wc.lpfnWndProc = DefWindowProcA;
  wc.hbrBackground = reinterpret_cast<HBRUSH>(static_cast<INT_PTR>(COLOR_INFOBK + 1));
  wc.lpszClassName = "desk_busy";
  ASSERT_NE(RegisterClassExA(&wc), 0);
  HWND frame = CreateWindowExA(0, "desk_busy", "Busy", WS_OVERLAPPEDWINDOW, 60, 40, 300, 200, nullptr, nullptr,
                               nullptr, nullptr);
  ShowWindow(frame, SW_SHOW);
  const Window xw = presenter->x_window(frame);
  ASSERT_NE(xw, 0u);
  POINT client{150, 100};
  ClientToScreen(frame, &client);
  RECT r{};
  GetWindowRect(frame, &r);
  const COLORREF c = GetSysColor(COLOR_INFOBK);
  const unsigned long background = static_cast<unsigned long>(GetRValue(c) << 16 | GetGValue(c) << 8 | GetBValue(c));
  unsigned long seen_pixel = 0;
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  bool drawn = false;
  while (!drawn && std::chrono::steady_clock::now() < until) {
    XWindowAttributes a{};
    if (XGetWindowAttributes(observer, xw, &a) && a.map_state == IsViewable) {
      if (XImage* image = XGetImage(observer, xw, client.x - r.left, client.y - r.top, 1, 1, AllPlanes, ZPixmap)) {
        seen_pixel = XGetPixel(image, 0, 0) & 0xffffff;
        XDestroyImage(image);
      }
      drawn = seen_pixel == background;
    }
    if (!drawn) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_TRUE(drawn) << std::hex << "the client area shows " << seen_pixel;
  settle([] { return false; }, 100);  // the presenter catches up before the window goes
  DestroyWindow(frame);
}

TEST_P(x11_desktop_test, a_close_from_the_desktop_is_the_window_s_own_close_and_pings_are_answered) {
  HWND frame = make("Main", WS_OVERLAPPEDWINDOW, 0, {60, 40, 460, 340});
  HWND dialog = make("Dialog", WS_POPUP | WS_CAPTION | WS_SYSMENU, 0, {120, 100, 320, 220}, frame);
  ShowWindow(frame, SW_SHOW);
  ShowWindow(dialog, SW_SHOW);
  ASSERT_TRUE(settle([&] { return presenter->x_window(frame) && presenter->x_window(dialog); }));
  quiet();

  // A ping, as a window manager checks that a program answers: the answer comes back on the root.
  XSelectInput(observer, DefaultRootWindow(observer), SubstructureNotifyMask);
  XEvent ping{};
  ping.xclient.type = ClientMessage;
  ping.xclient.window = presenter->x_window(frame);
  ping.xclient.message_type = atom("WM_PROTOCOLS");
  ping.xclient.format = 32;
  ping.xclient.data.l[0] = static_cast<long>(atom("_NET_WM_PING"));
  ping.xclient.data.l[1] = 4242;
  ping.xclient.data.l[2] = static_cast<long>(presenter->x_window(frame));
  XSendEvent(observer, presenter->x_window(frame), False, NoEventMask, &ping);
  XFlush(observer);
  bool answered = false;
  EXPECT_TRUE(settle([&] {
    while (XPending(observer)) {
      XEvent e;
      XNextEvent(observer, &e);
      answered = answered || (e.type == ClientMessage && e.xclient.window == DefaultRootWindow(observer) &&
                              e.xclient.data.l[0] == static_cast<long>(atom("_NET_WM_PING")) &&
                              e.xclient.data.l[1] == 4242);
    }
    return answered;
  })) << "no answer to the ping";
  XSelectInput(observer, DefaultRootWindow(observer), NoEventMask);

  // While a modal window of its own is open, the frame does not close: the dialog comes forward.
  EnableWindow(frame, FALSE);
  close_from_desktop(presenter->x_window(frame));
  quiet();
  EXPECT_EQ(count(frame, WM_CLOSE), 0u);
  EXPECT_TRUE(IsWindow(frame));
  EXPECT_EQ(GetActiveWindow(), dialog);

  // The dialog's close is its close box's: WM_SYSCOMMAND SC_CLOSE, then WM_CLOSE.
  close_from_desktop(presenter->x_window(dialog));
  ASSERT_TRUE(settle([&] { return !IsWindow(dialog); }));
  std::vector<UINT> closing;
  for (UINT m : seen[dialog])
    if (m == WM_SYSCOMMAND || m == WM_CLOSE) closing.push_back(m);
  EXPECT_EQ(closing, (std::vector<UINT>{WM_SYSCOMMAND, WM_CLOSE}));
  EnableWindow(frame, TRUE);
  close_from_desktop(presenter->x_window(frame));
  ASSERT_TRUE(settle([&] { return !IsWindow(frame); }));
  EXPECT_EQ(count(frame, WM_SYSCOMMAND), 1u);
  EXPECT_EQ(count(frame, WM_CLOSE), 1u);
}

bool same(const RECT& a, const RECT& b) {
  return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

std::string text(const RECT& r) {
  return std::to_string(r.left) + "," + std::to_string(r.top) + "," + std::to_string(r.right) + "," +
         std::to_string(r.bottom);
}

TEST_P(x11_desktop_test, moves_and_sizes_made_outside_arrive_as_wm_move_and_wm_size) {
  HWND frame = shown_frame({60, 40, 360, 240});
  ASSERT_NE(presenter->x_window(frame), 0u);
  const Window xw = presenter->x_window(frame);
  seen.clear();
  const RECT to{150, 120, 570, 450};
  if (managed())  // moved and sized as a pager or task bar asks the window manager
    root_message(xw, "_NET_MOVERESIZE_WINDOW", {StaticGravity | 0xF00 | (2 << 12), 150, 120, 420, 330});
  else  // another client moves it
    XMoveResizeWindow(observer, xw, 150, 120, 420, 330);
  RECT now{};
  ASSERT_TRUE(settle([&] { return GetWindowRect(frame, &now) && same(now, to); })) << text(now);
  quiet();
  EXPECT_EQ(text(on_screen(xw)), text(to)) << "the layer asked nothing back";
  EXPECT_GE(count(frame, WM_MOVE), 1u);
  EXPECT_GE(count(frame, WM_SIZE), 1u);
  // The client area repainted at its new size, up to the new bottom right corner.
  RECT client{};
  GetClientRect(frame, &client);
  POINT corner{client.right - 1, client.bottom - 1};
  ClientToScreen(frame, &corner);
  ASSERT_TRUE(settle([&] {
    XImage* image = XGetImage(observer, xw, corner.x - to.left, corner.y - to.top, 1, 1, AllPlanes, ZPixmap);
    if (!image) return false;
    const unsigned long pixel = XGetPixel(image, 0, 0) & 0xFFFFFF;
    XDestroyImage(image);
    return pixel == 0x008080;
  }));
}

// The layer's caption dragged by (80, 50), then the frame's bottom right corner by (-40, -30): the
// window lies where the button came up, on the layer and on the server, and the button is up. So
// too when the program reads the drag only once it is over (the layer's loop then reads each step
// after it moved the window for the one before), and when the window manager, handed the drag,
// gets to it only after the button came up here: it is told to let go, and does not keep the
// pointer to move the window by later motion.
TEST_P(x11_desktop_test, the_layer_s_caption_and_border_move_and_size_the_window) {
  const struct {
    const char* how;
    drag_t way;
  } cases[] = {{"followed", drag_t::followed},
               {"read once over", drag_t::busy},
               {"taken late", drag_t::taken_late}};
  for (const auto& c : cases) {
    if (c.way == drag_t::taken_late && !managed()) continue;  // nothing is handed on
    SCOPED_TRACE(c.how);
    HWND frame = shown_frame({60, 40, 360, 240});
    ASSERT_NE(presenter->x_window(frame), 0u);
    const Window xw = presenter->x_window(frame);
    // On the caption; a window manager runs the move where there is one.
    drag({160, 40 + GetSystemMetrics(SM_CYFRAME) + GetSystemMetrics(SM_CYCAPTION) / 2},
         {240, 90 + GetSystemMetrics(SM_CYFRAME) + GetSystemMetrics(SM_CYCAPTION) / 2}, c.way);
    RECT now{};
    ASSERT_TRUE(settle([&] { return GetWindowRect(frame, &now) && same(now, RECT{140, 90, 440, 290}); }))
        << text(now);
    window_manager_caught_up();
    // On the bottom right corner of the frame, inwards: the button comes up over the window, where
    // the program reads it when the window manager did not take the pointer.
    drag({438, 288}, {398, 258}, c.way);
    ASSERT_TRUE(settle([&] { return GetWindowRect(frame, &now) && same(now, RECT{140, 90, 400, 260}); }))
        << text(now);
    window_manager_caught_up();
    quiet();
    EXPECT_EQ(text(on_screen(xw)), text(now));
    EXPECT_EQ(GetAsyncKeyState(VK_LBUTTON), 0) << "the button is up after the drag";
    // Nobody holds the pointer after the drag, and the window stays where it is as it moves.
    const Window root = DefaultRootWindow(observer);
    EXPECT_EQ(XGrabPointer(observer, root, False, PointerMotionMask, GrabModeAsync, GrabModeAsync, None, None,
                           CurrentTime),
              GrabSuccess)
        << "the pointer is held after the drag";
    XUngrabPointer(observer, CurrentTime);
    pointer_to({600, 500});
    window_manager_caught_up();
    quiet();
    EXPECT_EQ(text(on_screen(xw)), text(now)) << "moved after the drag";
    if (managed() && c.way == drag_t::followed) {
      // Motion read after the window manager took the pointer, sent before that and so saying the
      // button is held: the window manager has its release, and the button stays up here.
      XEvent e{};
      e.xmotion.type = MotionNotify;
      e.xmotion.window = xw;
      e.xmotion.root = root;
      e.xmotion.x = 100;
      e.xmotion.y = 100;
      e.xmotion.state = Button1Mask;
      e.xmotion.same_screen = True;
      XSendEvent(observer, xw, False, NoEventMask, &e);
      XSync(observer, False);
      quiet();
      EXPECT_EQ(GetAsyncKeyState(VK_LBUTTON), 0)
          << "held again by motion sent before the window manager's move";
    }
    DestroyWindow(frame);
    settle([&] { return presenter->x_window(frame) == 0; });
  }
}

TEST_P(x11_desktop_test, a_dialog_stays_above_its_owner_and_a_modal_one_keeps_the_keys) {
  HWND frame = make("Main", WS_OVERLAPPEDWINDOW, 0, {40, 40, 540, 440});
  HWND dialog = make("Dialog", WS_POPUP | WS_CAPTION | WS_SYSMENU, 0, {300, 200, 560, 360}, frame);
  HWND edit = CreateWindowExA(0, "EDIT", "", WS_CHILD | WS_VISIBLE | WS_BORDER | ES_AUTOHSCROLL, 10, 10, 200, 24,
                              dialog, nullptr, nullptr, nullptr);
  ShowWindow(frame, SW_SHOW);
  ShowWindow(dialog, SW_SHOW);
  ASSERT_TRUE(settle([&] { return presenter->x_window(frame) && presenter->x_window(dialog); }));
  // The window manager focuses each new window in turn; each focus moves the activation, and a
  // plain window activated takes the keyboard focus itself: the edit gets it once that is over.
  window_manager_caught_up();
  quiet();
  SetFocus(edit);
  const Window xf = presenter->x_window(frame), xd = presenter->x_window(dialog);
  const KeyCode a = code_for(XK_a), b = code_for(XK_b);
  bool above = false, typed = false;
  Window focus = 0;
  {
    plat::wnd::modal_loop_t loop(dialog, frame);
    kit.when_idle([&] {
      click({100, 300});  // on the frame, beside the dialog
      window_manager_caught_up();
      quiet();
      above = plat::testkit::x_above(observer, xd, xf);
      // Keys go where X has the focus: typed once the window manager's focus change settled.
      settle([&] {
        int revert = 0;
        XGetInputFocus(observer, &focus, &revert);
        return !managed() || focus == xd;
      });
      tap(a);
      tap(b);
      char text[16] = {};
      typed = settle([&] { return GetWindowTextA(edit, text, sizeof text) && std::string(text) == "ab"; });
      int revert = 0;
      XGetInputFocus(observer, &focus, &revert);
      loop.end(0);
    });
    loop.run();
  }
  EXPECT_TRUE(above) << "the dialog went behind its owner";
  EXPECT_TRUE(typed) << "keys typed after the click did not reach the modal dialog";
  if (managed()) {
    EXPECT_EQ(focus, xd) << "the window manager's focus is not on the modal dialog";
  }
  EXPECT_EQ(GetActiveWindow(), dialog);
}

// Another program's window made active by the window manager deactivates the layer's (as another
// application's would); a click brings it back. Without a window manager nothing moves the focus.
TEST_P(x11_desktop_test, another_program_takes_the_activation_and_a_click_gives_it_back) {
  HWND frame = shown_frame({60, 40, 460, 340});
  ASSERT_NE(presenter->x_window(frame), 0u);
  ASSERT_EQ(GetActiveWindow(), frame);
  Window other = XCreateSimpleWindow(observer, DefaultRootWindow(observer), 600, 400, 200, 150, 0, 0, 0xFFFFFF);
  XWMHints hints{};
  hints.flags = InputHint;
  hints.input = True;
  XSetWMHints(observer, other, &hints);
  XMapWindow(observer, other);
  XSync(observer, False);
  if (!managed()) {
    settle([&] {
      XWindowAttributes a{};
      return XGetWindowAttributes(observer, other, &a) && a.map_state == IsViewable;
    });
    XSetInputFocus(observer, other, RevertToParent, CurrentTime);
    quiet();
    EXPECT_EQ(GetActiveWindow(), frame);
    XDestroyWindow(observer, other);
    return;
  }
  root_message(other, "_NET_ACTIVE_WINDOW", {2, CurrentTime, 0});
  EXPECT_TRUE(settle([&] { return GetActiveWindow() == nullptr; })) << "still active beside another program";
  EXPECT_GE(count(frame, WM_ACTIVATE), 2u);
  click({260, 200});
  EXPECT_TRUE(settle([&] { return GetActiveWindow() == frame; })) << "a click did not activate it again";
  XDestroyWindow(observer, other);
}

// A frame's own menu, opened by a click on its bar and an entry chosen by a click, leaves the
// frame active all along: while the menu is open the frame's caption is shown in the active colour
// on the server, and the frame keeps X's keyboard focus and hears no WM_ACTIVATE at all.
TEST_P(x11_desktop_test, a_frame_stays_active_with_its_menu_open) {
  HWND frame = make("Main", WS_OVERLAPPEDWINDOW, 0, {60, 40, 460, 340});
  HMENU bar = CreateMenu(), file = CreatePopupMenu();
  AppendMenuA(file, MF_STRING, 1, "&New");
  AppendMenuA(file, MF_STRING, 2, "E&xit");
  AppendMenuA(bar, MF_POPUP, reinterpret_cast<UINT_PTR>(file), "&File");
  SetMenu(frame, bar);
  ShowWindow(frame, SW_SHOW);
  ASSERT_TRUE(settle([&] { return x_focus_on(frame); }));
  window_manager_caught_up();
  quiet();
  const Window xf = presenter->x_window(frame);
  POINT client{0, 0};
  ClientToScreen(frame, &client);
  // The caption's pixels as the server shows them, in a column clear of the title and the bar's
  // highlighted entry (whose colour is the active caption's): those in each caption colour.
  const auto caption = [&] {
    const auto x_pixel = [](DWORD colour) {
      return static_cast<unsigned long>(GetRValue(colour)) << 16 | GetGValue(colour) << 8 | GetBValue(colour);
    };
    std::pair<int, int> counts{0, 0};
    XImage* image = XGetImage(observer, xf, 300, 0, 1, static_cast<unsigned>(client.y - 40), AllPlanes, ZPixmap);
    if (!image) return counts;
    for (int y = 0; y < client.y - 40; ++y) {
      const unsigned long p = XGetPixel(image, 0, y) & 0xFFFFFF;
      if (p == x_pixel(GetSysColor(COLOR_ACTIVECAPTION))) ++counts.first;
      if (p == x_pixel(GetSysColor(COLOR_INACTIVECAPTION))) ++counts.second;
    }
    XDestroyImage(image);
    return counts;
  };
  ASSERT_GT(caption().first, 0) << "the caption is not shown active before the menu";
  const std::size_t activations = count(frame, WM_ACTIVATE);
  std::pair<int, int> during{};
  bool focused_during = false;
  plat::wnd::modal_answer_t choose;
  choose.action = [&](HWND menu) {
    // The menu's loop is idle: what its opening drew is on the server.
    XSync(presenter->display(), False);
    during = caption();
    focused_during = x_focus_on(frame);
    RECT shown{};
    GetWindowRect(menu, &shown);
    click({shown.left + 30, shown.top + 11});  // "New"
    quiet();
  };
  kit.expect_modal("popup_menu", "", "", choose);
  click({client.x + 12, client.y - 8});  // "File" on the bar
  ASSERT_TRUE(settle([&] { return count(frame, WM_COMMAND) > 0; })) << "New was not chosen";
  EXPECT_GT(during.first, 0) << "the caption is not shown active with the menu open";
  EXPECT_EQ(during.second, 0) << "the caption is shown inactive with the menu open";
  EXPECT_TRUE(focused_during) << "X's keyboard focus left the frame for its menu";
  quiet();
  EXPECT_EQ(count(frame, WM_ACTIVATE), activations) << "the frame was deactivated and activated again";
  EXPECT_EQ(GetActiveWindow(), frame);
  EXPECT_TRUE(x_focus_on(frame));
  EXPECT_GT(caption().first, 0) << "the caption is not shown active after the menu";
}

// The layer's minimise is the window manager's icon where one runs, and the window manager's
// restore (a task bar) restores the layer's window.
TEST_P(x11_desktop_test, minimising_and_restoring_go_through_the_window_manager) {
  HWND frame = shown_frame({60, 40, 460, 340});
  ASSERT_NE(presenter->x_window(frame), 0u);
  const Window xw = presenter->x_window(frame);
  const auto viewable = [&] {
    XWindowAttributes a{};
    return XGetWindowAttributes(observer, xw, &a) && a.map_state == IsViewable;
  };
  SendMessageA(frame, WM_SYSCOMMAND, SC_MINIMIZE, 0);  // the layer's minimise box
  ASSERT_TRUE(settle([&] { return IsIconic(frame) && (managed() ? !viewable() : true); }));
  if (managed()) {
    EXPECT_EQ(property(xw, "WM_STATE").items.at(0), IconicState);
    root_message(xw, "_NET_ACTIVE_WINDOW", {2, CurrentTime, 0});  // as a task bar restores it
  } else {
    SendMessageA(frame, WM_SYSCOMMAND, SC_RESTORE, 0);
  }
  RECT now{};
  EXPECT_TRUE(settle([&] {
    return !IsIconic(frame) && viewable() && GetWindowRect(frame, &now) && same(now, RECT{60, 40, 460, 340});
  })) << text(now);
  quiet();
  EXPECT_EQ(text(on_screen(xw)), "60,40,460,340");
}

TEST_P(x11_desktop_test, keys_type_through_the_input_method_with_dead_keys_and_compose) {
  HWND frame = make("Main", WS_OVERLAPPEDWINDOW, 0, {60, 40, 460, 240});
  HWND edit = CreateWindowExA(0, "EDIT", "", WS_CHILD | WS_VISIBLE | WS_BORDER | ES_AUTOHSCROLL, 10, 10, 300, 24,
                              frame, nullptr, nullptr, nullptr);
  ShowWindow(frame, SW_SHOW);
  SetFocus(edit);
  ASSERT_TRUE(presenter->input_method()) << "no X input method opened";
  // Keys for what a US map lacks, as a user's keyboard map would have them.
  const KeyCode e_acute = code_for(XK_eacute), sharp_s = code_for(XK_ssharp), dead_acute = code_for(XK_dead_acute),
                compose = code_for(XK_Multi_key), e = code_for(XK_e), o = code_for(XK_o), slash = code_for(XK_slash),
                shift = code_for(XK_Shift_L), a = code_for(XK_a), back = code_for(XK_BackSpace);
  ASSERT_TRUE(e_acute && sharp_s && dead_acute && compose);
  ASSERT_TRUE(settle([&] { return x_focus_on(frame); }));
  quiet();
  for (KeyCode k : {e_acute, sharp_s, dead_acute, e, compose, o, slash}) tap(k);
  key(shift, true);
  tap(a);
  key(shift, false);
  char text[64] = {};
  EXPECT_TRUE(settle([&] { return GetWindowTextA(edit, text, sizeof text) && std::string(text) == "éßéøA"; }))
      << text;
  // Backspace takes whole characters.
  tap(back);
  tap(back);
  EXPECT_TRUE(settle([&] { return GetWindowTextA(edit, text, sizeof text) && std::string(text) == "éßé"; })) << text;
}

// A window manager's shortcut (Alt+F4) takes a key, and the release of the key held with it may
// go to another client: once the program has the keyboard back, the key reads as up, and keys
// typed then are plain keys (Escape is no system key). Without a window manager, another client
// grabs the keyboard as a shortcut's owner does.
TEST_P(x11_desktop_test, a_key_released_while_another_client_had_the_keyboard_reads_as_up) {
  HWND frame = make("Main", WS_OVERLAPPEDWINDOW, 0, {60, 40, 460, 340});
  // Asked to close, it stays, as a program does whose user cancels the question.
  SetWindowLongPtrA(frame, GWLP_WNDPROC,
                    reinterpret_cast<LONG_PTR>(+[](HWND h, UINT m, WPARAM w, LPARAM l) -> LRESULT {
                      if (m != WM_CLOSE) return record_proc(h, m, w, l);
                      seen[h].push_back(m);
                      return 0;
                    }));
  ShowWindow(frame, SW_SHOW);
  SetFocus(frame);
  ASSERT_TRUE(settle([&] { return x_focus_on(frame); }));
  quiet();
  const auto alt_down = [] { return (GetAsyncKeyState(VK_MENU) & 0x8000) != 0; };
  const KeyCode alt = code_for(XK_Alt_L), f4 = code_for(XK_F4);
  key(alt, true);
  ASSERT_TRUE(settle(alt_down)) << "the program did not see Alt go down";
  // Alt goes up while the other client holds the keyboard: the window manager while F4 is down
  // (a hand rolls off the keys), or the client's grab.
  if (managed()) {
    key(f4, true);
  } else {
    ASSERT_EQ(XGrabKeyboard(observer, DefaultRootWindow(observer), False, GrabModeAsync, GrabModeAsync,
                            CurrentTime),
              GrabSuccess);
    XSync(observer, False);
  }
  key(alt, false);
  if (managed()) {
    key(f4, false);
    ASSERT_TRUE(settle([&] { return count(frame, WM_CLOSE) == 1; })) << "Alt+F4 did not close";
  } else {
    XUngrabKeyboard(observer, CurrentTime);
  }
  EXPECT_TRUE(settle([&] { return !alt_down(); })) << "Alt still reads as held";
  EXPECT_EQ(GetKeyState(VK_MENU) & 0x8000, 0);

  plat::testkit::trace_t trace;
  tap(code_for(XK_Escape));
  const auto keys = [&] { return trace.lines({WM_KEYDOWN, WM_SYSKEYDOWN, WM_KEYUP, WM_SYSKEYUP}); };
  EXPECT_TRUE(settle([&] { return keys().size() == 2; }));
  EXPECT_EQ(keys(), (std::vector<std::string>{"desk_window WM_KEYDOWN", "desk_window WM_KEYUP"}));
}

// A program's first window, shown before any input of the user's (a start), takes the keyboard as
// the window manager maps it (or, without one, from the program itself), and the program asks the
// window manager for no activation: a request then would carry no time of the user's, which a
// window manager that keeps windows from stealing the focus refuses or distrusts.
TEST_P(x11_desktop_test, a_window_shown_before_any_input_is_asked_of_nobody) {
  const Window root = DefaultRootWindow(observer);
  XSelectInput(observer, root, SubstructureNotifyMask);
  XSync(observer, False);
  HWND frame = make("Main", WS_OVERLAPPEDWINDOW, 0, {60, 40, 460, 340});
  ShowWindow(frame, SW_SHOW);
  EXPECT_TRUE(settle([&] { return GetActiveWindow() == frame && x_focus_on(frame); }))
      << "the frame did not get the keyboard";
  window_manager_caught_up();
  quiet();
  std::vector<long> times;  // of each activation asked by an application
  while (XPending(observer)) {
    XEvent e;
    XNextEvent(observer, &e);
    if (e.type == ClientMessage && e.xclient.message_type == atom("_NET_ACTIVE_WINDOW") && e.xclient.data.l[0] == 1)
      times.push_back(e.xclient.data.l[1]);
  }
  XSelectInput(observer, root, NoEventMask);
  EXPECT_EQ(times, std::vector<long>{}) << "activations asked, at these times";
}

// A window the window manager activates itself (as a pager asks, as a click gives a floater its
// field back) becomes the layer's active window without the program asking the window manager for
// it again: such a request, of an older time, would come after the user's next change of window
// and take the focus back there. Without a window manager the program moves the focus itself, and
// asks nobody.
TEST_P(x11_desktop_test, the_window_manager_s_own_activation_is_followed_not_asked_back) {
  HWND first = shown_frame({40, 40, 440, 340});
  HWND second = shown_frame({480, 40, 880, 340});
  HWND field = nullptr;
  HWND floater = shown_floater({480, 380, 780, 520}, second, field, SW_SHOW);
  ASSERT_NE(presenter->x_window(floater), 0u);
  // The field typed into once: a click on it.
  POINT in_field{20, 12};
  ClientToScreen(field, &in_field);
  click(in_field);
  ASSERT_TRUE(settle([&] { return GetFocus() == field && x_focus_on(floater); })) << "the click left the field";
  window_manager_caught_up();
  quiet();
  // What the program asks the window manager from here on, as a window manager reads it.
  XSelectInput(observer, DefaultRootWindow(observer), SubstructureNotifyMask);
  XSync(observer, False);
  const auto asked = [&] {
    std::vector<Window> out;
    while (XPending(observer)) {
      XEvent e;
      XNextEvent(observer, &e);
      if (e.type == ClientMessage && e.xclient.message_type == atom("_NET_ACTIVE_WINDOW") &&
          e.xclient.data.l[0] == 1)  // from an application
        out.push_back(e.xclient.window);
    }
    return out;
  };
  asked();
  const struct {
    const char* how;
    HWND window, focus;
  } cases[] = {{"a frame", first, first},
               {"another frame", second, second},
               {"a floater, its field focused again", floater, field}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.how);
    if (managed())  // as a pager asks
      root_message(presenter->x_window(c.window), "_NET_ACTIVE_WINDOW", {2, CurrentTime, 0});
    else if (c.window == floater)
      SetFocus(c.focus);
    else
      SetForegroundWindow(c.window);
    EXPECT_TRUE(settle([&] { return GetActiveWindow() == c.window && GetFocus() == c.focus && x_focus_on(c.window); }))
        << "not followed";
    window_manager_caught_up();
    quiet();
    EXPECT_EQ(asked(), std::vector<Window>{}) << "the program asked a window manager for an activation";
  }
  XSelectInput(observer, DefaultRootWindow(observer), NoEventMask);
}

// Cases that only a window manager gives a meaning to (WM_STATE is a window manager's), run with
// one alone: without one they would assert nothing.
class x11_managed_desktop_test : public x11_desktop_test {
protected:
  struct frame_and_floater_t {
    HWND frame = nullptr, floater = nullptr, field = nullptr;  // the floater's field
    Window xframe = 0, xfloater = 0;
  };
  // `check` on a frame and its floater, shown and settled: the floater a transient of the frame,
  // then a window that says it belongs to none. The frame goes after each.
  void with_frame_and_floater(const std::function<void(const frame_and_floater_t&)>& check) {
    for (const bool transient : {true, false}) {
      SCOPED_TRACE(transient ? "a transient of its frame" : "a window of its own to the window manager");
      frame_and_floater_t w;
      w.frame = shown_frame({40, 40, 440, 340});
      w.floater = shown_floater({480, 40, 780, 180}, w.frame, w.field, SW_SHOWNOACTIVATE);
      w.xframe = presenter->x_window(w.frame);
      w.xfloater = presenter->x_window(w.floater);
      ASSERT_NE(w.xfloater, 0u);
      if (!transient) {
        XDeleteProperty(observer, w.xfloater, XA_WM_TRANSIENT_FOR);
        window_manager_caught_up();
      }
      check(w);
      DestroyWindow(w.frame);
      quiet();
      if (HasFatalFailure()) return;
    }
  }
  bool viewable(Window window) {
    XWindowAttributes a{};
    return XGetWindowAttributes(observer, window, &a) && a.map_state == IsViewable;
  }
  // The frame minimised, its floater hidden with it, neither on the screen; or both back.
  bool minimised_together(const frame_and_floater_t& w) {
    return settle([&] {
      return IsIconic(w.frame) && !IsWindowVisible(w.floater) && !viewable(w.xframe) && !viewable(w.xfloater);
    });
  }
  // See a_group_minimised_with_a_box_up_or_one_opening_asks_none_of_its_windows_forward.
  void group_minimised_with_a_box(const frame_and_floater_t& w, bool refused);
  bool back_together(const frame_and_floater_t& w) {
    return settle([&] {
      return !IsIconic(w.frame) && IsWindowVisible(w.floater) && viewable(w.xframe) && viewable(w.xfloater);
    });
  }
};

// A window's WM_STATE set Iconic and, 50 ms later, Normal again by the window manager (kwin does so
// as it maps a window) or by any client, while the program is busy (it reads both before it gets
// to the first): the layer takes each state as it comes, and the window ends restored, neither
// asked of the window manager again (WM_CHANGE_STATE, a map) nor activated. The keys stay where
// the user put them, in the frame or in a floater's field.
TEST_P(x11_managed_desktop_test, a_state_set_by_the_window_manager_is_taken_without_asking_back) {
  HWND frame = shown_frame({40, 40, 440, 340});
  HWND field = nullptr;
  HWND floater = shown_floater({480, 40, 780, 180}, frame, field, SW_SHOWNOACTIVATE);
  ASSERT_NE(presenter->x_window(floater), 0u);
  const Window xf = presenter->x_window(floater);
  // As a window manager minimises and restores a window: hidden in _NET_WM_STATE, then WM_STATE.
  const auto set_state = [&](long state) {
    long hidden = static_cast<long>(atom("_NET_WM_STATE_HIDDEN"));
    XChangeProperty(observer, xf, atom("_NET_WM_STATE"), XA_ATOM, 32, PropModeReplace,
                    reinterpret_cast<unsigned char*>(&hidden), state == IconicState ? 1 : 0);
    long items[2] = {state, None};
    XChangeProperty(observer, xf, atom("WM_STATE"), atom("WM_STATE"), 32, PropModeReplace,
                    reinterpret_cast<unsigned char*>(items), 2);
    XSync(observer, False);
  };
  POINT in_frame{200, 200}, in_field{20, 12};
  ClientToScreen(field, &in_field);
  const struct {
    const char* how;
    POINT click;
    HWND active, focus;
  } cases[] = {{"the keys in the frame", in_frame, frame, frame}, {"the keys in the floater's field", in_field, floater, field}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.how);
    click(c.click);
    ASSERT_TRUE(settle([&] { return GetActiveWindow() == c.active && GetFocus() == c.focus && x_focus_on(c.active); }))
        << "the click did not put the keys there";
    window_manager_caught_up();
    quiet();
    XSelectInput(observer, DefaultRootWindow(observer), SubstructureNotifyMask);
    XSync(observer, False);
    // Read by the program's X thread while this one, its user-interface thread, takes no input.
    presenter->start_thread();
    set_state(IconicState);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    set_state(NormalState);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    settle([] { return false; }, 300);
    presenter->stop_thread();
    window_manager_caught_up();
    quiet();
    std::vector<std::string> asked;
    while (XPending(observer)) {
      XEvent e;
      XNextEvent(observer, &e);
      if (e.type != ClientMessage) continue;
      const std::string type = atom_name(static_cast<long>(e.xclient.message_type));
      if ((type == "_NET_ACTIVE_WINDOW" && e.xclient.data.l[0] == 1) || type == "WM_CHANGE_STATE")
        asked.push_back(type + (e.xclient.window == xf ? " for the floater" : " for another window"));
    }
    XSelectInput(observer, DefaultRootWindow(observer), NoEventMask);
    EXPECT_EQ(asked, std::vector<std::string>{}) << "the program asked the window manager";
    EXPECT_FALSE(IsIconic(floater)) << "the floater stays minimised";
    EXPECT_EQ(GetActiveWindow(), c.active);
    EXPECT_EQ(GetFocus(), c.focus);
    EXPECT_TRUE(x_focus_on(c.active)) << "X's keyboard focus moved";
    XWindowAttributes a{};
    EXPECT_TRUE(XGetWindowAttributes(observer, xf, &a) && a.map_state == IsViewable) << "the floater is not shown";
  }
}

// The frame active, X's focus on another client's window for a moment (a window manager's own
// holds it so). A press on a floater's field that reaches the program after an offer of the focus
// it answered (X's focus back to the frame), though the press came first (a window manager held it
// in a grab while it offered, and the program answered before it read the press): the floater
// gets the keys all the same, X's focus with it. The program's requests carry the offer's time,
// the latest it asked at; at the press's, the server would drop them.
TEST_P(x11_desktop_test, a_press_read_after_an_offer_it_came_before_still_moves_the_keys) {
  HWND frame = shown_frame({40, 40, 440, 340});
  HWND field = nullptr;
  HWND floater = shown_floater({480, 40, 780, 180}, frame, field, SW_SHOWNOACTIVATE);
  const Window xf = presenter->x_window(floater);
  ASSERT_NE(xf, 0u);
  click({200, 200});
  ASSERT_TRUE(settle([&] { return GetActiveWindow() == frame && x_focus_on(frame); }))
      << "the frame has no keys";
  window_manager_caught_up();
  quiet();
  XSetWindowAttributes unmanaged{};
  unmanaged.override_redirect = True;
  const Window root = DefaultRootWindow(observer);
  const Window other = XCreateWindow(observer, root, 900, 600, 40, 40, 0, CopyFromParent, InputOutput,
                                     CopyFromParent, CWOverrideRedirect, &unmanaged);
  XMapWindow(observer, other);
  XSync(observer, False);
  XSetInputFocus(observer, other, RevertToParent, CurrentTime);
  ASSERT_TRUE(settle([&] {
    Window focus = 0;
    int revert = 0;
    XGetInputFocus(observer, &focus, &revert);
    return focus == other;
  }));
  quiet();
  ASSERT_EQ(GetActiveWindow(), frame);
  XSelectInput(observer, root, SubstructureNotifyMask);
  const Time pressed = server_time();
  std::this_thread::sleep_for(std::chrono::milliseconds(5));
  const Time offered = server_time();
  offer_focus(xf, offered);
  XFlush(observer);
  // Answered: the frame has the keys again, at the offer's time.
  EXPECT_TRUE(settle([&] { return GetActiveWindow() == frame && x_focus_on(frame); }));
  // Pressed and released on the field, at the press's time, as the window manager let it go.
  POINT in_field{20, 12};
  ClientToScreen(field, &in_field);
  late_click(floater, in_field, pressed);
  XFlush(observer);
  EXPECT_TRUE(
      settle([&] { return GetFocus() == field && GetActiveWindow() == floater && x_focus_on(floater); }))
      << "X's focus stayed off the floater";
  window_manager_caught_up();
  std::vector<std::string> older;  // activations asked at a time before the offer's
  while (XPending(observer)) {
    XEvent e;
    XNextEvent(observer, &e);
    if (e.type == ClientMessage && e.xclient.message_type == atom("_NET_ACTIVE_WINDOW") &&
        e.xclient.data.l[0] == 1 &&
        static_cast<int32_t>(static_cast<uint32_t>(e.xclient.data.l[1]) - static_cast<uint32_t>(offered)) < 0)
      older.push_back(std::to_string(e.xclient.data.l[1]));  // X times wrap
  }
  XSelectInput(observer, DefaultRootWindow(observer), NoEventMask);
  XDestroyWindow(observer, other);
  // A later time is one the program learnt since (the window manager's answer to the offer).
  EXPECT_EQ(older, std::vector<std::string>{}) << "activations asked at times before the offer's, " << offered;
}

// The floater's field typed into; then a window manager moves X's focus to the frame at
// CurrentTime (fluxbox does as it restores a frame) and offers the floater the focus at a time of
// its own, older than that move: the keys stay in the field and X's focus comes back to the
// floater. A request at the offer's time, or at any time the program knows, would be dropped.
TEST_P(x11_desktop_test, an_offer_older_than_the_window_manager_s_own_focus_move_gives_the_keys_back) {
  HWND frame = shown_frame({40, 40, 440, 340});
  HWND field = nullptr;
  HWND floater = shown_floater({480, 40, 780, 180}, frame, field, SW_SHOWNOACTIVATE);
  const Window xf = presenter->x_window(floater);
  ASSERT_NE(xf, 0u);
  POINT in_field{20, 12};
  ClientToScreen(field, &in_field);
  click(in_field);
  ASSERT_TRUE(settle([&] { return GetFocus() == field && x_focus_on(floater); })) << "the click left the field";
  window_manager_caught_up();
  quiet();
  const Time offered = server_time();
  std::this_thread::sleep_for(std::chrono::milliseconds(5));
  XSetInputFocus(observer, presenter->x_window(frame), RevertToParent, CurrentTime);
  offer_focus(xf, offered);
  XFlush(observer);
  EXPECT_TRUE(settle([&] { return GetActiveWindow() == floater && GetFocus() == field && x_focus_on(floater); }))
      << "X's focus stayed on the frame";
  DestroyWindow(frame);
  quiet();
}

// The frame clicked; then the floater clicked by another client with events it sends without a
// time (xdotool's click on a window): the program asks for the floater's keys at
// CurrentTime, now. A press on the frame of a time between the two clicks, read only then (a press
// a window manager held in its grab and let go late), still gives the frame the keys: its requests
// carry the moment noted for CurrentTime, not their own, older time, which the server would drop;
// also where the press is read with the sent click, before that moment is known. The bare server
// shows the moment noted: nobody else moves the keys there. Under a window manager the frame is
// asked of it as well, and openbox focuses it at a time of its own, which would hide a request
// the server dropped: that row holds only that the keys reach the frame.
TEST_P(x11_desktop_test, a_request_at_current_time_has_its_moment_noted_for_the_requests_after_it) {
  for (const bool together : {false, true}) {
    SCOPED_TRACE(together ? "the press read with the sent click" : "the press read after the sent click");
    HWND frame = shown_frame({40, 40, 440, 340});
    HWND field = nullptr;
    HWND floater = shown_floater({480, 40, 780, 180}, frame, field, SW_SHOWNOACTIVATE);
    ASSERT_NE(presenter->x_window(floater), 0u);
    click({200, 200});
    ASSERT_TRUE(settle([&] { return GetActiveWindow() == frame && x_focus_on(frame); }))
        << "the frame has no keys";
    window_manager_caught_up();
    quiet();
    const Time between = server_time();
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    // Beside the field: the click activates the floater as it is routed (on the field, only once
    // the field's own messages are handled, after the press that follows in this test's routing).
    POINT beside{5, 50};
    ClientToScreen(floater, &beside);
    late_click(floater, beside, CurrentTime);
    if (!together) {
      XFlush(observer);
      ASSERT_TRUE(settle([&] { return GetActiveWindow() == floater && x_focus_on(floater); }))
          << "the sent click did not give the floater the keys";
      quiet();
    }
    late_click(frame, {200, 200}, between);
    XFlush(observer);
    EXPECT_TRUE(settle([&] { return GetActiveWindow() == frame && x_focus_on(frame); }))
        << "X's focus stayed off the frame";
    DestroyWindow(frame);
    quiet();
  }
}

// The floater's field typed into, then the frame clicked. A press beside the field that reaches the
// program after the window manager's offer of the focus for it (openbox sends the offer before it
// lets the press go): the offer, refused as the user's last input went to the frame, is taken once
// the press has come, and the keys go back into the field.
TEST_P(x11_managed_desktop_test, an_offer_refused_before_the_press_it_came_for_is_taken_after_it) {
  HWND frame = shown_frame({40, 40, 440, 340});
  HWND field = nullptr;
  HWND floater = shown_floater({480, 40, 780, 180}, frame, field, SW_SHOWNOACTIVATE);
  const Window xf = presenter->x_window(floater);
  ASSERT_NE(xf, 0u);
  // As the program's floaters do, a press on it gives the activation to its owner unless it is
  // active (a field of it has the keys).
  SetWindowLongPtrA(floater, GWLP_WNDPROC,
                    reinterpret_cast<LONG_PTR>(+[](HWND w, UINT m, WPARAM wp, LPARAM lp) -> LRESULT {
                      if (m != WM_MOUSEACTIVATE) return record_proc(w, m, wp, lp);
                      if (GetActiveWindow() != w) SetForegroundWindow(GetWindow(w, GW_OWNER));
                      return MA_NOACTIVATE;
                    }));
  ASSERT_NO_FATAL_FAILURE(field_then_frame(field, floater, frame));
  const Time pressed = server_time();
  offer_focus(xf, pressed);
  XFlush(observer);
  quiet();
  EXPECT_EQ(GetActiveWindow(), frame) << "an offer taken for a floater the user was not in";
  POINT beside{5, 50};
  ClientToScreen(floater, &beside);
  late_click(floater, beside, pressed);
  XFlush(observer);
  EXPECT_TRUE(settle([&] {
    return GetActiveWindow() == floater && GetFocus() == field && x_focus_on(floater);
  })) << "the keys did not go back into the field";
}

// The floater's field typed into and the frame clicked; then the user turns to the floater without
// a press on it: a click in a pop-up of it (a list or menu it opened, which takes no activation), or
// its choice in a task bar, also where the press on the frame reaches the program only after that
// choice, as a window manager lets go a press it held in its grab. The press is known to be older
// by the window manager's offer of the focus to the frame for it, read before the choice, or by the
// time the task bar gives its request. An offer of the focus to the floater that follows is taken,
// and the keys go back into the field.
TEST_P(x11_managed_desktop_test, an_offer_to_a_floater_is_taken_after_a_click_in_its_pop_up_or_a_task_bar_s_choice) {
  const auto no_activation = +[](HWND w, UINT m, WPARAM wp, LPARAM lp) -> LRESULT {
    if (m == WM_LBUTTONUP) seen[w].push_back(m);
    return m == WM_MOUSEACTIVATE ? MA_NOACTIVATE : record_proc(w, m, wp, lp);
  };
  HWND frame = nullptr, floater = nullptr;
  Window xf = 0;
  // The press on the frame at `pressed`, sent after the task bar's request in one go: the server
  // takes no other client's request in between.
  const auto chosen_before_a_press = [&](bool frame_offered) {
    const Time pressed = server_time();
    XGrabServer(observer);
    if (frame_offered) offer_focus(presenter->x_window(frame), pressed);
    root_message(xf, "_NET_ACTIVE_WINDOW", {2, frame_offered ? CurrentTime : static_cast<long>(pressed), 0});
    late_click(frame, {200, 200}, pressed);
    XUngrabServer(observer);
    XFlush(observer);
  };
  const struct {
    const char* how;
    std::function<void()> turn;
  } rows[] = {
      {"a click in its pop-up",
       [&] {
         HWND popup = make("", WS_POPUP | WS_BORDER, 0, {500, 220, 620, 280}, floater);
         SetWindowLongPtrA(popup, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(no_activation));
         ShowWindow(popup, SW_SHOWNOACTIVATE);
         ASSERT_TRUE(settle([&] { return presenter->x_window(popup) != 0; }));
         quiet();
         click({560, 250});
         ASSERT_TRUE(settle([&] { return count(popup, WM_LBUTTONUP) > 0; })) << "the pop-up was not clicked";
         DestroyWindow(popup);
       }},
      {"chosen in a task bar",
       [&] {
         root_message(xf, "_NET_ACTIVE_WINDOW", {2, CurrentTime, 0});
       }},
      {"chosen in a task bar, then the frame's earlier press, announced by an offer",
       [&] { chosen_before_a_press(true); }},
      {"chosen in a task bar that tells the time, then the frame's earlier press",
       [&] { chosen_before_a_press(false); }},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.how);
    frame = shown_frame({40, 40, 440, 340});
    HWND field = nullptr;
    floater = shown_floater({480, 40, 780, 180}, frame, field, SW_SHOWNOACTIVATE);
    xf = presenter->x_window(floater);
    ASSERT_NE(xf, 0u);
    ASSERT_NO_FATAL_FAILURE(field_then_frame(field, floater, frame));
    row.turn();
    if (HasFatalFailure()) return;
    quiet();
    offer_focus(xf, server_time());
    XFlush(observer);
    EXPECT_TRUE(settle([&] {
      return GetActiveWindow() == floater && GetFocus() == field && x_focus_on(floater);
    })) << "the keys did not go back into the field";
    DestroyWindow(frame);
    quiet();
  }
}

// A frame minimised by the layer's minimise box hides its floater: the floater stays one of the
// window manager's windows, an icon, never withdrawn, also when the program moves it meanwhile (as a
// floater keeps its place within the work area), and a task bar's request for it brings it back,
// and its frame with it, where they are. Openbox minimises a window's transients with it (by
// the time the program hides the floater, or just after); a window manager that minimises the
// window alone, as openbox does a floater that says it belongs to no window, restores the floater
// alone too.
TEST_P(x11_managed_desktop_test, a_floater_hidden_with_its_minimised_frame_comes_back_with_it_when_asked_for) {
  with_frame_and_floater([&](const frame_and_floater_t& w) {
    SendMessageA(w.frame, WM_SYSCOMMAND, SC_MINIMIZE, 0);
    ASSERT_TRUE(minimised_together(w));
    window_manager_caught_up();
    quiet();
    const auto icon = [&] {
      const auto state = property(w.xfloater, "WM_STATE").items;
      return !state.empty() && state.front() == IconicState && !viewable(w.xfloater);
    };
    EXPECT_TRUE(icon()) << "the floater is no icon";
    SetWindowPos(w.floater, nullptr, 500, 60, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    window_manager_caught_up();
    quiet();
    EXPECT_TRUE(icon() && IsIconic(w.frame)) << "moved, the floater is no icon";
    root_message(w.xfloater, "_NET_ACTIVE_WINDOW", {2, CurrentTime, 0});
    EXPECT_TRUE(back_together(w)) << "the floater and its frame did not come back";
    quiet();
    EXPECT_EQ(text(on_screen(w.xframe)), "40,40,440,340");
    EXPECT_EQ(text(on_screen(w.xfloater)), "500,60,800,200");
  });
}

// The floater's field clicked, so that it has the keys, or an in-place editor in a list of it, which
// ends as it loses them; then its frame minimised by the window manager (a task bar's minimise),
// which hides the floater with it, its focus as it is (the editor stays), and the floater chosen in
// a task bar. Openbox restores a frame with its transients and offers the floater the focus; a
// window manager that restores the floater alone (openbox, where the floater says it belongs to no
// window; fluxbox, a transient) leaves the frame to the program, and focuses the frame as the
// program maps it from its icon, at a moment no event tells. The user chose the floater: the keys
// are in its field, or in the editor, X's focus with them.
TEST_P(x11_managed_desktop_test, a_floater_chosen_in_a_task_bar_after_its_frame_s_minimise_has_the_keys_back) {
  static WNDPROC edit_proc = nullptr;
  const auto in_place = +[](HWND w, UINT m, WPARAM wp, LPARAM lp) -> LRESULT {
    if (m != WM_KILLFOCUS) return CallWindowProcA(edit_proc, w, m, wp, lp);
    DestroyWindow(w);
    return 0;
  };
  for (const bool editor : {false, true}) {
    SCOPED_TRACE(editor ? "an in-place editor typed into" : "the field typed into");
    with_frame_and_floater([&](const frame_and_floater_t& w) {
      HWND typed_in = w.field;
      if (editor) {
        const HWND list = CreateWindowExA(0, "desk_window", "", WS_CHILD | WS_VISIBLE, 10, 50, 200, 60, w.floater,
                                          nullptr, nullptr, nullptr);
        typed_in = CreateWindowExA(0, "EDIT", "", WS_CHILD | WS_VISIBLE | WS_BORDER, 0, 0, 200, 24, list, nullptr,
                                   nullptr, nullptr);
        edit_proc = reinterpret_cast<WNDPROC>(
            SetWindowLongPtrA(typed_in, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(in_place)));
        ASSERT_TRUE(settle([&] { return IsWindowVisible(typed_in) != FALSE; }));
      }
      const auto keys_back_in = [&] {
        return GetActiveWindow() == w.floater && GetFocus() == typed_in && x_focus_on(w.floater);
      };
      POINT in_field{20, 12};
      ClientToScreen(typed_in, &in_field);
      click(in_field);
      ASSERT_TRUE(settle([&] {
        return GetActiveWindow() == w.floater && GetFocus() == typed_in && x_focus_on(w.floater);
      })) << "the click left the field";
      window_manager_caught_up();
      quiet();
      root_message(w.xframe, "WM_CHANGE_STATE", {IconicState});
      ASSERT_TRUE(minimised_together(w)) << "not minimised";
      window_manager_caught_up();
      quiet();
      if (editor) {
        ASSERT_TRUE(IsWindow(typed_in)) << "the in-place editor ended as its floater hid";
      }
      root_message(w.xfloater, "_NET_ACTIVE_WINDOW", {2, CurrentTime, 0});
      ASSERT_TRUE(back_together(w)) << "the floater and its frame did not come back";
      // The window manager's focus changes and offers as they come back, all handled.
      window_manager_caught_up();
      quiet();
      EXPECT_TRUE(settle(keys_back_in)) << "the keys are not back in the floater";
      window_manager_caught_up();
      quiet();
      EXPECT_TRUE(keys_back_in()) << "the keys left the floater";
    });
    if (HasFatalFailure()) return;
  }
}

// A group going away asks none of its windows forward: a window manager asked for one would undo
// the minimise (mutter does). The frame minimised by the window manager (a task bar's minimise)
// with a box of its own up, the user typing in it; or with an in-place editor in its floater typed
// into, which ends as another program takes the keys, and opens a box over the minimised group that
// says its value is refused. Recorded as a window manager reads them, the program's requests hold no
// activation of any window; the frame stays minimised, the box hidden with it. The frame chosen in
// a task bar, the box is back with the keys in its field; the refused value's box, answered, leaves
// them in the list where the editor was.
TEST_P(x11_managed_desktop_test, a_group_minimised_with_a_box_up_or_one_opening_asks_none_of_its_windows_forward) {
  // Also where the window manager minimises the frame alone, the floater left shown until the
  // program hides it (a window of its own to the window manager): asked for then, it would be shown.
  for (const bool refused : {false, true}) {
    SCOPED_TRACE(refused ? "a refused value's box opening" : "a box up");
    with_frame_and_floater([&](const frame_and_floater_t& w) { group_minimised_with_a_box(w, refused); });
    if (HasFatalFailure()) return;
  }
}

void x11_managed_desktop_test::group_minimised_with_a_box(const frame_and_floater_t& w, bool refused) {
  const HWND frame = w.frame, floater = w.floater;
  const Window xframe = w.xframe;
  const Window root = DefaultRootWindow(observer);
  // What the program asks of the window manager, as a window manager reads it.
  XSelectInput(observer, root, SubstructureNotifyMask);
  XSync(observer, False);
  const auto asked = [&] {
    std::vector<std::string> out;
    while (XPending(observer)) {
      XEvent e;
      XNextEvent(observer, &e);
      if (e.type == ClientMessage && e.xclient.message_type == atom("_NET_ACTIVE_WINDOW") &&
          e.xclient.data.l[0] == 1)  // from an application
        out.push_back("activation of " + std::string(e.xclient.window == xframe         ? "the frame"
                                                     : e.xclient.window == w.xfloater ? "the floater"
                                                                                      : "another window"));
    }
    return out;
  };
  const auto minimised = [&](HWND box) {
    return settle([&] { return IsIconic(frame) && !IsWindowVisible(box) && !IsWindowVisible(floater) && !viewable(xframe); });
  };
  // The frame chosen in a task bar: the box is back, active, with the keys in `typed_in` (in a
  // control of it, where none is given).
  const auto back_to_the_box = [&](HWND box, HWND typed_in) {
    root_message(xframe, "_NET_ACTIVE_WINDOW", {2, CurrentTime, 0});
    return settle([&] {
      const HWND focus = GetFocus();
      return !IsIconic(frame) && IsWindowVisible(box) && GetActiveWindow() == box &&
             (typed_in ? focus == typed_in : IsChild(box, focus) != FALSE) && x_focus_on(box);
    });
  };

  if (!refused) {
    HWND box = make("Settings", WS_POPUP | WS_CAPTION | WS_SYSMENU, 0, {120, 100, 420, 240}, frame);
    HWND first = CreateWindowExA(0, "EDIT", "", WS_CHILD | WS_VISIBLE | WS_BORDER | WS_TABSTOP, 10, 10, 200, 24, box,
                                 nullptr, nullptr, nullptr);
    HWND title = CreateWindowExA(0, "EDIT", "", WS_CHILD | WS_VISIBLE | WS_BORDER | WS_TABSTOP, 10, 50, 200, 24, box,
                                 nullptr, nullptr, nullptr);
    ASSERT_TRUE(first && title);
    ShowWindow(box, SW_SHOW);
    ASSERT_TRUE(settle([&] { return presenter->x_window(box) && x_focus_on(box); })) << "the box has no keys";
    window_manager_caught_up();
    quiet();
    SetFocus(title);
    bool went = false, stayed = false, back = false;
    std::vector<std::string> requests;
    {
      plat::wnd::modal_loop_t loop(box, frame);
      kit.when_idle([&] {
        asked();
        root_message(xframe, "WM_CHANGE_STATE", {IconicState});
        went = minimised(box);
        window_manager_caught_up();
        quiet();
        requests = asked();
        stayed = IsIconic(frame) && !viewable(xframe);
        back = back_to_the_box(box, title);
        loop.end(0);
      });
      loop.run();
    }
    EXPECT_TRUE(went) << "the frame and its box did not go";
    EXPECT_EQ(requests, std::vector<std::string>{}) << "a window of the group going away asked forward";
    EXPECT_TRUE(stayed) << "the frame did not stay minimised";
    EXPECT_TRUE(back) << "the box is not back with the keys in its field";
    DestroyWindow(box);
    quiet();
  } else {
    static WNDPROC edit_proc = nullptr;
    static bool refuses = false;
    const HWND list = CreateWindowExA(0, "desk_window", "", WS_CHILD | WS_VISIBLE, 10, 50, 200, 60, floater, nullptr,
                                      nullptr, nullptr);
    const HWND editor = CreateWindowExA(0, "EDIT", "x50", WS_CHILD | WS_VISIBLE | WS_BORDER, 0, 0, 200, 24, list,
                                        nullptr, nullptr, nullptr);
    edit_proc = reinterpret_cast<WNDPROC>(
        SetWindowLongPtrA(editor, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(+[](HWND w, UINT m, WPARAM wp, LPARAM lp) -> LRESULT {
          if (m == WM_KILLFOCUS) {
            DestroyWindow(w);
            return 0;
          }
          if (m == WM_DESTROY && std::exchange(refuses, false))
            MessageBoxA(GetParent(w), "'x50' is not a valid value", "edit property", MB_OK);
          return CallWindowProcA(edit_proc, w, m, wp, lp);
        })));
    refuses = true;
    POINT in_editor{20, 12};
    ClientToScreen(editor, &in_editor);
    click(in_editor);
    ASSERT_TRUE(settle([&] { return GetActiveWindow() == floater && GetFocus() == editor && x_focus_on(floater); }))
        << "the click left the editor";
    window_manager_caught_up();
    quiet();
    asked();
    root_message(xframe, "WM_CHANGE_STATE", {IconicState});
    ASSERT_TRUE(minimised(floater)) << "the frame and its floater did not go";
    ASSERT_TRUE(IsWindow(editor)) << "the editor ended as its group went";
    // Another program takes the keys (the window manager focuses its window as it maps it, or as
    // asked): the editor ends, and its box opens.
    bool stayed = false, back = false;
    std::vector<std::string> requests;
    kit.expect_modal("message_box", "", "", plat::wnd::modal_answer_t{IDOK, "", [&](HWND message) {
                                             window_manager_caught_up();
                                             quiet();
                                             requests = asked();
                                             const Window xmessage = presenter->x_window(message);
                                             stayed = IsIconic(frame) && !viewable(xframe) &&
                                                      (!xmessage || !viewable(xmessage));
                                             back = back_to_the_box(message, nullptr);
                                             // Answered as the user does: its button clicked.
                                             RECT ok{};
                                             GetWindowRect(GetDlgItem(message, IDOK), &ok);
                                             click({(ok.left + ok.right) / 2, (ok.top + ok.bottom) / 2});
                                             settle([&] { return !IsWindowVisible(message); });
                                           }});
    const Window other = XCreateSimpleWindow(observer, root, 600, 400, 200, 150, 0, 0, 0xFFFFFF);
    XWMHints hints{};
    hints.flags = InputHint;
    hints.input = True;
    XSetWMHints(observer, other, &hints);
    XMapWindow(observer, other);
    XSync(observer, False);
    settle([&] { return viewable(other); });
    root_message(other, "_NET_ACTIVE_WINDOW", {2, CurrentTime, 0});
    EXPECT_TRUE(settle([&] { return !IsWindow(editor) && !refuses; })) << "the editor did not end";
    EXPECT_EQ(requests, std::vector<std::string>{}) << "a window of the minimised group asked forward";
    EXPECT_TRUE(stayed) << "the box came up over the minimised group";
    EXPECT_TRUE(back) << "the box is not back with the keys";
    // Where the window manager knows the floater as the frame's (a transient), it hands the focus
    // back along it as the box goes; a window of its own it may give to the other program's.
    Window owner = 0;
    if (XGetTransientForHint(observer, w.xfloater, &owner)) {
      EXPECT_TRUE(settle([&] { return GetActiveWindow() == floater && GetFocus() == list && x_focus_on(floater); }))
          << "answered, the box did not leave the keys where the editor was";
    }
    XDestroyWindow(observer, other);
  }
  XSelectInput(observer, root, NoEventMask);
}

// Each key and button pressed sets the window's _NET_WM_USER_TIME (EWMH). Another program asks for
// the frame (a menu choice there found the frame's project here) while a window of another client
// has the keyboard: with a window manager, the frame is asked of it, with the time of that choice
// where the request carries one, and becomes active once the window manager gives it the keyboard,
// never shown active before; without one the program gives it the keyboard itself, at the time of
// the choice, which the server takes over the other client's earlier focus change.
TEST_P(x11_desktop_test, user_times_reach_the_desktop_and_another_program_s_activation_carries_its_own) {
  HWND frame = shown_frame({60, 40, 460, 340});
  const Window xf = presenter->x_window(frame);
  const auto user_time = [&]() -> Time {
    const auto items = property(xf, "_NET_WM_USER_TIME").items;
    return items.empty() ? 0 : static_cast<Time>(items.front());
  };
  const Time before_click = server_time();
  click({260, 200});
  EXPECT_TRUE(settle([&] { return user_time() >= before_click; })) << "a click left the user time at " << user_time();
  const Time before_key = server_time();
  tap(code_for(XK_a));
  EXPECT_TRUE(settle([&] { return user_time() >= before_key; })) << "a key left the user time at " << user_time();

  // Another client's window, which takes the keyboard (as the window manager gives it, or itself).
  Window other = XCreateSimpleWindow(observer, DefaultRootWindow(observer), 600, 400, 200, 150, 0, 0, 0xFFFFFF);
  XWMHints hints{};
  hints.flags = InputHint;
  hints.input = True;
  XSetWMHints(observer, other, &hints);
  XMapWindow(observer, other);
  XSync(observer, False);
  ASSERT_TRUE(settle([&] {
    XWindowAttributes a{};
    return XGetWindowAttributes(observer, other, &a) && a.map_state == IsViewable;
  }));
  const auto other_takes_the_keyboard = [&] {
    if (managed()) {
      root_message(other, "_NET_ACTIVE_WINDOW", {2, CurrentTime, 0});
      EXPECT_TRUE(settle([&] { return GetActiveWindow() == nullptr; })) << "still active beside another program";
    } else {
      XSetInputFocus(observer, other, RevertToParent, CurrentTime);
    }
    Window focus = 0;
    int revert = 0;
    EXPECT_TRUE(settle([&] {
      XGetInputFocus(observer, &focus, &revert);
      return focus == other;
    }));
    XSelectInput(observer, DefaultRootWindow(observer), SubstructureNotifyMask);
    XSync(observer, False);
    while (XPending(observer)) {
      XEvent e;
      XNextEvent(observer, &e);
    }
  };
  // The request as it comes from the other program (wnd_desktop's marked WM_NULL, the time of the
  // choice there above the mark, 0 where it has none); the times of the frame's activations asked
  // of a window manager.
  const auto request = [&](Time chosen) {
    const MSG m{frame, WM_NULL, 0x5F5F, static_cast<LPARAM>(static_cast<std::uint64_t>(chosen) << 32 | 0x464F5245u), 0,
                {}};
    DispatchMessageA(&m);
    std::vector<long> times;
    XSync(observer, False);
    while (XPending(observer)) {
      XEvent e;
      XNextEvent(observer, &e);
      if (e.type == ClientMessage && e.xclient.message_type == atom("_NET_ACTIVE_WINDOW") &&
          e.xclient.window == xf && e.xclient.data.l[0] == 1)
        times.push_back(e.xclient.data.l[1]);
    }
    XSelectInput(observer, DefaultRootWindow(observer), NoEventMask);
    return times;
  };
  if (managed()) {
    SCOPED_TRACE("a request without a time");
    other_takes_the_keyboard();
    EXPECT_EQ(request(0).size(), 1u) << "not asked of the window manager";
    EXPECT_EQ(GetActiveWindow(), nullptr) << "shown active before the window manager gave it the keyboard";
    EXPECT_TRUE(settle([&] { return GetActiveWindow() == frame && x_focus_on(frame); }))
        << "the frame did not come forward with the keyboard";
  }
  {
    SCOPED_TRACE("a request for a choice made after the other client took the keyboard");
    other_takes_the_keyboard();
    const Time chosen = server_time();
    const std::vector<long> asked = request(chosen);
    if (managed()) {
      EXPECT_EQ(asked, std::vector<long>{static_cast<long>(chosen)}) << "not asked with the time of the choice";
      EXPECT_EQ(GetActiveWindow(), nullptr) << "shown active before the window manager gave it the keyboard";
    }
    EXPECT_TRUE(settle([&] { return GetActiveWindow() == frame && x_focus_on(frame); }))
        << "the frame did not come forward with the keyboard";
  }
  XDestroyWindow(observer, other);
}

TEST_P(x11_desktop_test, a_program_cursor_shows_its_own_picture) {
  HWND frame = shown_frame({60, 40, 460, 340});
  ASSERT_NE(presenter->x_window(frame), 0u);
  const auto art = picture_file(true, 32, {5, 7}, [](int x, int y) { return quarters(x, y, 32); });
  ASSERT_TRUE(plat::cursor::register_art("desk_cursor", art.data(), art.size()));
  HCURSOR cursor = LoadCursorA(nullptr, "desk_cursor");
  ASSERT_NE(cursor, nullptr);
  pointer_to({260, 200});
  quiet();
  SetCursor(cursor);
  int event_base = 0, error_base = 0;
  ASSERT_TRUE(XFixesQueryExtension(observer, &event_base, &error_base));
  // Until the server shows it: the cursor shown before may be another 32x32 one (a theme's),
  // told apart by the opaque red corner no font or theme cursor has.
  XFixesCursorImage* image = nullptr;
  ASSERT_TRUE(settle([&] {
    if (image) XFree(image);
    image = XFixesGetCursorImage(observer);
    return presenter->cursor_shape() == -3 && image && image->width == 32 && image->height == 32 &&
           static_cast<std::uint32_t>(image->pixels[0]) == 0xFFFF0000u;
  })) << "the program's cursor is not shown";
  EXPECT_EQ(image->xhot, 5);
  EXPECT_EQ(image->yhot, 7);
  // Pixel for pixel the file's picture, premultiplied as cursors are.
  POINT hot{};
  cairo_surface_t* picture = plat::gdi::icon_image(cursor, &hot);
  ASSERT_NE(picture, nullptr);
  cairo_surface_flush(picture);
  const int stride = cairo_image_surface_get_stride(picture);
  long differing = 0;
  for (int y = 0; y < 32; ++y)
    for (int x = 0; x < 32; ++x) {
      const std::uint32_t want =
          reinterpret_cast<const std::uint32_t*>(cairo_image_surface_get_data(picture) + y * stride)[x];
      if (static_cast<std::uint32_t>(image->pixels[y * 32 + x]) != want) ++differing;
    }
  EXPECT_EQ(differing, 0);
  XFree(image);
}

}  // namespace

INSTANTIATE_TEST_SUITE_P(desktop, x11_desktop_test, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) {
                           return info.param ? "window_manager" : "bare_server";
                         });
INSTANTIATE_TEST_SUITE_P(desktop, x11_managed_desktop_test, ::testing::Values(true),
                         [](const ::testing::TestParamInfo<bool>&) { return "window_manager"; });
