// Application commands: full screen, script commands and menu regions filled by scripts, the list
// of running instances, showing named windows, and the version report.
#include "document_fixture.h"

#include "app/commands.h"
#include "app/frame.h"
#include "app/settings.h"
#include "cmd/command.h"
#include "cmd/manager.h"
#include "cmd/menu.h"
#include "event_ns/registry.h"
#include "fun/event.h"
#include "fun/manager.h"
#include "win/factory.h"

#include "odb3/context.h"
#include "ox/crc32.h"
#include "ox/files.h"
#include "ox/progress_window.h"
#include "ox/text_file.h"
#include "plat/controls.h"
#include "plat/process.h"

#include <chrono>
#include <cstdio>
#include <fstream>
#include <map>
#include <thread>

namespace {

using strings = std::vector<std::string>;

// "@EVT:test_region": the script of a menu region; "@EVT:test_throw": a failing script.
class region_script_t : public event_ns::item_abc {
public:
  // A script hands its menu entries back through the environment, one per "region_" key, each a
  // run of "name:value;" pairs. The three entries cover a missing label, a complete entry and an
  // unfinished last pair.
  bool execute(fun::event_t& event) override {
    event.environment["region_0"] = "execute:@KIV:repaint;";             // no label: skipped
    event.environment["region_1"] = "label:One;execute:@KIV:repaint;";
    event.environment["region_2"] = "label:Two;execute:@KIV:about;x:1";  // x has no closing ';'
    return true;
  }
};
class throw_t : public event_ns::item_abc {
public:
  bool execute(fun::event_t& event) override {
    odb3::instance_t* page = event.context->create_instance("page_base");
    page->insert();  // inside the command's operation, which the failure must abort
    throw std::runtime_error("script broke");
  }
};
// "@EVT:test_progress": looks at the progress window it is handed, changes the document, and
// fails when the event's argument says so.
struct progress_seen_t {
  bool given = false;
  HWND window = nullptr;
  std::string title, text;
  bool cancel_enabled = false;
};
// Filled by the script while the command runs and read by the test afterwards, so it holds the
// latest run's findings.
progress_seen_t progress_seen;
class progress_script_t : public event_ns::item_abc {
public:
  bool execute(fun::event_t& event) override {
    // Clears the previous run's findings, so a test can't pass on stale ones.
    progress_seen = {};
    // The cast gives null both for an event without progress and for a progress object of another
    // type; "given" is false in either case.
    auto* progress = dynamic_cast<ox::progress_t*>(event.progress);
    progress_seen.given = progress != nullptr;
    if (!progress) return false;
    progress_seen.window = progress->window();
    char title[64] = {};
    GetWindowTextA(progress_seen.window, title, sizeof title);
    progress_seen.title = title;
    progress_seen.text = progress->text();
    // The window thread applies the Cancel state when it gets to it.
    const bool wanted = event.environment["progress_cancel"] == "true";
    HWND cancel = GetDlgItem(progress_seen.window, ox::progress_id_cancel);
    // Waits at most 500 times 10 ms, about 5 s. If the button doesn't reach the wanted state, the
    // loop still ends and the state found is recorded for the test to compare.
    for (int i = 0; i < 500 && (IsWindowEnabled(cancel) != FALSE) != wanted; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    progress_seen.cancel_enabled = IsWindowEnabled(cancel) != FALSE;
    odb3::instance_t* page = event.context->create_instance("page_base");
    // Inserted before the possible failure, so an aborted run has a change to take back and a
    // successful one adds exactly one page.
    page->insert();
    if (event.argument == "fail") throw std::runtime_error("progress script broke");
    return true;
  }
};

// The names given here are what the tests write after "@EVT:" to reach these scripts.
const event_ns::registrar_t region_script("test_region", new region_script_t);
const event_ns::registrar_t progress_script("test_progress", new progress_script_t);
const event_ns::registrar_t throwing("test_throw", new throw_t);

// Returns the labels in menu order. Items without text, such as separators, are left out, so an
// index into this list is not a menu position.
strings menu_texts(HMENU menu) {
  strings out;
  for (int i = 0; i < GetMenuItemCount(menu); ++i) {
    char text[128] = {};
    GetMenuStringA(menu, static_cast<UINT>(i), text, sizeof text, MF_BYPOSITION);
    if (*text) out.push_back(text);
  }
  return out;
}

class app_command_test : public shell_test::fixture_t {
protected:
  // at() throws for a name that isn't registered, which fails the test at the lookup instead of
  // calling through a null command.
  cmd::command_t<HWND>& command(const std::string& name) { return *app::get_command_registry().at(name); }

