// A window manager (openbox) on a test's private X server, for tests of how windows behave on a
// desktop. Header-only and POSIX-only, like plat/xvfb.h.
#pragma once

#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <chrono>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>
#ifdef __linux__
#include <sys/prctl.h>
#endif

extern char** environ;

namespace plat::testkit {

// openbox on the display, with its stock configuration; gone when the object is. running() once
// it manages the screen (it has set _NET_SUPPORTING_WM_CHECK on the root window) and has taken
// a window of its own into a frame.
class window_manager_t {
public:
  explicit window_manager_t(const std::string& display, int seconds = 60) {
    if (display.empty()) return;
    // The child's environment is made before fork: only exec and _exit run in it.
    std::vector<std::string> variables{"DISPLAY=" + display};
    for (char** e = environ; *e; ++e)
      if (std::strncmp(*e, "DISPLAY=", 8) != 0) variables.emplace_back(*e);
    std::vector<char*> env;
    for (auto& v : variables) env.push_back(v.data());
    env.push_back(nullptr);
    pid_ = ::fork();
    if (pid_ == 0) {
#ifdef __linux__
      ::prctl(PR_SET_PDEATHSIG, SIGTERM);  // a test that crashes leaves no window manager behind
#endif
      int null = ::open("/dev/null", O_RDWR);
      ::dup2(null, 1);
      ::dup2(null, 2);
      const char* argv[] = {"openbox", "--sm-disable", nullptr};
      ::execvpe("openbox", const_cast<char* const*>(argv), env.data());
      ::_exit(127);
    }
    if (pid_ < 0) return;
    Display* probe = XOpenDisplay(display.c_str());
    if (!probe) return;
    const Atom check = XInternAtom(probe, "_NET_SUPPORTING_WM_CHECK", False);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (!running_ && std::chrono::steady_clock::now() < deadline) {
      Atom type = None;
      int format = 0;
      unsigned long count = 0, left = 0;
      unsigned char* data = nullptr;
      if (XGetWindowProperty(probe, DefaultRootWindow(probe), check, 0, 1, False, XA_WINDOW, &type, &format, &count,
                             &left, &data) == Success &&
          data) {
        running_ = count == 1;
        XFree(data);
      }
      if (!running_) {
        int status = 0;
        if (::waitpid(pid_, &status, WNOHANG) == pid_) {  // it could not start
          pid_ = -1;
          break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
      }
    }
    // Then until it manages windows: it sets up the rest of the screen after the check, and
    // drops what clients ask meanwhile (a window mapped then stays unmapped, clicks go nowhere).
    // A probe window is mapped until one is taken into a frame.
    const bool checked = running_;
    running_ = false;
    while (checked && !running_ && std::chrono::steady_clock::now() < deadline) {
      Window w = XCreateSimpleWindow(probe, DefaultRootWindow(probe), 0, 0, 8, 8, 0, 0, 0);
      XMapWindow(probe, w);
      XSync(probe, False);
      for (int i = 0; i < 25 && !running_; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        Window root = 0, parent = 0, *children = nullptr;
        unsigned n = 0;
        if (XQueryTree(probe, w, &root, &parent, &children, &n)) {
          if (children) XFree(children);
          running_ = parent != root;
        }
      }
      XDestroyWindow(probe, w);
      XSync(probe, False);
    }
    XCloseDisplay(probe);
  }
  ~window_manager_t() {
    if (pid_ > 0) {
      ::kill(pid_, SIGTERM);
      ::waitpid(pid_, nullptr, 0);
    }
  }
  window_manager_t(const window_manager_t&) = delete;
  window_manager_t& operator=(const window_manager_t&) = delete;

  bool running() const { return running_; }

private:
  pid_t pid_ = -1;
  bool running_ = false;
};

}  // namespace plat::testkit
