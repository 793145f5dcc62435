// A private X server for tests of the X11 presenter and of windows shown through it. Header-only
// and POSIX-only: test programs of every GUI module start it the same way.
#pragma once

#include <cerrno>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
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
  explicit xvfb_t(int seconds = 60) {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) return;  // no other child keeps the pipe open
    pid_ = ::fork();
    if (pid_ == 0) {
#ifdef __linux__
      ::prctl(PR_SET_PDEATHSIG, SIGTERM);  // a test that crashes leaves no server behind
#endif
      if (fds[1] == 3) ::fcntl(3, F_SETFD, 0);  // kept across exec
      else ::dup2(fds[1], 3);                  // a duplicate has no close-on-exec
      int null = ::open("/dev/null", O_RDWR);
      ::dup2(null, 1);
      ::dup2(null, 2);
      ::execlp("Xvfb", "Xvfb", "-displayfd", "3", "-screen", "0", "1280x1024x24", "-nolisten", "tcp",
               "-nolisten", "unix", "-noreset", static_cast<char*>(nullptr));
      ::_exit(127);
    }
    ::close(fds[1]);
    // The number comes once the server accepts connections; end of file when it died first.
    std::string number;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    bool line = false;
    while (pid_ > 0 && !line) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0) break;
      pollfd p{fds[0], POLLIN, 0};
      const int ready = ::poll(&p, 1, static_cast<int>(left.count()));
      if (ready < 0 && errno == EINTR) continue;
      if (ready <= 0) break;
      char c;
      const ssize_t n = ::read(fds[0], &c, 1);
      if (n < 0 && errno == EINTR) continue;
      if (n != 1) break;
      if (c == '\n') line = true;
      else number += c;
    }
    ::close(fds[0]);
    if (line && !number.empty()) name_ = ":" + number;
  }
  ~xvfb_t() {
    if (pid_ > 0) {
      ::kill(pid_, SIGTERM);
      ::waitpid(pid_, nullptr, 0);
    }
  }
  xvfb_t(const xvfb_t&) = delete;
  xvfb_t& operator=(const xvfb_t&) = delete;

  const std::string& name() const { return name_; }  // empty when the server did not start

private:
  pid_t pid_ = -1;
  std::string name_;
};

}  // namespace plat::testkit
