// "check_version" and "update_version" in the fake host, the window answered by the test kit.
#include "project/version_check.h"

#include "app/settings.h"
#include "fake_host/host.h"
#include "fun/event.h"
#include "plugin/registry.h"

#include "lwin/window.h"
#include "odb3/class.h"
#include "odb3/context.h"
#include "odb3/instance.h"
#include "odb3/value.h"
#include "plat/commctrl.h"
#include "plat/controls.h"
#include "plat/testkit.h"
#include "plat/testkit_env.h"
#include "plat/window.h"
#include "plat/testkit_files.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace {

// Placeholders are replaced in one pass over the file's text. The current version passed here
// itself contains "%%APP_VERSION%%", and it must come out unchanged: replacing inside inserted
// text would never finish. The result also ends with a newline that the file lacks.
TEST(version_mismatch_text, replaces_every_placeholder_or_composes_a_message) {
  plat::testkit::session_t kit{[](const std::string& m) { ADD_FAILURE() << m; }};
  const std::string file = kit.folder() + "/mismatch.txt";
  std::ofstream(file) << "was %%PROJECT_VERSION%% now %%APP_VERSION%%\r\nagain %%PROJECT_VERSION%%/%%APP_VERSION%%";
  EXPECT_EQ(project::version_mismatch_text(file, "1.0", "%%APP_VERSION%%2"),
            "was 1.0 now %%APP_VERSION%%2\r\nagain 1.0/%%APP_VERSION%%2\n");
  // A folder cannot be read as a text file, so the message is composed from the two versions
  // instead.
  EXPECT_EQ(project::version_mismatch_text(kit.folder() + "/", "1.0", "2.0"),
            "The project is out of date. The project was last saved with version \"1.0\" and the current "
            "application version is \"2.0\".");
}

// Calls the version handlers on a host whose application version is "2.0" and whose mismatch text
// is a short file in the program folder. The members are initialised before the constructor body
// runs, in declaration order: kit supplies the folder for host and log, and log the value for
// variables.
class version_test : public ::testing::Test {
protected:
  version_test() {
    odb3::class_t* version = host.context().get_class("project_version");
    // Adds the member only where the class lacks it, since the tests read and write
    // "version_string" on its instances.
    if (!version->find_member("version_string")) version->add_member_string("version_string", "", 0);
    lwin::register_classes(lwin::get_instance());
    app::personality.items()["version_string"] = "2.0";
    app::personality.items()["version_mismatch_rtf_file"] = "mismatch.txt";
    std::ofstream(host.program_folder() + "mismatch.txt") << "%%PROJECT_VERSION%% -> %%APP_VERSION%%";
  }

  // The event belongs to the caller, who can still read its "error" entry afterwards. An
  // unregistered name is reported as a test failure and returns false instead of calling through a
  // null pointer.
  bool call(const std::string& name, fun::event_t& event) {
    host.prepare(event);
    kiv::event_func_t function = plugin::cpp_func_registry_t::get().event_func_get(name);
    EXPECT_NE(function, nullptr) << name;
    if (!function) return false;
    function(&event);
    return event.result;
  }

  // One entry per record, so comparing the whole vector also catches a second record created by
  // mistake.
  std::vector<std::string> versions() {
    std::vector<std::string> out;
    for (odb3::instance_t* v : host.context().find_all("project_version")) out.push_back(v->get_string("version_string"));
    return out;
  }

  plat::testkit::session_t kit{[](const std::string& m) { ADD_FAILURE() << m; }};
  fake_host::host_t host{kit.folder(), {OUTSIDE_PLUGIN_DIR}};
  std::string log = kit.folder() + "/outside.log";
  plat::testkit::environment_t variables{{"OX_OUTSIDE_PLUGIN_LOG", log}};
};

// Looks at direct children only and returns the first match, or null. Captions are cut to 63
// characters, so a longer text is never found.
HWND child_of(HWND window, const char* text) {
  for (HWND child = GetWindow(window, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT)) {
    char caption[64] = {};
    GetWindowTextA(child, caption, sizeof caption);
    if (std::string(caption) == text) return child;
  }
  return nullptr;
}

