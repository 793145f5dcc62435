// One user on two X displays at once (a second session, a remote desktop, a test run): the shipped
// program on two private X servers, each with a window manager (openbox), sharing the runtime
// folder, the preferences and the projects' folders. An instance knows the windows of its own
// display only: a project held by an instance on the other display has no frame here, and choosing
// it says so in a box here, which takes the keys, where the other display's frame was asked
// forward out of sight while the keys changed the project in front; a start for it from a shell
// here says so in a box too, where it ended having shown nothing.
#include <gtest/gtest.h>  // before Xlib, whose macros it would meet otherwise

#include "x11_shipped.h"

#include "plat/testkit.h"
#include "plat/wnd_system.h"
#include "plat/xvfb_wm.h"

#include <filesystem>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using e2e::x11_client_t;

class x11_displays_test : public e2e::shipped_fixture_t {
protected:
  void SetUp() override {
    shipped_fixture_t::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    OX_REQUIRE_XVFB(far_server);
    OX_REQUIRE_WINDOW_MANAGER(manager);
    OX_REQUIRE_WINDOW_MANAGER(far_manager);
    ASSERT_NE(x.display(), nullptr);
    ASSERT_NE(far.display(), nullptr);
    fs::create_directories(data);
  }

  // In the frame in front: the File menu, then up from below (Exit, Preferences, the two print
  // entries and the four project entries) to the last recent project, the sample, chosen. Each key
  // is typed once the menu shows what the one before did.
  void choose_the_sample_from_the_recent_projects(Window frame) {
    x.pointer_to(frame, {900, 650});  // clear of the menu, whose selection would follow it
    ASSERT_TRUE(x.open_menu(frame, XK_f)) << "no File menu";
    const Window menu = e2e::popup_of_type(x.display(), "_NET_WM_WINDOW_TYPE_DROPDOWN_MENU");
    XWindowAttributes shown{};
    ASSERT_TRUE(XGetWindowAttributes(x.display(), menu, &shown));
    const RECT whole{0, 0, shown.width, shown.height};
    ASSERT_TRUE(e2e::wait_for([&] { return e2e::varied(x.pixels(menu, whole)); }, 60)) << "the menu is not drawn";
    for (int i = 0; i < 9; ++i) {
      const std::vector<std::uint32_t> before = x.pixels(menu, whole);
      x.real_press(XK_Up);
      ASSERT_TRUE(x.wait_changed(menu, whole, before)) << "Up " << i << " was not taken";
    }
    x.real_press(XK_Return);
  }
  // The box that tells of the project, on the near display and not on the far one; none when it
  // does not come.
  Window box_of_the_project() {
    Window box = 0;
    EXPECT_TRUE(e2e::wait_for([&] { return (box = x.find("Project Open")) != 0; }, 60))
        << "no box on this display; shown:\n" << x.shown_windows();
    EXPECT_EQ(far.find("Project Open"), 0u) << "the box is on the other display";
    return box;
  }
  // That box, answered.
  void box_tells_of_the_project() {
    const Window box = box_of_the_project();
    if (!box) return;
    EXPECT_TRUE(answers(box)) << "the box does not answer";
    x.press(box, XK_Return);
    EXPECT_TRUE(e2e::wait_for([&] { return x.find("Project Open") == 0; }, 60)) << "the box stayed";
  }
  // Closes the program's frame titled so on the display, answering No to a question about changes;
  // waits until the program ended.
  void close(x11_client_t& on, e2e::x11_record_t& record, const std::string& display, const std::string& title,
             e2e::program_t& program) {
    plat::wnd::set_desktop(display);
    PostMessageA(FindWindowA("oxw::app_frame", title.c_str()), WM_CLOSE, 0, 0);
    EXPECT_TRUE(until_answering(record, on, "Save changes", XK_n, [&] { return !program.running(); }))
        << title << " did not end";
  }

  plat::testkit::window_manager_t manager{server.name()};
  plat::testkit::xvfb_t far_server;
  plat::testkit::window_manager_t far_manager{far_server.name()};
  x11_client_t x{server.name()}, far{far_server.name()};
  e2e::x11_record_t far_record{far_server.name()};
  const std::string data = kit.folder() + "/data";  // both instances' (the projects' locks are there)
};

