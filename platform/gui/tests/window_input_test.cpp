// Focus, activation, capture, mouse and keyboard input through the router.
#include "wnd_fixture.h"

#include <atomic>
#include <functional>
#include <thread>

using namespace wnd_test;
using strings = std::vector<std::string>;

namespace {

// Adds nothing to window_test; a type of its own gives these tests their own suite name in gtest.
class input_test : public window_test {};

// The filter handed to trace.lines, so that other traffic, such as painting or sizing, cannot
// upset the expected lists. WM_KILLFOCUS is in it so that an unexpected loss of focus would show
// up too.
const std::vector<UINT> activation = {WM_NCACTIVATE, WM_ACTIVATE, WM_ACTIVATEAPP, WM_SETFOCUS, WM_KILLFOCUS};

TEST_F(input_test, activation_and_focus_move_between_top_level_windows_in_order) {
  // The trace has to exist before the window does: a WS_VISIBLE window is activated while it is
  // being created. Naming the handle afterwards still labels the lines already recorded.
  plat::testkit::trace_t trace;
  HWND a = top("a", WS_OVERLAPPEDWINDOW | WS_VISIBLE);
  trace.name(a, "a");
  // The two spaces of indent mark a message sent while the one above was still being handled:
  // default handling of WM_ACTIVATE sets the focus, so WM_SETFOCUS is nested inside it.
  EXPECT_EQ(trace.lines(activation),
            (strings{"a WM_ACTIVATEAPP", "a WM_NCACTIVATE", "a WM_ACTIVATE", "  a WM_SETFOCUS"}));
  HWND b = top("b", WS_OVERLAPPEDWINDOW | WS_VISIBLE);
  trace.name(b, "b");
  // Drops what creating b recorded, leaving only the switch back to a for the next comparison.
  trace.clear();
  SetActiveWindow(a);
  // The old window hears of its loss before the new one hears of its gain. WM_ACTIVATEAPP is
  // absent because both windows belong to the same thread.
  EXPECT_EQ(trace.lines(activation), (strings{"b WM_NCACTIVATE", "b WM_ACTIVATE", "a WM_NCACTIVATE",
                                              "a WM_ACTIVATE", "  b WM_KILLFOCUS", "  a WM_SETFOCUS"}));
  EXPECT_EQ(GetActiveWindow(), a);
  EXPECT_EQ(GetFocus(), a);
  EXPECT_EQ(GetTopWindow(nullptr), a);  // activation brings the window to the top
}

TEST_F(input_test, focus_moves_between_children_with_the_other_window_in_wparam) {
  HWND frame = top("f", WS_OVERLAPPEDWINDOW | WS_VISIBLE);
  HWND one = child(frame, 1), two = child(frame, 2);
  std::vector<std::tuple<HWND, UINT, WPARAM>> seen;
  auto record = [&](HWND h, UINT m, WPARAM w, LPARAM) -> std::optional<LRESULT> {
    if (m == WM_SETFOCUS || m == WM_KILLFOCUS) seen.push_back({h, m, w});
    // An empty optional lets default handling go on, so recording does not change what is being
    // tested.
    return std::nullopt;
  };
  handlers()[one] = record;
  handlers()[two] = record;
  SetFocus(one);
  SetFocus(two);
  SetFocus(two);  // no change, no messages
  // WM_SETFOCUS carries the window that lost the focus and WM_KILLFOCUS the one that gains it. The
  // first entry names the frame, which took the focus when it was shown; its own WM_KILLFOCUS is
  // not seen, as only the children have a handler.
  std::vector<std::tuple<HWND, UINT, WPARAM>> expected = {
      {one, WM_SETFOCUS, reinterpret_cast<WPARAM>(frame)},
      {one, WM_KILLFOCUS, reinterpret_cast<WPARAM>(two)},
      {two, WM_SETFOCUS, reinterpret_cast<WPARAM>(one)}};
  EXPECT_EQ(seen, expected);
  EnableWindow(frame, FALSE);  // disabling an ancestor takes the focus away
  EXPECT_EQ(GetFocus(), nullptr);
}

// What a presenter gives the focus back to when a window manager brings a window forward: the
// window inside it that last had the focus, while that could take it again.
TEST_F(input_test, a_top_level_window_remembers_where_its_focus_was_while_it_could_go_back) {
  HWND frame = top("f", WS_OVERLAPPEDWINDOW | WS_VISIBLE), other = top("o", WS_OVERLAPPEDWINDOW | WS_VISIBLE);
  // The frame itself had the focus when it was shown, but that does not count as focus inside it.
  EXPECT_EQ(plat::wnd::last_focus_within(frame), nullptr) << "the focus never was inside it";
  HWND field = child(frame, 1), button = child(frame, 2);
  SetFocus(field);
  SetActiveWindow(other);  // the focus leaves the window
  ASSERT_EQ(GetFocus(), other);
  EXPECT_EQ(plat::wnd::last_focus_within(frame), field);
  EXPECT_EQ(plat::wnd::last_focus_within(field), nullptr) << "a child keeps nothing";
  // Each row changes something, checks what is remembered, then undoes it. The order matters: the
  // first three rows work on the field as the last focus, while the last row replaces it with the
  // button for good, which the checks after the loop rely on.
  const struct {
    const char* change;
    std::function<void()> make, undo;
    bool kept;
  } cases[] = {
      {"the field hidden", [&] { ShowWindow(field, SW_HIDE); }, [&] { ShowWindow(field, SW_SHOWNA); }, false},
      {"the field disabled", [&] { EnableWindow(field, FALSE); }, [&] { EnableWindow(field, TRUE); }, false},
      {"the window disabled (a modal box up)", [&] { EnableWindow(frame, FALSE); },
       [&] { EnableWindow(frame, TRUE); }, false},
      {"another child focused since", [&] { SetFocus(button); }, [&] { SetActiveWindow(other); }, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.change);
    c.make();
    // In the last row the button still holds the focus at this point, so a present focus counts as
    // well as a past one.
    EXPECT_EQ(plat::wnd::last_focus_within(frame), c.kept ? button : nullptr);
    c.undo();
  }
  EXPECT_EQ(plat::wnd::last_focus_within(frame), button);
  // The field still exists and could take the focus, yet it is not brought back: only the latest
  // holder is remembered, not a history.
  DestroyWindow(button);
  EXPECT_EQ(plat::wnd::last_focus_within(frame), nullptr) << "the window is gone";
  // An in-place editor in a list, which ends as it loses the focus: the list takes its place.
  HWND list = child(frame, 3, {10, 70, 200, 160});
  HWND editor = child(list, 4, {0, 0, 190, 20});
  // The editor destroys itself inside WM_KILLFOCUS, so the remembered window vanishes in the
  // middle of the switch to the other top-level window.
  handlers()[editor] = [](HWND h, UINT m, WPARAM, LPARAM) -> std::optional<LRESULT> {
    if (m == WM_KILLFOCUS) DestroyWindow(h);
    return std::nullopt;
  };
  SetFocus(editor);
  SetActiveWindow(other);
  EXPECT_FALSE(IsWindow(editor)) << "the editor did not end";
  EXPECT_EQ(plat::wnd::last_focus_within(frame), list) << "the editor's list does not take its place";
}

TEST_F(input_test, activation_between_threads_tells_both_applications) {
  HWND mine = top("mine", WS_OVERLAPPEDWINDOW | WS_VISIBLE);
  std::vector<std::pair<HWND, WPARAM>> app;
  // Installed after the window was shown, so its own activation is not recorded and exactly one
  // message is expected later.
  handlers()[mine] = [&](HWND h, UINT m, WPARAM w, LPARAM) -> std::optional<LRESULT> {
    if (m == WM_ACTIVATEAPP) app.push_back({h, w});
    return std::nullopt;
  };
  std::atomic<HWND> other{nullptr};
  std::atomic<bool> stop{false};
  // A window belongs to the thread that creates it, and WM_ACTIVATEAPP is sent only when
  // activation crosses threads, so the second window needs a thread of its own.
  std::thread t([&] {
    HWND h = CreateWindowExA(0, "test_wnd", "other", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
    // Shown without activation, so that the SetActiveWindow call on the main thread is what moves
    // it.
    ShowWindow(h, SW_SHOWNOACTIVATE);
    other = h;
    // The thread must keep retrieving messages: one sent from another thread is delivered only
    // when the receiver does so, and the sender waits until then.
    while (!stop) {
      MSG m;
      while (PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE)) DispatchMessageA(&m);
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    // Only the thread that created a window can destroy it, so this cannot be left to the main
    // thread.
    DestroyWindow(other.load());
  });
  while (!other) std::this_thread::yield();
  SetActiveWindow(other);
  EXPECT_EQ(GetActiveWindow(), other);
  // Stop and join come before the ASSERT below, which returns from the test on failure; destroying
  // a std::thread that is still joinable terminates the process.
  stop = true;
  t.join();
  ASSERT_EQ(app.size(), 1u);
  EXPECT_EQ(app[0].second, static_cast<WPARAM>(FALSE));
}

TEST_F(input_test, capture_changes_are_announced_and_captured_input_goes_to_the_capturer) {
  HWND frame = top("f", WS_OVERLAPPEDWINDOW | WS_VISIBLE, {0, 0, 400, 300});
  HWND a = child(frame, 1, {0, 0, 100, 100}), b = child(frame, 2, {200, 0, 300, 100});
  std::vector<std::tuple<HWND, UINT, LPARAM>> seen;
  auto record = [&](HWND h, UINT m, WPARAM, LPARAM l) -> std::optional<LRESULT> {
    if (m == WM_CAPTURECHANGED || m == WM_LBUTTONUP || m == WM_MOUSEMOVE) seen.push_back({h, m, l});
    return std::nullopt;
  };
  handlers()[a] = record;
  handlers()[b] = record;
  // Nobody held the capture before, so this call announces nothing; the first message comes when b
  // takes it from a.
  SetCapture(a);
  SetCapture(b);
  kit.mouse_move(a, {5, 6});  // over a, but b has the capture: b's coordinates
  // The move is still queued here. Its target was settled when it was made, so b receives it
  // although the capture is gone by then, and after the WM_CAPTURECHANGED that the release sends
  // at once.
  ReleaseCapture();
  kit.pump_until_idle();
  // b starts at x 200, so 5 becomes -195. The cast to WORD keeps it as 65341 in the low half,
  // without its sign spilling into the y half.
  std::vector<std::tuple<HWND, UINT, LPARAM>> expected = {
      {a, WM_CAPTURECHANGED, reinterpret_cast<LPARAM>(b)},
      {b, WM_CAPTURECHANGED, 0},
      {b, WM_MOUSEMOVE, MAKELPARAM(static_cast<WORD>(5 - 200), 6)}};
  EXPECT_EQ(seen, expected);
  EXPECT_EQ(GetCapture(), nullptr);
}

TEST_F(input_test, clicks_activate_double_clicks_need_the_class_style_and_moves_coalesce) {
  HWND back = top("back", WS_OVERLAPPEDWINDOW | WS_VISIBLE, {0, 0, 300, 300});
  HWND plain = child(back, 1, {0, 0, 100, 100});
  HWND dbl = child(back, 2, {100, 0, 200, 100}, WS_CHILD | WS_VISIBLE, "test_dbl");
  HWND front = top("front", WS_OVERLAPPEDWINDOW | WS_VISIBLE, {400, 400, 600, 600});
  // The window created last is the active one, so the first click has something to change.
  ASSERT_EQ(GetActiveWindow(), front);
  std::vector<std::pair<HWND, UINT>> seen;
  auto record = [&](HWND h, UINT m, WPARAM, LPARAM) -> std::optional<LRESULT> {
    if (m >= WM_MOUSEFIRST && m <= WM_MOUSELAST) seen.push_back({h, m});
    return std::nullopt;
  };
  handlers()[plain] = record;
  handlers()[dbl] = record;
  // The class of this window does not ask for double clicks, so the second press arrives as
  // another WM_LBUTTONDOWN.
  kit.double_click(plain, {10, 10});
  EXPECT_EQ(GetActiveWindow(), back);  // the first click activated the window behind
  // Its first press comes right after those on the other child but is not paired with them; only
  // the second becomes WM_LBUTTONDBLCLK, in place of WM_LBUTTONDOWN.
  kit.double_click(dbl, {10, 10});
  // Three moves with no pumping in between leave a single WM_MOUSEMOVE in the expected list.
  kit.mouse_move(dbl, {20, 20});
  kit.mouse_move(dbl, {21, 21});
  kit.mouse_move(dbl, {22, 22});
  // Longer than the default double-click time of 500 ms.
  kit.run_for(600);
  kit.click(dbl, {10, 10});  // too late to pair with the last click
  kit.pump_until_idle();
  std::vector<std::pair<HWND, UINT>> expected = {
      {plain, WM_LBUTTONDOWN}, {plain, WM_LBUTTONUP}, {plain, WM_LBUTTONDOWN}, {plain, WM_LBUTTONUP},
      {dbl, WM_LBUTTONDOWN},   {dbl, WM_LBUTTONUP},   {dbl, WM_LBUTTONDBLCLK}, {dbl, WM_LBUTTONUP},
      {dbl, WM_MOUSEMOVE},     {dbl, WM_LBUTTONDOWN}, {dbl, WM_LBUTTONUP}};
  EXPECT_EQ(seen, expected);
}

// A press asks the window pressed whether it activates, unless it is the active window itself: a
// child of the active window is asked too (so a pane can take the focus), and what it does not
// answer itself its parents answer. MA_NOACTIVATE leaves the press to the window.
TEST_F(input_test, a_press_on_a_child_of_the_active_window_asks_the_child_and_its_parents) {
  HWND frame = top("f", WS_OVERLAPPEDWINDOW | WS_VISIBLE, {0, 0, 400, 300});
  HWND pane = child(frame, 1, {0, 0, 100, 100}), plain = child(frame, 2, {200, 0, 300, 100});
  ASSERT_EQ(GetActiveWindow(), frame);
  // Starts the focus away from the pane, so that the first row can show it moving there.
  SetFocus(plain);
  std::vector<std::pair<HWND, UINT>> seen;
  auto record = [&](HWND h, UINT m, WPARAM w, LPARAM) -> std::optional<LRESULT> {
    if (m == WM_MOUSEACTIVATE) {
      // wParam names the top-level window, whichever window is being asked.
      EXPECT_EQ(reinterpret_cast<HWND>(w), frame);
      seen.push_back({h, m});
      if (h == pane) {
        // The pane takes the focus itself, and its answer ends the asking, so the frame hears
        // nothing. MA_NOACTIVATE still lets the button message through, as the first row shows.
        SetFocus(pane);
        return MA_NOACTIVATE;
      }
    }
    if (m == WM_LBUTTONDOWN) seen.push_back({h, m});
    return std::nullopt;
  };
  handlers()[frame] = record;
  handlers()[pane] = record;
  handlers()[plain] = record;
  struct case_t {
    HWND pressed;
    POINT at;
    std::vector<std::pair<HWND, UINT>> heard;
    HWND focus;
  };
  // The rows run in order and share the focus: the pane takes it in the first and keeps it, since
  // a press on the plain child moves nothing. The point 150,150 lies outside both children and so
  // hits the frame.
  const case_t cases[] = {
      {pane, {10, 10}, {{pane, WM_MOUSEACTIVATE}, {pane, WM_LBUTTONDOWN}}, pane},
      {plain, {10, 10}, {{plain, WM_MOUSEACTIVATE}, {frame, WM_MOUSEACTIVATE}, {plain, WM_LBUTTONDOWN}}, pane},
      {frame, {150, 150}, {{frame, WM_LBUTTONDOWN}}, pane},  // the active window itself is not asked
  };
  for (const case_t& c : cases) {
    seen.clear();
    kit.click(c.pressed, c.at);
    kit.pump_until_idle();
    EXPECT_EQ(seen, c.heard);
    EXPECT_EQ(GetFocus(), c.focus);
    EXPECT_EQ(GetActiveWindow(), frame);
  }
}

TEST_F(input_test, disabled_windows_refuse_clicks_and_right_clicks_ask_parents_for_a_context_menu) {
  HWND owner = top("owner", WS_OVERLAPPEDWINDOW | WS_VISIBLE, {0, 0, 300, 300});
  HWND c = child(owner, 1, {0, 0, 100, 100});
  HWND dialog = top("dialog", WS_POPUP | WS_VISIBLE, {400, 400, 500, 500});
  std::vector<std::pair<HWND, UINT>> seen;
  LPARAM menu_point = 0;
  auto record = [&](HWND h, UINT m, WPARAM, LPARAM l) -> std::optional<LRESULT> {
    if (m == WM_LBUTTONDOWN || m == WM_CONTEXTMENU) seen.push_back({h, m});
    if (m == WM_CONTEXTMENU) {
      menu_point = l;
      // Answering ends the search for a menu; the child gives no answer, so default handling
      // passes the message to its parent.
      if (h == owner) return 0;
    }
    return std::nullopt;
  };
  handlers()[owner] = record;
  handlers()[c] = record;
  EnableWindow(owner, FALSE);
  // The counter is not reset for this test, so only the difference is compared.
  unsigned beeps = plat::wnd::beep_count();
  kit.click(c, {10, 10});
  kit.pump_until_idle();
  // The child itself is enabled; its disabled parent is enough to refuse the click. Press and
  // release together beep once.
  EXPECT_EQ(plat::wnd::beep_count(), beeps + 1);
  EXPECT_TRUE(seen.empty());
  EXPECT_EQ(GetActiveWindow(), dialog);
  EnableWindow(owner, TRUE);
  kit.click(c, {10, 20}, plat::wnd::mouse_button_t::right);
  kit.pump_until_idle();
  std::vector<std::pair<HWND, UINT>> expected = {{c, WM_CONTEXTMENU}, {owner, WM_CONTEXTMENU}};
  EXPECT_EQ(seen, expected);
  // The menu point is in screen coordinates. Each window asked overwrites menu_point, so this
  // checks the value that reached the owner.
  POINT p{10, 20};
  ClientToScreen(c, &p);
  EXPECT_EQ(menu_point, MAKELPARAM(static_cast<WORD>(p.x), static_cast<WORD>(p.y)));
}

TEST_F(input_test, hover_and_leave_are_reported_once) {
  HWND frame = top("f", WS_OVERLAPPEDWINDOW | WS_VISIBLE, {0, 0, 400, 300});
  HWND c = child(frame, 1, {0, 0, 100, 100});
  std::vector<std::pair<UINT, std::uint64_t>> seen;
  handlers()[c] = [&](HWND, UINT m, WPARAM, LPARAM) -> std::optional<LRESULT> {
    if (m == WM_MOUSEHOVER || m == WM_MOUSELEAVE) seen.push_back({m, kit.now()});
    return std::nullopt;
  };
  // The pointer must be inside before tracking starts; otherwise the leave would be reported at
  // once.
  kit.mouse_move(c, {50, 50});
  kit.pump_until_idle();
  TRACKMOUSEEVENT tme{sizeof tme, TME_HOVER | TME_LEAVE, c, HOVER_DEFAULT};
  ASSERT_TRUE(TrackMouseEvent(&tme));
  auto t0 = kit.now();
  kit.run_for(1000);
  kit.mouse_move(c, {150, 50});  // into the parent
  kit.mouse_move(c, {50, 50});   // back: no tracking any more
  kit.run_for(1000);
  // The default hover time is 400 ms, and the leave comes at the moment of the move out. Each is
  // reported once: the second second, long enough for another hover, adds nothing.
  std::vector<std::pair<UINT, std::uint64_t>> expected = {{WM_MOUSEHOVER, t0 + 400}, {WM_MOUSELEAVE, t0 + 1000}};
  EXPECT_EQ(seen, expected);
}

TEST_F(input_test, keys_reach_the_focus_window_with_characters_and_the_key_state_of_their_time) {
  HWND frame = top("f", WS_OVERLAPPEDWINDOW | WS_VISIBLE);
  HWND edit = child(frame, 1);
  SetFocus(edit);
  std::string chars;
  std::vector<bool> shift_at_keydown;
  handlers()[edit] = [&](HWND, UINT m, WPARAM w, LPARAM) -> std::optional<LRESULT> {
    if (m == WM_CHAR) chars += static_cast<char>(w);
    // All the keys are queued before any is handled, so GetKeyState has to give the state as of
    // this message, not the latest one. A negative result means the key is down.
    if (m == WM_KEYDOWN && w != VK_SHIFT) shift_at_keydown.push_back(GetKeyState(VK_SHIFT) < 0);
    return std::nullopt;
  };
  kit.type_text("aB1!");
  kit.press(VK_RETURN);
  kit.pump_until_idle();
  EXPECT_EQ(chars, "aB1!\r");
  // One entry per key apart from Shift: a without it, B with it, 1 without, ! with it as Shift+1,
  // and Return without.
  EXPECT_EQ(shift_at_keydown, (std::vector<bool>{false, true, false, true, false}));
  // Zero needs both the down bit and the toggle bit clear; Shift went down twice, for B and for !.
  EXPECT_EQ(GetKeyState(VK_SHIFT), 0);
  // The wheel goes to the focus window and, unhandled, on to its parent, in screen coordinates.
  std::vector<std::pair<short, LPARAM>> wheels;
  handlers()[frame] = [&](HWND, UINT m, WPARAM w, LPARAM l) -> std::optional<LRESULT> {
    if (m == WM_MOUSEWHEEL) wheels.push_back({GET_WHEEL_DELTA_WPARAM(w), l});
    return std::nullopt;
  };
  // Here the edit both has the focus and lies under the pointer, so this shows only the passing on
  // to the parent; the next test tells the two apart.
  kit.wheel(edit, {3, 4}, -WHEEL_DELTA);
  kit.pump_until_idle();
  POINT p{3, 4};
  ClientToScreen(edit, &p);
  ASSERT_EQ(wheels.size(), 1u);
  EXPECT_EQ(wheels[0].first, -120);
  EXPECT_EQ(wheels[0].second, MAKELPARAM(static_cast<WORD>(p.x), static_cast<WORD>(p.y)));
  // Alt combinations are system keys; Alt+F4 closes the top-level window by default.
  kit.key_down(VK_MENU);
  // Pressed while Alt is held, so it arrives as a system key at the focused child, and default
  // handling turns it into a close of the top-level window.
  kit.press(0x73);
  kit.key_up(VK_MENU);
  kit.pump_until_idle();
  EXPECT_FALSE(IsWindow(frame));
}

// The wheel scrolls what lies under the pointer, as current desktops have it: a list beside the
// focus, a floater's list while the frame is active, the focus itself. A window holding the
// capture takes it wherever the pointer is, and a window disabled by a modal one takes none.
TEST_F(input_test, the_wheel_goes_to_the_window_under_the_pointer) {
  HWND frame = top("f", WS_OVERLAPPEDWINDOW | WS_VISIBLE, {0, 0, 400, 300});
  HWND field = child(frame, 1, {0, 0, 100, 100}), list = child(frame, 2, {200, 0, 300, 100});
  // With WS_POPUP the frame is the owner, not the parent, so the floater is a top-level window of
  // its own.
  HWND floater = CreateWindowExA(WS_EX_TOOLWINDOW, "test_wnd", "t", WS_POPUP | WS_CAPTION | WS_VISIBLE, 500, 0, 200,
                                 200, frame, nullptr, nullptr, nullptr);
  HWND members = child(floater, 3, {0, 0, 150, 100});
  std::vector<HWND> wheeled;
  auto record = [&](HWND h, UINT m, WPARAM, LPARAM) -> std::optional<LRESULT> {
    if (m != WM_MOUSEWHEEL) return std::nullopt;
    wheeled.push_back(h);
    // Answering keeps the wheel from being passed to the parent, so each list holds just the first
    // window reached.
    return 0;
  };
  for (HWND h : {frame, field, list, floater, members}) handlers()[h] = record;
  // Showing the floater activated it, so the frame has to be made active again before the focus is
  // set.
  SetActiveWindow(frame);
  SetFocus(field);
  const struct {
    const char* over;
    HWND window;
    std::function<void()> before, after;
    std::vector<HWND> expected;
  } cases[] = {
      {"a list beside the focus", list, {}, {}, {list}},
      {"a floater's list, the frame active", members, {}, {}, {members}},
      {"the focus", field, {}, {}, {field}},
      {"a list, another window holding the capture", list, [&] { SetCapture(field); }, [] { ReleaseCapture(); },
       {field}},
      {"a list of a window disabled by a modal one", list, [&] { EnableWindow(frame, FALSE); },
       [&] { EnableWindow(frame, TRUE); }, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.over);
    if (c.before) c.before();
    wheeled.clear();
    kit.wheel(c.window, {20, 20}, -WHEEL_DELTA);
    // The input is handled before the row's after step runs, while the capture or the disabled
    // state still holds.
    kit.pump_until_idle();
    EXPECT_EQ(wheeled, c.expected);
    EXPECT_EQ(GetActiveWindow(), frame) << "the wheel activated a window";
    // Rows with a before step are left out: disabling the frame takes the focus away, and enabling
    // it does not give it back. For that reason this row comes last.
    if (!c.before) {
      EXPECT_EQ(GetFocus(), field) << "the wheel moved the focus";
    }
    if (c.after) c.after();
  }
}

}  // namespace
