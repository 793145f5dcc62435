// Opening archives, the current project, the start-up command line and the user's project
// commands, in the fake host with its boxes and dialogs answered by the test kit.
#include "project/current.h"
#include "project/folders.h"
#include "project/handlers.h"
#include "project/save_record.h"
#include "saved_record.h"
#include "project/template.h"

#include "app/settings.h"
#include "fake_host/host.h"
#include "fun/event.h"
#include "kiv/application.h"
#include "plugin/registry.h"

#include "ox/archive.h"
#include "ox/console.h"
#include "ox/files.h"
#include "ox/sha0.h"
#include "plat/commdlg.h"
#include "plat/controls.h"
#include "plat/dialog.h"
#include "plat/files.h"
#include "plat/testkit.h"
#include "plat/testkit_env.h"
#include "plat/testkit_child.h"
#include "plat/testkit_files.h"
#include "plat/unique_fd.h"
#include "plat/window.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <functional>
#include <sstream>
#include <thread>

namespace {

namespace fs = std::filesystem;
using project_test::saved;

using fake_host::string_map_t;

using plat::testkit::read_file;

class opening_test : public ::testing::Test {
protected:
  plat::testkit::session_t kit{[](const std::string& m) { ADD_FAILURE() << m; }};
  std::string log = kit.folder() + "/outside.log";
  plat::testkit::environment_t variables{{"OX_OUTSIDE_PLUGIN_LOG", log}};
  fake_host::host_t host{kit.folder(), {OUTSIDE_PLUGIN_DIR}};
  std::string work = kit.folder() + "/work/";

  opening_test() {
    project::state() = {};
    project::current_lock().release();
    project::current_folder_use().release();
    fs::create_directories(work);
  }
  ~opening_test() override {
    project::current_lock().release();
    project::current_folder_use().release();
    project::state() = {};
    ox::archive_hooks::set_rewrite_fault(nullptr);
    project::folder_hooks::set_move_fault(nullptr);
  }

  // Runs a handler of this library on a prepared event; returns the result flag.
  bool call(const std::string& name, string_map_t& environment) {
    fun::event_t event;
    host.prepare(event);
    event.environment = environment;
    kiv::event_func_t function = plugin::cpp_func_registry_t::get().event_func_get(name);
    EXPECT_NE(function, nullptr) << name;
    if (!function) return false;
    ox::console.flush();
    function(&event);
    environment = event.environment;
    return event.result;
  }
  bool call(const std::string& name, string_map_t&& environment = {}) { return call(name, environment); }

  // An archive holding a saved document and one more file.
  std::string make_archive(const std::string& name, const std::string& note = "note") {
    const std::string folder = work + name + ".src/";
    fs::create_directories(folder);
    string_map_t args{{"file_name", folder + "data.qdm"}};
    host.run("@KIV:file_save_raw", args);
    std::ofstream(folder + "note.txt") << note;
    const std::string archive = work + name + ".zip";
    ox::pack_folder(folder, archive);
    fs::remove_all(folder);
    return archive;
  }

