// The project template: reading, applying to a project folder, its "clean" and "copy"
// operations, and template files that are refused.
#include "project/template.h"

#include "app/settings.h"
#include "fake_host/host.h"
#include "fun/event.h"
#include "plugin/registry.h"

#include "plat/testkit.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace {

namespace fs = std::filesystem;
using fake_host::string_map_t;

// The outermost directory has no name, so it stands for the project folder itself, and nested
// names extend that path: "deep" becomes project + "out/deep". The two mask forms differ: "*.tmp"
// picks files by name, while "$wipe$" empties the whole folder and is refused on the unnamed root.
const char* const good_template = R"(<settings><project_template>
  <directory>
    <property name="path_project" replace="true"/>
    <operation name="clean" mask="*.tmp"/>
    <directory name="out">
      <property name="search" add="true"/>
      <property name="out_path" section="compiler" replace="true"/>
      <property name="both" add="true" replace="true"/>
      <operation name="clean" mask="$wipe$"/>
      <directory name="deep"><operation name="clean" mask="$wipe$"/></directory>
    </directory>
    <directory name="lib"><operation name="copy" mask="*.lib"/></directory>
  </directory>
</project_template></settings>)";

// Drives the template through the registered "init" and "process" handlers as well as by direct
// calls. The parsed template and its project folder live in the_template(), which outlasts a test,
// so both constructor and destructor reset it. kit must stay declared before host and project,
// which are built from its folder.
class template_test : public ::testing::Test {
protected:
  plat::testkit::session_t kit{[](const std::string& m) { ADD_FAILURE() << m; }};
  fake_host::host_t host{kit.folder(), {}};
  // The trailing slash matters: expected values are formed by plain concatenation, as in project +
  // "out/".
  std::string project = kit.folder() + "/project/";

  template_test() {
    project::the_template() = {};
    fs::create_directories(project);
  }
  ~template_test() override { project::the_template() = {}; }

  // Each run uses a new event and overwrites last_error, so a test has to look at the error before
  // it runs the next handler.
  bool run(const std::string& name, const std::string& argument = {}) {
    fun::event_t event;
    host.prepare(event);
    event.argument = argument;
    plugin::cpp_func_registry_t::get().event_func_get(name)(&event);
    last_error = event.environment["error"];
    return event.result;
  }
  bool init_with(const std::string& text) {
    // The temporary stream is closed at the end of this statement, so the text is on disk before
    // "init" reads it.
    std::ofstream(host.program_folder() + "template.xml") << text;
    app::personality.items()["project_template"] = "template.xml";
    return run("init");
  }
  kiv::ref_t<kiv::pref_manager_if> environment() {
    fun::event_t event;
    host.prepare(event);
    return event.get_application()->get_environment();
  }

  std::string last_error;
};

TEST_F(template_test, applies_folders_and_settings) {
  ASSERT_TRUE(init_with(good_template)) << last_error;
  auto env = environment();
  // An entry that was there before shows where added folders go: in front of it, without
  // displacing it.
  env->get_list("search")->push_back("/kept");
  project::apply_project_template(project, env.get(), true);
  EXPECT_TRUE(fs::is_directory(project + "out/deep"));
  EXPECT_TRUE(fs::is_directory(project + "lib"));
  EXPECT_EQ(env->get("path_project", ""), project);
  EXPECT_EQ(env->get_map("compiler")->get("out_path", ""), project + "out/");
  // A property with both add and replace leaves the setting of that name alone, so the fallback
  // comes back.
  EXPECT_EQ(env->get("both", "unset"), "unset");
  EXPECT_EQ(*env->get_list("search"), (kiv::string_list_t{project + "out/", "/kept"}));

  // Applied again after a move: the new folder goes first, the old entries stay; no folders made.
  const std::string moved = kit.folder() + "/moved/";
  fun::event_t event;
  host.prepare(event);
  // Takes the path of a design file and uses its folder: "/moved/data.qdm" gives "/moved/". The
  // change is read through the env fetched earlier, so both events must reach the same settings.
  project::reapply_project_template(moved + "data.qdm", &event);
  EXPECT_FALSE(fs::exists(moved));
  EXPECT_EQ(*env->get_list("search"), (kiv::string_list_t{moved + "out/", project + "out/", "/kept"}));
  EXPECT_EQ(project::the_template().project_folder, moved);
}

