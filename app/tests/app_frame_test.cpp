// The main frame: closing through "can_close_functions", its placement in the preferences, commands
// run through "WMR_PRIVATE_EXECUTE", and reloading when another instance saved the preferences.
#include "shell_fixture.h"

#include "app/frame.h"
#include "app/settings.h"
#include "cmd/command.h"
#include "cmd/item.h"
#include "event_ns/registry.h"
#include "fun/event.h"
#include "win/factory.h"

#include "plat/wnd_system.h"

#include <chrono>
#include <cstdio>
#include <fstream>
#include <thread>

namespace {

// Names of the items that ran, in order. The items are registered once for the whole program, so
// the close test clears this for each row.
std::vector<std::string> calls;

// "@EVT:close_<answer>_<n>": records n and answers yes or no.
class answer_t : public event_ns::item_abc {
public:
  answer_t(std::string name, bool answer) : name_(std::move(name)), answer_(answer) {}
  bool execute(fun::event_t& event) override {
    // Recorded before the answer is given, so an item that refuses shows up in calls too. The
    // answer goes out twice, in event.result and as the return value.
    calls.push_back(name_);
    event.result = answer_;
    return answer_;
  }

private:
  std::string name_;
  bool answer_;
};
// Registered before the tests run, under names without the "@EVT:" that the lists put in front.
const event_ns::registrar_t yes_1("close_yes_1", new answer_t("yes_1", true));
const event_ns::registrar_t yes_2("close_yes_2", new answer_t("yes_2", true));
const event_ns::registrar_t no_1("close_no_1", new answer_t("no_1", false));

int executed = 0;
std::string executed_text;
class count_t : public cmd::command_t<HWND> {
public:
  void update(cmd::item_t&, HWND) override {}
  bool execute(cmd::item_t& item, HWND) override {
    ++executed;
    // Copied out of the item, so the test can still compare the text once the message has
    // returned.
    executed_text = item.text;
    return true;
  }
};
const cmd::command_registrar_t<HWND> count_registrar("test_count", new count_t);

class app_frame_test : public shell_test::fixture_t {
protected:
  // Writes a layout with one frame and loads it. The temporary stream closes at the end of its
  // statement, so the file is complete before load_windows reads it. The id also names the
  // preferences section that holds the frame's placement. Where no saved placement applies, the
  // layout's x, y, w and h give the rectangle 10, 20, 310, 220.
  HWND make(const std::string& id = "main_frame") {
    const std::string layout = kit.folder() + "/layout.xml";
    std::ofstream(layout) << "<layout><window class='app::frame_t' title='Main' id='" << id
                          << "' x='10' y='20' w='300' h='200'/></layout>";
    return win::load_windows(layout);
  }
};

TEST_F(app_frame_test, close_runs_the_can_close_list_until_one_refuses) {
  struct row_t {
    std::vector<std::string> list;
    bool closes;
    std::vector<std::string> ran;
  };
  // An empty list lets the frame close. In the last row the second item refuses, so "yes_2" must
  // not appear in ran.
  const row_t rows[] = {
      {{}, true, {}},
      {{"@EVT:close_yes_1", "@EVT:close_yes_2"}, true, {"yes_1", "yes_2"}},
      {{"@EVT:close_yes_1", "@EVT:close_no_1", "@EVT:close_yes_2"}, false, {"yes_1", "no_1"}},
  };
  for (const row_t& row : rows) {
    calls.clear();
    // Replaces what the previous row left in the shared list.
    app::personality.list("can_close_functions").assign(row.list.begin(), row.list.end());
    HWND frame = make();
    ASSERT_NE(frame, nullptr);
    EXPECT_EQ(app::main_frame_window, frame);
    // Posted, so the frame handles it inside the pump below and not before.
    PostMessageA(frame, WM_CLOSE, 0, 0);
    kit.pump_until_idle();
    EXPECT_EQ(IsWindow(frame) == FALSE, row.closes);
    EXPECT_EQ(calls, row.ran);
    // A refused close leaves the frame standing. DestroyWindow sends no WM_CLOSE, so the list is
    // not asked again, and the global handle must be null after either way out.
    if (IsWindow(frame)) DestroyWindow(frame);
    EXPECT_EQ(app::main_frame_window, nullptr);
  }
}

TEST_F(app_frame_test, placement_is_restored_from_and_stored_as_the_normal_rectangle) {
  // Set before the frame is made, which reads them as it is created. The values are edges, not
  // sizes: 50 to 450 is a width of 400. The same reference later shows what the frame stored.
  auto& section = app::preferences.section("main_frame");
  section.set_int("left", 50);
  section.set_int("top", 60);
  section.set_int("right", 450);
  section.set_int("bottom", 360);
  HWND frame = make();
  ASSERT_NE(frame, nullptr);
  kit.pump_until_idle();
  RECT r{};
  GetWindowRect(frame, &r);
  EXPECT_EQ(r.left, 50);
  EXPECT_EQ(r.top, 60);
  EXPECT_EQ(r.right, 450);
  EXPECT_EQ(r.bottom, 360);
  EXPECT_TRUE(IsWindowVisible(frame));

  // From here the window's real rectangle differs from its normal one, and destroying it must
  // still store the normal one.
  ShowWindow(frame, SW_MAXIMIZE);
  kit.pump_until_idle();
  GetWindowRect(frame, &r);
  ASSERT_NE(r.right - r.left, 400);  // maximised for real
  DestroyWindow(frame);
  EXPECT_EQ(section.get_int("left", 0), 50);
  EXPECT_EQ(section.get_int("top", 0), 60);
  EXPECT_EQ(section.get_int("right", 0), 450);
  EXPECT_EQ(section.get_int("bottom", 0), 360);

  // Two frames of different ids keep their own sections; without one the layout's place holds.
  HWND other = make("second_frame");
  GetWindowRect(other, &r);
  EXPECT_EQ(r.left, 10);
  EXPECT_EQ(r.top, 20);
  DestroyWindow(other);
  // This section held no placement before, so 10 instead of the default 0 shows that destroying
  // the frame stored it.
  EXPECT_EQ(app::preferences.section("second_frame").get_int("left", 0), 10);
  EXPECT_EQ(section.get_int("left", 0), 50);
}

// A placement saved on a larger screen is moved onto this one; one that lies off it altogether, or
// is smaller than a window can be (a minimised window's), gives way to the layout's.
TEST_F(app_frame_test, a_placement_saved_on_a_larger_screen_is_moved_onto_this_one) {
  plat::wnd::set_screen(SIZE{1024, 768}, RECT{0, 0, 1024, 740});  // a task bar below
  auto& section = app::preferences.section("main_frame");
  // A placement that still touches the screen keeps its size where it fits: 900..1300 is 400 wide,
  // so its right edge moves to 1024 and its left to 624; 600..900 is 300 high and ends at 740,
  // above the task bar, giving a top of 440. A larger one is cut to the 1024 x 740 area. The last
  // three rows expect the layout's rectangle.
  struct row_t {
    const char* what;
    RECT saved, shown;
  } rows[] = {
      {"past the bottom right", {900, 600, 1300, 900}, {624, 440, 1024, 740}},
      {"above and left of the screen", {-300, -50, 100, 250}, {0, 0, 400, 300}},
      {"larger than the screen", {0, 0, 1280, 1024}, {0, 0, 1024, 740}},
      {"off the screen altogether", {1500, 900, 1900, 1200}, {10, 20, 310, 220}},
      {"a minimised window's place", {-32000, -32000, -31840, -31973}, {10, 20, 310, 220}},
      {"smaller than a window can be", {100, 100, 150, 110}, {10, 20, 310, 220}},
  };
  for (const auto& row : rows) {
    // All four are written for each row, because the frame of the row before stored its own
    // placement here when it was destroyed.
    section.set_int("left", row.saved.left);
    section.set_int("top", row.saved.top);
    section.set_int("right", row.saved.right);
    section.set_int("bottom", row.saved.bottom);
    HWND frame = make();
    ASSERT_NE(frame, nullptr) << row.what;
    RECT r{};
    GetWindowRect(frame, &r);
    EXPECT_TRUE(EqualRect(&r, &row.shown)) << row.what << ": " << r.left << "," << r.top << "," << r.right << ","
                                           << r.bottom;
    DestroyWindow(frame);
    MSG m;
    // A null window takes the messages of the whole thread, so nothing left over reaches the next
    // row's frame.
    while (PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE)) {  // the frame's quit
    }
  }
}

