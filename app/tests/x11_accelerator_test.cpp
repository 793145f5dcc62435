// A window built from a layout with a menu bar from a menu file, shown on a private X server: a
// key combination typed through X runs the command the menu file binds to it.
#include "shell_fixture.h"

#include "cmd/manager.h"
#include "win/command_window.h"
#include "win/factory.h"

#include "ox/files.h"
#include "plat/menu.h"
#include "plat/x11_presenter.h"
#include "plat/xvfb.h"

#include <X11/Xlib.h>
#include <X11/keysym.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <vector>

namespace {

using shell_test::fixture_t;

// Sends Ctrl+S as X key events to a window whose layout and menu have just been written to disk,
// and expects the save command to be the one thing that ran. The layout's class name leads through
// the registrar to a command_frame_t, whose execute_command appends to this list. The suite shares
// one X server, while the presenter is made per test and installed before the window is built.
// settle() runs after showing, before the X window is looked up, and again after sending, before
// the list is read.
std::vector<std::string> ran;

// Knows every command of the manager and records the function of each it runs.
class command_frame_t : public win::command_window_t<win::window_t> {
public:
  command_frame_t() : command_window_t(true) {}
  const char* get_class_name() const override { return "oxw::x11_command_frame"; }
  bool has_command(int id) override { return cmd::get_manager().get_item(id) != nullptr; }
  void execute_command(int id) override { ran.push_back(cmd::get_manager().get_item(id)->function); }
};
win::window_t* make_frame(win::window_spec_t* request) {
  request->style = WS_OVERLAPPEDWINDOW;
  return new command_frame_t;
}
const win::factory_registrar_t frame_class("test::x11_command_frame", &make_frame);

class x11_accelerator_test : public fixture_t {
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
    plat::wnd::set_presenter(nullptr);
    presenter.reset();
  }

  // Runs two to five rounds: the first cannot end the loop, even if the presenter had nothing to
  // do.
  void settle() {
    for (int round = 0; round < 5; ++round) {
      XSync(presenter->display(), False);
      kit.pump_until_idle();
      XSync(presenter->display(), False);
      if (presenter->pump() == 0 && round > 0) break;
    }
    kit.pump_until_idle();
  }

  // With the modifiers held before it, as the server's own key events carry them.
  void send_key(unsigned long x_window, KeySym key, bool press) {
    XEvent e{};
    e.xkey.type = press ? KeyPress : KeyRelease;
    e.xkey.display = presenter->display();
    e.xkey.window = x_window;
    e.xkey.root = DefaultRootWindow(presenter->display());
    e.xkey.keycode = XKeysymToKeycode(presenter->display(), key);
    // The mask is the state before this event, as control_held changes only after the send:
    // pressing Control carries 0, while both S events and the release of Control carry
    // ControlMask.
    e.xkey.state = control_held ? ControlMask : 0;
    e.xkey.same_screen = True;
    // With an empty event mask X delivers to the client that created the window, here the
    // presenter's own connection. The event may wait in the output buffer until settle() calls
    // XSync.
    XSendEvent(presenter->display(), x_window, False, NoEventMask, &e);
    if (key == XK_Control_L) control_held = press;
  }

  static plat::testkit::xvfb_t* server;
  std::unique_ptr<plat::x11::presenter_t> presenter;
  bool control_held = false;
};
plat::testkit::xvfb_t* x11_accelerator_test::server = nullptr;

TEST_F(x11_accelerator_test, ctrl_s_typed_through_x_runs_the_menus_save_command) {
  ran.clear();
  const std::string menu = kit.folder() + "/menu.xml";
  std::ofstream(menu) << "<menus><menu><popup text='&amp;File'>"
                         "<item text='&amp;Open' function='@KIV:file_open' accel='ctrl+o'/>"
                         "<item text='&amp;Save' function='@KIV:file_save' accel='ctrl+s'/>"
                         "</popup></menu></menus>";
  const std::string layout = kit.folder() + "/layout.xml";
  // The menu's path is written relative to the module folder, not to the layout beside it.
  std::ofstream(layout) << "<layout><window class='test::x11_command_frame' title='keys' x='40' y='30' w='300' "
                           "h='200' menu_xml='"
                        << std::filesystem::relative(menu, ox::module_folder()).string() << "'/></layout>";
  HWND top = win::load_windows(layout);
  ASSERT_NE(top, nullptr);
  HMENU bar = GetMenu(top);
  ASSERT_NE(bar, nullptr);
  char text[32] = {};
  // Positions count from 0, so 1 is Save. The part after the tab comes from the accel attribute,
  // not from the item's text.
  GetMenuStringA(GetSubMenu(bar, 0), 1, text, sizeof text, MF_BYPOSITION);
  EXPECT_STREQ(text, "&Save\tCtrl+S");
  ShowWindow(top, SW_SHOW);
  SetFocus(top);
  UpdateWindow(top);
  settle();
  const unsigned long x_window = presenter->x_window(top);
  ASSERT_NE(x_window, 0u);

  send_key(x_window, XK_Control_L, true);
  send_key(x_window, XK_s, true);
  send_key(x_window, XK_s, false);
  send_key(x_window, XK_Control_L, false);
  settle();
  // Comparing the whole list also fails if a key release runs the command a second time.
  EXPECT_EQ(ran, std::vector<std::string>{"@KIV:file_save"});
  DestroyWindow(top);
}

}  // namespace
