/*
 * Runs Win32-style file calls, shell folder lookups and the save class on real files, checking
 * both what happens on disk and which error code is reported. Most tests share a fixture that
 * gives each a new temporary folder; files are mostly prepared and inspected with the standard
 * library and POSIX calls rather than the calls under test. Expected failures go through one
 * helper that clears the last error, makes the call and returns the new code. Environment
 * variables and the creation mask belong to the whole process, so tests that depend on them set
 * them first.
 */
#include "plat/base.h"
#include "plat/files.h"
#include "plat/save_file.h"
#include "plat/shell.h"
#include "plat/testkit_env.h"
#include "plat/testkit_files.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sys/stat.h>
#include <iterator>
#include <string>
#include <vector>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// A new fixture object is built for each test, so no file is carried from one test to the next.
class files_t : public ::testing::Test {
protected:
  void SetUp() override {
    // mkdtemp writes the chosen name over the six X characters, so it needs a string it may
    // change.
    std::string pattern = (fs::temp_directory_path() / "plat_files_XXXXXX").string();
    dir_ = mkdtemp(pattern.data());
  }
  void TearDown() override {
    // Errors are collected here and dropped, since cleaning up should neither throw nor fail a
    // test that has passed.
    std::error_code ignored;
    // Owner rights are added to what is left before it is removed, because a folder without write
    // permission cannot be emptied.
    for (auto& e : fs::recursive_directory_iterator(dir_, ignored))
      fs::permissions(e.path(), fs::perms::owner_all, fs::perm_options::add, ignored);
    fs::remove_all(dir_, ignored);
  }
  std::string at(const std::string& name) const { return (dir_ / name).string(); }
  // Replaces an existing file. The stream is a temporary that closes at the end of the statement,
  // so the bytes are in the file before the next call looks at it.
  void put(const std::string& name, const std::string& bytes) {
    std::ofstream(at(name), std::ios::binary) << bytes;
  }
  std::string get(const std::string& name) { return plat::testkit::read_file(at(name)); }

  fs::path dir_;
};

// The last error after a call that must fail.
template <class F>
DWORD failure(F&& call) {
  // Cleared first, so a call that fails without setting a code yields 0 and not the code of an
  // earlier failure.
  SetLastError(0);
  EXPECT_FALSE(call());
  return GetLastError();
}

}  // namespace

