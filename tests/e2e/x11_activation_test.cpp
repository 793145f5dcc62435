// The shipped program on the sample project beside another program of the suite on a second
// project, on a desktop: under a private X server with a window manager (openbox) running, the
// sample chosen from the other program's recent projects, at a person's pace, or started again
// from a shell, comes forward with the keyboard, and the keys typed then change the sample, never
// the project out of sight.
#include <gtest/gtest.h>  // before Xlib, whose macros it would meet otherwise

#include "x11_shipped.h"

#include "plat/testkit.h"
#include "plat/xvfb_wm.h"

#include <X11/Xatom.h>

#include <filesystem>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using e2e::x11_client_t;

class x11_activation_test : public e2e::shipped_fixture_t {
protected:
  void SetUp() override {
    shipped_fixture_t::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    OX_REQUIRE_WINDOW_MANAGER(manager);
    fs::create_directories(data);
  }

  // The window the window manager says is active (_NET_ACTIVE_WINDOW on the root), or 0.
  static Window active_window(Display* d) {
    const auto items = plat::testkit::x_property(d, DefaultRootWindow(d), "_NET_ACTIVE_WINDOW").items;
    return items.empty() ? 0 : static_cast<Window>(items.front());
  }
  // The X window that has the keyboard focus.
  static Window x_focus(Display* d) {
    Window focus = 0;
    int revert = 0;
    XGetInputFocus(d, &focus, &revert);
    return focus;
  }
  // Control held around a key, on the real keyboard.
  static void control_press(x11_client_t& x, KeySym key) {
    x.real_key(XK_Control_L, true);
    x.real_press(key);
    x.real_key(XK_Control_L, false);
  }
  // A person's pause.
  static void pause_seconds(int seconds) { x11_client_t::pause(seconds * 1000); }
  // A window mapped on the screen: the process (_NET_WM_PID, which the program's windows carry) and
  // the title of the client's window, itself or the one a window manager's frame holds; process 0
  // when none is found.
  struct mapped_t {
    long pid = 0;
    std::string title;
  };
  static mapped_t client_within(Display* d, Window w, int depth = 0) {
    if (const auto pid = plat::testkit::x_property(d, w, "_NET_WM_PID").items; !pid.empty()) {
      mapped_t out{pid.front(), "(untitled)"};
      char* name = nullptr;
      if (XFetchName(d, w, &name) && name) {
        out.title = name;
        XFree(name);
      }
      return out;
    }
    Window root = 0, parent = 0, *children = nullptr;
    unsigned count = 0;
    mapped_t found;
    if (depth < 3 && XQueryTree(d, w, &root, &parent, &children, &count))
      for (unsigned i = 0; i < count && found.pid == 0; ++i) found = client_within(d, children[i], depth + 1);
    if (children) XFree(children);
    return found;
  }

  plat::testkit::window_manager_t manager{server.name()};
  const std::string data = kit.folder() + "/data";  // both programs' (the projects' locks are there)
};

