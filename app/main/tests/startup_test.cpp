// Start-up and shutdown, run in this process with the test kit's pumping in place of the message
// loop. The personalities, the shipped preferences and the layout are fixtures that the build
// copies beside this program, which is the program folder start-up reads.
#include "shell_fixture.h"

#include "app/document.h"
#include "app/migration.h"
#include "app/user_devices.h"
#include "app/settings.h"
#include "app/startup.h"
#include "cmd/item.h"
#include "doc/defs.h"
#include "doc/page_editor.h"
#include "doc/tool.h"
#include "event_ns/registry.h"
#include "fun/event.h"
#include "kiv/application.h"
#include "win/idle.h"

#include "odb3/context.h"
#include "odb3/instance.h"
#include "ox/corba_config.h"
#include "ox/files.h"
#include "plat/com.h"
#include "plat/controls.h"
#include "plat/kernel.h"
#include "plat/base.h"
#include "plat/registry.h"
#include "plat/testkit_files.h"

#include <ctime>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace {

// Drives app::run from command line to exit code, several times in one process. Event items
// registered here write their names to the shared `calls` list, and the fixture's start-up hooks
// write to its members. A test hands run() a callback that inspects the live program; the fixture
// then posts WM_CLOSE, so each run that reaches its loop is asked to end as a user would end it.
// The odb3 context, preferences and environment are process-wide: the fixture clears some of them
// between tests, and runs within one test see what earlier runs left.
std::vector<std::string> calls;

class record_t : public event_ns::item_abc {
public:
  explicit record_t(std::string name, bool change = false) : name_(std::move(name)), change_(change) {}
  bool execute(fun::event_t& event) override {
    calls.push_back(name_);
    // The change is a whole operation, begun, filled with one page under the root and committed,
    // so it would be an undo step like any user edit if start-up kept it.
    if (change_) {  // an undoable change, which start-up must not leave in the history
      odb3::context_t* context = odb3::get_context();
      context->begin_operation("start-up change");
      odb3::instance_t* page = context->create_instance("page_base");
      page->set("parent", odb3::value_t(context->root));
      page->insert();
      context->commit_operation();
    }
    event.result = true;
    return true;
  }

private:
  std::string name_;
  bool change_;
};
// Built during static initialisation, before any test runs. Only execute() touches `calls`, so the
// list records runs and not registration.
const event_ns::registrar_t init("test_init", new record_t("init"));
const event_ns::registrar_t startup("test_startup_change", new record_t("startup", true));
const event_ns::registrar_t shutdown("test_shutdown", new record_t("shutdown"));

using plat::testkit::read_file;

class startup_test : public shell_test::fixture_t {
protected:
  startup_test() {
    calls.clear();
    migrations = 0;
    // The hooks are process-wide and capture this fixture, so the destructor has to reset them
    // before the object goes.
    app::startup_hooks().migrate_settings = [this] { ++migrations; };
    // Reads the identifier at the moment of installation. Comparing it later with the final one
    // proves that start-up publishes it before the device handlers need it.
    app::startup_hooks().install_device_handlers = [this] {
      seen_uid = app::environment.items().get("shared_memory_uid", "");
    };
    app::environment.clear();
  }
  // Resets the hooks that point into this object, then empties the shared document. The undo
  // history is flushed after the removal, so no step from either the test or the removal reaches
  // the next test.
  ~startup_test() override {
    app::startup_hooks() = {};
    odb3::get_context()->remove_all();
    odb3::get_context()->flush_undo();
  }

  // Runs start-up; the loop looks at the running program, then closes the main frame.
  int run(const std::string& command_line, std::function<void()> look = nullptr) {
    app::run_options_t options;
    options.options = ox::args_map_t(command_line);
    options.create_msxml = create_msxml;
    // Stands in for the loop and runs only if start-up gets that far. The first pump settles
    // start-up's own messages before `look` inspects anything; WM_CLOSE is posted, so the second
    // pump is what delivers it.
    options.message_loop = [this, look] {
      loop_ran = true;
      kit.pump_until_idle();
      if (look) look();
      PostMessageA(app::main_frame_window, WM_CLOSE, 0, 0);
      kit.pump_until_idle();
    };
    return app::run(nullptr, 1, options);
  }

