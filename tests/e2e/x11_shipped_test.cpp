// The shipped program on a copy of the sample project under a private X server, driven by X input
// as a user drives it: the fader worked with the Operate tool (Tools menu) and a device deleted
// from the popup menu of a right click, both saved into the project; and closing with unsaved
// changes: Cancel keeps the program, Yes saves into the project, No leaves the project file as it
// was.
#include "x11_shipped.h"

#include "doc/page_editor.h"
#include <gtest/gtest-spi.h>

#include "win/factory.h"
#include "win/window.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>

namespace {

namespace fs = std::filesystem;
using e2e::view_t;
using e2e::x11_client_t;

class x11_shipped_test : public e2e::shipped_fixture_t {
protected:
  // A menu of the bar and an entry of it chosen by their keys; true once the menu has gone.
  static bool choose(x11_client_t& x, Window frame, KeySym menu, KeySym entry) {
    if (!x.open_menu(frame, menu)) return false;
    x.press(frame, entry);
    return e2e::wait_for([] { return !IsWindowVisible(FindWindowA("#menu_popup", nullptr)); }, 60);
  }
};

// The fader follows the pointer in the Operate tool; a right click on the gain opens the popup
// menu, whose Delete takes it away; Ctrl+S saves both into the project.
TEST_F(x11_shipped_test, the_fader_is_operated_and_a_device_deleted_from_the_popup_menu) {
  const std::string sample = unpacked_design(project);
  const place_t controls_place = place_of(sample, "Controls"), flow_place = place_of(sample, "Signal flow");
  const view_t &controls = controls_place.view, &flow = flow_place.view;
  double level_before = 0;
  headless(sample, [&] { level_before = named("ctl_fader", "gain.level")->get_double("ctl_pos_next"); });

  x11_client_t x(server.name());
  ASSERT_NE(x.display(), nullptr);
  Window frame = 0;
  auto varnu = start(x, frame, "operate");
  ASSERT_NE(frame, 0u) << varnu->output();

  // Tools > Operate, once the knob shows where the sample has it (0.5); then the knob dragged to
  // near the top, where it asks for 0.875.
  ASSERT_TRUE(e2e::wait_for([&] { return e2e::knob_shows(x, frame, controls, level_before); }, 60))
      << "the fader is not drawn";
  ASSERT_TRUE(choose(x, frame, XK_t, XK_o)) << "no Operate in the Tools menu";
  x11_client_t::pause(300);
  x.drag(frame, controls.at(60, 100), controls.at(60, 40), 10);
  ASSERT_TRUE(e2e::wait_for([&] { return e2e::knob_shows(x, frame, controls, 0.875); }, 60))
      << "the fader did not move on screen";

  // Tools > Edit, the "Signal flow" tab, a right click on the gain, Delete from the popup menu.
  ASSERT_TRUE(choose(x, frame, XK_t, XK_e)) << "no Edit in the Tools menu";
  const RECT gain = flow.around(300, 90, 4);
  ASSERT_TRUE(e2e::show_page(x, frame, flow_place)) << "the page did not change";
  const std::vector<std::uint32_t> gain_before = flow_place.page.of(gain);
  x.pointer_click(frame, flow.at(300, 90), Button3);
  ASSERT_TRUE(e2e::wait_for(
      [] {
        const HWND menu = FindWindowA("#menu_popup", nullptr);
        return menu && IsWindowVisible(menu);
      },
      60))
      << "no popup menu";
  x.press(frame, XK_d);
  ASSERT_TRUE(e2e::wait_for([] { return !IsWindowVisible(FindWindowA("#menu_popup", nullptr)); }, 60))
      << "the popup menu stayed";
  ASSERT_TRUE(e2e::fill_gone(x, frame, gain, gain_before)) << "the gain stayed";

  x.chord(frame, XK_Control_L, XK_s);
  ASSERT_TRUE(e2e::wait_for([&] { return fs::exists(project + ".bak"); }, 60)) << "not saved";
  PostMessageA(FindWindowA("oxw::app_frame", "Varnu [sample]"), WM_CLOSE, 0, 0);
  EXPECT_EQ(varnu->wait(120), 0) << varnu->output();

  // The project holds both.
  saved([&] {
    odb3::instance_t* level = named("ctl_fader", "gain.level");
    ASSERT_NE(level, nullptr);
    EXPECT_GT(level->get_double("ctl_pos_next"), level_before + 0.2);
    EXPECT_EQ(named("device", "Gain"), nullptr);
    EXPECT_NE(named("device", "Input"), nullptr);
  });
}

// An edit, then File > Exit: Cancel keeps the program and the edit; Yes saves it into the
// project and ends. Again with No: the program ends and the project file is as it was.
TEST_F(x11_shipped_test, closing_with_unsaved_changes_asks_cancel_yes_and_no) {
  // "Signal flow" of the project as it is.
  const auto flow_of_project = [&] { return place_of(unpacked_design(project), "Signal flow"); };
  x11_client_t x(server.name());
  ASSERT_NE(x.display(), nullptr);
  const auto delete_device = [&](Window frame, const place_t& flow_place, double px, double py) {
    const view_t& flow = flow_place.view;
    const RECT spot = flow.around(px, py, 4);
    if (!e2e::show_page(x, frame, flow_place)) return false;
    const std::vector<std::uint32_t> before = flow_place.page.of(spot);
    x.pointer_click(frame, flow.at(px, py));
    x11_client_t::pause(200);
    x.press(frame, XK_Delete);
    return e2e::fill_gone(x, frame, spot, before);
  };
  // File > Exit from the keyboard.
  const auto close = [&](Window frame) {
    ASSERT_TRUE(choose(x, frame, XK_f, XK_x)) << "no Exit in the File menu";
  };
  const auto asked = [&] {
    Window box = 0;
    EXPECT_TRUE(e2e::wait_for([&] { return (box = x.find("Save changes")) != 0; }, 60)) << "not asked";
    return box;
  };

  Window frame = 0;
  {
    const place_t flow = flow_of_project();
    auto varnu = start(x, frame, "yes");
    ASSERT_NE(frame, 0u) << varnu->output();
    ASSERT_TRUE(delete_device(frame, flow, 100, 90)) << "the input stayed";
    close(frame);
    Window box = asked();
    ASSERT_NE(box, 0u);
    x.press(box, XK_Escape);  // Cancel
    ASSERT_TRUE(e2e::wait_for([&] { return x.find("Save changes") == 0; }, 60));
    x11_client_t::pause(500);
    EXPECT_TRUE(varnu->running()) << "Cancel ended the program";
    close(frame);
    box = asked();
    ASSERT_NE(box, 0u);
    x.press(box, XK_y);
    EXPECT_EQ(varnu->wait(120), 0) << varnu->output();
  }
  const std::string after_yes = e2e::read_file(project);
  saved([&] {
    EXPECT_EQ(named("device", "Input"), nullptr) << "the edit was not saved";
    EXPECT_NE(named("device", "Output"), nullptr);
  });

  {
    const place_t flow = flow_of_project();
    auto varnu = start(x, frame, "no");
    ASSERT_NE(frame, 0u) << varnu->output();
    ASSERT_TRUE(delete_device(frame, flow, 500, 90)) << "the output stayed";
    close(frame);
    const Window box = asked();
    ASSERT_NE(box, 0u);
    x.press(box, XK_n);
    EXPECT_EQ(varnu->wait(120), 0) << varnu->output();
  }
  EXPECT_TRUE(e2e::read_file(project) == after_yes) << "No changed the project file";
}

// Started on a file that is no archive: the program says so and its frame stays empty, with no
// document. There the Page Editor's Create makes no page, and Save and Save As have nothing to
// save: neither Ctrl+S nor File > Save As opens a file dialog (a design would be written from it),
// and File > Exit ends the program without a question.
TEST_F(x11_shipped_test, after_a_failed_start_create_save_and_save_as_do_nothing) {
  const std::string damaged = kit.folder() + "/damaged.vpa";
  std::ofstream(damaged) << "not an archive";
  // The Page Editor's Create button in its window, as the shipped layout places it.
  POINT create{};
  headless("", [&] {
    auto* editor = dynamic_cast<doc::page_editor_t*>(win::find_window_by_handle(win::find_window_by_name("page_editor")));
    ASSERT_NE(editor, nullptr);
    create = e2e::within_top_level(editor->create_button(), centre_of(editor->create_button()));
  });
  x11_client_t x(server.name());
  ASSERT_NE(x.display(), nullptr);
  e2e::program_t varnu(VARNU_PROGRAM, server.name(), {damaged}, kit.folder() + "/failed.txt",
                       {"OX_KELDA_PORT=" + e2e::free_port(), "XDG_CONFIG_HOME=" + user_config});
  ASSERT_TRUE(varnu.started());
  Window told = 0, frame = 0;
  ASSERT_TRUE(e2e::wait_for([&] { return (told = x.find("Parse Cmd Line")) != 0; }, 120)) << varnu.output();
  x11_client_t::pause(200);
  x.press(told, XK_Return);
  // The box answered, the rest of the start-up runs: over once the program takes its messages.
  ASSERT_TRUE(e2e::wait_for(
      [&] { return x.find("Parse Cmd Line") == 0 && (frame = x.find("Varnu")) != 0 && e2e::started_up("Varnu"); },
      60))
      << x.shown_windows();
  Window editor = 0;
  ASSERT_TRUE(e2e::wait_for(
      [&] {
        return (editor = x.find("Page Editor")) != 0 &&
               e2e::varied(x.pixels(editor, RECT{create.x - 20, create.y - 6, create.x + 20, create.y + 6}));
      },
      60))
      << x.shown_windows();
  x.pointer_click(editor, create);
  x11_client_t::pause(300);
  x.pointer_click(frame, {400, 300});  // the frame's empty middle: the frame has the keyboard

  // A menu opens only once the keys before it were taken, and not under a modal dialog: after each
  // key, the windows shown are looked at once the next menu has opened, before Escape closes it.
  x.chord(frame, XK_Control_L, XK_s);
  ASSERT_TRUE(x.open_menu(frame, XK_f, 30)) << "no File menu after Ctrl+S: " << x.shown_windows();
  EXPECT_EQ(x.find("Save As"), 0u) << "Ctrl+S opened a file dialog";
  x.press(frame, XK_a);  // Save &As...
  EXPECT_TRUE(x.open_menu(frame, XK_h, 30)) << "no Help menu after Save As: " << x.shown_windows();
  EXPECT_EQ(x.find("Save As"), 0u) << "File > Save As opened a file dialog";
  x.press(frame, XK_Escape);
  x11_client_t::pause(300);

  ASSERT_TRUE(choose(x, frame, XK_f, XK_x)) << "no Exit in the File menu";
  EXPECT_EQ(varnu.wait(120), 0) << varnu.output();
}

// A start of the program that ends before its project is ready fails the scenario that made it:
// here the program cannot reach its display, says so and ends at once.
TEST_F(x11_shipped_test, a_start_that_the_program_does_not_live_through_fails) {
  x11_client_t x(server.name());
  ASSERT_NE(x.display(), nullptr);
  program_display = ":64999";  // served by nobody
  Window frame = 1;
  std::unique_ptr<e2e::program_t> varnu;
  ::testing::TestPartResultArray failures;
  {
    ::testing::ScopedFakeTestPartResultReporter held(
        ::testing::ScopedFakeTestPartResultReporter::INTERCEPT_ONLY_CURRENT_THREAD, &failures);
    varnu = start(x, frame, "ended");
  }
  ASSERT_TRUE(varnu && !varnu->running()) << "the program did not end";
  EXPECT_EQ(varnu->wait(10), 1) << "not the end of a start with no display";
  EXPECT_EQ(frame, 0u);
  std::string said;
  for (int i = 0; i < failures.size(); ++i) said += failures.GetTestPartResult(i).message();
  EXPECT_NE(said.find("the program ended"), std::string::npos) << "the start did not fail: \"" << said << "\"";
}

}  // namespace
