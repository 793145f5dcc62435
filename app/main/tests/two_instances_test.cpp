// Two copies of the program at once, headless: each shows its main frame where the other can see
// it, each holds a shared-memory identifier of its own, and both close at another process's
// WM_CLOSE, ending with 0.
#include "plat/base.h"
#include "plat/kernel.h"
#include "plat/testkit.h"
#include "plat/window.h"

#include "ox/files.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>
#include <vector>

extern char** environ;

namespace {

// Ends the program if the test leaves before it did.
struct child_t {
  pid_t pid = 0;
  bool ended = false;
  ~child_t() {
    if (pid > 0 && !ended) {
      kill(pid, SIGKILL);
      waitpid(pid, nullptr, 0);
    }
  }
};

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

TEST(two_instances, run_side_by_side_with_identifiers_of_their_own) {
  plat::testkit::session_t kit([](const std::string& m) { ADD_FAILURE() << m; });
  setenv("OX_PRESENTER", "headless", 1);
  const long long started = std::time(nullptr);
  child_t first, second;
  char* argv[] = {const_cast<char*>(VARNU_PROGRAM), nullptr};
  ASSERT_EQ(posix_spawn(&first.pid, VARNU_PROGRAM, nullptr, nullptr, argv, environ), 0);
  ASSERT_TRUE(wait_for([] { return main_frames().size() == 1; }, 120)) << "the first frame did not appear";
  ASSERT_EQ(posix_spawn(&second.pid, VARNU_PROGRAM, nullptr, nullptr, argv, environ), 0);
  ASSERT_TRUE(wait_for([] { return main_frames().size() == 2; }, 120)) << "the second frame did not appear";
  unsetenv("OX_PRESENTER");

  // Each instance holds the named event of its identifier; both started within the same seconds,
  // so the second one moved on past the first one's number.
  std::vector<long long> held;
  for (long long uid = started - 1; uid <= std::time(nullptr) + 1; ++uid) {
    const std::string name = "varnu_shared_memory_uid_" + std::to_string(uid);
    HANDLE event = CreateEventA(nullptr, TRUE, FALSE, name.c_str());
    if (event && GetLastError() == ERROR_ALREADY_EXISTS) held.push_back(uid);
    if (event) CloseHandle(event);
  }
  EXPECT_EQ(held.size(), 2u);

  for (HWND frame : main_frames()) EXPECT_TRUE(PostMessageA(frame, WM_CLOSE, 0, 0));
  for (child_t* child : {&first, &second}) {
    int status = -1;
    ASSERT_TRUE(wait_for([&] { return waitpid(child->pid, &status, WNOHANG) == child->pid; }, 120))
        << "an instance did not end";
    child->ended = true;
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
  }
  EXPECT_TRUE(main_frames().empty());
  EXPECT_TRUE(ox::file_exists(ox::user_config_folder() + "preferences.xml"));
}

}  // namespace
