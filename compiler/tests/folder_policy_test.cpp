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
#include <optional>

#include "driver_fixture.h"
#include "needs_root.h"
#include "ox/exception.h"
#include "ox/pdd/folder_policy.h"
#include "ox/pdd/other_writers.h"
#include "ox/pdd/system.h"
#include "ox/pte/adi_build.h"
#include "ox/pte/pte_api.h"
#include "ox/pte/pte_imp.h"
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

// Folders and files made below a folder with a mode, and whether a path through each is refused.
// The row of nobody's group needs root (others_may_write's own table covers the rule).
struct trust_row_t {
  const char* name;
  fs::perms mode;
  bool file;
  bool refused;
  bool other_group;
};
const trust_row_t trust_rows[] = {
    {"own", fs::perms(0755), false, false, false},
    {"group writable", fs::perms(0775), false, true, true},
    {"world writable", fs::perms(0777), false, true, false},
    {"sticky", fs::perms(01777), false, false, false},
    {"own file", fs::perms(0755), true, false, false},
    {"writable file", fs::perms(0757), true, true, false},
};

// The rows of nobody's group, or the others, below the folder.
void trust_rows_check(const fs::path& root, bool other_group) {
  for (const trust_row_t& row : trust_rows) {
    if (row.other_group != other_group) continue;
    const fs::path made = root / row.name;
    if (row.file)
      std::ofstream(made) << "x";
    else
      fs::create_directories(made / "tools");
    if (row.other_group) {
      ASSERT_EQ(::chown(made.c_str(), static_cast<uid_t>(-1), 65534), 0);
    }
    fs::permissions(made, row.mode);
    // A folder is looked at on the way to what lies below it, a file as itself.
    const fs::path asked = row.file ? made : made / "tools";
    const std::string expected = row.refused ? "'" + made.string() + "' may be changed by other users" : "";
    EXPECT_EQ(ox::pdd::trust_problem(asked.string()), expected) << row.name;
  }
}

TEST(folder_trust, a_path_is_refused_when_others_may_change_a_folder_on_its_way) {
  temp_folder_t folder;
  const fs::path root = folder.root();
  ASSERT_EQ(ox::pdd::trust_problem(root.string()), "") << "the test needs a temporary folder others cannot change";
  trust_rows_check(root, false);
  // A link is resolved first: what counts is the folder it leads to.
  fs::create_directory_symlink(root / "world writable", root / "link");
  EXPECT_EQ(ox::pdd::trust_problem((root / "link" / "tools").string()),
            "'" + (root / "world writable").string() + "' may be changed by other users");
  EXPECT_EQ(ox::pdd::trust_problem((root / "own" / "missing" / "more").string()), "");
}

// As root, folders and programs of another user (nobody, 65534) stand in for an attacker's. The
// cases of this file's *_two_users suites are a CTest entry of their own (vorn_compiler_core_two_users).
class folder_trust_two_users : public ::testing::Test {
 protected:
  void SetUp() override { OX_REQUIRE_ROOT("making files that belong to another user needs root"); }
};

TEST_F(folder_trust_two_users, a_path_is_refused_when_a_group_of_others_may_change_a_folder_on_its_way) {
  temp_folder_t folder;
  ASSERT_EQ(ox::pdd::trust_problem(folder.root().string()), "") << "the test needs a temporary folder others cannot change";
  trust_rows_check(folder.root(), true);
}

