// The shipped program on the sample project beside another program of the suite on a second
// project, on a desktop: under a private X server with a window manager (openbox) running, the
// sample chosen from the other program's recent projects, at a person's pace, or started again
// from a shell, comes forward with the keyboard, and the keys typed then change the sample, never
// the project out of sight. openbox gives the activation to every program that asks, whatever its
// times say; what the programs ask and the user times they set are read from the X server's
// record, as a window manager that keeps windows from stealing the focus would judge them.
#include <gtest/gtest.h>  // before Xlib, whose macros it would meet otherwise

#include "x11_shipped.h"
// After the layer's headers, whose names Xlib's macros would meet.
#include "x11_record.h"

#include "plat/testkit.h"
#include "plat/xvfb_wm.h"

#include <X11/Xatom.h>

#include <algorithm>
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
// in front. Half a minute later its File menu is opened, and half a minute after that the sample
// chosen from its recent projects: once with the keyboard, and once more, the other brought forward
// again as a task bar does, with the pointer. Each time the sample's program comes forward: its
// frame is the window manager's active window with the keyboard, and the keys typed then change
// the sample, never the other project. What a window manager that keeps windows from stealing the
// focus goes by holds too, as the X server saw it: the one request to make a window active after
// the choice is the sample's, for its frame, with the time of the input that chose it (a request
// for the other's frame on the way could give it the keys again), and each key and button press on
// a program's window set that frame's user time to the press's.
TEST_F(x11_activation_test, a_project_chosen_in_another_program_after_a_pause_comes_forward_with_the_keys) {
  POINT file_entry{};  // the menu bar's File, in the frame
  const place_t flow = place_of(unpacked_design(project), "Signal flow", [&] {
    file_entry = e2e::within_top_level(app::main_frame_window, {20, -GetSystemMetrics(SM_CYMENU) / 2});
  });
  ASSERT_FALSE(HasFailure());
  const std::string other = kit.folder() + "/other.vpa";
  fs::copy_file(project, other);

  x11_client_t x(server.name());
  ASSERT_NE(x.display(), nullptr);
  Display* d = x.display();
  e2e::x11_record_t record(server.name());
  ASSERT_TRUE(record.recording()) << "the X server records nothing";
  Window frame = 0;
  auto sample = start(x, frame, "sample", {"OX_COMMON_APPDATA_DIR=" + data});
  ASSERT_NE(frame, 0u) << sample->output();
  ASSERT_TRUE(e2e::show_page(x, frame, flow)) << "\"Signal flow\" not shown";
  ASSERT_NO_FATAL_FAILURE(click_read(x, frame, flow.view.at(10, 10)));  // the page's empty corner: the page has the keyboard

  Window other_frame = 0;
  auto second = start_on(other, x, other_frame, "other", {"OX_COMMON_APPDATA_DIR=" + data});
  ASSERT_NE(other_frame, 0u) << second->output();
  ASSERT_TRUE(e2e::wait_for(
      [&] { return e2e::active_window(d) == other_frame && e2e::keyboard_focus(d) == other_frame; }, 60))
      << "the other project's frame is not in front with the keyboard";
  const XID sample_client = record.client_of(frame), other_client = record.client_of(other_frame);
  ASSERT_NE(sample_client, other_client);
  const Atom net_active_window = record.atom("_NET_ACTIVE_WINDOW"),
             user_time = record.atom("_NET_WM_USER_TIME");
  const Window root = DefaultRootWindow(d);
  const auto program = [&](XID client) { return client == sample_client || client == other_client; };
  const auto name = [&](Window w) {
    return w == frame         ? std::string("the sample's frame")
           : w == other_frame ? std::string("the other's frame")
                              : "window " + std::to_string(w);
  };

  // The menu, once shown and drawn as it stays.
  const auto menu_drawn = [&](Window& menu, RECT& whole) {
    if (!e2e::wait_for(
            [&] { return (menu = e2e::popup_of_type(d, "_NET_WM_WINDOW_TYPE_DROPDOWN_MENU")) != 0; }, 60))
      return false;
    XWindowAttributes shown{};
    if (!XGetWindowAttributes(d, menu, &shown)) return false;
    whole = {0, 0, shown.width, shown.height};
    std::vector<std::uint32_t> drawn;
    return e2e::wait_for(
        [&] {
          std::vector<std::uint32_t> now = x.pixels(menu, whole);
          const bool settled = e2e::varied(now) && now == drawn;
          drawn = std::move(now);
          x11_client_t::pause(200);  // the looks apart: no change between them (an absence)
          return settled;
        },
        60);
  };
  // The sample's program comes forward for the choice, the first input the program in front was
  // handed from the record's `since` on: the window manager makes its frame active, with the
  // keyboard, and no other window on the way (none for a moment as the focus moves); the one
  // request to make a window active that either program sent meanwhile is the sample's, for its
  // frame, from an application, with the time of the choice (its press's, or its release's, the
  // program's latest input then).
  const auto comes_forward = [&](std::size_t since, const std::string& how) {
    SCOPED_TRACE(how);
    EXPECT_TRUE(
        e2e::wait_for([&] { return e2e::active_window(d) == frame && e2e::keyboard_focus(d) == frame; }, 60))
        << "the window manager's active window is " << e2e::active_window(d) << " and the keyboard's "
        << e2e::keyboard_focus(d) << ", not the sample's frame " << frame << " (the other's is "
        << other_frame << ")";
    x11_client_t::pause(500);  // a request that would follow has had time to come: an absence
    const auto all = record.until_now();
    ASSERT_TRUE(all) << "the record did not catch up";
    const e2e::x11_recorded_t *press = nullptr, *release = nullptr;
    for (std::size_t i = since; i < all->size() && !release; ++i) {
      const e2e::x11_recorded_t& r = (*all)[i];
      if (r.kind != e2e::x11_recorded_t::kind_t::input || r.client != other_client || r.synthetic) continue;
      if (!press && (r.type == KeyPress || r.type == ButtonPress))
        press = &r;
      else if (press && r.type == press->type + 1 && r.detail == press->detail)
        release = &r;
    }
    ASSERT_NE(press, nullptr) << "the other program was handed no choice";
    std::vector<std::string> asked;
    std::vector<Window> made_active;
    for (std::size_t i = since; i < all->size(); ++i) {
      const e2e::x11_recorded_t& r = (*all)[i];
      if (r.kind == e2e::x11_recorded_t::kind_t::message && r.atom == net_active_window &&
          program(r.client)) {
        const std::uint32_t time = r.items[1];
        asked.push_back(
            name(r.window) + " by " + (r.client == sample_client ? "the sample" : "the other") +
            (r.target == root ? "" : ", not to the root") + ", source " + std::to_string(r.items[0]) +
            (time == press->time || (release && time == release->time)
                 ? ", at the choice"
                 : ", at " + std::to_string(time) + " (the choice at " + std::to_string(press->time) + ")"));
      }
      if (r.kind == e2e::x11_recorded_t::kind_t::property && r.window == root &&
          r.atom == net_active_window && !program(r.client) && !r.items.empty() && r.items[0] != None &&
          (made_active.empty() || made_active.back() != r.items[0]))
        made_active.push_back(r.items[0]);
    }
    EXPECT_EQ(asked, std::vector<std::string>{"the sample's frame by the sample, source 1, at the choice"})
        << "the requests to make a window active after the choice";
    EXPECT_EQ(made_active, std::vector<Window>{frame})
        << "the window manager made other windows active on the way";
    EXPECT_TRUE(plat::testkit::x_above(d, frame, other_frame)) << "the sample's frame is behind the other";
  };

  const std::string sample_before = e2e::read_file(project), other_before = e2e::read_file(other);
  // At a person's pace, by the keyboard: the File menu, then up from below (Exit, Preferences, the
  // two print entries and the four project entries) to the last recent project, the sample,
  // chosen. Each key is typed once the menu shows what the one before did.
  pause_seconds(30);
  x.pointer_to(other_frame, {900, 650});  // clear of the menu, whose selection would follow it
  x.real_key(XK_Alt_L, true);
  x.real_press(XK_f);
  x.real_key(XK_Alt_L, false);
  Window menu = 0;
  RECT whole{};
  ASSERT_TRUE(menu_drawn(menu, whole)) << "no File menu drawn";
  pause_seconds(30);
  for (int i = 0; i < 9; ++i) {
    const std::vector<std::uint32_t> before = x.pixels(menu, whole);
    x.real_press(XK_Up);
    ASSERT_TRUE(x.wait_changed(menu, whole, before)) << "Up " << i << " was not taken";
  }
  // The sample's entry as shown selected, the rows filled with the selection's colour: the pointer
  // chooses it there later.
  const std::vector<std::uint32_t> chosen = x.pixels(menu, whole);
  RECT entry{0, -1, whole.right, -1};
  const DWORD selection = GetSysColor(COLOR_HIGHLIGHT);
  const std::uint32_t selected =
      GetRValue(selection) << 16 | GetGValue(selection) << 8 | GetBValue(selection);
  for (int y = 0; y < whole.bottom && !chosen.empty(); ++y) {
    const auto row = chosen.begin() + static_cast<std::ptrdiff_t>(y) * whole.right;
    if (std::count(row, row + whole.right, selected) * 2 < whole.right) continue;
    if (entry.top < 0) entry.top = y;
    entry.bottom = y + 1;
  }
  ASSERT_GT(entry.bottom, entry.top) << "no entry shown selected: " << e2e::describe(chosen);
  const std::vector<std::uint32_t> entry_shown = x.pixels(menu, entry);
  auto before_choice = record.until_now();
  ASSERT_TRUE(before_choice) << "the record did not catch up";
  x.real_press(XK_Return);
  comes_forward(before_choice->size(), "chosen by the keyboard");
  ASSERT_TRUE(answers(frame)) << "the sample's program does not answer";  // the focus coming in taken
  x.real_control_press(XK_a);
  x.real_press(XK_Delete);
  x.real_control_press(XK_s);
  EXPECT_TRUE(e2e::wait_for([&] { return e2e::read_file(project) != sample_before; }, 60))
      << "the sample was not saved";
  x11_client_t::pause(1000);  // a save of the other's, had it taken a key, has had time to come: an absence
  EXPECT_TRUE(e2e::read_file(other) == other_before) << "the keys changed the other project, out of sight";
  const std::string sample_emptied = e2e::read_file(project);

  // The other brought forward again, as a task bar asks.
  XEvent bring{};
  bring.xclient.type = ClientMessage;
  bring.xclient.window = other_frame;
  bring.xclient.message_type = XInternAtom(d, "_NET_ACTIVE_WINDOW", False);
  bring.xclient.format = 32;
  bring.xclient.data.l[0] = 2;  // from a pager
  XSendEvent(d, root, False, SubstructureRedirectMask | SubstructureNotifyMask, &bring);
  XFlush(d);
  ASSERT_TRUE(e2e::wait_for(
      [&] { return e2e::active_window(d) == other_frame && e2e::keyboard_focus(d) == other_frame; }, 60))
      << "the other project's frame did not come forward from the task bar";

  // At a person's pace, by the pointer: File on the menu bar, then the sample's entry, each
  // clicked as a hand clicks.
  const auto hand_click = [&](Window w, POINT at) {
    x.pointer_to(w, at);
    x.pointer_button(Button1, true);
    x11_client_t::pause(100);  // the press held as a hand holds it: the input itself
    x.pointer_button(Button1, false);
  };
  pause_seconds(30);
  hand_click(other_frame, file_entry);
  ASSERT_TRUE(menu_drawn(menu, whole)) << "no File menu drawn";
  pause_seconds(30);
  x.pointer_to(menu, {whole.right / 2, (entry.top + entry.bottom) / 2});
  ASSERT_TRUE(x.wait_shows(menu, entry, entry_shown)) << "the sample's entry is not shown under the pointer";
  before_choice = record.until_now();
  ASSERT_TRUE(before_choice) << "the record did not catch up";
  hand_click(menu, {whole.right / 2, (entry.top + entry.bottom) / 2});
  comes_forward(before_choice->size(), "chosen by the pointer");
  ASSERT_TRUE(answers(frame)) << "the sample's program does not answer";  // the focus coming in taken
  x.real_control_press(XK_z);  // the page's contents back
  x.real_control_press(XK_s);
  EXPECT_TRUE(e2e::wait_for([&] { return e2e::read_file(project) != sample_emptied; }, 60))
      << "the sample was not saved again";
  x11_client_t::pause(1000);  // a save of the other's, had it taken a key, has had time to come: an absence
  EXPECT_TRUE(e2e::read_file(other) == other_before) << "the keys changed the other project, out of sight";

  // Each press handed to a program set its frame's user time to the press's (a press on a menu is
  // its frame's): the keys and clicks on the sample, and those on the other up to the choices.
  const auto all = record.until_now();
  ASSERT_TRUE(all) << "the record did not catch up";
  std::vector<std::string> unset;
  int keys = 0, buttons = 0;
  for (std::size_t i = 0; i < all->size(); ++i) {
    const e2e::x11_recorded_t& r = (*all)[i];
    if (r.kind != e2e::x11_recorded_t::kind_t::input || r.synthetic || !program(r.client) ||
        (r.type != KeyPress && r.type != ButtonPress))
      continue;
    (r.type == KeyPress ? keys : buttons)++;
    const Window own = r.client == sample_client ? frame : other_frame;
    const bool set = std::any_of(
        all->begin() + static_cast<std::ptrdiff_t>(i) + 1, all->end(), [&](const e2e::x11_recorded_t& p) {
          return p.kind == e2e::x11_recorded_t::kind_t::property && p.client == r.client && p.window == own &&
                 p.atom == user_time && p.items.size() == 1 && p.items[0] == r.time;
        });
    if (!set)
      unset.push_back((r.type == KeyPress ? "key " : "button ") + std::to_string(r.detail) + " at " +
                      std::to_string(r.time) + " on " + name(r.window) + ", " + name(own) + " not set to it");
  }
  EXPECT_GT(keys, 0) << "no key press reached a program";
  EXPECT_GT(buttons, 0) << "no button press reached a program";
  EXPECT_TRUE(unset.empty()) << unset.size() << " of " << keys + buttons
                             << " presses, the first: " << unset.front();

  PostMessageA(FindWindowA("oxw::app_frame", "Varnu [other]"), WM_CLOSE, 0, 0);
  PostMessageA(FindWindowA("oxw::app_frame", "Varnu [sample]"), WM_CLOSE, 0, 0);
  EXPECT_TRUE(until_answering(x, "Save changes", XK_n, [&] { return !second->running() && !sample->running(); }))
      << "a program did not end";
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
  ASSERT_NO_FATAL_FAILURE(click_read(x, frame, flow.view.at(10, 10)));  // the page's empty corner: the page has the keyboard
  Window other_frame = 0;
  auto second = start_on(other, x, other_frame, "other", {"OX_COMMON_APPDATA_DIR=" + data});
  ASSERT_NE(other_frame, 0u) << second->output();
  ASSERT_TRUE(e2e::wait_for(
      [&] { return e2e::active_window(d) == other_frame && e2e::keyboard_focus(d) == other_frame; }, 60))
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
      const Window now = e2e::active_window(pager);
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
        return e2e::active_window(d) == frame && e2e::keyboard_focus(d) == frame;
      },
      60))
      << "the window manager's active window is " << e2e::active_window(d) << " and the keyboard's "
      << e2e::keyboard_focus(d) << ", not the sample's frame " << frame << " (the other's is " << other_frame
      << ")";
  ASSERT_TRUE(answers(frame)) << "the sample's program does not answer";  // the focus coming in taken
  x11_client_t::pause(1000);  // a window mapped or made active later has had time to come: an absence
  follow();
  XCloseDisplay(pager);
  // The programs already there may show their own windows again as they change places (a floater
  // with its frame); the start maps none. A window whose process is not found went before it could
  // be looked at: a program that ended, the start, mapped it.
  for (const mapped_t& m : mapped)
    EXPECT_TRUE(m.pid == sample->pid() || m.pid == second->pid())
        << "a window was mapped, \"" << m.title << "\" of process " << m.pid << " (the start was "
        << again.pid() << "): " << again.output();
  EXPECT_EQ(made_active, std::vector<Window>{frame})
      << "the window manager made other windows active on the way";
  EXPECT_TRUE(plat::testkit::x_above(d, frame, other_frame)) << "the sample's frame is behind the other";

  x.real_control_press(XK_a);
  x.real_press(XK_Delete);
  x.real_control_press(XK_s);
  EXPECT_TRUE(e2e::wait_for([&] { return e2e::read_file(project) != sample_before; }, 60))
      << "the sample was not saved";
  x11_client_t::pause(1000);  // a save of the other's, had it taken a key, has had time to come: an absence
  EXPECT_TRUE(e2e::read_file(other) == other_before) << "the keys changed the other project, out of sight";

  PostMessageA(FindWindowA("oxw::app_frame", "Varnu [other]"), WM_CLOSE, 0, 0);
  PostMessageA(FindWindowA("oxw::app_frame", "Varnu [sample]"), WM_CLOSE, 0, 0);
  EXPECT_TRUE(until_answering(x, "Save changes", XK_n, [&] { return !second->running() && !sample->running(); }))
      << "a program did not end";
  EXPECT_EQ(second->wait(120), 0) << second->output();
  EXPECT_EQ(sample->wait(120), 0) << sample->output();
}

}  // namespace