// POSIX permissions alone would not give this: root passes over them, and deleting or renaming
// depends on the folder's mode, not the file's. The calls have to look at the read-only attribute
// themselves.
TEST_F(files_t, read_only_attribute_is_enforced_even_for_root) {
  put("ro.txt", "keep");
  put("src.txt", "new");
  ASSERT_TRUE(SetFileAttributesA(at("ro.txt").c_str(), FILE_ATTRIBUTE_READONLY));
  EXPECT_TRUE(GetFileAttributesA(at("ro.txt").c_str()) & FILE_ATTRIBUTE_READONLY);
  const std::string ro = at("ro.txt"), src = at("src.txt");
  EXPECT_EQ(failure([&] { return DeleteFileA(ro.c_str()); }), ERROR_ACCESS_DENIED);
  EXPECT_EQ(failure([&] { return CopyFileA(src.c_str(), ro.c_str(), FALSE); }), ERROR_ACCESS_DENIED);
  EXPECT_EQ(failure([&] { return MoveFileExA(src.c_str(), ro.c_str(), MOVEFILE_REPLACE_EXISTING); }),
            ERROR_ACCESS_DENIED);
  for (DWORD disposition : {OPEN_EXISTING, CREATE_ALWAYS, TRUNCATE_EXISTING}) {
    // CreateFileA reports failure as INVALID_HANDLE_VALUE, which is not zero and would count as
    // success in failure(), so the steps are written out here.
    SetLastError(0);
    EXPECT_EQ(CreateFileA(ro.c_str(), GENERIC_WRITE, 0, nullptr, disposition, 0, nullptr),
              INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
  }
  // CREATE_ALWAYS and TRUNCATE_EXISTING would empty the file, so this also shows that the refusal
  // came before any truncation.
  EXPECT_EQ(get("ro.txt"), "keep");
  HANDLE reader = CreateFileA(ro.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  EXPECT_NE(reader, INVALID_HANDLE_VALUE);
  CloseHandle(reader);

  // Setting FILE_ATTRIBUTE_NORMAL takes the read-only mark away, after which the copy and the
  // deletion refused above go through.
  ASSERT_TRUE(SetFileAttributesA(ro.c_str(), FILE_ATTRIBUTE_NORMAL));
  EXPECT_EQ(GetFileAttributesA(ro.c_str()), FILE_ATTRIBUTE_NORMAL);
  EXPECT_TRUE(CopyFileA(src.c_str(), ro.c_str(), FALSE));
  EXPECT_EQ(get("ro.txt"), "new");
  EXPECT_TRUE(DeleteFileA(ro.c_str()));
}

// A link's own attributes are set, never its target's: a link has none here, so the call fails and
// the file it names keeps its mode, read-only or not.
TEST_F(files_t, attributes_of_a_link_never_reach_what_it_names) {
  // Each request would alter one of the two modes if it reached the target: NORMAL would make 0444
  // writable, and READONLY would take the write bits from 0644.
  for (const mode_t mode : {0444u, 0644u}) {
    put("named.txt", "keep");
    const std::string named = at("named.txt"), link = at("link");
    // chmod sets the mode outright, while the mode put leaves depends on the creation mask.
    ASSERT_EQ(::chmod(named.c_str(), mode), 0);
    ASSERT_EQ(::symlink(named.c_str(), link.c_str()), 0);
    for (const DWORD attributes : {DWORD{FILE_ATTRIBUTE_NORMAL}, DWORD{FILE_ATTRIBUTE_READONLY}}) {
      EXPECT_EQ(failure([&] { return SetFileAttributesA(link.c_str(), attributes); }), ERROR_ACCESS_DENIED);
      struct stat s {};
      ASSERT_EQ(::stat(named.c_str(), &s), 0);
      // The mask drops the file type bits, leaving the permission bits to compare.
      EXPECT_EQ(s.st_mode & 07777, mode) << std::oct << mode << " set " << attributes;
    }
    // Both names must go before the next pass: symlink fails on a name that exists, and an
    // ordinary user could not rewrite a file of mode 0444.
    ASSERT_EQ(::unlink(link.c_str()), 0);
    ASSERT_EQ(::unlink(named.c_str()), 0);
  }
}

TEST_F(files_t, failures_report_win32_codes) {
  put("a.txt", "a");
  put("b.txt", "b");
  fs::create_directory(dir_ / "full");
  put("full/x", "");
  const std::string a = at("a.txt"), b = at("b.txt"), missing = at("missing"),
                    deep = at("none/missing"), full = at("full");
  EXPECT_EQ(failure([&] { return DeleteFileA(missing.c_str()); }), ERROR_FILE_NOT_FOUND);
  // POSIX reports ENOENT both for a missing file and for a missing parent folder; here the two
  // cases need different codes.
  EXPECT_EQ(failure([&] { return DeleteFileA(deep.c_str()); }), ERROR_PATH_NOT_FOUND);
  EXPECT_EQ(failure([&] { return DeleteFileA(full.c_str()); }), ERROR_ACCESS_DENIED);
  EXPECT_EQ(failure([&] { return CopyFileA(a.c_str(), b.c_str(), TRUE); }), ERROR_FILE_EXISTS);
  EXPECT_EQ(failure([&] { return CopyFileA(missing.c_str(), b.c_str(), FALSE); }), ERROR_FILE_NOT_FOUND);
  // The same obstacle has two codes: a copy onto an existing file gives ERROR_FILE_EXISTS, a move
  // gives ERROR_ALREADY_EXISTS.
  EXPECT_EQ(failure([&] { return MoveFileA(a.c_str(), b.c_str()); }), ERROR_ALREADY_EXISTS);
  EXPECT_EQ(failure([&] { return CreateDirectoryA(full.c_str(), nullptr); }), ERROR_ALREADY_EXISTS);
  EXPECT_EQ(failure([&] { return CreateDirectoryA(deep.c_str(), nullptr); }), ERROR_PATH_NOT_FOUND);
  EXPECT_EQ(failure([&] { return RemoveDirectoryA(full.c_str()); }), ERROR_DIR_NOT_EMPTY);
  EXPECT_EQ(GetFileAttributesA(missing.c_str()), INVALID_FILE_ATTRIBUTES);
  EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(GetFileAttributesA(full.c_str()), FILE_ATTRIBUTE_DIRECTORY);

  EXPECT_TRUE(MoveFileExA(a.c_str(), b.c_str(), MOVEFILE_REPLACE_EXISTING));
  EXPECT_EQ(get("b.txt"), "a");
  // Backslashes are separators too.
  std::string backslashed = dir_.string() + "\\full\\x";
  EXPECT_NE(GetFileAttributesA(backslashed.c_str()), INVALID_FILE_ATTRIBUTES);
}

TEST_F(files_t, find_lists_sorted_matches) {
  for (const char* name : {"b.XML", "a.xml", "c.txt", "noext"}) put(name, "");
  fs::create_directory(dir_ / "sub.xml");
  // Turns a search into a list of names, with a slash after folders, or into a single entry such
  // as "error 2" when the search cannot start. Failures and matches can then be compared in the
  // same way.
  auto list = [&](const std::string& pattern) {
    std::vector<std::string> names;
    WIN32_FIND_DATAA data;
    HANDLE find = FindFirstFileA(at(pattern).c_str(), &data);
    if (find == INVALID_HANDLE_VALUE) return std::vector<std::string>{"error " + std::to_string(GetLastError())};
    // FindFirstFileA has already filled data with the first match, so the name is taken before
    // FindNextFileA is asked for more.
    do names.push_back(std::string(data.cFileName) +
                       ((data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) ? "/" : ""));
    while (FindNextFileA(find, &data));
    EXPECT_EQ(GetLastError(), ERROR_NO_MORE_FILES);
    EXPECT_TRUE(FindClose(find));
    return names;
  };
  using v = std::vector<std::string>;
  // The suffix matches without regard to case, so b.XML is found, and a folder counts as well as a
  // file.
  EXPECT_EQ(list("*.xml"), (v{"a.xml", "b.XML", "sub.xml/"}));
  // By Win32 custom *.* means everything, so noext is listed although it has no dot, and so are
  // the two dot folders.
  EXPECT_EQ(list("*.*"), (v{"./", "../", "a.xml", "b.XML", "c.txt", "noext", "sub.xml/"}));
  EXPECT_EQ(list("?.txt"), (v{"c.txt"}));
  // Code 2 is ERROR_FILE_NOT_FOUND, for a folder without a match; code 3 below is
  // ERROR_PATH_NOT_FOUND, for a folder that does not exist.
  EXPECT_EQ(list("*.none"), (v{"error 2"}));
  EXPECT_EQ(list("nofolder/*"), (v{"error 3"}));
}

TEST_F(files_t, handles_read_write_seek_and_share) {
  const std::string path = at("h.bin");
  HANDLE w = CreateFileA(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS, 0, nullptr);
  ASSERT_NE(w, INVALID_HANDLE_VALUE);
  DWORD done = 0;
  EXPECT_TRUE(WriteFile(w, "hello world", 11, &done, nullptr));
  EXPECT_EQ(done, 11u);
  // Another writer is refused while the first shares only reading; a reader is let in.
  SetLastError(0);
  EXPECT_EQ(CreateFileA(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                        OPEN_EXISTING, 0, nullptr),
            INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), ERROR_SHARING_VIOLATION);
  // The open handle does not share deletion, so the file cannot be removed until it is closed.
  EXPECT_EQ(failure([&] { return DeleteFileA(path.c_str()); }), ERROR_SHARING_VIOLATION);
  // Sharing is checked both ways: the reader must itself allow writing, because a writer already
  // has the file open.
  HANDLE r = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                         OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(r, INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetFileSize(r, nullptr), 11u);
  EXPECT_EQ(SetFilePointer(r, 6, nullptr, FILE_BEGIN), 6u);
  char buffer[16] = {};
  // From offset 6 there are 5 bytes left of 11. A short read succeeds, and done tells how much of
  // the buffer is filled.
  EXPECT_TRUE(ReadFile(r, buffer, sizeof buffer, &done, nullptr));
  EXPECT_EQ(std::string(buffer, done), "world");
  EXPECT_TRUE(ReadFile(r, buffer, sizeof buffer, &done, nullptr));
  EXPECT_EQ(done, 0u);  // end of file
  EXPECT_EQ(failure([&] { return WriteFile(r, "x", 1, &done, nullptr); }), ERROR_ACCESS_DENIED);
  CloseHandle(r);
  CloseHandle(w);
  EXPECT_TRUE(DeleteFileA(path.c_str()));
  // w was closed above, so its old value must be refused and not reach another open file.
  EXPECT_EQ(failure([&] { return ReadFile(w, buffer, 1, &done, nullptr); }), ERROR_INVALID_HANDLE);

  SetLastError(0);
  EXPECT_EQ(CreateFileA(at("new").c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr) != INVALID_HANDLE_VALUE, true);
  // The first handle is still open and shares nothing, yet the answer is ERROR_FILE_EXISTS:
  // CREATE_NEW asks about existence before sharing.
  EXPECT_EQ(CreateFileA(at("new").c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr),
            INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), ERROR_FILE_EXISTS);
}