  // The shipped file's relative name under the config folder.
  std::string user_prefs() const { return ox::user_config_folder() + "prefs/shipped.xml"; }

  // Counts calls of the migration hook over all runs of a test; a test that checks single runs
  // must zero it first.
  int migrations = 0;
  std::string seen_uid;  // what the device handlers found when start-up installed them
  // Is set by the loop and not cleared between runs, so false after several runs means that none
  // of them reached the loop.
  bool loop_ran = false;
  // A plain function pointer, so a lambda assigned to it cannot capture. Null is what run() passes
  // on unless a test replaces it.
  app::msxml_creator_t create_msxml = nullptr;
};

TEST_F(startup_test, starts_runs_the_lists_and_saves_the_preferences_at_shutdown) {
  // Expectations inside the callback count only if it is called; this flag makes a skipped
  // callback fail the test.
  bool looked = false;
  const int code = run("/personality=minimal", [&] {
    looked = true;
    EXPECT_NE(app::main_frame_window, nullptr);
    EXPECT_TRUE(IsWindowVisible(app::main_frame_window));
    // Checks order as well as presence: the init list comes before the start-up list, and nothing
    // from the shutdown list has run while the program is live.
    EXPECT_EQ(calls, (std::vector<std::string>{"init", "startup"}));
    // What start-up functions changed cannot be undone.
    EXPECT_EQ(odb3::get_context()->get_undo_count(), 0);
    EXPECT_FALSE(odb3::get_context()->can_undo());
    EXPECT_FALSE(app::is_document_modified());
    EXPECT_EQ(app::environment.items().get("personality", ""), "minimal");
    EXPECT_EQ(app::environment.items().get("shared_memory_uid", ""), app::shared_memory_uid);
    // Finding no character outside the digits means the identifier is purely decimal. An empty
    // string would pass too, which the non-empty check on seen_uid after the run excludes.
    EXPECT_EQ(app::shared_memory_uid.find_first_not_of("0123456789"), std::string::npos);
    EXPECT_EQ(app::preferences.items().get("shipped", ""), "yes");  // seeded from the shipped file
    EXPECT_FALSE(app::kiosk_mode);
    // A plug-in's repeating timer, which nothing kills before the program ends.
    kiv::ref_t<kiv::application_if> host(new kiv::application_t);
    host->set_timer("@DLL:none.dll:tick", 1000);
  });
  EXPECT_EQ(code, 0);
  EXPECT_TRUE(looked);
  EXPECT_TRUE(kiv::script_timers().empty()) << "shutdown leaves a plug-in's timer behind";
  EXPECT_EQ(calls, (std::vector<std::string>{"init", "startup", "shutdown"}));
  EXPECT_FALSE(seen_uid.empty());
  EXPECT_EQ(seen_uid, app::shared_memory_uid);
  const std::string saved = read_file(user_prefs());
  // "main_frame" is the mark of a save at shutdown, and the failure test looks for its absence.
  // "shipped" shows that the seeded item survived the rewrite.
  EXPECT_NE(saved.find("main_frame"), std::string::npos);
  EXPECT_NE(saved.find("shipped"), std::string::npos);
}

