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
  std::vector<case_t> cases = {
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
      {"a record of this version whole",
       [](const std::string& at) {
         std::ofstream(at) << "archive /p.vpa\nfrom /p.vpa\nbegan 5\nwork 1\ndesign 0\nfrom_real /w/p.vpa\n"
                              "from_file 1 2 3 4 5\nfrom_next 6 7 8 9 10\ndesign_before 1 2\nwritten 1 2 3 4 5\n"
                              "whole 1 2 3 4 5\n";
       },
       record_shape_t::record, "", true},
      {"a moved folder's record saying what lay at its record's name",
       [](const std::string& at) { std::ofstream(at) << "unknown is a folder\nwhere /base/.p.1.save\n"; },
       record_shape_t::untrusted, "is a folder", true},
  };
  // Each guard of the reader: what it refuses, one line changed in a whole record.
  const std::string whole_record = "archive /p.vpa\nfrom /p.vpa\nbegan 5\nwork 1\ndesign 1\n";
  const std::vector<std::pair<const char*, std::string>> refused = {
      {"a time at the epoch", "archive /p.vpa\nfrom /p.vpa\nbegan 0\nwork 1\n"},
      {"a time before the epoch", "archive /p.vpa\nfrom /p.vpa\nbegan -5\nwork 1\n"},
      {"a time with more after it", "archive /p.vpa\nfrom /p.vpa\nbegan 5 6\nwork 1\n"},
      {"a time that is no number", "archive /p.vpa\nfrom /p.vpa\nbegan 5s\nwork 1\n"},
      {"a key given twice", whole_record + "from /q.vpa\n"},
      {"a work flag other than 0 or 1", "archive /p.vpa\nfrom /p.vpa\nbegan 5\nwork 2\n"},
      {"a design flag other than 0 or 1", whole_record.substr(0, whole_record.size() - 2) + "-1\n"},
      {"an unknown key", whole_record + "colour red\n"},
      {"a line without a key", whole_record + "\n"},
      {"without its archive", "from /p.vpa\nbegan 5\nwork 1\n"},
      {"without the work flag", "archive /p.vpa\nfrom /p.vpa\nbegan 5\n"},
      {"an identity a number short", whole_record + "from_file 1 2 3 4\n"},
      {"an identity a word long", whole_record + "whole 1 2 3 4 5 6\n"},
      {"an identity with a negative device", whole_record + "written -1 2 3 4 5\n"},
      {"the design's former file a word long", whole_record + "design_before 1 2 3\n"},
      {"a moved folder's mark after other keys", whole_record + "unknown is a folder\n"},
      {"a moved folder's mark with another key after it", "unknown is a folder\narchive /p.vpa\n"},
      {"longer than a record may be", whole_record + "from_real /" + std::string(70000, 'x') + "\n"},
  };
  for (const auto& [what, text] : refused)
    cases.push_back({what, [text](const std::string& at) { std::ofstream(at) << text; }, record_shape_t::untrusted,
                     "is not a record of a save", true});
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
// folder: every step of a save; the project's archive as the save found it, moved, replaced,
// behind a link switched since, copied, written over, away and back, on a file system mounted
// again; a save that landed and was moved since; the project's later saves; an earlier version's
// record; Save As; records that cannot be trusted; at the open of its own project, of another at
// its path, of another, and at a start's clean-up.
TEST_F(save_record_test, an_open_settles_offers_or_leaves_each_folder_by_its_record_and_the_disk) {
  const std::string rows = kit.folder() + "/rows/", w = rows + "w/", a = w + "p.vpa", other = rows + "o.vpa",
                    namesake = rows + "b/p.vpa", moved = rows + "m/p.vpa", away = rows + "w_away/",
                    current = rows + "current/", copy = rows + "copy.vpa", hard = rows + "h.vpa";
  const std::string canonical =
      fs::path(ox::strip_trailing_backslash(project::project_folder_in(base, a).folder)).filename().string();
  const auto with_work = [&](const std::string& to, const std::string& from = "") {
    return saved(to, from.empty() ? to : from, 100, true);
  };
  // The folder of a save of the archive with work, left at the step.
  const auto kept_at = [&](const std::string& step, const std::string& archive_path = "") {
    const std::string f = folder_of(archive_path.empty() ? a : archive_path);
    left_at(f, with_work(archive_path.empty() ? a : archive_path), step);
    return f;
  };
  // A record's text put at the folder's record name as it is.
  const auto put = [&](const std::string& f, const std::string& text) {
    fs::remove(record_of(f));
    std::ofstream(record_of(f)) << text;
  };
  // A save of the archive that put its new archive in place, as write_archive does it, killed
  // before its record went.
  const auto landed = [&] {
    const std::string f = folder_of(a);
    project::recorded_save_t save(f, with_work(a));
    save.design_whole();
    const std::string made = ox::create_own_folder(a, ".tmp") + "/";
    std::ofstream(made + "p.vpa") << "the new archive";
    fs::create_hard_link(a, made + "p.vpa.bak");
    save.archive_whole(*ox::file_stamp(made + "p.vpa"));
    fs::rename(made + "p.vpa", a);
    return f;
  };
  // A later save of the project, from a folder of its own, whose new archive takes the archive's
  // place (or fails before).
  const auto later_save = [&](bool lands) {
    const std::string f = folder_named(canonical);
    project::recorded_save_t save(f, saved(a, a, 200, false));
    save.design_whole();
    const std::string made = ox::create_own_folder(a, ".tmp") + "/";
    std::ofstream(made + "p.vpa") << "the later save's archive";
    save.archive_whole(*ox::file_stamp(made + "p.vpa"));
    if (lands) {
      fs::rename(made + "p.vpa", a);
      save.placed();
    }
    fs::remove_all(made);
  };
  struct row_t {
    const char* what;
    std::function<std::string()> make;  // the folder
    std::string opened;
    verdict_t verdict;
    bool orphan, own;
  };
  const std::vector<row_t> table = {
      // The steps of a save of the archive, at its own open.
      {"no record", [&] { return folder_of(a); }, a, verdict_t::settle, false, false},
      {"began, its design not written yet", [&] { return kept_at("began"); }, a, verdict_t::settle, false, true},
      {"its design renamed into place, the step not noted yet",
       [&] {
         const std::string f = kept_at("began");
         std::ofstream(f + "data.qdm.new") << "the save's design";
         fs::rename(f + "data.qdm.new", f + "data.qdm");
         return f;
       },
       a, verdict_t::offer, false, true},
      {"its design whole", [&] { return kept_at("design"); }, a, verdict_t::offer, false, true},
      {"its new archive whole beside the old", [&] { return kept_at("whole"); }, a, verdict_t::offer, false, true},
      {"its new archive in place",
       [&] { const std::string f = folder_of(a); left_at(f, with_work(a), "whole", *ox::file_stamp(a)); return f; }, a,
       verdict_t::settle, false, true},
      {"its new archive in place, at another project's open",
       [&] { const std::string f = folder_of(a); left_at(f, with_work(a), "whole", *ox::file_stamp(a)); return f; }, other,
       verdict_t::settle, false, false},
      {"a save without work, its design whole",
       [&] { const std::string f = folder_of(a); left_at(f, saved(a, a, 100, false), "design"); return f; }, a,
       verdict_t::settle, false, true},
      {"its design whole, the folder's design gone since",
       [&] { const std::string f = kept_at("design"); fs::remove(f + "data.qdm"); return f; }, a, verdict_t::settle, false,
       false},
      {"at the open of another project of the same file name", [&] { return kept_at("design"); }, namesake,
       verdict_t::leave, false, false},
      {"at the open of another project", [&] { return kept_at("design"); }, other, verdict_t::leave, false, false},
      {"at a start's clean-up", [&] { return kept_at("design"); }, "", verdict_t::leave, false, false},
      // The project's file, wherever it is: the same file moved is the project, another at its path not.
      {"the archive moved, at its open where it is now",
       [&] { const std::string f = kept_at("design"); fs::rename(a, moved); return f; }, moved, verdict_t::offer, false,
       true},
      {"the archive moved, at another project's open",
       [&] { const std::string f = kept_at("design"); fs::rename(a, moved); return f; }, other, verdict_t::offer, true,
       false},
      {"the archive moved and another file put at its path, at that file's open",
       [&] {
         const std::string f = kept_at("design");
         fs::rename(a, moved);
         std::ofstream(a) << "another project put where it was";
         return f;
       },
       a, verdict_t::leave, false, false},
      {"the archive moved and another file put at its path, at the moved one's open",
       [&] {
         const std::string f = kept_at("design");
         fs::rename(a, moved);
         std::ofstream(a) << "another project put where it was";
         return f;
       },
       moved, verdict_t::offer, false, true},
      {"the archive moved and another file put at its path, at another project's open",
       [&] {
         const std::string f = kept_at("design");
         fs::rename(a, moved);
         std::ofstream(a) << "another project put where it was";
         return f;
       },
       other, verdict_t::offer, true, false},
      {"the archive deleted, at another project's open",
       [&] { const std::string f = kept_at("design"); fs::remove(a); return f; }, other, verdict_t::offer, true, false},
      {"the archive opened by another path to the same file", [&] { return kept_at("design"); }, current + "p.vpa",
       verdict_t::offer, false, true},
      {"saved through a link to its folder, the link switched to another project since, at the link's open",
       [&] {
         const std::string f = kept_at("design", current + "p.vpa");
         fs::remove(ox::strip_trailing_backslash(current));
         fs::create_directory_symlink(rows + "b", ox::strip_trailing_backslash(current));
         return f;
       },
       current + "p.vpa", verdict_t::leave, false, false},
      {"saved through a link to its folder, the link switched since, at the open of its folder's file",
       [&] {
         const std::string f = kept_at("design", current + "p.vpa");
         fs::remove(ox::strip_trailing_backslash(current));
         fs::create_directory_symlink(rows + "b", ox::strip_trailing_backslash(current));
         return f;
       },
       a, verdict_t::offer, false, true},
      {"saved through a link to its folder, the link switched since, at another project's open",
       [&] {
         const std::string f = kept_at("design", current + "p.vpa");
         fs::remove(ox::strip_trailing_backslash(current));
         fs::create_directory_symlink(rows + "b", ox::strip_trailing_backslash(current));
         return f;
       },
       other, verdict_t::leave, false, false},
      {"a copy with the same bytes and time, at the copy's open",
       [&] {
         const std::string f = kept_at("design");
         fs::copy_file(a, copy);
         fs::last_write_time(copy, fs::last_write_time(a));
         return f;
       },
       copy, verdict_t::leave, false, false},
      {"the archive written over in place (the same inode, other bytes), at its open",
       [&] { const std::string f = kept_at("design"); std::ofstream(a) << "written over by another program"; return f; }, a,
       verdict_t::leave, false, false},
      {"its folder away (a disk not mounted, a folder renamed), at another project's open",
       [&] { const std::string f = kept_at("design"); fs::rename(w, away); return f; }, other, verdict_t::offer, true,
       false},
      {"its folder away, at a start's clean-up",
       [&] { const std::string f = kept_at("design"); fs::rename(w, away); return f; }, "", verdict_t::leave, false, false},
      {"its folder away and back, at its open",
       [&] {
         const std::string f = kept_at("design");
         fs::rename(w, away);
         fs::rename(away, w);
         return f;
       },
       a, verdict_t::offer, false, true},
      {"its file system mounted again under another device number, at its open",
       [&] {
         const std::string f = kept_at("design");
         project::save_record_t r = project::read_save_record(f).record;
         ++r.from_file->device;
         put(f, project::save_record_text(r));
         return f;
       },
       a, verdict_t::offer, false, true},
      {"its file system mounted again under another device number, at the open of a second name elsewhere",
       [&] {
         const std::string f = kept_at("design");
         project::save_record_t r = project::read_save_record(f).record;
         ++r.from_file->device;
         put(f, project::save_record_text(r));
         fs::create_hard_link(a, hard);
         return f;
       },
       hard, verdict_t::leave, false, false},
      // A save whose new archive took the archive's place, moved since.
      {"landed, the archive renamed since, at the renamed one's open",
       [&] { const std::string f = landed(); fs::rename(a, w + "q.vpa"); return f; }, w + "q.vpa", verdict_t::settle,
       false, true},
      // Elsewhere nothing tells that it landed: the project is not found, as where it did not.
      {"landed, the archive renamed since, at another project's open",
       [&] { const std::string f = landed(); fs::rename(a, w + "q.vpa"); return f; }, other, verdict_t::offer, true,
       false},
      {"landed, the archive renamed since, at a start's clean-up",
       [&] { const std::string f = landed(); fs::rename(a, w + "q.vpa"); return f; }, "", verdict_t::leave, false, false},
      {"landed, its design saved again since in a window of its own",
       [&] {
         const std::string f = landed();
         std::ofstream(f + "data.qdm.new") << "edited in its window";
         fs::rename(f + "data.qdm.new", f + "data.qdm");
         return f;
       },
       a, verdict_t::offer, false, true},
      // The project's later saves: its kept designs follow it.
      {"the project saved again since, at its open",
       [&] {
         const std::string f = folder_named(canonical + ".old0");
         left_at(f, with_work(a), "design");
         later_save(true);
         return f;
       },
       a, verdict_t::offer, false, true},
      {"the project's later save failed before its archive was in place, at its open",
       [&] {
         const std::string f = folder_named(canonical + ".old0");
         left_at(f, with_work(a), "design");
         later_save(false);
         return f;
       },
       a, verdict_t::offer, false, true},
      // An earlier version's record: its project is known by its path.
      {"an earlier version's record, at its archive's open",
       [&] { const std::string f = folder_of(a); put(f, "archive " + a + "\nfrom " + a + "\nbegan 5\nwork 1\n"); return f; }, a,
       verdict_t::offer, false, true},
      {"an earlier version's record, its archive gone, at another open",
       [&] {
         const std::string f = folder_of(a);
         put(f, "archive " + a + "\nfrom " + a + "\nbegan 5\nwork 1\n");
         fs::remove(a);
         return f;
       },
       other, verdict_t::offer, true, false},
      // Save As: to an archive never made, from the project's own or an untitled one.
      {"a Save As killed before its archive was made, at the open of the project it came from",
       [&] { const std::string f = folder_of(a); left_at(f, with_work(rows + "new.vpa", a), "design"); return f; }, a,
       verdict_t::offer, false, true},
      {"a Save As killed before its archive was made, at another open",
       [&] { const std::string f = folder_of(a); left_at(f, with_work(rows + "new.vpa", a), "design"); return f; }, other,
       verdict_t::leave, false, false},
      {"an untitled project's Save As killed before its archive was made, at any open",
       [&] {
         const std::string f = folder_named("untitled0");
         left_at(f, saved(rows + "new.vpa", "", 100, true), "design");
         return f;
       },
       other, verdict_t::offer, true, false},
      // Records that cannot be trusted: whose work it is is not known.
      {"garbage at the record's name, at the open of the folder's archive",
       [&] { const std::string f = folder_of(a); put(f, "garbage"); return f; }, a, verdict_t::offer, true, false},
      {"garbage at the record's name, at another open",
       [&] { const std::string f = folder_of(a); put(f, "garbage"); return f; }, other, verdict_t::offer, true, false},
      {"garbage at the record's name, at a start's clean-up",
       [&] { const std::string f = folder_of(a); put(f, "garbage"); return f; }, "", verdict_t::leave, false, false},
      {"a link at an untitled folder's record's name, at any open",
       [&] { const std::string f = folder_named("untitled0"); fs::create_symlink("/dev/zero", record_of(f)); return f; },
       other, verdict_t::offer, true, false},
  };
  for (const row_t& row : table) {
    SCOPED_TRACE(row.what);
    fs::remove_all(rows);
    for (const std::string& folder : {w, rows + "b/", rows + "m/"}) fs::create_directories(folder);
    fs::create_directory_symlink(w, ox::strip_trailing_backslash(current));
    std::ofstream(a) << "the archive";
    std::ofstream(other) << "another project";
    std::ofstream(namesake) << "another project of the same file name";
    const std::string folder = row.make();
    const project::judgement_t judged = project::judge_kept_folder(folder, row.opened);
    EXPECT_EQ(judged.verdict, row.verdict);
    EXPECT_EQ(judged.orphan, row.orphan);
    EXPECT_EQ(judged.own, row.own);
    for (const auto& entry : fs::directory_iterator(base)) fs::remove_all(entry.path());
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

// A save of the project's archive over itself takes the project's kept designs along to the file it
// puts in the archive's place, from the moment that file is whole (its rename may be the last thing
// the program does): one open in a window of its own too. Another project's, one with nothing to
// keep and one whose record cannot be trusted stay as they were; Save As to another archive takes
// none along, its project staying where it is.
TEST_F(save_record_test, a_kept_design_follows_its_project_through_its_saves) {
  const std::string canonical =
      fs::path(ox::strip_trailing_backslash(project::project_folder_in(base, archive).folder)).filename().string();
  const std::string other = kit.folder() + "/o.vpa";
  std::ofstream(other) << "another project";
  const auto kept = [&](const std::string& name, const project::save_record_t& record) {
    const std::string folder = folder_named(name);
    left_at(folder, record, "design");
    return folder;
  };
  const std::string ours = kept(canonical + ".old0", saved(archive, archive, 1, true));
  const std::string shown = kept(canonical + ".old1", saved(archive, archive, 1, true));
  const std::string theirs = kept("o.1", saved(other, other, 1, true));
  const std::string settled = kept(canonical + ".old2", saved(archive, archive, 1, false));
  const std::string odd = folder_named(canonical + ".old3");
  std::ofstream(record_of(odd)) << "garbage";
  project::folder_use_t window;
  ASSERT_TRUE(window.take(shown, true));
  const std::string untouched[] = {read_all(record_of(theirs)), read_all(record_of(settled)), read_all(record_of(odd))};
  // A save of the project: its new archive whole beside the old, then in its place.
  const auto save = [&](const std::string& to, bool lands) {
    const std::string folder = folder_named(canonical);
    project::recorded_save_t again(folder, saved(to, archive, 2, false));
    again.design_whole();
    const std::string made = to + ".new";
    std::ofstream(made) << "the project saved " << to;
    again.archive_whole(*ox::file_stamp(made));
    if (lands) fs::rename(made, to);
    again.placed();
    fs::remove(made);
    project::remove_project_folder(folder);
  };
  const auto offered = [&] { return project::kept_designs_for(base, archive).size(); };
  window.release();
  ASSERT_EQ(offered(), 3u) << "the two, and the one whose record cannot be trusted";
  ASSERT_TRUE(window.take(shown, true));
  save(kit.folder() + "/elsewhere.vpa", true);
  save(archive, false);
  save(archive, true);
  window.release();
  for (const std::string& folder : {ours, shown}) {
    EXPECT_EQ(project::judge_kept_folder(folder, archive).verdict, verdict_t::offer) << folder;
    EXPECT_FALSE(project::judge_kept_folder(folder, archive).orphan) << folder;
  }
  EXPECT_EQ(read_all(record_of(theirs)), untouched[0]);
  EXPECT_EQ(read_all(record_of(settled)), untouched[1]);
  EXPECT_EQ(read_all(record_of(odd)), untouched[2]);
  // Saved once more, they follow again; the copy saved elsewhere is another project.
  save(archive, true);
  for (const std::string& folder : {ours, shown})
    EXPECT_EQ(project::judge_kept_folder(folder, archive).verdict, verdict_t::offer) << folder;
  EXPECT_EQ(project::judge_kept_folder(ours, kit.folder() + "/elsewhere.vpa").verdict, verdict_t::leave);
}

// A kill while a folder is removed may leave its marker or record without it: a clean-up takes them,
// but for a name a move may be about to bring a folder to (its archive's lock held), and the open of
// an archive (which holds that lock) takes those of its own folder's name. Another's stay.
TEST_F(save_record_test, markers_and_records_left_without_their_folder_go_at_a_clean_up) {
  const std::string own =
      fs::path(ox::strip_trailing_backslash(project::project_folder_in(base, archive).folder)).filename().string();
  const auto left = [&](const std::string& name) {
    for (const char* suffix : {".project", ".save"}) std::ofstream(base + "." + name + suffix) << "";
  };
  const auto there = [&](const std::string& name) {
    return fs::exists(base + "." + name + ".project") && fs::exists(base + "." + name + ".save");
  };
  const auto gone = [&](const std::string& name) {
    return !fs::exists(base + "." + name + ".project") && !fs::exists(base + "." + name + ".save");
  };
  left(own + ".old0");
  left("q.2.old1");
  left("untitled3");
  left("n.4");
  const std::string kept = folder_named("k.5");
  left("k.5");
  std::ofstream(base + ".notes.project") << "the user's";
  project::project_lock_t moving;
  moving.acquire(base + "n.4/");
  EXPECT_EQ(project::settle_folders_of(base, archive), 0);
  EXPECT_TRUE(gone(own + ".old0"));
  EXPECT_TRUE(there("q.2.old1")) << "another archive's, at its open";
  project::clean_stale_project_folders(base);
  for (const std::string name : {"q.2.old1", "untitled3"}) EXPECT_TRUE(gone(name)) << name;
  EXPECT_TRUE(there("n.4")) << "a move under that archive's lock may bring its folder";
  EXPECT_TRUE(fs::exists(kept)) << "a folder whose files are there";
  EXPECT_EQ(read_all(base + ".notes.project"), "the user's");
  moving.release();
  project::clean_stale_project_folders(base);
  EXPECT_TRUE(gone("n.4"));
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
