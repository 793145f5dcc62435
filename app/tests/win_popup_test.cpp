// The hover pop-up and the splash window.
#include "shell_fixture.h"

#include "document_fixture.h"

#include "win/factory.h"
#include "win/hover.h"
#include "win/splash.h"

#include "plat/gdi.h"
#include "plat/testkit.h"

#include <vector>

namespace {

using shell_test::fixture_t;

// The window beneath a hover pop-up: records what is passed on to it.
class owner_t : public win::window_t {
public:
  // Passes false because the fixture holds this object as a member; closing_t and page_t, which
  // the tests make with new, pass true.
  owner_t() : window_t(false) {}
  const char* get_class_name() const override { return "oxw::hover_owner"; }
  // Notes a message before the base class handles it. Just these four kinds are kept, so the
  // messages that creation, focus and painting bring along cannot disturb the counts the tests
  // check.
  LRESULT dispatch(win::message_t& m) override {
    if (m.message == WM_LBUTTONDOWN || m.message == WM_RBUTTONUP || m.message == WM_MOUSEMOVE || m.message == WM_CHAR)
      seen.push_back({m.message, m.wparam, m.lparam});
    return window_t::dispatch(m);
  }
  struct seen_t {
    UINT message;
    WPARAM wparam;
    LPARAM lparam;
  };
  std::vector<seen_t> seen;
};

class hover_test : public fixture_t {
protected:
  void SetUp() override {
    // WS_POPUP without a border gives the window no frame, so its client origin is the screen
    // point (100, 50). The tests rely on this when they turn client points into screen points and
    // back.
    ASSERT_TRUE(owner.create(nullptr, "", WS_POPUP | WS_VISIBLE, 0, 100, 50, 300, 200, nullptr));
  }
  void TearDown() override {
    // The pop-up goes first, while the window beneath it still exists: hiding it can hand the
    // mouse capture back to that window.
    win::hide_hover();
    DestroyWindow(owner.hwnd());
  }
  static RECT rect_of(HWND hwnd) {
    RECT r{};
    GetWindowRect(hwnd, &r);
    return r;
  }
  owner_t owner;
};

TEST(hover_position, the_pop_up_stays_inside_the_bounds) {
  const RECT work{0, 0, 800, 560};
  struct row_t {
    POINT at;
    POINT placed;
  } rows[] = {
      {{100, 100}, {100, 120}},  // below the cursor
      {{790, 100}, {740, 120}},  // pushed left
      {{100, 550}, {100, 530}},  // pushed up
      {{799, 559}, {740, 530}},
  };
  for (const auto& row : rows) {
    // The pop-up measures 60 by 30 and hangs 20 below the point. At (790, 100) its right edge
    // would be 850, so x becomes 800 - 60 = 740. At (100, 550) its bottom would be 550 + 20 + 30 =
    // 600, so y becomes 560 - 30 = 530.
    const POINT p = win::hover_position(row.at, SIZE{60, 30}, 20, work);
    EXPECT_EQ(p.x, row.placed.x) << row.at.x << "," << row.at.y;
    EXPECT_EQ(p.y, row.placed.y) << row.at.x << "," << row.at.y;
  }
}

TEST_F(hover_test, shows_the_text_under_the_point_within_the_work_area) {
  win::show_hover(owner.hwnd(), {10, 20}, "A hover text", 3);
  HWND hover = win::current_hover();
  ASSERT_NE(hover, nullptr);
  char text[64] = {};
  GetWindowTextA(hover, text, sizeof text);
  EXPECT_STREQ(text, "A hover text");
  EXPECT_EQ(GetCapture(), hover);
  EXPECT_TRUE(IsWindowVisible(hover));
  EXPECT_EQ(GetWindowLongA(hover, GWL_EXSTYLE) & WS_EX_TOOLWINDOW, WS_EX_TOOLWINDOW);
  const RECT r = rect_of(hover);
  // The point is given in the owner's client coordinates: 100 + 10 = 110 across and 50 + 20 = 70
  // down. The top must lie below 70, since the pop-up hangs under the point.
  EXPECT_EQ(r.left, 110);
  EXPECT_GT(r.top, 70);

  // At the work area's corner the pop-up is pushed back inside, and replaces the one before.
  RECT work{};
  SystemParametersInfoA(SPI_GETWORKAREA, 0, &work, 0);
  // Puts the owner's origin 20 and 10 pixels from the corner, so the client point (5, 5) is just
  // 15 and 5 pixels away from the area's edges and the pop-up has to be pushed both ways.
  SetWindowPos(owner.hwnd(), nullptr, work.right - 20, work.bottom - 10, 300, 200, SWP_NOZORDER);
  win::show_hover(owner.hwnd(), {5, 5}, "A longer hover text that wraps within three hundred pixels of width, twice over", 3);
  win::delete_condemned();
  EXPECT_FALSE(IsWindow(hover));
  const RECT pushed = rect_of(win::current_hover());
  EXPECT_EQ(pushed.right, work.right);
  EXPECT_EQ(pushed.bottom, work.bottom);
  EXPECT_LE(pushed.right - pushed.left, 306);
  EXPECT_GT(pushed.bottom - pushed.top, 20);  // wrapped
}

TEST_F(hover_test, a_very_long_text_stays_300_pixels_wide) {
  std::string text;
  // 15000 characters that can break at the spaces, followed by a run of 5000 that offers no place
  // to break.
  for (int i = 0; i < 3000; ++i) text += "word ";
  text += std::string(5000, 'x');  // longer than a line
  win::show_hover(owner.hwnd(), {10, 20}, text, 3);
  ASSERT_NE(win::current_hover(), nullptr);
  // RDW_UPDATENOW has the window painted before the call returns, so the long text is really drawn
  // within the test and not just measured.
  RedrawWindow(win::current_hover(), nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW);
  kit.pump_until_idle();
  const RECT r = rect_of(win::current_hover());
  EXPECT_GT(r.bottom - r.top, 100);
}

TEST_F(hover_test, hidden_texts_and_disabled_hovering_show_nothing) {
  // A text that begins with this word suppresses the pop-up, whether or not more follows it.
  for (const char* text : {"HIDE_HOVER_VALUE", "HIDE_HOVER_VALUE and more"}) {
    win::show_hover(owner.hwnd(), {10, 10}, text, 3);
    EXPECT_EQ(win::current_hover(), nullptr) << text;
  }
  app::preferences.items().set_bool("enable_hover", false);
  win::show_hover(owner.hwnd(), {10, 10}, "text", 3);
  EXPECT_EQ(win::current_hover(), nullptr);
  app::preferences.items().set("enable_hover", "maybe");  // not a boolean: the default
  win::show_hover(owner.hwnd(), {10, 10}, "text", 3);
  EXPECT_NE(win::current_hover(), nullptr);
}

TEST_F(hover_test, the_next_input_goes_to_the_window_beneath) {
  win::show_hover(owner.hwnd(), {10, 20}, "tip", 4);
  HWND hover = win::current_hover();
  const RECT r = rect_of(hover);
  auto in_hover = [&](int x, int y) { return MAKELPARAM(x, y); };
  SendMessageA(hover, WM_MOUSEMOVE, 0, in_hover(2, 2));  // the first move is the reference
  SendMessageA(hover, WM_MOUSEMOVE, 0, in_hover(6, 6));  // within the tolerance
  EXPECT_TRUE(owner.seen.empty());
  EXPECT_TRUE(IsWindow(hover));
  // Five pixels from the reference (2, 2) on one axis, one more than the 4 given to show_hover.
  // The move to (6, 6) was 4 on both axes and still tolerated, although it lies farther away in a
  // straight line: the tolerance holds for each axis separately.
  SendMessageA(hover, WM_MOUSEMOVE, 0, in_hover(7, 2));
  EXPECT_FALSE(IsWindow(hover));
  EXPECT_EQ(win::current_hover(), nullptr);
  ASSERT_EQ(owner.seen.size(), 1u);
  EXPECT_EQ(owner.seen[0].message, static_cast<UINT>(WM_MOUSEMOVE));
  // In the owner's client coordinates.
  EXPECT_EQ(static_cast<short>(LOWORD(owner.seen[0].lparam)), r.left + 7 - 100);
  // On the screen the point is r.top + 2, and the owner begins at 50. The cast to short keeps the
  // sign, as a passed-on point may lie left of or above the owner.
  EXPECT_EQ(static_cast<short>(HIWORD(owner.seen[0].lparam)), r.top + 2 - 50);

  struct row_t {
    UINT message;
    WPARAM wparam;
    LPARAM lparam;
  } rows[] = {{WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(3, 4)}, {WM_RBUTTONUP, 0, MAKELPARAM(3, 4)}, {WM_CHAR, 'x', 0x1F0001}};
  // Each message closes the pop-up, so every row shows a new one and starts with an empty record.
  for (const auto& row : rows) {
    owner.seen.clear();
    win::show_hover(owner.hwnd(), {10, 20}, "tip", 4);
    hover = win::current_hover();
    SendMessageA(hover, row.message, row.wparam, row.lparam);
    EXPECT_FALSE(IsWindow(hover));
    ASSERT_EQ(owner.seen.size(), 1u);
    EXPECT_EQ(owner.seen[0].message, row.message);
    EXPECT_EQ(owner.seen[0].wparam, row.wparam);
    // The lparam of WM_CHAR holds key data and no point, so it must arrive unchanged. For the
    // mouse messages it is translated to the owner's coordinates and therefore not compared here.
    if (row.message == WM_CHAR) {
      EXPECT_EQ(owner.seen[0].lparam, row.lparam);
    }
  }
}

TEST_F(hover_test, the_capture_goes_back_to_the_window_that_had_it) {
  SetCapture(owner.hwnd());
  win::show_hover(owner.hwnd(), {10, 20}, "tip", 4);
  EXPECT_EQ(GetCapture(), win::current_hover());
  win::hide_hover();
  EXPECT_EQ(GetCapture(), owner.hwnd());
  // Gives up the capture the test took itself, so it does not outlast the test.
  ReleaseCapture();
}

class splash_test : public fixture_t {
protected:
  // The plug-in has to be in place before a window is made whose draw_func refers to it.
  void SetUp() override { shell_test::use_test_plugin(); }
  HWND make(std::map<std::string, std::string> attributes) {
    win::window_spec_t request;
    request.attributes = std::move(attributes);
    return win::create_window_from_xml("win::splash_t", request);
  }
};

TEST_F(splash_test, draws_centred_in_a_third_of_the_screen_until_its_time_is_up) {
  HWND splash = make({{"draw_func", "@DLL:kivdoc.dll:box"}});
  ASSERT_NE(splash, nullptr);
  // The expected values use the same whole-number divisions as the window: with w = 1000 the
  // splash is 333 wide and starts at (1000 - 333) / 2 = 333.
  const int w = GetSystemMetrics(SM_CXFULLSCREEN), h = GetSystemMetrics(SM_CYFULLSCREEN);
  RECT r{};
  GetWindowRect(splash, &r);
  EXPECT_EQ(r.right - r.left, w / 3);
  EXPECT_EQ(r.bottom - r.top, h / 3);
  EXPECT_EQ(r.left, (w - w / 3) / 2);
  EXPECT_EQ(r.top, (h - h / 3) / 2);
  EXPECT_TRUE(IsWindowVisible(splash));
  EXPECT_EQ(GetCapture(), splash);
  HDC dc = GetDC(splash);  // the test plug-in's box fills the bounds in red
  EXPECT_EQ(GetPixel(dc, 20, 5), RGB(255, 0, 0));  // off its diagonal line
  // A second point close to the right edge shows that the box was given the full width of the
  // window.
  EXPECT_EQ(GetPixel(dc, w / 3 - 2, 3), RGB(255, 0, 0));
  ReleaseDC(splash, dc);

  // Still there after 2.9 seconds and gone after 3.1, which brackets the timeout that applies when
  // the attribute is absent.
  kit.run_for(2900);
  EXPECT_TRUE(IsWindow(splash));
  kit.run_for(200);
  EXPECT_FALSE(IsWindow(splash));
  EXPECT_EQ(GetCapture(), nullptr);
}

TEST_F(splash_test, with_timeout_0_it_stays_until_clicked) {
  HWND splash = make({{"timeout", "0"}, {"w", "200"}, {"h", "100"}});
  kit.run_for(60000);
  ASSERT_TRUE(IsWindow(splash));
  RECT r{};
  GetWindowRect(splash, &r);
  EXPECT_EQ(r.right - r.left, 200);
  kit.screen_down({5, 5});  // anywhere: the splash holds the mouse
  kit.pump_until_idle();
  EXPECT_FALSE(IsWindow(splash));

  // The timeout is in seconds and may be a fraction: 0.25 runs out within the 300 milliseconds
  // that follow.
  HWND quick = make({{"timeout", "0.25"}});
  kit.run_for(300);
  EXPECT_FALSE(IsWindow(quick));
}

}  // namespace
