/*
 * Drives the password dialog through window messages, with a subclass that takes its verdicts from
 * a script. A test registers an action for the modal window, and idle steps where it needs them,
 * before it calls show: show returns only once the dialog has closed, so those callbacks do the
 * typing and pressing inside that call. A check result of 0 accepts, 1 refuses, and 2 leaves the
 * dialog waiting for a verdict through post_answer.
 */
#include "ox/sec/password_dialog.h"

#include "ox/dlg/choices.h"
#include "ox/dlg/items.h"
#include "plat/dialog.h"
#include "plat/testkit.h"
#include "plat/window.h"

#include <gtest/gtest.h>

#include <deque>

namespace {

using ox::sec::password_dialog_t;

// Returns at most 299 characters, as the buffer also holds the terminator; the user box's limit of
// 255 fits.
std::string text_of(HWND hwnd) {
  char buffer[300] = {};
  GetWindowTextA(hwnd, buffer, sizeof buffer);
  return buffer;
}

// Answers check from a script and records the calls.
class scripted_dialog_t : public password_dialog_t {
public:
  using password_dialog_t::password_dialog_t;
  std::deque<int> answers;
  std::vector<std::string> checks;
  int cancels = 0;

  int check(const std::string& user, const std::string& password, void* reserved) override {
    // The suffix makes the exact comparison of checks fail if a non-null reserved pointer arrives.
    checks.push_back(user + "/" + password + (reserved ? " reserved" : ""));
    // An exhausted script accepts: {1, 0} refuses the first check, then accepts the second and any
    // later one.
    const int a = answers.empty() ? 0 : answers.front();
    if (!answers.empty()) answers.pop_front();
    return a;
  }
  void on_cancel() override { ++cancels; }
};

class password_dialog_test : public ::testing::Test {
protected:
  password_dialog_test() {
    owner = CreateWindowExA(0, "STATIC", "owner", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 400, 300, nullptr, nullptr,
                            nullptr, nullptr);
  }
  // The body runs before the members are destroyed, so the owner window goes while the kit still
  // exists.
  ~password_dialog_test() override { DestroyWindow(owner); }

  // Needs the dialog's controls to exist, so it is called from the modal action, not before show.
  void type(scripted_dialog_t& d, const char* user, const char* password) {
    SetWindowTextA(d.imp().user_box->control_, user);
    SetWindowTextA(d.imp().password_box->control_, password);
  }
  void press_ok(scripted_dialog_t& d) { SendMessageA(d.imp().hwnd_, WM_COMMAND, IDOK, 0); }

  plat::testkit::session_t kit{[](const std::string& m) { ADD_FAILURE() << m; }};
  HWND owner = nullptr;
};

TEST_F(password_dialog_test, layout_with_and_without_prompt) {
  scripted_dialog_t with("Log on please", "ana", "");
  ASSERT_NE(with.imp().prompt, nullptr);
  EXPECT_EQ(with.imp().items().size(), 7u);
  EXPECT_EQ(with.imp().prompt->x_, 3);
  EXPECT_EQ(with.imp().prompt->y_, 3);
  EXPECT_EQ(with.imp().prompt->width_, 240);  // 160 asked, stretched to the rows below
  EXPECT_EQ(with.imp().prompt->height_, 26);
  EXPECT_EQ(with.imp().user_box->text_, "ana");
  EXPECT_EQ(with.imp().user_box->max_length_, 255);

  scripted_dialog_t without("", "ana", "");
  EXPECT_EQ(without.imp().prompt, nullptr);
  EXPECT_EQ(without.imp().items().size(), 6u);
  // With no prompt, the user box takes the top position, y = 3, that the prompt has otherwise.
  EXPECT_EQ(without.imp().user_box->y_, 3);
  EXPECT_GT(with.imp().height_, without.imp().height_);
}

TEST_F(password_dialog_test, refused_then_accepted) {
  scripted_dialog_t d("prompt", "ana", "");
  d.answers = {1, 0};
  // Only the difference from this count is checked, so earlier beeps do not matter.
  const unsigned beeps = plat::wnd::beep_count();
  plat::wnd::modal_answer_t answer;
  answer.action = [&](HWND) {
    type(d, "bob", "secret");
    press_ok(d);
  };
  kit.expect_modal("dialog", "^Probe$", "", answer);
  // Runs after the first press was refused: the user name stays, the password is emptied and one
  // beep has sounded.
  kit.when_idle([&] {
    ASSERT_TRUE(IsWindow(d.imp().hwnd_));  // still open
    EXPECT_EQ(text_of(d.imp().user_box->control_), "bob");
    EXPECT_EQ(text_of(d.imp().password_box->control_), "");
    EXPECT_EQ(plat::wnd::beep_count(), beeps + 1);
    SetWindowTextA(d.imp().password_box->control_, "better");
    press_ok(d);
  });
  EXPECT_TRUE(d.show(owner, "Probe"));
  EXPECT_EQ(d.checks, (std::vector<std::string>{"bob/secret", "bob/better"}));
  std::string user, password;
  d.get(user, password);
  EXPECT_EQ(user, "bob");
  EXPECT_EQ(password, "better");
}

TEST_F(password_dialog_test, postponed_answer_refuses_then_accepts) {
  scripted_dialog_t d("prompt", "ana", "");
  // Both presses are postponed; the posted 1 refuses the first and the posted 0 accepts the
  // second.
  d.answers = {2, 2};
  HWND ok = nullptr;
  plat::wnd::modal_answer_t answer;
  answer.action = [&](HWND) {
    ok = d.imp().ok_button->control_;
    type(d, "ana", "one");
    press_ok(d);
  };
  kit.expect_modal("dialog", "^Probe$", "", answer);
  kit.when_idle([&] {
    EXPECT_FALSE(IsWindowEnabled(ok));
    EXPECT_TRUE(password_dialog_t::post_answer(d.imp().hwnd_, 1, "refused by the server"));
  });
  // The refusal is posted in one idle step and its effects are checked in the next, once the
  // dialog has handled it.
  kit.when_idle([&] {
    EXPECT_EQ(text_of(d.imp().prompt->control_), "refused by the server");
    EXPECT_EQ(text_of(d.imp().password_box->control_), "");
    EXPECT_TRUE(IsWindowEnabled(ok));
    SetWindowTextA(d.imp().password_box->control_, "two");
    press_ok(d);
  });
  kit.when_idle([&] { EXPECT_TRUE(password_dialog_t::post_answer(d.imp().hwnd_, 0, "")); });
  EXPECT_TRUE(d.show(owner, "Probe"));
  std::string user, password;
  d.get(user, password);
  EXPECT_EQ(password, "two");
  // The dialog is gone: an answer cannot be posted and is freed by the sender.
  EXPECT_FALSE(password_dialog_t::post_answer(d.imp().hwnd_, 0, "late"));
}

TEST_F(password_dialog_test, cancel_calls_on_cancel_once) {
  scripted_dialog_t d("", "ana", "");
  plat::wnd::modal_answer_t answer;
  answer.action = [&](HWND hwnd) { SendMessageA(hwnd, WM_COMMAND, IDCANCEL, 0); };
  kit.expect_modal("dialog", "^Probe$", "", answer);
  EXPECT_FALSE(d.show(owner, "Probe"));
  EXPECT_EQ(d.cancels, 1);
  EXPECT_TRUE(d.checks.empty());
}

}  // namespace
