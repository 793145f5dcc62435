// The X11 presenter against a private Xvfb server: windows appear where the layer puts them, X
// input reaches the controls through the router, the server shows exactly the backing store (put
// through shared memory or by image requests, only what was drawn), and clipboard text crosses to
// and from other X clients.
#include "ox/exception.h"
#include "plat/base.h"
#include "plat/controls.h"
#include "plat/cursor.h"
#include "plat/gdi.h"
#include "plat/kernel.h"
#include "plat/testkit.h"
#include "plat/testkit_env.h"
#include "plat/x11_meter.h"
#include "plat/x11_presenter.h"
#include "plat/xvfb.h"
#include "../src/x11_clipboard_text.h"

#include <gtest/gtest.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#include <X11/cursorfont.h>

#include <array>
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fcntl.h>
#include <poll.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

using plat::testkit::xvfb_t;

xvfb_t* server = nullptr;

std::atomic<int> clicks{0};  // also counted on another thread's window
int wheel_total = 0;
constexpr int id_button = 101;

LRESULT main_proc(HWND hwnd, UINT message, WPARAM w, LPARAM l) {
  if (message == WM_COMMAND && LOWORD(w) == id_button) ++clicks;
  if (message == WM_MOUSEWHEEL) {
    wheel_total += static_cast<SHORT>(HIWORD(w));
    return 0;
  }
  return DefWindowProcA(hwnd, message, w, l);
}

void paint_text(HWND hwnd, int face, UINT format) {
  PAINTSTRUCT ps;
  HDC dc = BeginPaint(hwnd, &ps);
  RECT r;
  GetClientRect(hwnd, &r);
  FillRect(dc, &r, GetSysColorBrush(COLOR_3DSHADOW));
  InflateRect(&r, -1, -1);
  FillRect(dc, &r, GetSysColorBrush(face));
  char text[128] = {};
  GetWindowTextA(hwnd, text, sizeof text);
  SetBkMode(dc, TRANSPARENT);
  DrawTextA(dc, text, -1, &r, format | DT_VCENTER | DT_SINGLELINE);
  EndPaint(hwnd, &ps);
}

// A push control: a left press and release inside it tells the parent.
LRESULT press_proc(HWND hwnd, UINT message, WPARAM w, LPARAM l) {
  switch (message) {
    case WM_LBUTTONDOWN:
      SetCapture(hwnd);
      return 0;
    case WM_LBUTTONUP: {
      ReleaseCapture();
      RECT r;
      GetClientRect(hwnd, &r);
      POINT at{static_cast<SHORT>(LOWORD(l)), static_cast<SHORT>(HIWORD(l))};
      if (PtInRect(&r, at))
        SendMessageA(GetParent(hwnd), WM_COMMAND, MAKEWPARAM(GetDlgCtrlID(hwnd), 0), reinterpret_cast<LPARAM>(hwnd));
      return 0;
    }
    case WM_PAINT:
      paint_text(hwnd, COLOR_BTNFACE, DT_CENTER);
      return 0;
  }
  return DefWindowProcA(hwnd, message, w, l);
}

// A one-line text field: focus on click, typed characters appended.
LRESULT line_proc(HWND hwnd, UINT message, WPARAM w, LPARAM l) {
  switch (message) {
    case WM_LBUTTONDOWN:
      SetFocus(hwnd);
      return 0;
    case WM_CHAR: {
      char text[128] = {};
      GetWindowTextA(hwnd, text, sizeof text - 1);
      std::string s = std::string(text) + static_cast<char>(w);
      SetWindowTextA(hwnd, s.c_str());
      InvalidateRect(hwnd, nullptr, TRUE);
      return 0;
    }
    case WM_PAINT:
      paint_text(hwnd, COLOR_WINDOW, DT_LEFT);
      return 0;
  }
  return DefWindowProcA(hwnd, message, w, l);
}

// A text field that takes the focus one message after the click, as a control opened by a click
// does: keys typed right after the click must still reach it.
LRESULT late_line_proc(HWND hwnd, UINT message, WPARAM w, LPARAM l) {
  if (message == WM_LBUTTONDOWN) {
    PostMessageA(hwnd, WM_APP, 0, 0);
    return 0;
  }
  if (message == WM_APP) {
    SetFocus(hwnd);
    return 0;
  }
  return line_proc(hwnd, message, w, l);
}

// Presses, double-clicks and key-downs as a window takes them, each with its message time.
std::vector<std::pair<UINT, DWORD>> timed;
LRESULT timed_proc(HWND hwnd, UINT message, WPARAM w, LPARAM l) {
  if (message == WM_LBUTTONDOWN || message == WM_LBUTTONDBLCLK || message == WM_KEYDOWN)
    timed.emplace_back(message, GetMessageTime());
  return DefWindowProcA(hwnd, message, w, l);
}

// Bands across the client area, so that an area put in the wrong place shows.
LRESULT banded_proc(HWND hwnd, UINT message, WPARAM w, LPARAM l) {
  if (message != WM_PAINT) return DefWindowProcA(hwnd, message, w, l);
  PAINTSTRUCT ps;
  HDC dc = BeginPaint(hwnd, &ps);
  RECT r;
  GetClientRect(hwnd, &r);
  for (int y = 0; y < r.bottom; y += 8) {
    const RECT band{0, y, r.right, y + 4};
    FillRect(dc, &band, GetSysColorBrush(COLOR_HIGHLIGHT));
  }
  EndPaint(hwnd, &ps);
  return 0;
}

void register_class(const char* name, WNDPROC proc, UINT style = 0) {
  WNDCLASSEXA wc{};
  wc.cbSize = sizeof wc;
  wc.style = style;
  wc.lpfnWndProc = proc;
  wc.hbrBackground = reinterpret_cast<HBRUSH>(static_cast<INT_PTR>(COLOR_BTNFACE + 1));
  wc.lpszClassName = name;
  ASSERT_NE(RegisterClassExA(&wc), 0);
}

