// The outside plug-in stand-ins through the fake host: each reference the system makes, what it
// logs, the result flags callers rely on, and references to functions they do not have.
#include "fake_host/drawing.h"
#include "app/settings.h"
#include "fake_host/host.h"
#include "fun/event.h"

#include "odb3/class.h"
#include "odb3/context.h"
#include "odb3/instance.h"
#include "odb3/value.h"
#include "plat/testkit.h"
#include "plat/testkit_env.h"
#include "plat/testkit_files.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

namespace {

using fake_host::string_map_t;

// Members are built in the order written, and rely on it: kit supplies the folder, log is a path
// inside it, and variables points OX_OUTSIDE_PLUGIN_LOG at that path before a test body runs.
// Destruction goes the other way round, so kit outlives the members that use its folder. A new
// member that needs the folder belongs after kit.
class outside_plugins_test : public ::testing::Test {
protected:
  std::string logged() const { return plat::testkit::read_file(log); }
  // The environment is a copy, so a test cannot see here what a call did to it. Tests that check
  // that, or want the results map, call host.run directly.
  bool run(const std::string& reference, string_map_t environment = {}) { return host.run(reference, environment); }

  plat::testkit::session_t kit{[](const std::string& m) { ADD_FAILURE() << m; }};
  std::string log = kit.folder() + "/outside.log";
  fake_host::host_t host{kit.folder(), {OUTSIDE_PLUGIN_DIR}};
  plat::testkit::environment_t variables{{"OX_OUTSIDE_PLUGIN_LOG", log}};
};

TEST_F(outside_plugins_test, every_reference_of_the_system_answers_and_is_logged) {
  EXPECT_TRUE(run("@DLL:deployment.dll:run", {{"/deploy", "a.zip"}}));
  EXPECT_TRUE(run("@DLL:deployment.dll:connect", {{"username", "u"}, {"hashword", "0123abcd"}}));
  EXPECT_TRUE(run("@DLL:device.dll:find_and_update"));
  EXPECT_TRUE(run("@DLL:base.dll:query_gesturing"));
  EXPECT_TRUE(run("@DLL:base.dll:switch_tool", {{"tool", "gesture"}}));
  EXPECT_TRUE(run("@DLL:media.dll:extract_images", {{"file_name", "page_1.png"}}));
  EXPECT_TRUE(run("@DLL:kiosk.dll:on_project_change", {{"project_change_string", "hall"}}));
  // Comparing the whole log pins the order of the calls and catches stray lines as well. Keys come
  // out sorted, so hashword stands before username though it was given second, and its value shows
  // as "(set)", not 0123abcd.
  EXPECT_EQ(logged(),
            "deployment run /deploy=a.zip\n"
            "deployment connect hashword=(set) username=u\n"
            "device find_and_update\n"
            "base query_gesturing\n"
            "base switch_tool tool=gesture\n"
            "media extract_images file_name=page_1.png\n"
            "kiosk on_project_change project_change_string=hall\n");
}

// The flag is a global of the plug-in, not of the event, so one call's setting governs the next.
// Ending with "1" puts back the initial state for whatever runs later in the same process.
TEST_F(outside_plugins_test, gesturing_until_told_otherwise) {
  EXPECT_TRUE(run("@DLL:base.dll:set_gesturing", {{"gesturing", "0"}}));
  EXPECT_FALSE(run("@DLL:base.dll:query_gesturing"));
  run("@DLL:base.dll:set_gesturing", {{"gesturing", "1"}});
  EXPECT_TRUE(run("@DLL:base.dll:query_gesturing"));
}

// The answer is connected or emulating, two separate globals. The opening disconnect clears a
// connection that another test may have left, since the one that calls every reference connects
// and never disconnects. Emulation is ended before connect is tried, so that the last true can
// only come from the connection.
TEST_F(outside_plugins_test, connected_after_connect_or_while_emulating) {
  run("@DLL:deployment.dll:disconnect");
  EXPECT_FALSE(run("@DLL:deployment.dll:query_connected"));
  run("@DLL:deployment.dll:set_emulate", {{"emulate", "1"}});
  EXPECT_TRUE(run("@DLL:deployment.dll:query_connected"));
  run("@DLL:deployment.dll:set_emulate", {{"emulate", "0"}});
  EXPECT_FALSE(run("@DLL:deployment.dll:query_connected"));
  run("@DLL:deployment.dll:connect", {{"username", "u"}});
  EXPECT_TRUE(run("@DLL:deployment.dll:query_connected"));
  run("@DLL:deployment.dll:disconnect");
}

// The images of the user-device commands: the project's and a device's "media" folders, and an
// import that never replaces a file.
TEST_F(outside_plugins_test, image_lists_and_imports_of_user_devices) {
  namespace fs = std::filesystem;
  const fs::path project = fs::path(kit.folder()) / "project", devices = fs::path(kit.folder()) / "devices";
  auto write = [](const fs::path& p, const std::string& bytes) {
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << bytes;
  };
  write(project / "media" / "logo.png", "project logo");
  // A file one folder down shows that the listing is recursive and that its key keeps the
  // subfolder, "icons/a.png".
  write(project / "media" / "icons" / "a.png", "a");
  write(devices / "g1" / "media" / "logo.png", "device logo");
  // The two plug-ins read different stores: media takes path_project from the environment, device
  // takes user_device_path from the personality. An absolute device path is used as it is; a
  // relative one would be looked up under the user's config folder.
  app::environment.items().set("path_project", project.string());
  app::personality.items().set("user_device_path", devices.string());

  string_map_t env, results;
  EXPECT_TRUE(host.run("@DLL:media.dll:get_image_list", env, &results));
  EXPECT_EQ(results, (string_map_t{{"icons/a.png", ""}, {"logo.png", ""}}));
  env = {{"guid", "g1"}};
  // Listing only adds keys to the map, so without this clear the project's icons/a.png would still
  // be there and the next comparison would fail.
  results.clear();
  EXPECT_TRUE(host.run("@DLL:device.dll:get_user_device_images", env, &results));
  EXPECT_EQ(results, (string_map_t{{"logo.png", ""}}));
  // A guid with a slash is refused before a folder is read, so the result is false and the map
  // stays empty, even though a device g1 exists.
  env = {{"guid", "../g1"}};
  results.clear();
  EXPECT_FALSE(host.run("@DLL:device.dll:get_user_device_images", env, &results));
  EXPECT_TRUE(results.empty());

  const std::string source = (devices / "g1" / "media" / "logo.png").string();
  // The target exists already, so the copy fails and the result is false. The bytes are read back
  // too, because a false result alone would not show that the old logo survived.
  EXPECT_FALSE(run("@DLL:media.dll:user_device_image_import",
                   {{"source_image", source}, {"target_image", (project / "media" / "logo.png").string()}}));
  std::ifstream kept(project / "media" / "logo.png");
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(kept), {}), "project logo");
  EXPECT_TRUE(run("@DLL:media.dll:user_device_image_import",
                  {{"source_image", source}, {"target_image", (project / "media" / "PL_logo.png").string()}}));
  std::ifstream imported(project / "media" / "PL_logo.png");
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(imported), {}), "device logo");
  EXPECT_TRUE(run("@DLL:device.dll:auto_doc"));
  // Searched for rather than compared, as the image calls above have logged their own lines with
  // paths in them.
  EXPECT_NE(logged().find("device auto_doc\n"), std::string::npos);
}

