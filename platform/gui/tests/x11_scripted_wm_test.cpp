// The X11 presenter under a window manager whose every step the test makes: it maps a window only
// when told, focuses at CurrentTime as fluxbox does (a moment no event tells the program), and
// refuses the program's own activation requests (strict focus-stealing prevention), so whether the
// keys land shows whether the program's own focus requests are taken by the server.
#include <gtest/gtest.h>  // before Xlib, whose macros (None, Bool) it would meet otherwise

#include "plat/base.h"
#include "plat/controls.h"
#include "plat/testkit.h"
#include "plat/wnd_system.h"
#include "plat/x11_presenter.h"
#include "plat/xvfb.h"
#include "plat/xvfb_wm.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace {

using plat::testkit::xvfb_t;

// The window manager: the client that redirects the root's map and configure requests.
class scripted_wm_t {
public:
  explicit scripted_wm_t(Display* d) : d_(d), root_(DefaultRootWindow(d)) {
    check_ = XCreateSimpleWindow(d_, root_, 0, 0, 1, 1, 0, 0, 0);
    own_ = XCreateSimpleWindow(d_, root_, 900, 600, 60, 40, 0, 0, 0);
    XSelectInput(d_, root_, SubstructureRedirectMask | SubstructureNotifyMask);
    set_window(check_, "_NET_SUPPORTING_WM_CHECK", check_);
    set_window(root_, "_NET_SUPPORTING_WM_CHECK", check_);
    long supported[] = {static_cast<long>(atom("_NET_ACTIVE_WINDOW"))};
    XChangeProperty(d_, root_, atom("_NET_SUPPORTED"), XA_ATOM, 32, PropModeReplace,
                    reinterpret_cast<unsigned char*>(supported), 1);
    XMapWindow(d_, own_);
    XSync(d_, False);
  }

  // Handles what reached it: maps what it is asked to unless `held`, withdraws what is unmapped,
  // configures as asked, and takes no application's activation request.
  void serve() {
    while (XPending(d_)) {
      XEvent e;
      XNextEvent(d_, &e);
      if (e.type == MapRequest) {
        if (e.xmaprequest.window == held) waiting_ = held;
        else map(e.xmaprequest.window);
      } else if (e.type == UnmapNotify && e.xunmap.window != own_) {
        // Withdrawn: a client maps a window again only once its WM_STATE is gone.
        XDeleteProperty(d_, e.xunmap.window, atom("WM_STATE"));
      } else if (e.type == ConfigureRequest) {
        const XConfigureRequestEvent& r = e.xconfigurerequest;
        XWindowChanges c{r.x, r.y, r.width, r.height, r.border_width, r.above, r.detail};
        XConfigureWindow(d_, r.window, static_cast<unsigned>(r.value_mask), &c);
      }
    }
    XFlush(d_);
  }
  // Maps the held window whose request came.
  bool let_go() {
    if (!waiting_) return false;
    map(std::exchange(waiting_, 0));
    held = 0;
    XFlush(d_);
    return true;
  }
  // X's focus to `w` at CurrentTime, and `w` named active on the root.
  void focus(Window w) {
    XSetInputFocus(d_, w, RevertToParent, CurrentTime);
    set_window(root_, "_NET_ACTIVE_WINDOW", w);
    XFlush(d_);
  }
  Window own() const { return own_; }
  bool waiting() const { return waiting_ != 0; }

  Window held = 0;  // a window whose map request waits for let_go

private:
  Atom atom(const char* name) { return XInternAtom(d_, name, False); }
  void set_window(Window on, const char* name, Window value) {
    long v = static_cast<long>(value);
    XChangeProperty(d_, on, atom(name), XA_WINDOW, 32, PropModeReplace, reinterpret_cast<unsigned char*>(&v), 1);
  }
  void map(Window w) {
    long state[] = {NormalState, None};
    XChangeProperty(d_, w, atom("WM_STATE"), atom("WM_STATE"), 32, PropModeReplace,
                    reinterpret_cast<unsigned char*>(state), 2);
    XMapWindow(d_, w);
  }

  Display* d_;
  Window root_, check_ = 0, own_ = 0, waiting_ = 0;
};

class x11_scripted_wm_test : public ::testing::Test {
protected:
  static void SetUpTestSuite() { server = new xvfb_t(); }
  static void TearDownTestSuite() {
    delete server;
    server = nullptr;
  }
  void SetUp() override {
    OX_REQUIRE_XVFB(*server);
    manager_display = XOpenDisplay(server->name().c_str());
    ASSERT_NE(manager_display, nullptr);
    wm = std::make_unique<scripted_wm_t>(manager_display);
    presenter = std::make_unique<plat::x11::presenter_t>(server->name().c_str());
    plat::wnd::set_presenter(presenter.get());
    WNDCLASSEXA wc{};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = DefWindowProcA;
    wc.lpszClassName = "scripted_wm_window";
    RegisterClassExA(&wc);
    // A floater hides while another program is active and shows again as this one comes back.
    wc.lpszClassName = "scripted_wm_floater";
    wc.lpfnWndProc = [](HWND w, UINT m, WPARAM wp, LPARAM lp) -> LRESULT {
      if (m == WM_ACTIVATEAPP && wp && !IsWindowVisible(w))
        SetWindowPos(w, nullptr, 0, 0, 0, 0, SWP_SHOWWINDOW | SWP_NOACTIVATE | SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER);
      else if (m == WM_ACTIVATEAPP && !wp && IsWindowVisible(w))
        ShowWindow(w, SW_HIDE);
      return DefWindowProcA(w, m, wp, lp);
    };
    RegisterClassExA(&wc);
    plat::controls::register_classes();
  }
  void TearDown() override {
    plat::wnd::set_presenter(nullptr);
    presenter.reset();
    wm.reset();
    if (manager_display) XCloseDisplay(manager_display);
  }

