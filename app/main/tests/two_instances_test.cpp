// Two copies of the program at once, headless: each shows its main frame where the other can see
// it, each holds a shared-memory identifier of its own, and both close at another process's
// WM_CLOSE, ending with 0.
#include "plat/testkit.h"
#include "plat/testkit_child.h"
#include "plat/window.h"

#include "ox/files.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <thread>
#include <vector>

namespace {

// Waits in real time (a loaded machine starts the program slowly).
template <class F>
bool wait_for(F&& done, int seconds) {
  for (int i = 0; i < seconds * 50; ++i) {
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return done();
}

std::vector<HWND> main_frames() {
  std::vector<HWND> frames;
  EnumWindows(
      [](HWND hwnd, LPARAM list) -> BOOL {
        char name[64] = {};
        GetClassNameA(hwnd, name, sizeof name);
        if (std::string(name) == "oxw::app_frame") reinterpret_cast<std::vector<HWND>*>(list)->push_back(hwnd);
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&frames));
  return frames;
}

// The identifier a running instance holds: the named object of that name it keeps open.
std::string held_uid(pid_t pid) {
  const std::string prefix = "k_varnu_shared_memory_uid_";
  std::error_code error;
  for (const auto& fd : std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/fd", error)) {
    const std::string target = std::filesystem::read_symlink(fd.path(), error).filename().string();
    if (!error && target.rfind(prefix, 0) == 0) return target.substr(prefix.size());
  }
  return "";
}

TEST(two_instances, run_side_by_side_with_identifiers_of_their_own) {
  plat::testkit::session_t kit([](const std::string& m) { ADD_FAILURE() << m; });
  const long long started = std::time(nullptr);
  // Killed and reaped if the test leaves before they ended.
  plat::testkit::child_t first, second;
  const plat::testkit::spawn_t varnu{{VARNU_PROGRAM}, {"OX_PRESENTER=headless"}};
  first = plat::testkit::child_t(varnu);
  ASSERT_GT(first.pid(), 0);
  ASSERT_TRUE(wait_for([] { return main_frames().size() == 1; }, 120)) << "the first frame did not appear";
  second = plat::testkit::child_t(varnu);
  ASSERT_GT(second.pid(), 0);
  ASSERT_TRUE(wait_for([] { return main_frames().size() == 2; }, 120)) << "the second frame did not appear";

  // Each instance holds the named event of its identifier (a file it keeps open); both started
  // within the same seconds, so the second one moved on past the first one's number.
  const std::string first_uid = held_uid(first.pid()), second_uid = held_uid(second.pid());
  EXPECT_FALSE(first_uid.empty());
  EXPECT_FALSE(second_uid.empty());
  EXPECT_NE(first_uid, second_uid);
  EXPECT_EQ(first_uid.find_first_not_of("0123456789"), std::string::npos) << first_uid;
  EXPECT_GE(std::atoll(first_uid.c_str()), started);

  for (HWND frame : main_frames()) EXPECT_TRUE(PostMessageA(frame, WM_CLOSE, 0, 0));
  for (plat::testkit::child_t* child : {&first, &second}) {
    const std::optional<int> status = child->wait_for(std::chrono::seconds(120));
    ASSERT_TRUE(status) << "an instance did not end";
    ASSERT_TRUE(WIFEXITED(*status));
    EXPECT_EQ(WEXITSTATUS(*status), 0);
  }
  EXPECT_TRUE(main_frames().empty());
  EXPECT_TRUE(ox::file_exists(ox::user_config_folder() + "preferences.xml"));
}

}  // namespace
