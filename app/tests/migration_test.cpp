// Settings migration: the walk over earlier versions, the copies with their log and summary, the
// user devices of both formats and the project question.
#include "shell_fixture.h"

#include "app/migration.h"
#include "app/user_devices.h"

#include "ox/files.h"
#include "plat/base.h"
#include "plat/dialog.h"
#include "plat/registry.h"
#include "plat/testkit_files.h"

#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>

namespace fs = std::filesystem;

namespace {

using strings = std::vector<std::string>;

// Both question helpers match this caption exactly. It ends in the same text that the constructor
// stores as version_string, so the two have to change together.
const std::string settings_caption = "Initializing Varnu Version Varnu 1.6.6a";

// Each test builds fake installations under kit.folder(), queues the message boxes it expects,
// runs the migration and then reads the user configuration folder. An empty kit.unused_answers()
// afterwards shows that each queued question was really asked.
class migration_test : public shell_test::fixture_t {
protected:
  migration_test() {
    // This namespace-level value outlives a single test, so a folder left from an earlier run is
    // dropped here. The failures test clears it again between its cases.
    app::migration_new_folder.clear();
    app::personality.items().set("version_string", "Varnu 1.6.6a");
  }

  // A registry entry, and an installation folder holding the program and the files given.
  void install(const std::string& version, const std::string& location) {
    HKEY key = nullptr;
    // A failed ASSERT leaves only this helper, not the test that called it, and the macro needs a
    // function returning void.
    ASSERT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, ("Software\\Quorin Electronics\\" + version).c_str(), 0, nullptr, 0,
                              KEY_WRITE, nullptr, &key, nullptr),
              ERROR_SUCCESS);
    // The size of a REG_SZ value counts the terminating null: "/opt/varnu-1.6.5" has 16 characters
    // and is stored as 17 bytes.
    RegSetValueExA(key, "InstallLocation", 0, REG_SZ, reinterpret_cast<const BYTE*>(location.c_str()),
                   static_cast<DWORD>(location.size() + 1));
    RegCloseKey(key);
  }
  // Each file's text is its own relative path, so reading a copy later shows which source it came
  // from. Passing false for program leaves out the Varnu file, and the walk then passes the folder
  // over.
  std::string old(const std::string& name, const strings& files, bool program = true) {
    const std::string root = kit.folder() + "/" + name;
    fs::create_directories(root);
    if (program) write(root + "/Varnu", "program");
    for (const std::string& file : files) write(root + "/" + file, file);
    return root;
  }
  static void write(const std::string& path, const std::string& text) {
    // Callers may name nested paths without making the folders first. The temporary stream closes
    // at the end of its statement, so the text is on disk before the migration reads it.
    fs::create_directories(fs::path(path).parent_path());
    std::ofstream(path, std::ios::binary) << text;
  }
  static std::string read(const std::string& path) { return plat::testkit::read_file(path); }
  // The log as lines, its CR LF checked.
  strings log_lines() {
    const std::string text = read(app::settings_migration_t::log_path());
    strings lines;
    std::size_t at = 0;
    // An empty log gives no lines, and an empty line is kept: "a", CR LF, CR LF gives "a" and "".
    // The last line needs its CR LF too.
    while (at < text.size()) {
      const std::size_t end = text.find("\r\n", at);
      if (end == std::string::npos) {
        // ADD_FAILURE marks the test as failed without returning, which suits a function with a
        // result; the lines read so far are still handed back.
        ADD_FAILURE() << "a line without CR LF: " << text.substr(at);
        break;
      }
      lines.push_back(text.substr(at, end - at));
      at = end + 2;
    }
    return lines;
  }
  // One file operation takes three log lines. The name follows the verb directly, so the verb has
  // to bring its own trailing space.
  static strings copied(const std::string& verb, const std::string& name, const std::string& source) {
    return {verb + name, "  source dir      : " + source, "  destination dir : " + ox::user_config_folder()};
  }
  // This only queues the expected box and its answer, so it has to be called before the migration
  // that asks.
  void expect_settings_question(const std::string& source, INT_PTR answer) {
    kit.expect_message_box(exactly(settings_caption),
                           exactly("Would you like me to copy preferences, scripts, user devices, and plugins\nfrom "
                                   "your previous Varnu installation located at " +
                                   source + " ?"),
                           answer);
  }
  void expect_project_question(const std::string& source, INT_PTR answer) {
    kit.expect_message_box(exactly(settings_caption),
                           exactly("Would you like me to copy the Project files\nfrom your previous Varnu "
                                   "installation\nlocated at " +
                                   source + "/projects ?"),
                           answer);
  }
  // No separator is inserted, so callers rely on the folder's text ending in one. Without an
  // argument this is the folder itself.
  std::string config(const std::string& relative = "") { return ox::user_config_folder() + relative; }
};