TEST_F(startup_test, migration_is_offered_only_outside_kiosk_mode_and_without_a_control_server_file) {
  // Each row gives the personality, whether the control server file exists, and the expected kiosk
  // mode and hook calls. The kiosk rows have no such file, so their 0 can come only from kiosk
  // mode.
  struct row_t {
    const char* personality;
    bool corba_config;
    bool kiosk;
    int migrations;
  } rows[] = {
      {"minimal", false, false, 1},
      {"minimal", true, false, 0},
      {"varnu_kiosk", false, true, 0},
      {"kiosk_version", false, true, 0},
      {"lower_kiosk", false, false, 1},  // "kiosk" in other letter cases does not count
  };
  for (const row_t& row : rows) {
    SCOPED_TRACE(row.personality);
    migrations = 0;
    std::filesystem::create_directories(ox::user_config_folder());
    // Creates or removes the file for every row, so no row depends on what the one before it left
    // on disk.
    if (row.corba_config)
      std::ofstream(ox::corba_config_path()) << "<corba_config/>";
    else
      std::filesystem::remove(ox::corba_config_path());
    // Starts as the opposite of the expected value, so the comparison below fails if the callback
    // never assigns it.
    bool kiosk = !row.kiosk;
    EXPECT_EQ(run(std::string("/personality=") + row.personality, [&] { kiosk = app::kiosk_mode; }), 0);
    EXPECT_EQ(kiosk, row.kiosk);
    EXPECT_EQ(migrations, row.migrations);
  }
}

// Three runs fail at successively later points: loading the personality, creating the XML parser,
// and reading the layout. Each expected box is queued before its run, because app::run shows it
// before returning.
TEST_F(startup_test, failures_show_one_box_and_end_with_a_non_zero_code_without_shutting_down) {
  kit.expect_message_box("FATAL ERROR", "^Error loading personality .*personality/absent\\.xml : ", IDOK);
  EXPECT_EQ(run("/personality=absent"), 1);

  create_msxml = [](MSXML2::IXMLDOMDocument2Ptr&) { throw _com_error(E_FAIL); };
  kit.expect_message_box("^Unhandled exception$",
                         "^Failed to initialise MSXML3 : .+\r\nPerforming a Windows Update may solve the problem\\.$",
                         IDOK);
  EXPECT_EQ(run("/personality=minimal"), 1);
  // Put back to the default, so the third run gets past the parser and fails at the layout
  // instead.
  create_msxml = nullptr;

  kit.expect_message_box("^Unhandled exception$", "missing_layout\\.xml", IDOK);
  EXPECT_EQ(run("/personality=no_layout"), 1);

  EXPECT_FALSE(loop_ran);
  // Three runs leave a single "init", so the first two failed before the init list. No run reached
  // the start-up or shutdown lists.
  EXPECT_EQ(calls, (std::vector<std::string>{"init"}));  // the last row got as far as the windows
  // The file may exist already, seeded from the shipped one, so only the mark of a shutdown save
  // is forbidden. The existence test comes first so that an absent file is not read.
  EXPECT_FALSE(std::filesystem::exists(user_prefs()) && read_file(user_prefs()).find("main_frame") != std::string::npos);
  // An answer left over would mean that one of the expected boxes never appeared.
  EXPECT_TRUE(kit.unused_answers().empty());
}

TEST_F(startup_test, an_obsolete_personality_setting_is_reported_and_start_up_goes_on) {
  kit.expect_message_box("^ The Varnu personality file defines an item that is now deprecated$",
                         "^The personality setting 'enforce_alias_uniqueness' is obselete\\.\r\n"
                         "Please use a text editor to remove this item from the personality file\\.\r\n$",
                         IDOK);
  EXPECT_EQ(run("/personality=obsolete"), 0);
  EXPECT_TRUE(loop_ran);
  EXPECT_TRUE(kit.unused_answers().empty());
}

TEST_F(startup_test, an_unreadable_preferences_file_is_kept) {
  std::filesystem::create_directories(std::filesystem::path(user_prefs()).parent_path());
  // The XML stops inside an attribute value, so it cannot parse. The temporary stream closes at
  // the end of the statement, which puts the text on disk before it is read back.
  std::ofstream(user_prefs()) << "<root><preferences><item name='half";
  const std::string before = read_file(user_prefs());
  EXPECT_EQ(run("/personality=minimal"), 0);
  // Comparing the whole content shows that neither seeding at start-up nor saving at shutdown
  // replaced the damaged file.
  EXPECT_EQ(read_file(user_prefs()), before);
}

