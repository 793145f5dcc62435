// The sample-format check along the links, with formats resolved through inputs and sources.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "support/mini_design.h"

namespace {

using pdd_test::mini_system_t;

struct format_case_t {
  const char* name;
  const char* design;
  std::vector<std::string> messages;
  const char* exception = nullptr;  // the check ends with this text
};

class signal_format_check : public ::testing::TestWithParam<format_case_t> {};

TEST_P(signal_format_check, reports_inputs_that_cannot_take_their_source) {
  const format_case_t& c = GetParam();
  mini_system_t s(std::string("unit u\n") + c.design);
  if (c.exception)
    EXPECT_THAT([&] { s.system.signal_format_check(); }, testing::ThrowsMessage<ox::exception_t>(c.exception));
  else
    s.system.signal_format_check();
  EXPECT_THAT(s.messages(), testing::ElementsAreArray(c.messages));
}

INSTANTIATE_TEST_SUITE_P(
    checks, signal_format_check,
    ::testing::Values(
        format_case_t{"fixed_into_float",
                      "dsp A converter_float_to_fix\ndsp B gain\nwire A.out B.in",
                      {"error: Cannot connect fixed-point signal to floating-point port (gain_B/in) "
                       "[converter_float_to_fix_A/out,gain_B/in]"}},
        format_case_t{"float_or_fixed_into_float", "dsp A receiver_stream\ndsp B gain\nwire A.out B.in", {}},
        // The pass-through's input takes fixed-point from A, so its output sends fixed-point on;
        // B is listed first, yet the links are checked in signal order.
        format_case_t{"resolved_through_an_input",
                      "dsp B gain\ndsp T transfer_local\ndsp A converter_float_to_fix\n"
                      "wire A.out T.in\nwire T.out B.in",
                      {"error: Cannot connect fixed-point signal to floating-point port (gain_B/in) "
                       "[transfer_local_T/out,gain_B/in]"}},
        format_case_t{"open_input_sends_either",
                      "dsp T transfer_local\ndsp B converter_fix_to_float\nport T.in sink\nwire T.out B.in", {}},
        // A four-channel bus input fed by a one-channel output: only the first position is compared.
        format_case_t{"destination_with_more_positions",
                      "dsp A converter_float_to_fix\ndsp R receiver_external_port channel_count=4\n"
                      "dsp B converter_fix_to_float\nwire/mlor A.m R.m\nwire R.output_1 B.in",
                      {}},
        // output_5 follows channel 4 of a two-channel input.
        format_case_t{"input_position_out_of_range",
                      "dsp R receiver_external_port channel_count=2\ndsp B gain\nport/mlor R.m sink\n"
                      "wire R.output_5 B.in",
                      {},
                      "signal format check: receiver_external_port_R/output_5/0 follows position 4 of "
                      "receiver_external_port_R/m, which has 2"},
        // The input is wired, but from a device the check does not follow.
        format_case_t{"input_fed_from_outside",
                      "virtual P probe\ndsp T transfer_local\ndsp B gain\nwire P.out T.in\nwire T.out B.in",
                      {},
                      "signal format check: should already have traversed transfer_local_T/in"}),
    [](const auto& info) { return std::string(info.param.name); });

// A loop cut at one input is checked without the cut link, so it sorts.
TEST(signal_format_check, cut_loop) {
  mini_system_t s("unit u\ndsp A converter_float_to_fix\ndsp B gain\nwire A.out B.in\nwire B.out A.in");
  ASSERT_TRUE(s.system.signal_feedback_check());
  ASSERT_EQ(s.flow_breaks(), "A.in");
  s.system.signal_format_check();
  EXPECT_THAT(s.messages(), testing::Contains("error: Cannot connect fixed-point signal to floating-point port "
                                              "(gain_B/in) [converter_float_to_fix_A/out,gain_B/in]"));
}

}  // namespace