  std::string env(const std::string& key) { return app::environment.items().get(key, ""); }
  // Whether an instance holds the folder, as another one sees it.
  static bool in_use(const std::string& folder) {
    project::folder_use_t other;
    return fs::is_directory(folder) && !other.take(folder);
  }
  std::string pref(const std::string& key) { return app::preferences.items().get(key, ""); }
};

TEST_F(opening_test, window_title_with_project) {
  HWND w = host.main_frame();
  for (const auto& [before, after] : std::vector<std::pair<std::string, std::string>>{
           {"Varnu", "Varnu [P]"},
           {"Varnu [old]", "Varnu [P]"},
           {"Varnu x[old] [y]", "Varnu  [P]"},
           {"[old]", "[old] [P]"},
           {"", " [P]"}}) {
    SetWindowTextA(w, before.c_str());
    EXPECT_EQ(project::window_title_with_project(w, "P"), after) << before;
  }
}

TEST_F(opening_test, start_up_without_options_makes_an_untitled_project) {
  fs::create_directories(host.data_folder() + "untitled0");  // left by another instance
  string_map_t environment;
  EXPECT_TRUE(call("parse_cmd_line", environment));
  // This process is the only instance: the stale folder is not ours (no marker), so it stays.
  EXPECT_TRUE(fs::exists(host.data_folder() + "untitled0"));
  EXPECT_EQ(env("project_name"), "untitled1");
  EXPECT_EQ(env("archive_path"), "");
  EXPECT_EQ(env("path_project"), host.data_folder() + "untitled1/");
  EXPECT_TRUE(fs::exists(host.data_folder() + "untitled1/data.qdm"));
  EXPECT_EQ(host.title(), "Varnu [untitled1]");
  EXPECT_EQ(project::archive_filter().pattern, "*.???");
  EXPECT_EQ(project::archive_filter().label, "???");
  EXPECT_FALSE(project::current_lock().held());
  EXPECT_TRUE(in_use(env("path_project")));
}

TEST_F(opening_test, start_up_opens_an_archive_relative_to_the_data_folder) {
  const std::string archive = make_archive("Show");
  fs::copy_file(archive, host.data_folder() + "Show.zip");
  app::preferences.items()["recent_file_0"] = "/old/a.zip";
  string_map_t environment{{"anon_0", "Show.zip"}};
  ::testing::internal::CaptureStdout();
  EXPECT_TRUE(call("parse_cmd_line", environment));
  const std::string out = ::testing::internal::GetCapturedStdout();
  const std::string opened = host.data_folder() + "Show.zip";
  EXPECT_NE(out.find("opening project : " + opened + "\n"), std::string::npos) << out;
  EXPECT_NE(out.find("dearchiving archive " + opened + " to path "), std::string::npos) << out;
  EXPECT_NE(out.find("dearchiving took "), std::string::npos) << out;
  EXPECT_EQ(env("project_name"), "Show");
  EXPECT_EQ(env("archive_path"), opened);
  const std::string folder = env("path_project");
  EXPECT_EQ(read_file(folder + "note.txt"), "note");
  EXPECT_TRUE(project::current_lock().held());
  EXPECT_TRUE(project::project_lock_exists(folder));
  EXPECT_TRUE(in_use(folder));
  EXPECT_EQ(pref("recent_file_0"), opened);
  EXPECT_EQ(pref("recent_file_1"), "/old/a.zip");
}

// A relative name the data folder does not hold is the current folder's file, as on any Linux
// command line; held by neither, the error names both places.
TEST_F(opening_test, start_up_opens_a_relative_archive_from_the_current_folder_when_the_data_folder_has_none) {
  make_archive("Here");
  ox::current_directory_t restore;
  ASSERT_TRUE(SetCurrentDirectoryA(work.c_str()));
  string_map_t environment{{"anon_0", "Here.zip"}};
  EXPECT_TRUE(call("parse_cmd_line", environment)) << environment["error"];
  EXPECT_EQ(env("archive_path"), work + "Here.zip");
  EXPECT_EQ(read_file(env("path_project") + "note.txt"), "note");

  kit.expect_message_box("^Parse Cmd Line$", "^Error : Parse Cmd Line : No such file : gone\\.zip \\(looked for ", IDOK);
  environment = {{"/open", "gone.zip"}};
  EXPECT_FALSE(call("parse_cmd_line", environment));
  EXPECT_EQ(environment["error"],
            "No such file : gone.zip (looked for " + host.data_folder() + "gone.zip and " + work + "gone.zip)");
  EXPECT_EQ(env("archive_path"), work + "Here.zip") << "the project stays";
}

TEST_F(opening_test, a_project_in_a_deep_folder_opens_and_is_guarded) {
  std::string deep;
  while (deep.size() < 300) deep += "a_rather_long_folder_name/";
  app::personality.items()["temp_project_directory"] = deep;
  const std::string archive = make_archive("Deep");
  string_map_t environment{{"/open", archive}};
  EXPECT_TRUE(call("parse_cmd_line", environment)) << environment["error"];
  const std::string folder = env("path_project");
  EXPECT_GT(folder.size(), 300u);
  EXPECT_EQ(read_file(folder + "note.txt"), "note");
  EXPECT_TRUE(project::current_lock().held());
  EXPECT_LE(project::current_lock().name().size(), 260u);
  EXPECT_TRUE(project::project_lock_exists(folder));
  project::project_lock_t other;
  EXPECT_TRUE(other.acquire(folder));  // a second instance sees it open
}

TEST_F(opening_test, command_line_modes) {
  const std::string archive = make_archive("Live");
  // Looked for in the log, which names random folders: their names never hold a '-'.
  const std::string password = "s3cret-pw";
  struct row_t {
    string_map_t options;
    std::string command;
    std::string user, hash;
  };
  for (const row_t& row : std::vector<row_t>{
           {{{"/deploy", archive}, {"/open", "/nowhere.zip"}}, "run", "", ""},
           {{{"/connect", archive}, {"/user", "Ann"}, {"/pass", password}}, "connect", "Ann",
            ox::password_hash("Ann", password)},
           {{{"/connect", archive}, {"/user", "Ann"}, {"/hash", "abc"}}, "connect", "Ann", "abc"},
           {{{"/connect", archive}}, "connect", "", ""}}) {
    project::current_lock().release();
    project::current_folder_use().release();
    string_map_t environment = row.options;
    call("parse_cmd_line", environment);
    EXPECT_EQ(env("archive_path"), archive);
    if (row.command == "connect") {
      EXPECT_EQ(environment["username"], row.user);
      EXPECT_EQ(environment["hashword"], row.hash);
    }
  }
  const std::string calls = read_file(log);
  EXPECT_NE(calls.find("deployment run "), std::string::npos) << calls;
  EXPECT_NE(calls.find("deployment connect "), std::string::npos) << calls;
  EXPECT_EQ(calls.find(password), std::string::npos) << calls;
}

TEST_F(opening_test, a_hash_word_handed_over_in_a_file_is_taken_once) {
  const std::string archive = make_archive("Live");
  fun::event_t event;
  host.prepare(event);
  event.environment = {{"connect", "true"}, {"username", "ann"}, {"hashword", "feed"}};
  const std::string line = project::new_instance_arguments(&event, archive);
  const std::size_t start = line.find("/hash_file=\"") + 12;
  const std::string file = line.substr(start, line.find('"', start) - start);
  string_map_t environment{{"/connect", archive}, {"/user", "ann"}, {"/hash_file", file}};
  call("parse_cmd_line", environment);
  EXPECT_EQ(environment["hashword"], "feed");
  EXPECT_FALSE(fs::exists(file));
}

// A start whose project did not open is left with an empty frame: while another instance's frame
// shows (the one whose Open started it), this one closes after its box; alone, it stays.
TEST_F(opening_test, a_start_whose_project_did_not_open_closes_while_another_instance_shows) {
  int closes = 0;
  host.on_close = [&] {
    ++closes;
    return false;  // the frame stays for the rest of the test
  };
  const auto start_fails = [&] {
    kit.expect_message_box("^Parse Cmd Line$", "^Error : Parse Cmd Line : ", IDOK);
    string_map_t environment{{"/open", "missing.zip"}};
    EXPECT_FALSE(call("parse_cmd_line", environment));
    kit.pump_until_idle();
  };
  start_fails();
  EXPECT_EQ(closes, 0) << "closed with no other instance showing";

  const std::string output = kit.folder() + "/other.out";
  const plat::unique_fd_t out(::open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600));
  plat::testkit::child_t other(plat::testkit::spawn_t(
      {FAKE_VARNU, "/title=Other instance", "/host_folder=" + kit.folder() + "/other"}, {}, -1, out.get(), out.get()));
  ASSERT_EQ(other.error(), 0);
  HWND shown = nullptr;
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (!(shown = FindWindowA(nullptr, "Other instance")) || !IsWindowVisible(shown)) {
    ASSERT_TRUE(other.running()) << "the other instance ended: " << read_file(output);
    ASSERT_LT(std::chrono::steady_clock::now(), until) << "the other instance's frame does not show: " << read_file(output);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  start_fails();
  EXPECT_EQ(closes, 1) << "not closed while another instance shows";

  // A project open here (an earlier one stays after the failure): the frame is the user's.
  const int before = closes;
  const std::string archive = make_archive("Kept");
  EXPECT_TRUE(call("parse_cmd_line", string_map_t{{"/open", archive}}));
  start_fails();
  EXPECT_EQ(closes, before) << "closed although its project shows";

  PostMessageA(shown, WM_CLOSE, 0, 0);
  EXPECT_TRUE(other.wait_for(std::chrono::seconds(30))) << "the other instance did not close: " << read_file(output);
}

TEST_F(opening_test, bad_command_lines_report_and_keep_going) {
  kit.expect_message_box("^Parse Cmd Line$", "^Error : Parse Cmd Line : ", IDOK);
  string_map_t environment{{"/open", "missing.zip"}};
  EXPECT_FALSE(call("parse_cmd_line", environment));
  EXPECT_FALSE(environment["error"].empty());
  EXPECT_FALSE(project::current_lock().held());

  kit.expect_message_box("^Parse Cmd Line$", "template name refused", IDOK);
  app::personality.items()["project_template_path"] = "templates/";
  environment = {{"/template", "../../etc/x"}};
  EXPECT_FALSE(call("parse_cmd_line", environment));

  kit.expect_message_box("^Parse Cmd Line$", "refused", IDOK);
  environment = {{"/connect", make_archive("C")}, {"/hash_file", work + "hash-x"}};
  std::ofstream(work + "hash-x") << "x";
  EXPECT_FALSE(call("parse_cmd_line", environment));
  EXPECT_TRUE(fs::exists(work + "hash-x"));

  // A design document is left to the host's own "/open": no project is made, so the host opens,
  // saves and asks about it as its file.
  project::current_lock().release();
  project::current_folder_use().release();
  app::environment.clear();
  environment = {{"/open", work + "design.qdm"}};
  EXPECT_TRUE(call("parse_cmd_line", environment));
  EXPECT_EQ(env("path_project"), "");
  EXPECT_EQ(env("project_name"), "");
  // What the host's open read: a page, and nothing changed since.
  string_map_t page{{"page_class", "page"}}, file{{"file_name", work + "design.qdm"}};
  host.run("@KIV:app_insert_page", page);
  host.run("@KIV:file_save_raw", file);
  host.clear_commands();
  EXPECT_TRUE(call("project_archive_save"));
  EXPECT_TRUE(call("project_archive_save_as"));
  std::vector<std::string> ran;
  for (const fake_host::command_t& command : host.commands()) ran.push_back(command.name);
  EXPECT_EQ(ran, (std::vector<std::string>{"file_save", "file_save_as"}));
  project::state().dirty = true;
  EXPECT_TRUE(call("project_archive_can_close"));  // no box: the host asks
}

// No project and no page, as a failed start leaves the frame: Save and Save As are disabled and
// do nothing (no file dialog, no empty design written); a page made there, or a project, is a
// document to save.
TEST_F(opening_test, without_a_document_save_and_save_as_are_disabled_and_do_nothing) {
  const auto save_enabled = [&] {
    fun::event_t event;
    host.prepare(event);
    event.enabled = true;
    const kiv::event_func_t init = plugin::cpp_func_registry_t::get().event_func_get("project_archive_save_init");
    EXPECT_NE(init, nullptr);
    if (init) init(&event);
    return event.enabled;
  };
  EXPECT_FALSE(save_enabled());
  host.clear_commands();
  EXPECT_TRUE(call("project_archive_save"));
  EXPECT_TRUE(call("project_archive_save_as"));
  EXPECT_TRUE(host.commands().empty());

  string_map_t page{{"page_class", "page"}};
  host.run("@KIV:app_insert_page", page);
  EXPECT_TRUE(save_enabled());
  host.context().remove_all();
  EXPECT_FALSE(save_enabled());
  call("parse_cmd_line");  // an untitled project
  EXPECT_TRUE(save_enabled());
}

TEST_F(opening_test, loading_replaces_the_start_up_project_or_starts_an_instance) {
  call("parse_cmd_line");
  const std::string untitled = env("path_project");
  const std::string a = make_archive("A");
  fun::event_t event;
  host.prepare(event);
  project::load_project_archive(&event, a);
  EXPECT_FALSE(event.result);
  EXPECT_EQ(env("project_name"), "A");
  EXPECT_EQ(host.title(), "Varnu [A]");
  EXPECT_FALSE(fs::exists(untitled));
  const std::string folder = env("path_project");
  EXPECT_TRUE(project::project_lock_exists(folder));

  // Reopening the current archive keeps its folder and the lock.
  std::ofstream(folder + "work.txt") << "kept";
  fun::event_t again;
  host.prepare(again);
  project::load_project_archive(&again, a);
  EXPECT_FALSE(again.result);
  EXPECT_EQ(read_file(folder + "work.txt"), "kept");
  EXPECT_TRUE(project::project_lock_exists(folder));

  // Dirty: a new instance gets the archive and this one keeps its project.
  project::state().dirty = true;
  const std::string b = make_archive("B");
  fun::event_t other;
  host.prepare(other);
  project::load_project_archive(&other, b);
  EXPECT_TRUE(other.result);
  EXPECT_EQ(env("project_name"), "A");
  ASSERT_EQ(host.launches().size(), 1u);
  EXPECT_EQ(host.launches()[0].rfind("/open=\"" + b + "\"  /personality=", 0), 0u) << host.launches()[0];
}

// However the project came, from an archive on the command line or untitled, it has changes only
// when the user made some: unchanged, closing asks nothing and another archive opens here in its
// place; changed, closing asks and another archive goes to a new instance, this one keeping its
// project. The answer is the same for both.
TEST_F(opening_test, an_unchanged_project_gives_way_to_another_here_however_it_came) {
  const std::string a = make_archive("A"), b = make_archive("B"), c = make_archive("C");
  const auto load = [&](const std::string& archive) {
    fun::event_t event;
    host.prepare(event);
    project::load_project_archive(&event, archive);
    return event.result;
  };
  for (const auto& [label, options] : std::vector<std::pair<std::string, string_map_t>>{
           {"started on an archive", {{"/open", a}}}, {"started untitled", {}}}) {
    project::current_lock().release();
    project::current_folder_use().release();
    project::state() = {};
    EXPECT_TRUE(call("parse_cmd_line", string_map_t(options))) << label;
    const std::string first = env("path_project");
    EXPECT_TRUE(call("project_archive_can_close")) << label;  // no box: unchanged
    const std::size_t launches = host.launches().size();
    EXPECT_FALSE(load(b)) << label << ": not opened here";
    EXPECT_EQ(host.launches().size(), launches) << label << ": an instance was started";
    EXPECT_EQ(env("project_name"), "B") << label;
    EXPECT_EQ(host.title(), "Varnu [B]") << label;
    EXPECT_FALSE(fs::exists(first)) << label << ": the first project's folder stays";
    EXPECT_FALSE(project::project_lock_exists(first)) << label << ": the first project stays locked";
    EXPECT_TRUE(call("project_archive_can_close")) << label;

    host.context().begin_operation("edit");
    host.context().create_instance("object")->insert();
    host.context().commit_operation();
    kit.expect_message_box("^Save changes$", "^Save changes to B\\?$", IDCANCEL);
    EXPECT_FALSE(call("project_archive_can_close")) << label;
    EXPECT_TRUE(load(c)) << label;
    ASSERT_EQ(host.launches().size(), launches + 1) << label << ": no instance started for the changed project";
    EXPECT_EQ(host.launches().back().rfind("/open=\"" + c + "\"", 0), 0u) << host.launches().back();
    EXPECT_EQ(env("project_name"), "B") << label;
    // Unchanged again for the next start, saved elsewhere: the project's folder keeps the
    // archive's design, as after a close that saved nothing.
    string_map_t saved{{"file_name", work + "saved.qdm"}};
    host.run("@KIV:file_save_raw", saved);
  }
}

TEST_F(opening_test, an_archive_that_fails_to_unpack_leaves_the_current_project) {
  const std::string a = make_archive("A");
  call("parse_cmd_line", string_map_t{{"/open", a}});
  const std::string folder = env("path_project");
  std::ofstream(work + "Bad.zip") << "not an archive";
  kit.expect_message_box("^Project Error$", "^Error opening project '" + work + "Bad.zip' : ", IDOK);
  fun::event_t event;
  host.prepare(event);
  event.environment["override_project_name"] = "X";
  EXPECT_ANY_THROW(project::load_project_archive(&event, work + "Bad.zip"));
  EXPECT_EQ(env("project_name"), "A");
  EXPECT_EQ(env("path_project"), folder);
  EXPECT_TRUE(project::project_lock_exists(folder));
  EXPECT_FALSE(project::project_lock_exists(project::project_folder_in(host.data_folder(), work + "Bad.zip").folder));
  EXPECT_FALSE(fs::exists(project::project_folder_in(host.data_folder(), work + "Bad.zip").folder));
  EXPECT_TRUE(project::state().temporary_archive.empty());
}

// Open of an archive that does not unpack, from the File menu: one box says why, the handler fails
// with the reason, and the current project stays.
TEST_F(opening_test, open_of_a_damaged_archive_says_why_once) {
  const std::string a = make_archive("A");
  call("parse_cmd_line", string_map_t{{"/open", a}});
  const std::string folder = env("path_project");
  std::ofstream(work + "Bad.zip") << "not an archive";
  kit.expect_modal(plat::commdlg::kind_open, "", "", plat::commdlg::accept(work + "Bad.zip"));
  kit.expect_message_box("^Project Error$", "^Error opening project '" + work + "Bad.zip' : ", IDOK);
  string_map_t environment;
  EXPECT_FALSE(call("project_archive_load", environment));
  EXPECT_FALSE(environment["error"].empty());
  EXPECT_TRUE(kit.unused_answers().empty());
  EXPECT_EQ(env("project_name"), "A");
  EXPECT_EQ(env("path_project"), folder);
  EXPECT_TRUE(project::project_lock_exists(folder));
}

// A project another instance holds is not opened here: the holder comes forward; only when its
// frame is not found is the user told. With changes here, which would have the project opened in
// a new instance, the holder comes forward likewise: no instance is started only to find it.
TEST_F(opening_test, a_project_held_elsewhere_is_not_opened_from_a_running_instance) {
  const std::string a = make_archive("A");
  call("parse_cmd_line", string_map_t{{"/open", a}});
  const std::string folder = env("path_project");
  const std::string b = make_archive("B");
  project::project_lock_t elsewhere;
  elsewhere.acquire(project::project_folder_in(host.data_folder(), b).folder);
  kit.expect_message_box("^Project Open$", "^Project 'B' is open in another window\\.$", IDOK);
  fun::event_t event;
  host.prepare(event);
  project::load_project_archive(&event, b);
  EXPECT_TRUE(event.result);
  EXPECT_EQ(env("project_name"), "A");
  EXPECT_EQ(env("path_project"), folder);
  EXPECT_TRUE(project::current_lock().held());
  EXPECT_TRUE(project::project_lock_exists(folder));

  // With the holder's frame found, that frame coming to the front is the whole answer: no box
  // comes over it.
  const HWND holder = CreateWindowExA(0, "STATIC", "Varnu [B]", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 100, 100,
                                      nullptr, nullptr, nullptr, nullptr);
  ASSERT_NE(holder, nullptr);
  SetForegroundWindow(host.main_frame());
  fun::event_t again;
  host.prepare(again);
  project::load_project_archive(&again, b);
  EXPECT_TRUE(again.result);
  EXPECT_EQ(GetForegroundWindow(), holder);
  EXPECT_EQ(env("project_name"), "A");

  project::state().dirty = true;
  SetForegroundWindow(host.main_frame());
  const std::size_t launches = host.launches().size();
  fun::event_t changed;
  host.prepare(changed);
  project::load_project_archive(&changed, b);
  EXPECT_TRUE(changed.result);
  EXPECT_EQ(GetForegroundWindow(), holder);
  EXPECT_EQ(host.launches().size(), launches) << "an instance was started to find the project";
  EXPECT_EQ(env("project_name"), "A");
  project::state().dirty = false;
  DestroyWindow(holder);
  elsewhere.release();
  EXPECT_FALSE(project::project_lock_exists(project::project_folder_in(host.data_folder(), b).folder));
}

TEST_F(opening_test, a_stale_folder_in_the_way_is_kept_aside) {
  const std::string a = make_archive("A");
  const std::string folder = project::project_folder_in(host.data_folder(), a).folder;
  fs::create_directories(folder);
  std::ofstream(folder + "stale.txt") << "left by a crash";
  call("parse_cmd_line", string_map_t{{"/open", a}});
  EXPECT_FALSE(fs::exists(folder + "stale.txt"));
  EXPECT_EQ(read_file(ox::strip_trailing_backslash(folder) + ".old0/stale.txt"), "left by a crash");
  EXPECT_TRUE(in_use(folder));

  // One that an instance holds (its named lock unseen here: another runtime folder) stays where it
  // is, and the open says why.
  const std::string b = make_archive("B");
  const std::string used = project::project_folder_in(host.data_folder(), b).folder;
  project::folder_use_t elsewhere;
  ASSERT_TRUE(project::make_project_folder(used, elsewhere));
  std::ofstream(used + "data.qdm") << "their work";
  kit.expect_message_box("^Parse Cmd Line$", "cannot move .* aside : another instance uses it", IDOK);
  EXPECT_FALSE(call("parse_cmd_line", string_map_t{{"/open", b}}));
  EXPECT_EQ(read_file(used + "data.qdm"), "their work");
  EXPECT_EQ(env("archive_path"), a) << "the project stays";

  // One that a window on a kept design holds (shared): the project opens in a folder beside it,
  // named by no box, and the kept design stays as it is.
  const std::string c = make_archive("C");
  const std::string kept = project::project_folder_in(host.data_folder(), c).folder;
  fs::create_directories(kept);
  std::ofstream(kept + "data.qdm") << "the kept design";
  project::mark_project_folder(kept);
  project::recorded_save_t(kept, saved(c, c, 1, true, true));
  project::folder_use_t window;
  ASSERT_TRUE(window.take(kept, true));
  project::state() = {};
  EXPECT_TRUE(call("parse_cmd_line", string_map_t{{"/open", c}}));
  EXPECT_EQ(env("archive_path"), c);
  EXPECT_EQ(env("path_project"), ox::strip_trailing_backslash(kept) + ".old0/");
  EXPECT_TRUE(kit.unused_answers().empty()) << "a box";
  EXPECT_EQ(read_file(kept + "data.qdm"), "the kept design");
  EXPECT_EQ(project::read_save_record(kept).shape, project::record_shape_t::record);
}

TEST_F(opening_test, recent_files) {
  app::preferences.items()["recent_file_3"] = "/d.zip";
  kiv::ref_t<kiv::application_if> application;
  {
    fun::event_t event;
    host.prepare(event);
    application = event.get_application();
  }
  for (const char* path : {"/c.zip", "/b.zip", "/a.zip", "/b.zip"}) project::set_current_project("p", path, application.get());
  EXPECT_EQ(pref("recent_file_0"), "/b.zip");
  EXPECT_EQ(pref("recent_file_1"), "/a.zip");
  EXPECT_EQ(pref("recent_file_2"), "/c.zip");
  EXPECT_EQ(pref("recent_file_3"), "/d.zip");

  // The menu stops at the first gap; a ';' in a path cannot add keys, and the entry opens by number.
  app::preferences.items()["recent_file_1"] = "/x;execute:@DLL:evil.dll:f;.zip";
  app::preferences.items()["recent_file_2"] = "";
  string_map_t environment;
  call("recent_file_menu", environment);
  EXPECT_EQ(environment["region_0"], "label:/b.zip;execute:@DLL:project.dll:launch_recent_file;number:0;");
  const auto keys = kiv::parse_arguments(environment["region_1"]);
  EXPECT_EQ(keys.at("execute"), "@DLL:project.dll:launch_recent_file");
  EXPECT_EQ(keys.at("number"), "1");
  EXPECT_EQ(environment.count("region_2"), 0u);
  EXPECT_EQ(environment.count("region_3"), 0u);
}

TEST_F(opening_test, save_rewrites_the_archive_and_a_failed_rewrite_stays_dirty) {
  const std::string a = make_archive("A", "first");
  call("parse_cmd_line", string_map_t{{"/open", a}});
  const std::string folder = env("path_project");
  std::ofstream(folder + "note.txt") << "second";
  project::state().dirty = true;
  EXPECT_TRUE(call("project_archive_save"));
  EXPECT_FALSE(project::state().dirty);
  ox::unpack_archive(a, work + "check/");
  EXPECT_EQ(read_file(work + "check/note.txt"), "second");

  std::ofstream(folder + "note.txt") << "third";
  ox::archive_hooks::set_rewrite_fault([](const std::string& step) {
    if (step == "rename") throw ox::exception_t("disk gone");
  });
  kit.expect_message_box("^Project Save$", "disk gone", IDOK);
  EXPECT_FALSE(call("project_archive_save"));
  EXPECT_TRUE(project::state().dirty);

  // The close check asks while dirty; Cancel keeps the application open, and so does a Yes whose
  // save fails, saying why.
  kit.expect_message_box("^Save changes$", "^Save changes to A\\?$", IDCANCEL);
  EXPECT_FALSE(call("project_archive_can_close"));
  kit.expect_message_box("^Save changes$", "", IDYES);
  kit.expect_message_box("^Project Save$", "disk gone", IDOK);
  EXPECT_FALSE(call("project_archive_can_close"));
  EXPECT_TRUE(project::state().dirty);
  kit.expect_message_box("^Save changes$", "", IDNO);
  EXPECT_TRUE(call("project_archive_can_close"));
  // Yes with a working disk saves, then lets the application close.
  ox::archive_hooks::set_rewrite_fault(nullptr);
  kit.expect_message_box("^Save changes$", "", IDYES);
  EXPECT_TRUE(call("project_archive_can_close"));
  EXPECT_FALSE(project::state().dirty);
  ox::unpack_archive(a, work + "again/");
  EXPECT_EQ(read_file(work + "again/note.txt"), "third");

  // A Save As whose archive was not written, after the document save wrote the changed design:
  // no archive holds the change, and closing asks.
  string_map_t page{{"page_class", "page"}};
  host.run("@KIV:app_insert_page", page);
  ox::archive_hooks::set_rewrite_fault([](const std::string& step) {
    if (step == "rename") throw ox::exception_t("disk gone");
  });
  kit.expect_modal(plat::commdlg::kind_save, "", "", plat::commdlg::accept(work + "B.zip"));
  kit.expect_message_box("^Project Save As$", "disk gone", IDOK);
  EXPECT_FALSE(call("project_archive_save_as"));
  EXPECT_TRUE(kit.unused_answers().empty()) << "Save As said nothing";
  EXPECT_FALSE(fs::exists(work + "B.zip"));
  kit.expect_message_box("^Save changes$", "^Save changes to A\\?$", IDCANCEL);
  EXPECT_FALSE(call("project_archive_can_close"));
  EXPECT_TRUE(kit.unused_answers().empty()) << "closing asked nothing";
}

// Another's change of the archive that only its change time tells: its last byte written in
// place, its size and modification time as they were.
void write_in_place_keeping_the_time(const std::string& a) {
  struct stat before {};
  ASSERT_EQ(::stat(a.c_str(), &before), 0);
  std::this_thread::sleep_for(std::chrono::milliseconds(20));  // past the clock's tick
  const plat::unique_fd_t fd(::open(a.c_str(), O_WRONLY | O_CLOEXEC));
  ASSERT_TRUE(fd);
  ASSERT_EQ(::pwrite(fd.get(), "Z", 1, before.st_size - 1), 1);
  const struct timespec times[2] = {before.st_atim, before.st_mtim};
  ASSERT_EQ(::futimens(fd.get(), times), 0);
}

// Another program or user wrote the archive since this instance opened it: Save asks first, and
// Cancel leaves the archive as the other wrote it. Written in place with its size and modification
// time put back, only the change time tells.
TEST_F(opening_test, save_asks_before_writing_over_an_archive_changed_on_disk) {
  struct case_t {
    const char* what;
    std::function<void(const std::string&)> change;
  };
  const std::vector<case_t> cases = {
      {"written in place, its modification time put back", write_in_place_keeping_the_time},
      {"replaced by a copy",
       [](const std::string& a) {
         fs::copy_file(a, a + ".copy");
         fs::rename(a + ".copy", a);
       }},
  };
  for (const case_t& c : cases) {
    SCOPED_TRACE(c.what);
    project::state() = {};
    project::current_lock().release();
    project::current_folder_use().release();
    const std::string a = make_archive(std::string("A") + std::to_string(&c - cases.data()), "first");
    call("parse_cmd_line", string_map_t{{"/open", a}});
    c.change(a);
    const std::string changed = read_file(a);
    project::state().dirty = true;
    kit.expect_message_box("^Project Save$", "has changed on disk", IDCANCEL);
    EXPECT_FALSE(call("project_archive_save"));
    EXPECT_TRUE(kit.unused_answers().empty()) << "saved without asking";
    EXPECT_EQ(read_file(a), changed);
    EXPECT_TRUE(project::state().dirty);
    // Yes writes over it; the next save, with nothing changed on disk, asks nothing.
    kit.expect_message_box("^Project Save$", "has changed on disk", IDYES);
    EXPECT_TRUE(call("project_archive_save"));
    EXPECT_NE(read_file(a), changed);
    project::state().dirty = true;
    EXPECT_TRUE(call("project_archive_save"));
  }
}

// Another's change of the archive during a save that then fails (at its rename), made before or
// after the save gave the archive its backup's name, is not taken for the save's own: the next
// save asks, and Cancel keeps the change.
TEST_F(opening_test, a_change_by_another_during_a_failed_save_is_not_taken_for_the_saves_own) {
  for (const std::string when : {"pack", "keep_bak", "rename"}) {
    SCOPED_TRACE(when);
    project::state() = {};
    project::current_lock().release();
    const std::string a = make_archive("during_" + when, "first");
    call("parse_cmd_line", string_map_t{{"/open", a}});
    project::state().dirty = true;
    ox::archive_hooks::set_rewrite_fault([&](const std::string& step) {
      if (step == when) write_in_place_keeping_the_time(a);
      if (step == "rename") throw ox::exception_t("disk gone");
    });
    kit.expect_message_box("^Project Save$", "disk gone", IDOK);
    EXPECT_FALSE(call("project_archive_save"));
    ox::archive_hooks::set_rewrite_fault(nullptr);
    const std::string changed = read_file(a);
    kit.expect_message_box("^Project Save$", "has changed on disk", IDCANCEL);
    EXPECT_FALSE(call("project_archive_save"));
    EXPECT_TRUE(kit.unused_answers().empty()) << "saved over the change without asking";
    EXPECT_EQ(read_file(a), changed);
  }
}

// Text that a box's pattern matches as it is.
std::string literally(const std::string& text) {
  return std::regex_replace(text, std::regex(R"([.^$|()\[\]{}*+?\\])"), R"(\$&)");
}

// Saves of the project killed part-way (SIGKILL in a child process: one as libzip writes, one
// once the old archive has its second name) left their files beside the archive. The open removes
// them without a box, but for a whole new archive that no kept design stands for, which the next
// save takes. The user's own files of every shape such a name has (six-letter words, twelve
// letters, the names of an older save, another archive's save name, a copy of a save's own folder
// or file by its name and a word more) stay through the open and the next save as they were.
TEST_F(opening_test, what_a_killed_save_left_beside_the_archive_goes_at_the_open) {
  const std::string a = make_archive("A", "first");
  const std::string own = fs::path(ox::create_own_file(a, ".tmp")).filename().string();
  fs::remove(work + own);
  // The twelve letters of a save's name of B.zip, which make none of A.zip's.
  const std::string of_b = fs::path(ox::create_own_file(work + "B.zip", ".tmp")).filename().string();
  fs::remove(work + of_b);
  const std::string b_mark = of_b.substr(std::string("B.zip.").size(), 12);
  const std::vector<std::string> users = {".friday.bak",  ".backup.bak",        ".monday.bak",       ".before.tmp",
                                          ".before.tmp.monday", ".Ab12Cd.tmp",  ".Ab12Cd.tmp.Xy34Zw", ".Qw56Er.bak",
                                          ".fridaysunday.tmp",  ".backupbackup.bak", ".notes.tmp",
                                          own.substr(5) + ".backup", own.substr(5) + ".Xy34Zw",
                                          "." + b_mark + ".tmp", "." + b_mark + ".bak"};
  for (const std::string& name : users) std::ofstream(a + name) << "the user's " << name;
  const std::string killed = work + "killed/";
  ox::unpack_archive(make_archive("Killed", "the killed save's"), killed);
  for (const char* step : {"write", "rename"}) {
    plat::testkit::child_t child = plat::testkit::child_t::fork([&] {
      ox::archive_hooks::set_rewrite_fault([&](const std::string& at) {
        if (at == step) ::raise(SIGKILL);
      });
      try {
        ox::write_archive(a, killed);
      } catch (...) {
      }
      ::_exit(0);
    });
    const int status = child.wait();
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << step << ": " << status;
  }
  const ox::save_leftovers_t left = ox::save_leftovers(a);
  ASSERT_EQ(left.files.size(), 2u);
  ASSERT_EQ(left.whole.size(), 1u) << "the save killed before its rename left its new archive whole";
  // No kept design stands for the whole one here (its folder went elsewhere, say, while this
  // archive was away): the open keeps it, which may be a save's only copy of its work, and removes
  // the rest.
  call("parse_cmd_line", string_map_t{{"/open", a}});
  EXPECT_EQ(env("archive_path"), a);
  EXPECT_EQ(ox::save_leftovers(a).files, left.whole);
  for (const std::string& name : users) EXPECT_EQ(read_file(a + name), "the user's " + name) << name;
  project::state().dirty = true;
  EXPECT_TRUE(call("project_archive_save"));
  for (const std::string& name : users) EXPECT_EQ(read_file(a + name), "the user's " + name) << name;
  EXPECT_TRUE(ox::save_leftovers(a).files.empty()) << "a save of the project takes it";

  // Where a kept design of this archive stands for it, the open removes it.
  plat::testkit::child_t again = plat::testkit::child_t::fork([&] {
    ox::archive_hooks::set_rewrite_fault([&](const std::string& at) {
      if (at == "rename") ::raise(SIGKILL);
    });
    ox::write_archive(a, killed);
    ::_exit(0);
  });
  ASSERT_TRUE(WIFSIGNALED(again.wait()));
  ASSERT_EQ(ox::save_leftovers(a).whole.size(), 1u);
  project::current_lock().release();
  project::current_folder_use().release();
  const std::string kept = ox::strip_trailing_backslash(project::project_folder_in(host.data_folder(), a).folder) + ".old7/";
  fs::create_directories(kept);
  std::ofstream(kept + "data.qdm") << "the killed save's design";
  project::mark_project_folder(kept);
  project::recorded_save_t(kept, saved(a, a, 1, true, true));
  kit.expect_message_box("^Project Open$", "", IDCANCEL);
  call("parse_cmd_line", string_map_t{{"/open", a}});
  EXPECT_TRUE(kit.unused_answers().empty());
  EXPECT_TRUE(ox::save_leftovers(a).files.empty());
}

// How the program ended with the project open, in a child process opening it (SIGKILL at a step of
// its save, or an end without one), and what came to the archive since, before it is opened again.
struct ending_t {
  const char* what;
  bool change;               // the design changed before it ended
  // The save's step it was killed at ("document": as the host starts writing the design); "" for
  // a save that finished, nullptr for none.
  const char* save;
  bool replaced;             // another copy of the project put over the archive since
  bool kept;                 // the folder then holds work that no archive holds
};

// A folder is kept for the user only where a save with work began and its new archive never took
// the archive's place, as the save's own record tells. A kill without a save, or after a save that
// finished, with the archive replaced since by another copy, leaves nothing to tell, nor does a save
// of an unchanged project killed at any step; their folders go at the next clean-up. A changed
// project's save killed at any step before its archive is in place keeps the folder through every
// clean-up, named at each open until the user discards it.
TEST_F(opening_test, a_folder_is_kept_only_where_a_save_with_work_did_not_finish) {
  const std::vector<ending_t> endings = {
      {"no save, the archive replaced since", true, nullptr, true, false},
      {"a save that finished, the archive replaced since", true, "", true, false},
      {"an unchanged project's save killed while libzip writes", false, "write", false, false},
      {"an unchanged project's save killed after libzip's rename", false, "verify", false, false},
      {"an unchanged project's save killed after the backup link", false, "rename", false, false},
      {"a changed project's save killed before its design was written", true, "document", false, false},
      {"a changed project's save killed before its pack", true, "pack", false, true},
      {"a changed project's save killed while libzip writes", true, "write", false, true},
      {"a changed project's save killed after libzip's rename", true, "verify", false, true},
      {"a changed project's save killed after the backup link", true, "rename", false, true},
      {"a changed project's save killed once its new archive is in place", true, "placed", false, false},
  };
  const std::string base = host.data_folder();
  for (const ending_t& e : endings) {
    SCOPED_TRACE(e.what);
    const std::string a = make_archive("E" + std::to_string(&e - endings.data()), "first");
    const std::string folder = project::project_folder_in(base, a).folder, aside = ox::strip_trailing_backslash(folder);
    plat::testkit::child_t child = plat::testkit::child_t::fork([&] {
      call("parse_cmd_line", string_map_t{{"/open", a}});
      if (e.change) {
        string_map_t page{{"page_class", "page"}};
        host.run("@KIV:app_insert_page", page);
        project::state().dirty = true;
      }
      if (e.save) {
        ox::archive_hooks::set_rewrite_fault([&](const std::string& step) {
          if (step == e.save) ::raise(SIGKILL);
        });
        host.before_command = [&](const std::string& name) {
          if (name == "file_save_raw" && std::string(e.save) == "document") ::raise(SIGKILL);
        };
        call("project_archive_save");
      }
      ::_exit(0);
    });
    const int status = child.wait();
    if (e.save && *e.save)
      ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << status;
    else
      ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    const std::string design = read_file(folder + "data.qdm");
    // The save's record says whether the project had changes, whatever its design's bytes.
    // Once its new archive is in place, the save is settled: its record went with it.
    if (e.save && *e.save) {
      const project::record_read_t read = project::read_save_record(folder);
      if (std::string(e.save) == "placed") {
        EXPECT_EQ(read.shape, project::record_shape_t::none);
      } else {
        ASSERT_EQ(read.shape, project::record_shape_t::record);
        EXPECT_EQ(read.record.work, e.change);
      }
    }
    if (e.replaced) fs::rename(make_archive("Other", "another copy"), a);
    EXPECT_EQ(project::clean_stale_project_folders(base), e.kept ? 0 : 1);
    EXPECT_EQ(fs::exists(folder), e.kept);
    ASSERT_TRUE(fs::exists(folder) || !e.kept);

    const std::string named = "^" + literally("A save of " + a + " began on ") + ".* and did not finish\\. " +
                              literally("The design it was writing is kept in " + aside + ".old0/ and may hold work that " +
                                        a + " lacks.") + "\n\nYes opens .*";
    for (const INT_PTR answer : {IDCANCEL, IDNO}) {
      project::state() = {};
      project::current_lock().release();
      project::current_folder_use().release();
      if (e.kept) kit.expect_message_box("^Project Open$", named, answer);
      call("parse_cmd_line", string_map_t{{"/open", a}});
      EXPECT_TRUE(kit.unused_answers().empty()) << "the open named no kept design";
      EXPECT_EQ(env("archive_path"), a);
      EXPECT_TRUE(ox::save_leftovers(a).files.empty());
      if (!e.kept) break;
      // Kept through the clean-ups until the user discards it.
      project::clean_stale_project_folders(base);
      if (answer == IDCANCEL) {
        EXPECT_EQ(read_file(aside + ".old0/data.qdm"), design);
      }
      EXPECT_EQ(fs::exists(aside + ".old0"), answer == IDCANCEL);
    }
    EXPECT_FALSE(fs::exists(aside + ".old0"));
    project::current_lock().release();
    project::current_folder_use().release();
    project::clean_stale_project_folders(base);
    for (const auto& entry : fs::directory_iterator(base))
      EXPECT_FALSE(entry.is_directory()) << entry.path() << " is left";
  }
}

// The box's way back: Yes opens the kept design in an instance of its own, where its pages can be
// copied into the project; the folder stays until discarded. A Save As to another archive killed
// while it packs keeps the folder it saves from likewise, named at the opens of both archives.
TEST_F(opening_test, a_kept_design_opens_in_an_instance_of_its_own_or_is_discarded) {
  const std::string a = make_archive("A", "first"), b = work + "B.zip";
  const std::string base = host.data_folder();
  const std::string folder = project::project_folder_in(base, a).folder, aside = ox::strip_trailing_backslash(folder);
  plat::testkit::child_t child = plat::testkit::child_t::fork([&] {
    call("parse_cmd_line", string_map_t{{"/open", a}});
    string_map_t page{{"page_class", "page"}};
    host.run("@KIV:app_insert_page", page);
    kit.expect_modal(plat::commdlg::kind_save, "", "", plat::commdlg::accept(b));
    ox::archive_hooks::set_rewrite_fault([](const std::string& step) {
      if (step == "write") ::raise(SIGKILL);
    });
    call("project_archive_save_as");
    ::_exit(0);
  });
  const int status = child.wait();
  ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << status;
  const std::string design = read_file(folder + "data.qdm");
  ASSERT_FALSE(fs::exists(b));

  // B was never written: its kept design is A's, named at A's open and at no other.
  ASSERT_FALSE(ox::save_leftovers(b).files.empty()) << "the Save As left nothing of its own beside B";
  const std::string named = "^" + literally("A save of " + b + " began on ") + ".*" + literally(aside + ".old0/");
  kit.expect_message_box("^Project Open$", named, IDYES);
  call("parse_cmd_line", string_map_t{{"/open", a}});
  EXPECT_TRUE(kit.unused_answers().empty()) << "the open named no kept design";
  ASSERT_EQ(host.launches().size(), 1u);
  EXPECT_EQ(host.launches()[0].rfind("/open=\"" + aside + ".old0/data.qdm\"", 0), 0u) << host.launches()[0];
  EXPECT_EQ(read_file(aside + ".old0/data.qdm"), design);

  const auto open_afresh = [&](const std::string& archive) {
    project::state() = {};
    project::current_lock().release();
    project::current_folder_use().release();
    call("parse_cmd_line", string_map_t{{"/open", archive}});
  };
  open_afresh(make_archive("Other"));
  EXPECT_TRUE(fs::exists(aside + ".old0/data.qdm")) << "another project's open took it";
  kit.expect_message_box("^Project Open$", named, IDNO);
  open_afresh(a);
  EXPECT_TRUE(kit.unused_answers().empty()) << "the open named no kept design";
  for (const char* left : {".old0", ".old0.save", ".old0.project"})
    EXPECT_FALSE(fs::exists(aside + left)) << left;
  EXPECT_TRUE(ox::save_leftovers(b).files.empty()) << "what the Save As left beside B stays";
}

// A kept design belongs to the archive its save wrote: another project of the same file name, in
// another folder, opens without a box and cannot discard it. Where that archive is gone (the
// project moved), its open where it went offers it as its own, and any other open as the work of
// the project that was there, which only Yes to a plain question discards.
TEST_F(opening_test, a_kept_design_is_offered_to_its_own_project_alone_while_that_one_is_there) {
  fs::create_directories(work + "a");
  fs::create_directories(work + "b");
  const std::string a = work + "a/show.zip", b = work + "b/show.zip";
  fs::rename(make_archive("show_a"), a);
  fs::rename(make_archive("show_b"), b);
  const std::string folder = project::project_folder_in(host.data_folder(), a).folder;
  plat::testkit::child_t child = plat::testkit::child_t::fork([&] {
    call("parse_cmd_line", string_map_t{{"/open", a}});
    string_map_t page{{"page_class", "page"}};
    host.run("@KIV:app_insert_page", page);
    ox::archive_hooks::set_rewrite_fault([](const std::string& step) {
      if (step == "write") ::raise(SIGKILL);
    });
    call("project_archive_save");
    ::_exit(0);
  });
  ASSERT_TRUE(WIFSIGNALED(child.wait()));
  const std::string design = read_file(folder + "data.qdm");
  const auto open_afresh = [&](const std::string& archive) {
    project::state() = {};
    project::current_lock().release();
    project::current_folder_use().release();
    call("parse_cmd_line", string_map_t{{"/open", archive}});
    EXPECT_EQ(env("archive_path"), archive);
    EXPECT_TRUE(kit.unused_answers().empty()) << "no box named the kept design";
  };
  open_afresh(b);
  const std::string kept = ox::strip_trailing_backslash(folder) + ".old0/";
  EXPECT_EQ(read_file(folder + "data.qdm"), design) << "the namesake's open took it";
  kit.expect_message_box("^Project Open$", "^" + literally("A save of " + a + " began on ") + ".*" + literally(" lacks."),
                         IDCANCEL);
  open_afresh(a);
  // The project moved: its archive is gone from where the save wrote it. Another project's open
  // offers the design as the work of the project that was there, which No does not discard: it asks,
  // and No to that keeps it.
  const std::string moved = work + "moved/show.zip";
  fs::create_directories(work + "moved");
  fs::rename(a, moved);
  const std::string orphan =
      "^" + literally("A save of " + a + " began on ") + ".* and did not finish\\. " +
      literally("The design it was writing is kept in " + kept + ". It is the work of the project that was at " + a +
                ", which is not found: " + a + " is not there now (moved, renamed or deleted, or on a disk or in a "
                "folder that is away). The design may hold work that no project here holds.\n\nYes opens that "
                "design in a window of its own, from which its pages can be copied into any project. No asks before "
                "discarding it. Cancel keeps it until the next open.") + "$";
  const std::string plainly = "^" + literally("Discard the design kept in " + kept + "?\n\nIt holds the work of the "
                                              "project that was at " + a + ", which may be found again, and it may be "
                                              "the only copy of that work: discarded, the design and its work are gone "
                                              "for good.") + "$";
  kit.expect_message_box("^Project Open$", orphan, IDNO);
  kit.expect_message_box("^Discard Kept Design$", plainly, IDNO);
  open_afresh(b);
  EXPECT_EQ(read_file(kept + "data.qdm"), design) << "No took it";
  // Where it went, its open offers it as the project's own.
  kit.expect_message_box("^Project Open$",
                         "^" + literally("A save of " + a + " began on ") + ".*" +
                             literally(" and may hold work that " + moved + " lacks. That save was of the project when "
                                       "it was at " + a + ".\n\nYes opens that design in a window of its own, where "
                                       "you can copy its pages into this project. No discards it and the work it "
                                       "holds, for good."),
                         IDCANCEL);
  open_afresh(moved);
  // Yes to the plain question discards it.
  kit.expect_message_box("^Project Open$", orphan, IDNO);
  kit.expect_message_box("^Discard Kept Design$", plainly, IDYES);
  open_afresh(b);
  EXPECT_FALSE(fs::exists(kept));
}

// A save whose new archive took the archive's place is settled once an open sees it there, killed
// before its record went: no box then or after the next save, and no record or folder stays.
TEST_F(opening_test, a_save_that_landed_stays_landed) {
  const std::string a = make_archive("A", "first");
  const std::string base = host.data_folder();
  const std::string folder = project::project_folder_in(base, a).folder;
  plat::testkit::child_t child = plat::testkit::child_t::fork([&] {
    call("parse_cmd_line", string_map_t{{"/open", a}});
    string_map_t page{{"page_class", "page"}};
    host.run("@KIV:app_insert_page", page);
    // The save's record as a kill right after the archive's rename leaves it.
    ox::archive_hooks::set_rewrite_fault([&](const std::string& step) {
      if (step != "placed") return;
      project::recorded_save_t left(folder, saved(a, a, 1, true, true));
      left.archive_whole(*ox::file_stamp(a));
      ::raise(SIGKILL);
    });
    call("project_archive_save");
    ::_exit(0);
  });
  ASSERT_TRUE(WIFSIGNALED(child.wait()));
  ASSERT_EQ(project::read_save_record(folder).shape, project::record_shape_t::record);
  for (int open = 0; open < 2; ++open) {
    SCOPED_TRACE(open == 0 ? "the open after the kill" : "the open after the next save");
    project::state() = {};
    project::current_lock().release();
    project::current_folder_use().release();
    call("parse_cmd_line", string_map_t{{"/open", a}});
    EXPECT_EQ(env("archive_path"), a);
    EXPECT_TRUE(kit.unused_answers().empty());
    std::vector<std::string> left;
    for (const auto& entry : fs::directory_iterator(base)) left.push_back(entry.path().filename().string());
    std::sort(left.begin(), left.end());
    const std::string name = fs::path(ox::strip_trailing_backslash(folder)).filename().string();
    EXPECT_EQ(left, (std::vector<std::string>{"." + name + ".project", name})) << "beside the project's folder";
    project::state().dirty = true;
    EXPECT_TRUE(call("project_archive_save"));
  }
}

// Whatever lies at a kept folder's record name, the open goes on: the project opens, the design is
// offered saying what is known (no date), and nothing is written through a link. Likewise where
// it lies at the name of the folder the open makes.
TEST_F(opening_test, the_open_goes_on_whatever_lies_at_the_records_name) {
  const std::string target = kit.folder() + "/elsewhere";
  struct case_t {
    const char* what;
    std::function<void(const std::string& at)> make;
    const char* was;  // what lay at the record's name, as the box says it once the folder moved
  };
  const std::vector<case_t> cases = {
      {"a folder", [](const std::string& at) { fs::create_directory(at); std::ofstream(at + "/x") << "x"; }, "was a folder"},
      {"a link to a file", [&](const std::string& at) { fs::create_symlink(target, at); }, "was a link"},
      {"garbage", [](const std::string& at) { std::ofstream(at) << "\x01garbage"; }, "was cut short"},
  };
  const std::string base = host.data_folder();
  for (const case_t& c : cases) {
    SCOPED_TRACE(c.what);
    std::ofstream(target) << "not the program's";
    const std::string a = make_archive("R" + std::to_string(&c - cases.data()));
    const std::string folder = project::project_folder_in(base, a).folder, aside = ox::strip_trailing_backslash(folder);
    plat::testkit::child_t child = plat::testkit::child_t::fork([&] {
      call("parse_cmd_line", string_map_t{{"/open", a}});
      string_map_t page{{"page_class", "page"}};
      host.run("@KIV:app_insert_page", page);
      ox::archive_hooks::set_rewrite_fault([](const std::string& step) {
        if (step == "write") ::raise(SIGKILL);
      });
      call("project_archive_save");
      ::_exit(0);
    });
    ASSERT_TRUE(WIFSIGNALED(child.wait()));
    const std::string record = project::beside_folder(folder, ".save");
    fs::remove(record);
    c.make(record);

    // The box says what lay there, where (the record's name before the open set the folder aside),
    // with no date and no project; Cancel keeps it for the next open.
    const std::string said = "^" + literally("A design is kept in " + aside + ".old0/, but the record of the save that "
                                             "left it cannot be trusted: before the folder was moved, its record, " +
                                             record + ", " + c.was + ". Whose work the design holds, and whether "
                                             "that save finished, is not known.\n\nYes opens that design in a window "
                                             "of its own, from which its pages can be copied into any project.");
    const auto open_afresh = [&] {
      project::state() = {};
      project::current_lock().release();
      project::current_folder_use().release();
      call("parse_cmd_line", string_map_t{{"/open", a}});
      EXPECT_EQ(env("archive_path"), a) << "the project did not open";
      EXPECT_TRUE(kit.unused_answers().empty()) << "not offered";
      EXPECT_EQ(read_file(target), "not the program's");
    };
    kit.expect_message_box("^Project Open$", said, IDCANCEL);
    open_afresh();
    EXPECT_TRUE(fs::exists(aside + ".old0/data.qdm"));
    // A save of the project opened now writes its record over nothing of that.
    project::state().dirty = true;
    EXPECT_TRUE(call("project_archive_save"));
    EXPECT_EQ(read_file(target), "not the program's");
    // A folder of another's at the name of the folder the open made stays there: that folder's
    // saves are not recorded, and it is offered too.
    // Whose work they hold is not known: No asks, and only Yes to that discards.
    const bool blocked = fs::is_directory(record);
    for (int box = 0; box < (blocked ? 2 : 1); ++box) {
      kit.expect_message_box("^Project Open$", "", IDNO);
      kit.expect_message_box("^Discard Kept Design$", "\nWhose work it holds is not known", IDYES);
    }
    open_afresh();
    EXPECT_FALSE(fs::exists(aside + ".old0"));
    // At the name of the folder the open made, from a start killed without a save.
    fs::remove_all(record);
    c.make(record);
    kit.expect_message_box("^Project Open$", "", IDNO);
    kit.expect_message_box("^Discard Kept Design$", "", IDYES);
    open_afresh();
    fs::remove_all(record);
  }
}

// A kept design opened in a window of its own (the instance Yes starts, here a child process on the
// design) is that instance's while it shows it: no open offers or discards it meanwhile.
TEST_F(opening_test, a_kept_design_open_in_its_own_window_is_neither_offered_nor_discarded) {
  const std::string a = make_archive("A", "first");
  const std::string aside = ox::strip_trailing_backslash(project::project_folder_in(host.data_folder(), a).folder);
  plat::testkit::child_t killed = plat::testkit::child_t::fork([&] {
    call("parse_cmd_line", string_map_t{{"/open", a}});
    string_map_t page{{"page_class", "page"}};
    host.run("@KIV:app_insert_page", page);
    ox::archive_hooks::set_rewrite_fault([](const std::string& step) {
      if (step == "write") ::raise(SIGKILL);
    });
    call("project_archive_save");
    ::_exit(0);
  });
  ASSERT_TRUE(WIFSIGNALED(killed.wait()));
  kit.expect_message_box("^Project Open$", "A save of", IDYES);
  call("parse_cmd_line", string_map_t{{"/open", a}});
  ASSERT_TRUE(kit.unused_answers().empty());
  ASSERT_EQ(host.launches().size(), 1u);
  const std::string kept = aside + ".old0/";

  int ready[2], done[2];
  ASSERT_EQ(::pipe(ready), 0);
  ASSERT_EQ(::pipe(done), 0);
  plat::testkit::child_t window = plat::testkit::child_t::fork([&] {
    project::current_lock().release();
    project::current_folder_use().release();
    project::state() = {};
    call("parse_cmd_line", string_map_t{{"/open", kept + "data.qdm"}});
    (void)!::write(ready[1], "x", 1);
    char byte = 0;
    (void)!::read(done[0], &byte, 1);
    ::_exit(0);
  });
  char byte = 0;
  ASSERT_EQ(::read(ready[0], &byte, 1), 1);
  project::state() = {};
  project::current_lock().release();
  project::current_folder_use().release();
  call("parse_cmd_line", string_map_t{{"/open", a}});
  EXPECT_TRUE(kit.unused_answers().empty()) << "a box offered the design open elsewhere";
  project::clean_stale_project_folders(host.data_folder());
  EXPECT_TRUE(fs::exists(kept + "data.qdm"));
  (void)!::write(done[1], "x", 1);
  EXPECT_EQ(window.wait(), 0);
  for (int fd : {ready[0], ready[1], done[0], done[1]}) ::close(fd);
  // Its window gone, the next open offers it again.
  project::state() = {};
  project::current_lock().release();
  project::current_folder_use().release();
  kit.expect_message_box("^Project Open$", "A save of", IDNO);
  call("parse_cmd_line", string_map_t{{"/open", a}});
  EXPECT_TRUE(kit.unused_answers().empty());
  EXPECT_FALSE(fs::exists(kept));
}

// The open holds each kept design while its box shows: another open at that moment neither names it
// nor takes it from under the answer; Yes lets it go to the instance started for it.
TEST_F(opening_test, a_kept_design_is_held_while_its_box_shows) {
  const std::string a = make_archive("A", "first");
  const std::string kept = ox::strip_trailing_backslash(project::project_folder_in(host.data_folder(), a).folder) + ".old0/";
  fs::create_directories(kept);
  std::ofstream(kept + "data.qdm") << "the kept design";
  project::mark_project_folder(kept);
  project::recorded_save_t(kept, saved(a, a, 1, true, true));
  for (const INT_PTR answer : {IDCANCEL, IDYES}) {
    SCOPED_TRACE(answer == IDYES ? "Yes" : "Cancel");
    bool held = false;
    std::size_t named_elsewhere = 1;
    plat::wnd::modal_answer_t look;
    look.code = answer;
    look.action = [&](HWND box) {
      held = in_use(kept);
      named_elsewhere = project::kept_designs_for(host.data_folder(), a).size();
      EndDialog(box, answer);
    };
    kit.expect_modal("message_box", "^Project Open$", "", look);
    project::state() = {};
    project::current_lock().release();
    project::current_folder_use().release();
    call("parse_cmd_line", string_map_t{{"/open", a}});
    EXPECT_TRUE(kit.unused_answers().empty());
    EXPECT_TRUE(held) << "not held while its box showed";
    EXPECT_EQ(named_elsewhere, 0u) << "another open would name it too";
    EXPECT_FALSE(in_use(kept)) << "held after its box";
  }
  ASSERT_EQ(host.launches().size(), 1u);
}

// Saves killed at every moment, with changes and without, each followed by an open: after each,
// nothing of the program's is left in the base or beside the archive that the open did not name;
// the user's No discards what was named, and a start's clean-up then leaves nothing.
TEST_F(opening_test, killed_saves_leave_nothing_that_no_open_names_or_removes) {
  const std::string a = make_archive("A", "first");
  const std::string base = host.data_folder();
  const std::string name = fs::path(ox::strip_trailing_backslash(project::project_folder_in(base, a).folder)).filename().string();
  int kills = 0;
  for (const bool change : {true, false}) {
    for (const char* step : {"document", "pack", "write", "verify", "keep_bak", "rename", "placed"}) {
      SCOPED_TRACE(std::string(step) + (change ? ", with changes" : ", without"));
      project::current_lock().release();
      project::current_folder_use().release();
      plat::testkit::child_t child = plat::testkit::child_t::fork([&] {
        for (int i = 0; i < 20; ++i) kit.expect_message_box("^Project Open$", "", IDCANCEL);
        call("parse_cmd_line", string_map_t{{"/open", a}});
        if (change) {
          string_map_t page{{"page_class", "page"}};
          host.run("@KIV:app_insert_page", page);
        }
        host.before_command = [&](const std::string& command) {
          if (command == "file_save_raw" && std::string(step) == "document") ::raise(SIGKILL);
        };
        ox::archive_hooks::set_rewrite_fault([&](const std::string& at) {
          if (at == step) ::raise(SIGKILL);
        });
        call("project_archive_save");
        ::_exit(0);
      });
      ASSERT_TRUE(WIFSIGNALED(child.wait()));
      ++kills;
      // The open that follows names each kept design in a box (answered Cancel).
      const std::size_t offered = project::kept_designs_for(base, a).size();
      for (std::size_t i = 0; i < offered; ++i) kit.expect_message_box("^Project Open$", "", IDCANCEL);
      project::state() = {};
      call("parse_cmd_line", string_map_t{{"/open", a}});
      EXPECT_EQ(env("archive_path"), a);
      EXPECT_TRUE(kit.unused_answers().empty());
      std::vector<std::string> named;
      for (const project::kept_design_t& kept : project::kept_designs_for(base, a))
        named.push_back(fs::path(ox::strip_trailing_backslash(kept.folder)).filename().string());
      EXPECT_EQ(named.size(), offered);
      std::vector<std::string> left;
      for (const auto& entry : fs::directory_iterator(base)) {
        const std::string file = entry.path().filename().string();
        const bool named_one = std::any_of(named.begin(), named.end(), [&](const std::string& n) {
          return file == n || file == "." + n + ".save" || file == "." + n + ".project";
        });
        if (!named_one && file != name && file != "." + name + ".project") left.push_back(file);
      }
      EXPECT_EQ(left, std::vector<std::string>{}) << "neither named nor the project's";
      EXPECT_TRUE(ox::save_leftovers(a).files.empty());
    }
  }
  EXPECT_EQ(kills, 14);
  project::current_lock().release();
  project::current_folder_use().release();
  project::clean_stale_project_folders(base);
  std::size_t kept = 0;
  for (const auto& entry : fs::directory_iterator(base)) kept += entry.is_directory();
  EXPECT_EQ(kept, 5u) << "the saves with changes killed with their design whole and their archive not in place";
}

// A project whose design did not open holds none of it: Save leaves the archive as it is and
// says why in one box (Save As to the same file too, and Yes to "Save changes", which keeps the
// program open), nothing is checked of the design it did not read, and Save As to another file
// still saves.
TEST_F(opening_test, a_project_whose_design_did_not_open_is_never_saved_over) {
  const std::string source = work + "Bad.src/";
  fs::create_directories(source);
  std::ofstream(source + "data.qdm", std::ios::binary) << std::string("\x13\x97garbage\x00\xff not a design", 24);
  std::ofstream(source + "note.txt") << "kept";
  const std::string bad = work + "Bad.zip";
  ox::pack_folder(source, bad);
  const std::string before = read_file(bad);
  app::personality.list("on_load_functions") = {"@KIV:loaded_probe"};
  call("parse_cmd_line", string_map_t{{"/open", bad}});
  EXPECT_EQ(env("archive_path"), bad);
  const auto probes = [&] {
    return std::count_if(host.commands().begin(), host.commands().end(),
                         [](const auto& command) { return command.name == "loaded_probe"; });
  };
  EXPECT_EQ(probes(), 0) << "the design that did not open was checked";

  project::state().dirty = true;
  const std::string why = "^Nothing was saved: the design in " + std::regex_replace(bad, std::regex("[.]"), "[.]") +
                          " did not open, and Save does not write over that file[.] Save As saves the project under "
                          "another name[.]$";
  kit.expect_message_box("^Project Save$", why, IDOK);
  EXPECT_FALSE(call("project_archive_save"));
  EXPECT_TRUE(kit.unused_answers().empty()) << "Save said nothing";
  EXPECT_EQ(read_file(bad), before);
  // Save As to the same file is that Save.
  kit.expect_modal(plat::commdlg::kind_save, "", "", plat::commdlg::accept(bad));
  kit.expect_message_box("^Save As$", "already exists", IDYES);
  kit.expect_message_box("^Project Save As$", why, IDOK);
  EXPECT_FALSE(call("project_archive_save_as"));
  EXPECT_TRUE(kit.unused_answers().empty()) << "Save As said nothing";
  EXPECT_EQ(read_file(bad), before);
  // Yes to "Save changes": the same box, and the program stays.
  kit.expect_message_box("^Save changes$", "^Save changes to Bad\\?$", IDYES);
  kit.expect_message_box("^Project Save$", why, IDOK);
  EXPECT_FALSE(call("project_archive_can_close"));
  EXPECT_TRUE(kit.unused_answers().empty()) << "Yes said nothing";
  EXPECT_EQ(read_file(bad), before);

  kit.expect_modal(plat::commdlg::kind_save, "", "", plat::commdlg::accept(work + "Other.zip"));
  EXPECT_TRUE(call("project_archive_save_as"));
  EXPECT_EQ(env("archive_path"), work + "Other.zip");
  EXPECT_TRUE(call("project_archive_save"));
  EXPECT_EQ(read_file(bad), before);

  // A design that opens is checked, and its project saves.
  const std::string good = make_archive("Good");
  project::state() = {};
  project::current_lock().release();
  project::current_folder_use().release();
  call("parse_cmd_line", string_map_t{{"/open", good}});
  EXPECT_EQ(probes(), 1);
  project::state().dirty = true;
  EXPECT_TRUE(call("project_archive_save"));
  app::personality.list("on_load_functions").clear();
}

// A document the host could not save is not packed: the archive keeps the last saved one, and the
// close check stays open.
TEST_F(opening_test, a_document_the_host_did_not_save_fails_the_save_before_the_archive_is_touched) {
  const std::string a = make_archive("A", "first");
  call("parse_cmd_line", string_map_t{{"/open", a}});
  const std::string before = read_file(a);
  host.context().begin_operation("edit");
  host.context().create_instance("object")->insert();
  host.context().commit_operation();
  fs::remove_all(env("path_project"));  // the host's save has nowhere to write
  kit.expect_message_box("^Save changes$", "", IDYES);
  kit.expect_message_box("^Project Save$", "not saved", IDOK);
  EXPECT_FALSE(call("project_archive_can_close"));
  EXPECT_EQ(read_file(a), before);
}

// Save As moves the project's folder to the target's place, unless a window on a kept design
// holds the folder there; a target open elsewhere is refused.
TEST_F(opening_test, save_as_moves_the_project_and_refuses_an_open_target) {
  const std::string a = make_archive("A", "first");
  const std::string held = make_archive("Held");
  call("parse_cmd_line", string_map_t{{"/open", a}});
  const std::string old_folder = env("path_project");
  project::project_lock_t elsewhere;
  elsewhere.acquire(project::project_folder_in(host.data_folder(), held).folder);

  kit.expect_modal(plat::commdlg::kind_save, "", "", plat::commdlg::accept(held));
  kit.expect_message_box("", "already exists", IDYES);
  kit.expect_message_box("^Save As Error$", "^You cannot save over a file which is open", IDOK);
  kit.expect_modal(plat::commdlg::kind_save, "", "", plat::commdlg::accept(work + "New.zip"));
  EXPECT_TRUE(call("project_archive_save_as"));
  EXPECT_EQ(env("project_name"), "New");
  EXPECT_EQ(host.title(), "Varnu [New]");
  EXPECT_EQ(env("archive_path"), work + "New.zip");
  const std::string new_folder = env("path_project");
  EXPECT_EQ(new_folder, project::project_folder_in(host.data_folder(), work + "New.zip").folder);
  EXPECT_FALSE(fs::exists(old_folder));
  EXPECT_EQ(read_file(new_folder + "note.txt"), "first");
  EXPECT_TRUE(project::project_lock_exists(new_folder));
  EXPECT_FALSE(project::project_lock_exists(old_folder));
  EXPECT_TRUE(in_use(new_folder));
  EXPECT_TRUE(fs::exists(a));

  // Cancel at the dialog keeps everything and takes no lock.
  kit.expect_modal(plat::commdlg::kind_save, "", "", plat::commdlg::cancel());
  EXPECT_FALSE(call("project_archive_save_as"));
  EXPECT_FALSE(project::project_lock_exists(project::project_folder_in(host.data_folder(), "").folder));
  EXPECT_EQ(env("archive_path"), work + "New.zip");

  // A window on a kept design holds the folder at the target's place: the project is saved there
  // and stays in its own folder, and the kept design stays as it is.
  const std::string target = make_archive("Target");
  const std::string kept = project::project_folder_in(host.data_folder(), target).folder;
  fs::create_directories(kept);
  std::ofstream(kept + "data.qdm") << "the kept design";
  project::mark_project_folder(kept);
  project::folder_use_t window;
  ASSERT_TRUE(window.take(kept, true));
  kit.expect_modal(plat::commdlg::kind_save, "", "", plat::commdlg::accept(target));
  kit.expect_message_box("", "already exists", IDYES);
  EXPECT_TRUE(call("project_archive_save_as"));
  EXPECT_TRUE(kit.unused_answers().empty());
  EXPECT_EQ(env("archive_path"), target);
  EXPECT_EQ(env("path_project"), new_folder);
  EXPECT_EQ(read_file(kept + "data.qdm"), "the kept design");
  EXPECT_TRUE(project::project_lock_exists(kept)) << "the target's lock is the project's";
}

// A Save As whose folder cannot move, cancelled at "Move File Error", takes the new archive back:
// the project stays changed (closing asks), and its folder is recorded as holding the only copy.
TEST_F(opening_test, a_save_as_whose_folder_move_is_cancelled_stays_changed) {
  const std::string a = make_archive("A", "first");
  call("parse_cmd_line", string_map_t{{"/open", a}});
  const std::string folder = env("path_project"), target = work + "New.zip";
  project::folder_hooks::set_move_fault([](const std::string&, const std::string&) { return true; });
  kit.expect_modal(plat::commdlg::kind_save, "", "", plat::commdlg::accept(target));
  kit.expect_message_box("^Move File Error$", "refused by the test", IDCANCEL);
  kit.expect_message_box("", "Project Save As Error", IDOK);
  EXPECT_FALSE(call("project_archive_save_as"));
  project::folder_hooks::set_move_fault(nullptr);
  EXPECT_TRUE(kit.unused_answers().empty());
  EXPECT_FALSE(fs::exists(target));
  EXPECT_EQ(env("archive_path"), a);
  EXPECT_TRUE(project::holds_unsaved_work(folder));
  kit.expect_message_box("^Save changes$", "^Save changes to A\\?$", IDCANCEL);
  EXPECT_FALSE(call("project_archive_can_close")) << "closing asked nothing";
  EXPECT_TRUE(kit.unused_answers().empty()) << "closing asked nothing";
}

TEST_F(opening_test, exit_removes_the_project_folder_the_temporary_archive_and_the_lock) {
  const std::string a = make_archive("T");
  call("parse_cmd_line", string_map_t{{"/open_temp", a}});
  const std::string folder = env("path_project");
  EXPECT_EQ(project::state().temporary_archive, a);
  EXPECT_TRUE(call("project_archive_on_exit"));
  EXPECT_FALSE(fs::exists(folder));
  EXPECT_FALSE(fs::exists(a));
  EXPECT_FALSE(project::project_lock_exists(folder));
  EXPECT_FALSE(project::current_folder_use().held());
}

TEST_F(opening_test, make_dirty_needs_the_project_key) {
  fun::event_t event;
  host.prepare(event);
  event.results["compile"] = "dirty";
  plugin::cpp_func_registry_t::get().event_func_get("make_dirty")(&event);
  EXPECT_FALSE(project::state().dirty);
  event.results["project"] = "dirty";
  plugin::cpp_func_registry_t::get().event_func_get("make_dirty")(&event);
  EXPECT_TRUE(project::state().dirty);
}

// ---- New with a template folder -------------------------------------------------------------------

// The combo box of a dialog, or null.
HWND find_combo(HWND dialog) {
  for (HWND child = GetWindow(dialog, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT)) {
    char name[32] = {};
    GetClassNameA(child, name, sizeof name);
    if (::strcasecmp(name, "combobox") == 0) return child;
  }
  return nullptr;
}

TEST_F(opening_test, new_offers_the_templates_and_opens_one_here_or_starts_an_instance_for_modified_work) {
  const std::string templates = host.program_folder() + "templates/";
  fs::create_directories(templates);
  for (const char* name : {"Alpha", "Beta"}) {
    string_map_t args{{"file_name", templates + name + ".qdm"}};
    host.run("@KIV:file_save_raw", args);
  }
  std::ofstream(templates + "notes.txt") << "not a template";
  app::personality.items()["project_template_path"] = "templates/";
  call("parse_cmd_line");
  const std::string project = env("path_project");
  const std::string personality = " /personality=" + env("personality");

  std::vector<std::string> offered;
  // archived: the current project has an archive, which a template opened here would be saved over.
  enum class state_t { clean, dirty, modified, archived };
  struct row_t {
    state_t state;
    const char* entry;     // null: Cancel
    const char* opened;    // the template document opened here, or null
    std::string launched;  // the new instance's arguments, or empty for none
  };
  for (const row_t& row : std::vector<row_t>{{state_t::clean, nullptr, nullptr, ""},
                                             {state_t::dirty, nullptr, nullptr, ""},
                                             {state_t::clean, "None", nullptr, ""},
                                             {state_t::clean, "Beta", "Beta.qdm", ""},
                                             {state_t::dirty, "Alpha", nullptr, "/template=\"Alpha\" " + personality},
                                             {state_t::modified, "Beta", nullptr, "/template=\"Beta\" " + personality},
                                             {state_t::dirty, "None", nullptr, personality},
                                             {state_t::archived, "Beta", nullptr, "/template=\"Beta\" " + personality}}) {
    const std::string label = std::string(row.entry ? row.entry : "Cancel") + " " + std::to_string(int(row.state));
    project::state().dirty = row.state == state_t::dirty;
    app::environment.items()["archive_path"] = row.state == state_t::archived ? work + "Open.zip" : "";
    if (row.state == state_t::modified) {
      host.context().begin_operation("edit");
      host.context().create_instance("object")->insert();
      host.context().commit_operation();
    }
    plat::wnd::modal_answer_t answer;
    if (row.entry) {
      const std::string entry = row.entry;
      answer.action = [&offered, entry](HWND dialog) {
        HWND combo = find_combo(dialog);
        ASSERT_NE(combo, nullptr);
        offered.clear();
        const int n = static_cast<int>(SendMessageA(combo, CB_GETCOUNT, 0, 0));
        for (int i = 0; i < n; ++i) {
          char text[64] = {};
          SendMessageA(combo, CB_GETLBTEXT, i, reinterpret_cast<LPARAM>(text));
          offered.push_back(text);
        }
        SendMessageA(combo, CB_SELECTSTRING, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>(entry.c_str()));
        SendMessageA(dialog, WM_COMMAND, IDOK, 0);
      };
    } else {
      answer.code = IDCANCEL;
    }
    kit.expect_modal("dialog", "^Select Project Template$", "", answer);
    host.clear_commands();
    const std::size_t launches = host.launches().size();
    EXPECT_TRUE(call("project_archive_new")) << label;

    std::vector<std::string> opened;
    for (const fake_host::command_t& command : host.commands())
      if (command.name == "file_open_raw") opened.push_back(command.args.at("file_name"));
    EXPECT_EQ(opened, row.opened ? std::vector<std::string>{templates + row.opened} : std::vector<std::string>{})
        << label;
    if (row.launched.empty()) {
      EXPECT_EQ(host.launches().size(), launches) << label;
    } else {
      ASSERT_EQ(host.launches().size(), launches + 1) << label;
      EXPECT_EQ(host.launches().back(), row.launched) << label;
    }
    if (row.entry) {
      std::sort(offered.begin() + 1, offered.end());
      EXPECT_EQ(offered, (std::vector<std::string>{"None", "Alpha", "Beta"})) << label;
    }
    // The template opened here keeps the project folder and the project.
    EXPECT_EQ(env("path_project"), project) << label;
    if (row.state == state_t::modified) {
      string_map_t args{{"file_name", project + "data.qdm"}};
      host.run("@KIV:file_save_raw", args);  // saved: no longer modified
    }
  }
}

// The chooser's label shows whole: its text, in the font it is drawn with, fits its control on
// one line, and the control lies clear of the combo box beside it.
TEST_F(opening_test, the_template_choosers_label_shows_whole) {
  project::template_dialog_t chooser(kit.folder());
  std::string text;
  SIZE extent{};
  RECT label{}, combo{};
  plat::wnd::modal_answer_t answer;
  answer.action = [&](HWND dialog) {
    for (HWND child = GetWindow(dialog, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT)) {
      char name[32] = {};
      GetClassNameA(child, name, sizeof name);
      RECT r{};
      GetWindowRect(child, &r);
      if (::strcasecmp(name, "combobox") == 0) combo = r;
      if (::strcasecmp(name, "static") != 0) continue;
      label = r;
      char shown[128] = {};
      GetWindowTextA(child, shown, sizeof shown);
      text = shown;
      HDC dc = GetDC(child);
      HGDIOBJ old = SelectObject(dc, reinterpret_cast<HGDIOBJ>(SendMessageA(child, WM_GETFONT, 0, 0)));
      GetTextExtentPoint32A(dc, shown, static_cast<int>(text.size()), &extent);
      SelectObject(dc, old);
      ReleaseDC(child, dc);
    }
    SendMessageA(dialog, WM_COMMAND, IDCANCEL, 0);
  };
  kit.expect_modal("dialog", "^Select Project Template$", "", answer);
  EXPECT_FALSE(chooser.show(nullptr));
  ASSERT_EQ(text, "Select Project Template : ");
  EXPECT_LE(extent.cx, label.right - label.left) << "the label is cut on the right or wraps";
  EXPECT_LE(extent.cy, label.bottom - label.top) << "the label is cut below";
  EXPECT_LE(label.right, combo.left) << "the label runs under the combo box";
}

}  // namespace
