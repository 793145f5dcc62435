// The About window in the fake host: placement, the picture and version it finds, the scrolling.
#include "varnu/about.h"

#include "app/settings.h"
#include "fake_host/host.h"
#include "fun/event.h"
#include "plugin/registry.h"

#include "ox/console.h"
#include "plat/testkit.h"
#include "plat/window.h"

#include <gtest/gtest.h>

#include <sstream>

namespace {

TEST(about_position, centres_on_the_frame_even_when_it_is_smaller) {
  struct row_t {
    RECT frame;
    POINT at;
  } rows[] = {{{0, 0, 800, 600}, {200, 200}}, {{100, 50, 900, 650}, {300, 250}}, {{10, 10, 110, 60}, {-140, -65}},
              {{0, 0, 401, 201}, {0, 0}}};
  for (const row_t& row : rows) {
    const POINT at = varnu::about_position(row.frame);
    EXPECT_EQ(at.x, row.at.x);
    EXPECT_EQ(at.y, row.at.y);
  }
}

class about_test : public ::testing::Test {
protected:
  about_test() { lwin::register_classes(lwin::get_instance()); }

  varnu::about_win_t* open(fun::event_t& event) {
    host.prepare(event);
    HWND window = varnu::open_about(&event);
    return window ? static_cast<varnu::about_win_t*>(lwin::find_window(window)) : nullptr;
  }

  plat::testkit::session_t kit{[](const std::string& m) { ADD_FAILURE() << m; }};
  fake_host::host_t host{kit.folder(), {}};
};

TEST_F(about_test, without_picture_or_version_it_still_opens_and_a_click_closes_it) {
  SetWindowPos(host.main_frame(), nullptr, 100, 50, 800, 600, SWP_NOZORDER);
  fun::event_t event;
  varnu::about_win_t* about = open(event);
  ASSERT_NE(about, nullptr);
  HWND window = about->hwnd();
  RECT placed{};
  GetWindowRect(window, &placed);
  EXPECT_EQ(placed.left, 300);
  EXPECT_EQ(placed.top, 250);
  EXPECT_FALSE(about->has_picture());
  EXPECT_EQ(about->version(), "unknown");
  char title[32] = {};
  GetWindowTextA(window, title, sizeof title);
  EXPECT_STREQ(title, "About Varnu");
  SendMessageA(window, WM_LBUTTONDOWN, 0, 0);
  EXPECT_FALSE(IsWindow(window));
}

TEST_F(about_test, the_credits_wait_then_wrap_below_the_band) {
  app::personality.items()["version_string"] = "3.1";
  fun::event_t event;
  varnu::about_win_t* about = open(event);
  ASSERT_NE(about, nullptr);
  EXPECT_EQ(about->version(), "3.1");
  const int height = about->credits_height();
  EXPECT_GT(height, 0);
  for (int tick = 0; tick < height + 90; ++tick) about->scroll();
  EXPECT_EQ(about->scroll_offset(), height + 90);
  about->scroll();
  EXPECT_EQ(about->scroll_offset(), -90);
  about->scroll();
  EXPECT_EQ(about->scroll_offset(), -89);
  DestroyWindow(about->hwnd());
}

TEST_F(about_test, without_a_main_frame_it_centres_on_the_screen_and_says_so) {
  host.add_window("main_frame", nullptr);
  std::ostringstream text;
  std::streambuf* saved = ox::console.rdbuf(text.rdbuf());
  fun::event_t event;
  varnu::about_win_t* about = open(event);
  ox::console.rdbuf(saved);
  ASSERT_NE(about, nullptr);
  RECT placed{};
  GetWindowRect(about->hwnd(), &placed);
  EXPECT_EQ(placed.left, (GetSystemMetrics(SM_CXSCREEN) - 400) / 2);
  EXPECT_NE(text.str().find("no main_frame"), std::string::npos);
  DestroyWindow(about->hwnd());
}

}  // namespace