TEST_F(startup_test, the_incremental_compile_flag_survives_a_restart) {
  // Stands in for a menu item or button and remembers the last check state that the command gave
  // it.
  struct item_t : cmd::item_t {
    item_t() : cmd::item_t("", "incremental_compile", {}) {}
    void check(bool on) override { checked = on; }
    bool checked = false;
  };
  doc::command_t& command = *doc::get_command_map().at("incremental_compile");
  EXPECT_EQ(run("/personality=minimal", [&] {
              item_t item;
              command.update(item, nullptr);
              EXPECT_FALSE(item.checked);
              // No update() follows, so execute() itself has to set the item's check state along
              // with the flag.
              command.execute(item, nullptr);
              EXPECT_TRUE(item.checked);
            }),
            0);
  // Empties the preferences in memory, so the second run can learn the flag only from what the
  // first one saved to disk.
  app::preferences.clear();
  bool checked = false;
  EXPECT_EQ(run("/personality=minimal", [&] {
              item_t item;
              command.update(item, nullptr);
              checked = item.checked;
            }),
            0);
  EXPECT_TRUE(checked);
}

TEST_F(startup_test, the_default_instance_identifier_is_one_no_running_instance_holds) {
  // Other instances hold the identifiers of this second and the next ones.
  const auto now = static_cast<unsigned long long>(std::time(nullptr));
  // A named event lasts while a handle to it is open, so the handles are kept until the run is
  // over.
  std::vector<HANDLE> held;
  for (unsigned long long uid = now; uid < now + 3; ++uid)
    held.push_back(CreateEventA(nullptr, TRUE, FALSE, ("varnu_shared_memory_uid_" + std::to_string(uid)).c_str()));
  EXPECT_EQ(run("/personality=minimal"), 0);
  // If now is 1000, the events hold 1000, 1001 and 1002, and the first free number is 1003. The
  // check is "at least", because the clock may move on before start-up reads it.
  EXPECT_GE(std::stoull(app::shared_memory_uid), now + 3);
  for (HANDLE h : held) CloseHandle(h);

  // An identifier given on the command line is used as it stands, with no number derived from the
  // time.
  EXPECT_EQ(run("/personality=minimal /shared_memory_uid=42"), 0);
  EXPECT_EQ(app::shared_memory_uid, "42");
}

TEST_F(startup_test, the_open_option_is_opened_once_however_often_it_is_asked_for) {
  const std::string design = kit.folder() + "/design.kiv";
  std::size_t pages = 0, after = 0;
  EXPECT_EQ(run("/personality=minimal /open=\"" + design + "\"", [&] {
              // The design does not exist when the program starts with it on the command line; it
              // is written here, before the messages that lead to its opening.
              app::save_document(nullptr, design, false);
              pages = odb3::get_context()->find_all("page_base").size();
              // Three requests must give one load. With 2 pages in the document and 2 in the file,
              // one load makes 4, while three would make 8.
              for (int i = 0; i < 3; ++i) PostMessageA(app::main_frame_window, 1026, 0, 0);
              kit.pump_until_idle();
              after = odb3::get_context()->find_all("page_base").size();
            }),
            0);
  // Without pages the doubling check would pass trivially, since 0 equals 2 * 0.
  EXPECT_GT(pages, 0u);
  EXPECT_EQ(after, 2 * pages);

  // Empty and blank values open nothing.
  for (const char* value : {"/open=", "/open=\"   \""}) {
    EXPECT_EQ(run(std::string("/personality=minimal ") + value, [&] {
                PostMessageA(app::main_frame_window, 1026, 0, 0);
                kit.pump_until_idle();
              }),
              0);
  }
}

