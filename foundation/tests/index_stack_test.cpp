#include "ox/index_stack.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// Runs the odometer to the end and records the counts at every step (last pushed index first).
std::vector<std::vector<std::int32_t>> run(const std::vector<std::int32_t>& limits) {
  ox::index_stack_t stack;
  for (auto limit : limits) stack.push(limit);
  std::vector<std::vector<std::int32_t>> steps;
  while (stack.running() && steps.size() < 100) {
    steps.push_back(stack.counts());
    stack.increment();
  }
  return steps;
}

TEST(index_stack, counts_like_nested_loops_with_the_first_pushed_innermost) {
  using steps_t = std::vector<std::vector<std::int32_t>>;
  struct case_t {
    std::vector<std::int32_t> limits;
    steps_t expected;
  };
  const case_t cases[] = {
      {{}, {}},
      {{0}, {}},                      // a zero limit does not start the stack
      {{0, 0}, {}},
      {{3}, {{0}, {1}, {2}}},
      {{2, 3}, {{0, 0}, {0, 1}, {1, 0}, {1, 1}, {2, 0}, {2, 1}}},
      {{2, 0}, {{0, 0}, {0, 1}}},     // a zero limit beside another gives its single index 0
      {{-4, 2}, {{0, 0}, {1, 0}}},
      {{1, 1, 1}, {{0, 0, 0}}},
  };
  for (const auto& c : cases) EXPECT_EQ(run(c.limits), c.expected) << c.limits.size();
}

TEST(index_stack, an_empty_stack_becomes_done_on_increment) {
  ox::index_stack_t stack;
  EXPECT_TRUE(stack.done());
  stack.increment();
  EXPECT_TRUE(stack.done());
}

TEST(index_stack, the_largest_limit_wraps_without_overflow) {
  ox::index_t index(INT32_MAX, nullptr);
  index.count = INT32_MAX - 1;
  EXPECT_FALSE(index.increment());
  EXPECT_EQ(index.count, 0);
}

}  // namespace