TEST_F(app_frame_test, execute_message_runs_a_sent_record_and_ignores_anything_else) {
  HWND frame = make();
  executed = 0;
  // Lives until the end of the test, so the pointer posted below is still valid when it arrives;
  // it is ignored because it was posted.
  wmr::execute_spec_t request;
  request.text = "label";
  request.function = "test_count";
  // Sending within one thread calls the window procedure directly, so the count can be checked
  // without pumping.
  SendMessageA(frame, win::registered_messages().execute, 0, reinterpret_cast<LPARAM>(&request));
  EXPECT_EQ(executed, 1);
  EXPECT_EQ(executed_text, "label");
  // A posted pointer, a null one and junk are not records.
  PostMessageA(frame, win::registered_messages().execute, 0, reinterpret_cast<LPARAM>(&request));
  SendMessageA(frame, win::registered_messages().execute, 0, 0);
  SendMessageA(frame, win::registered_messages().execute, 0, 0x1234);
  // The posted record is only delivered here; before this the unchanged count would prove nothing
  // about it.
  kit.pump_until_idle();
  EXPECT_EQ(executed, 1);
  // Anyone may post 1025 and 1026; without "/open" nothing is opened.
  PostMessageA(frame, app::app_frame_t::repaint_message, 0, 0);
  PostMessageA(frame, app::app_frame_t::command_line_message, 0, 0);
  kit.pump_until_idle();
  EXPECT_TRUE(IsWindow(frame));
  DestroyWindow(frame);
}

TEST_F(app_frame_test, a_save_in_another_instance_reloads_the_preferences) {
  const std::string prefs = kit.folder() + "/preferences.xml";
  // Starts at 1, so a 7 seen later can only have come from the other process.
  std::ofstream(prefs) << "<root><preferences><item name='color' value='1'/></preferences></root>";
  app::preferences.load(prefs);
  HWND frame = make();
  ASSERT_NE(frame, nullptr);
  const std::string layout = kit.folder() + "/layout.xml";
  const std::string command = std::string(VARNU_CORE_PEER) + " save '" + prefs + "' '" + layout + "' 7";
  // The peer runs as a process of its own and saves the value 7 to the same file. The quotes keep
  // paths with spaces whole in the shell.
  FILE* peer = ::popen(command.c_str(), "r");
  ASSERT_NE(peer, nullptr);
  char line[64] = {};
  ASSERT_NE(std::fgets(line, sizeof line, peer), nullptr);
  EXPECT_STREQ(line, "saved\n");
  EXPECT_EQ(::pclose(peer), 0);
  // News of the save arrives at no fixed moment, so this pumps and looks again every 10 ms, at
  // most 200 times or about two seconds, and stops early once the value is there.
  for (int i = 0; i < 200 && app::preferences.items().get("color", "") != "7"; ++i) {
    kit.pump_until_idle();
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_EQ(app::preferences.items().get("color", ""), "7");
  DestroyWindow(frame);
}

}  // namespace