// With projects, "/open" names a design only by the design's extension: anything else is an
// archive, the project plug-in's to open or to tell about, and never read as a design (even one
// that would read as one).
TEST_F(startup_test, with_projects_the_open_option_opens_a_design_only) {
  const std::string design = kit.folder() + "/design.qdm", archive = kit.folder() + "/design.vpa";
  EXPECT_EQ(run("/personality=minimal", [&] { app::save_document(nullptr, design, false); }), 0);
  // Both files hold the same bytes, so only the extension can account for a different outcome.
  std::filesystem::copy_file(design, archive);
  for (const auto& [file, opened] : {std::pair(archive, false), std::pair(design, true)}) {
    SCOPED_TRACE(file);
    std::size_t before = 0, after = 0;
    EXPECT_EQ(run("/personality=minimal /open=\"" + file + "\"", [&] {
                // Set in the running program before the message is posted, so both extensions are
                // in place when the option is handled.
                app::personality.items()["archive_extension"] = "*.vpa";
                app::personality.items()["browser_extension"] = "qdm";
                before = odb3::get_context()->find_all("page_base").size();
                PostMessageA(app::main_frame_window, 1026, 0, 0);
                kit.pump_until_idle();
                after = odb3::get_context()->find_all("page_base").size();
              }),
              0);
    // Compares counts taken within one run, because pages from earlier runs are still in the
    // shared document.
    EXPECT_EQ(after > before, opened);
  }
}

// Pages the Page Editor makes under two titles no page has (the runs share the document), one by
// its Create button, one by Enter; the button's state before the first.
struct editor_made_t {
  bool button_enabled = false;
  std::size_t pages = 0;
};
editor_made_t pages_the_page_editor_makes(plat::testkit::session_t& kit) {
  // Numbers the calls to keep titles unique: the first call makes "Made by Create 1" and "Made by
  // Enter 1", the second uses 2.
  static int runs = 0;
  const std::string run = std::to_string(++runs);
  odb3::context_t* context = odb3::get_context();
  const auto pages = [context] { return context->find_all(doc::page_base::class_name).size(); };
  auto* editor = new doc::page_editor_t(context);
  editor->create(app::main_frame_window, "", WS_CHILD | WS_VISIBLE, 0, 0, 0, 250, 350, nullptr);
  kit.pump_until_idle();
  // Counted once the editor is up and idle, so only pages made through its controls enter the
  // difference.
  const std::size_t before = pages();
  editor_made_t made;
  for (const bool by_button : {true, false}) {
    SetWindowTextA(editor->title_edit(), ((by_button ? "Made by Create " : "Made by Enter ") + run).c_str());
    // Sends the edit control's change notification, so the editor has reacted to the title before
    // the button's state is read. The identifier is 0 here; the window handle in LPARAM tells
    // which control it is.
    SendMessageA(editor->hwnd(), WM_COMMAND, MAKEWPARAM(0, EN_CHANGE), reinterpret_cast<LPARAM>(editor->title_edit()));
    if (by_button) {
      made.button_enabled = IsWindowEnabled(editor->create_button()) != FALSE;
      SendMessageA(editor->hwnd(), WM_COMMAND, MAKEWPARAM(0, BN_CLICKED), reinterpret_cast<LPARAM>(editor->create_button()));
    } else {
      // Character 13 is the carriage return, which is what Enter produces.
      SendMessageA(editor->hwnd(), WM_CHAR, 13, 0);
    }
    kit.pump_until_idle();
  }
  made.pages = pages() - before;
  DestroyWindow(editor->hwnd());
  win::delete_condemned();
  return made;
}

