// The two panes of the real program's main container under a private X server, with the shipped
// "edit" tool, the real pointer (XTest) and keys: a device ctrl-dragged from "Signal flow" in the
// upper pane into "Controls" in the lower one is duplicated there in one undoable step; a
// device's name and another's number edited in the Properties window, opened from the Window
// menu (the project with the new number opened again by the program). Each change is saved and
// read back with the document loader. A headless start-up in this process gives the
// places to point at; each step waits until the windows' pixels show its result.
#include "x11_shipped.h"

#include "doc/property_editor.h"
#include "plat/commctrl.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <sstream>

namespace {

namespace fs = std::filesystem;
using e2e::view_of;
using e2e::view_t;
using e2e::x11_client_t;

// The summary with every "from" replaced, lines sorted again.
std::string replaced(std::string summary, const std::string& from, const std::string& to) {
  for (std::size_t at = 0; (at = summary.find(from, at)) != std::string::npos; at += to.size())
    summary.replace(at, from.size(), to);
  std::vector<std::string> lines;
  std::istringstream in(summary);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  std::sort(lines.begin(), lines.end());
  std::string text;
  for (const std::string& line : lines) text += line + "\n";
  return text;
}

class x11_panes_test : public e2e::shipped_fixture_t {
protected:
  // The places of "Signal flow" in the upper pane and "Controls" in the lower one, and the
  // sample's summary; `look` runs in the same headless start-up afterwards.
  void prepare(const std::function<void()>& look) {
    const place_t flow = place_of(unpacked_design(project), "Signal flow", [&] {
      original = e2e::document_summary();
      for (doc::viewer_t* v : doc::all_viewers())
        if (IsWindowVisible(v->hwnd()) && e2e::page_title(v->hwnd()) == "Controls") lower = view_of(v);
      look();
    });
    upper_place = flow;
    upper = flow.view;
    ASSERT_FALSE(HasFailure());
    ASSERT_GT(lower.scale, 0);
  }

  // The program on the project, its frame found and "Signal flow" shown in the upper pane.
  void start(const std::string& name) {
    varnu = shipped_fixture_t::start(x, frame, name);
    ASSERT_NE(frame, 0u) << varnu->output();
    ASSERT_TRUE(e2e::show_page(x, frame, upper_place)) << "\"Signal flow\" not shown";
  }

  // Saved through the File menu; waits until the project holds something other than `before`.
  void save(const std::string& before) {
    ASSERT_TRUE(x.open_menu(frame, XK_f)) << "no File menu";
    x.press(frame, XK_s);
    ASSERT_TRUE(e2e::wait_for([&] { return fs::exists(project + ".bak") && e2e::read_file(project) != before; }, 60))
        << "not saved";
  }

  void exit() {
    ASSERT_TRUE(x.open_menu(frame, XK_f)) << "no File menu";
    x.press(frame, XK_x);
    EXPECT_EQ(varnu->wait(120), 0) << varnu->output();
  }

  // The document summary of a project archive, read back.
  std::string summary_of(const std::string& archive) {
    std::string out;
    headless(unpacked_design(archive), [&] { out = e2e::document_summary(); });
    return out;
  }

  void edit_in_properties(double page_x, double page_y, const std::string& member, const std::string& old_value,
                          const std::string& typed);