TEST_F(migration_test, the_table_holds_thirty_versions_newest_first_with_their_codes) {
  const auto& versions = app::previous_versions();
  ASSERT_EQ(versions.size(), 30u);
  EXPECT_STREQ(versions.front().name, "Varnu 1.6.6");
  EXPECT_STREQ(versions[2].code, "0x01060403");
  EXPECT_STREQ(versions.back().name, "Varnu 1.4.1");
  // The codes are compared as numbers, base 16 accepting the 0x prefix. The strict comparison
  // rules out duplicates as well as a wrong order; it starts at 1 because each entry is checked
  // against the one before it.
  for (std::size_t i = 1; i < versions.size(); ++i)
    EXPECT_GT(std::stoul(versions[i - 1].code, nullptr, 16), std::stoul(versions[i].code, nullptr, 16)) << i;
}

TEST_F(migration_test, the_registry_is_read_for_strings_only) {
  install("Varnu 1.6.5", "/opt/varnu-1.6.5");
  EXPECT_EQ(app::find_previous_installation("Varnu 1.6.5"), "/opt/varnu-1.6.5");
  EXPECT_EQ(app::find_previous_installation("varnu 1.6.5"), "/opt/varnu-1.6.5");  // keys ignore case
  EXPECT_EQ(app::find_previous_installation("Varnu 1.6.4"), "");
  // install() writes strings only, so this key is made by hand. The value has the right name but
  // the wrong type, and the lookup has to answer as it does for a missing key, with an empty
  // string.
  HKEY key = nullptr;
  RegCreateKeyExA(HKEY_CURRENT_USER, "Software\\Quorin Electronics\\Varnu 1.6.3", 0, nullptr, 0, KEY_WRITE, nullptr,
                  &key, nullptr);
  const DWORD number = 7;
  RegSetValueExA(key, "InstallLocation", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&number), sizeof number);
  RegCloseKey(key);
  EXPECT_EQ(app::find_previous_installation("Varnu 1.6.3"), "");
}

// The walk: which installation is offered, and what a full settings copy logs.
TEST_F(migration_test, the_newest_installation_with_the_program_is_offered_and_copied) {
  const std::string newer = old("newer", {"corba.config.xml"}, false);  // no program: skipped
  const std::string chosen = old("chosen", {"corba.config.xml", "plugins/varnu/xml/preferences.xml",
                                            "plugins/varnu/xml/user_script.xml", "plugins/varnu/firmware/a.gz",
                                            "plugins/varnu/firmware/notes.txt"});
  // A file made by old() would hold its own name, which is no device list. An empty but valid one
  // is written so that the copy can succeed.
  write(chosen + "/plugins/varnu/plugins/plugins.xml",
        app::user_device_metadata_text(user_device_metadata_manager_t()));
  const std::string older = old("older", {"corba.config.xml"});
  install("Varnu 1.6.6", "relative/folder");  // an odd location: a console line, then the next
  install("Varnu 1.6.5", newer);
  install("Varnu 1.6.4b", chosen);
  install("Varnu 1.5.3", older);
  // One question is queued although four versions are registered: 1.6.6 falls out for its relative
  // location and 1.6.5 for its missing program, 1.6.4b is taken, and the walk must not go on to
  // 1.5.3.
  expect_settings_question(chosen, IDYES);
  kit.expect_message_box(exactly("All OK !"), exactly("Your settings were copied successfully"), IDOK);

  const std::string console = console_of([] { app::migrate_previous_installation(); });
  EXPECT_NE(console.find("Varnu 1.6.6 ignored: InstallLocation 'relative/folder'"), std::string::npos) << console;
  EXPECT_TRUE(kit.unused_answers().empty());

  strings expected{"Previous installation resides at " + chosen, "New installation resides at " + config(), ""};
  // The preferences, the script and the firmware file are each logged twice, the network
  // configuration once. That makes 7 entries of 3 lines, 24 lines with the 3 of the heading.
  for (const char* name : {"corba.config.xml", "plugins/varnu/xml/preferences.xml", "plugins/varnu/xml/preferences.xml",
                           "plugins/varnu/xml/user_script.xml", "plugins/varnu/xml/user_script.xml",
                           "plugins/varnu/firmware/a.gz", "plugins/varnu/firmware/a.gz"})
    for (const std::string& line : copied("Copied ", name, chosen)) expected.push_back(line);
  EXPECT_EQ(log_lines(), expected);
  EXPECT_EQ(read(config("plugins/varnu/xml/preferences.xml")), "plugins/varnu/xml/preferences.xml");
  EXPECT_EQ(read(config("corba.config.xml")), "corba.config.xml");
  // Of the two files in the firmware folder only a.gz is taken over.
  EXPECT_FALSE(fs::exists(config("plugins/varnu/firmware/notes.txt")));
  EXPECT_TRUE(fs::exists(config("plugins/varnu/plugins/plugins.xml")));
}

