// The external string editor through brevik.so on the fake host, with the editor stand-in: files
// made, written and watched, saves stored back in the control, the files following their
// controls, and the failures a user meets.
#include "quorin/brevik/brevik.h"
#include "quorin/brevik/script_cipher.h"

#include "app/settings.h"
#include "fake_host/host.h"
#include "fun/manager.h"
#include "odb3/class.h"
#include "odb3/context.h"
#include "odb3/table.h"
#include "plat/dialog.h"
#include "plat/testkit.h"
#include "plat/testkit_env.h"
#include "plat/testkit_files.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <regex>
#include <thread>

namespace {

namespace fs = std::filesystem;
using quorin::brevik::decrypt_script_text;
using quorin::brevik::encrypt_script_text;

using plat::testkit::read_file;

// Binary and truncating, so the file holds exactly the given bytes, zeros included. The temporary
// stream is closed at the end of the statement, so the text is on disk when the function returns.
void write_file(const std::string& path, const std::string& text) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
}

// Counts editor starts in the log: each start adds one line, and a line break inside the logged
// text is written as a backslash and an n.
std::size_t line_count(const std::string& text) { return static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n')); }

class editor_test : public ::testing::Test {
protected:
  editor_test() {
    env.set("OX_OUTSIDE_PLUGIN_LOG", kit.folder() + "/outside.log").set("OX_EDITOR_STANDIN_LOG", editor_log);
    env.unset("OX_EDITOR_STANDIN_SAVE").unset("OX_EDITOR_STANDIN_DELAY");
    odb3::context_t& c = host.context();
    if (!c.execute_function_hook) c.set_execute_function(&kiv::execute_function_hook);
    // Created only if the context does not have the class yet, so the constructor also works on a
    // context that already does.
    if (!c.get_class("ctl_oxcman_control", false)) {
      odb3::class_t* control = c.create_subclass_by_name("ctl_oxcman_control", "object");
      control->add_member_int("device_id", 0, 0);
      control->add_member_string("ruid", "", 0);
      control->add_member_string("station", "", 0);
      control->add_member_string("ctl_str", "", 0);
      control->add_member_string("ctl_str_next", "", 0);
      control->add_monitor(c.create_table("ctl_oxcman_control"));
    }
    app::preferences.items()["external_string_editor"] = EDITOR_STANDIN;
    // Each test begins disconnected, whatever the last one left behind; those that need a
    // connection call connect().
    host.run("@DLL:deployment.dll:disconnect", environment);  // the stand-in stays loaded between tests
    folder = quorin::brevik::product_app_data_folder() + "/ExternalStringEditor";
  }
  ~editor_test() override {
    // Runs while host and kit still exist, as members are destroyed after this body. If the test
    // has already shut the monitor down, the event does nothing.
    run("shutdown");
  }

  // Runs a brevik.so event; returns the result flag, the failure text in error.
  bool run(const std::string& name, odb3::instance_t* instance = nullptr, std::string* error = nullptr) {
    fun::event_t event;
    host.prepare(event);
    event.instance = instance;
    host.execute("@DLL:brevik.dll:" + name, event);
    if (error) *error = event.environment["error"];
    return event.result;
  }

  // Makes a control under the root with its text in the stored, encrypted form. The updates are
  // dispatched before it returns, so the insertion has been announced when the test goes on.
  odb3::instance_t* control(int device_id, const std::string& ruid, const std::string& plain,
                            const std::string& station = "text box - externally editable") {
    odb3::context_t& c = host.context();
    odb3::instance_t* i = c.create_instance("ctl_oxcman_control");
    i->set("parent", odb3::value_t(c.root));
    i->set("device_id", odb3::value_t(device_id));
    i->set("ruid", odb3::value_t(ruid));
    i->set("station", odb3::value_t(station));
    i->set("ctl_str", odb3::value_t(encrypt_script_text(plain)));
    i->insert();
    c.dispatch_updates();
    return i;
  }
  static std::string plain(odb3::instance_t* i, const char* member = "ctl_str") {
    return decrypt_script_text(i->get_string(member));
  }
  // Changes the text as another part of the program would. The dispatch makes the monitor react
  // before the call returns, so a test can read the file straight afterwards.
  void set_text(odb3::instance_t* i, const std::string& text) {
    i->instance_class->set(i, "ctl_str", odb3::value_t(encrypt_script_text(text)));
    host.context().dispatch_updates();
  }

  std::vector<std::string> editor_files() const {
    std::vector<std::string> names;
    if (fs::exists(folder))
      for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
    // Directory iteration has no fixed order; sorting lets tests compare two listings and use
    // indexes.
    std::sort(names.begin(), names.end());
    return names;
  }
  // Returns an empty string unless there is exactly one file, so a missing or a surplus file shows
  // up as a bad path in the test.
  std::string only_file() const {
    const auto names = editor_files();
    return names.size() == 1 ? folder + "/" + names[0] : "";
  }
  // Pumps the GUI thread until the condition holds (real time: the watch runs on its own thread).
  bool eventually(const std::function<bool()>& condition, int limit_ms = 5000) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(limit_ms);
    while (std::chrono::steady_clock::now() < end) {
      kit.pump_until_idle();
      if (condition()) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    // One last pump and check after the deadline, so a condition that came true during the final
    // sleep still counts.
    kit.pump_until_idle();
    return condition();
  }
  // A failed ASSERT leaves only this helper: the calling test is marked as failed but goes on.
  void connect() { ASSERT_TRUE(host.run("@DLL:deployment.dll:connect", environment)); }

  // Members are built in this order and destroyed in reverse. The log path and the host both take
  // kit.folder(), so kit has to come first.
  plat::testkit::session_t kit{[](const std::string& m) { ADD_FAILURE() << m; }};
  std::string editor_log = kit.folder() + "/editor.log";
  plat::testkit::environment_t env;
  fake_host::host_t host{kit.folder(), {BREVIK_PLUGIN_DIR, OUTSIDE_PLUGIN_DIR}};
  fake_host::string_map_t environment;
  std::string folder;
};

}  // namespace

