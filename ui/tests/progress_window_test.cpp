/*
 * Exercises an ox::progress_t window, checking its controls, text, bar, animation, keys and
 * Cancel, and a child process that reports through it. The window runs on its own thread. Values
 * kept by the object, such as text(), can be read at once, while what the controls show may arrive
 * later and is polled with eventually(). Clicks go through SendMessageA, which returns after the
 * button has handled them, so their effects can be checked directly.
 */
#include "ox/progress_process.h"
#include "ox/progress_window.h"

#include "plat/commctrl.h"
#include "plat/controls.h"
#include "plat/dialog.h"
#include "plat/kernel.h"
#include "plat/testkit.h"
#include "plat/window.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <sstream>
#include <string>
#include <thread>

namespace {

LRESULT owner_proc(HWND h, UINT m, WPARAM w, LPARAM l) { return DefWindowProcA(h, m, w, l); }

class progress_window_test : public ::testing::Test {
protected:
  // A visible, enabled window that a progress window can take as its owner and disable.
  HWND make_owner() {
    WNDCLASSEXA wc{};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = owner_proc;
    wc.lpszClassName = "progress_test_owner";
    RegisterClassExA(&wc);
    return CreateWindowExA(0, "progress_test_owner", "owner", WS_POPUP | WS_VISIBLE, 0, 0, 200, 100, nullptr,
                           nullptr, nullptr, nullptr);
  }
  static SIZE client_size(HWND w) {
    RECT r{};
    GetClientRect(w, &r);
    return {r.right - r.left, r.bottom - r.top};
  }
  // Reads at most 255 characters; longer text would be cut.
  static std::string text_of(HWND w) {
    char buffer[256] = "";
    GetWindowTextA(w, buffer, sizeof buffer);
    return buffer;
  }
  static std::string class_of(HWND w) {
    char buffer[64] = "";
    GetClassNameA(w, buffer, sizeof buffer);
    return buffer;
  }
  // The position is in thousandths: a fraction of 0.5 reads as 500.
  static LRESULT bar_position(HWND window) {
    return SendMessageA(GetDlgItem(window, ox::progress_id_bar), PBM_GETPOS, 0, 0);
  }
  // The window thread handles posted messages on its own time: wait (in real time, whatever
  // the test clock does) until it has.
  static bool eventually(const std::function<bool()>& done) {
    // Gives up after about 5 seconds, 500 tries of 10 ms, with one last look afterwards.
    for (int i = 0; i < 500; ++i) {
      if (done()) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return done();
  }

  plat::testkit::session_t kit{[](const std::string& m) { ADD_FAILURE() << m; }, 10000};
};

TEST_F(progress_window_test, its_controls_are_the_standard_ones) {
  // True opens the window with the details shown, so the button offers to hide them.
  ox::progress_t progress("Compiling", true);
  HWND w = progress.window();
  ASSERT_NE(w, nullptr);
  EXPECT_EQ(text_of(w), "Compiling");
  struct control_t {
    int id;
    const char *class_name, *text;
  };
  for (const control_t& c : {control_t{ox::progress_id_details_button, "BUTTON", "Hide Details"},
                             control_t{ox::progress_id_cancel, "BUTTON", "Cancel"},
                             control_t{ox::progress_id_bar, PROGRESS_CLASSA, ""},
                             control_t{ox::progress_id_details, "EDIT", ""},
                             control_t{ox::progress_id_animation, ANIMATE_CLASSA, ""}}) {
    SCOPED_TRACE(c.class_name);
    HWND control = GetDlgItem(w, c.id);
    ASSERT_NE(control, nullptr);
    EXPECT_EQ(class_of(control), c.class_name);
    EXPECT_EQ(text_of(control), c.text);
  }
  EXPECT_FALSE(IsWindowEnabled(GetDlgItem(w, ox::progress_id_cancel)));  // until enabled
  EXPECT_FALSE(IsWindowVisible(GetDlgItem(w, ox::progress_id_animation)));
}

TEST_F(progress_window_test, details_and_fraction_reach_the_edit_box_and_the_bar) {
  ox::progress_t progress("Compiling", true);
  HWND w = progress.window();
  ASSERT_NE(w, nullptr);
  HWND details = GetDlgItem(w, ox::progress_id_details);

  progress.append_text("ab");
  // A backspace removes the character before it: two of them take away "ab", then "c" is added.
  // Surplus ones on empty text are ignored.
  progress.append_text("\b\bc");
  EXPECT_EQ(progress.text(), "c");
  progress.append_text("\b\b");  // nothing left to remove
  EXPECT_EQ(progress.text(), "");
  progress.set_text("line 1\r\nline 2");
  EXPECT_TRUE(eventually([&] { return text_of(details) == "line 1\r\nline 2"; })) << text_of(details);

  progress.set_percent(0.5);
  EXPECT_TRUE(eventually([&] { return bar_position(w) == 500; })) << bar_position(w);
  progress.set_percent(2.0);  // asks for 2000, which the bar clips
  EXPECT_TRUE(eventually([&] { return bar_position(w) == 1000; })) << bar_position(w);
  // Only the bar clips; the stored fraction stays as given.
  EXPECT_EQ(progress.fraction(), 2.0);
  EXPECT_TRUE(progress.get_flag());
  progress.close_and_wait();
  EXPECT_EQ(progress.window(), nullptr);
}

TEST_F(progress_window_test, the_details_button_shows_the_details_and_grows_the_window) {
  ox::progress_t progress("Working", false);
  // Set while the details are hidden, this text must still be there when the button shows them.
  progress.set_text("hidden until asked for");
  HWND w = progress.window();
  ASSERT_NE(w, nullptr);
  HWND button = GetDlgItem(w, ox::progress_id_details_button);
  HWND details = GetDlgItem(w, ox::progress_id_details);
  EXPECT_EQ(text_of(button), "Show Details");
  EXPECT_EQ(client_size(w).cx, 420);
  EXPECT_EQ(client_size(w).cy, 80);
  EXPECT_FALSE(IsWindowVisible(details));

  SendMessageA(button, BM_CLICK, 0, 0);
  EXPECT_TRUE(progress.get_flag());
  EXPECT_EQ(text_of(button), "Hide Details");
  // Showing the details adds 160 to the height of 80; hiding them takes it back.
  EXPECT_EQ(client_size(w).cy, 240);
  EXPECT_TRUE(IsWindowVisible(details));
  EXPECT_TRUE(eventually([&] { return text_of(details) == "hidden until asked for"; }));
  EXPECT_FALSE(progress.is_canceled(true));  // the details button is not Cancel

  SendMessageA(button, BM_CLICK, 0, 0);
  EXPECT_FALSE(progress.get_flag());
  EXPECT_EQ(client_size(w).cy, 80);
  EXPECT_FALSE(IsWindowVisible(details));
}

// The animation takes room at the left of the details while it is shown; the bar and the buttons
// stay where they are.
TEST_F(progress_window_test, the_animation_moves_the_details_aside_while_shown) {
  ox::progress_t progress("Animated", true);
  HWND w = progress.window();
  ASSERT_NE(w, nullptr);
  HWND animation = GetDlgItem(w, ox::progress_id_animation);
  HWND details = GetDlgItem(w, ox::progress_id_details);
  // GetWindowRect gives screen coordinates. Mapping the rectangle as two points turns both corners
  // into client coordinates of the progress window, so the numbers do not depend on where the
  // window stands.
  auto placed = [&](HWND control) {
    RECT r{};
    GetWindowRect(control, &r);
    MapWindowPoints(nullptr, w, reinterpret_cast<POINT*>(&r), 2);
    return r;
  };
  const RECT plain = placed(details);
  const RECT bar = placed(GetDlgItem(w, ox::progress_id_bar));
  EXPECT_EQ(plain.left, 10);
  // The details span the client width of 420 less 10 at each side.
  EXPECT_EQ(plain.right, 410);

  // The window thread shows the animation first, then lays out: wait for the layout.
  progress.set_animation("clips/working.avi");
  ASSERT_TRUE(eventually([&] { return placed(details).left > 10; }));
  EXPECT_TRUE(IsWindowVisible(animation));
  const RECT beside = placed(details);
  // A rectangle's right edge lies just outside it, so touching the animation is allowed and
  // overlapping is not.
  EXPECT_GT(beside.left, placed(animation).right - 1);
  EXPECT_EQ(beside.right, 410);
  EXPECT_EQ(placed(GetDlgItem(w, ox::progress_id_bar)).left, bar.left);

  progress.set_animation("");
  ASSERT_TRUE(eventually([&] { return placed(details).left == 10; }));
  EXPECT_FALSE(IsWindowVisible(animation));
}

TEST_F(progress_window_test, a_child_process_reports_and_is_cancelled_through_the_window) {
  HWND owner = make_owner();
  {
    // The owner is disabled while the progress object lives; leaving this block destroys it, and
    // the owner must be enabled again.
    ox::progress_t progress("Compiler", true, owner);
    EXPECT_FALSE(IsWindowEnabled(owner));
    HWND w = progress.window();
    ASSERT_NE(w, nullptr);
    std::ostringstream plain;
    // The call returns once the child has ended. The percent tag is cut in two around the pause,
    // and neither it nor the appended text may leak into plain.
    const int code = ox::proc::create_process_with_progress(
        "/bin/sh",
        "sh -c " + ox::proc::quote_argument("printf 'x &lt; y\\n<append_text>pass 1</append_text><perc'; sleep 0.3;"
                                            "printf 'ent>0.25</percent>done'"),
        &progress, plain);
    EXPECT_EQ(code, 0);
    EXPECT_EQ(plain.str(), "x < y\ndone");
    EXPECT_EQ(progress.text(), "pass 1");
    EXPECT_TRUE(eventually([&] { return text_of(GetDlgItem(w, ox::progress_id_details)) == "pass 1"; }));
    EXPECT_TRUE(eventually([&] { return bar_position(w) == 250; })) << bar_position(w);

    // A disabled Cancel does nothing; once enabled, its click cancels the next run at once.
    HWND cancel = GetDlgItem(w, ox::progress_id_cancel);
    SendMessageA(cancel, BM_CLICK, 0, 0);
    EXPECT_FALSE(progress.is_canceled(false));
    progress.enable_cancel(true);
    // Enabling happens on the window thread; a click sent before that would be ignored like the
    // first one.
    EXPECT_TRUE(eventually([&] { return IsWindowEnabled(cancel) != FALSE; }));
    SendMessageA(cancel, BM_CLICK, 0, 0);
    EXPECT_TRUE(progress.is_canceled(false));
    // exec replaces the shell with sleep, so the process started is the very one that has to be
    // ended.
    EXPECT_EQ(ox::proc::create_process_with_progress("/bin/sh", "sh -c " + ox::proc::quote_argument("exec sleep 5"),
                                                     &progress, plain),
              -2);
    EXPECT_TRUE(progress.is_canceled(true));  // stays cancelled
  }
  EXPECT_TRUE(IsWindowEnabled(owner));
}

// Before any button has the focus: Tab, Down and Right give the first button; Shift+Tab, Up and
// Left move nothing.
TEST_F(progress_window_test, keys_before_a_button_has_the_focus) {
  struct row_t {
    int vk;
    bool shift;
    int focused;  // control id, 0 for none
  } rows[] = {{VK_TAB, false, ox::progress_id_details_button}, {VK_DOWN, false, ox::progress_id_details_button},
              {VK_RIGHT, false, ox::progress_id_details_button}, {VK_TAB, true, 0},
              {VK_UP, false, 0}, {VK_LEFT, false, 0}};
  for (const row_t& row : rows) {
    SCOPED_TRACE(std::to_string(row.vk) + (row.shift ? " with Shift" : ""));
    // A new window for each row, so that the focus starts on the window and not on a button left
    // from the row before.
    ox::progress_t progress("Keys", false);
    HWND w = progress.window();
    ASSERT_NE(w, nullptr);
    // With Cancel enabled both buttons could take the focus, so the row also shows which one comes
    // first.
    progress.enable_cancel(true);
    ASSERT_TRUE(eventually([&] { return IsWindowEnabled(GetDlgItem(w, ox::progress_id_cancel)) != FALSE; }));
    ASSERT_EQ(GetFocus(), w);
    if (row.shift) kit.key_down(VK_SHIFT);
    kit.press(row.vk);
    // The window thread takes the key before this later message: its text marks the key handled.
    progress.set_text("after the key");
    ASSERT_TRUE(eventually([&] { return progress.text() == "after the key" &&
                                        text_of(GetDlgItem(w, ox::progress_id_details)) == "after the key"; }));
    // Shift is released only after the key has been handled, or the window thread might see a
    // plain Tab.
    if (row.shift) kit.key_up(VK_SHIFT);
    const HWND focus = GetFocus();
    // Focus on the window itself counts as 0, meaning that no button took it.
    EXPECT_EQ(focus == w ? 0 : GetDlgCtrlID(focus), row.focused);
  }
}

TEST_F(progress_window_test, an_owner_disabled_before_stays_disabled_after) {
  HWND owner = make_owner();
  // The progress object must put back the state it found, not simply enable the owner when it
  // goes.
  EnableWindow(owner, FALSE);
  { ox::progress_t progress("Quiet", false, owner); }
  EXPECT_FALSE(IsWindowEnabled(owner));
}

}  // namespace
