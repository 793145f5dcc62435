// Where the window system meets its callers: hit testing through transparent windows, the z-order
// of new children, the default cursor handling and the clock behind ticks and Sleep.
#include "wnd_fixture.h"

#include "plat/cursor.h"
#include "plat/kernel.h"
#include "plat/time.h"

using namespace wnd_test;

namespace {

class window_seams_test : public window_test {
protected:
  // Counts the client button presses each window receives.
  void count_presses(HWND hwnd, LRESULT hit = HTCLIENT) {
    handlers()[hwnd] = [this, hit](HWND h, UINT m, WPARAM, LPARAM) -> std::optional<LRESULT> {
      if (m == WM_NCHITTEST && hit != HTCLIENT) return hit;
      if (m == WM_LBUTTONDOWN) ++presses_[h];
      return std::nullopt;
    };
  }
  std::map<HWND, int> presses_;
};

HWND parent_of_children(HWND p, std::vector<HWND>& out) {
  for (HWND c = GetWindow(p, GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT)) out.push_back(c);
  return p;
}

}  // namespace

TEST_F(window_seams_test, new_children_lie_below_their_older_siblings) {
  HWND p = top("P", WS_OVERLAPPEDWINDOW | WS_VISIBLE);
  HWND a = child(p, 1, {10, 10, 100, 100});
  HWND b = child(p, 2, {50, 50, 150, 150});
  HWND c = child(p, 3, {60, 60, 160, 160});
  std::vector<HWND> order;
  parent_of_children(p, order);
  EXPECT_EQ(order, (std::vector<HWND>{a, b, c}));
  // Where they overlap, the oldest is on top; raising one still works.
  POINT pt{70, 70};
  ClientToScreen(p, &pt);
  EXPECT_EQ(WindowFromPoint(pt), a);
  SetWindowPos(c, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
  EXPECT_EQ(WindowFromPoint(pt), c);
}

TEST_F(window_seams_test, a_transparent_window_lets_the_mouse_through_to_the_window_beneath) {
  HWND p = top("P", WS_OVERLAPPEDWINDOW | WS_VISIBLE);
  HWND frame = child(p, 1, {10, 10, 200, 200});  // created first: on top, like a group box
  HWND inner = child(p, 2, {40, 40, 100, 100});
  count_presses(p);
  count_presses(frame, HTTRANSPARENT);
  count_presses(inner);
  struct case_t {
    POINT client;  // in the parent
    HWND gets;
  };
  const case_t cases[] = {
      {{50, 50}, inner},  // over the inner window: through the frame to it
      {{150, 150}, p},    // over the frame only: through to the parent
      {{250, 150}, p},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.client.x);
    presses_.clear();
    POINT screen = c.client;
    ClientToScreen(p, &screen);
    EXPECT_EQ(WindowFromPoint(screen), c.gets);
    kit.click(p, c.client);
    kit.pump_until_idle();
    EXPECT_EQ(presses_[c.gets], 1);
    EXPECT_EQ(presses_[frame], 0);
  }

  // Leave tracking sees the inner window under the mouse, not the frame over it.
  int leaves = 0;
  handlers()[inner] = [&](HWND, UINT m, WPARAM, LPARAM) -> std::optional<LRESULT> {
    if (m == WM_MOUSELEAVE) ++leaves;
    return std::nullopt;
  };
  kit.mouse_move(p, POINT{50, 50});
  kit.pump_until_idle();
  TRACKMOUSEEVENT tme{sizeof tme, TME_LEAVE, inner, 0};
  ASSERT_TRUE(TrackMouseEvent(&tme));
  kit.pump_until_idle();
  EXPECT_EQ(leaves, 0);
  kit.mouse_move(p, POINT{150, 150});
  kit.pump_until_idle();
  EXPECT_EQ(leaves, 1);
}

