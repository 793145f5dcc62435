// Project folders, markers and clean-up, the single-open lock, instance counts and the
// arguments of a new instance.
#include "project/folders.h"
#include "project/save_record.h"
#include "saved_record.h"

#include "app/settings.h"
#include "fake_host/host.h"
#include "fun/event.h"

#include "ox/wapi.h"
#include "plat/kernel.h"
#include "plat/testkit.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <fstream>
#include <regex>

namespace {

namespace fs = std::filesystem;
using project_test::saved;

using plat::testkit::read_file;

class folders_test : public ::testing::Test {
protected:
  plat::testkit::session_t kit{[](const std::string& m) { ADD_FAILURE() << m; }};
  fake_host::host_t host{kit.folder(), {}};
  std::string base = kit.folder() + "/base/";

  project::folder_use_t use;

  folders_test() { fs::create_directories(base); }
  ~folders_test() override {
    project::current_lock().release();
    project::folder_hooks::set_made(nullptr);
  }
};

TEST(project_paths, helpers) {
  struct row_t {
    const char* in;
    const char* pretty;
    const char* no_extension;
  };
  for (const row_t& row : std::vector<row_t>{{"/Data/SHOW.ZIP", "/Data/show.zip", "/Data/show"},
                                             {"/Data/Show.zip", "/Data/Show.zip", "/Data/Show"},
                                             {"/DATA/a1", "/DATA/a1", "/DATA/a1"},
                                             {"/d.x/NAME", "/d.x/name", "/d.x/name"},
                                             {"123.7z", "123.7z", "123"}}) {
    EXPECT_EQ(project::path_make_pretty(row.in), row.pretty) << row.in;
    EXPECT_EQ(project::path_without_extension(row.in), row.no_extension) << row.in;
  }
  EXPECT_EQ(project::path_add_backslash("/a"), "/a/");
  EXPECT_EQ(project::path_add_backslash("/a/"), "/a/");
  EXPECT_EQ(project::path_add_backslash("C:\\a\\"), "C:\\a\\");
  EXPECT_EQ(project::path_extension("/a.b/c"), "");
  EXPECT_EQ(project::path_extension("/a/c.QDM"), ".QDM");

  for (const auto& [base, path, result] : std::vector<std::array<const char*, 3>>{
           {"/data/", "show.zip", "/data/show.zip"},
           {"/data", "sub/./show.zip", "/data/sub/show.zip"},
           {"/data/x/", "../show.zip", "/data/show.zip"},
           {"/data/", "/abs/../b.zip", "/b.zip"},
           {"/data/", "../../../../etc", "/etc"},
           {"/data/", "a\\b.zip", "/data/a/b.zip"},
           {"/data/", "dir/", "/data/dir/"}})
    EXPECT_EQ(project::absolute_path(base, path), result) << base << " + " << path;
}

TEST_F(folders_test, archive_folders_keep_case_and_differ_by_folder) {
  const auto a = project::project_folder_in(base, "/x/Show.zip");
  const auto b = project::project_folder_in(base, "/x/show.zip");
  const auto c = project::project_folder_in(base, "/y/Show.zip");
  EXPECT_EQ(a.name, "Show");
  EXPECT_TRUE(std::regex_match(a.folder, std::regex(base + R"(Show\.\d+/)"))) << a.folder;
  EXPECT_NE(a.folder, b.folder);
  EXPECT_NE(a.folder, c.folder);
  EXPECT_EQ(a.folder, project::project_folder_in(base, "/x/Show.zip").folder);
  EXPECT_NE(project::project_lock_name(a.folder), project::project_lock_name(b.folder));
  EXPECT_EQ(project::project_lock_name("/t/a:b\\c/"), "_t_a_b_c_");

  // Through the event: the data folder and the personality's sub-folder, made on demand.
  app::personality.items()["temp_project_directory"] = "tmp/projects";
  fun::event_t event;
  host.prepare(event);
  const auto d = project::project_folder_for_archive(&event, "/x/Show.zip");
  EXPECT_EQ(d.folder.rfind(host.data_folder() + "tmp/projects/Show.", 0), 0u) << d.folder;
  EXPECT_TRUE(fs::is_directory(host.data_folder() + "tmp/projects"));
}

TEST_F(folders_test, untitled_folders_are_claimed_in_order) {
  EXPECT_EQ(project::untitled_project_folder_in(base, use).name, "untitled0");
  std::ofstream(base + "untitled1") << "a file";
  const auto next = project::untitled_project_folder_in(base, use);
  EXPECT_EQ(next.name, "untitled2");
  EXPECT_EQ(next.folder, base + "untitled2/");
  EXPECT_TRUE(fs::is_directory(next.folder));
  EXPECT_TRUE(project::is_marked_project_folder(next.folder));
  EXPECT_FALSE(project::is_marked_project_folder(base + "untitled1/"));
}

TEST_F(folders_test, lock_marks_a_project_open_until_released) {
  const std::string folder = base + "Show.1/";
  EXPECT_FALSE(project::project_lock_exists(folder));
  project::project_lock_t first, second;
  EXPECT_FALSE(first.acquire(folder));
  EXPECT_TRUE(project::project_lock_exists(folder));
  EXPECT_FALSE(project::project_lock_exists(base + "show.1/"));
  EXPECT_TRUE(second.acquire(folder));
  second.release();
  EXPECT_TRUE(project::project_lock_exists(folder));
  // Acquiring another project gives up the first.
  EXPECT_FALSE(first.acquire(base + "Other.2/"));
  EXPECT_FALSE(project::project_lock_exists(folder));
  first.reacquire(folder);
  EXPECT_TRUE(first.held());
  EXPECT_FALSE(project::project_lock_exists(base + "Other.2/"));
  first.release();
  EXPECT_FALSE(first.held());
  EXPECT_TRUE(first.name().empty());
  EXPECT_FALSE(project::project_lock_exists(folder));

  // Folders too deep for a system name: a digest keeps them apart, the guard works the same.
  const std::string deep = "/a" + std::string(400, 'x') + "/";
  const std::string sibling = "/b" + std::string(400, 'x') + "/";  // the same tail
  EXPECT_LE(project::project_lock_name(deep).size(), 260u);
  EXPECT_NE(project::project_lock_name(deep), project::project_lock_name(sibling));
  EXPECT_FALSE(first.acquire(deep));
  EXPECT_TRUE(project::project_lock_exists(deep));
  EXPECT_FALSE(project::project_lock_exists(sibling));
  EXPECT_TRUE(second.acquire(deep));
}

TEST_F(folders_test, clean_up_deletes_only_stale_marked_folders) {
  const auto stale = project::untitled_project_folder_in(base, use);
  use.release();
  std::ofstream(stale.folder + "data.qdm") << "old";
  const auto held = project::project_folder_in(base, "/x/Held.zip");
  fs::create_directories(held.folder);
  project::mark_project_folder(held.folder);
  project::project_lock_t lock;
  lock.acquire(held.folder);
  const std::string foreign = base + "Photos.2024/";
  fs::create_directories(foreign);
  std::ofstream(base + "user.zip") << "archive";
  const std::string unmarked = base + "untitled9/";
  fs::create_directories(unmarked);

  EXPECT_EQ(project::clean_stale_project_folders(base), 1);
  EXPECT_FALSE(fs::exists(stale.folder));
  EXPECT_FALSE(fs::exists(base + ".untitled0.project"));
  EXPECT_TRUE(fs::exists(held.folder));
  EXPECT_TRUE(fs::exists(foreign));
  EXPECT_TRUE(fs::exists(unmarked));
  EXPECT_TRUE(fs::exists(base + "user.zip"));
  lock.release();
  EXPECT_EQ(project::clean_stale_project_folders(base), 1);
  EXPECT_FALSE(fs::exists(held.folder));
}

TEST_F(folders_test, clean_up_removes_stale_trees_deeper_than_path_max) {
  // 30 levels of 200-character names below the first of two stale projects: some 6,000 bytes of
  // path, made by descriptor. The clean-up removes both.
  const auto deep = project::untitled_project_folder_in(base, use);
  const auto next = project::untitled_project_folder_in(base, use);
  use.release();
  const std::string name(200, 'd');
  int current = ::open(deep.folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  for (int i = 0; current >= 0 && i < 30; ++i) {
    const int made = ::mkdirat(current, name.c_str(), 0700);
    const int next_level =
        made == 0 ? ::openat(current, name.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC) : -1;
    ::close(current);
    current = next_level;
  }
  ASSERT_GE(current, 0);
  const int file = ::openat(current, "data.qdm", O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
  EXPECT_GE(file, 0);
  ::close(file);
  ::close(current);

  EXPECT_EQ(project::clean_stale_project_folders(base), 2);
  EXPECT_FALSE(fs::exists(deep.folder));
  EXPECT_FALSE(fs::exists(next.folder));
}

// Moved aside with its marker, a folder left by a crash is a stale project folder still: the
// next clean-up deletes it; an unmarked one in the way is moved aside and kept.
// A folder that an instance holds (seen by no process count and no named lock: another pid
// namespace, another runtime folder) is neither cleaned up, moved aside nor claimed; the hold
// follows it through a rename (Save As moves the folder), and once given up the folder is stale.
TEST_F(folders_test, a_folder_an_instance_holds_is_never_cleaned_moved_or_claimed) {
  const auto untitled = project::untitled_project_folder_in(base, use);
  EXPECT_EQ(untitled.name, "untitled0");
  std::ofstream(untitled.folder + "data.qdm") << "work";
  project::folder_use_t archived;
  ASSERT_TRUE(project::make_project_folder(base + "p.1/", archived));
  EXPECT_TRUE(project::is_marked_project_folder(base + "p.1/"));
  EXPECT_FALSE(project::make_project_folder(base + "p.1/", archived)) << "made twice";
  EXPECT_TRUE(archived.held());

  project::folder_use_t other;
  EXPECT_FALSE(other.take(untitled.folder));
  EXPECT_FALSE(other.take(base + "p.1/"));
  EXPECT_FALSE(other.take(base + "none/"));
  EXPECT_EQ(project::clean_stale_project_folders(base), 0);
  EXPECT_TRUE(fs::exists(untitled.folder + "data.qdm"));
  EXPECT_TRUE(fs::exists(base + "p.1"));
  EXPECT_THROW(project::move_aside(base + "p.1/"), ox::exception_t);
  EXPECT_TRUE(fs::exists(base + "p.1"));
  EXPECT_FALSE(fs::exists(base + "p.1.old0"));
  EXPECT_EQ(project::untitled_project_folder_in(base, other).name, "untitled1");

  fs::rename(base + "p.1", base + "q.2");
  fs::rename(base + ".p.1.project", base + ".q.2.project");
  other.release();
  EXPECT_EQ(project::clean_stale_project_folders(base), 1);  // untitled1
  EXPECT_TRUE(fs::exists(base + "q.2"));
  use.release();
  archived.release();
  EXPECT_EQ(project::clean_stale_project_folders(base), 2);
  EXPECT_FALSE(fs::exists(untitled.folder));
  EXPECT_FALSE(fs::exists(base + "q.2"));
}

// Another takes the folder between its making and its hold (an instance's open moving it aside, a
// clean-up removing it): the folder is refused, neither held nor marked, and an untitled project
// takes the next number.
TEST_F(folders_test, a_folder_taken_by_another_once_made_is_refused) {
  struct case_t {
    const char* what;
    std::function<void(const std::string&, project::folder_use_t&)> meanwhile;
  };
  const std::vector<case_t> cases = {
      {"held by another", [](const std::string& folder, project::folder_use_t& other) { EXPECT_TRUE(other.take(folder)); }},
      {"removed by a clean-up", [](const std::string& folder, project::folder_use_t&) { fs::remove(folder); }},
  };
  for (const case_t& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string made = base + c.what + "/";
    project::folder_use_t other;
    project::folder_hooks::set_made([&](const std::string& folder) {
      if (folder == made || folder == base + "untitled0/") c.meanwhile(folder, other);
    });
    EXPECT_FALSE(project::make_project_folder(made, use));
    EXPECT_FALSE(use.held());
    EXPECT_FALSE(project::is_marked_project_folder(made));
    EXPECT_EQ(fs::is_directory(made), other.held());

    EXPECT_EQ(project::untitled_project_folder_in(base, use).name, "untitled1");
    EXPECT_FALSE(project::is_marked_project_folder(base + "untitled0/"));
    EXPECT_TRUE(project::is_marked_project_folder(base + "untitled1/"));
    EXPECT_TRUE(use.held());
    project::folder_hooks::set_made(nullptr);
    use.release();
    other.release();
    for (const auto& entry : fs::directory_iterator(base)) fs::remove_all(entry.path());
  }
}

TEST_F(folders_test, a_folder_in_the_way_is_moved_aside_until_the_next_clean_up) {
  EXPECT_EQ(project::move_aside(base + "none/"), "");
  fs::create_directories(base + "p.1");
  std::ofstream(base + "p.1/work") << "left by a crash";
  project::mark_project_folder(base + "p.1/");
  fs::create_directories(base + "p.1.old0");
  EXPECT_EQ(project::move_aside(base + "p.1/"), base + "p.1.old1");
  EXPECT_FALSE(fs::exists(base + "p.1"));
  EXPECT_FALSE(project::is_marked_project_folder(base + "p.1/"));
  EXPECT_TRUE(project::is_marked_project_folder(base + "p.1.old1/"));
  EXPECT_TRUE(fs::exists(base + "p.1.old1/work"));
  // One without a marker stays without: no clean-up takes it.
  fs::create_directories(base + "q.2");
  EXPECT_EQ(project::move_aside(base + "q.2/"), base + "q.2.old0");
  EXPECT_FALSE(project::is_marked_project_folder(base + "q.2.old0/"));
  // One whose save did not finish takes its record along, and stays while that keeps its work.
  fs::create_directories(base + "p.1");
  std::ofstream(base + "p.1/data.qdm") << "the save's design";
  project::mark_project_folder(base + "p.1/");
  {
    project::recorded_save_t save(base + "p.1/", saved(base + "p.zip", base + "p.zip", 1, true));
    save.design_whole();
  }
  EXPECT_EQ(project::move_aside(base + "p.1/"), base + "p.1.old2");
  EXPECT_FALSE(fs::exists(base + ".p.1.save"));
  EXPECT_TRUE(project::is_marked_project_folder(base + "p.1.old2/"));
  EXPECT_TRUE(project::holds_unsaved_work(base + "p.1.old2/"));
  // One whose record cannot be trusted takes along a record that says so.
  fs::create_directories(base + "p.1");
  std::ofstream(base + "p.1/data.qdm") << "a design";
  project::mark_project_folder(base + "p.1/");
  fs::create_directory(base + ".p.1.save");
  EXPECT_EQ(project::move_aside(base + "p.1/"), base + "p.1.old3");
  const project::record_read_t moved = project::read_save_record(base + "p.1.old3/");
  EXPECT_EQ(moved.shape, project::record_shape_t::untrusted);
  EXPECT_EQ(moved.odd, "is a folder");
  EXPECT_FALSE(fs::exists(base + ".p.1.save")) << "an empty folder of this user's at the name goes with it";

  EXPECT_EQ(project::clean_stale_project_folders(base), 1);
  EXPECT_TRUE(fs::exists(base + "p.1.old3"));
  EXPECT_FALSE(fs::exists(base + "p.1.old1"));
  EXPECT_FALSE(fs::exists(base + ".p.1.old1.project"));
  EXPECT_TRUE(fs::exists(base + "p.1.old0"));
  EXPECT_EQ(read_file(base + "p.1.old2/data.qdm"), "the save's design");
  EXPECT_TRUE(fs::exists(base + "q.2.old0"));
  // A folder made anew at a name a killed move left a record under starts without it.
  std::ofstream(base + ".r.3.save") << "archive " << base << "r.zip\nfrom \nbegan 1\nwork 1\ndesign 1\n";
  ASSERT_TRUE(project::make_project_folder(base + "r.3/", use));
  std::ofstream(base + "r.3/data.qdm") << "unpacked";
  EXPECT_EQ(project::read_save_record(base + "r.3/").shape, project::record_shape_t::none);
  // Removed, a folder takes its record and its marker along.
  project::remove_project_folder(base + "p.1.old2/");
  for (const char* left : {"p.1.old2", ".p.1.old2.save", ".p.1.old2.project"}) EXPECT_FALSE(fs::exists(base + left)) << left;
}

// An earlier version wrote records through a file of its own beside them, which a kill left: a
// clean-up removes those of folders nobody holds (or gone), never one a live instance's folder has,
// nor a file of that shape of the user's.
TEST_F(folders_test, what_an_earlier_versions_record_writes_left_goes_with_the_clean_up) {
  const std::string held = base + "h.2/";
  ASSERT_TRUE(project::make_project_folder(held, use));
  for (const char* name : {"..p.1.save.~Ab12Cd", "..gone.7.save.~Zz99zz", "..h.2.save.~Xy34Zw", "..p.1.save.~notes"})
    std::ofstream(base + name) << "left";
  fs::create_directories(base + "p.1");
  EXPECT_EQ(project::clean_stale_project_folders(base), 0);
  for (const auto& [name, stays] : std::vector<std::pair<std::string, bool>>{{"..p.1.save.~Ab12Cd", false},
                                                                            {"..gone.7.save.~Zz99zz", false},
                                                                            {"..h.2.save.~Xy34Zw", true},
                                                                            {"..p.1.save.~notes", true}})
    EXPECT_EQ(fs::exists(base + name), stays) << name;
}

TEST_F(folders_test, instances_are_counted_by_program_name) {
  EXPECT_GE(project::count_running_instances(), 1);
  EXPECT_GE(project::count_processes_named("PROJECT_CORE_TESTS"), 1);
  EXPECT_EQ(project::count_processes_named("no_such_program_here"), 0);
}

TEST_F(folders_test, new_instance_arguments) {
  app::environment.items()["personality"] = "show";
  struct row_t {
    fake_host::string_map_t environment;
    std::string path;
    std::string arguments;
  };
  for (const row_t& row : std::vector<row_t>{
           {{}, "/a b/s.zip", "/open=\"/a b/s.zip\"  /personality=show"},
           {{}, "", " /personality=show"},
           {{{"template_mode", "true"}}, "T1", "/template=\"T1\"  /personality=show"},
           {{{"override_project_name", "Live"}}, "/t.zip", "/project_name=\"Live\" /open_temp=\"/t.zip\"  /personality=show"},
           {{{"connect", "true"}, {"username", "Ann Lee"}, {"template_mode", "true"}}, "/s.zip",
            "/user=\"Ann Lee\" /connect=\"/s.zip\"  /personality=show"},
           {{{"connect", "true"}}, "/s.zip", "/connect=\"/s.zip\"  /personality=show"}}) {
    fun::event_t event;
    host.prepare(event);
    event.environment = row.environment;
    EXPECT_EQ(project::new_instance_arguments(&event, row.path), row.arguments);
  }

  // A hash word goes through a private file that the new instance takes once.
  fun::event_t event;
  host.prepare(event);
  event.environment = {{"connect", "true"}, {"username", "ann"}, {"hashword", "0123abcd"}};
  project::launch_new_instance(&event, "/s.zip");
  ASSERT_EQ(host.launches().size(), 1u);
  const std::string line = host.launches()[0];
  EXPECT_EQ(line.find("0123abcd"), std::string::npos);
  const std::smatch match = [&] {
    std::smatch m;
    EXPECT_TRUE(std::regex_search(line, m, std::regex("/hash_file=\"([^\"]+)\" /connect=\"/s.zip\""))) << line;
    return m;
  }();
  const std::string file = match[1];
  struct stat st {};
  ASSERT_EQ(::stat(file.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(project::take_hash_file(file), "0123abcd");
  EXPECT_FALSE(fs::exists(file));
  EXPECT_THROW(project::take_hash_file(file), ox::exception_t);

  // Only files of the runtime folder are taken.
  std::ofstream(base + "hash-x") << "x";
  EXPECT_THROW(project::take_hash_file(base + "hash-x"), ox::exception_t);
  EXPECT_THROW(project::take_hash_file(plat::runtime_folder() + "/../hash-x"), ox::exception_t);
  EXPECT_TRUE(fs::exists(base + "hash-x"));

  // A quote in a value cannot end the argument early.
  event.environment = {{"connect", "true"}, {"username", "a\" /open=\"x"}};
  EXPECT_THROW(project::new_instance_arguments(&event, "/s.zip"), ox::exception_t);
  EXPECT_THROW(project::new_instance_arguments(&event, "/s\".zip"), ox::exception_t);
}

}  // namespace