TEST_F(migration_test, a_declined_question_leaves_an_empty_log_and_no_installation_asks_nothing) {
  // This call has to come before install(), while no log file can exist yet.
  app::migrate_previous_installation();  // nothing registered: no question, no log
  EXPECT_FALSE(fs::exists(app::settings_migration_t::log_path()));

  const std::string source = old("old", {"corba.config.xml"});
  install("Varnu 1.6.5", source);
  expect_settings_question(source, IDNO);
  app::migrate_previous_installation();
  EXPECT_TRUE(kit.unused_answers().empty());
  // Once an installation was found, the log file is there even though the answer was no; only its
  // text is missing.
  EXPECT_TRUE(fs::exists(app::settings_migration_t::log_path()));
  EXPECT_EQ(read(app::settings_migration_t::log_path()), "");
  EXPECT_FALSE(fs::exists(config("corba.config.xml")));
}

// Failures: each is logged and counted, the summary goes to the console and the box says so.
TEST_F(migration_test, failures_are_logged_and_reported) {
  struct case_t {
    std::string name;
    // Runs on a complete installation, so the one thing it breaks is the only cause of the
    // failure.
    std::function<void(const std::string& root)> damage;
    strings tail;  // the log's last lines
  };
  const case_t cases[] = {
      {"no network configuration", [](const std::string& root) { fs::remove(root + "/corba.config.xml"); },
       {"COULD NOT COPY corba.config.xml"}},
      {"no device list in a 1.5.4 installation",
       [](const std::string& root) { fs::remove(root + "/plugins/varnu/plugins/plugins.xml"); },
       {"Exception copying settings: cannot open 'ROOT/plugins/varnu/plugins/plugins.xml'"}},
      {"a damaged device list",
       [](const std::string& root) { write(root + "/plugins/varnu/plugins/plugins.xml", "<not an archive/>"); },
       {"Exception copying settings: 'ROOT/plugins/varnu/plugins/plugins.xml': "}},
  };
  for (const case_t& c : cases) {
    SCOPED_TRACE(c.name);
    // The subtraction gives the index 0, 1 or 2, which works only because c is a reference into
    // the array. Each case gets a folder of its own.
    const std::string root = old("old_" + std::to_string(&c - cases), {"corba.config.xml"});
    write(root + "/plugins/varnu/plugins/plugins.xml", app::user_device_metadata_text({}));
    c.damage(root);
    // Files and log of the case before would otherwise be found in the destination and blur this
    // result.
    fs::remove_all(config());
    app::migration_new_folder.clear();
    expect_settings_question(root, IDYES);
    kit.expect_message_box(exactly("ERROR !!"), exactly("One or more files could not be copied"), IDOK);
    bool ran = false;
    // The result is stored through the capture because console_of hands back the printed text. It
    // is true even though copying failed: it does not report success.
    const std::string console = console_of([&] { ran = app::migrate_settings_from("Varnu 1.6.1", "0x01060100", root); });
    EXPECT_TRUE(ran);
    EXPECT_TRUE(kit.unused_answers().empty());
    const strings lines = log_lines();
    // Guards the unsigned subtraction of 3 below, which would wrap round on a shorter log.
    ASSERT_GE(lines.size(), 3u);
    std::string expected_tail = c.tail.front();
    // The table is written before the folder is known, so ROOT stands in for it and is replaced
    // here.
    for (std::size_t at; (at = expected_tail.find("ROOT")) != std::string::npos;) expected_tail.replace(at, 4, root);
    const bool exception = expected_tail.rfind("Exception", 0) == 0;
    // An exception is logged as a single line at the very end. A failed copy is followed by its
    // source and destination lines, so its message is third from the end: index 3 of 6 lines.
    const std::string& last = exception ? lines.back() : lines[lines.size() - 3];
    // Only the beginning is compared, because the damaged list's entry goes on after the colon
    // with details that the table leaves open.
    EXPECT_EQ(last.substr(0, expected_tail.size()), expected_tail) << last;
    // The console gets the summary with plain line feeds, unlike the log file with its CR LF.
    EXPECT_NE(console.find("Previous installation resides at " + root + "\n"), std::string::npos) << console;
  }
}

