// Queues: posted and sent messages, other threads, time-outs, quit, timers on the virtual clock,
// nested modal loops and the test kit's answers.
#include "wnd_fixture.h"

#include "ox/exception.h"

#include <atomic>
#include <chrono>
#include <future>
#include <thread>

using namespace wnd_test;
using strings = std::vector<std::string>;

namespace {

// Drives message queues from both ends: tests post, send or time messages, let a loop or the kit
// deliver them, and compare what the handlers recorded. Tests across threads use gui_thread_t,
// which owns a window on a worker thread and needs its handler to answer WM_USER + 99 with
// PostQuitMessage. Most timer tests move the kit's virtual clock, so they take no real time; one
// switches to the real clock and back. Expected failures are caught by an inner session_t with its
// own callback, which keeps them from failing the test itself.
class messages_test : public window_test {};

// The code the timer procedure ends the nested loop with, and so the value run() must return.
constexpr INT_PTR IDOK_for_test = 1;

// A window on its own thread, running a plain message loop until WM_QUIT.
class gui_thread_t {
public:
  // Starts the thread and waits until its window exists. The window is created on the worker
  // because a window's messages are handled by the thread that created it. The handler is
  // installed before the handle is handed over, so the caller's first message already meets it.
  explicit gui_thread_t(handler_t handler) {
    std::promise<HWND> ready;
    auto f = ready.get_future();
    thread_ = std::thread([&ready, handler] {
      HWND h = CreateWindowExA(0, "test_wnd", "worker", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
      handlers()[h] = handler;
      ready.set_value(h);
      MSG m;
      // GetMessageA returns 0 for WM_QUIT, which ends the loop. The window is then destroyed here,
      // as only the thread that created it may do so.
      while (GetMessageA(&m, nullptr, 0, 0)) {
        TranslateMessage(&m);
        DispatchMessageA(&m);
      }
      DestroyWindow(h);
    });
    hwnd = f.get();
  }
  // Asks the worker to stop and waits for it. PostQuitMessage acts on the calling thread's queue,
  // so the quit must come from the handler running on the worker; a handler that ignored WM_USER +
  // 99 would leave join() waiting forever.
  ~gui_thread_t() {
    PostMessageA(hwnd, WM_USER + 99, 0, 0);
    thread_.join();
  }
  HWND hwnd;

private:
  std::thread thread_;
};

TEST_F(messages_test, posted_messages_come_in_order_after_sent_ones_and_quit_ends_the_loop) {
  HWND h = top("t");
  std::vector<UINT> got;
  handlers()[h] = [&](HWND, UINT m, WPARAM, LPARAM) -> std::optional<LRESULT> {
    // Keeps the test's own messages and drops the system's, which lie below WM_USER.
    if (m >= WM_USER) got.push_back(m - WM_USER);
    return std::nullopt;
  };
  PostMessageA(h, WM_USER + 1, 0, 0);
  PostMessageA(h, WM_USER + 2, 0, 0);
  // Within one thread a send calls the procedure directly, so 3 is recorded before the loop has
  // fetched 1 and 2.
  SendMessageA(h, WM_USER + 3, 0, 0);
  PostQuitMessage(5);
  PostMessageA(h, WM_USER + 4, 0, 0);
  MSG m;
  int loops = 0;
  while (GetMessageA(&m, nullptr, 0, 0)) {
    DispatchMessageA(&m);
    ++loops;
  }
  EXPECT_EQ(m.wParam, 5u);
  // The loop turns for 1, 2 and 4: the sent 3 never passes through the queue.
  EXPECT_EQ(loops, 3);  // WM_QUIT waits until the posted messages are gone
  EXPECT_EQ(got, (std::vector<UINT>{3, 1, 2, 4}));
  // The quit was used up by the loop above and is not reported a second time.
  EXPECT_FALSE(PeekMessageA(&m, nullptr, 0, 0, PM_NOREMOVE));
}

TEST_F(messages_test, a_procedure_can_tell_a_posted_message_from_a_sent_one) {
  HWND a = top("a"), b = top("b");
  std::vector<std::string> seen;
  // Serves both windows and writes entries such as "a1 posted": window, number, and how the
  // message came.
  auto record = [&](HWND h, UINT m, WPARAM, LPARAM) -> std::optional<LRESULT> {
    if (m < WM_USER) return std::nullopt;
    seen.push_back(std::string(h == a ? "a" : "b") + std::to_string(m - WM_USER) +
                   (plat::wnd::current_message_posted() ? " posted" : " sent"));
    if (m == WM_USER + 1) SendMessageA(b, WM_USER + 2, 0, 0);  // nested in a posted one
    if (m == WM_USER + 3) {  // a modal loop inside a sent message dispatches posted ones again
      MSG msg;
      while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageA(&msg);
    }
    return 0;
  };
  handlers()[a] = record;
  handlers()[b] = record;
  PostMessageA(a, WM_USER + 1, 0, 0);
  MSG m;
  while (PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE)) DispatchMessageA(&m);
  // Message 4 is queued first but fetched only by the loop inside the handler for 3, so it is
  // recorded after "a3 sent".
  PostMessageA(b, WM_USER + 4, 0, 0);
  SendMessageA(a, WM_USER + 3, 0, 0);
  // Outside any procedure the answer is false again, even after posted and sent messages were
  // nested in each other.
  EXPECT_FALSE(plat::wnd::current_message_posted());
  EXPECT_EQ(seen, (strings{"a1 posted", "b2 sent", "a3 sent", "b4 posted"}));
}

TEST_F(messages_test, filters_by_window_and_range_and_peek_can_leave_messages) {
  HWND a = top("a"), b = top("b");
  PostMessageA(a, WM_USER + 1, 0, 0);
  PostMessageA(b, WM_USER + 2, 0, 0);
  PostMessageA(nullptr, WM_USER + 3, 0, 0);  // a thread message
  MSG m;
  // PM_NOREMOVE leaves the message for b in the queue, where it stays to the end of the test.
  ASSERT_TRUE(PeekMessageA(&m, b, 0, 0, PM_NOREMOVE));
  EXPECT_EQ(m.message, WM_USER + 2);
  // The range filter picks the thread message although it was posted last; the unfiltered call
  // after it takes the oldest, the one for a.
  ASSERT_TRUE(PeekMessageA(&m, nullptr, WM_USER + 3, WM_USER + 3, PM_REMOVE));
  EXPECT_EQ(m.hwnd, nullptr);
  ASSERT_TRUE(PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE));
  EXPECT_EQ(m.message, WM_USER + 1);
  // Nothing is left for a, and the message still waiting for b must not be returned for it.
  EXPECT_FALSE(PeekMessageA(&m, a, 0, 0, PM_REMOVE));
  EXPECT_FALSE(PostMessageA(reinterpret_cast<HWND>(0x4321), WM_USER, 0, 0));
}

