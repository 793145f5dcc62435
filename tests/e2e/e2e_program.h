// The real program as a child process on an X server, for the end-to-end tests under Xvfb.
#pragma once

#include "plat/testkit.h"
#include "plat/testkit_files.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <signal.h>
#include <spawn.h>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <vector>

extern char** environ;

namespace e2e {

inline std::string read_output(const std::string& path) { return plat::testkit::read_file(path); }

// What a command line prints, standard error included.
inline std::string command_output(const std::string& command) {
  std::string out;
  if (FILE* pipe = popen((command + " 2>&1").c_str(), "r")) {
    char buffer[4096];
    while (std::size_t n = std::fread(buffer, 1, sizeof buffer, pipe)) out.append(buffer, n);
    pclose(pipe);
  }
  return out;
}

// Waits in real time: a loaded machine starts the program slowly (fonts, the X server).
template <class F>
inline bool wait_for(F&& done, int seconds) {
  for (int i = 0; i < seconds * 50; ++i) {
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return done();
}

// Varnu on the display with the arguments, its standard output in a file; killed if the test
// leaves before it ended.
class program_t {
public:
  // program: the installed Varnu (build/app/main) or the one beside the tests (test personalities).
  program_t(const std::string& program, const std::string& display, const std::vector<std::string>& arguments,
            const std::string& output)
      : output_(output) {
    setenv("DISPLAY", display.c_str(), 1);
    unsetenv("OX_PRESENTER");
    std::vector<std::string> words{program};
    words.insert(words.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (std::string& w : words) argv.push_back(w.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    started_ = posix_spawn(&pid_, program.c_str(), &actions, nullptr, argv.data(), environ) == 0;
    posix_spawn_file_actions_destroy(&actions);
    unsetenv("DISPLAY");
  }
  ~program_t() {
    if (started_ && !ended_) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
  }
  bool started() const { return started_; }
  pid_t pid() const { return pid_; }
  // Still running (not ended, not reaped).
  bool running() {
    if (!started_ || ended_) return false;
    if (waitpid(pid_, &status_, WNOHANG) != pid_) return true;
    ended_ = true;
    return false;
  }
  // The exit status once it ended within the time, else -1.
  int wait(int seconds) {
    if (!wait_for([&] { return !running(); }, seconds)) return -1;
    return WIFEXITED(status_) ? WEXITSTATUS(status_) : 128 + WTERMSIG(status_);
  }
  std::string output() const { return read_output(output_); }

private:
  std::string output_;
  pid_t pid_ = 0;
  bool started_ = false, ended_ = false;
  int status_ = 0;
};

}  // namespace e2e