namespace {

// Any kernel object that reads and writes goes through ReadFile/WriteFile.
struct echo_t : plat::kernel_object_t {
  std::string data;
  // Reading is not overridden and falls to the base class, which the test below expects to refuse
  // with ERROR_INVALID_HANDLE.
  BOOL write(const void* b, DWORD n, DWORD* done) override {
    data.append(static_cast<const char*>(b), n);
    *done = n;
    return TRUE;
  }
};

// An opener gets the path and the open options and returns a handle. This one ignores them all,
// and the handle table then keeps the new object alive.
HANDLE open_special(const char*, DWORD, DWORD, DWORD, DWORD) {
  return plat::handle_insert(std::make_shared<echo_t>());
}

}  // namespace

TEST(files, read_write_dispatch_to_any_object_and_openers) {
  // The test keeps its own shared pointer, so it can look at the data that WriteFile delivered
  // through the handle.
  auto echo = std::make_shared<echo_t>();
  HANDLE h = plat::handle_insert(echo);
  DWORD done = 0;
  EXPECT_TRUE(WriteFile(h, "abc", 3, &done, nullptr));
  EXPECT_EQ(echo->data, "abc");
  char c;
  SetLastError(0);
  EXPECT_FALSE(ReadFile(h, &c, 1, &done, nullptr));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
  CloseHandle(h);

  // The prefix is registered in lower case and used in upper case below, so it has to match
  // without regard to case.
  plat::register_file_opener("\\\\.\\special\\", &open_special);
  HANDLE s = CreateFileA("\\\\.\\SPECIAL\\x", GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(s, INVALID_HANDLE_VALUE);
  // Asking for the object by type proves that the opener made it and that no file was opened under
  // that name.
  EXPECT_NE(plat::handle_get<echo_t>(s), nullptr);
  CloseHandle(s);
}

TEST_F(files_t, shell_folders_follow_xdg_and_trees_are_created) {
  plat::testkit::environment_t env;
  // One value ends in a slash and the others do not: folder lookups drop it, so "data/" comes back
  // as "data", while GetTempPathA adds it to "tmp".
  env.set("XDG_CONFIG_HOME", at("cfg")).set("XDG_DATA_HOME", at("data/")).set("TMPDIR", at("tmp"));
  env.unset("OX_COMMON_APPDATA_DIR");
  char path[MAX_PATH];
  EXPECT_EQ(SHGetFolderPathA(nullptr, CSIDL_APPDATA, nullptr, SHGFP_TYPE_DEFAULT, path), 0);
  EXPECT_EQ(std::string(path), at("cfg"));
  // CSIDL_FLAG_CREATE is combined with the folder number; it makes the folder exist on disk and is
  // no part of the lookup.
  EXPECT_EQ(SHGetFolderPathA(nullptr, CSIDL_COMMON_APPDATA | CSIDL_FLAG_CREATE, nullptr, 0, path), 0);
  EXPECT_EQ(std::string(path), at("data"));
  EXPECT_TRUE(fs::is_directory(at("data")));
  EXPECT_NE(SHGetFolderPathA(nullptr, 0x7777, nullptr, 0, path), 0);
  EXPECT_EQ(GetTempPathA(MAX_PATH, path), at("tmp/").size());
  EXPECT_EQ(std::string(path), at("tmp/"));
  // A buffer that is too small gets the size needed, terminating zero included, hence the 1 more
  // than the length returned on success.
  EXPECT_EQ(GetTempPathA(2, path), at("tmp/").size() + 1);

  // Unset, or empty: the defaults under HOME, and /tmp.
  for (const bool empty : {false, true}) {
    for (const char* name : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "TMPDIR"})
      empty ? env.set(name, "") : env.unset(name);
    env.set("HOME", at("home"));
    const struct {
      int folder;
      std::string expected;
    } defaults[] = {{CSIDL_APPDATA, at("home/.config")},
                    {CSIDL_LOCAL_APPDATA, at("home/.local/share")},
                    {CSIDL_COMMON_APPDATA, at("home/.local/share")}};
    for (const auto& d : defaults) {
      EXPECT_EQ(SHGetFolderPathA(nullptr, d.folder, nullptr, SHGFP_TYPE_DEFAULT, path), 0);
      EXPECT_EQ(std::string(path), d.expected) << d.folder << (empty ? " empty" : " unset");
    }
    EXPECT_EQ(GetTempPathA(MAX_PATH, path), 5u);
    EXPECT_EQ(std::string(path), "/tmp/");
  }

  // Missing parents are created along the way, so x and x/y come into being with x/y/z.
  EXPECT_EQ(SHCreateDirectoryExA(nullptr, at("x/y/z").c_str(), nullptr), 0);
  EXPECT_TRUE(PathFileExistsA(at("x/y/z").c_str()));
  EXPECT_EQ(SHCreateDirectoryExA(nullptr, at("x/y").c_str(), nullptr), static_cast<int>(ERROR_ALREADY_EXISTS));
  EXPECT_EQ(SHCreateDirectoryExA(nullptr, "relative/path", nullptr), static_cast<int>(ERROR_BAD_PATHNAME));
  put("file", "");
  // A plain file stands where a parent folder is needed, and that is reported as a path not found.
  EXPECT_EQ(SHCreateDirectoryExA(nullptr, at("file/sub").c_str(), nullptr), static_cast<int>(ERROR_PATH_NOT_FOUND));
}