TEST_F(folder_trust_two_users, what_another_user_owns_is_neither_read_nor_run) {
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

// Writable by a group is writable by someone else, unless the group is the user's private group.
TEST(folder_trust, a_group_that_may_write_is_someone_else_unless_it_is_yours_alone) {
  struct row_t {
    mode_t mode;
    gid_t group;
    std::optional<gid_t> own;  // the user's private group
    bool others;
  };
  const row_t rows[] = {
      {0755, 100, 100, false}, {0775, 100, 100, false},          {0775, 200, 100, true},
      {0757, 100, 100, true},  {0775, 100, std::nullopt, true}, {01777, 100, 100, true},
  };
  for (const row_t& row : rows) {
    struct stat entry {};
    entry.st_mode = S_IFDIR | row.mode;
    entry.st_gid = row.group;
    EXPECT_EQ(ox::pdd::others_may_write(entry, row.own), row.others)
        << std::oct << row.mode << std::dec << " group " << row.group << " own " << row.own.value_or(0);
  }
}

// Everything a tool-chain folder holds is checked as its programs are, since the compile reads
// templates, libraries and objects from it: each case is refused naming the file.
class tool_chain_folder : public ::testing::Test {
 protected:
  tool_chain_folder()
      : root(folder.root()),
        tools(root / "tools"),
        devices((tools / "devices").string()),
        header(devices + "/process_run_list_header.xml"),
        library((tools / "dsp" / "libc161.lib").string()) {
    policy.toolchain_folder_add(root.string());
  }

  void make() {
    for (const char* made : {"tools", "shared", "elsewhere"}) fs::remove_all(root / made);
    fs::create_directories(tools / "devices");
    fs::create_directories(tools / "dsp");
    fs::create_directories(root / "elsewhere");
    std::ofstream(header) << "<template/>";
    std::ofstream(library) << "library";
    std::ofstream(root / "elsewhere" / "kernel.lib") << "kernel";
    // A link is followed, not refused: what it leads to is checked.
    fs::create_symlink(root / "elsewhere" / "kernel.lib", tools / "dsp" / "kernel.lib");
    script_write(tools / "app21k", "exit 0");
  }

  // Each row spoils a fresh tool chain; those of another user's files need root.
  void rows_check(bool of_another_user) {
    constexpr uid_t nobody = 65534;
    struct row_t {
      const char* name;
      bool needs_root;
      std::function<void()> spoil;
      std::string problem;
    };
    const row_t rows[] = {
        {"a folder of another user", true, [&] { ASSERT_EQ(::chown(devices.c_str(), nobody, nobody), 0); },
         "'" + devices + "' belongs to another user (uid 65534)"},
        {"a template of another user", true, [&] { ASSERT_EQ(::chown(header.c_str(), nobody, nobody), 0); },
         "'" + header + "' belongs to another user (uid 65534)"},
        {"a folder another group may write", true,
         [&] {
           ASSERT_EQ(::chown(devices.c_str(), static_cast<uid_t>(-1), nobody), 0);
           fs::permissions(devices, fs::perms(0775));
         },
         "'" + devices + "' may be changed by other users"},
        {"a library others may write", false, [&] { fs::permissions(library, fs::perms(0646)); },
         "'" + library + "' may be changed by other users"},
        {"a sticky folder others may add to", false, [&] { fs::permissions(devices, fs::perms(01777)); },
         "'" + devices + "' may be changed by other users"},
        {"a link to a library in a folder others may change", false,
         [&] {
           fs::create_directories(root / "shared");
           std::ofstream(root / "shared" / "libc161.lib") << "theirs";
           fs::permissions(root / "shared", fs::perms(0777));
           fs::remove(library);
           fs::create_symlink(root / "shared" / "libc161.lib", library);
         },
         "'" + (root / "shared").string() + "' may be changed by other users"},
        {"a link that leads to nothing", false,
         [&] {
           fs::remove(library);
           fs::create_symlink(root / "gone", library);
         },
         "'" + library + "' is a link that leads to nothing: No such file or directory"},
    };
    for (const row_t& row : rows) {
      if (row.needs_root != of_another_user) continue;
      make();
      row.spoil();
      EXPECT_EQ(failure_of([&] { policy.toolchain_check("path_base", tools.string()); }),
                "path_base folder '" + tools.string() + "' cannot be trusted: " + row.problem +
                    "; programs and templates come only from folders that no one but root and you may change")
          << row.name;
    }
  }

  temp_folder_t folder;
  const fs::path root, tools;
  const std::string devices, header, library;
  folder_policy_t policy;
};

TEST_F(tool_chain_folder, what_it_holds_is_checked_as_its_programs_are) {
  make();
  EXPECT_EQ(policy.toolchain_check("path_base", tools.string() + "/"), tools.string());
  rows_check(false);

  // A folder that is not there when it is checked, within a trusted folder that is not there either.
  policy.toolchain_folder_add((root / "later").string());
  for (const fs::path& missing : {tools / "missing", root / "later" / "tools"})
    EXPECT_EQ(failure_of([&] { policy.toolchain_check("path_product", missing.string()); }),
              "path_product folder '" + missing.string() +
                  "' does not exist; programs and templates come only from tool-chain folders that exist");
}

class tool_chain_folder_two_users : public tool_chain_folder {
 protected:
  void SetUp() override { OX_REQUIRE_ROOT("making files that belong to another user needs root"); }
};

TEST_F(tool_chain_folder_two_users, what_another_user_owns_or_may_write_in_it_is_refused) {
  make();
  EXPECT_EQ(policy.toolchain_check("path_base", tools.string() + "/"), tools.string());
  rows_check(true);
}

// A design copied away from its tool chain names a folder that is not there: that is what the
// compile says first, with the folder it looked in, before whether it would trust one there. A
// folder that is there and not trusted is still refused as such.
TEST(folder_trust, a_missing_folder_is_named_as_missing_where_the_compile_looked) {
  temp_folder_t folder;
  const fs::path root = folder.root();
  fs::create_directories(root / "copy" / "samples");
  fs::create_directories(root / "untrusted");
  folder_policy_t policy;
  policy.toolchain_folder_add((root / "installed").string());
  const working_folder_t working(root / "copy" / "samples");
  const std::string how = "; programs and templates come only from tool-chain folders that exist";
  EXPECT_EQ(failure_of([&] { policy.toolchain_check("path_base", "../dsp_tools/"); }),
            "path_base folder '../dsp_tools/' (" + (root / "copy" / "dsp_tools").string() + ") does not exist" + how);
  EXPECT_EQ(failure_of([&] { policy.toolchain_check("path_base", (root / "elsewhere").string()); }),
            "path_base folder '" + (root / "elsewhere").string() + "' does not exist" + how);
  EXPECT_THAT(failure_of([&] { policy.toolchain_check("path_base", "../../untrusted/"); }),
              testing::StartsWith("path_base folder '../../untrusted/' is not within a trusted tool-chain folder"));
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

// A tool chain made of the build's, with one library of its own that others may write: the compile
// stops at the check, naming the library, before it reads or runs anything from there.
TEST(folder_trust, a_compile_refuses_a_tool_chain_that_holds_a_library_others_may_write) {
  com_scope_t com;
  temp_folder_t folder;
  const fs::path root = folder.root();
  const fs::path tools = root / "tools";
  const fs::path build_tools = OX_DSP_TOOLS_DIR;
  fs::create_directories(tools / "dsp");
  for (const auto& entry : fs::directory_iterator(build_tools))
    if (entry.path().filename() != "dsp") fs::create_symlink(entry.path(), tools / entry.path().filename());
  for (const auto& entry : fs::directory_iterator(build_tools / "dsp"))
    fs::create_symlink(entry.path(), tools / "dsp" / entry.path().filename());
  const fs::path library = tools / "dsp" / "libc161.lib";
  fs::remove(library);
  fs::copy_file(build_tools / "dsp" / "libc161.lib", library);
  fs::permissions(library, fs::perms(0646));
  folder.write("design.xml", with_environment(plat::testkit::read_file(std::string(OX_COMPILER_SAMPLES) + "/stage_2n.xml"),
                                              "path_base", tools.string() + "/"));

  ox::pdd::vorn_system_ci_t system;
  system.folders.toolchain_folder_add(OX_DSP_TOOLS_DIR);
  system.folders.toolchain_folder_add(root.string());
  bool compiled = true;
  {
    working_folder_t in(root);
    cout_capture_t quiet;
    compiled = system.compile(folder.path("design.xml"), folder.path("report.xml"), "", ox::pte::pte_api_make);
  }
  EXPECT_FALSE(compiled);
  EXPECT_THAT(report_messages(system.design_root),
              testing::ElementsAre("Compile failed: path_base folder '" + tools.string() + "/' cannot be trusted: '" + library.string() +
                                   "' may be changed by other users; programs and templates come only from folders "
                                   "that no one but root and you may change"));
  EXPECT_FALSE(fs::exists(root / "targets"));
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

// A folder below the working or allowed folder that another user made first, or that others may
// write in, could have the outputs read or replaced: it is refused by name before anything is
// written, when it is there at the check and when it comes between the check and the writes. The
// rows of another user's folders need root.
class folders_not_yours_alone : public target_folders {
 protected:
  void rows_check(bool of_another_user) {
    constexpr uid_t nobody = 65534;
    struct row_t {
      const char* name;
      bool needs_root;
      std::string value;
      std::string unit;
      fs::path made;  // the folder spoilt, below root
      std::string problem;
    };
    const std::string allowed = (root / "allowed").string();
    const std::string theirs = "belongs to another user (uid 65534)";
    const std::string open = "may be changed by other users";
    const row_t rows[] = {
        {"targets of another user", true, "targets/", "", "targets", "'targets' " + theirs},
        {"a unit folder of another user", true, "targets/", "stage", "targets/stage", "'targets/stage' " + theirs},
        {"deeper, of another user", true, "out/targets/", "", "out", "'out' " + theirs},
        {"targets others may write", false, "targets/", "", "targets", "'targets' " + open},
        {"a sticky unit folder", false, "targets/", "stage", "targets/stage", "'targets/stage' " + open},
        {"below an allowed folder", false, allowed + "/x/targets/", "", "allowed/x", "'" + allowed + "/x' " + open},
    };
    const std::string reason = ": the compile writes its outputs only into folders that are yours and closed to other users";
    for (const row_t& row : rows) {
      if (row.needs_root != of_another_user) continue;
      const auto spoil = [&] {
        fs::create_directories(root / row.made);
        if (row.needs_root) {
          ASSERT_EQ(::chown((root / row.made).c_str(), nobody, nobody), 0);
        } else {
          fs::permissions(root / row.made, fs::perms(row.unit.empty() ? 0777 : 01777));
        }
      };
      for (bool before_the_check : {true, false}) {
        for (const char* made : {"targets", "out", "allowed/x"}) fs::remove_all(root / made);
        if (before_the_check) {
          spoil();
          EXPECT_EQ(check(row.value, row.unit), row.problem + reason) << row.name;
          continue;
        }
        working_folder_t in(root);
        const ox::pdd::targets_folder_t targets = policy.targets_check(row.value);
        spoil();
        std::error_code error;
        EXPECT_EQ(failure_of([&] { targets.unit_open("stage", error); }), row.problem + reason) << row.name;
        EXPECT_TRUE(fs::is_empty(root / row.made)) << row.name;
      }
    }
  }
};

TEST_F(folders_not_yours_alone, a_folder_others_may_write_in_is_refused_by_name) { rows_check(false); }

class folders_not_yours_alone_two_users : public folders_not_yours_alone {
 protected:
  void SetUp() override { OX_REQUIRE_ROOT("making folders that belong to another user needs root"); }
};

TEST_F(folders_not_yours_alone_two_users, a_folder_of_another_user_is_refused_by_name) { rows_check(true); }

// Another user who may rename what is in the working folder swaps a link in for "targets" while the
// tools run, leading to a folder of theirs that holds links to the inputs: the tools run on in the
// unit's folder that the compile opened, nothing they write reaches the other folder, and the
// outputs written after them meet the link and stop the compile, naming it.
TEST_F(target_folders, the_tool_chain_runs_in_the_unit_folder_that_was_opened) {
  com_scope_t com;
  folder.write("design.xml", plat::testkit::read_file(std::string(OX_COMPILER_SAMPLES) + "/stage_2n.xml"));
  const fs::path moved = root / "moved" / "stage";
  const fs::path theirs = outside / "stage";
  ox::pdd::vorn_system_ci_t system;
  system.folders.toolchain_folder_add(OX_DSP_TOOLS_DIR);
  bool swapped = false;
  const auto make_with_hook = [&](const ox::pdd::properties_t& properties, IXMLDOMElement* environment) {
    ox::pdd::code_generator_slot_t generator = ox::pte::pte_api_make(properties, environment);
    ox::pte::pte_imp_get().before_tool = [&](const std::string& chip, const std::string& program) {
      if (swapped || chip != "B" || program.find("app21k") == std::string::npos) return;
      fs::rename(root / "targets", root / "moved");
      fs::create_directories(theirs);
      for (const char* chip : {"B", "C", "D", "E", "F"})
        for (const char* input : {".asm", ".ach", ".lnk"})
          fs::create_symlink(moved / (chip + std::string(input)), theirs / (chip + std::string(input)));
      fs::create_directory_symlink(outside, root / "targets");
      swapped = true;
    };
    return generator;
  };
  bool compiled = true;
  {
    working_folder_t in(root);
    cout_capture_t quiet;
    compiled = system.compile(folder.path("design.xml"), folder.path("report.xml"), "", make_with_hook);
  }
  ASSERT_TRUE(swapped) << testing::PrintToString(report_messages(system.design_root));
  for (const auto& entry : fs::recursive_directory_iterator(outside))
    EXPECT_FALSE(entry.is_regular_file() && !entry.is_symlink() && entry.path() != outside / "A.asm") << entry.path();
  for (const char* chip : {"A", "B", "C", "D", "E", "F"})
    EXPECT_TRUE(fs::is_regular_file(moved / (std::string(chip) + ".exe"))) << chip;
  EXPECT_FALSE(compiled);
  EXPECT_THAT(report_messages(system.design_root),
              testing::Contains(HasSubstr("'targets' is a link: the compile writes its outputs only into folders")));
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