TEST_F(editor_test, a_save_in_the_editor_is_stored_in_the_control_and_not_written_back) {
  ASSERT_TRUE(run("startup"));
  connect();
  odb3::instance_t* a = control(7, "r1", "print(1)\n");
  env.set("OX_EDITOR_STANDIN_SAVE", "print(2)\n").set("OX_EDITOR_STANDIN_DELAY", "50");
  ASSERT_TRUE(run("on_start_editor", a));

  const std::string path = only_file();
  // The name carries the device id, here 7, followed by a number.
  ASSERT_TRUE(std::regex_match(fs::path(path).filename().string(), std::regex("Varnu_7_[0-9]+\\.py"))) << path;
  struct stat s {};
  ASSERT_EQ(::stat(path.c_str(), &s), 0);
  // The file holds the script in plain text, so only its owner may read or write it.
  EXPECT_EQ(s.st_mode & 0777, 0600u);
  ASSERT_TRUE(eventually([&] { return plain(a) == "print(2)\n"; }));
  // The log gives the path, the size and the text: "print(1)" and its line break make 9 bytes. A
  // single line also shows that one editor was started.
  EXPECT_EQ(read_file(editor_log), "opened " + path + " 9: print(1)\\n\n");
  EXPECT_EQ(plain(a, "ctl_str_next"), "print(2)\n");
  EXPECT_EQ(host.context().get_undo_description(), "Control Updated From External Editor");
  EXPECT_EQ(app::preferences.items().get("external_string_editor", ""), EDITOR_STANDIN);

  // Two saves within one second both arrive, told apart by time and size.
  write_file(path, "x = 1\n");
  // The first text has 6 bytes and the second 7, so the size differs even where the file times are
  // equal.
  ASSERT_TRUE(eventually([&] { return plain(a) == "x = 1\n"; }));
  write_file(path, "x = 22\n");
  ASSERT_TRUE(eventually([&] { return plain(a) == "x = 22\n"; }));
  // A zero byte ends the text.
  write_file(path, std::string("y = 3\0junk", 10));
  // The explicit length 10 keeps what follows the zero: five characters, the zero and four more.
  // Only the first five reach the control.
  ASSERT_TRUE(eventually([&] { return plain(a) == "y = 3"; }));
  EXPECT_EQ(read_file(path), std::string("y = 3\0junk", 10)) << "the store does not write the file back";
  // Any other bytes are kept as they are.
  std::string bytes;
  // Runs from 1 to 255; zero is left out because it would end the text.
  for (int c = 1; c < 256; ++c) bytes += static_cast<char>(c);
  write_file(path, bytes);
  ASSERT_TRUE(eventually([&] { return plain(a) == bytes; }));

  // A change from elsewhere rewrites the file at once; the shorter text leaves nothing behind.
  set_text(a, "z");
  // Read without waiting, since set_text has already dispatched the update that rewrites the file.
  EXPECT_EQ(read_file(path), "z");
  EXPECT_EQ(plain(a), "z");
}

