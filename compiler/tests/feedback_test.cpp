// Cycle breakers taken out of the signal path, and loops found and cut by the feedback search.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "support/mini_design.h"

namespace {

using pdd_test::mini_system_t;
using testing::ElementsAreArray;

// Runs two tables of small text designs through mini_system_t, one row per test. Each test puts a
// unit line before the design, runs the pass under test and compares its return value, the flow
// breaks and the messages with the row. The first table covers cycle_breakers_apply, which joins
// what was wired to either side of a breaker; the second covers signal_feedback_check, which finds
// loops and cuts them. Both leave their cuts as flow breaks, so a loop already opened by a breaker
// is not reported again.
struct breaker_case_t {
  const char* name;
  const char* design;
  // True once a breaker wired on both sides is taken out, even one wired into itself that leaves
  // no connection behind; false when a side is unwired, the output is missing or there is no
  // breaker.
  bool result;
  // The star follows the driving port. Names are not renumbered: in between_wired_devices C2 goes
  // with the breaker and C3 stays C3.
  const char* connections;  // after the breakers are applied
  const char* flow_breaks;
  // Matched in full and in order, so an empty list demands silence.
  std::vector<std::string> messages;
};

class cycle_breakers : public ::testing::TestWithParam<breaker_case_t> {};

TEST_P(cycle_breakers, leave_the_signal_path) {
  const breaker_case_t& c = GetParam();
  mini_system_t s(std::string("unit x\n") + c.design);
  EXPECT_EQ(s.system.cycle_breakers_apply(), c.result);
  EXPECT_EQ(s.connections_text(), c.connections);
  EXPECT_EQ(s.flow_breaks(), c.flow_breaks);
  EXPECT_THAT(s.messages(), ElementsAreArray(c.messages));
}

// The row's name becomes part of the test's name, so it must be unique in the table and made of
// letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    checks, cycle_breakers,
    ::testing::Values(
        // Y is fed by what fed the breaker; its input no longer counts as a dependency.
        breaker_case_t{"between_wired_devices",
                       "dsp X gain\ndsp Y gain\nvirtual B cycle_break\nwire X.out B.in\nwire B.out Y.in\n"
                       "wire X.out2 Y.in2",
                       true, "C1: X.out* Y.in | C3: X.out2* Y.in2", "Y.in", {}},
        // Two devices fed by the breaker both move, in the order they were on its output.
        breaker_case_t{"fanning_out", "dsp X gain\ndsp Y gain\nvirtual B cycle_break\nwire X.out B.in\nwire B.out Y.in X.in",
                       true, "C1: X.out* X.in Y.in", "X.in Y.in", {}},
        breaker_case_t{"unwired_output", "dsp X gain\nvirtual B cycle_break\nwire X.out B.in\nport B.out source", false,
                       "C1: X.out*", "", {}},
        // The fed ports take over the input's loader-made connection and stay dependent.
        breaker_case_t{"unwired_input", "dsp Y gain\nvirtual B cycle_break\nport B.in sink\nwire B.out Y.in", false,
                       "SC1: Y.in", "", {}},
        breaker_case_t{"both_unwired", "virtual B cycle_break\nport B.in sink\nport B.out source", false, "", "", {}},
        breaker_case_t{"wired_into_itself", "virtual B cycle_break\nwire B.out B.in", true, "", "", {}},
        breaker_case_t{"without_an_output", "dsp X gain\nvirtual B cycle_break\nwire X.out B.in", false,
                       "C1: X.out* B.in", "",
                       {"error: Cycle Breaker needs one input and one output (cycle_break_B) [cycle_break_B]"}},
        breaker_case_t{"other_virtual_devices_stay", "dsp X gain\nvirtual P probe\nwire X.out P.in", false,
                       "C1: X.out* P.in", "", {}}),
    [](const auto& info) { return std::string(info.param.name); });

struct feedback_case_t {
  const char* name;
  const char* design;
  bool breakers_first;
  bool result;
  // Includes cuts made by breakers beforehand: loop_through_an_applied_breaker expects Y.in
  // although the search returns false.
  const char* flow_breaks;
  std::vector<std::string> messages;
};

class feedback : public ::testing::TestWithParam<feedback_case_t> {};

TEST_P(feedback, loops_are_cut_and_reported) {
  const feedback_case_t& c = GetParam();
  mini_system_t s(std::string("unit x\n") + c.design);
  if (c.breakers_first) s.system.cycle_breakers_apply();
  EXPECT_EQ(s.system.signal_feedback_check(), c.result);
  EXPECT_EQ(s.flow_breaks(), c.flow_breaks);
  EXPECT_THAT(s.messages(), ElementsAreArray(c.messages));
  // Once cut, the same design has no loop left.
  EXPECT_FALSE(s.system.signal_feedback_check());
}

// The bracketed path after this text starts with the link that gets cut and then walks round the
// loop: Y.out to X.in, through X to X.out, on to Y.in.
const char* const detected =
    "warning: Feedback cycle detected: insert a Cycle Breaker if you want to control the break location";
// Follows each detected message and names just the two ends of the cut link.
const char* const inserted = "warning: - cycle break auto-inserted (don't worry, signal path is not broken!)";

// In two_loops_over_buses Y.out feeds both X.in and Z.in, but only X.in leads back to Y, over the
// k ports, so Z.in is not cut. Z.out into Z.in2 is a second loop, which makes four messages.
INSTANTIATE_TEST_SUITE_P(
    checks, feedback,
    ::testing::Values(
        // The cut is the link into the device the search reached first.
        feedback_case_t{"two_devices_feeding_each_other",
                        "dsp X gain\ndsp Y gain\nwire X.out Y.in\nwire Y.out X.in",
                        false,
                        true,
                        "X.in",
                        {std::string(detected) + " [gain_Y/out,gain_X/in,gain_X/out,gain_Y/in]",
                         std::string(inserted) + " [gain_Y/out,gain_X/in]"}},
        feedback_case_t{"device_feeding_itself",
                        "dsp X gain\nwire X.out X.in",
                        false,
                        true,
                        "X.in",
                        {std::string(detected) + " [gain_X/out,gain_X/in]", std::string(inserted) + " [gain_X/out,gain_X/in]"}},
        // Loops over every bus count; each closing edge is one loop.
        feedback_case_t{"two_loops_over_buses",
                        "dsp X gain\ndsp Y gain\ndsp Z gain\nwire/klor X.k Y.k\nwire Y.out X.in Z.in\nwire Z.out Z.in2",
                        false,
                        true,
                        "X.in Z.in2",
                        {std::string(detected) + " [gain_Y/out,gain_X/in,gain_X/k,gain_Y/k]",
                         std::string(inserted) + " [gain_Y/out,gain_X/in]",
                         std::string(detected) + " [gain_Z/out,gain_Z/in2]",
                         std::string(inserted) + " [gain_Z/out,gain_Z/in2]"}},
        feedback_case_t{"loop_through_an_applied_breaker",
                        "dsp X gain\ndsp Y gain\nvirtual B cycle_break\nwire X.out B.in\nwire B.out Y.in\nwire Y.out X.in",
                        true,
                        false,
                        "Y.in",
                        {}},
        feedback_case_t{"a_chain_has_no_loop", "dsp X gain\ndsp Y gain\nwire X.out Y.in\nwire X.out2 Y.in2", false,
                        false, "", {}}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