class x11_presenter_test : public ::testing::Test {
protected:
  static void SetUpTestSuite() { server = new xvfb_t; }
  static void TearDownTestSuite() {
    delete server;
    server = nullptr;
  }

  void SetUp() override {
    OX_REQUIRE_XVFB(*server);
    presenter = std::make_unique<plat::x11::presenter_t>(server->name().c_str());
    plat::wnd::set_presenter(presenter.get());
    register_class("x11_main", main_proc);
    register_class("x11_press", press_proc);
    register_class("x11_line", line_proc);
    clicks = 0;
    wheel_total = 0;
  }
  void TearDown() override {
    plat::wnd::set_presenter(nullptr);
    presenter.reset();
  }

  HWND open_window() {
    HWND main = CreateWindowExA(0, "x11_main", "Presenter", WS_OVERLAPPEDWINDOW, 60, 40, 320, 200, nullptr,
                                nullptr, nullptr, nullptr);
    button = CreateWindowExA(0, "x11_press", "Press", WS_CHILD | WS_VISIBLE, 20, 20, 100, 28, main,
                             reinterpret_cast<HMENU>(static_cast<INT_PTR>(id_button)), nullptr, nullptr);
    edit = CreateWindowExA(0, "x11_line", "", WS_CHILD | WS_VISIBLE, 20, 70, 200, 24, main, nullptr, nullptr,
                           nullptr);
    ShowWindow(main, SW_SHOW);
    UpdateWindow(main);
    settle();
    return main;
  }

  // Lets the X server and the window system answer each other until both are quiet.
  void settle() {
    for (int round = 0; round < 5; ++round) {
      XSync(presenter->display(), False);
      kit.pump_until_idle();
      XSync(presenter->display(), False);
      if (presenter->pump() == 0 && round > 0) break;
    }
    kit.pump_until_idle();
  }

  // Sends a button press and release at a point of a window's client area, as the server would.
  void x_click(HWND top, HWND target, POINT client, unsigned button = Button1) {
    POINT screen = client;
    ClientToScreen(target, &screen);
    RECT r;
    GetWindowRect(top, &r);
    for (int type : {ButtonPress, ButtonRelease}) {
      XEvent e{};
      e.xbutton.type = type;
      e.xbutton.window = presenter->x_window(top);
      e.xbutton.root = DefaultRootWindow(presenter->display());
      e.xbutton.x = screen.x - r.left;
      e.xbutton.y = screen.y - r.top;
      e.xbutton.x_root = screen.x;
      e.xbutton.y_root = screen.y;
      e.xbutton.button = button;
      e.xbutton.same_screen = True;
      XSendEvent(presenter->display(), e.xbutton.window, False, NoEventMask, &e);
    }
    settle();
  }

  // The press and release of x_click, without waiting for them, at the server time given.
  void x_send_click(HWND top, HWND target, POINT client, Time time = CurrentTime) {
    POINT screen = client;
    ClientToScreen(target, &screen);
    RECT r;
    GetWindowRect(top, &r);
    for (int type : {ButtonPress, ButtonRelease}) {
      XEvent e{};
      e.xbutton.type = type;
      e.xbutton.window = presenter->x_window(top);
      e.xbutton.root = DefaultRootWindow(presenter->display());
      e.xbutton.x = screen.x - r.left;
      e.xbutton.y = screen.y - r.top;
      e.xbutton.button = Button1;
      e.xbutton.same_screen = True;
      e.xbutton.time = time;
      XSendEvent(presenter->display(), e.xbutton.window, False, NoEventMask, &e);
    }
  }

  // With the modifiers held before it, as the server's own key events carry them.
  void x_key(HWND top, KeySym sym, bool down, Time time = CurrentTime) {
    XEvent e{};
    e.xkey.type = down ? KeyPress : KeyRelease;
    e.xkey.time = time;
    e.xkey.window = presenter->x_window(top);
    e.xkey.root = DefaultRootWindow(presenter->display());
    e.xkey.keycode = XKeysymToKeycode(presenter->display(), sym);
    e.xkey.state = shift_held ? ShiftMask : 0;
    e.xkey.same_screen = True;
    XSendEvent(presenter->display(), e.xkey.window, False, NoEventMask, &e);
    if (sym == XK_Shift_L) shift_held = down;
  }

  void x_type(HWND top, const std::string& text) {
    for (char c : text) {
      bool upper = c >= 'A' && c <= 'Z';
      KeySym sym = upper ? XK_a + (c - 'A') : static_cast<KeySym>(static_cast<unsigned char>(c));
      if (upper) x_key(top, XK_Shift_L, true);
      x_key(top, sym, true);
      x_key(top, sym, false);
      if (upper) x_key(top, XK_Shift_L, false);
    }
    settle();
  }

  plat::testkit::session_t kit{[](const std::string& m) { ADD_FAILURE() << m; }};
  std::unique_ptr<plat::x11::presenter_t> presenter;
  HWND button = nullptr;
  HWND edit = nullptr;
  bool shift_held = false;
};

TEST_F(x11_presenter_test, window_is_placed_where_the_layer_says_and_follows_it) {
  HWND main = open_window();
  Window xw = presenter->x_window(main);
  ASSERT_NE(xw, 0u);
  auto geometry = [&] {
    XWindowAttributes a{};
    XGetWindowAttributes(presenter->display(), xw, &a);
    return std::array<int, 5>{a.x, a.y, a.width, a.height, a.map_state};
  };
  EXPECT_EQ(geometry(), (std::array<int, 5>{60, 40, 320, 200, IsViewable}));

  MoveWindow(main, 100, 90, 400, 250, TRUE);
  settle();
  EXPECT_EQ(geometry(), (std::array<int, 5>{100, 90, 400, 250, IsViewable}));

  ShowWindow(main, SW_HIDE);
  settle();
  EXPECT_EQ(presenter->x_window(main), 0u);
  EXPECT_EQ(geometry()[4], IsUnmapped);

  DestroyWindow(main);
  settle();  // the X window goes with it
  XSync(presenter->display(), False);
}

