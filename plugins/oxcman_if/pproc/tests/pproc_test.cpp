#include "ox/pproc/thread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <stdexcept>

namespace {

using clock_type = std::chrono::steady_clock;

// A thread whose body is a test's lambda; it counts runs and how each ended.
class probe_thread_t : public ox::pproc::thread_t {
public:
  explicit probe_thread_t(std::function<void(probe_thread_t&)> body) : body_(std::move(body)) {}
  ~probe_thread_t() override { stop(); }

  std::atomic<int> runs{0};
  std::atomic<int> stopped{0};   // left by the stop exception
  std::atomic<int> returned{0};  // left normally
  ox::pproc::event_t entered{true};

  using thread_t::check_running;
  using thread_t::check_stop;
  using thread_t::wait_for_objects;
  bool stop_requested_for_test() const { return stop_requested(); }

protected:
  void run() override {
    ++runs;
    entered.set();
    try {
      body_(*this);
    } catch (const ox::pproc::thread_stop_exception_t&) {
      ++stopped;
      throw;
    }
    ++returned;
  }

private:
  std::function<void(probe_thread_t&)> body_;
};

double seconds_since(clock_type::time_point start) {
  return std::chrono::duration<double>(clock_type::now() - start).count();
}

TEST(pproc_thread, stop_exception_passes_handlers_for_ox_and_std_exceptions) {
  static_assert(!std::is_convertible_v<ox::pproc::thread_stop_exception_t*, std::exception*>);
  static_assert(!std::is_convertible_v<ox::pproc::thread_stop_exception_t*, ox::exception_t*>);
  // A body that catches both around its work still ends on stop.
  probe_thread_t t([](probe_thread_t& self) {
    for (;;) {
      try {
        self.check_stop(10000);
      } catch (const ox::exception_t&) {
      } catch (const std::exception&) {
      }
    }
  });
  t.start();
  ASSERT_TRUE(t.entered.wait(5000));
  const auto start = clock_type::now();
  t.stop();
  EXPECT_LT(seconds_since(start), 5.0);  // not the 10 s of the sleep
  EXPECT_EQ(t.stopped, 1);
  EXPECT_FALSE(t.running());
}

TEST(pproc_thread, lifecycle) {
  // stop on a never-started object returns at once
  probe_thread_t idle([](probe_thread_t&) {});
  idle.stop();
  EXPECT_FALSE(idle.running());

  // start twice runs one body; a body that returns leaves the object running until stop
  probe_thread_t t([](probe_thread_t&) {});
  t.start();
  t.start();
  ASSERT_TRUE(t.entered.wait(5000));
  t.stop();
  EXPECT_EQ(t.runs, 1);
  EXPECT_EQ(t.returned, 1);

  // a stopped object starts again; one whose body ended by itself ignores start until stop
  t.entered.reset();
  t.start();
  ASSERT_TRUE(t.entered.wait(5000));
  for (int i = 0; i < 500 && t.returned < 2; ++i) Sleep(10);
  EXPECT_TRUE(t.running());
  t.start();
  t.stop();
  EXPECT_EQ(t.runs, 2);
}

TEST(pproc_thread, request_stop_asks_all_before_any_join) {
  // Two bodies that take 300 ms to notice the stop: asked together, they end together.
  auto slow = [](probe_thread_t& self) {
    for (;;) {
      try {
        self.check_stop(10000);
      } catch (const ox::pproc::thread_stop_exception_t&) {
        Sleep(300);
        throw;
      }
    }
  };
  probe_thread_t a(slow), b(slow);
  a.start();
  b.start();
  ASSERT_TRUE(a.entered.wait(5000) && b.entered.wait(5000));
  const auto start = clock_type::now();
  a.request_stop();
  b.request_stop();
  EXPECT_FALSE(a.running());
  a.stop();
  b.stop();
  EXPECT_LT(seconds_since(start), 0.55);  // one delay, not two
  EXPECT_EQ(a.stopped + b.stopped, 2);

  // a requested stop is joined by a later start, which then runs a new body
  a.entered.reset();
  a.start();
  a.request_stop();
  a.start();
  ASSERT_TRUE(a.entered.wait(5000));
  a.stop();
  EXPECT_EQ(a.runs, 3);
}

TEST(pproc_thread, a_bounded_join_leaves_a_busy_body_running_and_a_later_stop_joins_it) {
  // A body busy with something that does not wait on the stop event (a remote call).
  ox::pproc::event_t release(true);
  probe_thread_t t([&](probe_thread_t& self) {
    release.wait(INFINITE);
    self.check_stop(0);
  });
  EXPECT_TRUE(t.join(0));  // nothing to join
  t.start();
  ASSERT_TRUE(t.entered.wait(5000));
  t.request_stop();
  EXPECT_TRUE(t.stop_requested_for_test());
  const auto start = clock_type::now();
  EXPECT_FALSE(t.join(100));
  EXPECT_GE(seconds_since(start), 0.09);
  EXPECT_LT(seconds_since(start), 2.0);
  release.set();
  EXPECT_TRUE(t.join(5000));
  EXPECT_EQ(t.stopped, 1);
  t.stop();  // joined already: returns at once
  EXPECT_TRUE(t.join(0));
}

TEST(pproc_thread, waits_table) {
  // wait_for_objects: the given event beats the stop; time-out is false; stop alone throws.
  ox::pproc::event_t event(true);
  std::atomic<int> result{-1};
  probe_thread_t t([&](probe_thread_t& self) {
    event.set();
    Sleep(1);
    // both signalled once stop began: the event is reported
    while (self.running()) Sleep(1);
    result = self.wait_for_objects(event, 0) ? 1 : 0;
    event.reset();
    try {
      self.wait_for_objects(event, 0);
    } catch (const ox::pproc::thread_stop_exception_t&) {
      result = result * 10 + 2;
    }
    self.check_running();  // throws: stop has begun
  });
  t.start();
  ASSERT_TRUE(t.entered.wait(5000));
  ASSERT_TRUE(event.wait(5000));
  t.stop();
  EXPECT_EQ(result, 12);
  EXPECT_EQ(t.stopped, 1);

  probe_thread_t quiet([&](probe_thread_t& self) {
    ox::pproc::event_t never(false);
    result = self.wait_for_objects(never, 20) ? 1 : 0;
    self.check_running();  // returns: still running
    self.check_stop(1);    // returns after the time
  });
  quiet.start();
  ASSERT_TRUE(quiet.entered.wait(5000));
  for (int i = 0; i < 500 && quiet.returned < 1; ++i) Sleep(10);
  EXPECT_EQ(result, 0);
  EXPECT_EQ(quiet.returned, 1);
}

TEST(pproc_thread, entry_swallows_body_failures) {
  probe_thread_t t([](probe_thread_t&) { throw std::runtime_error("body failed"); });
  t.start();
  ASSERT_TRUE(t.entered.wait(5000));
  t.stop();
  EXPECT_EQ(t.runs, 1);
}

TEST(pproc_sync, event_modes_and_recursive_sections) {
  ox::pproc::event_t manual(true), automatic(false);
  EXPECT_FALSE(manual.wait(0));
  manual.set();
  EXPECT_TRUE(manual.wait(0));
  EXPECT_TRUE(manual.wait(0));
  manual.reset();
  EXPECT_FALSE(manual.wait(0));
  automatic.set();
  EXPECT_TRUE(automatic.wait(0));
  EXPECT_FALSE(automatic.wait(0));

  ox::pproc::critical_section_t section;
  {
    ox::pproc::critical_section_t::lock_t a(section);
    ox::pproc::critical_section_t::lock_t b(section);  // recursive
  }
  ox::pproc::named_critical_section_t named("");
  named.enter();
  named.enter();
  named.leave();
  named.leave();
  EXPECT_EQ(named.name(), "");
}

}  // namespace
