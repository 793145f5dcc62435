// keldad's pid file: taken only from the user's private runtime folder, used only when it is a
// 0600 file of this user, and "-k" signals only a keldad of this user. Each attack plants a pid
// file naming a process of ours that is not keldad, holds its lock as a running daemon would, and
// checks that the process lives on.
#include "sim/sim_process.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

extern char** environ;

namespace {

namespace fs = std::filesystem;

pid_t spawn(std::vector<std::string> args) {
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = -1;
  if (posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) return -1;
  return pid;
}

int keldad(const std::vector<std::string>& args) {
  std::vector<std::string> all = {KELDAD};
  all.insert(all.end(), args.begin(), args.end());
  const pid_t pid = spawn(all);
  if (pid <= 0) return -1;
  int status = 0;
  if (waitpid(pid, &status, 0) != pid) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

bool alive(pid_t pid) { return pid > 0 && waitpid(pid, nullptr, WNOHANG) == 0 && kill(pid, 0) == 0; }

// Puts a variable back as it was: unset when it was unset.
void restore(const char* name, const std::optional<std::string>& value) {
  if (value) setenv(name, value->c_str(), 1);
  else unsetenv(name);
}

std::optional<std::string> saved(const char* name) {
  const char* value = getenv(name);
  return value ? std::optional<std::string>(value) : std::nullopt;
}

class keldad_pid_file : public ::testing::Test {
 protected:
  void SetUp() override {
    saved_runtime = saved("XDG_RUNTIME_DIR");
    saved_temp = saved("TMPDIR");
    std::string pattern = (fs::temp_directory_path() / "keldad_test_XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    root = pattern;
    runtime = root / "run";
    fs::create_directories(runtime);
    fs::permissions(runtime, fs::perms::owner_all);
    setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
    setenv("TMPDIR", root.c_str(), 1);
    victim = spawn({"sleep", "60"});
    ASSERT_GT(victim, 0);
  }
  void TearDown() override {
    if (lock >= 0) close(lock);
    if (victim > 0) {
      kill(victim, SIGKILL);
      waitpid(victim, nullptr, 0);
    }
    restore("XDG_RUNTIME_DIR", saved_runtime);
    restore("TMPDIR", saved_temp);
    if (!root.empty()) fs::remove_all(root);
  }

  // A pid file naming the victim, its lock held as by a running daemon.
  void plant(const fs::path& folder, mode_t mode) {
    const fs::path path = folder / ("keldad." + port + ".pid");
    lock = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    ASSERT_GE(lock, 0);
    ASSERT_EQ(fchmod(lock, mode), 0);
    const std::string text = std::to_string(victim) + "\n";
    ASSERT_EQ(write(lock, text.data(), text.size()), static_cast<ssize_t>(text.size()));
    ASSERT_EQ(flock(lock, LOCK_EX | LOCK_NB), 0);
  }

  fs::path root, runtime;
  std::optional<std::string> saved_runtime, saved_temp;
  const std::string port = "47321";
  pid_t victim = -1;
  int lock = -1;
};

TEST_F(keldad_pid_file, a_process_that_is_not_keldad_is_never_stopped) {
  plant(runtime, 0600);
  EXPECT_EQ(keldad({"-k", "--port", port}), 1);
  EXPECT_TRUE(alive(victim));
}

TEST_F(keldad_pid_file, a_pid_file_others_may_write_is_not_used) {
  plant(runtime, 0666);
  EXPECT_EQ(keldad({"-k", "--port", port}), 1);
  EXPECT_TRUE(alive(victim));
  // Nor does a daemon take it over.
  EXPECT_EQ(keldad({"-d", "--port", port, "--max-seconds", "5"}), 3);
}

TEST_F(keldad_pid_file, a_runtime_folder_others_may_enter_is_not_used) {
  fs::permissions(runtime, fs::perms::all);
  plant(runtime, 0600);
  EXPECT_EQ(keldad({"-k", "--port", port}), 1);
  EXPECT_TRUE(alive(victim));
}

TEST_F(keldad_pid_file, a_pid_file_of_another_user_is_not_used) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to give the pid file to the user nobody";
  plant(runtime, 0600);
  ASSERT_EQ(fchown(lock, 65534, 65534), 0);
  EXPECT_EQ(keldad({"-k", "--port", port}), 1);
  EXPECT_TRUE(alive(victim));
}

TEST_F(keldad_pid_file, its_own_daemon_still_stops) {
  sim::sim_process_t daemon({"-d", "--max-seconds", "60"}, KELDAD);
  const std::string own = std::to_string(daemon.port());
  struct stat s {};
  ASSERT_EQ(stat((runtime / ("keldad." + own + ".pid")).c_str(), &s), 0);
  EXPECT_EQ(s.st_mode & 07777, 0600u);
  EXPECT_EQ(keldad({"-k", "--port", own}), 0);
  EXPECT_NE(daemon.wait_exit(2000), -1);
}

}  // namespace
