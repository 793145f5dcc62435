// The About window in the fake host: placement, the picture and version it finds, the scrolling.
#include "varnu/about.h"

#include "app/settings.h"
#include "fake_host/host.h"
#include "fun/event.h"
#include "plugin/registry.h"

#include "ox/console.h"
#include "plat/gdiplus.h"
#include "plat/testkit.h"
#include "plat/window.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <vector>

namespace {

// Checks the About window from its placement arithmetic to its drawn pixels. The first test calls
// about_position alone; the others share a fixture that opens the window through open_about on a
// fake host. Settings have to be in app::personality before open is called, because open_about
// reads them once. The tests then look at the window object, its handle or a snapshot, and the
// timer test moves time on through kit.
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
  // The members are built before this body runs, so the classes are registered with the session
  // and host already in place.
  about_test() { lwin::register_classes(lwin::get_instance()); }

  // Turns the handle from open_about back into its window object; null means that no window was
  // made, so callers assert on it first.
  varnu::about_win_t* open(fun::event_t& event) {
    host.prepare(event);
    HWND window = varnu::open_about(&event);
    return window ? static_cast<varnu::about_win_t*>(lwin::find_window(window)) : nullptr;
  }

  // Must stay above host, which takes its folder from kit; members are built in declaration order
  // and destroyed in reverse.
  plat::testkit::session_t kit{[](const std::string& m) { ADD_FAILURE() << m; }};
  fake_host::host_t host{kit.folder(), {}};
};

TEST_F(about_test, without_picture_or_version_it_still_opens_and_a_click_closes_it) {
  // The frame spans 100 to 900 and 50 to 650, which puts the window at 300, 250.
  SetWindowPos(host.main_frame(), nullptr, 100, 50, 800, 600, SWP_NOZORDER);
  fun::event_t event;
  varnu::about_win_t* about = open(event);
  ASSERT_NE(about, nullptr);
  // The handle is kept because the check after the click must not go through the window object.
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
  // On the clock: still for 10 s, then a pixel every 100 ms.
  kit.run_for(9999);
  EXPECT_EQ(about->scroll_offset(), 0);
  // This reaches 10,300 ms: the pause ends at 10,000 and ticks fall at 10,100, 10,200 and 10,300.
  kit.run_for(301);
  EXPECT_EQ(about->scroll_offset(), 3);
  // Three ticks are already done, so height + 87 more reach height + 90, the largest offset that
  // does not wrap; the next tick gives -90.
  kit.run_for(static_cast<std::uint64_t>(height + 90 - 3) * 100);
  EXPECT_EQ(about->scroll_offset(), height + 90);
  kit.run_for(100);
  EXPECT_EQ(about->scroll_offset(), -90);
  kit.run_for(100);
  EXPECT_EQ(about->scroll_offset(), -89);
  DestroyWindow(about->hwnd());
}

TEST_F(about_test, without_a_main_frame_it_centres_on_the_screen_and_says_so) {
  // Replaces the frame with a null handle, so open_about finds no owner and takes the screen
  // branch.
  host.add_window("main_frame", nullptr);
  std::ostringstream text;
  std::streambuf* saved = ox::console.rdbuf(text.rdbuf());
  fun::event_t event;
  varnu::about_win_t* about = open(event);
  // Restored before the assertion, which would leave the test early and keep the console on a
  // destroyed stream.
  ox::console.rdbuf(saved);
  ASSERT_NE(about, nullptr);
  RECT placed{};
  GetWindowRect(about->hwnd(), &placed);
  EXPECT_EQ(placed.left, (GetSystemMetrics(SM_CXSCREEN) - 400) / 2);
  EXPECT_NE(text.str().find("no main_frame"), std::string::npos);
  DestroyWindow(about->hwnd());
}

// A picture laid out like the shipped one: a dark band where the version is written in white, a
// light field below where the credits scroll in black.
bool write_picture(const std::string& path) {
  Gdiplus::Bitmap picture(varnu::about_width, varnu::about_height, Gdiplus::PixelFormat32bppARGB);
  {
    // The block ends the Graphics before the bitmap is saved.
    Gdiplus::Graphics g(&picture);
    const Gdiplus::LinearGradientBrush band(Gdiplus::Rect(0, 0, varnu::about_width, varnu::about_height / 2),
                                            Gdiplus::Color(255, 20, 40, 90), Gdiplus::Color(255, 70, 120, 180),
                                            Gdiplus::LinearGradientModeHorizontal);
    g.FillRectangle(&band, 0, 0, varnu::about_width, varnu::about_height / 2);
    const Gdiplus::SolidBrush field(Gdiplus::Color(255, 235, 240, 245));
    g.FillRectangle(&field, 0, varnu::about_height / 2, varnu::about_width, varnu::about_height / 2);
  }
  UINT count = 0, size = 0;
  // The size is in bytes and exceeds count times the structure size, since the strings the entries
  // point to lie in the same buffer.
  Gdiplus::GetImageEncodersSize(&count, &size);
  std::vector<unsigned char> buffer(size);
  auto* encoders = reinterpret_cast<Gdiplus::ImageCodecInfo*>(buffer.data());
  Gdiplus::GetImageEncoders(count, size, encoders);
  const std::u16string png = u"image/png";
  const std::u16string file(path.begin(), path.end());
  for (UINT i = 0; i < count; ++i)
    if (encoders[i].MimeType && png == encoders[i].MimeType)
      return picture.Save(file.c_str(), &encoders[i].Clsid) == Gdiplus::Ok;
  return false;
}

// Picture, version and the credits a line up (the first line is the build time, which changes with
// every build), compared with the reviewed fixtures/about_window.png.
TEST_F(about_test, the_window_draws_as_kept) {
  // Saving does not create folders, so this one has to exist first.
  std::filesystem::create_directories(host.program_folder() + "images");
  ASSERT_TRUE(write_picture(host.program_folder() + "images/about.png"));
  app::personality.items()["vorn_images"] = "images/";
  app::personality.items()["version_string"] = "4.2.17";
  fun::event_t event;
  varnu::about_win_t* about = open(event);
  ASSERT_NE(about, nullptr);
  ASSERT_TRUE(about->has_picture());
  // Called directly, not by timer, so the offset is exactly 14 while the ten-second pause is still
  // running.
  for (int tick = 0; tick < 14; ++tick) about->scroll();
  // RDW_UPDATENOW paints before the call returns, so the snapshot shows the new offset.
  RedrawWindow(about->hwnd(), nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN | RDW_UPDATENOW);
  kit.pump_until_idle();
  const std::string actual = kit.folder() + "/about_window.png";
  ASSERT_TRUE(plat::testkit::snapshot(about->hwnd(), actual));
  DestroyWindow(about->hwnd());

  const auto kept = plat::testkit::compare_with_kept(actual, OX_TEST_SOURCE_DIR "/fixtures/about_window.png", 8, 199);
  EXPECT_TRUE(kept.same) << kept.message;
}

}  // namespace
