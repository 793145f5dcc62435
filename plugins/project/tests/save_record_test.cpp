// A save's record beside its project folder: what it keeps, what lies at its name, and what an open
// or a clean-up makes of a folder a save left.
#include "project/folders.h"
#include "project/save_record.h"
#include "saved_record.h"

#include "needs_root.h"
#include "ox/console.h"
#include "ox/files.h"
#include "plat/testkit.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>

namespace {

namespace fs = std::filesystem;
using project_test::saved;

using project::record_shape_t;
using project::verdict_t;

std::string read_all(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

class save_record_test : public ::testing::Test {
protected:
  plat::testkit::session_t kit{[](const std::string& m) { ADD_FAILURE() << m; }};
  std::string base = kit.folder() + "/base/";
  std::string archive = kit.folder() + "/p.vpa";

  save_record_test() {
    fs::create_directories(base);
    std::ofstream(archive) << "the archive";
  }

  // A marked project folder of the base holding a design.
  std::string folder_named(const std::string& name) {
    const std::string folder = base + name + "/";
    fs::create_directories(folder);
    std::ofstream(folder + "data.qdm") << "the save's design";
    project::mark_project_folder(folder);
    return folder;
  }
  // The folder an open of the archive makes.
  std::string folder_of(const std::string& archive_path) {
    return folder_named(fs::path(ox::strip_trailing_backslash(project::project_folder_in(base, archive_path).folder))
                            .filename()
                            .string());
  }
  // A save of the folder whose record was left at that step: "began", "design" (its design whole
  // in the folder), or "whole" (its new archive whole, with the stamp given).
  static void left_at(const std::string& folder, const project::save_record_t& record, const std::string& step,
                      const ox::file_stamp_t& whole = {9, 9, 9, 9, 9, 9, 9}) {
    project::recorded_save_t save(folder, record);
    if (step == "began") return;
    save.design_whole();
    if (step == "design") return;
    save.archive_whole(whole);
  }
  std::string record_of(const std::string& folder) const {
    return project::beside_folder(folder, ".save");
  }
};

TEST_F(save_record_test, the_record_reads_back_as_written_and_goes_once_placed) {
  const std::string folder = folder_named("p.1");
  const ox::file_stamp_t whole{1, 2, 3, 4, 5, 6, 7};
  const project::save_record_t record = saved("/a b/p\\q\nr.vpa", "/from\\n.vpa", 1765966325, true);
  {
    project::recorded_save_t save(folder, record);
    EXPECT_FALSE(project::read_save_record(folder).record.design);
    save.design_whole();
    save.archive_whole(whole);
    const project::record_read_t read = project::read_save_record(folder);
    ASSERT_EQ(read.shape, record_shape_t::record) << read.odd;
    EXPECT_EQ(read.record.archive, record.archive);
    EXPECT_EQ(read.record.from, record.from);
    EXPECT_EQ(read.record.began, record.began);
    EXPECT_TRUE(read.record.work);
    EXPECT_TRUE(read.record.design);
    ASSERT_TRUE(read.record.whole);
    // Its change time is not kept: the rename that puts the archive in place moves it.
    EXPECT_EQ(std::tie(read.record.whole->device, read.record.whole->inode, read.record.whole->size,
                       read.record.whole->seconds, read.record.whole->nanoseconds),
              std::tie(whole.device, whole.inode, whole.size, whole.seconds, whole.nanoseconds));
    // Written by a rename from inside the folder: nothing of its own beside it.
    for (const auto& entry : fs::directory_iterator(base))
      EXPECT_TRUE(entry.path().filename() == "p.1" || entry.path().filename() == ".p.1.save" ||
                  entry.path().filename() == ".p.1.project")
          << entry.path();
    save.placed();
  }
  EXPECT_EQ(project::read_save_record(folder).shape, record_shape_t::none);
  EXPECT_FALSE(fs::exists(record_of(folder)));
}

// Whatever lies at the record's name, the read says what it is and never follows it; a save
// writes over what it can replace (never through it), goes on without a record where it cannot,
// and the removal takes only what is this user's, never what a link names.
TEST_F(save_record_test, what_lies_at_the_records_name_is_never_followed_or_written_through) {
  const std::string target = kit.folder() + "/elsewhere";
  struct case_t {
    const char* what;
    std::function<void(const std::string& at)> make;
    record_shape_t shape;
    const char* odd;
    bool replaced_by_a_save;
  };
  const std::vector<case_t> cases = {
      {"nothing", [](const std::string&) {}, record_shape_t::none, "", true},
      {"an earlier version's record", [](const std::string& at) { std::ofstream(at) << "archive /p.vpa\nfrom /p.vpa\nbegan 5\nwork 1\n"; },
       record_shape_t::record, "", true},
      {"a folder", [](const std::string& at) { fs::create_directory(at); }, record_shape_t::untrusted, "is a folder", false},
      {"a folder with a file", [](const std::string& at) { fs::create_directory(at); std::ofstream(at + "/x") << "x"; },
       record_shape_t::untrusted, "is a folder", false},
      {"a link to /dev/zero", [](const std::string& at) { fs::create_symlink("/dev/zero", at); }, record_shape_t::untrusted,
       "is a link", true},
      {"a link to a file", [&](const std::string& at) { fs::create_symlink(target, at); }, record_shape_t::untrusted,
       "is a link", true},
      {"a link to itself", [](const std::string& at) { fs::create_symlink(at, at); }, record_shape_t::untrusted, "is a link",
       true},
      {"a pipe", [](const std::string& at) { ASSERT_EQ(::mkfifo(at.c_str(), 0600), 0); }, record_shape_t::untrusted,
       "is not a file", true},
      {"garbage", [](const std::string& at) { std::ofstream(at) << "\x01\x02garbage\n"; }, record_shape_t::untrusted,
       "is not a record of a save", true},
      {"a record cut short", [](const std::string& at) { std::ofstream(at) << "archive /p.vpa\nfrom /p.vpa\nbegan 5\nwo"; },
       record_shape_t::untrusted, "is cut short", true},
      {"a record without its time", [](const std::string& at) { std::ofstream(at) << "archive /p.vpa\nwork 1\n"; },
       record_shape_t::untrusted, "is not a record of a save", true},
      {"an empty file", [](const std::string& at) { std::ofstream{at}; }, record_shape_t::untrusted, "is empty", true},
  };
  for (const case_t& c : cases) {
    SCOPED_TRACE(c.what);
    std::ofstream(target) << "not the program's";
    const std::string folder = folder_named("p.1");
    const std::string at = record_of(folder);
    c.make(at);
    const project::record_read_t read = project::read_save_record(folder);
    EXPECT_EQ(read.shape, c.shape);
    EXPECT_EQ(read.odd, c.odd);
    // Counted as a save with work and a whole design: the folder is kept.
    EXPECT_EQ(project::holds_unsaved_work(folder), c.shape == record_shape_t::untrusted || c.shape == record_shape_t::record);

    {
      project::recorded_save_t save(folder, saved(archive, archive, 1, false));
      const project::record_read_t now = project::read_save_record(folder);
      if (c.replaced_by_a_save) {
        EXPECT_EQ(now.shape, record_shape_t::record);
        // What stood there counted as work: this save counts it too until its own design is whole.
        EXPECT_EQ(now.record.work, c.shape != record_shape_t::none);
        EXPECT_EQ(now.record.design, c.shape != record_shape_t::none);
      } else {
        EXPECT_EQ(now.shape, record_shape_t::untrusted);
      }
      save.placed();
    }
    EXPECT_EQ(read_all(target), "not the program's");
    project::remove_project_folder(folder);
    EXPECT_EQ(fs::exists(at), c.odd == std::string("is a folder") && std::string(c.what) == "a folder with a file");
    EXPECT_EQ(read_all(target), "not the program's");
    fs::remove_all(at);
  }
}

// A record another user's file stands at is not this user's: never read as one, nor removed.
class save_record_two_users : public save_record_test {
protected:
  void SetUp() override { OX_REQUIRE_ROOT("giving the record to the user nobody needs root"); }
};

TEST_F(save_record_two_users, another_users_file_at_the_records_name_is_no_record) {
  const std::string folder = folder_named("p.1");
  const std::string at = record_of(folder);
  std::ofstream(at) << "archive " << archive << "\nfrom \nbegan 5\nwork 0\ndesign 1\n";
  ASSERT_EQ(::chown(at.c_str(), 65534, 65534), 0);
  const project::record_read_t read = project::read_save_record(folder);
  EXPECT_EQ(read.shape, record_shape_t::untrusted);
  EXPECT_EQ(read.odd, "belongs to another user");
  // Said on the console whatever an earlier call left in errno (a lookup that found nothing).
  ox::console.flush();
  ::testing::internal::CaptureStdout();
  errno = ENOENT;
  project::drop_save_record(folder);
  ox::console.flush();
  EXPECT_NE(::testing::internal::GetCapturedStdout().find("cannot remove " + at + " : another user's"),
            std::string::npos);
  EXPECT_TRUE(fs::exists(at));
}

// One function decides, from a folder's record and what lies on disk now, what an open makes of the
// folder: every step of a save, the archive as the save found it, replaced, gone or moved, and
// records of every shape, at the open of its own project, of another, and at a start's clean-up.
TEST_F(save_record_test, an_open_settles_offers_or_leaves_each_folder_by_its_record_and_the_disk) {
  const std::string other = kit.folder() + "/o.vpa", namesake = kit.folder() + "/b/p.vpa",
                    moved = kit.folder() + "/m/p.vpa", link_folder = kit.folder() + "/l";
  fs::create_directories(kit.folder() + "/b");
  fs::create_directories(kit.folder() + "/m");
  fs::create_directory_symlink(kit.folder(), link_folder);
  std::ofstream(other) << "another project";
  std::ofstream(namesake) << "another project of the same file name";
  const auto with_work = [&](const std::string& a, const std::string& from = "") {
    return saved(a, from.empty() ? a : from, 100, true);
  };
  struct row_t {
    const char* what;
    std::function<std::string()> make;  // the folder
    std::string opened;
    verdict_t verdict;
    bool orphan;
  };
  const std::vector<row_t> rows = {
      // The steps of a save of the archive, at its own open.
      {"no record", [&] { return folder_of(archive); }, archive, verdict_t::settle, false},
      {"began, its design not written yet",
       [&] { const std::string f = folder_of(archive); left_at(f, with_work(archive), "began"); return f; }, archive,
       verdict_t::settle, false},
      {"its design renamed into place, the step not noted yet",
       [&] {
         const std::string f = folder_of(archive);
         left_at(f, with_work(archive), "began");
         std::ofstream(f + "data.qdm.new") << "the save's design";
         fs::rename(f + "data.qdm.new", f + "data.qdm");
         return f;
       },
       archive, verdict_t::offer, false},
      {"its design whole", [&] { const std::string f = folder_of(archive); left_at(f, with_work(archive), "design"); return f; },
       archive, verdict_t::offer, false},
      {"its new archive whole beside the old",
       [&] { const std::string f = folder_of(archive); left_at(f, with_work(archive), "whole"); return f; }, archive,
       verdict_t::offer, false},
      {"its new archive in place",
       [&] { const std::string f = folder_of(archive); left_at(f, with_work(archive), "whole", *ox::file_stamp(archive)); return f; },
       archive, verdict_t::settle, false},
      {"its new archive in place, at another project's open",
       [&] { const std::string f = folder_of(archive); left_at(f, with_work(archive), "whole", *ox::file_stamp(archive)); return f; },
       other, verdict_t::settle, false},
      {"a save without work, its design whole",
       [&] {
         const std::string f = folder_of(archive);
         left_at(f, saved(archive, archive, 100, false), "design");
         return f;
       },
       archive, verdict_t::settle, false},
      {"its design whole, the folder's design gone since",
       [&] {
         const std::string f = folder_of(archive);
         left_at(f, with_work(archive), "design");
         fs::remove(f + "data.qdm");
         return f;
       },
       archive, verdict_t::settle, false},
      // What came to the archive since.
      {"the archive replaced since",
       [&] {
         const std::string f = folder_of(archive);
         left_at(f, with_work(archive), "whole", *ox::file_stamp(archive));
         fs::remove(archive);
         std::ofstream(archive) << "a colleague's copy";
         return f;
       },
       archive, verdict_t::offer, false},
      {"the archive moved (another path, the same file name)",
       [&] {
         const std::string f = folder_of(archive);
         left_at(f, with_work(archive), "design");
         fs::rename(archive, moved);
         return f;
       },
       moved, verdict_t::offer, true},
      {"the archive opened by another path to the same file",
       [&] { const std::string f = folder_of(archive); left_at(f, with_work(archive), "design"); return f; },
       link_folder + "/p.vpa", verdict_t::offer, false},
      {"at the open of another project of the same file name",
       [&] { const std::string f = folder_of(archive); left_at(f, with_work(archive), "design"); return f; }, namesake,
       verdict_t::leave, false},
      {"at the open of another project",
       [&] { const std::string f = folder_of(archive); left_at(f, with_work(archive), "design"); return f; }, other,
       verdict_t::leave, false},
      {"at a start's clean-up",
       [&] { const std::string f = folder_of(archive); left_at(f, with_work(archive), "design"); return f; }, "",
       verdict_t::leave, false},
      {"the archive gone, at the open of another project",
       [&] {
         const std::string f = folder_of(archive);
         left_at(f, with_work(archive), "design");
         fs::remove(archive);
         return f;
       },
       other, verdict_t::offer, true},
      // Save As: to an archive never made, from the project's own or an untitled one.
      {"a Save As killed before its archive was made, at the open of the project it came from",
       [&] { const std::string f = folder_of(archive); left_at(f, with_work(kit.folder() + "/new.vpa", archive), "design"); return f; },
       archive, verdict_t::offer, false},
      {"a Save As killed before its archive was made, at another open",
       [&] { const std::string f = folder_of(archive); left_at(f, with_work(kit.folder() + "/new.vpa", archive), "design"); return f; },
       other, verdict_t::leave, false},
      {"an untitled project's Save As killed before its archive was made, at any open",
       [&] {
         const std::string f = folder_named("untitled0");
         left_at(f, saved(kit.folder() + "/new.vpa", "", 100, true), "design");
         return f;
       },
       other, verdict_t::offer, true},
      // Records that cannot be trusted: the folder's name tells whose it is.
      {"garbage at the record's name, at the open of the folder's archive",
       [&] { const std::string f = folder_of(archive); std::ofstream(record_of(f)) << "garbage"; return f; }, archive,
       verdict_t::offer, false},
      {"garbage at the record's name of a folder set aside, at the open of its archive",
       [&] {
         const std::string f = folder_named(fs::path(ox::strip_trailing_backslash(project::project_folder_in(base, archive).folder))
                                                .filename()
                                                .string() +
                                            ".old3");
         std::ofstream(record_of(f)) << "garbage";
         return f;
       },
       archive, verdict_t::offer, false},
      {"garbage at the record's name, at the open of a namesake",
       [&] { const std::string f = folder_of(archive); std::ofstream(record_of(f)) << "garbage"; return f; }, namesake,
       verdict_t::leave, false},
      {"a link at an untitled folder's record's name, at any open",
       [&] { const std::string f = folder_named("untitled0"); fs::create_symlink("/dev/zero", record_of(f)); return f; },
       other, verdict_t::offer, true},
  };
  for (const row_t& row : rows) {
    SCOPED_TRACE(row.what);
    std::ofstream(archive) << "the archive";
    const std::string folder = row.make();
    const project::judgement_t judged = project::judge_kept_folder(folder, row.opened);
    EXPECT_EQ(judged.verdict, row.verdict);
    EXPECT_EQ(judged.orphan, row.orphan);
    project::remove_project_folder(folder);
    if (fs::exists(moved)) fs::rename(moved, archive);
  }
}

// The open names what it offers, never a folder an instance uses (a kept design open in a window
// of its own), and settles the archive's own folders that hold nothing it lacks, with the files
// their saves left beside archives never made; another project's folders stay.
TEST_F(save_record_test, an_open_names_its_kept_designs_and_settles_its_own_folders) {
  const std::string other = kit.folder() + "/o.vpa", namesake = kit.folder() + "/b/p.vpa";
  fs::create_directories(kit.folder() + "/b");
  std::ofstream(other) << "another project";
  std::ofstream(namesake) << "another project of the same file name";
  const std::string own = fs::path(ox::strip_trailing_backslash(project::project_folder_in(base, archive).folder))
                              .filename()
                              .string();
  const auto kept = [&](const std::string& name, const project::save_record_t& record, const std::string& step) {
    const std::string folder = folder_named(name);
    left_at(folder, record, step);
    return folder;
  };
  kept(own + ".old0", saved(archive, archive, 30, true), "design");
  kept("untitled0", saved(kit.folder() + "/q.vpa", "", 10, true), "design");
  kept("r.2", saved(other, archive, 20, true), "design");
  kept("n.3", saved(namesake, namesake, 25, true), "design");
  kept("o.4", saved(other, other, 50, true), "design");
  const std::string used = kept(own + ".old1", saved(archive, archive, 70, true), "design");
  project::folder_use_t instance;
  ASSERT_TRUE(instance.take(used));
  // Settled, the archive's own: no record (one set aside by an earlier version too), a save without
  // work, one killed before its design.
  folder_named(own);
  folder_named(own + ".old4");
  kept(own + ".old2", saved(archive, archive, 1, false), "design");
  kept(own + ".old3", saved(archive, archive, 1, true), "began");
  // A Save As of this project to an archive never made, without work: its save's folder beside it.
  const std::string never = kit.folder() + "/never.vpa";
  const std::string never_own = ox::create_own_folder(never, ".tmp");
  kept("s.5", saved(never, archive, 1, false), "design");
  // Settled, but another project's: left for its open or a start's clean-up.
  kept("o.6", saved(other, other, 1, false), "design");

  const auto names = [&](const std::string& opened) {
    std::vector<std::string> out;
    for (const project::kept_design_t& k : project::kept_designs_for(base, opened))
      out.push_back(fs::path(ox::strip_trailing_backslash(k.folder)).filename().string());
    return out;
  };
  // q.vpa was never written: the untitled project's save is named at any open.
  EXPECT_EQ(names(archive), (std::vector<std::string>{"untitled0", "r.2", own + ".old0"}));
  EXPECT_EQ(names(namesake), (std::vector<std::string>{"untitled0", "n.3"}));
  EXPECT_EQ(names(other), (std::vector<std::string>{"untitled0", "r.2", "o.4"}));

  EXPECT_EQ(project::settle_folders_of(base, archive), 5);
  for (const std::string& gone : {own, own + ".old2", own + ".old3", own + ".old4", std::string("s.5")})
    EXPECT_FALSE(fs::exists(base + gone)) << gone;
  EXPECT_FALSE(fs::exists(never_own)) << "the Save As's own folder beside " << never;
  for (const std::string& stays : {own + ".old0", own + ".old1", std::string("untitled0"), std::string("r.2"),
                                   std::string("n.3"), std::string("o.4"), std::string("o.6")})
    EXPECT_TRUE(fs::exists(base + stays)) << stays;
  EXPECT_EQ(project::clean_stale_project_folders(base), 1);
  EXPECT_FALSE(fs::exists(base + "o.6"));
}

// A failed save leaves its design whole in the folder: the next save of the folder keeps it
// counted until its own design is whole, and a save whose archive is in place counts nothing.
TEST_F(save_record_test, a_later_save_keeps_counting_the_design_a_failed_one_left) {
  const std::string folder = folder_of(archive);
  left_at(folder, saved(archive, archive, 1, true), "whole");
  {
    project::recorded_save_t again(folder, saved(archive, archive, 2, false));
    EXPECT_TRUE(project::read_save_record(folder).record.design);
    EXPECT_TRUE(project::holds_unsaved_work(folder));
  }
  left_at(folder, saved(archive, archive, 1, true), "whole", *ox::file_stamp(archive));
  project::recorded_save_t after(folder, saved(archive, archive, 3, false));
  EXPECT_FALSE(project::read_save_record(folder).record.design);
  EXPECT_FALSE(project::holds_unsaved_work(folder));
}

}  // namespace
