// The worker thread: start and stop rules, handlers set while it waits and from inside a handler,
// failures carried to the owner, and the wait's limit.
#include "quorin/windows/worker_thread.h"

#include "plat/win32.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using namespace quorin::windows;

// Polls for something another thread brings about: up to 500 tries with 5 ms between them, about
// 2.5 seconds, then one last check after the final sleep. The condition runs on the calling
// thread, so it should read atomics or state the worker guards.
template <class F>
bool eventually(F condition) {
  for (int i = 0; i < 500; ++i) {
    if (condition()) return true;
    Sleep(5);
  }
  return condition();
}

TEST(worker_thread_test, start_and_stop_follow_the_state) {
  worker_thread_t worker;
  // Stopping a worker that was never started does nothing, whereas stopping one that has already
  // finished is refused further down.
  EXPECT_NO_THROW(worker.stop_thread()) << "never started";
  worker.start_thread();
  EXPECT_THROW(worker.start_thread(), quorin::precondition_exception_t);
  // The state is read right after this call, so stop_thread must not return before the thread has
  // ended.
  worker.stop_thread();
  EXPECT_EQ(worker.state(), worker_thread_t::finished);
  try {
    worker.stop_thread();
    ADD_FAILURE();
  } catch (const quorin::precondition_exception_t& e) {
    EXPECT_EQ(e.condition(), "Worker thread is currently not running.");
  }
  worker.start_thread();
  EXPECT_EQ(worker.state(), worker_thread_t::running) << "counts as started from start_thread";
  worker.stop_thread();
  worker_thread_t destroyed_at_once;
  destroyed_at_once.start_thread();  // the destructor ends it
}

TEST(worker_thread_test, handlers_run_for_their_objects_and_can_change_while_it_waits) {
  worker_thread_t worker;
  manual_reset_event_t first(not_signalled), second(not_signalled);
  std::atomic<int> first_calls{0}, second_calls{0}, replaced_calls{0};
  worker.set_handler(&first, [&](worker_thread_t& w, worker_thread_event_args_t&) {
    // A manual-reset event stays signalled until it is reset; without this the next wait would
    // return at once and call the handler again.
    first.reset_event();
    if (++first_calls == 1) {
      // Registering from inside a handler does not block.
      w.set_handler(&second, [&](worker_thread_t&, worker_thread_event_args_t&) {
        second.reset_event();
        ++second_calls;
      });
    }
  });
  worker.start_thread();
  first.signal_event(true);
  ASSERT_TRUE(eventually([&] { return first_calls == 1; }));
  // The worker may already be waiting on its earlier set of objects, so this passes if the wait
  // also takes in the object added since.
  second.signal_event(true);
  ASSERT_TRUE(eventually([&] { return second_calls == 1; })) << "a handler added while the worker waits";
  // Handlers are keyed by the object's address, so a second registration for the same event takes
  // the place of the first.
  worker.set_handler(&first, [&](worker_thread_t&, worker_thread_event_args_t&) {
    first.reset_event();
    ++replaced_calls;
  });
  first.signal_event(true);
  ASSERT_TRUE(eventually([&] { return replaced_calls == 1; }));
  EXPECT_EQ(first_calls, 1) << "replaced, not added";
  // The worker is declared before the events and counters and so is destroyed after them. Stopping
  // it here ends the thread while everything its handlers refer to still exists.
  worker.stop_thread();
}

