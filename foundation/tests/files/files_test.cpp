/*
 * Exercises the path, file, folder, stream and configuration helpers, mostly on real files. Tests
 * that write to disk work in a scratch_folder_t of their own; write_bytes prepares input and
 * read_bytes shows the raw bytes, so line-end conversion can't hide in the helpers. Changes to
 * process-wide state, such as the message box hook, the environment and the working folder, are
 * confined to the test that makes them.
 */
#include "ox/corba_config.h"
#include "ox/exception.h"
#include "ox/file.h"
#include "ox/files.h"
#include "ox/join_path.h"
#include "ox/wapi.h"
#include "lxml/scratch_folder.h"
#include "plat/base.h"
#include "plat/files.h"
#include "plat/testkit_env.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>
#include <tuple>
#include <chrono>
#include <thread>
#include <sys/stat.h>

#include <filesystem>

namespace fs = std::filesystem;
using ox_test::read_bytes;
using ox_test::write_bytes;

namespace {

// The hook is a plain function pointer and can't carry state, so what it receives is left in these
// globals for the test to read.
std::string captured_text, captured_caption;
int capture_box(HWND, const char* text, const char* caption, UINT) {
  captured_text = text;
  captured_caption = caption;
  return 1;
}

// The file must exist: GetFileAttributesA reports failure with all bits set, which would count as
// read-only here.
bool read_only(const std::string& path) {
  return (GetFileAttributesA(path.c_str()) & FILE_ATTRIBUTE_READONLY) != 0;
}

// A chain of `depth` folders "dddd" inside the folder, each holding a file, made by descriptor
// so that it may run past PATH_MAX; the deepest folder stays open for the caller.
int make_deep_tree(const std::string& folder, int depth) {
  int current = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  // Any failed step sets current to -1, which ends the loop and becomes the result. On success the
  // caller owns the returned descriptor and must close it.
  for (int i = 0; current >= 0 && i < depth; ++i) {
    const int file = ::openat(current, "file", O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    const bool made = file >= 0 && ::write(file, "x", 1) == 1 && ::mkdirat(current, "dddd", 0700) == 0;
    if (file >= 0) ::close(file);
    // The child is opened before its parent is closed, because openat resolves the name relative
    // to the parent. No more than two descriptors are open at a time, whatever the depth.
    const int next = made ? ::openat(current, "dddd", O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC) : -1;
    ::close(current);
    current = next;
  }
  return current;
}

}  // namespace

// A backslash counts as a separator and is kept as it is. An empty folder gives the bare name, not
// "/a.png".
TEST(paths, join_adds_a_separator_only_where_one_is_missing) {
  const struct {
    const char* folder;
    const char* joined;
  } rows[] = {{"images", "images/a.png"}, {"images/", "images/a.png"}, {"images\\", "images\\a.png"}, {"", "a.png"},
              {"/opt/varnu/images", "/opt/varnu/images/a.png"}};
  for (const auto& row : rows) EXPECT_EQ(ox::join_path(row.folder, "a.png"), row.joined) << row.folder;
}

// The folder part keeps its final separator, while one at the end of the whole path is dropped:
// "/a/b/" gives "/a/" and "b".
TEST(paths, split_path_accepts_both_separators) {
  const std::tuple<std::string, std::string, std::string> cases[] = {
      {"C:\\a\\b.txt", "C:\\a\\", "b.txt"},
      {"C:\\a\\b\\", "C:\\a\\", "b"},
      {"/a/b/", "/a/", "b"},
      {"/a\\b.txt", "/a\\", "b.txt"},
      {"b.txt", "", "b.txt"},
      {"", "", ""},
  };
  for (const auto& [path, folder, name] : cases) {
    // Filled beforehand to show that both outputs are overwritten, even when the result is empty.
    std::string f = "x", n = "x";
    ox::split_path(path, f, n);
    EXPECT_EQ(f, folder) << path;
    EXPECT_EQ(n, name) << path;
  }
  EXPECT_EQ(ox::strip_trailing_backslash("a\\"), "a");
  EXPECT_EQ(ox::strip_trailing_backslash("a/"), "a");
  EXPECT_EQ(ox::strip_trailing_backslash("a"), "a");
}

TEST(file_names, legal_names_and_reasons) {
  // Pairs a name with the start of the expected reason; an empty reason marks a legal name. Device
  // names count only as the whole name and in either case, so "CON" and "lpt9" fail but "con.txt"
  // passes.
  const std::pair<std::string, std::string> cases[] = {
      {"con.txt", ""},
      {"name", ""},
      {"CON", "The following device names cannot be used :\n  CLOCK$"},
      {"lpt9", "The following device names cannot be used"},
      {"...", "The file name may not be only dots."},
      {"a$b", "The following characters are illegal in a filename - \" * / : < > ? \\ | $."},
      {"a?b", "The following characters are illegal in a filename - "},
      {"a/b", "The following characters are illegal"},
  };
  for (const auto& [name, reason] : cases) {
    EXPECT_EQ(ox::is_legal_file_name(name, false), reason.empty()) << name;
    if (reason.empty()) continue;
    try {
      ox::is_legal_file_name(name, true);
      ADD_FAILURE() << name;
    } catch (const ox::exception_t& e) {
      // Searching backwards from position 0 can match only there, so this tests for a prefix.
      EXPECT_EQ(std::string(e.what()).rfind(reason, 0), 0u) << e.what();
    }
  }
  EXPECT_FALSE(ox::is_legal_file_name("", true));  // never throws for the empty name
}

TEST(file_names, check_shows_the_reason) {
  ox::set_file_name_message_box(&capture_box);
  // Cleared so that an empty text afterwards proves no box was shown for the legal name.
  captured_text.clear();
  EXPECT_TRUE(ox::check_file_name("fine.txt", nullptr));
  EXPECT_EQ(captured_text, "");
  EXPECT_FALSE(ox::check_file_name("a|b", nullptr));
  EXPECT_EQ(captured_caption, "Illegal file name");
  EXPECT_EQ(captured_text.rfind("\"a|b\" is an illegal file name.\n\r\nThe following characters", 0), 0u);
  EXPECT_FALSE(ox::check_file_name("", nullptr));
  EXPECT_EQ(captured_text, "\"\" is an illegal file name.\n\r\nThe file name may not be empty.");
  // The name alone is longer than the limit, so the shown text must be cut at 511 characters.
  ox::check_file_name(std::string(1000, 'a') + "*", nullptr);
  EXPECT_EQ(captured_text.size(), 511u);
  // Takes capture_box out again, so later tests don't write into the captured strings.
  ox::set_file_name_message_box(nullptr);
}

TEST(files, delete_copy_rename_follow_the_retry_rules) {
  ox_test::scratch_folder_t dir;
  const std::string a = dir.file("a.txt"), b = dir.file("sub/deeper/b.txt"), c = dir.file("c.txt");
  write_bytes(a, "A");
  // Deleting something that isn't there is no error, even if its folders are missing too.
  ox::delete_file(dir.file("missing"));
  ox::delete_file(dir.file("no/such/folder/file"));

  ox::copy_file(a, b, false);  // creates the target's folders
  EXPECT_EQ(read_bytes(b), "A");
  ox::make_file_read_only(b);
  EXPECT_TRUE(read_only(b));
  // The target is now read-only and the last argument is false, so the copy must fail and name
  // both paths and the system's reason.
  try {
    ox::copy_file(a, b, false);
    FAIL();
  } catch (const ox::exception_t& e) {
    EXPECT_EQ(std::string(e.what()),
              "failed to copy file " + a + " to " + b + " : " + ox::wapi::error_text(ERROR_ACCESS_DENIED));
  }
  write_bytes(a, "A2");
  // With true, the same copy replaces the read-only target.
  ox::copy_file(a, b, true);
  EXPECT_EQ(read_bytes(b), "A2");

  write_bytes(c, "C");
  ox::make_file_read_only(c);
  // Renaming a file to itself succeeds although it is read-only and replacing is not allowed.
  EXPECT_TRUE(ox::rename_file(c, c, false));
  // The refused rename must leave a in place, since the next line moves it.
  EXPECT_THROW(ox::rename_file(a, c, false), ox::exception_t);
  EXPECT_TRUE(ox::rename_file(a, c, true));  // the read-only target is deleted first
  EXPECT_EQ(read_bytes(c), "A2");
  EXPECT_FALSE(ox::file_exists(a));

  ox::make_file_read_only(c);
  ox::delete_file(c);
  EXPECT_FALSE(ox::file_exists(c));
  ox::make_file_read_only(dir.file("missing"));  // nothing happens
  EXPECT_NO_THROW(ox::make_file_writeable(dir.file("missing")));
}

// A stamp tells a file written since apart, even written in place with its size and modification
// time put back: the change time is the system's, which no writer sets back. An open file's stamp
// is the one its path gives once it is renamed into place.
TEST(files, a_stamp_tells_a_write_whose_time_was_put_back) {
  ox_test::scratch_folder_t dir;
  const std::string a = dir.file("a.txt");
  write_bytes(a, "before");
  const std::optional<ox::file_stamp_t> first = ox::file_stamp(a);
  ASSERT_TRUE(first);
  EXPECT_EQ(ox::file_stamp(a), first);
  struct stat st {};
  ASSERT_EQ(::stat(a.c_str(), &st), 0);
  std::this_thread::sleep_for(std::chrono::milliseconds(20));  // past the clock's tick
  {
    const int fd = ::open(a.c_str(), O_WRONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    // "AFTER!" has six bytes like "before", so the size can't give the write away.
    EXPECT_EQ(::pwrite(fd, "AFTER!", 6, 0), 6);
    const struct timespec times[2] = {st.st_atim, st.st_mtim};
    // Must come after the write, which sets the modification time itself. futimens expects the
    // access time first, then the modification time.
    EXPECT_EQ(::futimens(fd, times), 0);
    ::close(fd);
  }
  const std::optional<ox::file_stamp_t> second = ox::file_stamp(a);
  ASSERT_TRUE(second);
  // Everything but the change time matches, so the inequality below can come only from that.
  EXPECT_EQ(std::tie(second->inode, second->size, second->seconds, second->nanoseconds),
            std::tie(first->inode, first->size, first->seconds, first->nanoseconds));
  EXPECT_NE(second, first);

  const std::string b = dir.file("b.txt");
  write_bytes(b, "new");
  const int fd = ::open(b.c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  ASSERT_EQ(::rename(b.c_str(), a.c_str()), 0);
  // The descriptor was opened under the old name. Both stamps are taken after the rename because
  // the rename may itself update the change time.
  EXPECT_EQ(ox::open_file_stamp(fd), ox::file_stamp(a));
  ::close(fd);
  EXPECT_FALSE(ox::file_stamp(b));
}

TEST(files, move_file_reports_instead_of_throwing) {
  ox_test::scratch_folder_t dir;
  fs::create_directories(dir.file("from/inner"));
  // Starts with old text to show that a successful move clears it.
  std::string error = "stale";
  EXPECT_TRUE(ox::move_file(dir.file("from/"), dir.file("to/"), error));
  EXPECT_EQ(error, "");
  EXPECT_TRUE(fs::is_directory(dir.file("to/inner")));
  EXPECT_FALSE(ox::move_file(dir.file("nothing"), dir.file("x"), error));
  EXPECT_EQ(error, ox::wapi::error_text(ERROR_FILE_NOT_FOUND));
}

TEST(folders, listing_creating_and_removing_trees) {
  ox_test::scratch_folder_t dir;
  const std::string base = dir.path() + "/";
  ox::create_directories(base + "t/a/b");
  // Repeating either call is harmless: a folder that already exists is no error.
  ox::create_directories(base + "t/a/b");
  ox::make_directory(base + "t/c");
  ox::make_directory(base + "t/c");
  // make_directory creates one level only, so a missing parent makes it throw.
  EXPECT_THROW(ox::make_directory(base + "none/x"), ox::wapi::exception_t);
  write_bytes(base + "t/f2.txt", "");
  write_bytes(base + "t/f1.txt", "");
  write_bytes(base + "t/a/b/ro.txt", "");
  ox::make_file_read_only(base + "t/a/b/ro.txt");

  // With false the list holds bare names; with true, as below, full paths, and folders end in a
  // slash. f1.txt is expected first although f2.txt was created first.
  EXPECT_EQ(ox::file_list_t("*.txt", base + "t/", false), (ox::path_list_t{"f1.txt", "f2.txt"}));
  EXPECT_EQ(ox::directory_list_t("*", base + "t/", true), (ox::path_list_t{base + "t/a/", base + "t/c/"}));

  // A link inside the tree to a folder outside it is removed as a link; the outside is kept.
  fs::create_directory(base + "outside");
  write_bytes(base + "outside/keep.txt", "keep");
  fs::create_directory_symlink(base + "outside", base + "t/link");
  // Its target doesn't exist, so removal must look at the link itself and not at what it points
  // to.
  fs::create_symlink(base + "gone", base + "t/dangling");

  // With false the tree is emptied but the top folder stays.
  ox::remove_directory_tree(base + "t/", false);
  EXPECT_TRUE(fs::is_directory(base + "t"));
  EXPECT_TRUE(fs::is_empty(base + "t"));
  EXPECT_EQ(read_bytes(base + "outside/keep.txt"), "keep");
  ox::remove_directory_tree(base + "t/", true);
  EXPECT_FALSE(fs::exists(base + "t"));
  ox::remove_directory_tree(base + "t/", true);  // missing: nothing happens

  fs::create_directory_symlink(base + "outside", base + "top_link");
  // The trailing slash matters: a system call on "top_link/" would follow the link, so the slash
  // has to be stripped before the path is examined.
  ox::remove_directory_tree(base + "top_link/", true);
  EXPECT_FALSE(fs::is_symlink(base + "top_link"));
  EXPECT_EQ(read_bytes(base + "outside/keep.txt"), "keep");
}

TEST(folders, trees_deeper_than_path_max_are_removed) {
  ox_test::scratch_folder_t dir;
  const std::string base = dir.path() + "/";
  fs::create_directory(base + "outside");
  write_bytes(base + "outside/keep.txt", "keep");
  // 1,100 levels of "dddd/": some 5,500 bytes of path, and more levels than the usual limit of
  // 1,024 open files. A link to the outside sits at the top and at the bottom, a read-only file
  // near the top.
  fs::create_directory(base + "deep");
  const int bottom = make_deep_tree(base + "deep", 1100);
  ASSERT_GE(bottom, 0);
  // Made through the descriptor, because a full path to this depth would exceed PATH_MAX.
  EXPECT_EQ(::symlinkat((base + "outside").c_str(), bottom, "link"), 0);
  ::close(bottom);
  fs::create_directory_symlink(base + "outside", base + "deep/link");
  // Deleting a file needs write permission on its folder, not on the file, so read-only must not
  // stop the removal.
  write_bytes(base + "deep/dddd/ro.txt", "");
  ox::make_file_read_only(base + "deep/dddd/ro.txt");

  ox::remove_directory_tree(base + "deep/", true);
  EXPECT_FALSE(fs::exists(base + "deep"));
  EXPECT_EQ(read_bytes(base + "outside/keep.txt"), "keep");
}

TEST(folders, well_known_folders_and_working_folder_scope) {
  EXPECT_EQ(ox::temp_path().back(), '/');
  EXPECT_EQ(ox::module_folder().back(), '/');
  EXPECT_EQ(ox::module_folder_name(), "foundation");  // the test program's folder
  EXPECT_EQ(ox::product_data_folder(), ox::common_app_data_folder() + "Corvale/Varnu/");
  const fs::path before = fs::current_path();
  {
    // Switches the working folder to the module's for the life of the object; the check after the
    // block shows that it is put back.
    ox::module_directory_t scope;
    EXPECT_EQ(fs::current_path().string() + "/", ox::module_folder());
  }
  EXPECT_EQ(fs::current_path(), before);
}

TEST(file_stream, text_mode_ends_lines_with_cr_lf_once) {
  ox_test::scratch_folder_t dir;
  const std::string path = dir.file("t.txt");
  {
    // The block closes the file before its bytes are read. Opened without a mode, it writes text:
    // a bare LF gains a CR, while an existing CR LF is not doubled.
    ox::file_t file(path);
    file.write_line("abc");
    const std::string mixed = "x\ny\r\nz";
    file.write(mixed.data(), mixed.size());
  }
  EXPECT_EQ(read_bytes(path), "abc\r\nx\r\ny\r\nz");
  {
    ox::file_t file(path, "wb");
    file.write("a\nb", 3);
    // The third argument is the position to write at, so "Z" replaces the first byte of "a\nb".
    // Mode "wb" leaves the LF alone.
    file.write("Z", 1, 0);
  }
  EXPECT_EQ(read_bytes(path), "Z\nb");

  ox::file_t closed;
  try {
    closed.write("a", 1);
    FAIL();
  } catch (const ox::wapi::exception_t& e) {
    EXPECT_EQ(std::string(e.what()).rfind("file not open", 0), 0u);
  }
  EXPECT_THROW(closed.set_position(0), ox::wapi::exception_t);
  try {
    closed.open(dir.file("no/such/file"), "wt");
    FAIL();
  } catch (const ox::wapi::exception_t& e) {
    EXPECT_EQ(std::string(e.what()).rfind("error opening file", 0), 0u);
    // A missing folder on the way is reported with the same code as a missing file.
    EXPECT_EQ(e.error_code(), static_cast<int>(ERROR_FILE_NOT_FOUND));
  }
}

TEST(corba_config, lives_in_the_user_config_folder_and_survives_bad_files) {
  ox_test::scratch_folder_t dir;
  plat::testkit::environment_t env;
  // Redirects the configuration path into the scratch folder, so the user's own file is not
  // touched.
  env.set("XDG_CONFIG_HOME", dir.path());
  EXPECT_EQ(ox::corba_config_path(), dir.path() + "/Corvale/Varnu/corba.config.xml");
  {
    // Construction reads the file; when there is none, the fields keep their empty values.
    ox::corba_config_t missing;
    EXPECT_EQ(missing.ip, "");
    EXPECT_EQ(missing.signature, 0u);
  }
  ox::corba_config_t config;
  config.ip = "10.0.0.1";
  // Above INT_MAX, so the value survives only if it is written and read as unsigned.
  config.signature = 4000000000u;
  config.write();
  EXPECT_EQ(read_bytes(ox::corba_config_path()),
            "<?xml version=\"1.0\" standalone=\"yes\"?><corba_config ><config_signature "
            "value=\"4000000000\" /><config_ip value=\"10.0.0.1\" /></corba_config>");
  ox::corba_config_t back;
  EXPECT_EQ(back.ip, "10.0.0.1");
  EXPECT_EQ(back.signature, 4000000000u);

  // The root's name is not checked. A missing element and a value that isn't a number each leave
  // their field at its default.
  write_bytes(ox::corba_config_path(), "<x><config_signature value='abc'/></x>");
  ox::corba_config_t partial;
  EXPECT_EQ(partial.ip, "");
  EXPECT_EQ(partial.signature, 0u);
  write_bytes(ox::corba_config_path(), "<x><config_signature value='4294967296'/></x>");
  EXPECT_EQ(ox::corba_config_t().signature, 0u);  // too large for the field: kept, not wrapped
  write_bytes(ox::corba_config_path(), "not xml");
  ox::corba_config_t broken;
  EXPECT_EQ(broken.ip, "");
  // A file that cannot be read is kept, never replaced by a write.
  broken.ip = "10.0.0.2";
  try {
    broken.write();
    ADD_FAILURE() << "replaced a file that could not be read";
  } catch (const ox::exception_t& e) {
    EXPECT_NE(std::string(e.what()).find(ox::corba_config_path()), std::string::npos) << e.what();
  }
  EXPECT_EQ(read_bytes(ox::corba_config_path()), "not xml");

  EXPECT_EQ(ox::to_ulong("  42abc", 7), 42u);
  // A sign or an overflow gives the default instead of a wrapped or clamped number, unlike
  // ox::to_int, which clamps. Leading spaces and trailing letters are accepted, as the line above
  // shows.
  EXPECT_EQ(ox::to_ulong("-1", 7), 7u);
  EXPECT_EQ(ox::to_ulong("99999999999999999999999", 7), 7u);
  EXPECT_EQ(ox::attribute_ulong(nullptr, "value", 5), 5u);
}