// The sample held by an instance on the far display; another project opened on the near one, in
// front with the keyboard. There the sample chosen from the recent projects: a box on the near
// display says that the project is open in another window and takes the keys (Control+A, Delete,
// Control+S change nothing). Then the same with changes in the near project, which would start an
// instance for the sample: the box again, and no instance.
TEST_F(x11_displays_test, a_project_held_on_another_display_is_told_of_in_a_box_here) {
  const place_t flow = place_of(unpacked_design(project), "Signal flow");
  ASSERT_FALSE(HasFailure());
  const std::string other = kit.folder() + "/other.vpa";
  fs::copy_file(project, other);

  Window sample_frame = 0;
  program_display = far_server.name();
  auto sample = start(far, sample_frame, "sample", {"OX_COMMON_APPDATA_DIR=" + data});
  program_display.clear();
  ASSERT_NE(sample_frame, 0u) << sample->output();
  Window frame = 0;
  auto near = start_on(other, x, frame, "other", {"OX_COMMON_APPDATA_DIR=" + data});
  ASSERT_NE(frame, 0u) << near->output();
  ASSERT_TRUE(e2e::show_page(x, frame, flow)) << "\"Signal flow\" not shown";
  ASSERT_NO_FATAL_FAILURE(click_read(x, frame, flow.view.at(10, 10)));  // the page's empty corner: the page has the keyboard
  ASSERT_TRUE(e2e::wait_for(
      [&] { return e2e::active_window(x.display()) == frame && e2e::keyboard_focus(x.display()) == frame; },
      60))
      << "the other project's frame is not in front with the keyboard";
  const std::string sample_before = e2e::read_file(project), other_before = e2e::read_file(other);

  choose_the_sample_from_the_recent_projects(frame);
  if (HasFatalFailure()) return;
  const Window box = box_of_the_project();
  ASSERT_NE(box, 0u);
  ASSERT_TRUE(takes_keys(x, box)) << "the box does not take the keys";
  x.real_control_press(XK_a);
  x.real_press(XK_Delete);
  x.real_control_press(XK_s);
  x11_client_t::pause(2000);  // a save the keys would make has had time to come: an absence
  EXPECT_TRUE(e2e::read_file(other) == other_before) << "the keys changed the project in front";
  box_tells_of_the_project();

  // With changes: Control+A and Delete empty the page, unsaved.
  ASSERT_TRUE(e2e::wait_for(
      [&] { return e2e::active_window(x.display()) == frame && e2e::keyboard_focus(x.display()) == frame; },
      60))
      << "the frame is not in front with the keyboard again";
  const std::vector<std::uint32_t> full = x.pixels(frame, flow.view.shown);
  x.real_control_press(XK_a);
  x.real_press(XK_Delete);
  ASSERT_TRUE(x.wait_changed(frame, flow.view.shown, full)) << "the page was not emptied";
  choose_the_sample_from_the_recent_projects(frame);
  if (HasFatalFailure()) return;
  box_tells_of_the_project();
  EXPECT_EQ(near->output().find("is open in another instance"), std::string::npos)
      << "an instance was started for the project";
  EXPECT_TRUE(e2e::read_file(project) == sample_before) << "the sample changed";
  EXPECT_TRUE(e2e::read_file(other) == other_before) << "the project in front was saved";

  close(x, recorded(), server.name(), "Varnu [other]", *near);
  close(far, far_record, far_server.name(), "Varnu [sample]", *sample);
  EXPECT_EQ(near->wait(120), 0) << near->output();
  EXPECT_EQ(sample->wait(120), 0) << sample->output();
}

// The sample held by an instance on the far display, started again from a shell on the near one:
// a box there says that the project is open in another window, and the start ends once it is
// answered, having shown no frame and changed nothing.
TEST_F(x11_displays_test, a_start_for_a_project_held_on_another_display_says_so_here) {
  Window sample_frame = 0;
  program_display = far_server.name();
  auto sample = start(far, sample_frame, "sample", {"OX_COMMON_APPDATA_DIR=" + data});
  program_display.clear();
  ASSERT_NE(sample_frame, 0u) << sample->output();
  const std::string before = e2e::read_file(project);

  e2e::program_t again(VARNU_PROGRAM, server.name(), std::vector<std::string>{project}, kit.folder() + "/again.txt",
                       std::vector<std::string>{"OX_KELDA_PORT=" + plat::testkit::free_port(),
                                                "XDG_CONFIG_HOME=" + user_config, "OX_COMMON_APPDATA_DIR=" + data});
  ASSERT_TRUE(again.started());
  box_tells_of_the_project();
  EXPECT_TRUE(e2e::wait_for([&] { return !again.running(); }, 60)) << "the start did not end: " << again.output();
  EXPECT_EQ(again.wait(10), 0) << again.output();
  EXPECT_EQ(x.find("Varnu [sample]"), 0u) << "a frame was shown for the project";
  EXPECT_TRUE(e2e::read_file(project) == before) << "the sample changed";

  close(far, far_record, far_server.name(), "Varnu [sample]", *sample);
  EXPECT_EQ(sample->wait(120), 0) << sample->output();
}

}  // namespace
