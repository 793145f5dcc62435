/*
 * Checks the text and state that a connection status reports, and the registry that lists the
 * living statuses. Time comes from the test kit's clock, which moves only when a test advances it,
 * so the five-second limit can be hit to the millisecond without waiting.
 */
#include "oxcman/connection_status.h"

#include "plat/testkit.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

using namespace connection_status;

class connection_status_test : public ::testing::Test {
protected:
  // Whatever the kit complains about is turned into a failure of the running test.
  plat::testkit::session_t kit{[](const std::string& m) { ADD_FAILURE() << m; }};
};

TEST_F(connection_status_test, busy_states_spin_and_turn_to_warning_after_five_silent_seconds) {
  struct case_t {
    std::int32_t state;
    const char* fresh;   // described at once (first spinner character "-")
    const char* silent;  // after 5001 ms without a sign of life
  };
  const case_t cases[] = {
      {idle, "idle", "idle"},
      {discovering, "discovering -", "warning"},
      {connecting, "connecting -", "warning"},
      {authorizing, "authorizing -", "warning"},
      {connected, "connected -", "warning"},
      {error, "error", "warning"},
      {invalid, "invalid", "invalid"},
  };
  for (const case_t& c : cases) {
    SCOPED_TRACE(c.state);
    // A new status per row, so the spinner starts at "-" and no silence carries over from the row
    // before.
    shared_t status("amp");
    status.set_state(c.state);
    std::string text;
    status.describe(text);
    EXPECT_EQ(text, c.fresh);
    kit.advance_clock(5000);
    EXPECT_NE(status.describe(text), warning);  // 5000 ms is not yet more than 5000
    kit.advance_clock(1);
    status.describe(text);
    EXPECT_EQ(text, c.silent);
    status.touch();
    EXPECT_NE(status.describe(text), warning);
  }
}

TEST_F(connection_status_test, spinner_turns_one_step_per_describe) {
  shared_t status("amp");
  status.set_state(connecting);
  std::string text;
  // The clock stands still here: the spinner moves with the calls, not with time, and the fifth
  // call is back at the first of four characters.
  const char* const expected[] = {"connecting -", "connecting \\", "connecting |", "connecting /", "connecting -"};
  for (const char* e : expected) {
    EXPECT_EQ(status.describe(text), connecting);
    EXPECT_EQ(text, e);
  }
}

TEST_F(connection_status_test, registry_lists_statuses_in_creation_order_while_they_live) {
  registry_t& r = registry();
  // The registry is shared by the whole process, so positions are counted from what it already
  // holds.
  const std::size_t before = r.statuses.size();
  auto a = std::make_unique<shared_t>("a");
  auto b = std::make_unique<shared_t>("b");
  auto c = std::make_unique<shared_t>("c");
  b.reset();
  ASSERT_EQ(r.statuses.size(), before + 2);
  EXPECT_EQ(r.statuses[before]->name(), "a");
  EXPECT_EQ(r.statuses[before + 1]->name(), "c");
  a.reset();
  c.reset();
  EXPECT_EQ(r.statuses.size(), before);
}

}  // namespace
