// The program itself on a private X server: it starts, shows its main frame, and closes at a
// WM_CLOSE from another process, saving the preferences and ending with 0.
#include "plat/testkit.h"
#include "plat/testkit_child.h"
#include "plat/window.h"
#include "plat/wnd_system.h"
#include "plat/xvfb.h"

#include "ox/files.h"
#include "ox/text_file.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <thread>

namespace {

// Waits in real time (a loaded machine starts the program slowly: fonts, the X server).
template <class F>
bool wait_for(F&& done, int seconds) {
  for (int i = 0; i < seconds * 50; ++i) {
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return done();
}

TEST(x11_run, varnu_shows_its_frame_and_closes_on_request) {
  plat::testkit::xvfb_t server;
  OX_REQUIRE_XVFB(server);
  plat::testkit::session_t kit([](const std::string& m) { ADD_FAILURE() << m; });
  plat::wnd::set_desktop(server.name());  // where the program's frame is found
  // Killed and reaped if the test leaves before it ended.
  plat::testkit::child_t child(plat::testkit::spawn_t{{VARNU_PROGRAM}, {"DISPLAY=" + server.name(), "OX_PRESENTER"}});
  ASSERT_GT(child.pid(), 0);

  HWND frame = nullptr;
  ASSERT_TRUE(wait_for([&] { return (frame = FindWindowA("oxw::app_frame", "Varnu")) != nullptr; }, 120))
      << "no main frame appeared";
  EXPECT_TRUE(PostMessageA(frame, WM_CLOSE, 0, 0));

  const std::optional<int> status = child.wait_for(std::chrono::seconds(120));
  ASSERT_TRUE(status) << "the program did not end";
  ASSERT_TRUE(WIFEXITED(*status));
  EXPECT_EQ(WEXITSTATUS(*status), 0);
  std::string prefs;
  ASSERT_TRUE(ox::read_text_file(ox::user_config_folder() + "preferences.xml", prefs));
  EXPECT_NE(prefs.find("main_frame"), std::string::npos);
}

}  // namespace