// Without an editor in the preferences, the environment's: $VISUAL with its options as a shell
// splits them, looked up at each start and never stored; with none, xdg-open on a ".txt" name
// of the file, so that the script opens as text.
TEST_F(editor_test, without_a_preference_the_environments_editor_runs_and_is_not_stored) {
  // Puts the three variables back when the test ends, also when an ASSERT leaves it early. The
  // optional tells a variable that was unset from one that was empty, so the former is unset
  // again.
  struct environment_t {
    std::vector<std::pair<const char*, std::optional<std::string>>> saved;
    environment_t() {
      for (const char* name : {"VISUAL", "EDITOR", "PATH"}) {
        const char* value = std::getenv(name);
        saved.emplace_back(name, value ? std::optional<std::string>(value) : std::nullopt);
      }
    }
    ~environment_t() {
      for (const auto& [name, value] : saved) value ? ::setenv(name, value->c_str(), 1) : ::unsetenv(name);
    }
  } restore;
  app::preferences.items().erase("external_string_editor");
  ::setenv("VISUAL", (std::string(EDITOR_STANDIN) + " -w --title 'two words'").c_str(), 1);
  ::setenv("EDITOR", "/nonexistent/editor", 1);
  ASSERT_TRUE(run("startup"));
  connect();
  odb3::instance_t* a = control(6, "r", "first");
  ASSERT_TRUE(run("on_start_editor", a));
  const std::string path = only_file();
  ASSERT_TRUE(eventually([&] { return !read_file(editor_log).empty(); }));
  EXPECT_EQ(read_file(editor_log), "opened [-w] [--title] [two words] " + path + " 5: first\n");
  EXPECT_EQ(app::preferences.items().count("external_string_editor"), 0u);

  // Neither variable and no desktop handler: xdg-open gets the ".txt" name, and a save through it
  // reaches the control.
  ::unsetenv("VISUAL");
  ::unsetenv("EDITOR");
  // PATH will hold only this folder, so no real xdg-open can be found. The script itself needs
  // nothing from PATH: its interpreter has an absolute path and printf is built into the shell.
  const std::string bin = kit.folder() + "/bin";
  fs::create_directories(bin);
  std::ofstream(bin + "/xdg-open") << "#!/bin/sh\nprintf 'print(\"as text\")' > \"$1\"\n";
  // A file made by ofstream has no execute permission, and without it the script could not be
  // started.
  fs::permissions(bin + "/xdg-open", fs::perms::owner_all);
  ::setenv("PATH", bin.c_str(), 1);
  ASSERT_TRUE(run("on_start_editor", a));
  ASSERT_TRUE(eventually([&] { return plain(a) == "print(\"as text\")"; }));
  // The link's target is the bare file name, which resolves within the link's own folder. A write
  // through the link therefore lands in the watched file.
  EXPECT_EQ(fs::read_symlink(path + ".txt"), fs::path(path).filename());
  EXPECT_EQ(app::preferences.items().count("external_string_editor"), 0u);
  ASSERT_TRUE(run("shutdown"));
  EXPECT_TRUE(editor_files().empty()) << "the link goes with its file";
}

