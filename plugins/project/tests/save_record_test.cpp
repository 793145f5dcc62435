// A save's record beside its project folder: what it keeps, when a folder holds unsaved work, and
// which archive's open names a kept folder.
#include "project/folders.h"
#include "project/save_record.h"

#include "ox/files.h"
#include "plat/testkit.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>

namespace {

namespace fs = std::filesystem;

class save_record_test : public ::testing::Test {
protected:
  plat::testkit::session_t kit{[](const std::string& m) { ADD_FAILURE() << m; }};
  std::string base = kit.folder() + "/base/";
  std::string archive = kit.folder() + "/p.vpa";

  save_record_test() {
    fs::create_directories(base);
    std::ofstream(archive) << "the archive";
  }

  // A project folder of the base holding a design, marked, with the record given.
  std::string folder_with(const std::string& name, const project::save_record_t& record) {
    const std::string folder = base + name + "/";
    fs::create_directories(folder);
    std::ofstream(folder + "data.qdm") << "the save's design";
    project::mark_project_folder(folder);
    project::begin_save(folder, record);
    return folder;
  }
};

TEST_F(save_record_test, the_record_reads_back_as_written) {
  const ox::file_stamp_t whole{1, 2, 3, 4, 5, 6, 7};
  const project::save_record_t record{"/a b/p\\q\nr.vpa", "/from\\n.vpa", 1765966325, true, whole};
  const std::string folder = folder_with("p.1", record);
  const std::optional<project::save_record_t> read = project::read_save_record(folder);
  ASSERT_TRUE(read);
  EXPECT_EQ(read->archive, record.archive);
  EXPECT_EQ(read->from, record.from);
  EXPECT_EQ(read->began, record.began);
  EXPECT_TRUE(read->work);
  ASSERT_TRUE(read->whole);
  // Its change time is not kept: the rename that puts the archive in place moves it.
  EXPECT_EQ(std::tie(read->whole->device, read->whole->inode, read->whole->size, read->whole->seconds,
                     read->whole->nanoseconds),
            std::tie(whole.device, whole.inode, whole.size, whole.seconds, whole.nanoseconds));
  project::end_save(folder);
  EXPECT_FALSE(project::read_save_record(folder));
  EXPECT_FALSE(fs::exists(base + ".p.1.save"));
}

// Whether a folder holds unsaved work is told by its record alone: a save with work whose new
// archive did not take the archive's place, and a design in the folder. What the folder's design
// holds, or how it compares with the archive's, tells nothing.
TEST_F(save_record_test, a_folder_holds_unsaved_work_only_by_its_record) {
  struct case_t {
    const char* what;
    std::function<void(const std::string& folder)> make;
    bool kept;
  };
  const auto record = [&](bool work) { return project::save_record_t{archive, archive, 1, work, std::nullopt}; };
  const auto whole_placed = [&](const std::string& folder) {
    // The archive's own stamp noted before the save's rename: the new archive is in place.
    project::note_whole_archive(folder, *ox::file_stamp(archive));
  };
  const std::vector<case_t> cases = {
      {"no record (a kill without a save, or after a save that finished)", [](const std::string&) {}, false},
      {"a save without work", [&](const std::string& folder) { project::begin_save(folder, record(false)); }, false},
      {"a save with work, killed before its archive was whole",
       [&](const std::string& folder) { project::begin_save(folder, record(true)); }, true},
      {"a save with work whose new archive took the archive's place",
       [&](const std::string& folder) {
         project::begin_save(folder, record(true));
         whole_placed(folder);
       },
       false},
      {"a save with work killed with its new archive whole beside the old",
       [&](const std::string& folder) {
         project::begin_save(folder, record(true));
         project::note_whole_archive(folder, {9, 9, 9, 9, 9, 9, 9});
       },
       true},
      {"a save with work, and no design in the folder",
       [&](const std::string& folder) {
         project::begin_save(folder, record(true));
         fs::remove(folder + "data.qdm");
       },
       false},
      {"a record that cannot be read", [&](const std::string&) { std::ofstream(base + ".p.1.save") << "\x01garbage"; },
       true},
      {"a record that is a link",
       [&](const std::string&) {
         std::ofstream(kit.folder() + "/elsewhere") << "archive x\nwork 1\n";
         fs::create_symlink(kit.folder() + "/elsewhere", base + ".p.1.save");
       },
       false},
  };
  for (const case_t& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string folder = base + "p.1/";
    fs::create_directories(folder);
    std::ofstream(folder + "data.qdm") << "the design";
    project::mark_project_folder(folder);
    c.make(folder);
    EXPECT_EQ(project::holds_unsaved_work(folder), c.kept);
    EXPECT_EQ(project::clean_stale_project_folders(base), c.kept ? 0 : 1);
    EXPECT_EQ(fs::exists(folder), c.kept);
    fs::remove_all(folder);
    fs::remove(base + ".p.1.save");
    fs::remove(base + ".p.1.project");
  }
}

// An open names the kept folders of saves of its archive: by its path, the project the save came
// from, an archive of the same name elsewhere (the project moved or copied), or an archive that is
// gone; never another project's, one without work, or one an instance uses.
TEST_F(save_record_test, an_open_names_the_kept_folders_of_its_project_wherever_it_moved) {
  const std::string moved = kit.folder() + "/moved/p.vpa", gone = kit.folder() + "/gone.vpa",
                    other = kit.folder() + "/other.vpa";
  fs::create_directories(kit.folder() + "/moved");
  std::ofstream(moved) << "the project moved";
  std::ofstream(other) << "another project";
  folder_with("p.1.old0", {archive, archive, 30, true, std::nullopt});
  folder_with("untitled0", {kit.folder() + "/q.vpa", "", 10, true, std::nullopt});  // Save As from untitled
  folder_with("r.2", {other, archive, 20, true, std::nullopt});                      // Save As from p
  folder_with("s.3", {gone, gone, 40, true, std::nullopt});
  folder_with("o.4", {other, other, 50, true, std::nullopt});
  folder_with("p.5", {archive, archive, 60, false, std::nullopt});
  const std::string used = folder_with("p.6", {archive, archive, 70, true, std::nullopt});
  project::folder_use_t instance;
  ASSERT_TRUE(instance.take(used));

  const auto named = [&](const std::string& opened) {
    std::vector<std::string> names;
    for (const project::kept_design_t& kept : project::kept_designs_for(base, opened))
      names.push_back(fs::path(ox::strip_trailing_backslash(kept.folder)).filename().string());
    return names;
  };
  // q.vpa was never written: the untitled project's save is named at any open.
  EXPECT_EQ(named(archive), (std::vector<std::string>{"untitled0", "r.2", "p.1.old0", "s.3"}));
  EXPECT_EQ(named(moved), (std::vector<std::string>{"untitled0", "p.1.old0", "s.3"}));
  EXPECT_EQ(named(other), (std::vector<std::string>{"untitled0", "r.2", "s.3", "o.4"}));
}

}  // namespace