TEST_F(messages_test, sending_to_another_thread_waits_for_its_answer_and_serves_sends_back) {
  HWND mine = top("mine");
  std::atomic<DWORD> served_on{0};
  handlers()[mine] = [&](HWND, UINT m, WPARAM w, LPARAM) -> std::optional<LRESULT> {
    if (m == WM_USER + 2) {
      served_on = GetWindowThreadProcessId(mine, nullptr);
      return static_cast<LRESULT>(w * 10);
    }
    return std::nullopt;
  };
  gui_thread_t worker([&](HWND, UINT m, WPARAM w, LPARAM) -> std::optional<LRESULT> {
    // With w = 4 this sends 5 to the test's window, which answers 5 * 10 = 50, and adding 1 gives
    // 51. The test's thread must serve that call while it waits for its own answer, or the two
    // threads would wait for each other.
    if (m == WM_USER + 1) return SendMessageA(mine, WM_USER + 2, w + 1, 0) + 1;  // calls back while we wait
    if (m == WM_USER + 99) PostQuitMessage(0);
    return std::nullopt;
  });
  EXPECT_NE(GetWindowThreadProcessId(worker.hwnd, nullptr), GetWindowThreadProcessId(mine, nullptr));
  EXPECT_EQ(SendMessageA(worker.hwnd, WM_USER + 1, 4, 0), 51);
  EXPECT_EQ(served_on.load(), GetWindowThreadProcessId(mine, nullptr));
}