TEST(worker_thread_test, failures_reach_the_owner_at_its_next_start_or_stop) {
  struct case_t {
    const char* what;
    std::function<void()> fail;
    const char* text;
  };
  const case_t cases[] = {
      {"ours", [] { throw quorin::exception_t("void handler()", "Handler failed."); }, "Error: Handler failed."},
      {"foreign", [] { throw std::runtime_error("bad thing"); }, "bad thing"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    worker_thread_t worker;
    manual_reset_event_t trigger(not_signalled);
    // The handler throws without resetting the event: the exception ends the thread, so there is
    // no further wait to wake.
    worker.set_handler(&trigger, [&](worker_thread_t&, worker_thread_event_args_t&) { c.fail(); });
    worker.start_thread();
    trigger.signal_event(true);
    ASSERT_TRUE(eventually([&] { return worker.state() == worker_thread_t::failed; }));
    // Stop is tried first, then start. Both must throw, which shows that reporting the failure
    // once does not clear it.
    for (int i = 0; i < 2; ++i) {
      try {
        if (i == 0) {
          worker.stop_thread();
        } else {
          worker.start_thread();
        }
        // Unlike FAIL(), this does not return, so the second round still runs.
        ADD_FAILURE();
      } catch (const quorin::composite_exception_t& e) {
        const std::string text = e.what();
        // The text must hold the worker's own message, the nested marker and the handler's
        // original message, whether that exception was the library's or a standard one.
        EXPECT_NE(text.find("Error: Worker thread raised an exception."), std::string::npos) << text;
        EXPECT_NE(text.find(std::string("Nested Exception: ")), std::string::npos) << text;
        EXPECT_NE(text.find(c.text), std::string::npos) << text;
      }
    }
  }
}

TEST(worker_thread_test, a_wait_holds_at_most_64_objects) {
  worker_thread_t worker;
  // The worker is given the events' addresses. Holding them by unique_ptr keeps those addresses
  // fixed when the vector grows.
  std::vector<std::unique_ptr<manual_reset_event_t>> events;
  // A Win32 wait takes at most 64 objects. Here 62 handlers are accepted and the next is refused,
  // so two of the places are not open to callers.
  for (int i = 0; i < 62; ++i) {
    events.push_back(std::make_unique<manual_reset_event_t>(not_signalled));
    worker.set_handler(events.back().get(), {});
  }
  manual_reset_event_t one_more(not_signalled);
  EXPECT_THROW(worker.set_handler(&one_more, {}), quorin::precondition_exception_t);
  EXPECT_NO_THROW(worker.set_handler(events.front().get(), {})) << "replacing is not adding";
  // Starting with all places taken shows that the full set can really be waited on.
  worker.start_thread();
  worker.stop_thread();
}

TEST(worker_thread_test, short_and_composite_exception_texts) {
  const quorin::exception_t inner("void f()", "Inner.");
  EXPECT_STREQ(inner.what(), "Error: Inner.\nFunction: void f()");
  // The outer text ends with the complete text of the inner exception, its function line included.
  const quorin::composite_exception_t outer("void g()", "Outer.", inner);
  EXPECT_STREQ(outer.what(), "Error: Outer.\nFunction: void g()\nNested Exception: Error: Inner.\nFunction: void f()");
  EXPECT_STREQ(outer.nested().what(), inner.what());
}

TEST(worker_thread_test, event_waits_and_states) {
  manual_reset_event_t event(not_signalled);
  EXPECT_EQ(event.check_state(), waitable_handle_state_t::not_signalled);
  EXPECT_EQ(event.wait_until_signalled(10), waitable_operation_result_t::timed_out);
  event.signal_event(true);
  EXPECT_EQ(event.check_state(), waitable_handle_state_t::signalled);
  // A limit of 0 tests the event without waiting. The event is manual-reset, so this successful
  // wait leaves it signalled for the wait on two objects below.
  EXPECT_EQ(event.wait_until_signalled(0), waitable_operation_result_t::signalled);
  EXPECT_THROW(event.wait_until_signalled(-1), quorin::precondition_exception_t);
  manual_reset_event_t other(not_signalled);
  // The result is the object that was signalled, not the first in the list.
  EXPECT_EQ(waitable_handle_t::wait_until_any_signalled({&other, &event}), &event);
  event.reset_event();
  EXPECT_EQ(event.check_state(), waitable_handle_state_t::not_signalled);
  EXPECT_TRUE(os_version_info_t(6, 1).at_least(os_version_info_t(6, 0)));
  // The major number decides first: 5.2 is below 6.0 although its minor number is larger.
  EXPECT_FALSE(os_version_info_t(5, 2).at_least(os_version_info_t(6, 0)));
}

}  // namespace
