// The shared main: its exit code, which CTest reads (a failure is never hidden by a skip, a skip
// never reads as a pass, and a run of no case fails), OX_REQUIRE_ROOT's outcome without root, and
// the private folders it gives a program run without them.
#include "other_user.h"
#include "plat/testkit_child.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

const char* const folder_variables[] = {"TMPDIR", "XDG_RUNTIME_DIR", "XDG_CONFIG_HOME", "XDG_DATA_HOME"};

struct run_t {
  int code = -1;
  std::string output;
};

// The program of cases run with the arguments and the environment changes (testkit_child.h); by
// the user whose home is given, from a copy there, when one is.
run_t run_cases(std::vector<std::string> arguments, const std::vector<std::string>& environment = {},
                const test_main::user_home_t* home = nullptr) {
  arguments.insert(arguments.begin(), {home ? home->copy(OX_TEST_MAIN_CASES) : OX_TEST_MAIN_CASES, "--gtest_brief=1"});
  FILE* out = std::tmpfile();
  if (!out) return {};
  plat::testkit::child_t child;
  if (home) {
    std::vector<std::string> changes = home->environment();
    changes.insert(changes.end(), environment.begin(), environment.end());
    child = test_main::start_as(home->user(), plat::testkit::spawn_t(arguments, changes, -1, fileno(out)));
  } else {
    child = plat::testkit::child_t(plat::testkit::spawn_t(arguments, environment, -1, fileno(out)));
  }
  run_t run{child.error() ? -1 : plat::testkit::child_t::exit_code(child.wait()), ""};
  std::rewind(out);
  char buffer[4096];
  for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, out)) > 0;) run.output.append(buffer, n);
  std::fclose(out);
  return run;
}

// The "NAME=value" lines of the output that name a folder variable.
std::map<std::string, std::string> values_in(const std::string& output) {
  std::map<std::string, std::string> values;
  std::istringstream lines(output);
  for (std::string line; std::getline(lines, line);)
    for (const std::string name : folder_variables)
      if (line.rfind(name + "=", 0) == 0) values[name] = line.substr(name.size() + 1);
  return values;
}

bool under(const std::string& path, const std::string& folder) { return path.rfind(folder + "/", 0) == 0; }

TEST(test_main, the_exit_code_tells_failed_from_skipped_from_passed) {
  const struct {
    const char* arguments;
    int code;
  } cases[] = {
      {"--gtest_filter=cases.passes", 0},
      {"--gtest_filter=cases.passes:cases.skips", 77},
      {"--gtest_filter=cases.skips:cases.fails", 1},
      {"--gtest_filter=cases.passes:cases.fails", 1},
      {"--gtest_filter=no.such_case", 1},
      {"--gtest_list_tests", 0},
  };
  for (const auto& c : cases) EXPECT_EQ(run_cases({c.arguments}).code, c.code) << c.arguments;
}

// A case that needs root passes as root; run by any other user it is skipped with its reason, or
// fails with it under CI=true (that value alone). Run as root, as CI runs the suite, the program
// runs as nobody too, so that both branches are seen there.
TEST(test_main, a_case_that_needs_root_is_skipped_without_it_and_fails_under_ci) {
  std::optional<test_main::user_home_t> home;
  if (::geteuid() == 0) {
    for (const char* ci : {"CI", "CI=true"}) {
      const run_t run = run_cases({"--gtest_filter=cases.needs_root"}, {ci});
      EXPECT_EQ(run.code, 0) << "as root, " << ci << ":\n" << run.output;
    }
    home.emplace(test_main::nobody);
  }
  const std::string uid = "(uid " + std::to_string(home ? test_main::nobody : ::geteuid());
  const struct {
    const char* ci;
    int code;
    std::string says;
  } cases[] = {{"CI", 77, uid + ")"},
               {"CI=true", 1, uid + "; CI=true runs as root)"},
               {"CI=false", 77, uid + ")"},
               {"CI=1", 77, uid + ")"}};
  for (const auto& c : cases) {
    const run_t run = run_cases({"--gtest_filter=cases.needs_root"}, {c.ci}, home ? &*home : nullptr);
    EXPECT_EQ(run.code, c.code) << c.ci << ":\n" << run.output;
    EXPECT_NE(run.output.find("root needed on purpose " + c.says), std::string::npos) << c.ci << ":\n" << run.output;
  }
}

class test_main_folders : public ::testing::Test {
protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "folders-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    root = pattern;
  }
  void TearDown() override {
    std::error_code ignored;
    fs::remove_all(root, ignored);
  }
  // Runs the folders case with the changes; its values, the case having passed.
  std::map<std::string, std::string> folders_with(const std::vector<std::string>& environment) {
    const run_t run = run_cases({"--gtest_filter=cases.folders"}, environment);
    EXPECT_EQ(run.code, 0) << run.output;
    return values_in(run.output);
  }
  std::string root;
};

// Without the folders, the program makes them in one scratch folder under $TMPDIR (or /tmp),
// which goes when it exits.
TEST_F(test_main_folders, a_program_without_them_gets_private_ones_that_go_at_exit) {
  const std::map<std::string, std::string> given =
      folders_with({"TMPDIR=" + root, "XDG_RUNTIME_DIR", "XDG_CONFIG_HOME=", "XDG_DATA_HOME"});
  EXPECT_EQ(given.at("TMPDIR"), root);
  const std::string scratch = fs::path(given.at("XDG_RUNTIME_DIR")).parent_path().string();
  EXPECT_TRUE(scratch.starts_with(root + "/ox-test-")) << scratch;
  for (const char* name : {"XDG_CONFIG_HOME", "XDG_DATA_HOME"}) EXPECT_TRUE(under(given.at(name), scratch)) << name;
  EXPECT_FALSE(fs::exists(scratch)) << "left behind: " << scratch;

  // None at all: the scratch folder is under /tmp, and goes too.
  const std::map<std::string, std::string> bare =
      folders_with(std::vector<std::string>(std::begin(folder_variables), std::end(folder_variables)));
  const std::string tmp_scratch = fs::path(bare.at("TMPDIR")).parent_path().string();
  EXPECT_TRUE(tmp_scratch.starts_with("/tmp/ox-test-")) << tmp_scratch;
  for (const char* name : folder_variables) EXPECT_TRUE(under(bare.at(name), tmp_scratch)) << name;
  EXPECT_FALSE(fs::exists(tmp_scratch)) << "left behind: " << tmp_scratch;
}

// Folders that are set stay as they are: scripts and the test kit's sessions choose them.
TEST_F(test_main_folders, folders_that_are_set_are_kept) {
  std::vector<std::string> environment;
  std::map<std::string, std::string> chosen;
  for (const char* name : folder_variables) {
    const fs::path folder = fs::path(root) / name;
    fs::create_directory(folder);
    fs::permissions(folder, fs::perms::owner_all);
    chosen[name] = folder.string();
    environment.push_back(std::string(name) + "=" + folder.string());
  }
  EXPECT_EQ(folders_with(environment), chosen);
  for (const auto& [name, folder] : chosen) EXPECT_TRUE(fs::exists(fs::path(folder) / "written")) << name;
}

}  // namespace