TEST_F(version_test, differing_versions_show_the_window_and_update_devices_runs_the_device_plugin) {
  // A known frame rectangle makes the centred position below computable.
  SetWindowPos(host.main_frame(), nullptr, 100, 50, 800, 600, SWP_NOZORDER);
  std::string shown;
  RECT placed{};
  // Queued before the call because check_version returns only after its window is answered. A
  // failed ASSERT in here leaves just the lambda, not the test.
  kit.when_idle([&] {
    HWND window = FindWindowA("ox::version_check_win", nullptr);
    ASSERT_NE(window, nullptr);
    char title[64] = {};
    GetWindowTextA(window, title, sizeof title);
    EXPECT_STREQ(title, "Project Out of Date");
    GetWindowRect(window, &placed);
    for (HWND child = GetWindow(window, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT)) {
      char name[32] = {};
      GetClassNameA(child, name, sizeof name);
      if (std::string(name) == "RichEdit20A") {
        char text[256] = {};
        GetWindowTextA(child, text, sizeof text);
        shown = text;
      }
    }
    HWND update = child_of(window, "Update Devices");
    ASSERT_NE(update, nullptr);
    // Imitates a button's click notice: the code in the high word of wParam and the button's
    // handle in lParam. SendMessage returns once the window has handled it.
    SendMessageA(window, WM_COMMAND, MAKEWPARAM(0, BN_CLICKED), reinterpret_cast<LPARAM>(update));
  });
  fun::event_t event;
  EXPECT_TRUE(call("check_version", event)) << event.environment["error"];
  // The check leaves one record behind but does not write the current version "2.0" into it; that
  // is left to update_version.
  EXPECT_EQ(versions(), std::vector<std::string>{""});
  // rfind from position 0 is a prefix test, so text after the version is allowed. Nothing precedes
  // the arrow because the record holds no saved version.
  EXPECT_EQ(shown.rfind(" -> 2.0", 0), 0u) << shown;
  // For a window of 400 by 400 this gives left 100 + 200 = 300 and top 50 + 100 = 150.
  EXPECT_EQ(placed.left, 100 + (800 - 400) / 2);
  EXPECT_EQ(placed.top, 50 + (600 - 400) / 2);
  EXPECT_NE(plat::testkit::read_file(log).find("device find_and_update"), std::string::npos);
  EXPECT_EQ(FindWindowA("ox::version_check_win", nullptr), nullptr);
}

// The update comes first so that the record holds "2.0", equal to the setting. No answer is
// queued, as no window may open.
TEST_F(version_test, equal_versions_and_an_update_show_nothing) {
  fun::event_t update;
  EXPECT_TRUE(call("update_version", update));
  EXPECT_EQ(versions(), std::vector<std::string>{"2.0"});
  fun::event_t check;
  EXPECT_TRUE(call("check_version", check));
  EXPECT_EQ(FindWindowA("ox::version_check_win", nullptr), nullptr);
  EXPECT_EQ(versions(), std::vector<std::string>{"2.0"});
}

// The window over a rich text with both placeholders, compared with the reviewed
// fixtures/version_window.png.
TEST_F(version_test, the_window_draws_as_kept) {
  // Replaces the short text the constructor wrote, so it has to come before the call.
  std::ofstream(host.program_folder() + "mismatch.txt")
      << "{\\rtf1\\ansi\\deff0{\\fonttbl{\\f0 Arial;}}\r\n\\f0\\fs20 {\\b The project is out of date.}\\par\r\n\\par\r\n"
         "The project was last saved with version %%PROJECT_VERSION%%; this application is version "
         "%%APP_VERSION%%.\\par\r\n}";
  {
    odb3::context_t& c = host.context();
    // The record is created and inserted inside one operation, with its parent set before the
    // insert. Its "1.4" differs from "2.0", which makes the window open.
    c.begin_operation("version");
    odb3::instance_t* version = c.create_instance("project_version");
    version->set("parent", odb3::value_t(c.root));
    version->set("version_string", odb3::value_t(std::string("1.4")));
    version->insert();
    c.commit_operation();
  }
  const std::string actual = kit.folder() + "/version_window.png";
  bool written = false;
  kit.when_idle([&] {
    HWND window = FindWindowA("ox::version_check_win", nullptr);
    ASSERT_NE(window, nullptr);
    // Paints the window, its frame and its children at once; the pump after it handles what that
    // painting posted, so the snapshot shows a finished window.
    RedrawWindow(window, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN | RDW_FRAME | RDW_UPDATENOW);
    kit.pump_until_idle();
    written = plat::testkit::snapshot(window, actual);
    // Closing comes after the snapshot, because the window is gone once this is answered.
    HWND close = child_of(window, "Close");
    ASSERT_NE(close, nullptr);
    SendMessageA(window, WM_COMMAND, MAKEWPARAM(0, BN_CLICKED), reinterpret_cast<LPARAM>(close));
  });
  fun::event_t event;
  EXPECT_TRUE(call("check_version", event)) << event.environment["error"];
  // Stops here if the callback left early or the snapshot failed, as there would be no picture to
  // compare.
  ASSERT_TRUE(written);
  EXPECT_EQ(FindWindowA("ox::version_check_win", nullptr), nullptr);

  const auto kept = plat::testkit::compare_with_kept(actual, OX_TEST_SOURCE_DIR "/fixtures/version_window.png", 8, 199);
  EXPECT_TRUE(kept.same) << kept.message;
}

}  // namespace
