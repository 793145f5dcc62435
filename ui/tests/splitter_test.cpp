/*
 * Tests the splitter's layout, mouse handling and painting at two levels. The geometry tests call
 * compute() on a plain geometry_t and compare the rectangles as text, with no window involved. The
 * window tests build a 400 by 300 splitter inside a popup host, configure it by message, add child
 * panes, and pump until idle before they look at positions, cursors or pixels. Both levels use the
 * same client size, so the numbers from the geometry table also explain what the window tests
 * expect.
 */
#include "lwin/splitter.h"

#include "plat/base.h"
#include "plat/cursor.h"
#include "plat/gdi.h"
#include "plat/testkit.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace {

using lwin::splitter::geometry_t;

// Gives left, top, right, bottom in that order, so a failed comparison prints both rectangles in
// full.
std::string str(const RECT& r) {
  return std::to_string(r.left) + "," + std::to_string(r.top) + "," + std::to_string(r.right) + "," +
         std::to_string(r.bottom);
}

TEST(splitter_geometry, places_panes_bar_and_button_in_every_mode) {
  struct case_t {
    const char* what;
    geometry_t g;
    // Existing is separate from the visible flags in geometry_t: a missing fixed pane leaves no
    // bar, while a hidden one leaves the bar at the edge.
    bool first_exists, second_exists;
    const char *first, *bar, *second, *button;
    // Expected values after compute(), which may write a clamped size back.
    int arrow, size;
  };
  auto make = [](int mode, int size, bool button, bool title, bool first_visible = true, bool second_visible = true) {
    geometry_t g;
    g.mode = mode;
    g.size = size;
    g.button = button;
    g.title = title;
    g.first_visible = first_visible;
    g.second_visible = second_visible;
    return g;
  };
  // The client is 400 by 300. Modes 0 to 3 put the fixed pane at the left, top, right and bottom,
  // and size is its extent across the bar. In mode 2 with size 100 the second pane starts at 400 -
  // 100 = 300 and the 5 pixel bar at 295. Size is held between 24 and 400 - 24 = 376. A plain
  // button is 81 long and centred, (300 - 81) / 2 giving 109; with a title the bar is 16 thick and
  // the button is 12 square near its right end. Hiding the first pane keeps size at 200 but turns
  // arrow 0 into 2.
  const case_t cases[] = {
      {"mode 0", make(0, 200, false, false), true, true, "0,0,200,300", "200,0,205,300", "205,0,400,300", "0,0,0,0", 0, 200},
      {"clamped high", make(0, 390, false, false), true, true, "0,0,376,300", "376,0,381,300", "381,0,400,300", "0,0,0,0", 0, 376},
      {"clamped low", make(0, 10, false, false), true, true, "0,0,24,300", "24,0,29,300", "29,0,400,300", "0,0,0,0", 0, 24},
      {"first hidden", make(0, 200, true, false, false), true, true, "0,0,0,300", "0,0,5,300", "5,0,400,300", "0,109,5,190", 2, 200},
      {"mode 1", make(1, 100, true, false), true, true, "0,0,400,100", "0,100,400,105", "0,105,400,300", "159,100,240,105", 1, 100},
      {"mode 2", make(2, 100, false, false), true, true, "0,0,295,300", "295,0,300,300", "300,0,400,300", "0,0,0,0", 2, 100},
      {"mode 3 title", make(3, 100, true, true), true, true, "0,0,400,184", "0,184,400,200", "0,200,400,300", "386,186,398,198", 3, 100},
      {"no fixed pane", make(2, 100, false, false), true, false, "0,0,400,300", "0,0,0,0", "400,0,400,300", "0,0,0,0", 0, 100},
  };
  for (const auto& c : cases) {
    // compute() changes the object, so it works on a copy of the const table entry.
    geometry_t g = c.g;
    g.compute({0, 0, 400, 300}, c.first_exists, c.second_exists, nullptr);
    EXPECT_EQ(str(g.first_rect), c.first) << c.what;
    EXPECT_EQ(str(g.bar_rect), c.bar) << c.what;
    EXPECT_EQ(str(g.second_rect), c.second) << c.what;
    EXPECT_EQ(str(g.button_rect), c.button) << c.what;
    EXPECT_EQ(g.arrow, c.arrow) << c.what;
    EXPECT_EQ(g.size, c.size) << c.what;
  }
}