  // Writes a layout of one frame with one page editor and loads it. The child's id is the frame's
  // id plus "_child", a name the window_show test relies on. The title goes into a single-quoted
  // attribute, so it must not contain a single quote or markup characters.
  HWND frame(const std::string& title, const std::string& id = "main_frame") {
    const std::string layout = kit.folder() + "/layout.xml";
    // The stream is a temporary that closes at the end of this statement, so the file is complete
    // before load_windows reads it.
    std::ofstream(layout) << "<layout><window class='app::frame_t' title='" << title << "' id='" << id
                          << "' x='10' y='10' w='300' h='200'><window class='win::page_editor_t' id='" << id
                          << "_child' title='child'/></window></layout>";
    return win::load_windows(layout);
  }
  std::string file(const std::string& name, const std::string& text) {
    const std::string path = kit.folder() + "/" + name;
    std::ofstream(path) << text;
    return path;
  }
};

// Checks both directions: entering takes away the menu, caption and border and maximises the
// window, and leaving restores the same menu handle, the styles and the non-client height measured
// at the start.
TEST_F(app_command_test, full_screen_twice_gives_back_the_menu_and_the_frame) {
  HWND main = frame("Main");
  HMENU menu = CreateMenu();
  AppendMenuA(menu, MF_STRING, 1, "File");
  SetMenu(main, menu);
  const auto style = [&] { return static_cast<DWORD>(GetWindowLongA(main, GWL_STYLE)); };
  // The height the caption, frame and menu take from the window.
  const auto nonclient_height = [&] {
    RECT w{}, c{};
    GetWindowRect(main, &w);
    GetClientRect(main, &c);
    return (w.bottom - w.top) - (c.bottom - c.top);
  };
  // Measured with the menu attached, so the comparison after leaving full screen also shows that
  // the menu takes up its space again.
  const int framed = nonclient_height();
  EXPECT_GT(framed, 0);
  cmd::item_t item("", "fullscreen_toggle", {});
  // update writes what the next press will do into the item's text, so the label is the opposite
  // of the current state.
  command("fullscreen_toggle").update(item, main);
  EXPECT_EQ(item.text, "Enter Fullscreen");

  command("fullscreen_toggle").execute(item, main);
  EXPECT_TRUE(app::is_full_screen());
  EXPECT_EQ(GetMenu(main), nullptr);
  EXPECT_EQ(style() & (WS_CAPTION | WS_THICKFRAME), 0u);
  // The style bits alone don't prove that the frame was recalculated; a client area as high as the
  // window does.
  EXPECT_EQ(nonclient_height(), 0);  // neither caption, frame nor menu
  EXPECT_TRUE(IsZoomed(main));
  command("fullscreen_toggle").update(item, main);
  EXPECT_EQ(item.text, "Leave Fullscreen");

  command("fullscreen_toggle").execute(item, main);
  EXPECT_FALSE(app::is_full_screen());
  EXPECT_EQ(GetMenu(main), menu);
  EXPECT_EQ(style() & (WS_CAPTION | WS_THICKFRAME), WS_CAPTION | WS_THICKFRAME);
  EXPECT_TRUE(GetWindowLongA(main, GWL_EXSTYLE) & WS_EX_WINDOWEDGE);
  EXPECT_EQ(nonclient_height(), framed);
  command("fullscreen_toggle").update(item, main);
  EXPECT_EQ(item.text, "Enter Fullscreen");
  DestroyWindow(main);
}

// Follows an entry from the script's environment to a menu item with its own command and
// arguments, and then runs that item.
TEST_F(app_command_test, a_script_fills_its_menu_region_with_script_entries) {
  HWND main = frame("Main");
  cmd::manager_t& manager = cmd::get_manager();
  HMENU popup = manager.get_menu(
      file("region.xml", "<popup><region function='menu_region_script' execute='@EVT:test_region'/><separator/></popup>"),
      nullptr);
  ASSERT_NE(popup, nullptr);
  cmd::menu_region_t* region = nullptr;
  // get_menu returns just the menu handle, so the region's item is searched for among the
  // manager's first 4096 ids and recognised by the menu it belongs to.
  for (int id = cmd::manager_t::first_id; id < cmd::manager_t::first_id + 4096 && !region; ++id)
    if (auto* r = dynamic_cast<cmd::menu_region_t*>(manager.get_item(id)); r && r->menu == popup) region = r;
  ASSERT_NE(region, nullptr);
  const std::string console = console_of([&] { command("menu_region_script").update(*region, main); });
  // The entry without a label costs one console line and doesn't stop the two after it.
  EXPECT_EQ(console, "missing label from script menu region 0\n");
  EXPECT_EQ(menu_texts(popup), (strings{"One", "Two"}));
  // Choosing an entry runs its own "execute" through "app_script".
  const UINT id = GetMenuItemID(popup, 1);
  cmd::item_t* entry = manager.get_item(static_cast<int>(id));
  ASSERT_NE(entry, nullptr);
  EXPECT_EQ(entry->function, "app_script");
  EXPECT_EQ(entry->get_arg("execute", ""), "@KIV:repaint");
  EXPECT_EQ(entry->get_arg("x", "none"), "none");
  EXPECT_TRUE(command("app_script").execute(*entry, main));
  DestroyWindow(main);
  DestroyMenu(popup);
}

// The script inserts a page and then throws. The exception must not leave the command, and both
// the page and its undo step must be gone afterwards.
TEST_F(app_command_test, a_failing_script_is_aborted_reported_and_answers_false) {
  shell_test::setup_outcome();  // the document classes
  odb3::context_t* db = odb3::get_context();
  const std::size_t pages = db->find_all("page_base").size();
  const std::int32_t undo = db->get_undo_count();
  cmd::item_t item("Broken", "app_script", {{"execute", "@EVT:test_throw"}});
  // Starts as true, so the false expected below has to come from the command.
  bool result = true;
  const std::string console = console_of([&] { result = command("app_script").execute(item, nullptr); });
  EXPECT_FALSE(result);
  // rfind with position 0 tests for a beginning; the rest of the message is left open.
  EXPECT_EQ(console.rfind("exception in plugin : @EVT:test_throw : ", 0), 0u) << console;
  EXPECT_EQ(db->find_all("page_base").size(), pages);
  EXPECT_EQ(db->get_undo_count(), undo);
}

// The event names the command as its own script, so each run starts the next. Without the limit of
// 32 this would recurse until the stack is used up; with it the outermost call returns and the
// report names the reference.
TEST_F(app_command_test, a_script_that_runs_itself_on_the_frame_stops_at_the_nesting_limit) {
  shell_test::setup_outcome();
  HWND main = frame("Main");
  fun::event_t event;
  event.window = main;
  event.environment["execute"] = "@KIV:app_script";
  const std::string console = console_of([&] { fun::execute("@KIV:app_script", event); });
  EXPECT_NE(console.find("exception in plugin : @KIV:app_script : function references nested deeper than 32: "
                         "@KIV:app_script\n"),
            std::string::npos)
      << console;
  DestroyWindow(main);
}

// Runs the script once to success and once to failure. In both cases the script must see a live
// progress window with the item's texts, and that window must be gone when the command returns.
TEST_F(app_command_test, the_progress_form_runs_the_script_under_a_window_it_closes_afterwards) {
  shell_test::setup_outcome();
  odb3::context_t* db = odb3::get_context();
  struct row_t {
    const char* cancel;
    const char* argument;
    bool result;
    bool cancel_enabled;
    std::size_t pages_added;
  } rows[] = {
      {"true", "", true, true, 1},
      {"yes", "fail", false, false, 0},  // only "true" enables Cancel; a failure is aborted
  };
  for (const row_t& row : rows) {
    SCOPED_TRACE(row.cancel);
    const std::size_t pages = db->find_all("page_base").size();
    cmd::item_t item("Compile", "app_script_with_progress",
                     {{"execute", "@EVT:test_progress"}, {"argument", row.argument}, {"progress_text", "Working"},
                      {"progress_cancel", row.cancel}, {"progress_avi", "none.avi"}});
    // Starts as the opposite of the expected result, so a value that was not assigned fails the
    // row.
    bool result = !row.result;
    const std::string console = console_of([&] { result = command("app_script_with_progress").execute(item, nullptr); });
    EXPECT_EQ(result, row.result) << console;
    ASSERT_TRUE(progress_seen.given);
    // The window's title comes from the item's text and its message from "progress_text".
    EXPECT_EQ(progress_seen.title, "Compile");
    EXPECT_EQ(progress_seen.text, "Working");
    EXPECT_EQ(progress_seen.cancel_enabled, row.cancel_enabled);
    EXPECT_FALSE(IsWindow(progress_seen.window));  // closed and waited for
    // The script inserts its page in both rows, so an unchanged count in the second row shows that
    // the failed run was taken back.
    EXPECT_EQ(db->find_all("page_base").size(), pages + row.pages_added);
  }
}

// Checks which frame comes forward and also the stacking order left behind, because each further
// step depends on that order.
TEST_F(app_command_test, next_and_previous_window_cycle_through_the_frames_of_one_class) {
  const auto order = [] {
    strings titles;
    // EnumWindows goes through the top-level windows from front to back, so the first title
    // belongs to the frontmost frame. The callback can't capture, so the list travels in the
    // LPARAM.
    EnumWindows(
        [](HWND hwnd, LPARAM list) -> BOOL {
          char name[64] = {}, title[64] = {};
          GetClassNameA(hwnd, name, sizeof name);
          GetWindowTextA(hwnd, title, sizeof title);
          if (std::string(name) == "oxw::app_frame") reinterpret_cast<strings*>(list)->push_back(title);
          return TRUE;
        },
        reinterpret_cast<LPARAM>(&titles));
    return titles;
  };
  cmd::item_t item("", "next_window", {});
  const HWND a = frame("A", "a");
  SetForegroundWindow(a);
  command("next_window").execute(item, a);  // the only frame of its class: nothing happens
  command("previous_window").execute(item, a);
  EXPECT_EQ(GetForegroundWindow(), a);
  EXPECT_EQ(order(), strings{"A"});

  const HWND b = frame("B", "b"), c = frame("C", "c");
  // A window of another class, stacked among the frames, which the cycling must pass over.
  const HWND other = CreateWindowExA(0, "STATIC", "other", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 50, 50, nullptr,
                                     nullptr, nullptr, nullptr);
  const std::map<std::string, HWND> by_title{{"A", a}, {"B", b}, {"C", c}};
  // Each call raises its window, so the last one ends in front: C, other, B, A.
  for (HWND w : {a, b, other, c}) SetForegroundWindow(w);
  ASSERT_EQ(order(), (strings{"C", "B", "A"}));
  // Each row starts from the order the row before left. From C, B, A the fifth row runs
  // "previous_window" on A: B, the one before it, comes forward and gives B, C, A. Rows can't be
  // reordered or removed on their own.
  struct row_t {
    const char* command;
    const char* on;
    const char* active;
    strings order;
  } rows[] = {
      {"next_window", "C", "B", {"B", "A", "C"}},      // the next one comes forward, C goes to the bottom
      {"next_window", "B", "A", {"A", "C", "B"}},
      {"previous_window", "A", "B", {"B", "A", "C"}},  // the first one wraps to the last
      {"previous_window", "B", "C", {"C", "B", "A"}},
      {"previous_window", "A", "B", {"B", "C", "A"}},  // the one before; A stays where it is
      {"next_window", "A", "B", {"B", "C", "A"}},      // the last wraps to the first
  };
  for (const row_t& row : rows) {
    SCOPED_TRACE(std::string(row.command) + " on " + row.on);
    cmd::item_t step("", row.command, {});
    // The command works from the window it is given, which in some rows is not the one in front.
    command(row.command).execute(step, by_title.at(row.on));
    kit.pump_until_idle();
    EXPECT_EQ(GetForegroundWindow(), by_title.at(row.active));
    EXPECT_EQ(order(), row.order);
  }
  for (HWND w : {a, b, c, other}) DestroyWindow(w);
}

// The other instance is a separate process with a frame of the same class, so the commands have to
// find and activate a window this process doesn't own.
TEST_F(app_command_test, switching_brings_forward_the_frame_of_another_instance) {
  const HWND main = frame("Main");
  SetForegroundWindow(main);
  FILE* peer = ::popen((std::string(VARNU_CORE_PEER) + " switch oxw::app_frame").c_str(), "r");
  ASSERT_NE(peer, nullptr);
  char line[64] = {};
  // The peer prints "ready" once its windows exist, so this read is the point from which it can be
  // switched to.
  ASSERT_NE(std::fgets(line, sizeof line, peer), nullptr);
  ASSERT_STREQ(line, "ready\n");
  HWND remote = nullptr;
  // Looks for the peer's window by class and title for up to 500 times 10 ms, about 5 s.
  for (int i = 0; i < 500 && !remote; ++i) {
    remote = FindWindowA("oxw::app_frame", "peer");
    if (!remote) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ASSERT_NE(remote, nullptr);
  // Two rounds work with one peer because it gives up the foreground before it prints "activated",
  // so the second command has to bring it forward anew.
  for (const char* name : {"next_window", "previous_window"}) {
    SCOPED_TRACE(name);
    cmd::item_t item("", name, {});
    command(name).execute(item, main);
    // This read blocks, but not for ever: the peer gives up after 10 s and prints "timeout", which
    // fails the comparison.
    ASSERT_NE(std::fgets(line, sizeof line, peer), nullptr);
    EXPECT_STREQ(line, "activated\n");
  }
  PostMessageA(remote, WM_CLOSE, 0, 0);
  // Closing its frame ends the peer with 0, while its own time limit would end it with 2.
  EXPECT_EQ(::pclose(peer), 0);
  DestroyWindow(main);
}

// Three instances, each passing "next_window" on once when it comes forward: the one in front
// switches to the next, which switches to the next, and the last one comes back here, every
// instance reached once.
TEST_F(app_command_test, next_window_in_each_instance_in_turn_reaches_every_instance) {
  const HWND main = frame("Main");
  // Takes the foreground after this instance has switched away, so that finding the main frame in
  // front later means that it was brought back.
  const HWND elsewhere = CreateWindowExA(0, "STATIC", "elsewhere", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 50, 50,
                                         nullptr, nullptr, nullptr, nullptr);
  std::vector<FILE*> peers;
  char line[64] = {};
  // The peers start one after the other, each waited for until it says "ready", so both have their
  // frames before the chain begins.
  for (int i = 0; i < 2; ++i) {
    peers.push_back(::popen((std::string(VARNU_CORE_PEER) + " switch oxw::app_frame pass").c_str(), "r"));
    ASSERT_NE(peers.back(), nullptr);
    ASSERT_NE(std::fgets(line, sizeof line, peers.back()), nullptr);
    ASSERT_STREQ(line, "ready\n");
  }
  const auto frames = [] {
    std::vector<HWND> found;
    EnumWindows(
        [](HWND hwnd, LPARAM list) -> BOOL {
          char name[64] = {};
          GetClassNameA(hwnd, name, sizeof name);
          if (std::string(name) == "oxw::app_frame") reinterpret_cast<std::vector<HWND>*>(list)->push_back(hwnd);
          return TRUE;
        },
        reinterpret_cast<LPARAM>(&found));
    return found;
  };
  // Three frames are needed before the chain starts: one here and one in each peer. The wait is
  // limited to about 5 s.
  for (int i = 0; i < 500 && frames().size() < 3; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  ASSERT_EQ(frames().size(), 3u);
  SetForegroundWindow(main);
  // Being in the foreground and being first in the stacking order are set separately; the check
  // below needs the main frame at the front of the enumeration.
  SetWindowPos(main, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
  ASSERT_EQ(frames().front(), main);

  cmd::item_t item("", "next_window", {});
  command("next_window").execute(item, main);
  SetForegroundWindow(elsewhere);  // this instance goes to the background, to be brought back
  // Up to 1000 rounds of at least 10 ms, so 10 s or more. The pumping matters, since this instance
  // must handle its own messages while the peers pass the activation on.
  for (int i = 0; i < 1000 && GetForegroundWindow() != main; ++i) {
    kit.pump_until_idle();
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_EQ(GetForegroundWindow(), main);
  for (FILE* peer : peers) {
    // One "activated" from each peer shows that the chain didn't come back here by skipping one of
    // them.
    ASSERT_NE(std::fgets(line, sizeof line, peer), nullptr);
    EXPECT_STREQ(line, "activated\n");
  }
  for (HWND frame : frames())
    if (frame != main) PostMessageA(frame, WM_CLOSE, 0, 0);
  for (FILE* peer : peers) EXPECT_EQ(::pclose(peer), 0);
  DestroyWindow(elsewhere);
  DestroyWindow(main);
}

// The label is the part of a frame's title in square brackets. Two frames labelled B share one
// entry, and a title without brackets is listed as "unknown", so four frames give three entries.
TEST_F(app_command_test, the_instance_list_has_one_entry_per_label) {
  const HWND a = frame("Design [A]", "first");
  const HWND b1 = frame("Other [B]", "second");
  const HWND b2 = frame("Copy [B] x", "third");
  const HWND none = frame("No label", "fourth");
  cmd::manager_t& manager = cmd::get_manager();
  HMENU popup = manager.get_menu(file("windows.xml", "<popup><region function='window_region'/></popup>"), nullptr);
  cmd::menu_region_t* region = nullptr;
  for (int id = cmd::manager_t::first_id; id < cmd::manager_t::first_id + 4096 && !region; ++id)
    if (auto* r = dynamic_cast<cmd::menu_region_t*>(manager.get_item(id)); r && r->menu == popup) region = r;
  ASSERT_NE(region, nullptr);
  command("window_region").update(*region, none);
  EXPECT_EQ(menu_texts(popup), (strings{"A", "B", "unknown"}));
  // Position 1 is the entry "A", as the handle checked below shows; menu_texts has no line for the
  // item before it.
  cmd::item_t* entry = manager.get_item(static_cast<int>(GetMenuItemID(popup, 1)));
  ASSERT_NE(entry, nullptr);
  EXPECT_EQ(entry->function, "window");
  // The entry carries its target window as a decimal number in its "hwnd" argument.
  EXPECT_EQ(entry->get_arg("hwnd", ""), std::to_string(reinterpret_cast<std::uintptr_t>(a)));
  // "window" checks the entry of the window that asks.
  command("window").update(*entry, a);
  cmd::item_t junk("", "window", {{"hwnd", "not a number"}});
  command("window").execute(junk, a);  // harmless
  for (HWND w : {a, b1, b2, none}) DestroyWindow(w);
  DestroyMenu(popup);
}

// The item's text must name the coming action, so it is checked before each press and switches
// along with the child's visibility.
TEST_F(app_command_test, window_show_toggles_a_named_window_and_names_what_it_will_do) {
  HWND main = frame("Main");
  HWND child = win::find_window_by_name("main_frame_child");
  ASSERT_NE(child, nullptr);
  cmd::item_t item("", "window_show", {{"cmd", "toggle"}, {"window", "main_frame_child"}, {"title", "Pages"}});
  command("window_show").update(item, main);
  EXPECT_EQ(item.text, "Hide Pages");
  command("window_show").execute(item, main);
  EXPECT_FALSE(IsWindowVisible(child));
  command("window_show").update(item, main);
  EXPECT_EQ(item.text, "Show Pages");
  command("window_show").execute(item, main);
  EXPECT_TRUE(IsWindowVisible(child));

  // Records the call to enable. It starts as true, so false below proves that update switched the
  // entry off for a window name that doesn't exist.
  struct probe_t : cmd::item_t {
    probe_t() : item_t("", "window_show", {{"cmd", "show"}, {"window", "nowhere"}}) {}
    void enable(bool on) override { enabled = on; }
    bool enabled = true;
  } unknown;
  command("window_show").update(unknown, main);
  EXPECT_FALSE(unknown.enabled);
  // Running the switched-off entry anyway must not throw.
  command("window_show").execute(unknown, main);
  DestroyWindow(main);
}

// A floater minimised alone (a window manager's keys, a task bar's script or a pager minimise one
// without its frame) is not on the screen: its entry, "toggle" or "show", offers to show it, and
// one press brings it back restored and active, the keys in the field that had them.
TEST_F(app_command_test, window_show_restores_a_floater_minimised_alone_with_the_keys_where_they_were) {
  const std::string layout = kit.folder() + "/floater.xml";
  std::ofstream(layout)
      << "<layout><window class='app::frame_t' title='Main' id='main_frame' x='10' y='10' w='300' "
         "h='200'><window class='win::floater_t' id='tool' title='Tool' x='320' y='10' w='200' "
         "h='120'><window class='win::page_editor_t' id='tool_child'/></window></window></layout>";
  HWND main = win::load_windows(layout);
  HWND tool = win::find_window_by_name("tool");
  ASSERT_NE(tool, nullptr);
  ShowWindow(tool, SW_SHOW);
  // A real input field inside the floater's child, so the test can tell whether the focus returns
  // to the exact control or just to the floater.
  HWND field = CreateWindowExA(0, "EDIT", "", WS_CHILD | WS_VISIBLE, 0, 0, 80, 20,
                               win::find_window_by_name("tool_child"), nullptr, nullptr, nullptr);
  for (const char* how : {"toggle", "show"}) {
    SCOPED_TRACE(how);
    // The order matters: the field gets the focus while the floater is in use, then the frame
    // becomes active, and the floater is minimised last without taking the activation.
    SetFocus(field);
    SetForegroundWindow(main);             // the user turns to the frame's menu
    ShowWindow(tool, SW_SHOWMINNOACTIVE);  // as the window manager minimised it
    // Makes sure of the starting state: a floater that isn't minimised would let the checks below
    // pass without a restore.
    ASSERT_TRUE(IsIconic(tool) && GetActiveWindow() == main);
    cmd::item_t item("", "window_show", {{"cmd", how}, {"window", "tool"}, {"title", "Tool"}});
    command("window_show").update(item, main);
    EXPECT_EQ(item.text, "Show Tool");
    command("window_show").execute(item, main);
    EXPECT_TRUE(IsWindowVisible(tool) && !IsIconic(tool)) << "not restored";
    EXPECT_EQ(GetActiveWindow(), tool);
    EXPECT_EQ(GetFocus(), field) << "the keys are not in the field";
    command("window_show").update(item, main);
    // With the floater back on the screen, "toggle" offers to hide it, while "show" has one
    // direction and keeps its text.
    EXPECT_EQ(item.text, std::string(how) == "show" ? "Show Tool" : "Hide Tool");
  }
  DestroyWindow(main);
}

// Recomputes the identifier from the header list and compares it with the application's, then has
// the version command write its report and counts the lines.
TEST_F(app_command_test, the_version_identifier_and_report_cover_every_source_file) {
  const strings& headers = app::version_headers();
  ASSERT_GT(headers.size(), 50u);
  ox::crc32_t crc;
  for (const std::string& h : headers) {
    EXPECT_EQ(h.rfind("$Header: ", 0), 0u) << h;
    EXPECT_EQ(h.substr(h.size() - 2), " $") << h;
    // The bytes fed in and their order must match the application's own calculation: each header,
    // followed by the character '0'.
    crc.update(h.data(), h.size());
    crc.update(static_cast<std::uint8_t>('0'));
  }
  EXPECT_EQ(app::version_identifier(), crc.value());
  bool has_frame = false;
  for (const std::string& h : headers) has_frame = has_frame || h.find(" app/src/app_frame.cpp ") != std::string::npos;
  EXPECT_TRUE(has_frame);

  const std::string path = ox::user_config_folder() + "version.txt";
  // The boxes are announced with their answers before the command runs. Answering Yes here leads
  // to the second box, which names the file written.
  kit.expect_message_box("^Version$",
                         "^The applications unique version identifier is " + std::to_string(crc.value()) +
                             "\\. Would you like to create a detailed version report\\?$",
                         IDYES);
  kit.expect_message_box("^Version$", "^A detailed version report was written to '" + path + "'$", IDOK);
  cmd::item_t item("", "version", {});
  command("version").execute(item, nullptr);
  EXPECT_TRUE(kit.unused_answers().empty());
  std::string text;
  ASSERT_TRUE(ox::read_text_file(path, text));
  // The report has one line per header, counted by its line ends.
  EXPECT_EQ(static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n')), headers.size());
}

TEST_F(app_command_test, init_preferences_sets_only_a_missing_window_colour) {
  cmd::item_t item("", "init_preferences", {});
  command("init_preferences").execute(item, nullptr);
  // 15066597 is 0xE5E5E5, a light grey with 229 for each of red, green and blue.
  EXPECT_EQ(app::preferences.items().get("default_window_color", ""), "15066597");
  app::preferences.items().set("default_window_color", "255");
  // The second run finds a value already set and must leave the user's 255 in place.
  command("init_preferences").execute(item, nullptr);
  EXPECT_EQ(app::preferences.items().get("default_window_color", ""), "255");
}

// Instances this program started are watched until they end: one a signal ends (a crash while
// it opens its file) or one ending with an error code is told, naming the file it was started
// for; one that ends with 0 (it said why itself, or the user closed it) is not.
TEST_F(app_command_test, a_started_instance_that_ends_by_a_fault_or_an_error_is_told) {
  const HWND main = frame("Main");
  ASSERT_EQ(app::main_frame_window, main);
  const auto start = [](const std::string& script, const std::string& arguments) {
    // The shell gives each case the exact ending it needs: an exit code or a signal.
    std::string line = "/bin/sh -c \"" + script + "\"";
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION started{};
    // CreateProcessA may write into the command line, so it gets the string's own buffer and not a
    // constant.
    ASSERT_TRUE(CreateProcessA(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &started));
    CloseHandle(started.hThread);
    // The process handle goes to the watch and isn't closed here; the thread handle has no further
    // use and is closed above.
    app::watch_started_instance(started.hProcess, arguments);
  };
  // Until nothing is watched: each box the watch shows must be one expected.
  const auto settle = [&] {
    // Ends as soon as nothing is watched, or after 600 rounds with at least 30 s of sleeping, so a
    // watch that doesn't end fails the count below instead of hanging the test.
    for (int i = 0; i < 600 && app::started_instances_watched() > 0; ++i) {
      kit.run_for(500);
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    kit.run_for(500);
  };
  // No box is announced for this one, because an instance that ends with 0 must not be reported.
  start("exit 0", "/open=\"/projects/closed.vpa\"");
  kit.expect_message_box("^Instance Ended$",
                         "^The Varnu started to open /projects/far key\\.vpa ended unexpectedly \\(Segmentation "
                         "fault, signal 11\\)\\.$",
                         IDOK);
  // The shell kills itself with signal 11, with core files turned off first. The path is quoted
  // and contains a space, so the report has to take the name up to the closing quote and leave out
  // the argument after it.
  start("ulimit -c 0; kill -SEGV $$", "/open=\"/projects/far key.vpa\"  /personality=default");
  kit.expect_message_box("^Instance Ended$", "^The Varnu started for a new project ended unexpectedly \\(exit code 1\\)\\.$",
                         IDOK);
  // Without an "/open" argument the report speaks of a new project.
  start("exit 1", "");
  // A name's line breaks and other control characters stay on the box's one line, as escapes.
  kit.expect_message_box("^Instance Ended$",
                         "^The Varnu started to open /projects/two\\\\nlines\\\\r\\\\x1B\\\\u0085\\\\u2028é\\.vpa "
                         "ended unexpectedly \\(exit code 2\\)\\.$",
                         IDOK);
  // Line feed, carriage return, escape, U+0085 and U+2028 must show up as written escapes, while é
  // stays as it is. The pattern above needs four backslashes in the source for each one in the
  // box.
  start("exit 2", "/open=\"/projects/two\nlines\r\x1b\u0085\u2028é.vpa\"");
  settle();
  EXPECT_EQ(app::started_instances_watched(), 0u);
  EXPECT_TRUE(kit.unused_answers().empty());

  // Still running at shutdown: no longer watched, and its end is not told.
  start("sleep 1; exit 3", "/open=\"/projects/open.vpa\"");
  // The shell sleeps for a second first, so the instance is still running when it is counted and
  // then forgotten.
  EXPECT_EQ(app::started_instances_watched(), 1u);
  app::forget_started_instances();
  EXPECT_EQ(app::started_instances_watched(), 0u);
  // Sleeps 3 s in total, well past the instance's end after one second, so a report that still
  // came would appear here with no box announced for it.
  for (int i = 0; i < 6; ++i) {
    kit.run_for(500);
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
  }
  DestroyWindow(main);
}

}  // namespace
