// The folder watch: its failures, and a change made while the handlers run is not lost.
#include "quorin/brevik/directory_monitor.h"

#include "plat/testkit.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

namespace {

using quorin::brevik::directory_changed_event_args_t;
using quorin::brevik::directory_monitor_t;
using quorin::brevik::directory_monitor_thread_t;

// Returns the text of a quorin exception, or "no failure" if f returns normally. Other exception
// types pass through and fail the test.
std::string failure_of(const std::function<void()>& f) {
  try {
    f();
  } catch (const quorin::exception_t& e) {
    return e.text();
  }
  return "no failure";
}

}  // namespace

TEST(directory_monitor, failures_carry_their_texts) {
  plat::testkit::session_t kit{[](const std::string& m) { ADD_FAILURE() << m; }};
  EXPECT_EQ(failure_of([&] { directory_monitor_t m(kit.folder() + "/missing"); }), "Could not get change notification.");
  directory_monitor_t monitor(kit.folder());
  // Nothing has been written since the watch began, so re-arming is refused.
  EXPECT_EQ(failure_of([&] { monitor.find_next_change_notification(); }), "Change notification is not currently signalled.");
}

TEST(directory_monitor, a_write_during_a_handler_signals_again) {
  plat::testkit::session_t kit{[](const std::string& m) { ADD_FAILURE() << m; }};
  const std::string file = kit.folder() + "/f.py";
  // The file exists before the watch starts, so the later writes change an existing file.
  std::ofstream(file) << "0";
  // Declared before the thread object and so destroyed after it, because the handler uses it by
  // reference.
  std::atomic<int> calls{0};
  directory_monitor_thread_t thread(kit.folder());
  thread.add_directory_changed_handler([&](directory_monitor_thread_t& t, directory_changed_event_args_t& args) {
    EXPECT_EQ(args.folder, t.folder());
    // Only the first call writes; if each did, every call would cause the next.
    if (calls.fetch_add(1) == 0) std::ofstream(file) << "written while the first call runs";
  });
  thread.start_thread();
  std::ofstream(file) << "1";
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (calls.load() < 2 && std::chrono::steady_clock::now() < end) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  thread.stop_thread();
  // At least two, not exactly two: a single write may be signalled more than once.
  EXPECT_GE(calls.load(), 2);
}