TEST(splitter_geometry, the_fixed_pane_sets_its_own_limits_and_empty_clients_change_nothing) {
  geometry_t g;
  g.size = 10;
  // The callback raises the minimum width above the default 24, so the requested 10 becomes 150.
  g.compute({0, 0, 400, 300}, true, true, [](MINMAXINFO& info) { info.ptMinTrackSize.x = 150; });
  EXPECT_EQ(g.size, 150);
  g.size = 5;
  // A client of zero width must leave everything as it was: size stays 5 without clamping, and
  // first_rect still holds the result of the call before.
  g.compute({0, 0, 0, 300}, true, true, nullptr);
  EXPECT_EQ(g.size, 5);
  EXPECT_EQ(str(g.first_rect), "0,0,150,300");
}

// Default handling throughout, so a pane keeps its window text and has no layout code of its own.
// The host window uses it too.
LRESULT pane_proc(HWND hwnd, UINT m, WPARAM w, LPARAM l) { return DefWindowProcA(hwnd, m, w, l); }

class splitter_window_test : public ::testing::Test {
protected:
  void SetUp() override {
    ASSERT_EQ(lwin::splitter::splitter_creator.class_name(), "lwin::splitter_t");
    // The splitter class has to be registered before create() can make a window of it.
    lwin::register_classes(lwin::get_instance());
    WNDCLASSEXA wc{};
    wc.cbSize = 48;
    wc.lpfnWndProc = pane_proc;
    wc.lpszClassName = "splitter_test_pane";
    // SetUp runs for each test, and the result is ignored because the class may still be
    // registered from an earlier one.
    RegisterClassExA(&wc);
    create();
  }

  void create() {
    // Destroying the host also destroys the splitter and its panes, so handles taken before a
    // second create() are stale.
    if (host) DestroyWindow(host);
    host = CreateWindowExA(0, "splitter_test_pane", "host", WS_POPUP | WS_VISIBLE, 50, 50, 400, 300,
                           nullptr, nullptr, nullptr, nullptr);
    splitter = CreateWindowExA(0, "lwin::splitter_t", "", WS_CHILD | WS_VISIBLE, 0, 0, 400, 300, host,
                               nullptr, nullptr, nullptr);
    ASSERT_NE(splitter, nullptr);
  }

  void configure(int mode, int size, bool button, bool title = false) {
    lwin::splitter::config_t config{mode, size, 1, static_cast<std::uint8_t>(button), static_cast<std::uint8_t>(title),
                                    1, 1};
    // The message carries a pointer to a local, which works because SendMessageA returns only
    // after the handler has finished.
    SendMessageA(splitter, lwin::splitter::msg_configure, 0, reinterpret_cast<LPARAM>(&config));
  }
  COLORREF pixel(int x, int y) {
    HDC dc = GetDC(splitter);
    COLORREF c = GetPixel(dc, x, y);
    ReleaseDC(splitter, dc);
    return c;
  }
  // Antialiased edges blend; a pixel counts when every channel is within 40.
  static bool near(COLORREF a, COLORREF b) {
    // The channel macros yield bytes that are promoted to int, so the differences can go negative
    // and abs is needed.
    return std::abs(GetRValue(a) - GetRValue(b)) <= 40 && std::abs(GetGValue(a) - GetGValue(b)) <= 40 &&
           std::abs(GetBValue(a) - GetBValue(b)) <= 40;
  }
  // Right and bottom are exclusive, as in other RECTs, so a 5 by 81 rectangle gives 405 samples.
  int count_near(const RECT& r, COLORREF color) {
    int n = 0;
    for (int y = r.top; y < r.bottom; ++y)
      for (int x = r.left; x < r.right; ++x) n += near(pixel(x, y), color) ? 1 : 0;
    return n;
  }
  // Creation order decides which pane is first and which is second. The 10 by 10 start size shows
  // whether the splitter has placed the window.
  HWND pane(const char* title) {
    return CreateWindowExA(0, "splitter_test_pane", title, WS_CHILD | WS_VISIBLE, 0, 0, 10, 10, splitter,
                           nullptr, nullptr, nullptr);
  }
  RECT rect_in_splitter(HWND w) {
    RECT r{};
    GetWindowRect(w, &r);
    // The RECT is passed as two points, from screen to splitter client coordinates. With the host
    // at 50,50, a left edge of 50 becomes 0.
    MapWindowPoints(nullptr, splitter, reinterpret_cast<POINT*>(&r), 2);
    return r;
  }
  lwin::splitter::splitter_t& object() {
    return *static_cast<lwin::splitter::splitter_t*>(lwin::find_window(splitter));
  }

