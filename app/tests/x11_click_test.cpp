// A window built by the factory, shown on a private X server, takes a click that X delivers.
#include "shell_fixture.h"

#include "win/factory.h"

#include "plat/controls.h"
#include "plat/x11_presenter.h"
#include "plat/xvfb.h"

#include <X11/Xlib.h>

#include <fstream>
#include <memory>

namespace {

using shell_test::fixture_t;

// Sends a left button press and release to a frame's X window, at a point over its child button,
// and expects exactly one click. The presenter takes the events from X, and the button's
// notification reaches the frame's on_command, which counts here. The presenter is installed
// before the layout is loaded, and settle() runs before the X window is looked up and before the
// count is read.
int clicks = 0;

class clicked_frame_t : public win::window_t {
public:
  clicked_frame_t() : window_t(true) {}
  const char* get_class_name() const override { return "oxw::x11_clicked_frame"; }
  LRESULT on_command(unsigned id_and_code, HWND control) override {
    // BN_CLICKED is 0, the same high word a menu command carries, so the control handle is what
    // tells a button's click from a menu choice.
    if (HIWORD(id_and_code) == BN_CLICKED && control) ++clicks;
    return 0;
  }
};
win::window_t* make_frame(win::window_spec_t* request) {
  request->style = WS_OVERLAPPEDWINDOW;
  return new clicked_frame_t;
}
const win::factory_registrar_t frame_class("test::x11_clicked_frame", &make_frame);

plat::testkit::xvfb_t* server = nullptr;

class x11_click_test : public fixture_t {
protected:
  static void SetUpTestSuite() { server = new plat::testkit::xvfb_t; }
  static void TearDownTestSuite() {
    delete server;
    server = nullptr;
  }
  void SetUp() override {
    OX_REQUIRE_XVFB(*server);
    presenter = std::make_unique<plat::x11::presenter_t>(server->name().c_str());
    plat::wnd::set_presenter(presenter.get());
  }
  void TearDown() override {
    // Uninstalled before it is destroyed, because set_presenter was given the raw pointer that
    // reset() invalidates.
    plat::wnd::set_presenter(nullptr);
    presenter.reset();
  }

  // Lets the X server and the window system answer each other until both are quiet.
  void settle() {
    for (int round = 0; round < 5; ++round) {
      XSync(presenter->display(), False);
      kit.pump_until_idle();
      XSync(presenter->display(), False);
      if (presenter->pump() == 0 && round > 0) break;
    }
    // Handles messages that the presenter's last pump may have posted when the loop ran out of
    // rounds.
    kit.pump_until_idle();
  }

  std::unique_ptr<plat::x11::presenter_t> presenter;
};

TEST_F(x11_click_test, a_factory_built_button_takes_a_click_sent_through_x) {
  clicks = 0;
  const std::string layout = kit.folder() + "/layout.xml";
  std::ofstream(layout) << "<layout><window class='test::x11_clicked_frame' title='clicks' x='40' y='30' w='300' h='200'>"
                           "<window class='win::subclass_t' window_class='BUTTON' title='Press' x='20' y='20' w='100' "
                           "h='30'/></window></layout>";
  HWND top = win::load_windows(layout);
  ASSERT_NE(top, nullptr);
  HWND button = GetWindow(top, GW_CHILD);
  ASSERT_NE(button, nullptr);
  ShowWindow(button, SW_SHOW);  // the factory shows nothing; the parent or start-up does
  ShowWindow(top, SW_SHOW);
  UpdateWindow(top);
  settle();
  const unsigned long x_window = presenter->x_window(top);
  ASSERT_NE(x_window, 0u);

  // A point inside the 100 by 30 button, in its own client coordinates.
  POINT screen{10, 10};
  ClientToScreen(button, &screen);
  RECT r;
  GetWindowRect(top, &r);
  for (int type : {ButtonPress, ButtonRelease}) {
    XEvent e{};
    e.xbutton.type = type;
    e.xbutton.window = x_window;
    e.xbutton.root = DefaultRootWindow(presenter->display());
    // Relative to the outer corner of the frame, not to its client area. If the client area starts
    // at (l, t) within the window, the button at (20, 20) gives (30 + l, 30 + t), and the window's
    // place on the screen cancels out.
    e.xbutton.x = screen.x - r.left;
    e.xbutton.y = screen.y - r.top;
    e.xbutton.x_root = screen.x;
    e.xbutton.y_root = screen.y;
    e.xbutton.button = Button1;
    e.xbutton.same_screen = True;
    XSendEvent(presenter->display(), x_window, False, NoEventMask, &e);
  }
  settle();
  EXPECT_EQ(clicks, 1);
  DestroyWindow(top);
}

}  // namespace
