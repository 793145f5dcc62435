// What the folder policy lets a design reach and how the compile then uses it: tool-chain folders
// that another user could change are refused, and the real folder that was checked is the one the
// code generator reads and runs from; outputs never pass through a link below the working or
// allowed folder, and what is written through an opened folder stays in it.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <map>

#include "driver_fixture.h"
#include "ox/exception.h"
#include "ox/pdd/folder_policy.h"
#include "ox/pdd/system.h"
#include "ox/pte/adi_build.h"
#include "ox/pte/pte_api.h"
#include "plat/com.h"
#include "plat/save_file.h"

namespace {

namespace fs = std::filesystem;
using namespace pdd_test;
using ox::pdd::folder_policy_t;
using testing::HasSubstr;

std::string failure_of(const std::function<void()>& run) {
  try {
    run();
  } catch (const ox::exception_t& e) {
    return e.what();
  }
  return "no exception";
}

// The working folder of the scope.
class working_folder_t {
 public:
  explicit working_folder_t(const fs::path& folder) : previous_(fs::current_path()) { fs::current_path(folder); }
  ~working_folder_t() { fs::current_path(previous_); }

 private:
  fs::path previous_;
};

// Every file below the folder with its content.
std::map<std::string, std::string> contents(const fs::path& folder) {
  std::map<std::string, std::string> files;
  for (const auto& entry : fs::recursive_directory_iterator(folder))
    files[fs::relative(entry.path(), folder).string()] = entry.is_regular_file() ? plat::testkit::read_file(entry.path()) : "";
  return files;
}

void script_write(const fs::path& path, const std::string& body) {
  std::ofstream(path) << "#!/bin/sh\n" << body << "\n";
  fs::permissions(path, fs::perms::owner_all);
}

TEST(folder_trust, a_path_is_refused_when_others_may_change_a_folder_on_its_way) {
  temp_folder_t folder;
  const fs::path root = folder.root();
  ASSERT_EQ(ox::pdd::trust_problem(root.string()), "") << "the test needs a temporary folder others cannot change";
  struct row_t {
    const char* name;
    fs::perms mode;
    bool file;
    bool refused;
  };
  const row_t rows[] = {
      {"own", fs::perms(0755), false, false},
      {"group writable", fs::perms(0775), false, true},
      {"world writable", fs::perms(0777), false, true},
      {"sticky", fs::perms(01777), false, false},
      {"own file", fs::perms(0755), true, false},
      {"writable file", fs::perms(0757), true, true},
  };
  for (const row_t& row : rows) {
    const fs::path made = root / row.name;
    if (row.file)
      std::ofstream(made) << "x";
    else
      fs::create_directories(made / "tools");
    fs::permissions(made, row.mode);
    // A folder is looked at on the way to what lies below it, a file as itself.
    const fs::path asked = row.file ? made : made / "tools";
    const std::string expected = row.refused ? "'" + made.string() + "' may be changed by other users" : "";
    EXPECT_EQ(ox::pdd::trust_problem(asked.string()), expected) << row.name;
  }
  // A link is resolved first: what counts is the folder it leads to.
  fs::create_directory_symlink(root / "world writable", root / "link");
  EXPECT_EQ(ox::pdd::trust_problem((root / "link" / "tools").string()),
            "'" + (root / "world writable").string() + "' may be changed by other users");
  EXPECT_EQ(ox::pdd::trust_problem((root / "own" / "missing" / "more").string()), "");
}

// As root, folders and programs of another user (nobody, 65534) stand in for an attacker's.
TEST(folder_trust, what_another_user_owns_is_neither_read_nor_run) {
  if (::geteuid() != 0) GTEST_SKIP() << "making files that belong to another user needs root";
  constexpr uid_t nobody = 65534;
  temp_folder_t folder;
  const fs::path root = folder.root();
  fs::create_directories(root / "theirs" / "tools");
  ASSERT_EQ(::chown((root / "theirs").c_str(), nobody, nobody), 0);
  const std::string theirs = "'" + (root / "theirs").string() + "' belongs to another user (uid 65534)";
  EXPECT_EQ(ox::pdd::trust_problem((root / "theirs" / "tools").string()), theirs);

  folder_policy_t policy;
  policy.toolchain_folder_add(root.string());
  EXPECT_EQ(failure_of([&] { policy.toolchain_check("path_base", (root / "theirs" / "tools").string()); }),
            "path_base folder '" + (root / "theirs" / "tools").string() + "' cannot be trusted: " + theirs +
                "; programs and templates come only from folders that no one but root and you may change");

  // A program of theirs in a folder of ours is not started.
  const fs::path marker = root / "marker";
  script_write(root / "app21k", "touch '" + marker.string() + "'");
  ASSERT_EQ(::chown((root / "app21k").c_str(), nobody, nobody), 0);
  EXPECT_EQ(failure_of([&] { ox::pte::tool_run((root / "app21k.exe").string(), ""); }),
            "app21k.exe is not run: '" + (root / "app21k").string() + "' belongs to another user (uid 65534)");
  EXPECT_FALSE(fs::exists(marker));
}

std::string with_environment(std::string design, const std::string& key, const std::string& value) {
  const std::string start = "<" + key + " value=\"";
  const std::size_t at = design.find(start);
  if (at == std::string::npos) return design;
  const std::size_t end = design.find('"', at + start.size());
  return design.replace(at + start.size(), end - at - start.size(), value);
}

// The design names the tool chain through a link of its own; the link is turned to another
// folder (the same templates and libraries, programs of its own) after the check, before the code
// generator reads templates and runs the tools. The compile uses the folder that was checked: the
// other folder's programs never run.
TEST(folder_trust, the_tool_chain_that_was_checked_is_the_one_used) {
  com_scope_t com;
  temp_folder_t folder;
  const fs::path root = folder.root();
  const fs::path marker = root / "marker";
  const fs::path other = root / "other";
  fs::create_directories(other);
  for (const char* name : {"devices", "dsp"}) fs::create_directory_symlink(fs::path(OX_DSP_TOOLS_DIR) / name, other / name);
  for (const char* tool : {"app21k", "a21000", "ld21k"}) script_write(other / tool, "touch '" + marker.string() + "'");
  fs::create_directory_symlink(OX_DSP_TOOLS_DIR, root / "tools");
  const std::string design = with_environment(
      plat::testkit::read_file(std::string(OX_COMPILER_SAMPLES) + "/stage_2n.xml"), "path_base", (root / "tools").string() + "/");
  folder.write("design.xml", design);

  ox::pdd::vorn_system_ci_t system;
  system.folders.toolchain_folder_add(OX_DSP_TOOLS_DIR);
  const auto swap_then_make = [&](const ox::pdd::properties_t& properties, IXMLDOMElement* environment) {
    fs::remove(root / "tools");
    fs::create_directory_symlink(other, root / "tools");
    return ox::pte::pte_api_make(properties, environment);
  };
  bool compiled = false;
  {
    working_folder_t in(root);
    cout_capture_t quiet;
    compiled = system.compile(folder.path("design.xml"), folder.path("report.xml"), "", swap_then_make);
  }
  EXPECT_TRUE(compiled) << testing::PrintToString(report_messages(system.design_root));
  EXPECT_EQ(fs::read_symlink(root / "tools"), other) << "the link was not turned";
  EXPECT_FALSE(fs::exists(marker));
  EXPECT_TRUE(fs::exists(root / "targets" / "stage" / "A.exe"));
}

class target_folders : public ::testing::Test {
 protected:
  target_folders() : root(folder.root()), outside(root / "outside") {
    fs::create_directories(outside);
    std::ofstream(outside / "A.asm") << "kept";
    fs::create_directories(root / "allowed");
    policy.targets_folder_add((root / "allowed").string());
  }

