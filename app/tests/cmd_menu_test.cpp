// Menus from menu files: what each element makes, the cache of built menus, entry texts and
// regions filled at run time.
#include "shell_fixture.h"

#include "cmd/menu.h"

#include "ox/lxml/preprocessor.h"
#include "plat/menu.h"

#include <fstream>
#include <vector>

namespace {

using shell_test::fixture_t;
using strings = std::vector<std::string>;

// One line per entry: "<id> <text>", "---" for a separator, "popup <text>", "marker <id>";
// "(grayed)" and "(checked)" after the state.
strings entries(HMENU menu) {
  strings out;
  // Entries are addressed by position because separators and popups have no command id to look
  // them up by.
  for (int i = 0; i < GetMenuItemCount(menu); ++i) {
    const UINT state = GetMenuState(menu, static_cast<UINT>(i), MF_BYPOSITION);
    // The buffer starts zeroed, so an entry without a string gives an empty text. Longer texts are
    // cut at 127 characters, and a shortcut appears after the tab that is part of the text.
    char text[128] = {};
    GetMenuStringA(menu, static_cast<UINT>(i), text, sizeof text, MF_BYPOSITION);
    std::string line;
    if (state & MF_SEPARATOR)
      line = "---";
    else if (state & MF_POPUP)
      line = std::string("popup ") + text;
    else if (state & MF_OWNERDRAW)
      line = "marker " + std::to_string(GetMenuItemID(menu, i));
    else
      line = std::to_string(GetMenuItemID(menu, i)) + " " + text;
    if (state & MF_GRAYED) line += " (grayed)";
    if (state & MF_CHECKED) line += " (checked)";
    out.push_back(line);
  }
  return out;
}

class menu_test : public fixture_t {
protected:
  // The temporary stream is closed at the end of its statement, so the file is complete before the
  // path is returned. Writing the same name again replaces the content.
  std::string file(const std::string& name, const std::string& xml) {
    const std::string path = kit.folder() + "/" + name;
    std::ofstream(path) << xml;
    return path;
  }