TEST_F(x11_presenter_test, x_input_drives_controls_and_the_server_shows_the_backing_store) {
  HWND main = open_window();
  ASSERT_NE(presenter->x_window(main), 0u);

  x_click(main, button, {50, 14});
  EXPECT_EQ(clicks.load(), 1);

  x_click(main, edit, {10, 10});
  EXPECT_EQ(GetFocus(), edit);
  x_type(main, "Hi x11");
  char text[64] = {};
  GetWindowTextA(edit, text, sizeof text);
  EXPECT_STREQ(text, "Hi x11");

  x_click(main, main, {250, 130}, Button5);  // wheel down: one notch
  x_click(main, main, {250, 130}, Button5);
  x_click(main, main, {250, 130}, Button4);
  EXPECT_EQ(wheel_total, -120);

  // A right click is not a press of the button.
  x_click(main, button, {50, 14}, Button3);
  EXPECT_EQ(clicks.load(), 1);

  const std::string from_x = kit.folder() + "/from_x.png";
  const std::string headless = kit.folder() + "/headless.png";
  ASSERT_TRUE(presenter->capture_png(main, from_x));
  ASSERT_TRUE(plat::testkit::snapshot(main, headless));
  EXPECT_EQ(plat::testkit::compare_png(from_x, headless, 0).differing(), 0);
  // Where to keep the server's picture for a person to look at.
  if (const char* keep = std::getenv("OX_X11_SCREENSHOT"))
    std::filesystem::copy_file(from_x, keep, std::filesystem::copy_options::overwrite_existing);
}

// With the pumping thread, input is routed when the program has taken what earlier input caused.
TEST_F(x11_presenter_test, keys_typed_ahead_reach_the_window_a_click_gave_the_focus) {
  register_class("x11_late_line", late_line_proc);
  HWND main = open_window();
  HWND late = CreateWindowExA(0, "x11_late_line", "", WS_CHILD | WS_VISIBLE, 20, 110, 200, 24, main, nullptr,
                              nullptr, nullptr);
  settle();
  // Sent before the thread starts: it alone uses the connection from then on.
  x_send_click(main, late, {10, 10});
  for (KeySym sym : {XK_a, XK_b}) {
    x_key(main, sym, true);
    x_key(main, sym, false);
  }
  XSync(presenter->display(), False);
  presenter->start_thread();
  // Messages from the pumping thread wake the loop; a helper wakes it too in case nothing comes.
  std::atomic<bool> done{false};
  const DWORD me = GetCurrentThreadId();
  std::thread waker([&] {
    for (int i = 0; i < 500 && !done; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
      PostThreadMessageA(me, WM_NULL, 0, 0);
    }
    done = true;
    PostThreadMessageA(me, WM_NULL, 0, 0);
  });
  char text[16] = {};
  MSG m;
  while (!done && GetMessageA(&m, nullptr, 0, 0) > 0) {
    TranslateMessage(&m);
    DispatchMessageA(&m);
    GetWindowTextA(late, text, sizeof text);
    if (std::string(text) == "ab") done = true;
  }
  waker.join();
  presenter->stop_thread();
  EXPECT_EQ(GetFocus(), late);
  EXPECT_STREQ(text, "ab");
}

// What key and mouse messages say of the modifiers held follows the state X gives each event, not
// what this program saw go down and up: Alt went down here and up where it did not see it (a
// window manager took the release), Control went down where it did not see it.
TEST_F(x11_presenter_test, each_events_state_says_which_modifiers_are_held) {
  HWND main = open_window();
  SetFocus(edit);
  Display* d = presenter->display();
  const auto held = [](int vk) { return (GetAsyncKeyState(vk) & 0x8000) != 0; };
  struct case_t {
    const char* what;
    int type;
    unsigned detail;
    UINT message;
  };
  const case_t cases[] = {{"key", KeyPress, XKeysymToKeycode(d, XK_Escape), WM_KEYDOWN},
                          {"button", ButtonPress, Button1, WM_LBUTTONDOWN},
                          {"motion", MotionNotify, 0, WM_MOUSEMOVE}};
  for (const case_t& c : cases) {
    SCOPED_TRACE(c.what);
    x_key(main, XK_Alt_L, true);
    settle();
    ASSERT_TRUE(held(VK_MENU));
    plat::testkit::trace_t trace;
    for (int type : {c.type, c.type == KeyPress ? KeyRelease : c.type == ButtonPress ? ButtonRelease : 0}) {
      if (!type) continue;
      XEvent e{};
      e.type = type;
      e.xany.window = presenter->x_window(main);
      e.xkey.root = DefaultRootWindow(d);
      e.xkey.same_screen = True;
      e.xkey.x = 250;  // the main window's client area, beside the controls
      e.xkey.y = 150;
      e.xkey.state = ControlMask | (type == ButtonRelease ? Button1Mask : 0);
      e.xkey.keycode = c.detail;  // the button of a button event, which lies in the same place
      XSendEvent(d, e.xany.window, False, NoEventMask, &e);
    }
    settle();
    EXPECT_FALSE(held(VK_MENU));
    EXPECT_TRUE(held(VK_CONTROL));
    std::vector<plat::wnd::trace_event_t> got;
    for (const auto& event : trace.events())
      if (event.message == c.message || event.message == WM_SYSKEYDOWN) got.push_back(event);
    ASSERT_FALSE(got.empty());
    EXPECT_EQ(got.front().message, c.message);
    if (c.message == WM_KEYDOWN)
      EXPECT_EQ(got.front().lparam & (1 << 29), 0) << "Alt said held";
    else
      EXPECT_NE(got.front().wparam & MK_CONTROL, 0u) << "Control not said held";
  }
}