// The documents folder as the desktop names it: the variable, else the user's user-dirs.dirs as a
// shell sources it (the last entry counts; "$HOME/" or an absolute path), else the home folder.
TEST_F(files_t, the_documents_folder_is_the_one_the_desktop_names) {
  plat::testkit::environment_t env;
  env.set("HOME", at("home")).set("XDG_CONFIG_HOME", at("cfg")).unset("XDG_DOCUMENTS_DIR");
  env.unset("OX_COMMON_DOCUMENTS_DIR");
  fs::create_directories(at("cfg"));
  // The rows cover an entry for another folder, a comment line, an indented later entry overriding
  // an earlier one, the braced form with escaped quotes, and $HOMEWORK, which begins like $HOME
  // but is another variable. A slash at the end is dropped, and the last row shows the variable
  // winning over the file.
  const struct {
    const char* variable;   // XDG_DOCUMENTS_DIR, unset when null
    const char* user_dirs;  // the file, none when null
    std::string expected;
  } cases[] = {
      {nullptr, nullptr, at("home")},
      {nullptr, "XDG_DESKTOP_DIR=\"$HOME/Desktop\"\n", at("home")},
      {nullptr, "# xdg-user-dirs\nXDG_DOCUMENTS_DIR=\"$HOME/Dokumente\"\n", at("home/Dokumente")},
      {nullptr, "XDG_DOCUMENTS_DIR=\"$HOME/a\"\n  XDG_DOCUMENTS_DIR=\"/srv/shared docs/\"\n",
       "/srv/shared docs"},
      {nullptr, "XDG_DOCUMENTS_DIR=\"${HOME}/My \\\"docs\\\"\"\n", at("home/My \"docs\"")},
      {nullptr, "XDG_DOCUMENTS_DIR=\"$HOME/\"\n", at("home")},  // the folder turned off
      {nullptr, "XDG_DOCUMENTS_DIR=\"docs\"\n", at("home")},    // relative: not a folder name
      {nullptr, "XDG_DOCUMENTS_DIR=\"$HOMEWORK/docs\"\n", at("home")},
      {"/var/docs", "XDG_DOCUMENTS_DIR=\"$HOME/Dokumente\"\n", "/var/docs"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.user_dirs ? c.user_dirs : "no file");
    c.variable ? env.set("XDG_DOCUMENTS_DIR", c.variable) : env.unset("XDG_DOCUMENTS_DIR");
    // Clears the file of the previous case, so that a case without one really has none; removing a
    // missing file is not an error.
    fs::remove(at("cfg/user-dirs.dirs"));
    if (c.user_dirs) put("cfg/user-dirs.dirs", c.user_dirs);
    // The direct function and the shell call must agree, so both are compared with the same
    // expected folder.
    EXPECT_EQ(plat::documents_folder(), c.expected);
    char path[MAX_PATH];
    EXPECT_EQ(SHGetFolderPathA(nullptr, CSIDL_PERSONAL, nullptr, SHGFP_TYPE_DEFAULT, path), 0);
    EXPECT_EQ(std::string(path), c.expected);
  }
  // XDG_DOCUMENTS_DIR is still /var/docs from the last case, so this also shows that the shared
  // folder does not follow it.
  env.set("OX_COMMON_DOCUMENTS_DIR", at("common"));
  char path[MAX_PATH];
  EXPECT_EQ(SHGetFolderPathA(nullptr, CSIDL_COMMON_DOCUMENTS, nullptr, SHGFP_TYPE_DEFAULT, path), 0);
  EXPECT_EQ(std::string(path), at("common"));
}

