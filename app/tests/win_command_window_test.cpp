// Command windows: which handler runs an id (the window, its focus chain, the one visible knower),
// keys, menu commands and menu pop-ups.
#include "shell_fixture.h"

#include "cmd/manager.h"
#include "cmd/menu.h"
#include "kiv/kiv.h"
#include "win/command_window.h"

#include "plat/menu.h"

#include <set>
#include <vector>

namespace {

using shell_test::fixture_t;

// Counts what reaches the default processing.
class plain_t : public win::window_t {
public:
  plain_t() : window_t(true) {}
  const char* get_class_name() const override { return "oxw::command_test_window"; }
  LRESULT on_keydown(unsigned key, long data) override {
    ++default_keys;
    return window_t::on_keydown(key, data);
  }
  LRESULT on_command(unsigned id_and_code, HWND control) override {
    ++default_commands;
    return window_t::on_command(id_and_code, control);
  }
  int default_keys = 0;
  int default_commands = 0;
};

// The command layer sits on top of plain_t, so a key or command it handles never reaches the
// counters below it. The tests read "ran" for what was executed and the counters for what was
// passed on.
class commander_t : public win::command_window_t<plain_t> {
public:
  bool has_command(int id) override { return known.count(id) != 0; }
  void execute_command(int id) override { ran.push_back(id); }
  // Leaves the entry checked and enabled, a state the menu tests can tell from both an untouched
  // entry and a grayed one.
  void update_command(int id, HMENU menu, int) override {
    CheckMenuItem(menu, static_cast<UINT>(id), MF_BYCOMMAND | MF_CHECKED);
    EnableMenuItem(menu, static_cast<UINT>(id), MF_BYCOMMAND | MF_ENABLED);
  }
  std::set<int> known;
  std::vector<int> ran;
};

// A command of the program's manager for the length of a test.
class entered_t {
public:
  // With the default of 0 the tests reach the command by its id alone. The id is taken before the
  // insert because the menus, handlers and checks all refer to it.
  entered_t(std::uint32_t accelerator = 0) : id(cmd::get_manager().next_id()) {
    cmd::get_manager().insert(id, new cmd::item_t("", "@KIV:test", {}), accelerator);
  }
  // Runs also when a failed ASSERT leaves the test early, so the entry does not stay in the
  // program-wide manager.
  ~entered_t() { cmd::get_manager().remove(id, true); }
  const int id;
};

class command_window_test : public fixture_t {
protected:
  // Objects go with their windows, which the session destroys.
  commander_t* commander(HWND parent, const std::set<int>& known, DWORD style = WS_VISIBLE) {
    auto* w = new commander_t;
    w->known = known;
    // With a parent the window becomes a child and passes commands up to it; without one it is
    // top-level and starts a focus chain of its own. Visible is the default because a window off
    // the focus chain is chosen only while it can be seen.
    w->create(parent, "", (parent ? WS_CHILD : WS_OVERLAPPED) | style, 0, 0, 0, 50, 50, nullptr);
    return w;
  }
  // Ctrl stays down around the key, which makes it the accelerator. The queue is emptied before
  // returning, so callers can check the result at once.
  void ctrl_press(int vk) {
    kit.key_down(VK_CONTROL);
    kit.press(vk);
    kit.key_up(VK_CONTROL);
    kit.pump_until_idle();
  }
};

TEST_F(command_window_test, a_key_runs_on_the_nearest_window_of_the_focus_chain_that_knows_it) {
  entered_t save(cmd::accel_ctrl | 'S');
  commander_t* frame = commander(nullptr, {save.id});
  commander_t* pane = commander(frame->hwnd(), {});
  commander_t* strip = commander(pane->hwnd(), {});   // routes only, like a tab strip
  commander_t* elsewhere = commander(nullptr, {save.id});  // would be a second knower
  SetFocus(strip->hwnd());
  ctrl_press('S');
  // The search goes from strip to pane to frame and stops at the first window that knows the id.
  // The other top-level window knows it too, but is not consulted once the chain has an answer.
  EXPECT_EQ(frame->ran, std::vector<int>{save.id});
  EXPECT_TRUE(elsewhere->ran.empty());
  EXPECT_EQ(strip->default_keys, 1);  // the Ctrl key itself; the accelerator did not go on

  // a window that knows the command runs it itself
  strip->known.insert(save.id);
  ctrl_press('S');
  EXPECT_EQ(strip->ran, std::vector<int>{save.id});
  // Still the one run from the first press: the strip's own answer ended the search before it got
  // to the frame.
  EXPECT_EQ(frame->ran.size(), 1u);
}

TEST_F(command_window_test, off_the_focus_chain_only_a_single_enabled_visible_knower_is_chosen) {
  entered_t command;
  commander_t* focused = commander(nullptr, {});
  commander_t* first = commander(nullptr, {command.id});
  commander_t* second = commander(nullptr, {command.id});
  SetFocus(focused->hwnd());
  // Two visible, enabled windows know the id and neither is on the focus chain. The choice is
  // ambiguous, so no handler is returned and the command does not run.
  EXPECT_EQ(win::find_command_handler(command.id, nullptr), nullptr);
  EXPECT_FALSE(win::run_command(command.id, focused));

  struct case_t {
    const char* name;
    void (*change)(HWND);
  };
  // Each change takes the second window out of the choice, which leaves the first as the only
  // candidate.
  const case_t cases[] = {
      {"hidden", [](HWND h) { ShowWindow(h, SW_HIDE); }},
      {"disabled", [](HWND h) { EnableWindow(h, FALSE); }},
  };
  for (const case_t& c : cases) {
    c.change(second->hwnd());
    EXPECT_EQ(win::find_command_handler(command.id, nullptr), first) << c.name;
    // but as the first handler, or on the focus chain, it is taken
    EXPECT_EQ(win::find_command_handler(command.id, second), second) << c.name;
    SetFocus(second->hwnd());
    EXPECT_EQ(win::find_command_handler(command.id, nullptr), second) << c.name;
    SetFocus(focused->hwnd());
    // Undoes both kinds of change, whichever was made, so the next case starts again with two
    // candidates.
    ShowWindow(second->hwnd(), SW_SHOW);
    EnableWindow(second->hwnd(), TRUE);
  }
  // Id 0 finds no handler, even with a window offered as the first one to ask.
  EXPECT_FALSE(win::run_command(0, first));
  EXPECT_TRUE(win::run_command(command.id, first));
  EXPECT_EQ(first->ran, std::vector<int>{command.id});
}

TEST_F(command_window_test, keys_that_are_no_accelerator_go_on_and_repeats_run_again) {
  entered_t find(cmd::accel_ctrl | 'F');
  commander_t* frame = commander(nullptr, {find.id});
  SetFocus(frame->hwnd());
  kit.key_down(VK_MENU);
  kit.press('X');  // Alt+X is no accelerator here: system keys keep working
  kit.key_up(VK_MENU);
  kit.pump_until_idle();
  EXPECT_TRUE(frame->ran.empty());
  // The Alt press and the X both reached the default processing.
  EXPECT_EQ(frame->default_keys, 2);

  kit.key_down(VK_CONTROL);
  kit.key_down('F');
  // A second press without a release between, as a held key sends it; both have to run the
  // command.
  kit.key_down('F');  // auto-repeat
  kit.key_up('F');
  kit.key_up(VK_CONTROL);
  kit.pump_until_idle();
  EXPECT_EQ(frame->ran, (std::vector<int>{find.id, find.id}));
}

TEST_F(command_window_test, menus_and_accelerators_run_commands_control_notifications_do_not) {
  entered_t command;
  // The frame claims to know 4242 although the manager has no such entry, so the last case shows
  // that a willing handler is not enough.
  commander_t* frame = commander(nullptr, {command.id, 4242});
  struct case_t {
    const char* name;
    WORD id;
    WORD code;
    bool runs;
  };
  // The high word of WM_COMMAND's wParam tells the source: 0 for a menu, 1 for an accelerator, and
  // otherwise a control's notification code. The command's own id with code 5 must therefore not
  // run.
  const case_t cases[] = {
      {"menu", static_cast<WORD>(command.id), 0, true},
      {"accelerator", static_cast<WORD>(command.id), 1, true},
      {"control notification", static_cast<WORD>(command.id), 5, false},
      {"an id the manager does not hold", 4242, 0, false},
  };
  for (const case_t& c : cases) {
    // One frame serves all cases, so its records are emptied before each.
    frame->ran.clear();
    frame->default_commands = 0;
    EXPECT_EQ(SendMessageA(frame->hwnd(), WM_COMMAND, MAKEWPARAM(c.id, c.code), 0), 0) << c.name;
    EXPECT_EQ(frame->ran.size(), c.runs ? 1u : 0u) << c.name;
    // A message is either run as a command or passed on once, never both.
    EXPECT_EQ(frame->default_commands, c.runs ? 0 : 1) << c.name;
  }
}

TEST_F(command_window_test, a_popup_lets_handlers_set_their_entries_and_grays_the_others) {
  entered_t known;
  commander_t* frame = commander(nullptr, {known.id});
  const int unknown = known.id + 1000;
  // Called once for each message below, because handling the pop-up changes the entries. The known
  // entry starts grayed and the unknown one checked, the opposite of what is expected, so entries
  // left alone would fail.
  auto build = [&] {
    HMENU menu = CreatePopupMenu();
    AppendMenuA(menu, MF_STRING, 5, "below 1000");
    AppendMenuA(menu, MF_SEPARATOR, 0, nullptr);
    AppendMenuA(menu, MF_STRING | MF_GRAYED, static_cast<UINT_PTR>(known.id), "known");
    AppendMenuA(menu, MF_STRING | MF_CHECKED, static_cast<UINT_PTR>(unknown), "unknown");
    AppendMenuA(menu, MF_POPUP, reinterpret_cast<UINT_PTR>(CreatePopupMenu()), "sub");
    return menu;
  };
  HMENU menu = build();
  // A high word of 0 in lParam marks an ordinary pop-up, and a value other than 0 the window menu.
  EXPECT_EQ(SendMessageA(frame->hwnd(), WM_INITMENUPOPUP, reinterpret_cast<WPARAM>(menu), MAKELPARAM(0, 0)), 0);
  // Ids below 1000 are left alone: entry 5 stays enabled although no handler knows it.
  EXPECT_EQ(GetMenuState(menu, 5, MF_BYCOMMAND), MF_STRING);
  EXPECT_EQ(GetMenuState(menu, static_cast<UINT>(known.id), MF_BYCOMMAND), MF_CHECKED);
  // Grayed, and the check mark from build() is gone as well.
  EXPECT_EQ(GetMenuState(menu, static_cast<UINT>(unknown), MF_BYCOMMAND), MF_GRAYED);
  DestroyMenu(menu);

  menu = build();  // the window menu keeps what no handler knows
  SendMessageA(frame->hwnd(), WM_INITMENUPOPUP, reinterpret_cast<WPARAM>(menu), MAKELPARAM(0, 1));
  EXPECT_EQ(GetMenuState(menu, static_cast<UINT>(known.id), MF_BYCOMMAND), MF_CHECKED);
  EXPECT_EQ(GetMenuState(menu, static_cast<UINT>(unknown), MF_BYCOMMAND), MF_CHECKED);
  DestroyMenu(menu);
}

// An entry whose command writes its whole text (no label) shows its "title" while no handler
// answers for it: not nothing, nor what a handler once wrote. An entry with a label, or with no
// title, is left as it is.
TEST_F(command_window_test, an_entry_no_handler_answers_for_shows_its_title) {
  commander_t* frame = commander(nullptr, {});
  HMENU menu = CreatePopupMenu();
  struct row_t {
    const char* name;
    const char* label;
    cmd::args_t args;
    const char* written;  // by a handler before; null: never
    const char* shown;
  };
  // Each row pairs what the entry held before the pop-up with what it must show afterwards. The
  // last row has neither label nor title, so the handler's earlier text stays.
  const row_t rows[] = {
      {"never written", "", {{"title", "Hide Page"}}, nullptr, "Hide Page"},
      {"written before", "", {{"title", "Hide Page"}}, "Hide 'Controls'", "Hide Page"},
      {"labelled", "&Remove Page", {{"title", "Remove"}}, nullptr, "&Remove Page"},
      {"no title", "", {}, "Hide 'Controls'", "Hide 'Controls'"},
  };
  std::vector<int> ids;
  for (const row_t& row : rows) {
    const int id = cmd::get_manager().next_id();
    ids.push_back(id);
    // The entry is appended empty before its command item exists, since the item is given this
    // menu and id and writes its text there.
    AppendMenuA(menu, MF_STRING, static_cast<UINT_PTR>(id), "");
    auto* entry = new cmd::menu_item_t(row.label, "", "@KIV:test", row.args, menu, id);
    entry->set_text(row.written ? row.written : "");
    cmd::get_manager().insert(id, entry, 0);
  }
  SendMessageA(frame->hwnd(), WM_INITMENUPOPUP, reinterpret_cast<WPARAM>(menu), MAKELPARAM(0, 0));
  for (std::size_t i = 0; i < ids.size(); ++i) {
    char text[64] = {};
    GetMenuStringA(menu, static_cast<UINT>(ids[i]), text, sizeof text, MF_BYCOMMAND);
    EXPECT_STREQ(text, rows[i].shown) << rows[i].name;
    // Masked, so only the grayed bit counts. Every row is grayed, including those whose text stays
    // as it was.
    EXPECT_EQ(GetMenuState(menu, static_cast<UINT>(ids[i]), MF_BYCOMMAND) & MF_GRAYED, MF_GRAYED) << rows[i].name;
    // The item refers to the menu, so it is removed from the manager while the menu still exists.
    cmd::get_manager().remove(ids[i], true);
  }
  DestroyMenu(menu);
}

TEST_F(command_window_test, a_plug_in_finds_a_viewers_window_right_after_its_interface_table) {
  commander_t* viewer = commander(nullptr, {});
  // The inner cast selects the window_t part of the object, and the outer one only relabels that
  // address. The lookup works as long as the window handle directly follows the interface table
  // pointer in window_t, so a data member placed before the handle would break it.
  auto* as_viewer = reinterpret_cast<doc::viewer_t*>(static_cast<win::window_t*>(viewer));
  EXPECT_EQ(kiv::viewer_window(as_viewer), viewer->hwnd());
}

}  // namespace