// Double-clicks are told apart by the server's times of the presses, not by when the program reads
// them: two presses close together on the server are a double-click even when the program reads
// the second long after the first (busy meanwhile), and two presses far apart on the server are
// two clicks even when it reads both at once. Each message's time is its event's.
TEST_F(x11_presenter_test, double_clicks_and_message_times_follow_the_servers_event_times) {
  register_class("x11_timed", timed_proc, CS_DBLCLKS);
  HWND main = CreateWindowExA(0, "x11_timed", "Timed", WS_OVERLAPPEDWINDOW, 60, 40, 320, 200, nullptr, nullptr,
                              nullptr, nullptr);
  ShowWindow(main, SW_SHOW);
  settle();
  SetFocus(main);
  struct case_t {
    const char* what;
    DWORD apart;      // between the presses, on the server's clock
    bool read_apart;  // the second read long after the first
    UINT second;      // what the second press is
  };
  const case_t cases[] = {{"close on the server, read apart", 300, true, WM_LBUTTONDBLCLK},
                          {"far apart on the server, read together", 3000, false, WM_LBUTTONDOWN}};
  DWORD first = 0x7FFFFF00;  // times far apart from one case to the next
  for (const case_t& c : cases) {
    SCOPED_TRACE(c.what);
    timed.clear();
    first += 100000;
    x_send_click(main, main, {150, 80}, first);
    if (c.read_apart) {
      settle();
      kit.advance_clock(5 * GetDoubleClickTime());
    }
    x_send_click(main, main, {150, 80}, first + c.apart);
    x_key(main, XK_a, true, first + c.apart + 10);
    x_key(main, XK_a, false, first + c.apart + 20);
    settle();
    const std::vector<std::pair<UINT, DWORD>> expected{
        {WM_LBUTTONDOWN, first}, {c.second, first + c.apart}, {WM_KEYDOWN, first + c.apart + 10}};
    EXPECT_EQ(timed, expected);
  }
  DestroyWindow(main);
}

// A loop that never runs dry, as on a loaded machine where the next tick is due before a pass
// ends, still takes the X input waiting for it, whether it waits for messages or only peeks.
TEST_F(x11_presenter_test, input_reaches_a_loop_that_always_has_a_timer_due) {
  HWND main = open_window();
  SetFocus(edit);
  for (bool peek : {false, true}) {
    SCOPED_TRACE(peek ? "PeekMessage" : "GetMessage");
    SetWindowTextA(edit, "");
    x_key(main, XK_a, true);
    x_key(main, XK_a, false);
    XSync(presenter->display(), False);
    presenter->start_thread();
    const UINT_PTR busy = SetTimer(nullptr, 0, 10, [](HWND, UINT, UINT_PTR, DWORD) { plat::wnd::advance_virtual_clock(20); });
    kit.advance_clock(10);
    char text[16] = {};
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (std::string(text) != "a" && std::chrono::steady_clock::now() < until) {
      MSG m;
      if (peek ? PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE) : GetMessageA(&m, nullptr, 0, 0) > 0) {
        TranslateMessage(&m);
        DispatchMessageA(&m);
      }
      GetWindowTextA(edit, text, sizeof text);
    }
    KillTimer(nullptr, busy);
    presenter->stop_thread();
    EXPECT_STREQ(text, "a");
  }
}

// A window of another thread (a progress window's Cancel button) takes its clicks while the
// user-interface thread is busy: it only answers sends and paints, as a long operation does.
TEST_F(x11_presenter_test, a_window_of_another_thread_takes_clicks_while_this_one_is_busy) {
  std::atomic<HWND> other{nullptr}, other_button{nullptr};
  std::atomic<bool> stop{false}, ended{false};
  std::thread worker([&] {
    HWND h = CreateWindowExA(0, "x11_main", "Worker", WS_POPUP | WS_CAPTION, 420, 40, 200, 120, nullptr, nullptr,
                             nullptr, nullptr);
    other_button = CreateWindowExA(0, "x11_press", "Cancel", WS_CHILD | WS_VISIBLE, 20, 20, 100, 28, h,
                                   reinterpret_cast<HMENU>(static_cast<INT_PTR>(id_button)), nullptr, nullptr);
    ShowWindow(h, SW_SHOWNOACTIVATE);
    UpdateWindow(h);
    other = h;
    while (!stop) {
      MSG m;
      if (PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE)) DispatchMessageA(&m);
      else std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    DestroyWindow(h);
    ended = true;
  });
  const auto busy_until = [](const std::function<bool()>& done) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (!done() && std::chrono::steady_clock::now() < until) {
      MSG m;
      while (PeekMessageA(&m, nullptr, WM_PAINT, WM_PAINT, PM_REMOVE)) DispatchMessageA(&m);
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  };
  while (!other) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  open_window();
  x_send_click(other, other_button, {50, 14});
  XSync(presenter->display(), False);
  presenter->start_thread();
  busy_until([&] { return clicks > 0; });
  EXPECT_EQ(clicks.load(), 1) << "the click waited for the user-interface thread";
  stop = true;
  busy_until([&] { return ended.load(); });
  worker.join();
  presenter->stop_thread();
}