// The sample open in one program, another project opened in a second one from a shell: that one is
// in front. Half a minute later its File menu is opened with the keyboard, and half a minute after
// that the sample chosen from its recent projects. The sample's program comes forward: its frame
// is the window manager's active window with the keyboard, and Control+A, Delete and Control+S
// typed then empty the sample's page and save the sample; the other project stays as it was.
TEST_F(x11_activation_test, a_project_chosen_in_another_program_after_a_pause_comes_forward_with_the_keys) {
  const place_t flow = place_of(unpacked_design(project), "Signal flow");
  ASSERT_FALSE(HasFailure());
  const std::string other = kit.folder() + "/other.vpa";
  fs::copy_file(project, other);

  x11_client_t x(server.name());
  ASSERT_NE(x.display(), nullptr);
  Display* d = x.display();
  Window frame = 0;
  auto sample = start(x, frame, "sample", {"OX_COMMON_APPDATA_DIR=" + data});
  ASSERT_NE(frame, 0u) << sample->output();
  ASSERT_TRUE(e2e::show_page(x, frame, flow)) << "\"Signal flow\" not shown";
  x.pointer_click(frame, flow.view.at(10, 10));  // the page's empty corner: the page has the keyboard

  Window other_frame = 0;
  auto second = start_on(other, x, other_frame, "other", {"OX_COMMON_APPDATA_DIR=" + data});
  ASSERT_NE(other_frame, 0u) << second->output();
  ASSERT_TRUE(e2e::wait_for([&] { return active_window(d) == other_frame && x_focus(d) == other_frame; }, 60))
      << "the other project's frame is not in front with the keyboard";
  const std::string sample_before = e2e::read_file(project), other_before = e2e::read_file(other);

  // At a person's pace: the File menu, then up from below (Exit, Preferences, the two print
  // entries and the four project entries) to the last recent project, the sample, chosen. Each key
  // is typed once the menu shows what the one before did.
  pause_seconds(30);
  x.pointer_to(other_frame, {900, 650});  // clear of the menu, whose selection would follow it
  x.real_key(XK_Alt_L, true);
  x.real_press(XK_f);
  x.real_key(XK_Alt_L, false);
  Window menu = 0;
  ASSERT_TRUE(e2e::wait_for([&] { return (menu = e2e::popup_of_type(d, "_NET_WM_WINDOW_TYPE_DROPDOWN_MENU")) != 0; }, 60))
      << "no File menu";
  XWindowAttributes shown{};
  ASSERT_TRUE(XGetWindowAttributes(d, menu, &shown));
  const RECT whole{0, 0, shown.width, shown.height};
  std::vector<std::uint32_t> drawn;
  ASSERT_TRUE(e2e::wait_for(
      [&] {
        std::vector<std::uint32_t> now = x.pixels(menu, whole);
        const bool settled = e2e::varied(now) && now == drawn;
        drawn = std::move(now);
        x11_client_t::pause(200);
        return settled;
      },
      60))
      << "the File menu is not drawn";
  pause_seconds(30);
  // Every window the window manager makes active from here on, as a pager would follow it.
  Display* pager = XOpenDisplay(server.name().c_str());
  ASSERT_NE(pager, nullptr);
  const Window root = DefaultRootWindow(pager);
  XSelectInput(pager, root, PropertyChangeMask);
  XSync(pager, False);
  const Atom net_active_window = XInternAtom(pager, "_NET_ACTIVE_WINDOW", False);
  std::vector<Window> made_active;
  const auto follow = [&] {
    while (XPending(pager)) {
      XEvent e;
      XNextEvent(pager, &e);
      if (e.type != PropertyNotify || e.xproperty.atom != net_active_window) continue;
      const Window now = active_window(pager);
      if (now && now != other_frame && (made_active.empty() || made_active.back() != now)) made_active.push_back(now);
    }
  };
  for (int i = 0; i < 9; ++i) {
    const std::vector<std::uint32_t> before = x.pixels(menu, whole);
    x.real_press(XK_Up);
    ASSERT_TRUE(x.wait_changed(menu, whole, before)) << "Up " << i << " was not taken";
  }
  x.real_press(XK_Return);

  // The sample's frame comes forward as the active window, with the keyboard, and no other window
  // (an instance started only to find the project, shown and gone again) had it meanwhile.
  EXPECT_TRUE(e2e::wait_for(
      [&] {
        follow();
        return active_window(d) == frame && x_focus(d) == frame;
      },
      60))
      << "the window manager's active window is " << active_window(d) << " and the keyboard's "
      << x_focus(d) << ", not the sample's frame " << frame << " (the other's is " << other_frame << ")";
  x11_client_t::pause(500);
  follow();
  XCloseDisplay(pager);
  EXPECT_EQ(made_active, std::vector<Window>{frame}) << "the window manager made other windows active on the way";
  EXPECT_TRUE(plat::testkit::x_above(d, frame, other_frame)) << "the sample's frame is behind the other";
  x11_client_t::pause(500);
  control_press(x, XK_a);
  x.real_press(XK_Delete);
  control_press(x, XK_s);
  EXPECT_TRUE(e2e::wait_for([&] { return e2e::read_file(project) != sample_before; }, 60))
      << "the sample was not saved";
  x11_client_t::pause(1000);
  EXPECT_TRUE(e2e::read_file(other) == other_before) << "the keys changed the other project, out of sight";

  PostMessageA(FindWindowA("oxw::app_frame", "Varnu [other]"), WM_CLOSE, 0, 0);
  PostMessageA(FindWindowA("oxw::app_frame", "Varnu [sample]"), WM_CLOSE, 0, 0);
  for (Window ask = 0; e2e::wait_for([&] { return (ask = x.find("Save changes")) != 0; }, 10);) {
    x11_client_t::pause(200);
    x.press(ask, XK_n);
    x11_client_t::pause(500);
  }
  EXPECT_EQ(second->wait(120), 0) << second->output();
  EXPECT_EQ(sample->wait(120), 0) << sample->output();
}

