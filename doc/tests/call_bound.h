// A bound on calls into the code under test that could loop without end (a dispatch that comes
// back to itself): a call that has not returned within the bound ends the test program at once,
// saying which test it was in and what the call was, instead of looping until ctest's time-out.
// A loop inside the code under test cannot be broken from the test's own thread.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>

namespace doc_test {

class call_bound_t {
public:
  // Generous: a call that loops is caught in this time, one that works returns in milliseconds
  // however busy the machine.
  explicit call_bound_t(std::chrono::seconds bound = std::chrono::seconds(30)) : bound_(bound) {
    if (const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info())
      test_ = std::string(test->test_suite_name()) + "." + test->name();
    watcher_ = std::thread([this] { watch(); });
  }
  ~call_bound_t() {
    {
      std::lock_guard lock(mutex_);
      stop_ = true;
    }
    changed_.notify_all();
    watcher_.join();
  }
  call_bound_t(const call_bound_t&) = delete;
  call_bound_t& operator=(const call_bound_t&) = delete;

  // Runs the call, described by `what`, under the bound; gives what it returns.
  template <class F>
  decltype(auto) operator()(const std::string& what, F&& call) {
    struct armed_t {
      call_bound_t& bound;
      armed_t(call_bound_t& b, const std::string& what) : bound(b) { bound.set(what); }
      ~armed_t() { bound.set(std::string()); }
    } armed(*this, what);
    return call();
  }

private:
  void set(const std::string& what) {
    {
      std::lock_guard lock(mutex_);
      what_ = what;
      deadline_ = std::chrono::steady_clock::now() + bound_;
    }
    changed_.notify_all();
  }
  void watch() {
    std::unique_lock lock(mutex_);
    while (!stop_) {
      if (what_.empty()) {
        changed_.wait(lock);
      } else if (std::chrono::steady_clock::now() < deadline_) {
        changed_.wait_until(lock, deadline_);
      } else {
        std::fprintf(stderr, "%s: %s did not return within %lld s: it loops; the test program ends here\n",
                     test_.c_str(), what_.c_str(), static_cast<long long>(bound_.count()));
        std::fflush(stderr);
        std::_Exit(1);
      }
    }
  }

  std::chrono::seconds bound_;
  std::string test_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::string what_;  // empty while no call runs
  std::chrono::steady_clock::time_point deadline_;
  bool stop_ = false;
  std::thread watcher_;  // last: it starts once the rest is made
};

}  // namespace doc_test