  bool settle(const std::function<bool()>& done) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    for (;;) {
      XSync(presenter->display(), False);
      XSync(manager_display, False);
      wm->serve();
      kit.pump_until_idle();
      presenter->pump();
      kit.pump_until_idle();
      if (done()) return true;
      if (std::chrono::steady_clock::now() >= until) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  }
  void click(POINT screen) {
    XTestFakeMotionEvent(manager_display, -1, screen.x, screen.y, CurrentTime);
    XTestFakeButtonEvent(manager_display, 1, True, CurrentTime);
    XTestFakeButtonEvent(manager_display, 1, False, CurrentTime);
    XSync(manager_display, False);
  }
  Time server_time() {
    if (!stamp) stamp = XCreateSimpleWindow(manager_display, DefaultRootWindow(manager_display), 0, 0, 1, 1, 0, 0, 0);
    return plat::testkit::x_server_time(manager_display, stamp);
  }

  static inline xvfb_t* server = nullptr;
  plat::testkit::session_t kit{[](const std::string& m) { ADD_FAILURE() << m; }};
  Display* manager_display = nullptr;
  std::unique_ptr<scripted_wm_t> wm;
  std::unique_ptr<plat::x11::presenter_t> presenter;
  Window stamp = 0;
};

// A restore as fluxbox makes it: the user typed into a floater's field, then went to another
// program, where the floater hid. Coming back, the window manager focuses the frame at CurrentTime
// and maps the floater only after the program has taken the focus change (the floater, shown again
// as the program comes back, is the window the keys go back to); later it focuses the frame again
// and offers the floater the focus at a time of its own, older than that move. Each time the keys
// end in the field and X's focus on the floater: a request at any time the program knows would be
// older than the window manager's focus, and dropped.
TEST_F(x11_scripted_wm_test, keys_come_back_to_a_floater_mapped_late_or_offered_at_an_older_time) {
  HWND frame = CreateWindowExA(0, "scripted_wm_window", "Main", WS_OVERLAPPEDWINDOW, 40, 40, 400, 300, nullptr,
                               nullptr, nullptr, nullptr);
  HWND floater = CreateWindowExA(WS_EX_TOOLWINDOW, "scripted_wm_floater", "Tools", WS_POPUP | WS_CAPTION, 480, 40,
                                 300, 140, frame, nullptr, nullptr, nullptr);
  HWND field = CreateWindowExA(0, "EDIT", "", WS_CHILD | WS_VISIBLE | WS_BORDER | ES_AUTOHSCROLL, 10, 10, 200, 24,
                               floater, nullptr, nullptr, nullptr);
  ShowWindow(frame, SW_SHOW);
  ShowWindow(floater, SW_SHOWNOACTIVATE);
  const auto viewable = [&](Window x) {
    XWindowAttributes a{};
    return x && XGetWindowAttributes(manager_display, x, &a) && a.map_state == IsViewable;
  };
  ASSERT_TRUE(settle([&] {
    return viewable(presenter->x_window(frame)) && viewable(presenter->x_window(floater));
  })) << "not mapped";
  const Window xframe = presenter->x_window(frame);
  const Window xfloater = presenter->x_window(floater);
  const auto x_focus_on = [&](Window x) {
    Window focus = 0;
    int revert = 0;
    XGetInputFocus(manager_display, &focus, &revert);
    return focus == x;
  };
  wm->focus(xframe);
  ASSERT_TRUE(settle([&] { return GetActiveWindow() == frame && x_focus_on(xframe); })) << "the frame has no keys";
  POINT in_field{20, 12};
  ClientToScreen(field, &in_field);
  click(in_field);
  ASSERT_TRUE(settle([&] { return GetFocus() == field && x_focus_on(xfloater); })) << "the click left the field";

  // Away to another program, where the floater hides; coming back, it shows again, and its map
  // request waits in the window manager.
  wm->focus(wm->own());
  ASSERT_TRUE(settle([&] { return GetActiveWindow() == nullptr && !viewable(xfloater); }))
      << "the program is still active, or its floater shown";
  wm->held = xfloater;
  wm->focus(xframe);
  ASSERT_TRUE(settle([&] { return wm->waiting() && GetActiveWindow() == floater && GetFocus() == field; }))
      << "the keys did not go back to the floater the user was in: map asked " << wm->waiting() << ", active "
      << (GetActiveWindow() == frame ? "frame" : GetActiveWindow() == floater ? "floater" : "none") << ", focus "
      << (GetFocus() == field ? "field" : GetFocus() == frame ? "frame" : GetFocus() == floater ? "floater" : "?")
      << ", floater shown " << IsWindowVisible(floater);
  ASSERT_TRUE(wm->let_go());
  EXPECT_TRUE(settle([&] { return viewable(xfloater) && GetFocus() == field && x_focus_on(xfloater); }))
      << "mapped late, the floater did not get X's focus";

  // The frame focused again by the window manager, then the floater offered at an older time.
  const Time offered = server_time();
  std::this_thread::sleep_for(std::chrono::milliseconds(5));
  wm->focus(xframe);
  plat::testkit::x_protocol_message(manager_display, xfloater, "WM_TAKE_FOCUS", {static_cast<long>(offered)});
  XFlush(manager_display);
  EXPECT_TRUE(settle([&] { return GetActiveWindow() == floater && GetFocus() == field && x_focus_on(xfloater); }))
      << "offered at an older time, the floater did not get X's focus";
  DestroyWindow(frame);
}

}  // namespace
