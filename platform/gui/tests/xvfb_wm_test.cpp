// The test kit's window managers leave the screen to the test: once one manages it, no other
// client shows a window (fluxbox's stock style ran a wallpaper setter that, with no tool to set
// one, put a message in the middle of the screen a moment later, and the window manager gave it
// the keyboard in the middle of a scenario).
#include <gtest/gtest.h>  // before Xlib, whose macros (None, Bool) it would meet otherwise

#include "plat/xvfb.h"
#include "plat/xvfb_wm.h"

#include <X11/Xlib.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

// The windows that a window manager manages (they carry WM_STATE), by name, under `w`.
void managed_windows(Display* d, Window w, std::vector<std::string>& out) {
  if (!plat::testkit::x_property(d, w, "WM_STATE").items.empty()) {
    char* name = nullptr;
    out.push_back(XFetchName(d, w, &name) && name ? name : "window " + std::to_string(w));
    if (name) XFree(name);
  }
  Window root = 0, parent = 0, *children = nullptr;
  unsigned n = 0;
  if (!XQueryTree(d, w, &root, &parent, &children, &n)) return;
  const std::vector<Window> below(children, children + n);
  if (children) XFree(children);
  for (Window c : below) managed_windows(d, c, out);
}

TEST(xvfb_wm, a_started_window_manager_shows_no_window_of_another_client) {
  for (const char* program : {"openbox", "fluxbox"}) {
    SCOPED_TRACE(program);
    plat::testkit::xvfb_t server;
    OX_REQUIRE_XVFB(server);
    plat::testkit::window_manager_t manager(server.name(), program);
    OX_REQUIRE_WINDOW_MANAGER(manager);
    const std::unique_ptr<Display, int (*)(Display*)> d(XOpenDisplay(server.name().c_str()), XCloseDisplay);
    ASSERT_NE(d, nullptr);
    // The setter's message came a second or two after the start; nothing is awaited, so the
    // watch lasts its whole time when all is well.
    std::vector<std::string> shown;
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (shown.empty() && std::chrono::steady_clock::now() < until) {
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
      managed_windows(d.get(), DefaultRootWindow(d.get()), shown);
    }
    EXPECT_EQ(shown, std::vector<std::string>{}) << "windows of another client on the screen";
  }
}

}  // namespace
