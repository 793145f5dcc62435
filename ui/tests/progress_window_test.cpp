#include "ox/progress_process.h"
#include "ox/progress_window.h"

#include "plat/kernel.h"
#include "plat/testkit.h"
#include "plat/window.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>

namespace {

LRESULT owner_proc(HWND h, UINT m, WPARAM w, LPARAM l) { return DefWindowProcA(h, m, w, l); }

class progress_window_test : public ::testing::Test {
protected:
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
  // The window thread handles posted messages on its own; give it a moment.
  static void settle() { Sleep(100); }

  plat::testkit::session_t kit{[](const std::string& m) { ADD_FAILURE() << m; }, 10000};
};

TEST_F(progress_window_test, details_follow_appends_with_backspaces_and_replacements) {
  ox::progress_t progress("Compiling", true);
  ASSERT_NE(progress.window(), nullptr);
  char caption[64] = "";
  GetWindowTextA(progress.window(), caption, sizeof caption);
  EXPECT_STREQ(caption, "Compiling");

  progress.append_text("ab");
  progress.append_text("\b\bc");
  EXPECT_EQ(progress.text(), "c");
  progress.append_text("\b\b");  // nothing left to remove
  EXPECT_EQ(progress.text(), "");
  progress.set_text("replaced");
  progress.set_percent(0.5);
  EXPECT_EQ(progress.text(), "replaced");
  EXPECT_EQ(progress.fraction(), 0.5);
  EXPECT_TRUE(progress.get_flag());
  progress.close_and_wait();
  EXPECT_EQ(progress.window(), nullptr);
}

TEST_F(progress_window_test, the_details_button_shows_the_details_and_grows_the_window) {
  ox::progress_t progress("Working", false);
  HWND w = progress.window();
  ASSERT_NE(w, nullptr);
  settle();
  EXPECT_EQ(client_size(w).cx, 420);
  EXPECT_EQ(client_size(w).cy, 80);
  PostMessageA(w, WM_COMMAND, MAKEWPARAM(ox::progress_id_details_button, 0), 0);
  settle();
  EXPECT_TRUE(progress.get_flag());
  EXPECT_EQ(client_size(w).cy, 240);
  EXPECT_FALSE(progress.is_canceled(true));  // the details button is not Cancel
}

TEST_F(progress_window_test, a_child_process_reports_and_is_cancelled_through_the_window) {
  HWND owner = make_owner();
  {
    ox::progress_t progress("Compiler", true, owner);
    EXPECT_FALSE(IsWindowEnabled(owner));
    std::ostringstream plain;
    const int code = ox::proc::create_process_with_progress(
        "/bin/sh",
        "sh -c " + ox::proc::quote_argument("printf 'x < y\\n<append_text>pass 1</append_text><perc'; sleep 0.3;"
                                            "printf 'ent>0.25</percent>done'"),
        &progress, plain);
    EXPECT_EQ(code, 0);
    EXPECT_EQ(plain.str(), "x < y\ndone");
    EXPECT_EQ(progress.text(), "pass 1");
    EXPECT_EQ(progress.fraction(), 0.25);

    PostMessageA(progress.window(), WM_COMMAND, MAKEWPARAM(ox::progress_id_cancel, 0), 0);
    settle();
    EXPECT_EQ(ox::proc::create_process_with_progress("/bin/sh", "sh -c " + ox::proc::quote_argument("exec sleep 5"), &progress, plain), -2);
    EXPECT_TRUE(progress.is_canceled(false));  // stays cancelled
  }
  EXPECT_TRUE(IsWindowEnabled(owner));
}

TEST_F(progress_window_test, an_owner_disabled_before_stays_disabled_after) {
  HWND owner = make_owner();
  EnableWindow(owner, FALSE);
  { ox::progress_t progress("Quiet", false, owner); }
  EXPECT_FALSE(IsWindowEnabled(owner));
}

}  // namespace