TEST_F(messages_test, a_thread_inside_a_modal_loop_still_answers_sends) {
  // Atomic because the worker sets it while the test thread polls it. loop_ptr is used only on the
  // worker and needs no such care.
  std::atomic<bool> in_modal{false};
  plat::wnd::modal_loop_t* loop_ptr = nullptr;
  gui_thread_t worker([&](HWND h, UINT m, WPARAM, LPARAM) -> std::optional<LRESULT> {
    if (m == WM_USER + 1) {
      // The loop object lives on the stack of this handler call, so loop_ptr can be used only
      // until run() returns.
      plat::wnd::modal_loop_t loop(h, nullptr);
      loop_ptr = &loop;
      in_modal = true;
      auto code = loop.run();
      in_modal = false;
      return code;
    }
    // The sign shows whether the message was answered while the handler for WM_USER + 1 was still
    // inside run().
    if (m == WM_USER + 2) return in_modal ? 2 : -2;
    if (m == WM_USER + 3) {
      loop_ptr->end(33);
      return 0;
    }
    if (m == WM_USER + 99) PostQuitMessage(0);
    return std::nullopt;
  });
  // Posted, not sent: a send would not return until the modal loop had ended.
  PostMessageA(worker.hwnd, WM_USER + 1, 0, 0);
  // Polls for at least one second in all, 500 times 2 ms, so a broken loop fails the test instead
  // of hanging it.
  for (int i = 0; i < 500 && !in_modal; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(2));
  ASSERT_TRUE(in_modal);
  EXPECT_EQ(SendMessageA(worker.hwnd, WM_USER + 2, 0, 0), 2);
  EXPECT_EQ(SendMessageA(worker.hwnd, WM_USER + 3, 0, 0), 0);
  // end() only asks the loop to finish. The sender gets its 0 before the outer handler has left
  // run(), so the flag is polled again.
  for (int i = 0; i < 500 && in_modal; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(2));
  EXPECT_FALSE(in_modal);
}

TEST_F(messages_test, send_timeouts_report_failure_and_timeout_flags_apply) {
  gui_thread_t worker([&](HWND, UINT m, WPARAM, LPARAM) -> std::optional<LRESULT> {
    if (m == WM_USER + 1) {
      // Sleeps ten times as long as the 30 ms the first call allows, so that call has to time out.
      std::this_thread::sleep_for(std::chrono::milliseconds(300));  // busy, not hung
      return 1;
    }
    if (m == WM_USER + 2) return 7;
    if (m == WM_USER + 99) PostQuitMessage(0);
    return std::nullopt;
  });
  // Starts at a value no handler returns, so the 0 checked below must have been written by the
  // failed call.
  DWORD_PTR result = 99;
  EXPECT_EQ(SendMessageTimeoutA(worker.hwnd, WM_USER + 1, 0, 0, SMTO_BLOCK, 30, &result), 0);
  EXPECT_EQ(GetLastError(), ERROR_TIMEOUT);
  EXPECT_EQ(result, 0u);
  // A thread that is merely busy is waited for when it is not hung.
  EXPECT_NE(SendMessageTimeoutA(worker.hwnd, WM_USER + 2, 0, 0,
                                SMTO_BLOCK | SMTO_ABORTIFHUNG | SMTO_NOTIMEOUTIFNOTHUNG, 0, &result), 0);
  // The 7 comes from the second message, sent with a time-out of 0 while the worker may still be
  // asleep from the first.
  EXPECT_EQ(result, 7u);
}