// Letters the keyboard map lacks, typed through a tool that gives a spare key each one in turn
// (each change tells every client MappingNotify), with clicks on another window and back into the
// field before each letter, while the program waits for messages with nothing but the input to
// wake it. Each click and each letter is taken at once: a click's activation asks the X server
// about the focus on the user-interface thread, whose Xlib call reads the events that come
// meanwhile (the release), and the pumping thread is woken for them, not left asleep on the
// connection they have left. Each letter types what its key was given.
TEST_F(x11_presenter_test, letters_typed_through_keymap_changes_between_clicks_are_taken_at_once) {
  plat::controls::register_classes();
  HWND main = open_window();
  HWND field = CreateWindowExA(0, "EDIT", "", WS_CHILD | WS_VISIBLE | WS_BORDER | ES_AUTOHSCROLL, 20, 110, 280, 24,
                               main, nullptr, nullptr, nullptr);
  HWND tools = CreateWindowExA(0, "x11_main", "Tools", WS_POPUP | WS_CAPTION, 420, 40, 200, 120, nullptr, nullptr,
                               nullptr, nullptr);
  HWND apply = CreateWindowExA(0, "x11_press", "Apply", WS_CHILD | WS_VISIBLE, 20, 20, 100, 28, tools,
                               reinterpret_cast<HMENU>(static_cast<INT_PTR>(id_button)), nullptr, nullptr);
  ShowWindow(tools, SW_SHOWNOACTIVATE);
  settle();
  SetActiveWindow(main);
  SetFocus(field);
  settle();
  Display* user = XOpenDisplay(server->name().c_str());
  ASSERT_NE(user, nullptr);
  // The spare key: the highest key code without symbols.
  int low = 0, high = 0, per = 0;
  XDisplayKeycodes(user, &low, &high);
  KeySym* map = XGetKeyboardMapping(user, static_cast<KeyCode>(low), high - low + 1, &per);
  KeyCode spare = 0;
  for (int code = high; code >= low && !spare; --code) {
    bool empty = true;
    for (int i = 0; i < per; ++i) empty = empty && map[(code - low) * per + i] == NoSymbol;
    if (empty) spare = static_cast<KeyCode>(code);
  }
  XFree(map);
  ASSERT_NE(spare, 0) << "no spare key code";
  POINT on_apply{50, 14}, in_field{270, 12};  // beyond the text: the caret goes to its end
  ClientToScreen(apply, &on_apply);
  ClientToScreen(field, &in_field);

  // Latin-1 letters (their key symbols are their code points), most of them not on the map.
  const std::u32string letters = U"gäinöüßéèàçñøåæïëÿ";
  const auto utf8 = [&](std::size_t count) {
    std::string out;
    for (std::size_t i = 0; i < count; ++i) {
      const char32_t c = letters[i];
      out += static_cast<char>(c < 0x80 ? c : 0xC0 | (c >> 6));
      if (c >= 0x80) out += static_cast<char>(0x80 | (c & 0x3F));
    }
    return out;
  };
  // What the loop last saw, for the person's thread: waiting on the window system from there would
  // wake the loop itself.
  std::mutex mutex;
  std::string typed;
  HWND focus = nullptr;
  std::atomic<bool> done{false};
  std::vector<std::string> late;  // what was not taken
  const DWORD ui = GetCurrentThreadId();
  // The pumping thread's idle wake-up comes only after ten minutes: input is taken in time only
  // when a wake-up is sent for it.
  presenter->set_idle_wait(std::chrono::minutes(10));
  presenter->start_thread();
  std::thread person([&] {
    // Routing takes milliseconds, seconds on a loaded machine: what is not taken within 20 s waits
    // for the idle wake-up.
    const auto taken = [&](const std::string& what, const std::function<bool()>& seen) {
      const auto from = std::chrono::steady_clock::now();
      while (!seen() && std::chrono::steady_clock::now() - from < std::chrono::seconds(20))
        std::this_thread::sleep_for(std::chrono::microseconds(200));
      if (!seen()) late.push_back(what + " not taken within 20 s");
      return seen();
    };
    const auto click = [&](POINT at) {
      XTestFakeMotionEvent(user, -1, at.x, at.y, CurrentTime);
      XTestFakeButtonEvent(user, 1, True, CurrentTime);
      XTestFakeButtonEvent(user, 1, False, CurrentTime);
      XSync(user, False);
    };
    bool going = true;
    for (std::size_t i = 0; i < letters.size() && going; ++i) {
      // Four times to the other window and back.
      for (int k = 0; k < 4 && going; ++k) {
        const std::string before = "before letter " + std::to_string(i + 1);
        const int applied = clicks.load();
        click(on_apply);
        if (!(going = taken("the click on Apply " + before, [&] { return clicks.load() == applied + 1; }))) break;
        click(in_field);
        going = taken("the click into the field " + before, [&] {
          std::lock_guard lk(mutex);
          return focus == field;
        });
      }
      if (!going) break;
      const KeySym symbol = letters[i];
      KeyCode code = XKeysymToKeycode(user, symbol);
      if (!code) {
        KeySym both[2] = {symbol, symbol};
        XChangeKeyboardMapping(user, spare, 2, both, 1);
        XSync(user, False);
        code = spare;
      }
      XTestFakeKeyEvent(user, code, True, CurrentTime);
      XTestFakeKeyEvent(user, code, False, CurrentTime);
      XSync(user, False);
      if (!taken("letter " + std::to_string(i + 1), [&] {
            std::lock_guard lk(mutex);
            return typed == utf8(i + 1);
          }))
        break;
    }
    KeySym none[2] = {NoSymbol, NoSymbol};
    XChangeKeyboardMapping(user, spare, 2, none, 1);
    XSync(user, False);
    done = true;
    PostThreadMessageA(ui, WM_NULL, 0, 0);
  });
  MSG m;
  while (!done) {
    try {
      if (GetMessageA(&m, nullptr, 0, 0) <= 0) break;
    } catch (const ox::exception_t&) {
      continue;  // the test kit's word that the loop waits with nothing to do: the person decides
    }
    TranslateMessage(&m);
    DispatchMessageA(&m);
    char text[128] = {};
    GetWindowTextA(field, text, sizeof text);
    std::lock_guard lk(mutex);
    typed = text;
    focus = GetFocus();
  }
  person.join();
  presenter->stop_thread();
  XCloseDisplay(user);
  DestroyWindow(tools);
  EXPECT_EQ(late, std::vector<std::string>{});
  EXPECT_EQ(typed, utf8(letters.size()));
}