TEST_F(editor_test, files_follow_their_controls_and_shutdown_removes_them) {
  ASSERT_TRUE(run("startup"));
  odb3::instance_t* a = control(5, "r1", "a");
  odb3::instance_t* b = control(5, "r2", "b");  // same device, another control: its own file
  ASSERT_TRUE(run("on_start_editor", a));
  ASSERT_TRUE(run("on_start_editor", b));
  // Kept for the comparison after the second start, which must add no file.
  const auto names = editor_files();
  ASSERT_EQ(names.size(), 2u);
  for (const std::string& name : names) EXPECT_TRUE(std::regex_match(name, std::regex("Varnu_5_[0-9]+\\.py")));

  // Opening again reuses the file with the control's current text and starts another editor.
  set_text(a, "a2");
  ASSERT_TRUE(run("on_start_editor", a));
  EXPECT_EQ(editor_files(), names);
  // Searched for rather than compared, because the log also holds the earlier starts; "a2" is 2
  // bytes long.
  EXPECT_TRUE(eventually([&] { return read_file(editor_log).find(" 2: a2\n") != std::string::npos; }))
      << read_file(editor_log);

  a->remove();
  // The removal is dispatched while the instance still exists; it is freed only afterwards and not
  // used again.
  host.context().dispatch_updates();
  host.context().free_instance(a);
  EXPECT_EQ(editor_files().size(), 1u) << "a destroyed control's file is deleted";

  ASSERT_TRUE(run("shutdown"));
  EXPECT_TRUE(editor_files().empty());
  EXPECT_TRUE(fs::is_directory(folder)) << "the folder stays";
  std::string error;
  // The control b is still valid, so the refusal comes from the missing monitor and not from the
  // instance.
  EXPECT_FALSE(run("on_start_editor", b, &error));
  EXPECT_NE(error.find("not running"), std::string::npos) << error;
}

TEST_F(editor_test, what_the_user_is_told) {
  // connect() is left out on purpose: the boxes below appear only for a save made while
  // disconnected.
  ASSERT_TRUE(run("startup"));
  odb3::instance_t* a = control(1, "r", "t");
  odb3::instance_t* b = control(2, "r", "u");
  ASSERT_TRUE(run("on_start_editor", a));
  ASSERT_TRUE(run("on_start_editor", b));
  const auto names = editor_files();
  ASSERT_EQ(names.size(), 2u);

  // Saved while not connected: stored all the same, one box per changed file.
  kit.expect_message_box(" Live Python Editor",
                         "Because you were not connected or emulating, your changes were saved\nbut will not be "
                         "applied until you save them again while connected or emulating\\.",
                         IDOK);
  // The expected texts are patterns, so this one needs just the start of the message. Two files
  // are written, so two boxes are expected.
  kit.expect_message_box(" Live Python Editor", "Because you were not connected.*", IDOK);
  write_file(folder + "/" + names[0], "one");
  write_file(folder + "/" + names[1], "two");
  // The file names do not tell which control owns which file, so either control may receive the
  // text.
  ASSERT_TRUE(eventually([&] { return plain(a) == "one" || plain(b) == "one"; }));
  ASSERT_TRUE(eventually([&] { return plain(a) == "two" || plain(b) == "two"; }));
  // No answer left over means that both boxes were really shown.
  EXPECT_TRUE(kit.unused_answers().empty());

  // An editor that cannot be started: a warning, the failure, the file kept.
  app::preferences.items()["external_string_editor"] = "/nonexistent/editor";
  kit.expect_message_box("Could not start External String Editor",
                         "The External String Editor currently configured\nin the 'User Preferences' \n\n  "
                         "/nonexistent/editor\n\ncould not be launched",
                         IDOK);
  std::string error;
  EXPECT_FALSE(run("on_start_editor", a, &error));
  // Editor and file are quoted separately in the command line. The search stops after the folder
  // because the file's own name contains a number the test does not know.
  EXPECT_NE(error.find("Could not start external string editor.\nCommand line was: \"/nonexistent/editor\" \"" +
                       folder + "/"),
            std::string::npos)
      << error;
  EXPECT_EQ(editor_files().size(), 2u);

  // Not a control, no instance.
  EXPECT_FALSE(run("on_start_editor", host.context().root, &error));
  EXPECT_NE(error.find("Odb3 instance is not a oxcman control."), std::string::npos) << error;
  EXPECT_FALSE(run("on_start_editor", nullptr, &error));
  EXPECT_NE(error.find("Varnu event is not associated with an odb3 instance."), std::string::npos) << error;
}

