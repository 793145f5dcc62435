// The two panes of the real program's main container under a private X server, with the shipped
// "edit" tool, the real pointer (XTest) and keys: a device ctrl-dragged from "Signal flow" in the
// upper pane into "Controls" in the lower one is duplicated there in one undoable step; a
// device's name edited in the Properties window, opened from the Window menu. Each change is
// saved and read back with the document loader. A headless start-up in this process gives the
// places to point at; each step waits until the windows' pixels show its result.
#include "x11_signal_flow.h"

#include "doc/property_editor.h"
#include "plat/commctrl.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <sstream>

namespace {

namespace fs = std::filesystem;
using e2e::blank;
using e2e::uniform;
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

class x11_panes_test : public e2e::signal_flow_fixture_t {
protected:
  // A copy of the sample, "Signal flow" current in the upper pane; `look` runs in the same
  // headless start-up afterwards.
  void headless(const std::function<void()>& look) {
    design = prepared("panes.qdm", [&] {
      original = e2e::document_summary();
      for (doc::viewer_t* v : doc::all_viewers())
        if (IsWindowVisible(v->hwnd()) && e2e::page_title(v->hwnd()) == "Controls") lower = view_of(v);
      look();
    });
    ASSERT_FALSE(HasFailure());
    ASSERT_GT(lower.scale, 0);
  }

  // The program on the design, its frame found and "Signal flow" shown in the upper pane.
  void start(e2e::program_t& varnu) {
    ASSERT_TRUE(varnu.started());
    ASSERT_TRUE(e2e::wait_for([&] { return !varnu.running() || (frame = x.find("Varnu")) != 0; }, 120));
    ASSERT_NE(frame, 0u) << varnu.output();
    ASSERT_TRUE(e2e::wait_for([&] { return varnu.output().find('\n') != std::string::npos; }, 120));
    ASSERT_TRUE(show_signal_flow(x, frame)) << "\"Signal flow\" not shown";
  }

  // Saved through the File menu; waits until the file holds something other than `before`.
  void save(const std::string& before) {
    ASSERT_TRUE(x.open_menu(frame, XK_f)) << "no File menu";
    x.press(frame, XK_s);
    ASSERT_TRUE(e2e::wait_for([&] { return fs::exists(design + ".bak") && e2e::read_file(design) != before; }, 60))
        << "not saved";
  }

  void exit(e2e::program_t& varnu) {
    ASSERT_TRUE(x.open_menu(frame, XK_f)) << "no File menu";
    x.press(frame, XK_x);
    EXPECT_EQ(varnu.wait(120), 0);
    EXPECT_EQ(varnu.output(), "Project file was written by Varnu 1.6.6a\n");
  }

  // The document summary of a saved file, read back.
  std::string summary_of(const std::string& file) {
    std::string console, out;
    run_console("/personality=" + personality("e2e") + " /open=" + file, console, [&] { out = e2e::document_summary(); });
    return out;
  }

