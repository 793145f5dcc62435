// "find", "get_groups" and "extract" in the fake host: numbering, file names, link files, the
// folder left alone without exports, and names from the document or the manifest that would
// leave their folder.
#include "tollan_fixture.h"

#include "tollan/export.h"

namespace tollan_test {
namespace {

// Checks the export from its small parts up to whole runs: patterns and file names directly, the
// rest through the registered handlers on a fake host with a real folder on disk. A typical test
// adds pages, writes a manifest, prepares old files, calls a handler and compares folder contents,
// file texts, the event's error and the status texts. The failure cases matter as much as the good
// ones, since an extract deletes files and must refuse bad names before it does.
TEST(group_pattern, matches_as_the_star_says) {
  struct row_t {
    const char* pattern;
    const char* group;
    bool matches;
  } rows[] = {
      {"lob*", "lobby", true},  {"lob*", "Lobby", false}, {"*by", "lobby", true},   {"*ob*", "lobby", true},
      {"*", "x", true},         {"**", "x", true},        {"", "x", true},          {"lobby", "lobby", true},
      {"lobby", "lobby2", false}, {"*lobby*", "lob", false}, {"*bby", "by", false}, {"l*", "", false},
      {"*x*", "axb", true},     {"a*b", "a*b", true},     {"a*b", "axb", false},
  };
  for (const row_t& row : rows)
    EXPECT_EQ(tollan::group_pattern_t(row.pattern).matches(row.group), row.matches) << row.pattern << " " << row.group;
}

// Needs no document: the page reference stays null because file_name uses only group, title and
// number.
TEST(exported_page, file_names_carry_home_and_at_least_three_digits) {
  struct row_t {
    const char* title;
    std::int32_t number;
    const char* name;
  } rows[] = {{"Home screen", 1, "/p/lobby.home_001.page.dat"}, {"HOME", 2, "/p/lobby.home_002.page.dat"},
              {"My Homepage", 3, "/p/lobby.home_003.page.dat"}, {"Hom e", 4, "/p/lobby.004.page.dat"},
              {"x", 1000, "/p/lobby.1000.page.dat"}};
  for (const row_t& row : rows) {
    tollan::exported_page_t page({}, "lobby", row.title);
    // Set by hand here; in a real run extract hands out the numbers.
    page.number = row.number;
    EXPECT_EQ(page.file_name("/p/"), row.name);
  }
}

using export_test = tollan_test;

TEST_F(export_test, extract_replaces_the_export_and_links_every_existing_target) {
  // Added out of order on purpose. Sorted they are z in "f", a and b in "g", then "Hom e" and "My
  // Homepage" in "h", which gives the numbers 1 to 5. The page with an empty group and the one
  // without a cookie take no number.
  add_page("b", "g");
  add_page("a", "g");
  add_page("z", "f");
  add_page("My Homepage", "h");
  add_page("Hom e", "h");
  add_page("not exported", "");
  add_page("no cookie");
  // Two roles, but only the folder of "panel" is created, so "kiosk" shows that a missing target
  // is passed over.
  write_manifest({"panel", "kiosk"});
  fs::create_directories(project + "targets/panel");
  // A directory with a matching name, which the deletion must leave in place.
  fs::create_directories(project + "sub.page.dat");
  // In both folders one old export file has to go and one unrelated file has to stay.
  std::ofstream(project + "old.page.dat") << "old";
  std::ofstream(project + "keep.txt") << "keep";
  std::ofstream(project + "targets/panel/old.page.dat.fsl") << "old";
  std::ofstream(project + "targets/panel/keep.fsl") << "keep";

  fun::event_t event;
  ASSERT_TRUE(call("extract", event)) << event.environment["error"];

  EXPECT_EQ(files_in(project), (std::vector<std::string>{"f.001.page.dat", "g.002.page.dat", "g.003.page.dat",
                                                         "h.004.page.dat", "h.home_005.page.dat", "keep.txt",
                                                         "manifest.xml", "sub.page.dat", "targets"}));
  EXPECT_GT(fs::file_size(project + "g.002.page.dat"), 0u);
  // The link to control_placement.xml is written although that file is not in the project folder.
  EXPECT_EQ(files_in(project + "targets/panel"),
            (std::vector<std::string>{"control_placement.xml.fsl", "f.001.page.dat.fsl", "g.002.page.dat.fsl",
                                      "g.003.page.dat.fsl", "h.004.page.dat.fsl", "h.home_005.page.dat.fsl",
                                      "keep.fsl"}));
  // Two levels up, from targets/panel to the project folder.
  EXPECT_EQ(read_text(project + "targets/panel/g.002.page.dat.fsl"), "../../g.002.page.dat");
  EXPECT_EQ(read_text(project + "targets/panel/control_placement.xml.fsl"), "../../control_placement.xml");
  EXPECT_FALSE(fs::exists(project + "targets/kiosk"));
  // The image step sees the path of the last page saved.
  EXPECT_NE(read_text(log).find("media extract_images file_name=" + project + "h.home_005.page.dat"),
            std::string::npos);
  EXPECT_EQ(told(), std::vector<std::string>{"Extracted 5 pages into " + project});
}

TEST_F(export_test, pages_with_equal_keys_keep_document_order) {
  // Same title and group, so only document order can decide which page becomes 001; the names
  // written into the files tell the two apart.
  odb3::instance_t* first = add_page("same", "g");
  odb3::instance_t* second = add_page("same", "g");
  first->set("name", odb3::value_t("first_page_name"));
  second->set("name", odb3::value_t("second_page_name"));
  write_manifest({});
  // Repeated because each run deletes and rewrites the files, and the numbers must come out the
  // same.
  for (int run = 0; run < 3; ++run) {
    fun::event_t event;
    ASSERT_TRUE(call("extract", event)) << event.environment["error"];
    EXPECT_NE(read_text(project + "g.001.page.dat").find("first_page_name"), std::string::npos);
    EXPECT_NE(read_text(project + "g.002.page.dat").find("second_page_name"), std::string::npos);
  }
}

TEST_F(export_test, without_exported_pages_extract_leaves_everything_alone) {
  // The cookie exists but its group is empty, which counts as not exported. No manifest is written
  // either, so the run succeeds only if it returns before loading one.
  add_page("a", "");
  std::ofstream(project + "old.page.dat") << "old";
  fun::event_t event;
  EXPECT_TRUE(call("extract", event));
  EXPECT_EQ(files_in(project), (std::vector<std::string>{"old.page.dat"}));
  // No log means that the image step was not reached.
  EXPECT_FALSE(fs::exists(log));
  EXPECT_EQ(told(), std::vector<std::string>{"No page is exported: nothing was extracted"});
}

// Every failure below comes before the first file is deleted or written.
TEST_F(export_test, refused_names_and_settings_delete_and_write_nothing) {
  // An empty error accepts any message, as long as there is one. The literal with the control
  // character is split because "\x01b" would be read as a single hexadecimal escape.
  struct row_t {
    const char* label;
    std::string group;
    std::vector<std::string> roles;
    bool manifest;
    bool project_set;
    std::string error;
  } rows[] = {
      {"no folder", "g", {}, true, false, "missing 'path_project' in environment"},
      {"group ../x", "../x", {}, true, true, "invalid group name ../x"},
      {"group a/b", "a/b", {}, true, true, "invalid group name a/b"},
      {"group a\\b", "a\\b", {}, true, true, "invalid group name a\\b"},
      {"group ..", "..", {}, true, true, "invalid group name .."},
      {"group with control", "a\x01" "b", {}, true, true, "invalid group name a\x01" "b"},
      {"group with colon", "a:b", {}, true, true, "invalid group name a:b"},
      {"role ../x", "g", {"panel", "../x"}, true, true, "invalid target role ../x"},
      {"role a/b", "g", {"a/b"}, true, true, "invalid target role a/b"},
      {"role ..", "g", {".."}, true, true, "invalid target role .."},
      {"no manifest", "g", {}, false, true, ""},
  };
  for (const row_t& row : rows) {
    SCOPED_TRACE(row.label);
    // Each row starts from an empty document and a fresh folder, so nothing a previous row left
    // can hide a deletion. This removes the fixture's device too, hence the new owner below.
    host.context().remove_all();
    fs::remove_all(project);
    fs::create_directories(project + "targets/panel");
    std::ofstream(project + "old.page.dat") << "old";
    std::ofstream(project + "targets/panel/old.page.dat.fsl") << "old";
    // Lies directly in targets, outside any role's folder, to catch a deletion that strays
    // upwards.
    std::ofstream(project + "targets/old.page.dat.fsl") << "old";
    if (row.manifest) write_manifest(row.roles);
    // An empty path stands for having no project open.
    app::environment.items()["path_project"] = row.project_set ? project : "";
    host.context().begin_operation("setup");
    owner = host.context().create_instance("device");
    owner->insert();
    host.context().commit_operation();
    add_page("a", row.group.c_str());

    fun::event_t event;
    // Without a project the user gets a message box first, and the call still fails afterwards.
    if (!row.project_set) kit.expect_message_box("^Extract Exported Pages$", "^No project is open", IDOK);
    EXPECT_FALSE(call("extract", event));
    EXPECT_TRUE(kit.unused_answers().empty());
    if (!row.error.empty()) {
      EXPECT_EQ(event.environment["error"], row.error);
    }
    EXPECT_FALSE(event.environment["error"].empty());
    EXPECT_EQ(files_in(project + "targets/panel"), (std::vector<std::string>{"old.page.dat.fsl"}));
    EXPECT_EQ(read_text(project + "targets/old.page.dat.fsl"), "old");
    EXPECT_EQ(read_text(project + "old.page.dat"), "old");
    // old.page.dat and targets, plus manifest.xml where the row writes one.
    EXPECT_EQ(files_in(project).size(), row.manifest ? 3u : 2u);
    EXPECT_FALSE(fs::exists(log));
  }
}

TEST_F(export_test, a_page_that_cannot_be_saved_gets_no_links_and_fails_the_extract) {
  add_page("a", "g");
  odb3::instance_t* orphan = add_page("orphan", "g");
  // Without its parent this page cannot be saved, while its cookie still names it as exported.
  orphan->set("parent", odb3::value_t(static_cast<odb3::instance_t*>(nullptr)));
  write_manifest({"panel"});
  fs::create_directories(project + "targets/panel");

  fun::event_t event;
  EXPECT_FALSE(call("extract", event));
  // The page is named by its key, here group and title joined by a dot.
  EXPECT_EQ(event.environment["error"], "failed to save page g.orphan");
  EXPECT_EQ(told(), std::vector<std::string>{"Extract Exported Pages failed: failed to save page g.orphan"});
  // The good page keeps its link and control_placement.xml gets one, so a single failure does not
  // stop the rest.
  EXPECT_EQ(files_in(project + "targets/panel"),
            (std::vector<std::string>{"control_placement.xml.fsl", "g.001.page.dat.fsl"}));
  EXPECT_TRUE(fs::exists(project + "g.001.page.dat"));
  // The orphan sorts second and used up number 2, but no file exists for it.
  EXPECT_FALSE(fs::exists(project + "g.002.page.dat"));
  // The images are extracted in spite of the failed page.
  EXPECT_NE(read_text(log).find("media extract_images"), std::string::npos);
}

TEST_F(export_test, find_selects_matching_pages_and_get_groups_lists_them) {
  // Two groups that differ only in case: "lob*" must select one of them, "*by" both.
  odb3::instance_t* lobby = add_page("l", "lobby");
  odb3::instance_t* upper = add_page("L", "Lobby");
  odb3::instance_t* hall = add_page("h", "hall");
  // Has a cookie with an empty group, so not even "*" or an empty pattern may select it.
  add_page("n", "");
  struct row_t {
    const char* pattern;
    std::set<odb3::instance_t*> selected;
  } rows[] = {{"lob*", {lobby}}, {"*by", {lobby, upper}}, {"*", {lobby, upper, hall}},
              {"", {lobby, upper, hall}}, {"hall", {hall}}, {"none", {}}};
  for (const row_t& row : rows) {
    fun::event_t event;
    event.environment["group"] = row.pattern;
    EXPECT_TRUE(call("find", event));
    std::set<odb3::instance_t*> selected(event.own_selection.begin(), event.own_selection.end());
    EXPECT_EQ(selected, row.selected) << row.pattern;
    EXPECT_EQ(event.environment["header"], std::string("Find exported pages in group '") + row.pattern + "'");
  }
  // With no "group" in the environment all three pages are selected and the header shows an empty
  // name.
  fun::event_t absent;
  EXPECT_TRUE(call("find", absent));
  EXPECT_EQ(absent.own_selection.size(), 3u);
  EXPECT_EQ(absent.environment["header"], "Find exported pages in group ''");

  fun::event_t groups;
  EXPECT_TRUE(call("get_groups", groups));
  // The star is listed beside the real groups, and the empty group is not.
  EXPECT_EQ(groups.results, (string_map_t{{"*", "*"}, {"Lobby", "Lobby"}, {"hall", "hall"}, {"lobby", "lobby"}}));
}

TEST_F(export_test, can_dialog_is_enabled_on_pages_only) {
  odb3::instance_t* page = add_page("p");
  fun::event_t on_page;
  on_page.page = page;
  // The handler succeeds in both cases; only the enabled flag tells a page from a device.
  EXPECT_TRUE(call("can_dialog", on_page));
  EXPECT_TRUE(on_page.enabled);
  fun::event_t on_device;
  on_device.page = owner;
  EXPECT_TRUE(call("can_dialog", on_device));
  EXPECT_FALSE(on_device.enabled);
}

}  // namespace
}  // namespace tollan_test