  x11_client_t x{server.name()};
  std::unique_ptr<e2e::program_t> varnu;
  std::string original;
  place_t upper_place;  // "Signal flow", and the frame's pictures around its tab's click
  view_t upper;
  view_t lower;  // "Controls"
  Window frame = 0;
};

// The input (40,60 to 160,120 on "Signal flow") pressed at 60,80 with Ctrl held and let go over
// "Controls" at 230,110: its copy lands there with the grip kept, at 210,90. One undo takes the
// whole copy away and nothing else.
TEST_F(x11_panes_test, a_device_ctrl_dragged_into_the_lower_pane_is_duplicated_there_in_one_step) {
  prepare([] {});
  if (HasFatalFailure()) return;
  ASSERT_NE(x.display(), nullptr);
  start("panes");
  if (HasFatalFailure()) return;

  const RECT copy_fill = lower.around(235, 135, 5);
  const std::string sample = e2e::read_file(project);
  // The keyboard's Control with the real pointer: the drag's events say it is held.
  x.real_key(XK_Control_L, true);
  x.drag(frame, upper.at(60, 80), lower.at(230, 110));
  x.real_key(XK_Control_L, false);
  // The copy's fill, of the input's colour as the page was drawn; after the undo, "Controls" there as
  // it was drawn.
  const std::vector<std::uint32_t> input_fill(121, upper_place.page.at(upper.at(60, 80)));
  ASSERT_TRUE(x.wait_shows(frame, copy_fill, input_fill))
      << "nothing pasted: " << e2e::describe(x.pixels(frame, copy_fill));
  save(sample);
  const std::string duplicated = e2e::read_file(project);
  x.chord(frame, XK_Control_L, XK_z);
  ASSERT_TRUE(x.wait_shows(frame, copy_fill, upper_place.page.of(copy_fill)))
      << "not undone: " << e2e::describe(x.pixels(frame, copy_fill));
  save(duplicated);
  exit();

  const std::string duplicated_file = kit.folder() + "/duplicated.vpa";
  std::ofstream(duplicated_file, std::ios::binary) << duplicated;
  const std::string with_copy = summary_of(duplicated_file);
  EXPECT_NE(with_copy.find("object device Input in Controls at 210,90\n"), std::string::npos) << with_copy;
  EXPECT_NE(with_copy.find("object device Input in Signal flow at 40,60\n"), std::string::npos) << with_copy;
  EXPECT_EQ(summary_of(project), original) << "one undo step took the copy away";
}

// Window, Properties, made taller by its lower edge until the member's value shows without
// scrolling; the device at the point of "Signal flow" selected by a click; a double click on the
// member's value opens the in-place editor, its old text erased, the new typed, Enter; saved
// through the File menu, and the program left.
void x11_panes_test::edit_in_properties(double page_x, double page_y, const std::string& member,
                                        const std::string& old_value, const std::string& typed) {
  RECT value{};  // the value's cell, within its borders
  std::vector<std::uint32_t> empty, listed;  // the cell as drawn with nothing selected, with the device
  constexpr int taller = 200;
  prepare([&] {
    auto* editor = dynamic_cast<doc::property_editor_t*>(win::find_window_by_handle(win::find_window_by_name("property_editor")));
    ASSERT_NE(editor, nullptr);
    const HWND floater = GetAncestor(editor->hwnd(), GA_ROOT);
    ShowWindow(floater, SW_SHOW);
    // The window made taller, as the user makes it below, shows the member's row unscrolled.
    RECT shown{};
    GetWindowRect(floater, &shown);
    SetWindowPos(floater, nullptr, 0, 0, shown.right - shown.left, shown.bottom - shown.top + taller,
                 SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    kit.pump_until_idle();
    const e2e::picture_t nothing_selected = e2e::picture_of(floater);
    for (doc::viewer_t* v : doc::all_viewers())
      if (IsWindowVisible(v->hwnd()) && e2e::page_title(v->hwnd()) == "Signal flow") {
        const doc::pointd_t p = v->page_to_window({page_x, page_y});
        kit.click(v->hwnd(), {static_cast<LONG>(p.x), static_cast<LONG>(p.y)});
      }
    kit.pump_until_idle();
    ASSERT_EQ(editor->selection().size(), 1u);
    UpdateWindow(editor->hwnd());
    const auto found = std::find_if(editor->rows().begin(), editor->rows().end(),
                                    [&](const auto& row) { return row.second.name == member; });
    ASSERT_NE(found, editor->rows().end()) << member;
    ASSERT_EQ(found->second.value, old_value);
    value = e2e::member_cell(*editor, member, 1);
    ASSERT_GT(value.right, value.left) << "the row of " << member << " is not shown";
    kit.pump_until_idle();
    empty = nothing_selected.of(value);
    listed = e2e::picture_of(floater).of(value);
    // The program starts with it as it was: the preferences keep a floater's place and size.
    SetWindowPos(floater, nullptr, 0, 0, shown.right - shown.left, shown.bottom - shown.top,
                 SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    ShowWindow(floater, SW_HIDE);
  });
  if (HasFatalFailure()) return;
  ASSERT_GT(value.right, value.left + 20);
  ASSERT_NE(x.display(), nullptr);
  start("props");
  if (HasFatalFailure()) return;

  ASSERT_TRUE(x.open_menu(frame, XK_w)) << "no Window menu";
  x.press(frame, XK_t);  // "Show Proper&ties"
  Window properties = 0;
  ASSERT_TRUE(e2e::wait_for([&] { return (properties = x.find("Properties")) != 0; }, 60)) << "no Properties window";
  // Its lower edge dragged down until the member's value shows.
  XWindowAttributes before{};
  ASSERT_TRUE(e2e::wait_for([&] { return XGetWindowAttributes(x.display(), properties, &before) && before.height > 100; }, 60));
  x.drag(properties, {before.width / 2, before.height - 2}, {before.width / 2, before.height - 2 + taller});
  XWindowAttributes after{};
  ASSERT_TRUE(e2e::wait_for(
      [&] { return XGetWindowAttributes(x.display(), properties, &after) && after.height >= before.height + taller; }, 60))
      << "the Properties window is " << after.height << " high, was " << before.height;
  ASSERT_TRUE(x.wait_shows(properties, value, empty))
      << "the list is not drawn empty: " << e2e::describe(x.pixels(properties, value));
  ASSERT_NO_FATAL_FAILURE(click_read(x, frame, upper.at(page_x, page_y)));
  ASSERT_TRUE(x.wait_shows(properties, value, listed))
      << "the selection's members are not listed: " << e2e::describe(x.pixels(properties, value));
  // The keys follow the double click, read by the program: they reach the editor it opens.
  ASSERT_NO_FATAL_FAILURE(click_read(x, properties, {(value.left + value.right) / 2, (value.top + value.bottom) / 2}, 2));
  x.press(properties, XK_End);
  for (std::size_t i = 0; i < old_value.size(); ++i) x.press(properties, XK_BackSpace);
  x.type(properties, typed);
  x.press(properties, XK_Return);
  ASSERT_TRUE(x.wait_changed(properties, value, listed)) << "the value did not change";
  ASSERT_NO_FATAL_FAILURE(click_read(x, frame, upper.at(300, 20)));  // back to the frame, on the empty page, for its menu
  save(e2e::read_file(project));
  exit();
}

// The input's name (its "text") edited in the Properties window: the device is named so.
TEST_F(x11_panes_test, a_value_edited_in_the_property_editor_is_saved) {
  edit_in_properties(100, 75, "text", "Input", "Mic");
  if (HasFatalFailure()) return;
  EXPECT_EQ(summary_of(project), replaced(original, "Input", "Mic"));
}

// The gain's device number set from 2 to 21, the mobile display's: "device_id" is indexed, and a
// number far from the others once sent the index's look-up outside its slots when the project was
// opened again. Saved, the project opens again in the program, and the gain has the number.
TEST_F(x11_panes_test, a_device_number_set_in_the_property_editor_is_saved_and_the_project_opens_again) {
  edit_in_properties(300, 75, "device_id", "2", "21");
  if (HasFatalFailure()) return;
  // Opened by the program first: this process reads the design only once the program did.
  varnu = shipped_fixture_t::start(x, frame, "reopened");
  ASSERT_NE(frame, 0u) << "the saved project does not open: " << varnu->output();
  ASSERT_TRUE(varnu->running()) << "the program ended opening the saved project, with " << varnu->wait(0) << ": "
                                << varnu->output();
  exit();
  saved([] {
    odb3::instance_t* gain = named("device", "Gain");
    ASSERT_NE(gain, nullptr);
    EXPECT_EQ(gain->get_int("device_id"), 21);
  });
}

}  // namespace
