/*
 * Drives a palette control with simulated mouse input and checks the colour it reports, the
 * swatches it marks and the messages its parent gets. Each test starts with a painted palette
 * inside a host window, whose procedure logs WM_COMMAND. Tests pump the message queue after a
 * change so that input and painting are done before the results are read.
 */
#include "lwin/palette_window.h"

#include "plat/testkit.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// Static because the window procedure cannot reach the fixture; SetUp therefore empties it for
// each test.
std::vector<std::pair<WPARAM, LPARAM>>& commands() {
  static std::vector<std::pair<WPARAM, LPARAM>> c;
  return c;
}

LRESULT host_proc(HWND h, UINT m, WPARAM w, LPARAM l) {
  if (m == WM_COMMAND) commands().emplace_back(w, l);
  return DefWindowProcA(h, m, w, l);
}

class palette_window_test : public ::testing::Test {
protected:
  void SetUp() override {
    commands().clear();
    ASSERT_EQ(lwin::palette_creator.class_name(), "lwin::palette");
    lwin::register_classes(lwin::get_instance());
    WNDCLASSEXA wc{};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = host_proc;
    wc.lpszClassName = "palette_test_host";
    RegisterClassExA(&wc);
    host = CreateWindowExA(0, "palette_test_host", "host", WS_POPUP | WS_VISIBLE, 0, 0, 300, 300, nullptr,
                           nullptr, nullptr, nullptr);
    // For a child window the menu argument is its control id, so 7 is what WM_COMMAND carries
    // back.
    palette = CreateWindowExA(0, "lwin::palette", "", WS_CHILD | WS_VISIBLE, 0, 0, 190, 260, host,
                              reinterpret_cast<HMENU>(static_cast<INT_PTR>(7)), nullptr, nullptr);
    ASSERT_NE(palette, nullptr);
    kit.pump_until_idle();  // the first paint lays the swatches out
  }
  const lwin::palette_state_t& state() {
    return static_cast<lwin::palette_t*>(lwin::find_window(palette))->state();
  }
  static POINT centre(const RECT& r) { return {(r.left + r.right) / 2, (r.top + r.bottom) / 2}; }

  plat::testkit::session_t kit{[](const std::string& m) { ADD_FAILURE() << m; }};
  HWND host = nullptr;
  HWND palette = nullptr;
};

TEST_F(palette_window_test, a_colour_set_from_outside_selects_its_swatches_at_the_next_paint) {
  lwin::palette_set_color(palette, RGB(0, 0, 255));
  EXPECT_EQ(lwin::palette_get_color(palette), RGB(0, 0, 255));
  kit.pump_until_idle();
  // Pure blue is hue 12, as pure green is hue 6 in the next test, both at shade 0.
  EXPECT_EQ(state().selected_hue(), 12);
  EXPECT_EQ(state().selected_shade(), 0);
}

TEST_F(palette_window_test, the_swatches_are_laid_out_and_a_pick_is_reported_to_the_parent) {
  const RECT& first = state().shades()[0].rect;
  const RECT& second_hue_row = state().hues()[17].rect;
  ASSERT_GT(first.right - first.left, 2);
  // The second hue row runs backwards: 17 sits under 0.
  EXPECT_EQ(second_hue_row.left, state().hues()[0].rect.left);
  EXPECT_GT(second_hue_row.top, state().hues()[0].rect.top);

  // The starting white selects the white shade, so a hue pick alone still gives white.
  kit.mouse_down(palette, centre(state().hues()[6].rect));
  kit.pump_until_idle();
  EXPECT_EQ(lwin::palette_get_color(palette), RGB(255, 255, 255));
  kit.mouse_down(palette, centre(state().shades()[0].rect));
  kit.pump_until_idle();
  EXPECT_EQ(lwin::palette_get_color(palette), RGB(0, 255, 0));
  // Both picks are reported, even the first, which left the colour white. A first value of 7 means
  // control id 7 with a notification code of 0.
  ASSERT_EQ(commands().size(), 2u);
  EXPECT_EQ(commands()[0].first, 7u);
  EXPECT_EQ(commands()[0].second, reinterpret_cast<LPARAM>(palette));

  // A hit on the swatch's left border picks nothing, so the count stays at 2.
  kit.mouse_down(palette, {state().hues()[6].rect.left, centre(state().hues()[6].rect).y});  // on the edge
  kit.pump_until_idle();
  EXPECT_EQ(commands().size(), 2u);
}

}  // namespace
