// Links between processor units found by spreading the designer's unit assignments.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "ox/pdd/design_checks.h"
#include "support/mini_design.h"

namespace {

using pdd_test::mini_system_t;

struct cross_case_t {
  const char* name;
  const char* design;
  std::vector<std::string> messages;  // an error among them aborts the check
};

class cross_wiring : public ::testing::TestWithParam<cross_case_t> {};

TEST_P(cross_wiring, reports_links_between_units) {
  const cross_case_t& c = GetParam();
  mini_system_t s(std::string("unit x\nunit y\n") + c.design);
  s.system.preassignment_check();
  if (c.messages.empty()) {
    s.system.vorn_cross_wiring_check();
  } else {
    EXPECT_THAT([&] { s.system.vorn_cross_wiring_check(); },
                testing::ThrowsMessage<ox::exception_t>("aborted due to above error(s)"));
  }
  EXPECT_THAT(s.messages(), testing::ElementsAreArray(c.messages));
  // The units spread only for the check.
  EXPECT_EQ(s.system.role_find("x")->devices_get().size(), 0u);
}

INSTANTIATE_TEST_SUITE_P(
    checks, cross_wiring,
    ::testing::Values(
        // A is searched first, so B takes x; the link B-C is met from C, naming y first.
        cross_case_t{"chain_between_two_units",
                     "dsp A gain role=x\ndsp B gain\ndsp C gain role=y\nwire A.out B.in\nwire B.out C.in",
                     {"error: Wiring between y and x - use KLOR instead [gain_B/out,gain_C/in]"}},
        cross_case_t{"through_a_klor_pair",
                     "dsp A gain role=x\ndsp B gain\ndsp T transmitter_link_port\ndsp R receiver_link_link_port\n"
                     "dsp C gain role=y\nwire A.out B.in\nwire B.out T.in\nwire/klor T.k R.k\nwire R.out C.in",
                     {}},
        // A part without assigned devices is passed over; later parts are still checked, and the
        // link into the probe counts like any other.
        cross_case_t{"unassigned_part_then_a_probe",
                     "dsp D gain\ndsp E gain\nwire D.out E.in\ndsp A gain role=x\nvirtual P probe role=y\n"
                     "virtual Q cycle_break role=y\nwire A.out P.in Q.in",
                     {"error: Wiring between x and y - use KLOR instead [gain_A/out,probe_P/in]"}},
        // MLOR links join units too; each offending link is named once.
        cross_case_t{"mlor_and_parallel_links",
                     "dsp A gain role=x\ndsp B gain role=y\nwire/mlor A.m B.m\nwire A.out B.in B.in2",
                     {"error: Wiring between x and y - use KLOR instead [gain_A/m,gain_B/m]",
                      "error: Wiring between x and y - use KLOR instead [gain_A/out,gain_B/in]",
                      "error: Wiring between x and y - use KLOR instead [gain_A/out,gain_B/in2]"}},
        cross_case_t{"one_unit", "dsp A gain role=x\ndsp B gain\ndsp C gain role=x\nwire A.out B.in\nwire B.out C.in",
                     {}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(cross_wiring, visitor_needs_a_unit_at_each_edge_it_follows) {
  const ox::graph::graph_t graph(2, {}, true);
  std::vector<ox::pdd::vorn_ci_t*> units(2, nullptr);
  std::vector<ox::graph::edge_t> offending;
  ox::pdd::visitor_crosswiring_t visitor(1, units, offending);
  EXPECT_THAT([&] { visitor.examine_edge({0, 0, 1, 0}, graph); },
              testing::ThrowsMessage<ox::exception_t>("cross_wiring_check: MISSING DEVICE ASSIGNMENT"));
  EXPECT_THROW(visitor.examine_edge({0, 0, 1, 1}, graph), ox::exception_t);  // data beyond the edges
}

}  // namespace