  // Each test gets its own manager, so ids start at 1000 again and no menu is cached from an
  // earlier test.
  cmd::manager_t manager;
};

TEST_F(menu_test, a_menu_file_builds_entries_keys_and_regions) {
  const std::string path = file("main.xml",
                                "<menus><menu>"
                                "<popup text='&amp;File'>"
                                "<item text='&amp;Save' function='@KIV:file_save' accel='ctrl+s' extra='1'/>"
                                "<separator/>"
                                "<group><item function='@KIV:untitled'/></group>"
                                "<item_debug text='Debug' function='@KIV:debug'/>"
                                "<region function='@KIV:menu_region_script' argument='scripts'/>"
                                "</popup>"
                                "<popup_debug text='Debug'><item text='Inner' function='@KIV:inner'/></popup_debug>"
                                "<hidden_item function='@KIV:refresh' accel='f5'/>"
                                "<item text='&amp;Help' function='@KIV:help'/>"
                                "</menu></menus>");
  // Ids are given in document order to items, regions and hidden items: Save 1000, the untitled
  // item 1001, the region 1002, refresh 1003 and Help 1004. Popups, groups and separators use
  // none.
  HMENU bar = manager.get_menu(path, nullptr);
  ASSERT_NE(bar, nullptr);
  EXPECT_EQ(entries(bar), (strings{"popup &File", "1004 &Help"}));
  // The group adds no level of its own: its item stands directly in the popup. That item has no
  // text attribute, so only its id is shown.
  EXPECT_EQ(entries(GetSubMenu(bar, 0)), (strings{"1000 &Save\tCtrl+S", "---", "1001 ", "marker 1002"}));

  auto* save = dynamic_cast<cmd::menu_item_t*>(manager.get_item(1000));
  ASSERT_NE(save, nullptr);
  // The item's text loses the ampersand that marks the mnemonic, while the label keeps it.
  EXPECT_EQ(save->text, "Save");
  EXPECT_EQ(save->label, "&Save");
  EXPECT_EQ(save->function, "@KIV:file_save");
  // The arguments keep the attributes as they were written, including one the loader has no use
  // for and the ampersand in the text.
  EXPECT_EQ(save->args, (cmd::args_t{{"accel", "ctrl+s"}, {"extra", "1"}, {"function", "@KIV:file_save"}, {"text", "&Save"}}));
  EXPECT_EQ(manager.find_accelerator(cmd::accel_ctrl | 'S'), 1000);

  auto* region = dynamic_cast<cmd::menu_region_t*>(manager.get_item(1002));
  ASSERT_NE(region, nullptr);
  EXPECT_EQ(region->get_arg("argument", ""), "scripts");
  EXPECT_EQ(region->text, "");

  // A hidden item is entered with its key but has no menu entry, so the command can be reached by
  // F5 (116) alone.
  cmd::item_t* hidden = manager.get_item(1003);
  ASSERT_NE(hidden, nullptr);
  EXPECT_EQ(hidden->function, "@KIV:refresh");
  EXPECT_EQ(manager.find_accelerator(116), 1003);
  EXPECT_EQ(manager.next_id(), 1005);  // the debug elements made nothing
  DestroyMenu(bar);
}

TEST_F(menu_test, settings_are_template_variables_and_preferences_come_last) {
  // Both settings define "label" and only the personality defines "key". The entry thus shows that
  // preferences override the personality and that a variable set in one place alone is still
  // found.
  app::personality.items().set("label", "from personality");
  app::personality.items().set("key", "ctrl+k");
  app::preferences.items().set("label", "from preferences");
  // Attributes in this namespace are evaluated as expressions, so e:text='label' yields the value
  // of the variable. Taking the address from the preprocessor's constant keeps the file in step
  // with it.
  const std::string path = file("vars.xml", "<menu xmlns:e='" + ox::preprocess::default_evaluator_namespace +
                                                "'><item e:text='label' e:accel='key' function='f'/></menu>");
  HMENU bar = manager.get_menu(path, nullptr);
  EXPECT_EQ(entries(bar), (strings{"1000 from preferences\tCtrl+K"}));
  DestroyMenu(bar);
}

TEST_F(menu_test, a_top_level_popup_is_a_context_menu_and_an_existing_menu_takes_the_entries) {
  HMENU popup = manager.get_menu(file("context.xml", "<x><popup><item text='Cut' function='cut'/></popup></x>"), nullptr);
  ASSERT_NE(popup, nullptr);
  // The popup itself is returned, not a menu that contains it, so its item is at the top level.
  EXPECT_EQ(entries(popup), (strings{"1000 Cut"}));

  HMENU bar = CreateMenu();
  AppendMenuA(bar, MF_STRING, 7, "Existing");
  const std::string plugin = file("plugin.xml", "<x><popup text='Plug-in'><item text='Run' function='run'/></popup></x>");
  EXPECT_EQ(manager.get_menu(plugin, bar), bar);
  // The new popup goes in front of the entry that was already there, and the returned handle is
  // the one passed in.
  EXPECT_EQ(entries(bar), (strings{"popup Plug-in", "7 Existing"}));
  // The context menu was never attached to the bar, so destroying the bar would not free it.
  DestroyMenu(popup);
  DestroyMenu(bar);
}

TEST_F(menu_test, a_file_that_cannot_be_built_gives_no_menu_and_a_console_line) {
  struct case_t {
    const char* name;
    std::string xml;
    std::string console;
  };
  std::string too_deep;
  // The loop runs from 0 to max_depth + 1 inclusive. With the 64 levels named in the message that
  // makes 66 opening tags, clearly past the limit.
  for (int i = 0; i <= cmd::menu_loader_t::max_depth + 1; ++i) too_deep += "<g>";
  const case_t cases[] = {
      {"nested popup without text", "<menu><item text='A' function='a'/><popup><item function='b'/></popup></menu>",
       "attribute text not found in element popup"},
      {"item without function", "<menu><item text='A'/></menu>", "attribute function not found in element item"},
      {"hidden item without accel", "<menu><hidden_item function='a'/></menu>",
       "attribute accel not found in element hidden_item"},
      {"region without function", "<menu><region/></menu>", "attribute function not found in element region"},
      {"not XML", "<menu><item></menu>", "mismatched tag"},
      {"nested too deep", too_deep, "menu nested deeper than 64 levels"},
  };
  for (const case_t& c : cases) {
    std::string xml = c.xml;
    if (std::string(c.name) == "nested too deep") {
      // As many closing tags are added as there were opening ones. The file is then well formed,
      // and the failure comes from the depth check and not from the parser.
      for (int i = 0; i <= cmd::menu_loader_t::max_depth + 1; ++i) xml += "</g>";
    }
    // The same path is rewritten for every case, so a failed build must not be remembered for it.
    // Otherwise later cases would not report their own errors.
    const std::string path = file("bad.xml", xml);
    // The handle starts as something other than null, so the null found afterwards must have come
    // from get_menu.
    HMENU menu = reinterpret_cast<HMENU>(1);
    const std::string console = console_of([&] { menu = manager.get_menu(path, nullptr); });
    EXPECT_EQ(menu, nullptr) << c.name;
    EXPECT_NE(console.find("menu " + path + ": "), std::string::npos) << c.name << ": " << console;
    EXPECT_NE(console.find(c.console), std::string::npos) << c.name << ": " << console;
  }
  // entries made before the failure stay entered
  EXPECT_EQ(manager.get_item(1000)->text, "A");
  const std::string missing = kit.folder() + "/missing.xml";
  EXPECT_NE(console_of([&] { EXPECT_EQ(manager.get_menu(missing, nullptr), nullptr); }).find("menu " + missing),
            std::string::npos);
}

TEST_F(menu_test, a_menu_is_built_once_and_again_after_it_was_destroyed_keeping_its_keys) {
  const std::string path = file("cached.xml", "<menu><item text='Save' function='save' accel='ctrl+s'/></menu>");
  HMENU first = manager.get_menu(path, nullptr);
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(manager.get_menu(path, nullptr), first);
  // This call also uses up 1001, which is why the rebuilt entry below gets 1002.
  EXPECT_EQ(manager.next_id(), 1001);  // nothing built the second time

  DestroyMenu(first);  // as with its window
  // The item of the destroyed menu still holds Ctrl+S under 1000. The rebuilt one is equal to it,
  // so it takes the key over without a conflict.
  HMENU second = manager.get_menu(path, nullptr);  // an unexpected conflict box would fail the test
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(entries(second), (strings{"1002 Save\tCtrl+S"}));
  EXPECT_EQ(manager.find_accelerator(cmd::accel_ctrl | 'S'), 1002);
  DestroyMenu(second);
}

TEST_F(menu_test, entry_texts_join_label_and_text_and_keep_the_entry_state) {
  HMENU menu = CreatePopupMenu();
  struct case_t {
    const char* label;
    const char* shortcut;
    const char* text;
    const char* shown;
    const char* item_text;
  };
  // The label and text are joined by a space and the shortcut follows a tab. An empty part leaves
  // out its separator too. The item's own text is the same without ampersands and shortcut.
  const case_t cases[] = {
      {"&Undo", "Ctrl+Z", "Move objects", "&Undo Move objects\tCtrl+Z", "Undo Move objects"},
      {"&Undo", "", "", "&Undo", "Undo"},
      {"", "", "&Only text", "&Only text", "Only text"},
  };
  int id = 2000;
  for (const case_t& c : cases) {
    // The entry is appended without a text first. The item is given only the menu and the id, and
    // set_text has to fill in that entry.
    AppendMenuA(menu, MF_STRING, static_cast<UINT_PTR>(id), "");
    cmd::menu_item_t item(c.label, c.shortcut, "f", {}, menu, id);
    // The state is set before the text on purpose: replacing the text must leave the entry grayed
    // and checked.
    item.enable(false);
    item.check(true);
    item.set_text(c.text);
    EXPECT_EQ(entries(menu).back(), std::to_string(id) + " " + c.shown + " (grayed) (checked)") << c.shown;
    EXPECT_EQ(item.text, c.item_text);
    item.enable(true);
    item.check(false);
    EXPECT_EQ(entries(menu).back(), std::to_string(id) + " " + c.shown);
    ++id;
  }
  DestroyMenu(menu);
}

TEST_F(menu_test, a_region_fills_after_its_marker_and_clears_up_to_the_separator) {
  HMENU popup = manager.get_menu(
      file("region.xml",
           "<popup><item text='Open' function='open'/><region function='recent'/><separator/><item text='Exit' function='exit'/></popup>"),
      nullptr);
  ASSERT_NE(popup, nullptr);
  auto* region = dynamic_cast<cmd::menu_region_t*>(manager.get_item(1001));
  ASSERT_NE(region, nullptr);
  region->clear();  // as before every fill: it finds the marker
  region->add_item("&one", "", "@KIV:open_one", {});
  region->add_item("two", "", "@KIV:open_two", {{"file", "2"}});
  // New entries follow the marker in the order of the calls, with ids from 1003 because Exit
  // already took 1002. The ampersand of "&one" does not reach the menu.
  EXPECT_EQ(entries(popup), (strings{"1000 Open", "marker 1001", "1003 one", "1004 two", "---", "1002 Exit"}));
  EXPECT_EQ(manager.get_item(1004)->get_arg("file", ""), "2");

  region->clear();
  region->add_item("three", "", "@KIV:open_three", {});
  // Only the entries between the marker and the separator go. The new one gets 1005, as 1003 and
  // 1004 are still entered and were not freed.
  EXPECT_EQ(entries(popup), (strings{"1000 Open", "marker 1001", "1005 three", "---", "1002 Exit"}));
  EXPECT_NE(manager.get_item(1003), nullptr);  // cleared entries stay entered

  // a region whose marker is gone removes nothing
  RemoveMenu(popup, 1, MF_BYPOSITION);
  // Position 1 now holds "three", where the marker used to be. A clear that trusted the position
  // without checking for the marker would remove that entry.
  region->insert_position = 1;
  region->clear();
  EXPECT_EQ(entries(popup), (strings{"1000 Open", "1005 three", "---", "1002 Exit"}));
  DestroyMenu(popup);
}

}  // namespace