TEST_F(messages_test, timers_fire_in_order_on_the_virtual_clock) {
  HWND h = top("t");
  std::vector<std::pair<UINT_PTR, std::uint64_t>> fired;
  handlers()[h] = [&](HWND, UINT m, WPARAM w, LPARAM) -> std::optional<LRESULT> {
    // For WM_TIMER, wParam is the timer's id; the clock reading stored beside it shows when the
    // timer fired.
    if (m == WM_TIMER) fired.push_back({w, kit.now()});
    return std::nullopt;
  };
  auto t0 = kit.now();
  SetTimer(h, 1, 100, nullptr);
  SetTimer(h, 2, 150, nullptr);
  kit.run_for(300);
  std::vector<std::pair<UINT_PTR, std::uint64_t>> expected = {
      {1, t0 + 100}, {2, t0 + 150}, {1, t0 + 200}, {1, t0 + 300}, {2, t0 + 300}};
  EXPECT_EQ(fired, expected);
  EXPECT_TRUE(KillTimer(h, 1));
  EXPECT_FALSE(KillTimer(h, 1));
  fired.clear();
  kit.run_for(1000);
  // The clock goes from t0 + 300 to t0 + 1300, and timer 2 fires at 450, 600, 750, 900, 1050 and
  // 1200 after t0; the next, at 1350, lies outside.
  EXPECT_EQ(fired.size(), 6u);  // only timer 2 is left; missed ticks do not pile up
}

TEST_F(messages_test, a_waiting_loop_wakes_for_a_timer_on_the_real_clock) {
  // Switched before SetTimer, so that the 20 ms are measured on the real clock from the start.
  plat::wnd::use_real_clock();
  HWND h = top("t");
  SetTimer(h, 9, 20, nullptr);
  MSG m;
  ASSERT_TRUE(GetMessageA(&m, nullptr, 0, 0));  // nothing else is queued: only the timer can wake it
  EXPECT_EQ(m.message, WM_TIMER);
  EXPECT_EQ(m.wParam, 9u);
  KillTimer(h, 9);
  // Puts the virtual clock back, with the kit's time as its starting value.
  plat::wnd::use_virtual_clock(kit.now());
}

TEST_F(messages_test, thread_timer_procedures_run_inside_a_nested_modal_loop) {
  // Static because the timer procedure is a plain function pointer and cannot capture them.
  static int ticks;
  static plat::wnd::modal_loop_t* loop;
  ticks = 0;
  HWND owner = top("owner", WS_OVERLAPPEDWINDOW | WS_VISIBLE);
  HWND dialog = top("dialog", WS_POPUP | WS_VISIBLE);
  // Without a window the timer belongs to the thread. The id passed in is not used; the one
  // returned is needed for KillTimer at the end.
  UINT_PTR id = SetTimer(nullptr, 0, 250, [](HWND hwnd, UINT m, UINT_PTR, DWORD) {
    EXPECT_EQ(hwnd, nullptr);
    EXPECT_EQ(m, WM_TIMER);
    if (++ticks == 2) loop->end(IDOK_for_test);
  });
  ASSERT_NE(id, 0u);
  const auto t0 = kit.now();
  // The idle steps run one at a time, in order, when the loop has nothing left to do. The first
  // moves the clock to the first tick, the second checks that tick and moves on to the next, which
  // ends the loop.
  kit.when_idle([&] { kit.advance_clock(250); });
  kit.when_idle([&] {
    EXPECT_EQ(ticks, 1);
    EXPECT_FALSE(IsWindowEnabled(owner));  // the owner is disabled while the loop runs
    kit.advance_clock(250);
  });
  {
    plat::wnd::modal_loop_t l(dialog, owner);
    loop = &l;
    EXPECT_EQ(l.run(), IDOK_for_test);
  }
  EXPECT_EQ(ticks, 2);
  // Two steps of 250 make 500, so nothing but the idle steps moved the clock.
  EXPECT_EQ(kit.now(), t0 + 500);
  EXPECT_TRUE(IsWindowEnabled(owner));
  KillTimer(nullptr, id);
}