// A test for the target made in open would be too early, since another writer can create it before
// the commit. The refusal must come from the commit itself, which may neither replace that file
// nor leave the temporary one behind.
TEST_F(files_t, a_save_that_must_not_replace_fails_when_the_target_appears_meanwhile) {
  plat::file_save_t save;
  ASSERT_TRUE(save.open(at("new.txt"), plat::file_save_t::no_replace));
  ASSERT_TRUE(save.write("mine"));
  put("new.txt", "theirs");  // another writer got there first
  EXPECT_EQ(failure([&] { return save.commit(); }), ERROR_FILE_EXISTS);
  EXPECT_EQ(get("new.txt"), "theirs");
  // save is still in scope, so the failed commit itself has removed the temporary file; the other
  // writer's is the one entry left.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir_), {}), 1);

  // A copy that must not replace works the same way; one that may replaces.
  put("src.txt", "copied");
  const std::string src = at("src.txt"), dst = at("new.txt");
  EXPECT_EQ(failure([&] { return CopyFileA(src.c_str(), dst.c_str(), TRUE); }), ERROR_FILE_EXISTS);
  EXPECT_TRUE(CopyFileA(src.c_str(), at("other.txt").c_str(), TRUE));
  EXPECT_EQ(get("other.txt"), "copied");
}