  // Input is queued; each step is handled before the test looks.
  void down(HWND w, POINT p) { kit.mouse_down(w, p); kit.pump_until_idle(); }
  void move(HWND w, POINT p) { kit.mouse_move(w, p); kit.pump_until_idle(); }
  void up(HWND w, POINT p) { kit.mouse_up(w, p); kit.pump_until_idle(); }

  // Problems reported by the session become non-fatal test failures.
  plat::testkit::session_t kit{[](const std::string& m) { ADD_FAILURE() << m; }};
  HWND host = nullptr;
  HWND splitter = nullptr;
};

TEST_F(splitter_window_test, the_first_two_children_become_panes_and_are_placed) {
  configure(0, 120, false);
  HWND a = pane("a"), b = pane("b"), c = pane("c");
  kit.pump_until_idle();
  EXPECT_EQ(reinterpret_cast<HWND>(SendMessageA(splitter, lwin::splitter::msg_get_first, 0, 0)), a);
  EXPECT_EQ(reinterpret_cast<HWND>(SendMessageA(splitter, lwin::splitter::msg_get_second, 0, 0)), b);
  EXPECT_EQ(str(rect_in_splitter(a)), "0,0,120,300");
  EXPECT_EQ(str(rect_in_splitter(b)), "125,0,400,300");
  EXPECT_EQ(str(rect_in_splitter(c)), "0,0,10,10");  // a third child is not a pane
  RECT bar{};
  SendMessageA(splitter, lwin::splitter::msg_get_bar_rect, 0, reinterpret_cast<LPARAM>(&bar));
  EXPECT_EQ(str(bar), "120,0,125,300");
  // The request for 1000 is clamped to 376, as in the geometry table.
  SendMessageA(splitter, lwin::splitter::msg_set_size, 0, 1000);
  EXPECT_EQ(SendMessageA(splitter, lwin::splitter::msg_get_size, 0, 0), 376);
}

TEST_F(splitter_window_test, dragging_the_bar_of_a_right_pane_resizes_it_on_release) {
  configure(2, 100, false);
  pane("a");
  HWND b = pane("b");
  kit.pump_until_idle();
  // The bar spans 295 to 300, so this grabs it 2 pixels in. Moving 30 to the right puts the
  // feedback bar at 325 to 330, and the release leaves 400 - 330 = 70 for the right pane.
  down(splitter, {297, 150});
  ASSERT_TRUE(object().dragging());
  move(splitter, {327, 150});
  EXPECT_EQ(str(object().feedback_rect()), "325,0,330,300");
  EXPECT_EQ(SendMessageA(splitter, lwin::splitter::msg_get_size, 0, 0), 100);  // not before the release
  up(splitter, {327, 150});
  EXPECT_FALSE(object().dragging());
  EXPECT_EQ(SendMessageA(splitter, lwin::splitter::msg_get_size, 0, 0), 70);
  EXPECT_EQ(str(rect_in_splitter(b)), "330,0,400,300");
}

TEST_F(splitter_window_test, the_button_toggles_the_fixed_pane_only_when_released_over_it) {
  configure(0, 120, true);
  HWND a = pane("a");
  pane("b");
  kit.pump_until_idle();
  const RECT button = object().geometry().button_rect;
  // Works out to 122,149, inside the button at 120,109,125,190. The rectangle was copied while
  // both panes show; it no longer applies once the pane collapses and the bar moves to 0.
  const POINT on_button{button.left + 2, (button.top + button.bottom) / 2};
  down(splitter, on_button);
  // Pressed on the button but released away from it, which must leave the pane visible.
  up(splitter, {300, 20});
  EXPECT_TRUE(IsWindowVisible(a));

  down(splitter, on_button);
  up(splitter, on_button);
  SendMessageA(splitter, lwin::splitter::msg_sync_visibility, 0, 0);
  kit.pump_until_idle();
  EXPECT_FALSE(IsWindowVisible(a));
  EXPECT_EQ(SendMessageA(splitter, lwin::splitter::msg_is_collapsed, 0, 0), 1);
  EXPECT_EQ(object().geometry().arrow, 2);
  RECT bar{};
  SendMessageA(splitter, lwin::splitter::msg_get_bar_rect, 0, reinterpret_cast<LPARAM>(&bar));
  EXPECT_EQ(str(bar), "0,0,5,300");
}