TEST_F(window_seams_test, the_default_cursor_is_the_class_cursor_of_the_window_under_the_mouse) {
  auto reg = [](const char* name, LPCSTR cursor) {
    WNDCLASSEXA wc{};
    wc.cbSize = 48;
    wc.lpfnWndProc = test_proc;
    wc.hCursor = cursor ? LoadCursorA(nullptr, cursor) : nullptr;
    wc.lpszClassName = name;
    ASSERT_NE(RegisterClassExA(&wc), 0);
  };
  reg("seam_wait", IDC_WAIT);
  reg("seam_cross", IDC_CROSS);
  reg("seam_none", nullptr);
  HWND p = top("P", WS_OVERLAPPEDWINDOW | WS_VISIBLE, {100, 100, 400, 300}, "seam_wait");
  HWND cross = child(p, 1, {10, 10, 60, 60}, WS_CHILD | WS_VISIBLE, "seam_cross");
  HWND none = child(p, 2, {100, 10, 150, 60}, WS_CHILD | WS_VISIBLE, "seam_none");
  HCURSOR marker = LoadCursorA(nullptr, IDC_HAND);

  struct case_t {
    HWND over;
    POINT client;
    HCURSOR want;
  };
  const case_t cases[] = {
      {cross, {5, 5}, LoadCursorA(nullptr, IDC_CROSS)},  // the child's own, not the parent's
      {p, {200, 100}, LoadCursorA(nullptr, IDC_WAIT)},
      {none, {5, 5}, marker},  // no class cursor: left as the program set it
  };
  for (const auto& c : cases) {
    SetCursor(marker);
    kit.mouse_move(c.over, c.client);
    kit.pump_until_idle();
    EXPECT_EQ(GetCursor(), c.want);
  }

  // A frame edge shows the sizing cursor.
  RECT wr;
  GetWindowRect(p, &wr);
  kit.screen_move(POINT{wr.left + 1, (wr.top + wr.bottom) / 2});
  kit.pump_until_idle();
  EXPECT_EQ(GetCursor(), LoadCursorA(nullptr, IDC_SIZEWE));

  // A parent that answers TRUE decides for its children.
  handlers()[p] = [&](HWND, UINT m, WPARAM, LPARAM) -> std::optional<LRESULT> {
    if (m == WM_SETCURSOR) {
      SetCursor(marker);
      return TRUE;
    }
    return std::nullopt;
  };
  kit.mouse_move(cross, POINT{6, 6});
  kit.pump_until_idle();
  EXPECT_EQ(GetCursor(), marker);
}

TEST_F(window_seams_test, ticks_and_sleep_follow_the_virtual_clock) {
  HWND w = top("W", WS_OVERLAPPEDWINDOW | WS_VISIBLE);
  int fired = 0;
  handlers()[w] = [&](HWND, UINT m, WPARAM, LPARAM) -> std::optional<LRESULT> {
    if (m == WM_TIMER) ++fired;
    return std::nullopt;
  };
  EXPECT_EQ(GetTickCount(), static_cast<DWORD>(kit.now()));
  const std::uint64_t start = kit.now();
  SetTimer(w, 1, 500, nullptr);
  Sleep(300);
  EXPECT_EQ(kit.now(), start + 300);
  EXPECT_EQ(GetTickCount(), static_cast<DWORD>(start + 300));
  kit.pump_until_idle();
  EXPECT_EQ(fired, 0);
  Sleep(200);  // the timer is due now
  kit.pump_until_idle();
  EXPECT_EQ(fired, 1);
  LARGE_INTEGER count;
  QueryPerformanceCounter(&count);
  EXPECT_EQ(static_cast<std::uint64_t>(count.QuadPart), (start + 500) * 1'000'000ull);
  KillTimer(w, 1);
}

TEST(window_seams_clock, without_a_virtual_clock_sleep_waits_in_real_time) {
  const DWORD before = GetTickCount();
  Sleep(20);
  EXPECT_GE(GetTickCount() - before, 19u);
}