TEST_F(template_test, clean_and_copy_work_inside_the_project_folder) {
  ASSERT_TRUE(init_with(good_template)) << last_error;
  // Nothing applied yet: a clean has no folder to work on.
  EXPECT_FALSE(run("process", "clean"));
  EXPECT_NE(last_error.find("no project folder"), std::string::npos) << last_error;
  // An operation name the template does not hold succeeds with nothing to do, even before a folder
  // is applied.
  EXPECT_TRUE(run("process", "unknown"));

  project::apply_project_template(project, environment().get(), true);
  std::ofstream(project + "a.tmp") << "x";
  std::ofstream(project + "data.qdm") << "design";
  // "more" is not named in the template; a wipe has to remove such subfolders with their files
  // too.
  fs::create_directories(project + "out/deep/more");
  std::ofstream(project + "out/deep/more/x.obj") << "x";
  std::ofstream(project + "out/y.obj") << "y";
  // Windows refuses to delete a read-only file until that attribute is cleared, so the wipe has to
  // deal with it.
  fs::permissions(project + "out/y.obj", fs::perms::owner_read);
  host.clear_console();
  EXPECT_TRUE(run("process", "clean")) << last_error;
  EXPECT_FALSE(fs::exists(project + "a.tmp"));
  EXPECT_TRUE(fs::exists(project + "data.qdm"));
  EXPECT_TRUE(fs::is_directory(project + "out"));
  // Empty means that "deep" is gone as well, although the template names it; only the wiped folder
  // itself stays.
  EXPECT_TRUE(fs::is_empty(project + "out"));

  // Copy reads from the folder of the same relative path under the program folder, here lib, and
  // writes into the project's lib, which applying the template created.
  fs::create_directories(host.program_folder() + "lib");
  std::ofstream(host.program_folder() + "lib/m.lib") << "lib";
  std::ofstream(host.program_folder() + "lib/skip.txt") << "no";
  EXPECT_TRUE(run("process", "copy")) << last_error;
  EXPECT_TRUE(fs::exists(project + "lib/m.lib"));
  EXPECT_FALSE(fs::exists(project + "lib/skip.txt"));

  // A wipe of a folder that is gone deletes nothing and does not fail.
  fs::remove_all(project + "out");
  EXPECT_TRUE(run("process", "clean")) << last_error;
}

TEST_F(template_test, refused_template_files) {
  struct row_t {
    const char* text;
    const char* error;
  };
  // Each text must make "init" fail with an error containing the second string. The rows cover an
  // element of the wrong kind or without content, names that would leave the project folder, a
  // wipe of the project root, and XML that is cut short.
  for (const row_t& row : std::vector<row_t>{
           {"<a><other/></a>", "node cannot be converted to element"},
           {"<a><project_template/></a>", "node cannot be converted to element"},
           {"<a><project_template><directory><directory name=\"../x\"/></directory></project_template></a>",
            "refused"},
           {"<a><project_template><directory name=\"/etc\"/></project_template></a>", "refused"},
           {"<a><project_template><directory><operation name=\"clean\" mask=\"$wipe$\"/></directory></project_template></a>",
            "$wipe$"},
           {"<a><project_template>", ""}}) {
    // Starts each row from an empty template, so that no row depends on what the one before left
    // behind.
    project::the_template() = {};
    EXPECT_FALSE(init_with(row.text)) << row.text;
    EXPECT_NE(last_error.find(row.error), std::string::npos) << row.text << " : " << last_error;
  }
  app::personality.items()["project_template"] = "missing.xml";
  EXPECT_FALSE(run("init"));
}

}  // namespace