TEST_F(migration_test, the_summary_holds_twenty_lines_then_an_ellipsis) {
  app::settings_migration_t migration("/old", 0x01060100);
  // Of these 25 lines, 0 to 19 are kept, and the last five are replaced by one "...".
  for (int i = 0; i < 25; ++i) migration.log_line("line " + std::to_string(i));
  std::string expected;
  for (int i = 0; i < 20; ++i) expected += "line " + std::to_string(i) + "\n";
  EXPECT_EQ(migration.summary(), expected + "...\n");
  migration.begin();  // starts a new summary
  // The second line feed at the end is the heading's empty third line, which the log lists
  // elsewhere show as "".
  EXPECT_EQ(migration.summary(), "Previous installation resides at /old\nNew installation resides at " + config() + "\n\n");
}

// The three devices stand for three outcomes: the first is new and copied, the second is already
// known, and the third is listed but has no folder.
TEST_F(migration_test, devices_of_the_new_format_are_copied_once_with_their_folders) {
  const std::string root = old("old", {"corba.config.xml"});
  const std::string plugins = root + "/plugins/varnu/plugins/";
  user_device_metadata_manager_t previous;
  const char* guids[] = {"aaaaaaaa-0000-0000-0000-000000000001", "bbbbbbbb-0000-0000-0000-000000000002",
                         "cccccccc-0000-0000-0000-000000000003"};
  for (const char* text : guids) {
    quorin::windows::guid_t g;
    g = std::string(text);
    user_device_metadata_t device;
    device.path = std::string("device ") + text[0];
    previous.add(g, device);
  }
  app::save_user_device_metadata(previous, plugins + "plugins.xml");
  write(plugins + guids[0] + "/device.dat", "a");  // copied, with its link kept a link
  write(plugins + guids[0] + "/images/a.png", "png");
  // The link's target is relative to the folder holding the link, so it stays valid when the whole
  // folder is copied.
  fs::create_symlink("images/a.png", plugins + guids[0] + "/picture");
  write(plugins + guids[1] + "/device.dat", "old b");  // already known here: neither copied nor replaced
  // guids[2] has no folder: skipped

  user_device_metadata_manager_t known;
  quorin::windows::guid_t b;
  b = std::string(guids[1]);
  user_device_metadata_t mine;
  mine.path = "my b";
  known.add(b, mine);
  // The destination's own list has to be on disk before the migration starts, since the old
  // devices are merged into it.
  app::save_user_device_metadata(known, config("plugins/varnu/plugins/plugins.xml"));

  expect_settings_question(root, IDYES);
  kit.expect_message_box(exactly("All OK !"), "", IDOK);
  app::migrate_settings_from("Varnu 1.6.0", "0x01060000", root);
  EXPECT_TRUE(kit.unused_answers().empty());

  user_device_metadata_manager_t now;
  app::load_user_device_metadata(now, config("plugins/varnu/plugins/plugins.xml"));
  // The first device and the user's own second one; the third stays out of the list as well, not
  // just out of the folders.
  EXPECT_EQ(now.guid_to_metadata_map.size(), 2u);
  EXPECT_EQ(now.guid_to_metadata_map.at(b).path, "my b");
  EXPECT_EQ(now.path_to_guid_map.count("device a"), 1u);
  EXPECT_EQ(read(config("plugins/varnu/plugins/") + guids[0] + "/images/a.png"), "png");
  EXPECT_TRUE(fs::is_symlink(config("plugins/varnu/plugins/") + guids[0] + "/picture"));
  // Compares the stored target text, which shows that the link was not rewritten to point into the
  // old installation.
  EXPECT_EQ(fs::read_symlink(config("plugins/varnu/plugins/") + guids[0] + "/picture"), "images/a.png");
  // The test made only a list entry for this device, so a folder here could come only from the
  // migration.
  EXPECT_FALSE(fs::exists(config("plugins/varnu/plugins/") + guids[1]));
  EXPECT_FALSE(fs::exists(config("plugins/varnu/plugins/") + guids[2]));
}

