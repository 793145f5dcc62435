// A private X server for tests of the X11 presenter and of windows shown through it. Header-only
// and POSIX-only: test programs of every GUI module start it the same way.
#pragma once

#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

namespace plat::testkit {

// An Xvfb server on a display number it picks itself (-displayfd), so parallel test runs never
// collide; gone when the object is.
class xvfb_t {
public:
  xvfb_t() {
    int fds[2];
    if (::pipe(fds) != 0) return;
    pid_ = ::fork();
    if (pid_ == 0) {
      ::dup2(fds[1], 3);
      int null = ::open("/dev/null", O_RDWR);
      ::dup2(null, 1);
      ::dup2(null, 2);
      ::execlp("Xvfb", "Xvfb", "-displayfd", "3", "-screen", "0", "1280x1024x24", "-nolisten", "tcp",
               "-nolisten", "unix", static_cast<char*>(nullptr));
      ::_exit(127);
    }
    ::close(fds[1]);
    std::string number;
    pollfd p{fds[0], POLLIN, 0};
    char c;
    while (pid_ > 0 && ::poll(&p, 1, 10000) > 0 && ::read(fds[0], &c, 1) == 1 && c != '\n') number += c;
    ::close(fds[0]);
    if (!number.empty()) name_ = ":" + number;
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