  // The check as the compile makes it, from the working folder.
  std::string check(const std::string& value, const std::string& unit = "") {
    working_folder_t in(root);
    return failure_of([&] { policy.targets_check(value).links_check(unit); });
  }

  temp_folder_t folder;
  fs::path root, outside;
  folder_policy_t policy;
};

// A design can arrive with links (archives and version control keep them): a link anywhere below
// the working or allowed folder on the way to the outputs is refused by name, and nothing is
// written where it leads.
TEST_F(target_folders, a_link_on_the_way_is_refused_by_name) {
  struct row_t {
    const char* name;
    std::string value;
    fs::path link;
    std::string unit;
    std::string shown;
  };
  const std::string allowed = (root / "allowed").string();
  const row_t rows[] = {
      {"targets", "targets/", "targets", "", "targets"},
      {"unit", "targets/", "targets/stage", "stage", "targets/stage"},
      {"deeper", "out/./targets", "out/targets", "", "out/targets"},
      {"below an allowed folder", allowed + "/x/targets/", "allowed/x", "", allowed + "/x"},
  };
  for (const row_t& row : rows) {
    fs::remove_all(root / "targets");
    fs::remove_all(root / "out");
    fs::remove_all(root / "allowed" / "x");
    fs::create_directories((root / row.link).parent_path());
    fs::create_directory_symlink(outside, root / row.link);
    EXPECT_EQ(check(row.value, row.unit),
              "'" + row.shown + "' is a link: the compile writes its outputs only into folders, never through a link")
        << row.name;
    EXPECT_EQ(contents(outside), (std::map<std::string, std::string>{{"A.asm", "kept"}})) << row.name;
  }
}

TEST_F(target_folders, the_folder_is_opened_where_its_text_says) {
  working_folder_t in(root);
  const std::string working = fs::current_path().string();
  EXPECT_EQ(policy.targets_check("targets\\").path(), working + "/targets/");
  EXPECT_EQ(policy.targets_check("").path(), working + "/");
  EXPECT_EQ(policy.targets_check(root.string() + "/allowed/a/../b/").path(), root.string() + "/allowed/b/");
  EXPECT_EQ(policy.targets_check("../" + root.filename().string() + "/allowed/out").path(), working + "/allowed/out/");
  EXPECT_THAT(failure_of([&] { policy.targets_check(root.string() + "/allowed/../outside/"); }),
              testing::StartsWith("path_targets folder '" + root.string() + "/allowed/../outside/' is outside the working folder"));
}

// A link put in place after the check is still refused when the folder is made, and a folder
// once opened keeps what is written through it, whatever its path names later.
TEST_F(target_folders, a_link_put_in_after_the_check_leads_nowhere) {
  working_folder_t in(root);
  const ox::pdd::targets_folder_t targets = policy.targets_check("targets/");
  fs::create_directories(root / "targets");
  fs::create_directory_symlink(outside, root / "targets" / "stage");
  std::error_code error;
  EXPECT_EQ(failure_of([&] { targets.unit_open("stage", error); }),
            "'targets/stage' is a link: the compile writes its outputs only into folders, never through a link");

  fs::remove(root / "targets" / "stage");
  const ox::pdd::open_folder_t opened = targets.unit_open("stage", error);
  ASSERT_FALSE(error) << error.message();
  fs::rename(root / "targets", root / "moved");
  fs::create_directory_symlink(outside, root / "targets");
  EXPECT_TRUE(plat::save_file(opened.path_of("A.asm"), "new"));
  EXPECT_EQ(plat::testkit::read_file(root / "moved" / "stage" / "A.asm"), "new");
  EXPECT_EQ(contents(outside), (std::map<std::string, std::string>{{"A.asm", "kept"}}));
}

// The outputs go through the folders opened from the checked root, not through paths: with the
// working folder changed after the check, they still land below the folder that was checked.
TEST_F(target_folders, outputs_land_in_the_folder_that_was_checked) {
  com_scope_t com;
  folder.write("design.xml", plat::testkit::read_file(std::string(OX_COMPILER_SAMPLES) + "/stage_2n.xml"));
  fs::create_directories(root / "elsewhere");
  ox::pdd::vorn_system_ci_t system;
  system.folders.toolchain_folder_add(OX_DSP_TOOLS_DIR);
  const auto move_then_make = [&](const ox::pdd::properties_t& properties, IXMLDOMElement* environment) {
    fs::current_path(root / "elsewhere");
    return ox::pte::pte_api_make(properties, environment);
  };
  bool compiled = false;
  {
    working_folder_t in(root);
    cout_capture_t quiet;
    compiled = system.compile(folder.path("design.xml"), folder.path("report.xml"), "C", move_then_make);
  }
  EXPECT_TRUE(compiled) << testing::PrintToString(report_messages(system.design_root));
  for (const char* file : {"oxcman_config.xml", "net_map.xml", "configuration.xml", "requirements.xml"})
    EXPECT_TRUE(fs::is_regular_file(root / "targets" / "stage" / file)) << file;
  EXPECT_TRUE(fs::is_empty(root / "elsewhere"));
}

}  // namespace