// The sample open in one program, another project's program in front with the keyboard. The
// sample started again from a shell, as someone does who forgot it is open: that start maps no
// window and ends with 0, and the sample's program comes forward with the keyboard, no other window
// made active on the way. The keys typed then change the sample, never the other project.
TEST_F(x11_activation_test, a_start_for_a_project_open_elsewhere_shows_nothing_and_brings_it_forward) {
  const place_t flow = place_of(unpacked_design(project), "Signal flow");
  ASSERT_FALSE(HasFailure());
  const std::string other = kit.folder() + "/other.vpa";
  fs::copy_file(project, other);

  x11_client_t x(server.name());
  ASSERT_NE(x.display(), nullptr);
  Display* d = x.display();
  Window frame = 0;
  auto sample = start(x, frame, "sample", {"OX_COMMON_APPDATA_DIR=" + data});
  ASSERT_NE(frame, 0u) << sample->output();
  ASSERT_TRUE(e2e::show_page(x, frame, flow)) << "\"Signal flow\" not shown";
  x.pointer_click(frame, flow.view.at(10, 10));  // the page's empty corner: the page has the keyboard
  Window other_frame = 0;
  auto second = start_on(other, x, other_frame, "other", {"OX_COMMON_APPDATA_DIR=" + data});
  ASSERT_NE(other_frame, 0u) << second->output();
  ASSERT_TRUE(e2e::wait_for([&] { return active_window(d) == other_frame && x_focus(d) == other_frame; }, 60))
      << "the other project's frame is not in front with the keyboard";
  const std::string sample_before = e2e::read_file(project), other_before = e2e::read_file(other);

  // Every window mapped on the screen (a managed window's frame, or an unmanaged one) and every
  // window the window manager makes active from here on, as a pager would follow them.
  Display* pager = XOpenDisplay(server.name().c_str());
  ASSERT_NE(pager, nullptr);
  const Window root = DefaultRootWindow(pager);
  XSelectInput(pager, root, PropertyChangeMask | SubstructureNotifyMask);
  XSync(pager, False);
  const Atom net_active_window = XInternAtom(pager, "_NET_ACTIVE_WINDOW", False);
  std::vector<Window> made_active;
  std::vector<mapped_t> mapped;
  const auto follow = [&] {
    while (XPending(pager)) {
      XEvent e;
      XNextEvent(pager, &e);
      if (e.type == MapNotify && e.xmap.event == root) mapped.push_back(client_within(pager, e.xmap.window));
      if (e.type != PropertyNotify || e.xproperty.atom != net_active_window) continue;
      const Window now = active_window(pager);
      if (now && (made_active.empty() || made_active.back() != now)) made_active.push_back(now);
    }
  };

  pause_seconds(5);
  e2e::program_t again(VARNU_PROGRAM, server.name(), {project}, kit.folder() + "/again.txt",
                       {"OX_KELDA_PORT=" + e2e::free_port(), "XDG_CONFIG_HOME=" + user_config,
                        "OX_COMMON_APPDATA_DIR=" + data});
  ASSERT_TRUE(again.started());
  // Each window mapped while it runs is looked at as it comes, before a start that ends takes it.
  ASSERT_TRUE(e2e::wait_for(
      [&] {
        follow();
        return !again.running();
      },
      120))
      << "the start did not end: " << again.output();
  EXPECT_EQ(again.wait(10), 0) << again.output();
  EXPECT_TRUE(e2e::wait_for(
      [&] {
        follow();
        return active_window(d) == frame && x_focus(d) == frame;
      },
      60))
      << "the window manager's active window is " << active_window(d) << " and the keyboard's "
      << x_focus(d) << ", not the sample's frame " << frame << " (the other's is " << other_frame << ")";
  x11_client_t::pause(1000);
  follow();
  XCloseDisplay(pager);
  // The programs already there may show their own windows again as they change places (a floater
  // with its frame); the start maps none. A window whose process is not found went before it could
  // be looked at: a program that ended, the start, mapped it.
  for (const mapped_t& m : mapped)
    EXPECT_TRUE(m.pid == sample->pid() || m.pid == second->pid())
        << "a window was mapped, \"" << m.title << "\" of process " << m.pid << " (the start was " << again.pid()
        << "): " << again.output();
  EXPECT_EQ(made_active, std::vector<Window>{frame}) << "the window manager made other windows active on the way";
  EXPECT_TRUE(plat::testkit::x_above(d, frame, other_frame)) << "the sample's frame is behind the other";

  control_press(x, XK_a);
  x.real_press(XK_Delete);
  control_press(x, XK_s);
  EXPECT_TRUE(e2e::wait_for([&] { return e2e::read_file(project) != sample_before; }, 60))
      << "the sample was not saved";
  x11_client_t::pause(1000);
  EXPECT_TRUE(e2e::read_file(other) == other_before) << "the keys changed the other project, out of sight";

  PostMessageA(FindWindowA("oxw::app_frame", "Varnu [other]"), WM_CLOSE, 0, 0);
  PostMessageA(FindWindowA("oxw::app_frame", "Varnu [sample]"), WM_CLOSE, 0, 0);
  for (Window ask = 0; e2e::wait_for([&] { return (ask = x.find("Save changes")) != 0; }, 10);) {
    x11_client_t::pause(200);
    x.press(ask, XK_n);
    x11_client_t::pause(500);
  }
  EXPECT_EQ(second->wait(120), 0) << second->output();
  EXPECT_EQ(sample->wait(120), 0) << sample->output();
}

}  // namespace
