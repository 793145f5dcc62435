// The process a window names for the window manager (_NET_WM_PID), which may end that process when
// the window stops answering: a program started normally names itself; one in a pid namespace of
// its own on the same display, as sandboxed launchers start programs, is pid 2 there and some other
// process's number outside, so its windows name none. The second process is this test program
// started again as a peer.
#include <gtest/gtest.h>  // before Xlib, whose macros (None, Bool) it would meet otherwise

#include "plat/base.h"
#include "plat/testkit_child.h"
#include "plat/testkit_env.h"
#include "plat/testkit_namespace.h"
#include "plat/x11_presenter.h"
#include "plat/xvfb.h"
#include "plat/xvfb_wm.h"

#include <X11/Xlib.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

LRESULT pid_peer_proc(HWND h, UINT m, WPARAM w, LPARAM l) { return DefWindowProcA(h, m, w, l); }

// The peer: on $DISPLAY, one visible window titled as PLAT_GUI_PID_PEER says, kept until the test
// ends it (at most a minute). Exit codes: 6 no display, 4 no window.
int pid_peer_main(const char* title) {
  std::unique_ptr<plat::x11::presenter_t> presenter;
  try {
    presenter = plat::x11::start_presenter();
  } catch (const std::exception&) {
    return 6;
  }
  WNDCLASSA wc{};
  wc.lpfnWndProc = pid_peer_proc;
  wc.lpszClassName = "pid_peer_class";
  RegisterClassA(&wc);
  HWND own = CreateWindowExA(0, "pid_peer_class", title, WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 120, 80, nullptr,
                             nullptr, nullptr, nullptr);
  if (!own) return 4;
  const auto until = std::chrono::steady_clock::now() + std::chrono::minutes(1);
  while (std::chrono::steady_clock::now() < until) {
    MSG m;
    while (PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE)) DispatchMessageA(&m);
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  DestroyWindow(own);
  return 0;
}

const int pid_peer_hook = [] {
  if (const char* title = std::getenv("PLAT_GUI_PID_PEER")) ::_exit(pid_peer_main(title));
  return 0;
}();

// The top-level X window with the title, as another client finds it; 0 when none comes in 30 s.
Window window_titled(Display* d, const std::string& title) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (std::chrono::steady_clock::now() < until) {
    Window root = 0, parent = 0, *children = nullptr;
    unsigned count = 0;
    Window found = 0;
    if (XQueryTree(d, DefaultRootWindow(d), &root, &parent, &children, &count))
      for (unsigned i = 0; i < count && !found; ++i)
        if (plat::testkit::x_property(d, children[i], "_NET_WM_NAME").text == title) found = children[i];
    if (children) XFree(children);
    if (found) return found;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return 0;
}

TEST(x11_window_pid, only_a_program_whose_pid_the_window_manager_shares_names_it) {
  (void)pid_peer_hook;
  plat::testkit::xvfb_t server;
  OX_REQUIRE_XVFB(server);
  const plat::testkit::pid_namespace_t contained = plat::testkit::pid_namespace();
  if (!contained) {
    if (plat::testkit::contained_required())
      FAIL() << contained.why_not << ", and OX_REQUIRE_CONTAINED requires a pid namespace";
    GTEST_SKIP() << contained.why_not << " (OX_REQUIRE_CONTAINED=1 requires a pid namespace)";
  }
  const std::unique_ptr<Display, decltype(&XCloseDisplay)> connection(XOpenDisplay(server.name().c_str()),
                                                                      XCloseDisplay);
  ASSERT_NE(connection, nullptr);
  Display* observer = connection.get();
  const std::string self = std::filesystem::read_symlink("/proc/self/exe");
  struct case_t {
    const char* title;
    bool own_namespace;
  };
  for (const case_t& c : {case_t{"Started normally", false}, case_t{"Started in a pid namespace", true}}) {
    SCOPED_TRACE(c.title);
    const std::vector<std::string> command = c.own_namespace ? contained.words({self}) : std::vector<std::string>{self};
    plat::testkit::spawn_t how{command, {std::string("PLAT_GUI_PID_PEER=") + c.title, "DISPLAY=" + server.name(),
                                         "OX_PRESENTER=x11"}};
    how.group = plat::testkit::group_t::own;
    plat::testkit::child_t peer(std::move(how));
    ASSERT_GT(peer.pid(), 0);
    const Window w = window_titled(observer, c.title);
    if (!w) {
      const std::optional<int> status = peer.wait_for(std::chrono::milliseconds(0));
      FAIL() << "the peer's window not seen; the peer "
             << (status ? "ended with " + std::to_string(plat::testkit::child_t::exit_code(*status)) : "runs");
    }
    const std::vector<long> pid = plat::testkit::x_property(observer, w, "_NET_WM_PID").items;
    if (c.own_namespace)
      EXPECT_TRUE(pid.empty()) << "names pid " << pid.front() << ", a process of the window manager's namespace";
    else
      EXPECT_EQ(pid, std::vector<long>{static_cast<long>(peer.pid())});
    peer.stop();
  }
}

}  // namespace
