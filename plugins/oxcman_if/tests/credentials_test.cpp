#include "host_fixture.h"

#include "oxcman/credentials.h"

#include "ox/sec/password_dialog.h"
#include "ox/sha0.h"
#include "plat/dialog.h"
#include "plat/window.h"

#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <thread>

namespace {

using namespace oxcman;

std::string text_of(HWND hwnd) {
  char buffer[300] = {};
  GetWindowTextA(hwnd, buffer, sizeof buffer);
  return buffer;
}

// A polling thread's side: asks until it gets a pair, waiting on its own event in between.
struct waiter_t {
  credential_store_t& store;
  std::string user, hash_word;
  ox::pproc::event_t event{false};
  std::atomic<int> wakes{0};
  std::thread thread;

  waiter_t(credential_store_t& s, std::string tried_user = "", std::string tried_hash = "")
      : store(s), user(std::move(tried_user)), hash_word(std::move(tried_hash)) {
    thread = std::thread([this] {
      while (!store.next_credentials(user, hash_word, &event)) {
        event.wait(INFINITE);
        ++wakes;
      }
    });
  }
  ~waiter_t() {
    if (thread.joinable()) thread.join();
  }
};

void wait_until(const std::function<bool()>& condition) {
  for (int i = 0; i < 5000 && !condition(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  ASSERT_TRUE(condition());
}

class credentials_test : public oxcman_test::host_fixture {
protected:
  // Scripts the next dialog: checks its prompt and user name, then types and confirms (or cancels
  // when password is null). `inside` runs first, while the dialog is open.
  void expect_dialog(const std::string& prompt, const std::string& user, const char* typed_user,
                     const char* password, std::function<void()> inside = nullptr) {
    plat::wnd::modal_answer_t answer;
    answer.action = [=](HWND dialog) {
      if (inside) inside();
      EXPECT_EQ(text_of(GetDlgItem(dialog, 256)), prompt);
      HWND user_box = GetDlgItem(dialog, 258);
      EXPECT_EQ(text_of(user_box), user);
      if (!password) {
        SendMessageA(dialog, WM_COMMAND, IDCANCEL, 0);
        return;
      }
      SetWindowTextA(user_box, typed_user);
      SetWindowTextA(GetDlgItem(dialog, 260), password);
      SendMessageA(dialog, WM_COMMAND, IDOK, 0);
    };
    kit.expect_modal("dialog", "^authorization required$", "", answer);
  }

  bool prompt() {
    fun::event_t event;
    host.prepare(event);
    return store.prompt(&event);
  }

  credential_store_t store;
  const std::string ask = "Enter username and password to control the system.";
  const std::string again = "You already tried that. Try a different username and password.";
};

TEST_F(credentials_test, credentials_from_connect_need_no_dialog) {
  store.set_credentials("ana", "h1");
  std::string user, hash;
  EXPECT_TRUE(store.next_credentials(user, hash, nullptr));
  EXPECT_EQ(user, "ana");
  EXPECT_EQ(hash, "h1");
  EXPECT_FALSE(store.prompt_requested());
  EXPECT_TRUE(prompt());  // nothing asked: no dialog
  // Refused by the server: asked again with the refused pair, which is now tried.
  ox::pproc::event_t event(false);
  EXPECT_FALSE(store.next_credentials(user, hash, &event));
  EXPECT_TRUE(store.prompt_requested());
  EXPECT_EQ(store.waiting_count(), 1u);
  store.set_credentials("ana", "h1");  // a new connect forgets tried pairs and waiters
  EXPECT_EQ(store.waiting_count(), 0u);
  EXPECT_FALSE(store.prompt_requested());
  user.clear();
  hash.clear();
  EXPECT_TRUE(store.next_credentials(user, hash, nullptr));
  EXPECT_FALSE(event.wait(0));
}

TEST_F(credentials_test, three_targets_without_credentials_share_one_dialog) {
  store.set_credentials("", "");
  std::vector<std::unique_ptr<waiter_t>> waiters;
  for (int i = 0; i < 3; ++i) waiters.push_back(std::make_unique<waiter_t>(store));
  wait_until([&] { return store.waiting_count() == 3; });
  expect_dialog(ask, "defaultuser", "ana", "pw");
  EXPECT_TRUE(prompt());
  EXPECT_TRUE(kit.unused_answers().empty());
  const std::string hash = ox::password_hash("ana", "pw");
  for (auto& w : waiters) {
    w->thread.join();
    EXPECT_EQ(w->wakes, 1);
    EXPECT_EQ(w->user, "ana");
    EXPECT_EQ(w->hash_word, hash);
  }
  EXPECT_FALSE(store.prompt_requested());
  EXPECT_TRUE(prompt());  // the next tick shows nothing
}

TEST_F(credentials_test, a_pair_that_failed_is_refused_in_the_dialog) {
  const std::string refused = ox::password_hash("ana", "old");
  store.set_credentials("ana", refused);
  waiter_t w(store, "ana", refused);  // its log-on with the current pair was refused
  wait_until([&] { return store.waiting_count() == 1; });
  expect_dialog(ask, "ana", "ana", "old");
  expect_dialog(again, "ana", "ANA", "old");  // same hash word, but another user text: accepted
  EXPECT_TRUE(prompt());
  w.thread.join();
  EXPECT_EQ(w.user, "ANA");
  EXPECT_EQ(w.hash_word, refused);
  EXPECT_EQ(w.wakes, 1);
}

TEST_F(credentials_test, cancel_leaves_the_threads_waiting) {
  store.set_credentials("", "");
  ox::pproc::event_t event(false);
  std::string user, hash;
  EXPECT_FALSE(store.next_credentials(user, hash, &event));
  expect_dialog(ask, "defaultuser", "", nullptr);
  EXPECT_FALSE(prompt());
  EXPECT_FALSE(store.prompt_requested());
  EXPECT_FALSE(event.wait(0));
  EXPECT_TRUE(prompt());
}

TEST_F(credentials_test, sixty_four_threads_woken_once_and_never_blocked_by_the_open_dialog) {
  store.set_credentials("", "");
  std::vector<std::unique_ptr<waiter_t>> waiters;
  for (int i = 0; i < 64; ++i) waiters.push_back(std::make_unique<waiter_t>(store));
  wait_until([&] { return store.waiting_count() == 64; });
  ox::pproc::event_t late_event(false);
  bool nested = false;
  expect_dialog(ask, "defaultuser", "ops", "pw", [&] {
    for (auto& w : waiters) EXPECT_EQ(w->wakes, 0);
    // A thread asking meanwhile is answered at once: the open dialog holds no lock.
    auto late = std::async(std::launch::async, [&] {
      std::string u = "x", h = "y";
      return store.next_credentials(u, h, &late_event);
    });
    ASSERT_EQ(late.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    EXPECT_FALSE(late.get());
    // A timer tick inside the dialog answers at once without a second dialog.
    nested = prompt();
    for (auto& w : waiters) EXPECT_EQ(w->wakes, 0);
  });
  EXPECT_TRUE(prompt());
  EXPECT_TRUE(nested);
  for (auto& w : waiters) {
    w->thread.join();
    EXPECT_EQ(w->wakes, 1);
    EXPECT_EQ(w->user, "ops");
  }
  EXPECT_TRUE(late_event.wait(0));  // the thread that came during the dialog is woken too
  EXPECT_FALSE(store.prompt_requested());
  EXPECT_TRUE(prompt());
}

}  // namespace
