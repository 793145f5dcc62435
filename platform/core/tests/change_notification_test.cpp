// Folder change notifications: what signals under each filter, re-arming, subtrees and errors.
#include "plat/win32.h"
#include "plat/named_pipe.h"
#include "plat/change_notification.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>

namespace {

namespace fs = std::filesystem;

// Gives each test a new folder with one subfolder and one file, so that a change can hit something
// that existed before the watch began.
class change_notification_test : public ::testing::Test {
protected:
  void SetUp() override {
    // mkdtemp writes the final name over the X characters, so the pattern must be a writable array
    // and not a string literal.
    char pattern[] = "/tmp/ox_change_test_XXXXXX";
    folder_ = mkdtemp(pattern);
    fs::create_directory(folder_ / "sub");
    std::ofstream(folder_ / "existing.txt") << "old";
  }
  void TearDown() override { fs::remove_all(folder_); }
  fs::path folder_;
};

// The temporary stream is closed at the end of the statement, so the text is in the file on
// return. An existing file is truncated and keeps its name, which is how the rows tell writes from
// name changes.
void write_file(const fs::path& path, const char* text) { std::ofstream(path) << text; }

TEST_F(change_notification_test, filters_decide_what_signals) {
  struct case_t {
    const char* what;
    DWORD filter;
    BOOL subtree;
    std::function<void(const fs::path&)> change;
    bool signals;
  };
  const case_t cases[] = {
      {"new file, names", FILE_NOTIFY_CHANGE_FILE_NAME, FALSE, [](auto& f) { write_file(f / "new.txt", "x"); }, true},
      {"rename, names", FILE_NOTIFY_CHANGE_FILE_NAME, FALSE,
       [](auto& f) { fs::rename(f / "existing.txt", f / "moved.txt"); }, true},
      {"write, names", FILE_NOTIFY_CHANGE_FILE_NAME, FALSE, [](auto& f) { write_file(f / "existing.txt", "new"); },
       false},
      {"write, last write", FILE_NOTIFY_CHANGE_LAST_WRITE, FALSE,
       [](auto& f) { write_file(f / "existing.txt", "new"); }, true},
      {"new folder, file names", FILE_NOTIFY_CHANGE_FILE_NAME, FALSE, [](auto& f) { fs::create_directory(f / "d"); },
       false},
      {"new folder, folder names", FILE_NOTIFY_CHANGE_DIR_NAME, FALSE, [](auto& f) { fs::create_directory(f / "d"); },
       true},
      {"below, no subtree", FILE_NOTIFY_CHANGE_FILE_NAME, FALSE, [](auto& f) { write_file(f / "sub" / "a", "x"); },
       false},
      {"below, subtree", FILE_NOTIFY_CHANGE_FILE_NAME, TRUE, [](auto& f) { write_file(f / "sub" / "a", "x"); }, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    HANDLE h = FindFirstChangeNotificationA(folder_.c_str(), c.subtree, c.filter);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    // Nothing has changed since the watch began, so the handle must start unsignalled; what SetUp
    // created earlier does not count.
    EXPECT_EQ(WaitForSingleObject(h, 0), WAIT_TIMEOUT);
    c.change(folder_);
    // A signalling row returns as soon as the change arrives, with 2000 ms as the limit. A silent
    // row always spends its full 100 ms, so that time is kept short.
    EXPECT_EQ(WaitForSingleObject(h, c.signals ? 2000 : 100), c.signals ? WAIT_OBJECT_0 : WAIT_TIMEOUT);
    EXPECT_TRUE(FindCloseChangeNotification(h));
    // Rows rename, add and overwrite entries, so each needs a fresh folder. The handle is closed
    // first, which keeps the removal out of the watch.
    TearDown();
    SetUp();
  }
}

TEST_F(change_notification_test, stays_signalled_until_rearmed_and_keeps_later_changes) {
  HANDLE h = FindFirstChangeNotificationA(folder_.c_str(), FALSE, FILE_NOTIFY_CHANGE_LAST_WRITE);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  write_file(folder_ / "existing.txt", "one");
  ASSERT_EQ(WaitForSingleObject(h, 2000), WAIT_OBJECT_0);
  EXPECT_EQ(WaitForSingleObject(h, 0), WAIT_OBJECT_0) << "a wait does not consume it";
  ASSERT_TRUE(FindNextChangeNotification(h));
  EXPECT_EQ(WaitForSingleObject(h, 50), WAIT_TIMEOUT);

  // A change made between a wait and the re-arm satisfies the next wait.
  write_file(folder_ / "existing.txt", "two");
  ASSERT_EQ(WaitForSingleObject(h, 2000), WAIT_OBJECT_0);
  write_file(folder_ / "existing.txt", "three");
  // Lets the third write reach the watch before the re-arm, since a change in that gap is the case
  // under test.
  Sleep(20);
  ASSERT_TRUE(FindNextChangeNotification(h));
  EXPECT_EQ(WaitForSingleObject(h, 2000), WAIT_OBJECT_0);

  // Among other objects of a wait, lowest index first.
  HANDLE event = CreateEventA(nullptr, TRUE, TRUE, nullptr);
  // The handle is still signalled because nothing has re-armed it since the last wait, and the
  // manual-reset event starts set. Index 0 therefore wins first; after the re-arm only the event
  // is left, giving index 1.
  HANDLE both[] = {h, event};
  EXPECT_EQ(WaitForMultipleObjects(2, both, FALSE, 0), WAIT_OBJECT_0);
  ASSERT_TRUE(FindNextChangeNotification(h));
  EXPECT_EQ(WaitForMultipleObjects(2, both, FALSE, 0), WAIT_OBJECT_0 + 1);
  CloseHandle(event);
  EXPECT_TRUE(FindCloseChangeNotification(h));
  // Closing ends the handle's life, so re-arming it must fail instead of reviving the watch.
  EXPECT_FALSE(FindNextChangeNotification(h));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
}

TEST_F(change_notification_test, a_subtree_follows_new_folders) {
  HANDLE h = FindFirstChangeNotificationA(folder_.c_str(), TRUE, FILE_NOTIFY_CHANGE_LAST_WRITE);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  fs::create_directories(folder_ / "later");
  EXPECT_EQ(WaitForSingleObject(h, 50), WAIT_TIMEOUT) << "a new folder is no write";
  // The folder did not exist when the watch began, so this signals only if the subtree watch was
  // extended to it.
  write_file(folder_ / "later" / "file", "x");
  EXPECT_EQ(WaitForSingleObject(h, 2000), WAIT_OBJECT_0);
  FindCloseChangeNotification(h);
}

TEST_F(change_notification_test, bad_arguments_are_refused) {
  // The table stores bare pointers, so these strings are named locals that outlive it.
  const std::string file = (folder_ / "existing.txt").string();
  const std::string missing = (folder_ / "missing").string();
  struct case_t {
    const char* path;
    DWORD filter;
    DWORD error;
  };
  // A filter must be non-empty and hold only defined bits, which 0 and 0x80 are not. The last two
  // rows separate a path that does not exist from one that exists but is no folder.
  const case_t cases[] = {{folder_.c_str(), 0, ERROR_INVALID_PARAMETER},
                          {folder_.c_str(), 0x80, ERROR_INVALID_PARAMETER},
                          {nullptr, FILE_NOTIFY_CHANGE_FILE_NAME, ERROR_INVALID_PARAMETER},
                          {missing.c_str(), FILE_NOTIFY_CHANGE_FILE_NAME, ERROR_FILE_NOT_FOUND},
                          {file.c_str(), FILE_NOTIFY_CHANGE_FILE_NAME, ERROR_DIRECTORY}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path ? c.path : "null");
    EXPECT_EQ(FindFirstChangeNotificationA(c.path, FALSE, c.filter), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), c.error);
  }
}

}  // namespace
