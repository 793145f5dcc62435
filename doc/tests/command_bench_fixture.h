// The command bench as a test fixture, with the check every document command passes: one named
// step in the history, and one undo gives back the document byte for byte.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "command_bench.h"
#include "ox/console.h"
#include "plat/testkit.h"

namespace doc_test {

class bench_test_t : public ::testing::Test {
protected:
  // Runs the change, expects exactly one new step named so, undoes it and compares the dumps;
  // the change is redone afterwards so that the test can look at its result.
  void expect_one_step(const std::string& step, const std::function<void()>& change) {
    const std::string before = bench.dump();
    const std::size_t steps = bench.steps();
    change();
    const std::string after = bench.dump();
    ASSERT_EQ(bench.steps(), steps + 1) << "no step for " << step;
    EXPECT_EQ(bench.last_step(), step);
    bench.undo();
    EXPECT_EQ(bench.dump(), before) << "undo of " << step;
    bench.db.redo();
    bench.settle();
    EXPECT_EQ(bench.dump(), after) << "redo of " << step;
  }
  // Runs the change and expects the document and history as they were.
  void expect_no_change(const std::function<void()>& change) {
    const std::string before = bench.dump();
    const std::size_t steps = bench.steps();
    change();
    EXPECT_EQ(bench.steps(), steps);
    EXPECT_EQ(bench.dump(), before);
  }

  // Console lines written while the function runs.
  template <class F>
  static std::string console_of(F&& run) {
    ox::console.flush();
    ::testing::internal::CaptureStdout();
    run();
    ox::console.flush();
    return ::testing::internal::GetCapturedStdout();
  }

  plat::testkit::session_t kit{[](const std::string& m) { ADD_FAILURE() << m; }};
  command_bench_t bench{kit};
};

}  // namespace doc_test
