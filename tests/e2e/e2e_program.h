// The real program as a child process on an X server, for the end-to-end tests under Xvfb.
#pragma once

#include "plat/testkit.h"
#include "plat/testkit_child.h"
#include "plat/testkit_files.h"
#include "plat/wnd_system.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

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

// Waits in real time: a loaded machine starts the program slowly (fonts, the X server). The time is
// the clock's, not a count of tries: a check that itself waits (for a peer's next line) must not
// stretch the deadline by its own time at each try.
template <class F>
inline bool wait_for(F&& done, int seconds) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  while (std::chrono::steady_clock::now() < until) {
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
  // environment: "NAME=value" entries besides the test's own (which stays as it is).
  // group: own for a program the test stops (see plat::testkit::group_t).
  program_t(const std::string& program, const std::string& display, const std::vector<std::string>& arguments,
            const std::string& output, const std::vector<std::string>& environment = {},
            plat::testkit::group_t group = plat::testkit::group_t::shared)
      : output_(output) {
    // This process finds and posts to the windows of the programs it starts: on their display's desktop.
    plat::wnd::set_desktop(display);
    std::vector<std::string> words{program};
    words.insert(words.end(), arguments.begin(), arguments.end());
    std::vector<std::string> changes{"DISPLAY=" + display, "OX_PRESENTER"};
    changes.insert(changes.end(), environment.begin(), environment.end());
    const int out = ::open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (out < 0) return;
    plat::testkit::spawn_t how{words, changes, -1, out};
    how.group = group;
    child_ = plat::testkit::child_t(std::move(how));
    ::close(out);
    started_ = child_.pid() > 0;
    pid_ = child_.pid();
  }
  bool started() const { return started_; }
  pid_t pid() const { return pid_; }  // which process it was; never signalled
  // Still running (not ended, not reaped).
  bool running() { return child_.running(); }
  // Sends the signal while it still runs; false, and no signal at all, once it ended.
  bool signal(int number) { return child_.signal(number); }
  // The exit status once it ended within the time, else -1.
  int wait(int seconds) {
    if (!wait_for([&] { return !running(); }, seconds)) return -1;
    return plat::testkit::child_t::exit_code(child_.status().value_or(-1));
  }
  std::string output() const { return read_output(output_); }

private:
  std::string output_;
  plat::testkit::child_t child_;  // killed and reaped when the test leaves before it ended
  pid_t pid_ = -1;
  bool started_ = false;
};

}  // namespace e2e
