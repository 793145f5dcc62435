// The X11 presenter and the root window: the screen's size and work area come from the server
// (its size, _NET_WORKAREA of the current desktop) and follow their changes; root properties in
// another type or format than the one their name promises (any client may set them so) are not
// read as if they had it.
#include "plat/base.h"
#include "plat/testkit.h"
#include "plat/wnd_system.h"
#include "plat/x11_presenter.h"
#include "plat/xvfb.h"

#include <gtest/gtest.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace {

using plat::testkit::xvfb_t;

RECT reported_work_area() {
  RECT work{};
  SystemParametersInfoA(SPI_GETWORKAREA, 0, &work, 0);
  return work;
}

std::string rect_text(const RECT& r) {
  return std::to_string(r.left) + "," + std::to_string(r.top) + "," + std::to_string(r.right) + "," +
         std::to_string(r.bottom);
}

// A property written by another client, as it chooses: longs given as format 32 items, or their
// bytes as format 8 (which a reader taking format 32 would read eight times past).
void set_client_property(Display* d, Window w, const char* name, Atom type, int format, std::vector<long> items) {
  const Atom property = XInternAtom(d, name, False);
  if (format == 32)
    XChangeProperty(d, w, property, type, 32, PropModeReplace, reinterpret_cast<unsigned char*>(items.data()),
                    static_cast<int>(items.size()));
  else
    XChangeProperty(d, w, property, type, 8, PropModeReplace, reinterpret_cast<unsigned char*>(items.data()),
                    static_cast<int>(items.size() * sizeof(long)));
  XSync(d, False);
}

class x11_screen_test : public ::testing::Test {
protected:
  static void SetUpTestSuite() { server = new xvfb_t(60, "Xvfb", "1024x768x24"); }
  static void TearDownTestSuite() {
    delete server;
    server = nullptr;
  }
  void SetUp() override {
    OX_REQUIRE_XVFB(*server);
    other = XOpenDisplay(server->name().c_str());
    ASSERT_NE(other, nullptr);
    root = DefaultRootWindow(other);
    for (const char* name : {"_NET_WORKAREA", "_NET_CURRENT_DESKTOP", "_NET_SUPPORTED", "_NET_SUPPORTING_WM_CHECK"})
      XDeleteProperty(other, root, XInternAtom(other, name, False));
    XSync(other, False);
  }
  void TearDown() override {
    plat::wnd::set_presenter(nullptr);
    presenter.reset();
    if (other) XCloseDisplay(other);
  }
  void start_presenter() {
    presenter = std::make_unique<plat::x11::presenter_t>(server->name().c_str());
    plat::wnd::set_presenter(presenter.get());
  }
  // Pumps the presenter until `done`, at most five seconds.
  bool settle(const std::function<bool()>& done) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (!done()) {
      if (std::chrono::steady_clock::now() >= until) return false;
      XSync(presenter->display(), False);
      presenter->pump();
      kit.pump_until_idle();
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
  }

  static xvfb_t* server;
  plat::testkit::session_t kit{[](const std::string& m) { ADD_FAILURE() << m; }};
  std::unique_ptr<plat::x11::presenter_t> presenter;
  Display* other = nullptr;
  Window root = 0;
};

xvfb_t* x11_screen_test::server = nullptr;