// Logging is done inside the plug-in functions, so an empty log shows that none of them ran in
// place of the missing one.
TEST_F(outside_plugins_test, a_missing_function_leaves_the_event_as_it_was) {
  string_map_t environment{{"k", "v"}};
  EXPECT_FALSE(host.run("@DLL:base.dll:no_such_function", environment));
  EXPECT_EQ(environment, (string_map_t{{"k", "v"}}));
  EXPECT_EQ(logged(), "");
}

// The device symbol: a box in the device's colour with its text centred; an instance without
// those members still gets a box in the default colour.
TEST_F(outside_plugins_test, a_device_is_drawn_as_a_labelled_box) {
  odb3::context_t& c = host.context();
  // The class is added only if the context does not know it yet, so the setup also works on a
  // context that already has it.
  if (!c.get_class("boxed_device", false)) {
    odb3::class_t* device = c.create_subclass_by_name("boxed_device", "object");
    device->add_member_int("color_rgb", 0, 0);
    device->add_member_string("text", "", 0);
  }
  c.begin_operation("setup");
  odb3::instance_t* device = c.create_instance("boxed_device");
  // 0x00FF00 is 65280 in decimal, the form in which the drawing log shows it.
  device->set("color_rgb", odb3::value_t(0x00FF00));
  device->set("text", odb3::value_t("Gain 1"));
  device->insert();
  odb3::instance_t* plain = c.create_instance("object");
  plain->insert();
  c.commit_operation();

  fake_host::drawing_t drawing(device);
  drawing.draw("@DLL:device.dll:box");
  EXPECT_EQ(drawing.lines, (std::vector<std::string>{"draw @DLL:device.dll:box", "set_brush 65280",
                                                     "fill_rectangle 0 0 1 1 relative", "set_pen 1 0",
                                                     "draw_rectangle 0 0 1 1 relative", "set_font arial 10 0",
                                                     "set_brush 0", "draw_text \"Gain 1\" 0 0 1 1 1 1 1 0 relative"}));
  fake_host::drawing_t bare(plain);
  bare.draw("@DLL:device.dll:box");
  // Five lines are the heading and four calls: brush, fill, pen, outline. Without a "text" member
  // the box ends there. The assertion stops the test before lines[1] is read from a shorter list.
  ASSERT_EQ(bare.lines.size(), 5u);
  // 15786184 is 0xF0E0C8, the default fill of the box.
  EXPECT_EQ(bare.lines[1], "set_brush 15786184");
}