TEST_F(migration_test, old_device_files_become_guid_folders) {
  const std::string root = old("old", {"corba.config.xml", "plugins/varnu/user_devices/X.dat",
                                       "plugins/varnu/user_devices/a.b.dat", "plugins/varnu/user_devices/readme.txt"});
  expect_settings_question(root, IDYES);
  kit.expect_message_box(exactly("All OK !"), "", IDOK);
  app::migrate_settings_from("Varnu 1.4.5", "0x01040500", root);

  user_device_metadata_manager_t now;
  app::load_user_device_metadata(now, config("plugins/varnu/plugins/plugins.xml"));
  // The two .dat files count and readme.txt does not. This is an ASSERT because the lookups by
  // path below would throw on a missing entry.
  ASSERT_EQ(now.path_to_guid_map.size(), 2u);
  // A device's path is the file name up to its first dot, so "a.b.dat" becomes "a", not "a.b".
  for (const auto& [path, source] : {std::pair<std::string, std::string>{"X", "X.dat"}, {"a", "a.b.dat"}}) {
    // The guid is not known beforehand, so the folder name is found through the path.
    const auto& g = now.path_to_guid_map.at(path);
    EXPECT_TRUE(now.guid_to_metadata_map.at(g).images.empty());
    EXPECT_EQ(read(config("plugins/varnu/plugins/") + g.to_string() + "/device.dat"),
              "plugins/varnu/user_devices/" + source);
  }
}

TEST_F(migration_test, the_project_question_comes_for_each_source_until_the_files_are_copied) {
  // Only a.vpa is left to copy: b.vpa exists in the destination and c.txt has another extension.
  const std::string root = old("old", {"projects/a.vpa", "projects/b.vpa", "projects/c.txt"});
  write(config("projects/b.vpa"), "mine");  // already here: not offered, not replaced

  app::settings_migration_t declined(root, 0x01060500);
  expect_project_question(root, IDNO);
  expect_project_question(root, IDNO);  // the second source is the same folder
  declined.copy_projects();
  EXPECT_TRUE(kit.unused_answers().empty());
  EXPECT_FALSE(fs::exists(config("projects/a.vpa")));

  app::settings_migration_t accepted(root, 0x01060500);
  expect_project_question(root, IDYES);
  kit.expect_message_box(exactly("All OK !"), exactly("Your project files were copied successfully"), IDOK);
  accepted.copy_projects();  // the second pass finds nothing left and asks nothing
  EXPECT_TRUE(kit.unused_answers().empty());
  EXPECT_EQ(read(config("projects/a.vpa")), "projects/a.vpa");
  EXPECT_EQ(read(config("projects/b.vpa")), "mine");
  // Six lines in all: the heading once and a single entry, so the declined run leaves nothing in
  // this log. The project file's name is logged with a leading slash, unlike the settings files.
  strings expected{"Previous installation resides at " + root, "New installation resides at " + config(), ""};
  for (const std::string& line : copied("Copied ", "/projects/a.vpa", root)) expected.push_back(line);
  EXPECT_EQ(log_lines(), expected);
}

}  // namespace