TEST_F(editor_test, bad_files_and_settings) {
  // Ten characters, so the length is even, but the first is not a hex digit: parse_hex throws and
  // startup fails.
  app::personality.items()["script_cipher_key"] = "secret-key";
  std::string error;
  EXPECT_FALSE(run("startup", nullptr, &error));
  EXPECT_NE(error.find("script_cipher_key"), std::string::npos) << error;
  EXPECT_EQ(error.find("secret-key"), std::string::npos) << "the value is never shown";
  EXPECT_FALSE(run("on_file_updated", nullptr, &error)) << "no monitor after a failed startup";

  app::personality.items()["script_cipher_key"] = "";
  // The limit is 16 bytes: the starting texts of 5 bytes and "fits" are within it, the 100 bytes
  // written later are not.
  app::personality.items()["external_string_editor_max_bytes"] = "16";
  ASSERT_TRUE(run("startup"));
  ASSERT_TRUE(run("startup")) << "a second startup keeps the first";
  connect();
  odb3::instance_t* a = control(3, "r", "small");
  odb3::instance_t* b = control(4, "r", "other");
  ASSERT_TRUE(run("on_start_editor", a));
  ASSERT_TRUE(run("on_start_editor", b));
  // The log is used below to match files to controls, so both lines must be there first.
  ASSERT_TRUE(eventually([&] { return line_count(read_file(editor_log)) == 2; }));  // both editors started
  const std::string path_a = folder + "/" + editor_files()[0];
  const std::string path_b = folder + "/" + editor_files()[1];
  // The sorted names do not show the owner, but the log pairs each path with its text: if path_a
  // was opened with "small", it belongs to a, otherwise to b.
  odb3::instance_t* owner_a = read_file(editor_log).find(path_a + " 5: small") != std::string::npos ? a : b;
  odb3::instance_t* owner_b = owner_a == a ? b : a;

  write_file(path_a, std::string(100, 'x'));  // over the limit: refused, nothing stored
  write_file(path_b, "fits");
  // The accepted file must be stored although the other one was refused.
  ASSERT_TRUE(eventually([&] { return plain(owner_b) == "fits"; }));
  EXPECT_NE(plain(owner_a), std::string(100, 'x'));

  // A file deleted behind the monitor's back drops its entry; the pass goes on.
  fs::remove(path_a);
  write_file(path_b, "again");
  ASSERT_TRUE(eventually([&] { return plain(owner_b) == "again"; }));
  // The deleted file's entry is gone, so this start makes a new file instead of reusing the old
  // one.
  ASSERT_TRUE(run("on_start_editor", owner_a));
  EXPECT_EQ(editor_files().size(), 2u) << "a new file for the dropped entry";
  // The settings are global and outlive the fixture, so the limit is cleared for later tests.
  app::personality.items()["external_string_editor_max_bytes"] = "";
}

// The test's own thread is the GUI thread. A shutdown that waited there for the posted command
// would wait for work that only this thread can do.
TEST_F(editor_test, shutdown_with_a_hand_off_pending_does_not_wait_for_the_gui_thread) {
  ASSERT_TRUE(run("startup"));
  odb3::instance_t* a = control(9, "r", "s");
  ASSERT_TRUE(run("on_start_editor", a));
  write_file(only_file(), "pending");  // the watch posts its command; nobody pumps
  // Sleeps without pumping: the watch thread has time to notice the write, while its command stays
  // in the queue.
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  const auto started = std::chrono::steady_clock::now();
  ASSERT_TRUE(run("shutdown"));
  const auto took = std::chrono::steady_clock::now() - started;
  std::printf("shutdown with a save pending took %lld ms\n",
              static_cast<long long>(std::chrono::duration_cast<std::chrono::milliseconds>(took).count()));
  // The bound leaves room for stopping the watch thread but fails if shutdown hangs on the pending
  // command.
  EXPECT_LT(took, std::chrono::milliseconds(1200));
  EXPECT_TRUE(editor_files().empty());
  kit.pump_until_idle();  // the late command finds its window gone
}