// A run holds a document unless the file its command line named did not open: then there is
// nothing to make pages in (the Page Editor makes none) or to save.
TEST_F(startup_test, a_run_whose_named_file_did_not_open_holds_no_document) {
  const std::string design = kit.folder() + "/design.qdm", missing = kit.folder() + "/missing.qdm";
  EXPECT_EQ(run("/personality=minimal", [&] { app::save_document(nullptr, design, false); }), 0);
  struct row_t {
    std::string options;
    const char* project;  // "path_project" set by a project plug-in
    bool holds;
  };
  for (const row_t& row : std::vector<row_t>{{"", "", true},
                                             {"/open=\"" + design + "\"", "", true},
                                             {"/open=\"" + missing + "\"", "", false},
                                             {"\"" + missing + "\"", "", false},
                                             {"\"" + missing + "\"", "/projects/p/", true}}) {
    SCOPED_TRACE(row.options + " " + row.project);
    // Begins as the wrong answer, so a callback that does not run cannot pass.
    bool holds = !row.holds;
    editor_made_t made;
    EXPECT_EQ(run("/personality=minimal " + row.options, [&] {
                // Each row starts with no current file, so a name left from before cannot decide
                // the result.
                app::set_current_file("");
                PostMessageA(app::main_frame_window, 1026, 0, 0);
                kit.pump_until_idle();
                // Set after the command line was handled. In the last row the named file is
                // missing as before, and the project path alone makes the run hold a document.
                app::environment.items()["path_project"] = row.project;
                holds = app::holds_document();
                made = pages_the_page_editor_makes(kit);
              }),
              0);
    EXPECT_EQ(holds, row.holds);
    EXPECT_EQ(made.button_enabled, row.holds);
    // Two pages are one by the button and one by Enter; without a document both ways must make
    // none.
    EXPECT_EQ(made.pages, row.holds ? 2u : 0u);
  }
}

TEST_F(startup_test, a_first_start_takes_over_an_earlier_installation_and_loads_its_preferences) {
  const std::string old = kit.folder() + "/old";
  for (const char* name : {"Varnu", "corba.config.xml"}) {
    std::filesystem::create_directories(old);
    // Each file contains its own name, which lets the check at the end recognise the copied
    // configuration by its content.
    std::ofstream(old + "/" + name) << name;
  }
  std::filesystem::create_directories(old + "/plugins/varnu/xml");
  std::ofstream(old + "/plugins/varnu/xml/preferences.xml")
      << "<root><preferences><item name='migrated' value='yes'/></preferences></root>";
  std::filesystem::create_directories(old + "/plugins/varnu/plugins");
  std::ofstream(old + "/plugins/varnu/plugins/plugins.xml") << app::user_device_metadata_text({});
  HKEY key = nullptr;
  ASSERT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, "Software\\Quorin Electronics\\Varnu 1.6.5", 0, nullptr, 0, KEY_WRITE,
                            nullptr, &key, nullptr),
            ERROR_SUCCESS);
  // The size of a REG_SZ value includes the terminating null, hence the + 1.
  RegSetValueExA(key, "InstallLocation", 0, REG_SZ, reinterpret_cast<const BYTE*>(old.c_str()),
                 static_cast<DWORD>(old.size() + 1));
  RegCloseKey(key);
  // Replaces the fixture's counting hook with the real migration.
  app::startup_hooks().migrate_settings = app::migrate_previous_installation;
  kit.expect_message_box(exactly("Initializing Varnu Version Varnu 1.6.6a"), "^Would you like me to copy preferences",
                         IDYES);
  kit.expect_message_box(exactly("All OK !"), exactly("Your settings were copied successfully"), IDOK);

  std::string migrated;
  // Read while the first run is live, so the copied preferences must be loaded in the same start
  // that copied them.
  EXPECT_EQ(run("/personality=migrating", [&] { migrated = app::preferences.items().get("migrated", ""); }), 0);
  EXPECT_TRUE(kit.unused_answers().empty());
  EXPECT_EQ(migrated, "yes");
  EXPECT_EQ(read_file(ox::corba_config_path()), "corba.config.xml");
  // The next start finds the network configuration and offers nothing.
  EXPECT_EQ(run("/personality=migrating"), 0);
}

}  // namespace