TEST_F(x11_screen_test, the_screen_and_its_work_area_come_from_the_server) {
  start_presenter();
  EXPECT_EQ(GetSystemMetrics(SM_CXSCREEN), 1024);
  EXPECT_EQ(GetSystemMetrics(SM_CYSCREEN), 768);
  const RECT whole{0, 0, 1024, 768}, panel{0, 30, 1024, 768};
  EXPECT_EQ(rect_text(reported_work_area()), rect_text(whole));  // no desktop says otherwise

  // The current desktop's area (the second of two), followed as it changes; anything else in the
  // property's place counts as no work area at all.
  const std::vector<long> areas{0, 0, 1024, 768, 0, 30, 1024, 738};
  struct row_t {
    const char* what;
    std::function<void()> set;
    RECT work;
  } rows[] = {
      {"the second desktop's",
       [&] {
         set_client_property(other, root, "_NET_CURRENT_DESKTOP", XA_CARDINAL, 32, {1});
         set_client_property(other, root, "_NET_WORKAREA", XA_CARDINAL, 32, areas);
       },
       panel},
      {"in format 8", [&] { set_client_property(other, root, "_NET_WORKAREA", XA_CARDINAL, 8, areas); }, whole},
      {"valid again", [&] { set_client_property(other, root, "_NET_WORKAREA", XA_CARDINAL, 32, areas); }, panel},
      {"of another type", [&] { set_client_property(other, root, "_NET_WORKAREA", XA_STRING, 32, areas); }, whole},
      {"valid again", [&] { set_client_property(other, root, "_NET_WORKAREA", XA_CARDINAL, 32, areas); }, panel},
      {"a desktop it has no area for",
       [&] { set_client_property(other, root, "_NET_CURRENT_DESKTOP", XA_CARDINAL, 32, {7}); }, whole},
  };
  for (const auto& row : rows) {
    row.set();
    EXPECT_TRUE(settle([&] { return rect_text(reported_work_area()) == rect_text(row.work); }))
        << row.what << ": " << rect_text(reported_work_area()) << " instead of " << rect_text(row.work);
  }
  // The layer's own screen once the display is gone.
  plat::wnd::set_presenter(nullptr);
  presenter.reset();
  EXPECT_EQ(GetSystemMetrics(SM_CXSCREEN), 1280);
}

// A window manager's list of what it supports is read as atoms only when it is atoms: a list of
// the same longs as bytes, or as cardinals, claims nothing. What it claims shows in whether a drag
// on a caption is handed to the window manager (it must support _NET_WM_MOVERESIZE for that).
TEST_F(x11_screen_test, a_window_manager_s_list_in_another_form_claims_nothing) {
  // A window manager as other clients find one: the check window names itself.
  const Window check = XCreateSimpleWindow(other, root, 0, 0, 1, 1, 0, 0, 0);
  set_client_property(other, check, "_NET_SUPPORTING_WM_CHECK", XA_WINDOW, 32, {static_cast<long>(check)});
  set_client_property(other, root, "_NET_SUPPORTING_WM_CHECK", XA_WINDOW, 32, {static_cast<long>(check)});
  const long moveresize = static_cast<long>(XInternAtom(other, "_NET_WM_MOVERESIZE", False));
  const std::vector<long> supported{static_cast<long>(XInternAtom(other, "_NET_WM_STATE", False)), moveresize};
  struct row_t {
    const char* what;
    Atom type;
    int format;
    bool handed_over;
  } rows[] = {
      {"atoms", XA_ATOM, 32, true},  // the probe: a list that claims it is seen
      {"bytes", XA_ATOM, 8, false},
      {"cardinals", XA_CARDINAL, 32, false},
  };
  WNDCLASSEXA wc{};
  wc.cbSize = sizeof wc;
  wc.lpfnWndProc = DefWindowProcA;
  wc.lpszClassName = "x11_screen_main";
  ASSERT_NE(RegisterClassExA(&wc), 0);
  for (const auto& row : rows) {
    set_client_property(other, root, "_NET_SUPPORTED", row.type, row.format, supported);
    start_presenter();  // reads what the window manager supports afresh
    HWND main = CreateWindowExA(0, "x11_screen_main", "Main", WS_OVERLAPPEDWINDOW, 40, 40, 300, 200, nullptr,
                                nullptr, nullptr, nullptr);
    ShowWindow(main, SW_SHOW);
    // Mapped by the server itself (the window manager is only pretended).
    ASSERT_TRUE(settle([&] {
      XWindowAttributes a{};
      const Window xw = presenter->x_window(main);
      return xw && XGetWindowAttributes(other, xw, &a) && a.map_state == IsViewable;
    })) << row.what;
    presenter->pump();  // the map reported back
    XTestFakeMotionEvent(other, -1, 100, 50, CurrentTime);
    XTestFakeButtonEvent(other, 1, True, CurrentTime);
    XSync(other, False);
    EXPECT_EQ(presenter->start_move_size(main, 0, POINT{100, 50}), row.handed_over) << row.what;
    XTestFakeButtonEvent(other, 1, False, CurrentTime);
    XSync(other, False);
    DestroyWindow(main);
    plat::wnd::set_presenter(nullptr);
    presenter.reset();
  }
  XDestroyWindow(other, check);
}

}  // namespace