TEST_F(messages_test, a_modal_loop_ends_on_quit_and_leaves_quit_for_the_outer_loop) {
  HWND dialog = top("dialog", WS_POPUP | WS_VISIBLE);
  kit.when_idle([] { PostQuitMessage(3); });
  plat::wnd::modal_loop_t loop(dialog, nullptr);
  // Nothing called end(), so run() returns 0; quit_seen() tells this apart from a loop ended with
  // code 0.
  EXPECT_EQ(loop.run(), 0);
  EXPECT_TRUE(loop.quit_seen());
  MSG m;
  // The quit must still be in the queue with its exit code 3, or an outer loop would go on
  // running.
  ASSERT_TRUE(PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE));
  EXPECT_EQ(m.message, WM_QUIT);
  EXPECT_EQ(m.wParam, 3u);
}

TEST_F(messages_test, scripted_answers_are_used_in_order_and_unexpected_modal_ui_fails_fast) {
  // The caption pattern is anchored and must fit the whole caption; the text pattern may match a
  // part, as "cannot load" does in "cannot load x.so".
  kit.expect_message_box("^Plugin Error$", "cannot load", 1);
  auto a = plat::wnd::scripted_answer({"message_box", nullptr, "Plugin Error", "cannot load x.so"});
  ASSERT_TRUE(a);
  EXPECT_EQ(a->code, 1);
  HWND dialog = top("Settings", WS_POPUP | WS_VISIBLE);
  bool acted = false;
  // Declared before the scripted answer because the answer's action refers to it.
  plat::wnd::modal_loop_t loop(dialog, nullptr);
  kit.expect_modal("dialog", "Settings", "", {0, {}, [&](HWND h) {
                                                acted = h == dialog;
                                                loop.end(2);
                                              }});
  // The action runs with the dialog's handle and ends the loop with 2, which is returned instead
  // of the 0 in the script.
  EXPECT_EQ(loop.run(plat::wnd::modal_request_t{"dialog", dialog, "Settings", ""}), 2);
  EXPECT_TRUE(acted);
  EXPECT_TRUE(kit.unused_answers().empty());

  // No answer scripted: the test fails with the caption and text instead of waiting.
  std::vector<std::string> failures;
  {
    // Takes over for this block and collects the failure in the vector, so the outer test does not
    // fail by it.
    plat::testkit::session_t inner([&](const std::string& m) { failures.push_back(m); });
    EXPECT_THROW(plat::wnd::scripted_answer({"message_box", nullptr, "Oops", "Disk full"}), ox::exception_t);
  }
  ASSERT_EQ(failures.size(), 1u);
  EXPECT_NE(failures[0].find("\"Oops\": Disk full"), std::string::npos);
}

TEST_F(messages_test, a_loop_with_nothing_to_wait_for_fails_instead_of_hanging) {
  std::vector<std::string> failures;
  plat::testkit::session_t inner([&](const std::string& m) { failures.push_back(m); }, 50);
  MSG m;
  // The queue is empty and no timer is set, so no message could ever come; the exception takes the
  // place of an endless wait.
  EXPECT_THROW(GetMessageA(&m, nullptr, 0, 0), ox::exception_t);
}

TEST_F(messages_test, registered_messages_share_numbers_by_name) {
  UINT a = RegisterWindowMessageA("PRIVATE_PREFS_CHANGED");
  UINT b = RegisterWindowMessageA("tab::WM_CHANGE_PAGE ");
  // Registered messages are numbered from 0xC000 up, clear of the WM_USER range the other tests
  // use.
  EXPECT_GE(a, 0xC000u);
  EXPECT_NE(a, b);
  // Names are compared without regard to case, so this spelling gets the same number.
  EXPECT_EQ(RegisterWindowMessageA("private_prefs_changed"), a);
  EXPECT_NE(RegisterWindowMessageA("tab::WM_CHANGE_PAGE"), b);  // the trailing blank counts
  // 0 reports a refusal: neither an empty name nor one with a line break is given a number.
  EXPECT_EQ(RegisterWindowMessageA(""), 0u);
  EXPECT_EQ(RegisterWindowMessageA("two\nlines"), 0u);
}

}  // namespace