TEST_F(splitter_window_test, the_cursor_shows_where_the_bar_can_be_dragged) {
  struct case_t {
    const char* what;
    int mode, size;
    bool button, hide_first;
    POINT at;
    LPCSTR cursor;
  };
  // The last point is on the bar, which sits at 0 to 5 once the first pane is hidden, but above
  // the button, so the arrow there comes from the hidden pane and not from the button.
  const case_t cases[] = {
      {"vertical bar", 0, 120, false, false, {122, 20}, IDC_SIZEWE},
      {"horizontal bar", 1, 100, false, false, {20, 102}, IDC_SIZENS},
      {"right pane's bar", 2, 100, false, false, {297, 20}, IDC_SIZEWE},
      {"button on the bar", 0, 120, true, false, {122, 150}, IDC_ARROW},
      {"bar of a hidden pane", 0, 120, true, true, {2, 20}, IDC_ARROW},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    create();
    configure(c.mode, c.size, c.button);
    HWND a = pane("a");
    pane("b");
    if (c.hide_first) {
      ShowWindow(a, SW_HIDE);
      SendMessageA(splitter, lwin::splitter::msg_sync_visibility, 0, 0);
    }
    kit.pump_until_idle();
    // Starts from a cursor that no case expects, so one left over from the previous case cannot
    // satisfy the check.
    SetCursor(LoadCursorA(nullptr, IDC_WAIT));
    move(splitter, c.at);
    EXPECT_EQ(GetCursor(), LoadCursorA(nullptr, c.cursor));
  }
}

// The title is the fixed pane's text; the button shows a minus sign while both panes show and a
// plus sign when the fixed one is hidden.
TEST_F(splitter_window_test, paints_the_title_and_the_sign_of_the_button) {
  configure(3, 100, true, true);
  pane("");
  // In mode 3 the second pane is the fixed one, so its text becomes the title.
  HWND fixed = pane("Fixed pane");
  kit.pump_until_idle();
  const COLORREF shadow = GetSysColor(COLOR_BTNSHADOW);
  RECT bar = object().geometry().bar_rect;
  EXPECT_EQ(str(bar), "0,184,400,200");
  EXPECT_GT(count_near({bar.left, bar.top, bar.left + 80, bar.bottom}, RGB(0, 0, 0)), 10);  // the title
  // The middle of the bar, clear of both title and button, shows the plain face colour.
  EXPECT_TRUE(near(pixel(200, 192), GetSysColor(COLOR_BTNFACE)));

  // Samples 3 pixels left of the centre for the horizontal stroke and 3 above it for the vertical
  // one; the centre itself would belong to both. For a button at 386,186,398,198 the centre is
  // 392,192 and the samples are 389,192 and 392,189. The rectangle is read on each call, so the
  // samples follow the button when the bar moves.
  auto sign = [&] {
    const RECT b = object().geometry().button_rect;
    const int cx = b.left + (b.right - b.left + 1) / 2, cy = b.top + (b.bottom - b.top + 1) / 2;
    return std::string(near(pixel(cx - 3, cy), shadow) ? "-" : "") + (near(pixel(cx, cy - 3), shadow) ? "|" : "");
  };
  EXPECT_EQ(sign(), "-");
  ShowWindow(fixed, SW_HIDE);
  SendMessageA(splitter, lwin::splitter::msg_sync_visibility, 0, 0);
  kit.pump_until_idle();
  EXPECT_EQ(sign(), "-|");
}

TEST_F(splitter_window_test, paints_the_saw_tooth_of_the_button_only_on_the_button) {
  configure(0, 120, true);
  pane("a");
  pane("b");
  kit.pump_until_idle();
  const RECT button = object().geometry().button_rect;
  EXPECT_EQ(str(button), "120,109,125,190");
  const int teeth = count_near(button, GetSysColor(COLOR_BTNSHADOW));
  // The upper bound of 405 rules out a solidly filled button.
  EXPECT_GT(teeth, 81);  // about half of the 5 by 81 button
  EXPECT_LT(teeth, 5 * 81);
  // This stretch of bar ends at 100, above the button's top at 109, so no tooth may appear in it.
  EXPECT_EQ(count_near({120, 10, 125, 100}, GetSysColor(COLOR_BTNSHADOW)), 0);
}

}  // namespace