  x11_client_t x{server.name()};
  std::string design, original;
  view_t& upper = page;  // "Signal flow"
  view_t lower;          // "Controls"
  Window frame = 0;
};

// The input (40,60 to 160,120 on "Signal flow") pressed at 60,80 with Ctrl held and let go over
// "Controls" at 230,110: its copy lands there with the grip kept, at 210,90. One undo takes the
// whole copy away and nothing else.
TEST_F(x11_panes_test, a_device_ctrl_dragged_into_the_lower_pane_is_duplicated_there_in_one_step) {
  headless([] {});
  if (HasFatalFailure()) return;
  ASSERT_NE(x.display(), nullptr);
  e2e::program_t varnu(E2E_VARNU, server.name(), {"/personality=e2e", "/open=" + design}, kit.folder() + "/panes.txt");
  start(varnu);
  if (HasFatalFailure()) return;

  const RECT copy_fill = lower.around(235, 135, 5);
  const std::string sample = e2e::read_file(design);
  x.key(frame, XK_Control_L, true);
  x.drag(frame, upper.at(60, 80), lower.at(230, 110));
  x.key(frame, XK_Control_L, false);
  ASSERT_TRUE(e2e::wait_for([&] { return uniform(x.pixels(frame, copy_fill)); }, 60)) << "nothing pasted";
  save(sample);
  const std::string duplicated = e2e::read_file(design);
  x.chord(frame, XK_Control_L, XK_z);
  ASSERT_TRUE(e2e::wait_for([&] { return !uniform(x.pixels(frame, copy_fill)); }, 60)) << "not undone";
  save(duplicated);
  exit(varnu);

  const std::string duplicated_file = kit.folder() + "/duplicated.qdm";
  std::ofstream(duplicated_file, std::ios::binary) << duplicated;
  const std::string with_copy = summary_of(duplicated_file);
  EXPECT_NE(with_copy.find("object device Input in Controls at 210,90\n"), std::string::npos) << with_copy;
  EXPECT_NE(with_copy.find("object device Input in Signal flow at 40,60\n"), std::string::npos) << with_copy;
  EXPECT_EQ(summary_of(design), original) << "one undo step took the copy away";
}

// Window, Properties; the input selected by a click; a double click on the value of its "text"
// opens the in-place editor, "Mic" typed, Enter; saved: the device is named so.
TEST_F(x11_panes_test, a_value_edited_in_the_property_editor_is_saved) {
  RECT value{};  // the value's cell, within its borders
  headless([&] {
    auto* editor = dynamic_cast<doc::property_editor_t*>(win::find_window_by_handle(win::find_window_by_name("property_editor")));
    ASSERT_NE(editor, nullptr);
    const HWND floater = GetAncestor(editor->hwnd(), GA_ROOT);
    ShowWindow(floater, SW_SHOW);
    for (doc::viewer_t* v : doc::all_viewers())
      if (IsWindowVisible(v->hwnd()) && e2e::page_title(v->hwnd()) == "Signal flow") {
        const doc::pointd_t p = v->page_to_window({100, 75});
        kit.click(v->hwnd(), {static_cast<LONG>(p.x), static_cast<LONG>(p.y)});
      }
    kit.pump_until_idle();
    ASSERT_EQ(editor->selection().size(), 1u);
    UpdateWindow(editor->hwnd());
    int row = -1;
    for (const auto& [index, r] : editor->rows())
      if (r.name == "text") row = index;
    ASSERT_GE(row, 0);
    ASSERT_EQ(editor->rows().at(row).value, "Input");
    RECT r{};
    r.top = 1;
    r.left = LVIR_BOUNDS;
    SendMessageA(editor->list_view(), LVM_GETSUBITEMRECT, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(&r));
    RECT client{};
    GetClientRect(editor->list_view(), &client);
    ASSERT_TRUE(r.top >= client.top && r.bottom <= client.bottom) << "the row is not shown";
    const POINT from = e2e::within_top_level(editor->list_view(), {r.left + 2, r.top + 2}),
                to = e2e::within_top_level(editor->list_view(), {r.right - 2, r.bottom - 2});
    value = {from.x, from.y, to.x, to.y};
    ShowWindow(floater, SW_HIDE);  // the program starts with it hidden, as it was
  });
  if (HasFatalFailure()) return;
  ASSERT_GT(value.right, value.left + 20);
  ASSERT_NE(x.display(), nullptr);
  e2e::program_t varnu(E2E_VARNU, server.name(), {"/personality=e2e", "/open=" + design}, kit.folder() + "/props.txt");
  start(varnu);
  if (HasFatalFailure()) return;

  ASSERT_TRUE(x.open_menu(frame, XK_w)) << "no Window menu";
  x.press(frame, XK_t);  // "Show Proper&ties"
  Window properties = 0;
  ASSERT_TRUE(e2e::wait_for([&] { return (properties = x.find("Properties")) != 0; }, 60)) << "no Properties window";
  ASSERT_TRUE(e2e::wait_for([&] { return blank(x.pixels(properties, value)); }, 60)) << "the list is not empty";
  x.pointer_click(frame, upper.at(100, 75));
  ASSERT_TRUE(e2e::wait_for([&] { return !blank(x.pixels(properties, value)); }, 60))
      << "the selection's members are not listed";
  // The keys follow the double click in the program's input: they reach the editor it opens.
  const auto input = x.pixels(properties, value);
  x.pointer_double_click(properties, {(value.left + value.right) / 2, (value.top + value.bottom) / 2});
  x.press(properties, XK_End);
  for (int i = 0; i < 5; ++i) x.press(properties, XK_BackSpace);
  x.type(properties, "Mic");
  x.press(properties, XK_Return);
  ASSERT_TRUE(x.wait_changed(properties, value, input)) << "the value did not change";
  x.pointer_click(frame, upper.at(300, 20));  // back to the frame, on the empty page, for its menu
  save(e2e::read_file(design));
  exit(varnu);

  EXPECT_EQ(summary_of(design), replaced(original, "Input", "Mic"));
}

}  // namespace