TEST_F(x11_presenter_test, exposed_areas_are_repainted_from_the_backing_store) {
  HWND main = open_window();
  Window xw = presenter->x_window(main);
  // Something else draws over the window; the expose that follows must bring the store back.
  GC gc = XCreateGC(presenter->display(), xw, 0, nullptr);
  XSetForeground(presenter->display(), gc, 0xff00ff);
  XFillRectangle(presenter->display(), xw, gc, 0, 0, 320, 200);
  XFreeGC(presenter->display(), gc);
  XClearArea(presenter->display(), xw, 0, 0, 0, 0, True);
  settle();
  const std::string from_x = kit.folder() + "/exposed.png";
  const std::string headless = kit.folder() + "/store.png";
  ASSERT_TRUE(presenter->capture_png(main, from_x));
  ASSERT_TRUE(plat::testkit::snapshot(main, headless));
  EXPECT_EQ(plat::testkit::compare_png(from_x, headless, 0).differing(), 0);
}

// A window is on the server, framed and erased, as soon as it is shown, before its thread takes a
// message: a program busy after showing it (opening a document) does not stay blank meanwhile.
TEST_F(x11_presenter_test, a_shown_window_is_on_the_server_before_its_thread_takes_a_message) {
  Display* other = XOpenDisplay(server->name().c_str());
  ASSERT_NE(other, nullptr);
  HWND main = CreateWindowExA(0, "x11_main", "Shown", WS_OVERLAPPEDWINDOW, 60, 40, 320, 200, nullptr, nullptr,
                              nullptr, nullptr);
  ShowWindow(main, SW_SHOW);
  const Window xw = presenter->x_window(main);
  ASSERT_NE(xw, 0u);
  XSync(presenter->display(), False);
  const auto shown = [&](int x, int y) {
    XImage* image = XGetImage(other, xw, x, y, 1, 1, AllPlanes, ZPixmap);
    const unsigned long p = image ? XGetPixel(image, 0, 0) & 0xffffff : 0;
    if (image) XDestroyImage(image);
    return p;
  };
  const auto rgb = [](int colour) {
    const COLORREF c = GetSysColor(colour);
    return static_cast<unsigned long>(GetRValue(c) << 16 | GetGValue(c) << 8 | GetBValue(c));
  };
  const unsigned long caption = shown(100, 10);
  EXPECT_TRUE(caption == rgb(COLOR_ACTIVECAPTION) || caption == rgb(COLOR_INACTIVECAPTION)) << std::hex << caption;
  POINT o{0, 0};
  ClientToScreen(main, &o);
  EXPECT_EQ(shown(o.x - 60 + 150, o.y - 40 + 80), rgb(COLOR_BTNFACE));  // the class background
  XCloseDisplay(other);
  DestroyWindow(main);
}

// The X thread never reads a store that the window's thread may be drawing into: an expose is
// copied in once that thread takes its messages.
TEST_F(x11_presenter_test, exposes_are_copied_in_by_the_window_s_own_thread) {
  HWND main = open_window();
  const Window xw = presenter->x_window(main);
  Display* other = XOpenDisplay(server->name().c_str());
  ASSERT_NE(other, nullptr);
  const auto shown = [&] {
    XImage* image = XGetImage(other, xw, 5, 5, 1, 1, AllPlanes, ZPixmap);
    const unsigned long p = image ? XGetPixel(image, 0, 0) & 0xffffff : 0;
    if (image) XDestroyImage(image);
    return p;
  };
  const unsigned long before = shown();
  presenter->start_thread();
  // A paint in progress: drawn into the store, not yet presented.
  HDC dc = GetWindowDC(main);
  const RECT all{0, 0, 320, 200};
  HBRUSH red = CreateSolidBrush(RGB(255, 0, 0));
  FillRect(dc, &all, red);
  XClearArea(other, xw, 0, 0, 0, 0, True);
  XSync(other, False);
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_EQ(shown(), before) << "the X thread copied in a store that was being drawn into";
  MSG m;
  while (PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE)) DispatchMessageA(&m);
  ReleaseDC(main, dc);
  while (PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE)) DispatchMessageA(&m);  // presented with this cycle
  // Presented on the presenter's connection: the server may answer this one's reads first.
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (shown() != 0xff0000u && std::chrono::steady_clock::now() < until)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_EQ(shown(), 0xff0000u);
  DeleteObject(red);
  presenter->stop_thread();
  XCloseDisplay(other);
}

TEST_F(x11_presenter_test, x_cursor_follows_the_current_cursor) {
  EXPECT_EQ(presenter->cursor_shape(), -2) << "no cursor set yet: the server's arrow stays";
  open_window();  // the pointer over it may set the arrow already
  struct {
    HCURSOR cursor;
    int shape;
  } cases[] = {{LoadCursorA(nullptr, IDC_WAIT), XC_watch},
               {LoadCursorA(nullptr, IDC_SIZEWE), XC_sb_h_double_arrow},
               {LoadCursorA(nullptr, IDC_ARROW), XC_left_ptr},
               {nullptr, -1}};
  for (auto c : cases) {
    SetCursor(c.cursor);
    presenter->pump();
    EXPECT_EQ(presenter->cursor_shape(), c.shape);
  }
}

// Another X client, reading and owning the CLIPBOARD selection.
class x_client_t {
public:
  explicit x_client_t(const std::string& display) : dpy_(XOpenDisplay(display.c_str())) {
    win_ = XCreateSimpleWindow(dpy_, DefaultRootWindow(dpy_), 0, 0, 1, 1, 0, 0, 0);
    clipboard_ = XInternAtom(dpy_, "CLIPBOARD", False);
    utf8_ = XInternAtom(dpy_, "UTF8_STRING", False);
  }
  ~x_client_t() { XCloseDisplay(dpy_); }