// The fader follows the pointer from 0 at its bottom to 1 at its top, clamped, and keeps the
// gesture going; the push button toggles on the press and finishes it.
TEST_F(outside_plugins_test, the_fader_and_the_push_button_write_the_requested_position) {
  odb3::context_t& c = host.context();
  if (!c.get_class("test_control", false)) c.create_subclass_by_name("test_control", "object")->add_member_double("ctl_pos_next", 0, 0);
  c.begin_operation("setup");
  odb3::instance_t* control = c.create_instance("test_control");
  control->insert();
  c.commit_operation();
  // Builds one mouse event for the control and returns its result flag. Only the values the fader
  // reads are set: top 100 and height 50, so the control spans y from 100 to 150. The write to
  // ctl_pos_next happens inside an operation, which is committed before the caller looks at it.
  auto call = [&](const std::string& reference, double pointer_y) {
    fun::event_t e;
    host.prepare(e);
    e.instance = control;
    e.values[1] = 100;  // top
    e.values[3] = 50;   // height
    e.values[7] = pointer_y;
    c.begin_operation("gesture");
    host.execute(reference, e);
    c.commit_operation();
    return e.result;
  };
  // The position is 1 - (y - 100) / 50. So 125 gives 0.5, 40 gives 2.2 and is cut to 1, and 400
  // gives -5 and is raised to 0. NaN fails the comparison with 0 and ends at 0 too.
  const struct {
    double y, position;
  } cases[] = {{100, 1}, {150, 0}, {125, 0.5}, {40, 1}, {400, 0}, {std::nan(""), 0}};
  for (const auto& k : cases) {
    EXPECT_FALSE(call("@DLL:device.dll:fader_mouse", k.y));
    EXPECT_EQ(control->get_double("ctl_pos_next"), k.position) << k.y;
  }
  // The last fader case left the position at 0, so the first press must give 1 and the second 0.
  // The button ignores the pointer, hence the 0 for y.
  EXPECT_TRUE(call("@DLL:device.dll:push_button_mouse", 0));
  EXPECT_EQ(control->get_double("ctl_pos_next"), 1);
  EXPECT_TRUE(call("@DLL:device.dll:push_button_mouse", 0));
  EXPECT_EQ(control->get_double("ctl_pos_next"), 0);
  fake_host::drawing_t drawing(control);
  drawing.draw("@DLL:device.dll:push_button");
  drawing.draw("@DLL:device.dll:fader");
  EXPECT_GT(drawing.lines.size(), 6u);
}

// fake_varnu runs its start-up lists with its command line as the environment, and closes
// when asked.
TEST_F(outside_plugins_test, fake_varnu_runs_the_startup_lists_of_its_personality) {
  const std::string personality = kit.folder() + "/personality.xml";
  // The plug-in folder is written relative to the folder of the fake_varnu program, not to the
  // test's working directory.
  const std::string folder = std::filesystem::relative(OUTSIDE_PLUGIN_DIR, std::filesystem::path(FAKE_VARNU).parent_path()).string();
  // The stream is a temporary, closed at the end of this statement, so the file is complete before
  // the child process opens it.
  std::ofstream(personality) << "<root><preferences>"
                                "<list name=\"dll_path\"><item value=\"" << folder << "\"/></list>"
                                "<list name=\"startup_functions\"><item value=\"@DLL:kiosk.dll:on_project_change\"/></list>"
                                "<list name=\"shutdown_functions\"><item value=\"@DLL:media.dll:extract_images\"/></list>"
                                "</preferences></root>";
  // The piped "quit" makes the child close by itself. It inherits OX_OUTSIDE_PLUGIN_LOG from this
  // process and so writes to the same log that logged() reads.
  const std::string command = "echo quit | " + std::string(FAKE_VARNU) + " /personality=" + personality +
                              " /title=startup_lists /host_folder=" + kit.folder() + "/child > /dev/null";
  EXPECT_EQ(std::system(command.c_str()), 0);
  // The start-up call carries the three command line switches, sorted by key; the shutdown call
  // has an empty environment.
  EXPECT_EQ(logged(),
            "kiosk on_project_change /host_folder=" + kit.folder() + "/child /personality=" + personality +
                " /title=startup_lists\n"
                "media extract_images\n");
}

}  // namespace