// Whoever opens the temporary file while it fills keeps reading what is written to it, whatever
// its mode becomes later: it is the saver's alone (0600) until the commit, which gives it the mode
// of the file it replaces, of a new file, or the one asked for.
TEST_F(files_t, a_saves_temporary_file_is_the_savers_alone_until_it_is_in_place) {
  struct case_t {
    const char* what;
    int target;  // the target's mode, or -1 for none
    int asked;   // set_mode's, or -1
    mode_t saved;
  };
  const case_t cases[] = {
      {"a new file", -1, -1, 0644}, {"over a file of 0644", 0644, -1, 0644},
      {"over a file of 0600", 0600, -1, 0600}, {"a mode asked for", -1, 0640, 0640}};
  // With a mask of 022 a new file asked for as 0666 ends up as 0644, the mode expected of a new
  // file below.
  const mode_t mask = ::umask(022);
  for (const case_t& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove(at("doc.txt"));
    if (c.target >= 0) {
      put("doc.txt", "old");
      ASSERT_EQ(::chmod(at("doc.txt").c_str(), static_cast<mode_t>(c.target)), 0);
    }
    plat::file_save_t save;
    ASSERT_TRUE(save.open(at("doc.txt")));
    // Called before any byte is written, so the check below also shows that the asked mode is not
    // given to the temporary file early.
    if (c.asked >= 0) save.set_mode(static_cast<unsigned>(c.asked));
    ASSERT_TRUE(save.write(std::string(200000, 'x')));  // past the first flush
    // Collects the mode of each entry but the target. Comparing with a list of one then checks two
    // things: that there is exactly one temporary file, and that its mode is 0600.
    std::vector<fs::perms> temporary;
    for (const auto& entry : fs::directory_iterator(dir_))
      if (entry.path().filename() != "doc.txt") temporary.push_back(fs::symlink_status(entry.path()).permissions());
    EXPECT_EQ(temporary, std::vector<fs::perms>{fs::perms(0600)});
    ASSERT_TRUE(save.commit());
    EXPECT_EQ(fs::status(at("doc.txt")).permissions(), fs::perms(c.saved));
  }
  ::umask(mask);
}

TEST_F(files_t, an_unfinished_save_leaves_the_target_and_no_temporary_file) {
  put("doc.txt", "old");
  {
    // The inner block ends without a commit, so the destructor has to abandon the save. Its data
    // has already gone past the first flush, which is when a leftover file would matter.
    plat::file_save_t save;
    ASSERT_TRUE(save.open(at("doc.txt")));
    ASSERT_TRUE(save.write(std::string(200000, 'x')));  // past the first flush
  }
  EXPECT_EQ(get("doc.txt"), "old");
  // One entry, the old document: the temporary file went away with the save object.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir_), {}), 1);

  // A new file gets the usual mode for new files (the creation mask applied).
  const mode_t mask = ::umask(022);
  // Writes and commits in a single call, with no earlier file whose mode could be kept, so the
  // mode comes from the mask.
  ASSERT_TRUE(plat::save_file(at("fresh.txt"), "new"));
  ::umask(mask);
  EXPECT_EQ(fs::status(at("fresh.txt")).permissions(), fs::perms(0644));
}
