// A private X server for tests of the X11 presenter and of windows shown through it. Header-only
// and POSIX-only: test programs of every GUI module start it the same way, and treat a server that
// did not start the same way (OX_REQUIRE_XVFB).
#pragma once

#include "plat/testkit_child.h"
#include "plat/unique_fd.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <string>
#include <unistd.h>
#include <vector>
#ifdef __linux__
#include <sys/prctl.h>
#endif

namespace plat::testkit {

// An Xvfb server on a display number it picks itself (-displayfd), so parallel test runs never
// collide; gone when the object is. It never resets: by default an X server resets when its last
// client leaves and drops the connections being opened meanwhile, so a program that closes one
// connection and opens the next (or a test that starts one program after another) would find
// "no display" now and then on a loaded machine.
class xvfb_t {
public:
  // seconds: how long a loaded machine may take to start the server (it compiles its keymap).
  // program: the server to run, looked for on PATH. screen: its size and depth, "WxHxD".
  // options: further arguments of the server ("-extension", "MIT-SHM" leaves that one out).
  explicit xvfb_t(int seconds = 60, const char* program = "Xvfb", const char* screen = "1280x1024x24",
                  const std::vector<std::string>& options = {}) {
    // The arguments are made before fork: only exec and _exit run in the child.
    std::vector<std::string> words{program, "-displayfd", "3", "-screen", "0", screen, "-nolisten", "tcp",
                                   "-nolisten", "unix", "-noreset"};
    words.insert(words.end(), options.begin(), options.end());
    std::vector<char*> argv;
    for (auto& w : words) argv.push_back(w.data());
    argv.push_back(nullptr);
    pipe_ends_t fds = make_pipe();
    if (!fds) {
      why_ = std::string("no pipe for ") + program + ": " + std::strerror(errno);
      return;
    }
    server_ = child_t::fork([&] {
#ifdef __linux__
      ::prctl(PR_SET_PDEATHSIG, SIGTERM);  // a test that crashes leaves no server behind
#endif
      if (fds.write.get() == 3) ::fcntl(3, F_SETFD, 0);  // kept across exec
      else ::dup2(fds.write.get(), 3);                  // a duplicate has no close-on-exec
      int null = ::open("/dev/null", O_RDWR);
      ::dup2(null, 1);
      ::dup2(null, 2);
      ::execvp(program, argv.data());
    });
    fds.write.reset();
    // The number comes once the server accepts connections; end of file when it died first.
    std::string number;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    bool line = false, ended = false;
    while (server_.pid() > 0 && !line && !ended) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0) break;
      pollfd p{fds.read.get(), POLLIN, 0};
      const int ready = ::poll(&p, 1, static_cast<int>(left.count()));
      if (ready < 0 && errno == EINTR) continue;
      if (ready <= 0) break;
      char c;
      const ssize_t n = ::read(fds.read.get(), &c, 1);
      if (n < 0 && errno == EINTR) continue;
      if (n != 1) ended = true;
      else if (c == '\n') line = true;
      else number += c;
    }
    fds.read.reset();
    if (line && !number.empty()) {
      name_ = ":" + number;
      return;
    }
    why_ = std::string(program) + " did not start";
    if (server_.pid() < 0) {
      why_ += std::string(": fork failed: ") + std::strerror(server_.error());
      return;
    }
    if (!ended) {
      why_ += " within " + std::to_string(seconds) + " s";
      return;
    }
    const int status = server_.wait();
    if (status == -1) return;
    if (WIFEXITED(status) && WEXITSTATUS(status) == 127) why_ += ": not found on PATH";
    else if (WIFEXITED(status)) why_ += ": it exited with status " + std::to_string(WEXITSTATUS(status));
    else if (WIFSIGNALED(status)) why_ += ": it was killed by signal " + std::to_string(WTERMSIG(status));
  }
  ~xvfb_t() { server_.stop(SIGTERM, std::chrono::seconds(30)); }
  xvfb_t(const xvfb_t&) = delete;
  xvfb_t& operator=(const xvfb_t&) = delete;

  const std::string& name() const { return name_; }  // empty when the server did not start
  const std::string& why() const { return why_; }    // what went wrong when it did not

private:
  child_t server_;
  std::string name_;
  std::string why_;
};

// CI installs Xvfb, so there (CI=true) a server that does not start is a fault of the run, not a
// missing tool.
inline bool xvfb_required() {
  const char* ci = std::getenv("CI");
  return ci && std::strcmp(ci, "true") == 0;
}

}  // namespace plat::testkit

// In a test body or SetUp, for a plat::testkit::xvfb_t that did not start: the test fails under
// CI=true and is skipped elsewhere, never passed.
#define OX_REQUIRE_XVFB(server)                                                                 \
  do {                                                                                          \
    if ((server).name().empty()) {                                                              \
      if (::plat::testkit::xvfb_required()) FAIL() << (server).why() << " (CI=true installs it)"; \
      else GTEST_SKIP() << (server).why() << "; X11 test skipped";                              \
    }                                                                                           \
  } while (false)