  // Converts the clipboard; `serve` runs while waiting so the owner in this process can answer.
  std::string read(const std::function<void()>& serve) {
    Atom prop = XInternAtom(dpy_, "X_CLIENT_PROP", False);
    XConvertSelection(dpy_, clipboard_, utf8_, prop, win_, CurrentTime);
    XFlush(dpy_);
    for (int i = 0; i < 1000; ++i) {  // at most about 5 s
      serve();
      while (XPending(dpy_)) {
        XEvent e;
        XNextEvent(dpy_, &e);
        if (e.type != SelectionNotify) continue;
        if (e.xselection.property == None) return "<refused>";
        Atom type;
        int format;
        unsigned long n, left;
        unsigned char* data = nullptr;
        XGetWindowProperty(dpy_, win_, prop, 0, 1 << 20, True, AnyPropertyType, &type, &format, &n, &left, &data);
        std::string s(reinterpret_cast<char*>(data), n);
        XFree(data);
        return s;
      }
      ::usleep(5000);
    }
    return "<timeout>";
  }
  void own(const std::string& text) {
    text_ = text;
    XSetSelectionOwner(dpy_, clipboard_, win_, CurrentTime);
    // Waits until the server has made this client the owner: a flush alone lets another connection's
    // query of the owner be answered first.
    XSync(dpy_, False);
  }
  void serve() {
    while (XPending(dpy_)) {
      XEvent e;
      XNextEvent(dpy_, &e);
      if (e.type != SelectionRequest) continue;
      auto& r = e.xselectionrequest;
      XChangeProperty(dpy_, r.requestor, r.property, utf8_, 8, PropModeReplace,
                      reinterpret_cast<const unsigned char*>(text_.data()), static_cast<int>(text_.size()));
      XEvent reply{};
      reply.xselection = {SelectionNotify, 0, True, dpy_, r.requestor, r.selection, r.target, r.property, r.time};
      XSendEvent(dpy_, r.requestor, False, NoEventMask, &reply);
      XFlush(dpy_);
    }
  }

  Window window() const { return win_; }
  // Waits at most timeout_ms for something from the server.
  void wait(int timeout_ms) {
    pollfd fd{ConnectionNumber(dpy_), POLLIN, 0};
    ::poll(&fd, 1, timeout_ms);
  }

private:
  Display* dpy_;
  Window win_;
  Atom clipboard_, utf8_;
  std::string text_;
};

// Stores go to the server through shared memory where it shares this machine's memory, by image
// requests of the areas elsewhere. Either way the server shows the store, and a paint sends the
// server what it drew, not the window: what the presenter writes to its connection is counted on
// its way to the server.
TEST_F(x11_presenter_test, the_server_shows_the_store_and_a_paint_sends_what_it_drew) {
  register_class("x11_banded", banded_proc);
  register_class("x11_pane", DefWindowProcA);
  struct case_t {
    const char* server;
    std::vector<std::string> options;
    bool shared;
  } cases[] = {
      {"a server on this machine", {}, true},
      {"a server without the shared-memory extension", {"-extension", "MIT-SHM"}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.server);
    xvfb_t own(60, "Xvfb", "1280x1024x24", c.options);
    OX_REQUIRE_XVFB(own);
    plat::testkit::x11_meter_t meter(own.name());
    ASSERT_FALSE(meter.name().empty());
    plat::wnd::set_presenter(nullptr);
    presenter = std::make_unique<plat::x11::presenter_t>(meter.name().c_str());
    plat::wnd::set_presenter(presenter.get());
    struct gone_t {  // before the meter and the server
      std::unique_ptr<plat::x11::presenter_t>& presenter;
      ~gone_t() {
        plat::wnd::set_presenter(nullptr);
        presenter.reset();
      }
    } gone{presenter};
    EXPECT_EQ(presenter->shared_memory(), c.shared);
    // What the presenter has written so far, all of it through to the server.
    const auto written = [&] {
      XSync(presenter->display(), False);
      return meter.written();
    };
    const auto shows_the_store = [&](HWND top_level, const char* when) {
      const std::string from_x = kit.folder() + "/from_x.png", store = kit.folder() + "/store.png";
      ASSERT_TRUE(presenter->capture_png(top_level, from_x));
      ASSERT_TRUE(plat::testkit::snapshot(top_level, store));
      EXPECT_EQ(plat::testkit::compare_png(from_x, store, 0).differing(), 0) << when;
    };
    constexpr std::uint64_t window_bytes = 400 * 300 * 4;

    std::uint64_t before = written();
    HWND main = CreateWindowExA(0, "x11_banded", "Store", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 40, 40, 400, 300,
                                nullptr, nullptr, nullptr, nullptr);
    settle();
    if (c.shared) {
      EXPECT_LT(written() - before, window_bytes / 10) << "the window went through the connection";
    }
    shows_the_store(main, "shown");

    before = written();
    const RECT small{10, 10, 26, 26};
    InvalidateRect(main, &small, TRUE);
    settle();
    EXPECT_LT(written() - before, 4096u) << "a paint of 16 x 16 pixels sent more than those";
    shows_the_store(main, "painted");

    // A layout made call by call outside any message, as a program builds its window: panes over
    // the client area, each shown erased and then laid out again, one after another. The area
    // goes to the server once per change of what it shows, not once per pane.
    before = written();
    RECT client{};
    GetClientRect(main, &client);
    std::vector<HWND> panes;
    for (int i = 0; i < 6; ++i)
      panes.push_back(CreateWindowExA(0, "x11_pane", "", WS_CHILD | WS_VISIBLE, 0, 0, client.right, client.bottom - i,
                                      main, nullptr, nullptr, nullptr));
    for (HWND pane : panes) MoveWindow(pane, 0, 0, client.right, client.bottom, TRUE);
    settle();
    EXPECT_LT(written() - before, window_bytes) << "the panes sent their area over and over";
    shows_the_store(main, "laid out");
    for (HWND pane : panes) DestroyWindow(pane);
    settle();
    shows_the_store(main, "the panes gone");

    MoveWindow(main, 60, 50, 480, 360, TRUE);  // a store of the new size
    settle();
    shows_the_store(main, "sized");
    DestroyWindow(main);
    settle();
  }
}

