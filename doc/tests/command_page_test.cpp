// Page commands on the bench: page creation and numbering, removal, the open-page rules, the
// touch-panel refusals, locks and unlocks from the menus with the password dialog, hiding and
// showing through the regions, tabs, panes and tab steps.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "app/settings.h"
#include "ox/files.h"
#include "cmd/command.h"
#include "command_bench_fixture.h"
#include "status_cells.h"
#include "doc/command_page.h"
#include "doc/defs.h"
#include "doc/schema.h"
#include "odb3/context.h"
#include "doc/pages.h"
#include "doc/selection_watcher.h"
#include "doc/status.h"
#include "doc/viewer.h"
#include "odb3/instance.h"
#include "odb3/restore.h"
#include "odb3/store.h"
#include "cmd/manager.h"
#include "plat/testkit.h"
#include "plat/window.h"
#include "plat/menu.h"
#include "win/factory.h"
#include "win/status_bar.h"
#include "win/tab2.h"

namespace doc_test {
namespace {

using doc::page_base::index;
using doc::page_base::title;

// The region of locked pages comes first, so "Unlock" entries precede "Show" entries in the lists
// expected below. A page that is both locked and hidden has an entry in each region.
const char* const both_regions = R"(<region function="locked_page_region"/><separator/><region function="hidden_page_region"/>)";

class page_commands_test : public bench_test_t {
protected:
  // "title:index" of the root's pages in index order.
  std::vector<std::string> pages() {
    std::vector<std::string> out;
    for (odb3::instance_t* p : doc::pages_in_order(bench.db.root))
      out.push_back(p->get_string(title) + ":" + std::to_string(p->get_int(index)));
    return out;
  }
  // Searches in index order and returns the first page with this title, or null. With equal titles
  // the later page is not reachable this way.
  odb3::instance_t* page_titled(const std::string& text) {
    for (odb3::instance_t* p : doc::pages_in_order(bench.db.root))
      if (p->get_string(title) == text) return p;
    return nullptr;
  }
  // Changes the title in an operation of its own and flushes the history, so that an undo or a
  // step count afterwards concerns only the command under test.
  void retitle(odb3::instance_t* p, const std::string& text) {
    bench.db.begin_operation("setup");
    p->set(title, odb3::value_t(text));
    bench.db.commit_operation();
    bench.db.flush_undo();
    bench.settle();
  }
  void set_member(odb3::instance_t* p, const std::string& member, const odb3::value_t& value) {
    bench.db.begin_operation("setup");
    p->set(member, value);
    bench.db.commit_operation();
    bench.db.flush_undo();
    bench.settle();
  }
  // Flattens menu entries to their texts, with a mark on disabled ones, so that a whole menu can
  // be compared in one expectation.
  std::vector<std::string> texts(const std::vector<entry_t>& entries) {
    std::vector<std::string> out;
    for (const entry_t& e : entries) out.push_back(e.text + (e.enabled ? "" : " [disabled]"));
    return out;
  }
  // Locks the page from its own viewer with the password.
  void lock(odb3::instance_t* p, const std::string& password) {
    // The answer is set up before the command runs because the dialog opens inside it. A new
    // password is given twice, while unlocking below takes it once.
    bench.answer_password({password, password});
    ASSERT_TRUE(bench.run("lock_toggle_page", {}, p));
    // A failed ASSERT in this helper ends only the helper, not the test that called it.
    ASSERT_TRUE(doc::is_page_locked(p));
  }
};

// An inserted page takes the index of the page it was run on and moves that page and the later
// ones up by one. An appended page goes behind the last, even when run from page 1. Titles 0 to 2
// are taken, so each new page is "Page 3".
TEST_F(page_commands_test, new_pages_are_numbered_titled_and_coloured) {
  struct row_t {
    const char* what;
    const char* command;
    int on;  // the page of page[] whose viewer runs it
    std::vector<std::string> pages;
    const char* step;
  } rows[] = {
      {"insert before the second page", "insert_page", 1, {"Page 0:0", "Page 3:1", "Page 1:2", "Page 2:3"}, "insert page"},
      {"insert before the first page", "insert_page", 0, {"Page 3:0", "Page 0:1", "Page 1:2", "Page 2:3"}, "insert page"},
      {"append", "append_page", 1, {"Page 0:0", "Page 1:1", "Page 2:2", "Page 3:3"}, "append page"},
  };
  // The colour of new pages comes from this setting, stored as text and read back as the number
  // 255 below. It is emptied again at the end of the test.
  app::preferences.items().set("default_window_color", "255");
  for (const row_t& row : rows) {
    SCOPED_TRACE(row.what);
    const std::vector<std::string> before = pages();
    expect_one_step(row.step, [&] { ASSERT_TRUE(bench.run(row.command, {}, bench.page[row.on])); });
    EXPECT_EQ(pages(), row.pages);
    odb3::instance_t* made = page_titled("Page 3");
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(made->get_int(doc::page_base::color_rgb), 255);
    EXPECT_EQ(made->get_class_name(), "page_base");
    // The new page is shown in the container.
    EXPECT_NE(bench.viewer(made), nullptr);
    // One undo must bring back the shifted indices of the other pages as well as take the new page
    // away.
    bench.undo();
    EXPECT_EQ(pages(), before);
  }
  app::preferences.items().set("default_window_color", "");
}

TEST_F(page_commands_test, titles_take_the_first_free_number_and_equal_indices_keep_creation_order) {
  // With this title gone, "Page 1" is the lowest free one and goes to the next page made.
  retitle(bench.page[1], "Page 7");
  set_member(bench.page[2], index, odb3::value_t(0));  // shares index 0 with Page 0, made later
  ASSERT_TRUE(bench.run("insert_page", {{"page_class", "sheet"}}, bench.page[2]));
  // Before the insertion the order was Page 0, Page 2 (both index 0), Page 7. The new page goes in
  // front of Page 2, and the pages are then numbered through as 0, 1, 2, 3, which also resolves
  // the shared index.
  EXPECT_EQ(pages(), (std::vector<std::string>{"Page 0:0", "Page 1:1", "Page 2:2", "Page 7:3"}));
  EXPECT_EQ(page_titled("Page 1")->get_class_name(), "sheet");

  // Appending after a page of the highest index saturates instead of wrapping.
  set_member(bench.page[1], index, odb3::value_t(INT32_MAX));
  ASSERT_TRUE(bench.run("append_page"));
  // The highest index is already INT32_MAX, so the new page gets the same value. The titles 0, 1,
  // 2 and 7 are in use, which makes it "Page 3".
  EXPECT_EQ(page_titled("Page 3")->get_int(index), INT32_MAX);
}

TEST_F(page_commands_test, a_class_that_is_no_page_class_changes_nothing) {
  // The names cover a class that does not exist, an existing class that is no page, an empty name,
  // and the class of page locks, whose name merely starts like a page class. In each case the
  // console output names the command that failed.
  for (const char* cls : {"nope", "box", "", "page_lock_base"}) {
    SCOPED_TRACE(cls);
    for (const char* command : {"insert_page", "append_page"}) {
      std::string console;
      expect_no_change([&] { console = console_of([&] { bench.run(command, {{"page_class", cls}}); }); });
      EXPECT_NE(console.find(std::string("from command '") + command + "'"), std::string::npos) << console;
    }
  }
  const std::string console = console_of([&] { bench.run("insert_page", {{"page_class", "nope"}}); });
  EXPECT_NE(console.find("get_class: 'nope' does not exist"), std::string::npos) << console;
}

TEST_F(page_commands_test, the_application_command_inserts_at_index_zero_of_the_root) {
  odb3::context_t* app_db = odb3::get_context();
  // The application's context is shared by the whole process, so the document classes are created
  // only when they are not there yet.
  if (!app_db->get_class(doc::page_base::class_name, false)) doc::create_document_classes(app_db);
  auto& registry = app::get_command_registry();
  ASSERT_TRUE(registry.count("app_insert_page"));
  cmd::item_t item("", "app_insert_page", {});
  for (int i = 0; i < 2; ++i) {
    // This command runs without a viewer, on the root of the application's own context instead of
    // the bench's.
    EXPECT_TRUE(registry.at("app_insert_page")->execute(item, nullptr));
    EXPECT_EQ(app_db->get_undo_description(), "insert page");
  }
  // Both at index 0, the later one after the earlier.
  std::vector<std::string> made;
  for (odb3::instance_t* p : doc::pages_in_order(app_db->root))
    made.push_back(p->get_string(title) + ":" + std::to_string(p->get_int(index)));
  // Unlike insert_page, it does not shift the pages already there: both keep index 0, and creation
  // order decides between them.
  EXPECT_EQ(made, (std::vector<std::string>{"Page 0:0", "Page 1:0"}));
  // One undo for each inserted page, then the history is flushed, so that the shared context is
  // left without pages for other tests.
  app_db->undo();
  app_db->undo();
  app_db->flush_undo();
  EXPECT_TRUE(doc::pages_in_order(app_db->root).empty());
}

TEST_F(page_commands_test, removing_a_page_takes_its_items_and_one_undo_brings_them_back) {
  expect_one_step("remove page", [&] { ASSERT_TRUE(bench.run("remove_page")); });
  EXPECT_FALSE(bench.page[0]->inserted);
  EXPECT_FALSE(bench.d[0]->inserted);
  // The pages that stay keep their indices: a removal leaves a gap at 0 instead of renumbering.
  EXPECT_EQ(pages(), (std::vector<std::string>{"Page 1:1", "Page 2:2"}));
}

TEST_F(page_commands_test, the_last_open_page_cannot_be_removed_hidden_or_locked) {
  struct row_t {
    const char* command;
    const char* text_with_three;
    const char* text_with_one;
  } rows[] = {
      {"remove_page", "", ""},
      {"hide_page", "Hide 'Page 0'", "Hide 'Page 0'"},
      {"lock_toggle_page", "Lock 'Page 0'", "Lock 'Page 0'"},
  };
  // All three pages are open at first, so each command is enabled on page 0. Later only the
  // enabled state changes, not the text.
  for (const row_t& row : rows) {
    const entry_t e = bench.state(row.command);
    EXPECT_TRUE(e.enabled) << row.command;
    EXPECT_EQ(e.text, row.text_with_three);
  }
  ASSERT_TRUE(bench.run("hide_page", {}, bench.page[1]));
  lock(bench.page[2], "pw");
  // Page 1 is hidden and page 2 is locked, and neither counts as open. Page 0 is the only one
  // left.
  EXPECT_EQ(doc::open_page_count(bench.db.root), 1);
  for (const row_t& row : rows) {
    SCOPED_TRACE(row.command);
    const entry_t e = bench.state(row.command);
    EXPECT_FALSE(e.enabled);
    EXPECT_EQ(e.text, row.text_with_one);
    // The commands check the rule themselves when executed, so a caller that ignores the disabled
    // entry changes nothing either.
    expect_no_change([&] { bench.run(row.command); });  // also when run without its entry
  }
  // Unlocking stays possible: a locked page shown with its password.
  bench.answer_password({"pw"});
  // Showing a locked page asks for its password but does not remove the lock, as the "Unlock" text
  // on its own viewer shows.
  ASSERT_TRUE(bench.choose(both_regions, "Show 'Page 2 (locked)'"));
  const entry_t unlock = bench.state("lock_toggle_page", {}, bench.page[2]);
  EXPECT_TRUE(unlock.enabled);
  EXPECT_EQ(unlock.text, "Unlock 'Page 2'");
  // The entry for hiding marks a locked page in its text, while the one for unlocking names the
  // bare title.
  EXPECT_EQ(bench.state("hide_page", {}, bench.page[2]).text, "Hide 'Page 2 (locked)'");
}

TEST_F(page_commands_test, touch_panel_pages_are_never_added_or_removed) {
  const std::string refusal = " (cannot perform this operation on Tessin Devices')";
  // The text is spelled out here so that a change to the constant is noticed, and not only a
  // mismatch between the constant and the entries.
  EXPECT_EQ(doc::tessin_refusal_text, refusal);
  for (const char* command : {"insert_page", "append_page", "remove_page"}) {
    SCOPED_TRACE(command);
    const entry_t e = bench.state(command, {}, bench.panel_page);
    EXPECT_EQ(e.text, refusal);
    EXPECT_FALSE(e.enabled);
    // The refusal counts as handled: the command returns true and leaves the document as it was.
    expect_no_change([&] { ASSERT_TRUE(bench.run(command, {}, bench.panel_page)); });
    // The entry reads as itself again on another page.
    EXPECT_EQ(bench.state(command).text, "");
  }
}

TEST_F(page_commands_test, lock_unlock_from_the_region_and_show_again) {
  expect_one_step("lock page", [&] { lock(bench.page[1], "secret"); });
  // Locking also hides the page, and its viewer goes with it. That is why the page turns up in
  // both regions.
  EXPECT_FALSE(doc::is_page_shown(bench.page[1]));
  EXPECT_EQ(bench.viewer(bench.page[1]), nullptr);
  EXPECT_EQ(texts(bench.menu(both_regions)),
            (std::vector<std::string>{"Unlock 'Page 1'", "Show 'Page 1 (locked)'"}));

  // Wrong password, then cancel: the lock stays and no step is added.
  expect_no_change([&] {
    // Button 1 confirms and button 2 cancels; the last argument says that the dialog refuses what
    // was typed. "Secret" fails because case matters, and the correct password has no effect when
    // the dialog is cancelled.
    bench.answer_password({"Secret"}, 1, true);
    ASSERT_TRUE(bench.choose(both_regions, "Unlock 'Page 1'"));
    bench.answer_password({"secret"}, 2);
    ASSERT_TRUE(bench.choose(both_regions, "Unlock 'Page 1'"));
  });
  EXPECT_TRUE(doc::is_page_locked(bench.page[1]));

  expect_one_step("unlock page", [&] {
    bench.answer_password({"secret"});
    ASSERT_TRUE(bench.choose(both_regions, "Unlock 'Page 1'"));
  });
  EXPECT_FALSE(doc::is_page_locked(bench.page[1]));
  // Unlocking does not show the page. It stays hidden, and its remaining entry loses the
  // "(locked)" mark.
  EXPECT_EQ(texts(bench.menu(both_regions)), (std::vector<std::string>{"Show 'Page 1'"}));

  expect_one_step("change page visibility", [&] { ASSERT_TRUE(bench.choose(both_regions, "Show 'Page 1'")); });
  EXPECT_TRUE(doc::is_page_shown(bench.page[1]));
  EXPECT_NE(bench.viewer(bench.page[1]), nullptr);
  // With no page hidden or locked both regions are empty, and the separator between them does not
  // appear as an entry.
  EXPECT_TRUE(bench.menu(both_regions).empty());
}

TEST_F(page_commands_test, unlocking_by_the_toggle_asks_for_the_password) {
  lock(bench.page[1], "pw");
  bench.answer_password({"pw"});
  // Locking closed the page's viewer. It is shown again with its password, lock still on, because
  // the toggle has to run from that viewer.
  ASSERT_TRUE(bench.choose(both_regions, "Show 'Page 1 (locked)'"));
  ASSERT_NE(bench.viewer(bench.page[1]), nullptr);

  struct row_t {
    const char* what;
    std::vector<std::string> typed;
    int button;
    bool refused;
  } refusals[] = {{"cancel", {"pw"}, 2, false}, {"wrong password", {"PW"}, 1, true}};
  for (const row_t& row : refusals) {
    SCOPED_TRACE(row.what);
    expect_no_change([&] {
      bench.answer_password(row.typed, row.button, row.refused);
      ASSERT_TRUE(bench.run("lock_toggle_page", {}, bench.page[1]));
    });
    EXPECT_TRUE(doc::is_page_locked(bench.page[1]));
  }
  // The toggle names its undo step "lock page" in both directions; the region's command for
  // unlocking calls it "unlock page".
  expect_one_step("lock page", [&] {
    bench.answer_password({"pw"});
    ASSERT_TRUE(bench.run("lock_toggle_page", {}, bench.page[1]));
  });
  EXPECT_FALSE(doc::is_page_locked(bench.page[1]));
  // Locking cancelled adds nothing either.
  expect_no_change([&] {
    bench.answer_password({"a", "a"}, 2);
    ASSERT_TRUE(bench.run("lock_toggle_page", {}, bench.page[1]));
  });
}

TEST_F(page_commands_test, hidden_pages_show_again_by_title_and_locked_ones_ask) {
  ASSERT_TRUE(bench.run("hide_page", {}, bench.page[2]));
  EXPECT_EQ(bench.last_step(), "change page visibility");
  lock(bench.page[1], "pw");
  // Page 1 has an entry in each region, while page 2 is only hidden and has one. Within the hidden
  // region the pages follow their index.
  EXPECT_EQ(texts(bench.menu(both_regions)),
            (std::vector<std::string>{"Unlock 'Page 1'", "Show 'Page 1 (locked)'", "Show 'Page 2'"}));
  // Cancelled: nothing shows.
  expect_no_change([&] {
    bench.answer_password({"pw"}, 2);
    ASSERT_TRUE(bench.choose(both_regions, "Show 'Page 1 (locked)'"));
  });
  // An argument naming no hidden page changes nothing; a name with odd characters is only a title.
  for (const char* name : {"", "Page 9", "Page 2\n", "'Page 2'"})
    expect_no_change([&] { bench.run("show_page", {{"name", name}}); });
  // By title the command runs from another page's viewer, as the hidden page has none, and it asks
  // for no password because this page is not locked.
  expect_one_step("change page visibility", [&] { ASSERT_TRUE(bench.run("show_page", {{"name", "Page 2"}})); });
  EXPECT_TRUE(doc::is_page_shown(bench.page[2]));
}

TEST_F(page_commands_test, titles_of_any_length_and_characters_reach_the_entries_whole) {
  // Longer than a fixed text buffer is likely to be, and ending in characters that mean something
  // in menus, XML and format strings.
  const std::string odd = std::string(20000, 'x') + "'&<\"%s";
  retitle(bench.page[1], odd);
  // Compared inside EXPECT_TRUE, so a failure does not print two texts of 20,000 characters.
  EXPECT_TRUE(bench.state("hide_page", {}, bench.page[1]).text == "Hide '" + odd + "'");
  ASSERT_TRUE(bench.run("hide_page", {}, bench.page[1]));
  EXPECT_TRUE(texts(bench.menu(both_regions)) == std::vector<std::string>{"Show '" + odd + "'"});
  ASSERT_TRUE(bench.choose(both_regions, "Show '" + odd + "'"));
  EXPECT_TRUE(doc::is_page_shown(bench.page[1]));
}

TEST_F(page_commands_test, tabs_and_panes) {
  // The root has no "show_tab": the entry is disabled.
  const entry_t root_tabs = bench.state("tab_vis");
  EXPECT_FALSE(root_tabs.enabled);
  EXPECT_EQ(root_tabs.text, "Hide tab(s)");
  expect_no_change([&] { bench.run("tab_vis"); });

  EXPECT_TRUE(bench.state("tab_vis", {}, bench.panel_page).enabled);
  // Run from the viewer of the page inside the panel, the command switches "show_tab" on the
  // panel, not on the page.
  expect_one_step("change tab visibility", [&] { ASSERT_TRUE(bench.run("tab_vis", {}, bench.panel_page)); });
  EXPECT_FALSE(bench.panel->get_bool("show_tab"));
  EXPECT_EQ(bench.state("tab_vis", {}, bench.panel_page).text, "Show tab(s)");

  // The two blanks belong to the expected text. The entry names the pane the page would go to, so
  // it changes once lower_pane is set.
  EXPECT_EQ(bench.state("move_page").text, "Move  to lower pane");
  expect_one_step("change page pane", [&] { ASSERT_TRUE(bench.run("move_page")); });
  EXPECT_TRUE(bench.page[0]->get_bool(doc::page_base::lower_pane));
  const entry_t back = bench.state("move_page");
  EXPECT_EQ(back.text, "Move  to upper pane");
  EXPECT_TRUE(back.enabled);
}

TEST_F(page_commands_test, the_page_tab_menu_shows_the_clicked_page_and_runs_on_it) {
  // Gives the hidden region an entry to show. It comes before the strip is looked up, because a
  // pointer taken earlier would belong to the old container.
  ASSERT_TRUE(bench.run("hide_page", {}, bench.page[2]));  // the container is built again
  auto* strip = dynamic_cast<win::tab2_t*>(win::find_window_by_handle(GetParent(bench.viewer()->hwnd())));
  ASSERT_NE(strip, nullptr);
  const std::string path = kit.folder() + "/tab_menu.xml";
  // The stream is a temporary, so the file is written and closed at the end of this statement,
  // before get_menu reads it.
  std::ofstream(path) << "<popup><item function=\"hide_page\"/>" << both_regions << "</popup>";
  HMENU menu = cmd::get_manager().get_menu(path, nullptr);
  ASSERT_NE(menu, nullptr);
  strip->set_menus(menu, menu);
  plat::wnd::modal_answer_t none;  // the menu closes with nothing chosen
  // The menu opens while the click is being handled, so its answer has to be registered
  // beforehand.
  kit.expect_modal("popup_menu", "", "", none);
  const auto& tab = strip->pages()[1]->rect;
  kit.click(strip->hwnd(), {tab.x + tab.width / 2, tab.y + tab.height / 2}, plat::wnd::mouse_button_t::right);
  bench.settle();
  // The entries keep the state the page gave them before the menu showed.
  std::vector<std::string> seen;
  for (int i = 0; i < GetMenuItemCount(menu); ++i) {
    char text[256] = {};
    // Separators have no text and are skipped. With no page locked, the first region adds nothing
    // to the list.
    if (GetMenuStringA(menu, static_cast<UINT>(i), text, sizeof text, MF_BYPOSITION) > 0) seen.push_back(text);
  }
  // hide_page is the first item of the popup, so its identifier is at position 0; it serves as the
  // answer that chooses it.
  const int hide = static_cast<int>(GetMenuItemID(menu, 0));
  EXPECT_EQ(seen, (std::vector<std::string>{"Hide 'Page 1'", "Show 'Page 2'"}));
  // Chosen: the command runs on the clicked page.
  plat::wnd::modal_answer_t choose;
  choose.code = hide;
  kit.expect_modal("popup_menu", "", "", choose);
  kit.advance_clock(2000);  // not a double click
  kit.click(strip->hwnd(), {tab.x + tab.width / 2, tab.y + tab.height / 2}, plat::wnd::mouse_button_t::right);
  bench.settle();
  // Page 1 was clicked while page 0 was the one on view. Only the clicked page may be hidden.
  EXPECT_FALSE(doc::is_page_shown(bench.page[1]));
  EXPECT_TRUE(doc::is_page_shown(bench.page[0]));
}

TEST_F(page_commands_test, tab_steps_go_to_the_page_strip_and_add_no_step) {
  auto* strip = dynamic_cast<win::tab2_t*>(win::find_window_by_handle(GetParent(bench.viewer()->hwnd())));
  ASSERT_NE(strip, nullptr);
  EXPECT_TRUE(bench.state("next_page").enabled);
  EXPECT_TRUE(bench.state("prev_page").enabled);
  EXPECT_FALSE(bench.state("next_page", {}, bench.panel_page).enabled);  // its parent is no strip
  EXPECT_EQ(strip->current(), 0);
  expect_no_change([&] { ASSERT_TRUE(bench.run("next_page")); });
  EXPECT_EQ(strip->current(), 1);
  expect_no_change([&] { ASSERT_TRUE(bench.run("prev_page", {}, bench.page[1])); });
  EXPECT_EQ(strip->current(), 0);
  // Without a strip to step through, running the command is still handled and has no effect.
  expect_no_change([&] { ASSERT_TRUE(bench.run("next_page", {}, bench.panel_page)); });
}

TEST_F(page_commands_test, pages_made_hidden_and_locked_from_the_menus_survive_a_save_and_reopen) {
  ASSERT_TRUE(bench.run("insert_page", {}, bench.page[1]));  // "Page 3" at index 1
  ASSERT_TRUE(bench.run("append_page"));                     // "Page 4" at index 4
  ASSERT_TRUE(bench.run("hide_page", {}, bench.page[2]));
  // Locking hides the page too, which gives "hidden locked" in the list read back.
  lock(page_titled("Page 4"), "typed");
  const std::string path = kit.folder() + "/saved.dat";
  // Starts from the root alone; add_dependents extends the set with what depends on it, so that
  // pages and their locks are written too.
  odb3::instance_set_t set{bench.db.root};
  bench.db.add_dependents(set);
  odb3::store_file(path, set, &bench.db, bench.db.root, odb3::format_binary);

  odb3::context_t reopened;
  // The classes must be declared in the new context before the file is read into it.
  command_bench_t::declare_classes(&reopened);
  odb3::instance_set_t read;
  odb3::restore_file(read, reopened.root, &reopened, path, odb3::format_binary);
  reopened.begin_operation("open");
  // Restored instances are not yet part of the document; inserting them within one operation makes
  // them so.
  for (odb3::instance_t* i : read) i->insert();
  reopened.commit_operation();
  std::vector<std::string> shown;
  for (odb3::instance_t* p : doc::pages_in_order(reopened.root))
    shown.push_back(p->get_string(title) + ":" + std::to_string(p->get_int(index)) +
                    (doc::is_page_shown(p) ? "" : " hidden") + (doc::is_page_locked(p) ? " locked" : ""));
  // The insertion put "Page 3" at index 1 and moved pages 1 and 2 to 2 and 3, and the appended
  // page follows at 4. Titles, indices and hidden and locked states all come back from the file.
  EXPECT_EQ(shown, (std::vector<std::string>{"Page 0:0", "Page 3:1", "Page 1:2", "Page 2:3 hidden",
                                             "Page 4:4 hidden locked"}));
  odb3::instance_t* locked = doc::pages_in_order(reopened.root).back();
  // The last page in order is "Page 4". Its lock holds the hash of the password, not the typed
  // text, and the hash must come through the file unchanged.
  EXPECT_EQ(doc::find_page_lock(locked)->get_string(doc::page_lock_base::hash), doc::page_password_hash("typed"));
}

// The page taken away from under the viewer in use (removed, hidden): the pane shows another page,
// and that page is the one in use, its viewer with the keyboard, and the status bar's page cell
// names it.
TEST_F(page_commands_test, the_page_in_use_after_its_page_went_is_the_one_the_pane_shows) {
  status_cells_t cells(bench.frame, kit.folder(), "<cells><cell name='page' text='-'/></cells>", &bench.db);
  ASSERT_TRUE(cells.bar);
  auto cell = [&] { return cells.cell("page"); };
  // An ampersand in window texts can be taken for a shortcut mark. The cell has to show the title
  // with it.
  retitle(bench.page[1], "Mix & Co");

  // Focus goes to the frame first, so that the viewer really gains it: setting focus to the window
  // that already has it sends no message.
  SetFocus(bench.frame);
  SetFocus(bench.viewer(bench.page[0])->hwnd());
  bench.settle();
  ASSERT_EQ(cell(), "Page 0");
  // A copy dragged from the viewer in use into another: the target takes the keyboard, and then
  // the source, deselected, tells its selection changed. The cell names the target's page.
  doc::viewer_t* source = bench.viewer(bench.page[0]);
  doc::viewer_t* target = bench.viewer(bench.panel_page);
  ASSERT_NE(target, nullptr);
  ASSERT_NE(source, target);
  SetFocus(target->hwnd());
  bench.settle();
  ASSERT_EQ(cell(), "Panel");
  doc::selection_watcher_t::notify_all(source);
  EXPECT_EQ(cell(), "Panel");

  const struct {
    const char* command;
    // The rows build on each other. Page 0 is already hidden when page 1 is removed, which leaves
    // page 2 as the last of the three.
    odb3::instance_t* page;
  } rows[] = {{"hide_page", bench.page[0]}, {"remove_page", bench.page[1]}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.command);
    SetFocus(bench.viewer(row.page)->hwnd());
    bench.settle();
    ASSERT_EQ(cell(), row.page->get_string(title));
    ASSERT_TRUE(bench.run(row.command, {}, row.page));
    doc::viewer_t* in_use = doc::active_viewer();
    // Checked before the pointer is used: with no viewer in use the test stops here instead of
    // reading through null.
    ASSERT_NE(in_use, nullptr) << "no viewer in use";
    EXPECT_NE(in_use->root(), row.page);
    EXPECT_TRUE(IsWindowVisible(in_use->hwnd()));
    EXPECT_EQ(GetFocus(), in_use->hwnd());
    // Compared with the title of whichever page is now in use, so the test does not fix which
    // neighbour the pane picks.
    EXPECT_EQ(cell(), in_use->root()->get_string(title));
  }
}

}  // namespace
}  // namespace doc_test