TEST_F(x11_presenter_test, clipboard_text_is_exchanged_with_other_x_clients) {
  x_client_t other(server->name());
  ASSERT_TRUE(plat::x11::write_clipboard_text("from the layer"));
  presenter->pump();  // notices the new text and takes the selection
  EXPECT_EQ(other.read([&] { presenter->pump(); }), "from the layer");

  other.own("from X");
  ASSERT_EQ(XGetSelectionOwner(presenter->display(), XInternAtom(presenter->display(), "CLIPBOARD", False)),
            other.window());
  // The other client answers requests until the import is over, however long it takes to ask.
  std::atomic<bool> importing{true};
  std::thread serving([&] {
    while (importing) {
      other.serve();
      other.wait(10);
    }
  });
  bool imported = presenter->import_clipboard(5000);
  importing = false;
  serving.join();
  EXPECT_TRUE(imported);
  EXPECT_EQ(plat::x11::read_clipboard_text().value_or(""), "from X");
  // Taking the text in does not take the selection back from its owner.
  presenter->pump();
  EXPECT_NE(XGetSelectionOwner(presenter->display(), XInternAtom(presenter->display(), "CLIPBOARD", False)), 0u);
}

TEST(x11_presenter_choice, environment_forces_and_display_decides) {
  plat::testkit::session_t kit;
  plat::testkit::environment_t env;
  auto choose = [&env](const char* forced, const char* display_value) {
    forced ? env.set("OX_PRESENTER", forced) : env.unset("OX_PRESENTER");
    display_value ? env.set("DISPLAY", display_value) : env.unset("DISPLAY");
    return plat::x11::choose_presenter();
  };
  using plat::x11::presenter_kind_t;
  EXPECT_EQ(choose("headless", nullptr), presenter_kind_t::headless);
  EXPECT_EQ(choose("x11", nullptr), presenter_kind_t::x11);
  EXPECT_EQ(choose(nullptr, nullptr), presenter_kind_t::headless);
  EXPECT_EQ(choose(nullptr, ":9876"), presenter_kind_t::headless);  // no server there
  // Forced X11 without a display is a clear error, not a silent fallback.
  choose("x11", ":9876");
  EXPECT_THROW(plat::x11::start_presenter(), ox::exception_t);
}

// Run as a child by the case below, on its display: the presenter goes while its window is still
// shown, and the program then ends, its thread's clean-up destroying the window it left.
TEST(x11_presenter_end, DISABLED_window_left_shown) {
  std::unique_ptr<plat::x11::presenter_t> presenter = plat::x11::start_presenter();
  ASSERT_NE(presenter, nullptr);
  WNDCLASSEXA wc{};
  wc.cbSize = sizeof wc;
  wc.lpfnWndProc = DefWindowProcA;
  wc.lpszClassName = "x11_left_shown";
  ASSERT_NE(RegisterClassExA(&wc), 0);
  HWND left = CreateWindowExA(0, "x11_left_shown", "Left shown", WS_OVERLAPPEDWINDOW, 10, 10, 200, 100, nullptr,
                              nullptr, nullptr, nullptr);
  ShowWindow(left, SW_SHOW);
  ASSERT_NE(presenter->x_window(left), 0u);
  presenter.reset();
  EXPECT_TRUE(IsWindowVisible(left));
}

TEST(x11_presenter_end, a_program_whose_window_outlives_the_presenter_ends_cleanly) {
  xvfb_t own;
  OX_REQUIRE_XVFB(own);
  plat::testkit::child_t child(plat::testkit::spawn_t(
      {std::filesystem::read_symlink("/proc/self/exe").string(), "--gtest_brief=1", "--gtest_also_run_disabled_tests",
       "--gtest_filter=x11_presenter_end.DISABLED_window_left_shown"},
      {"DISPLAY=" + own.name(), "OX_PRESENTER=x11"}));
  ASSERT_EQ(child.error(), 0);
  const std::optional<int> status = child.wait_for(std::chrono::seconds(60));
  ASSERT_TRUE(status) << "the child did not end";
  EXPECT_EQ(plat::testkit::child_t::exit_code(*status), 0);
}

// The test server outlives its clients unchanged: a connection opened as the last one closes is
// not dropped by a reset, and what the first client left is still there.
TEST(x11_test_server, keeps_its_state_when_the_last_client_leaves) {
  xvfb_t own;
  OX_REQUIRE_XVFB(own);
  Display* first = XOpenDisplay(own.name().c_str());
  ASSERT_NE(first, nullptr);
  const Atom mark = XInternAtom(first, "OX_TEST_MARK", False);
  const unsigned char value[] = "kept";
  XChangeProperty(first, DefaultRootWindow(first), mark, XA_STRING, 8, PropModeReplace, value, 4);
  XCloseDisplay(first);
  for (int i = 0; i < 20; ++i) {  // each open follows a close at once
    Display* next = XOpenDisplay(own.name().c_str());
    ASSERT_NE(next, nullptr) << "connection " << i;
    XCloseDisplay(next);
  }
  Display* last = XOpenDisplay(own.name().c_str());
  ASSERT_NE(last, nullptr);
  Atom type = 0;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  const Atom again = XInternAtom(last, "OX_TEST_MARK", True);
  ASSERT_NE(again, static_cast<Atom>(None)) << "the server reset";
  ASSERT_EQ(XGetWindowProperty(last, DefaultRootWindow(last), again, 0, 16, False, XA_STRING, &type, &format, &count,
                               &after, &data),
            Success);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(data), count), "kept");
  XFree(data);
  XCloseDisplay(last);
}

TEST(x11_keys, key_symbols_map_to_virtual_keys) {
  struct {
    KeySym sym;
    int vk;
  } cases[] = {{XK_a, 'A'}, {XK_Z, 'Z'},        {XK_7, '7'},           {XK_F5, VK_F1 + 4}, {XK_Return, VK_RETURN},
               {XK_Left, VK_LEFT}, {XK_Shift_R, VK_SHIFT}, {XK_semicolon, VK_OEM_1}, {XK_question, VK_OEM_2},
               {XK_exclam, '1'}, {XK_Multi_key, 0}};
  for (auto c : cases) EXPECT_EQ(plat::x11::virtual_key(c.sym), c.vk) << XKeysymToString(c.sym);
}

}  // namespace
