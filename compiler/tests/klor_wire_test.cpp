// KLOR channel wiring: which channels a KLOR keeps, which unit each source and sink traces to, and
// the rerouting that leaves every sink on its source's connection.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "support/klor_design.h"
#include "support/mini_design.h"

namespace {

using pdd_test::klor_device;
using pdd_test::mini_system_t;

// Each row feeds one design to the passes and states what must come out. A row that sets thrown is
// checked for its exception and messages alone, so connections, channels or remote_sinks given
// there would go unnoticed.
struct wire_case_t {
  const char* name;
  std::string design;
  // Compared in full and in order; an empty list means that nothing may be logged. An error here
  // need not mean a throw: sink_on_two_units logs an error and still finishes, while
  // source_on_two_units logs one and aborts.
  std::vector<std::string> messages;
  const char* thrown = "";       // by KLOR pass 1
  // A star follows the port that drives a connection: "C1: A.out* B.in" has A.out driving B.in.
  // The order within the text counts too, so a rerouted sink must also land in the expected place.
  const char* connections = "";  // after KLOR pass 1, unwired ones marked "~"
  // What is left after deletions and merges: three channels with one undriven input leave 2. With
  // 0 left, remote_sinks is an empty list, not a list holding one empty string.
  std::int32_t channels = 0;     // the ring's channel count after wiring
  // Remote sinks with the unit each traced to ("-": none), channel by channel.
  std::vector<std::string> remote_sinks = {};
  // Needed for a net that has sinks but no driver: with A.out detached, K.input_1 and B.in2 stay
  // on one net that nothing drives, so channel 1 counts as undriven although its input is wired.
  const char* detached = "";  // a port taken off its connection before the passes
};

// GoogleTest finds this function by argument-dependent lookup, so it must stay in the namespace of
// wire_case_t. Without it a failing row would be printed as raw bytes instead of its name.
void PrintTo(const wire_case_t& c, std::ostream* out) {
  *out << c.name;
}

class klor_wire : public ::testing::TestWithParam<wire_case_t> {};

TEST_P(klor_wire, cleans_traces_and_reroutes_channels) {
  const wire_case_t& c = GetParam();
  mini_system_t s(c.design);
  // Has to happen before the passes, which work on the nets as they find them. An empty string
  // leaves the design as loaded.
  if (*c.detached) s.port(c.detached).connection_set(nullptr);
  if (*c.thrown) {
    // The whole text must match, and the check also fails if nothing is thrown. The passes run
    // inside this statement, so the messages compared next are those logged up to the throw.
    EXPECT_THAT([&] { pdd_test::klor_passes_0_1(s.system); },
                testing::ThrowsMessage<ox::exception_t>(c.thrown));
    EXPECT_THAT(s.messages(), testing::ElementsAreArray(c.messages));
    return;
  }
  pdd_test::klor_passes_0_1(s.system);
  EXPECT_THAT(s.messages(), testing::ElementsAreArray(c.messages));
  EXPECT_EQ(s.connections_text(true), c.connections);
  // ASSERT ends the test if there is no ring, because front() on an empty ring set would be
  // undefined.
  ASSERT_EQ(s.system.ring_set->size(), 1u);
  const ox::pdd::ring_t& ring = *s.system.ring_set->front();
  // The count is stored apart from the channel list, so both are checked: deleting a channel has
  // to lower the one and shorten the other.
  EXPECT_EQ(ring.channel_count, c.channels);
  EXPECT_EQ(ring.channels.size(), static_cast<std::size_t>(c.channels));
  std::vector<std::string> remote;
  for (const auto& channel : ring.channels) {
    std::string text;
    // Sinks are joined by spaces, and one traced to no unit shows "-", as in "B.in@y T.in@-". A
    // sink on its source's own unit is not remote: in all_sinks_local D.in shares unit x with
    // A.out, so channel 1 gives an empty text.
    for (const auto& [sink, unit] : channel.remote_sinks)
      text += (text.empty() ? "" : " ") + pdd_test::port_name(sink) + "@" + (unit ? unit->name : "-");
    // A channel without remote sinks still adds its empty text, which keeps the positions in step
    // with the channels.
    remote.push_back(text);
  }
  EXPECT_EQ(remote, c.remote_sinks);
  // The sinks now hang on their sources' connections, so no KLOR port may still be on a net,
  // including the ports of deleted channels.
  for (const ox::pdd::port_t* port : s.device("K").ports) EXPECT_EQ(port->connection, nullptr) << port->ruid;
}

// A sits on unit x and B on unit y, so a channel from A to B crosses units and its sink is remote.
// The final newline matters because the rows append further design lines.
const std::string two_units = "unit x\nunit y\ndsp A gain role=x\ndsp B gain role=y\n";

// Row names become test names, so they must be unique and made of letters, digits and underscores.
// As an example of a merge, in one_signal_on_two_inputs A.out feeds input_1 and input_3: channel 3
// goes, C.in joins B.in on C1, and three channels become two.
INSTANTIATE_TEST_SUITE_P(
    klor, klor_wire,
    ::testing::Values(
        // The sinks of an undriven channel's output each keep a connection that carries nothing.
        wire_case_t{"undriven_input",
                    two_units + klor_device("K", 3) +
                        "wire A.out K.input_1\nwire A.out2 K.input_2\nwire K.output_1 B.in\n"
                        "wire K.output_2 B.in2\nwire K.output_3 B.in3 B.in4\n",
                    {"warning: KLOR: unwired input port - deleting channel 3 [klor_K]"},
                    "",
                    "C1: A.out* B.in | C2: A.out2* B.in2 | SC2~: B.in3 | SC3~: B.in4",
                    2,
                    {"B.in@y", "B.in2@y"}},
        // What else hangs on an undriven input's net keeps a connection too.
        wire_case_t{"undriven_input_shared_with_a_sink",
                    two_units + klor_device("K", 1) + "wire A.out K.input_1 B.in2\nwire K.output_1 B.in\n",
                    {"error: KLOR: only one VORN wired to this KLOR (y) [klor_K]",
                     "warning: KLOR: unwired input port - deleting channel 1 [klor_K]"},
                    "",
                    "SC1~: B.in | SC2~: B.in2",
                    0,
                    {},
                    "A.out"},
        wire_case_t{"input_fed_from_an_output",
                    two_units + klor_device("K", 2) +
                        "wire A.out K.input_1\nwire K.output_1 B.in K.input_2\nwire K.output_2 B.in2\n",
                    {"warning: KLOR: input port wired to output port - deleting channel 2 "
                     "[klor_K/output_1,klor_K/input_2]"},
                    "",
                    "C1: A.out* B.in | SC1~: B.in2",
                    1,
                    {"B.in@y"}},
        // The later channel is merged into the earlier one: its sinks move over.
        wire_case_t{"one_signal_on_two_inputs",
                    two_units + "dsp C gain role=y\n" + klor_device("K", 3) +
                        "wire A.out K.input_1 K.input_3\nwire A.out2 K.input_2\nwire K.output_1 B.in\n"
                        "wire K.output_2 B.in2\nwire K.output_3 C.in\n",
                    {"warning: KLOR: signal on input port already wired to KLOR - deleting channel 3 "
                     "[gain_A/out,klor_K/input_1,gain_A/out,klor_K/input_3]"},
                    "",
                    "C1: A.out* B.in C.in | C2: A.out2* B.in2",
                    2,
                    {"B.in@y C.in@y", "B.in2@y"}},
        wire_case_t{"source_on_two_units",
                    two_units + "dsp S gain\ndsp R gain role=y\n" + klor_device("K", 1) +
                        "wire S.out K.input_1 A.in R.in\nwire K.output_1 B.in\n",
                    {"error: KLOR: more than one VORN traceable from input port input_1 - x y "
                     "[gain_S/out,klor_K/input_1]"},
                    "aborted due to above error"},
        // An unassigned source goes to the ring's first unit.
        wire_case_t{
            "source_on_no_unit",
            "unit x\nunit y\ndsp S gain\ndsp B gain role=y\ndsp A gain role=x\n" + klor_device("K", 2) +
                "wire S.out K.input_1\nwire K.output_1 B.in\nwire A.out K.input_2\nwire K.output_2 B.in2\n",
            {"warning: KLOR: no VORN pre-assignment found traceable from input port input_1 - assigning to x "
             "[gain_S/out,klor_K/input_1]"},
            "",
            "C1: S.out* B.in | C3: A.out* B.in2",
            2,
            {"B.in@y", "B.in2@y"}},
        // An unassigned sink goes to its source's unit, so it stays on the source's connection.
        wire_case_t{
            "sink_on_no_unit",
            two_units + "dsp T gain\n" + klor_device("K", 1) +
                "wire A.out K.input_1\nwire K.output_1 B.in T.in\n",
            {"warning: KLOR: no VORN pre-assignment found traceable from output port output_1 - assigning to "
             "x (same as source VORN) [klor_K/output_1,gain_T/in]"},
            "",
            "C1: A.out* T.in B.in",
            1,
            {"B.in@y"}},
        wire_case_t{"sink_on_two_units",
                    two_units + "dsp T gain\ndsp U gain role=x\ndsp V gain role=y\n" + klor_device("K", 1) +
                        "wire A.out K.input_1\nwire K.output_1 B.in T.in\nwire T.out U.in V.in\n",
                    {"error: KLOR: more than one VORN traceable from output port output_1 - x y "
                     "[klor_K/output_1,gain_T/in]"},
                    "",
                    "C1: A.out* B.in T.in | C3: T.out* U.in V.in",
                    1,
                    {"B.in@y T.in@-"}},
        // A virtual device is none of the ring's devices: it is never traced from another vertex
        // and takes its source's unit.
        wire_case_t{
            "sink_on_a_virtual_device",
            two_units + "virtual Q cycle_break\n" + klor_device("K", 2) +
                "wire B.out K.input_1\nwire K.output_1 Q.in\nwire A.out K.input_2\nwire K.output_2 B.in\n",
            {"warning: KLOR: no VORN pre-assignment found traceable from output port output_1 - assigning to "
             "y (same as source VORN) [klor_K/output_1,cycle_break_Q/in]",
             "warning: KLOR: input_1 and output_1 are traceable to the same VORN 'y' [klor_K]"},
            "",
            "C1: B.out* Q.in | C3: A.out* B.in",
            2,
            {"", "B.in@y"}},
        wire_case_t{
            "all_sinks_local",
            two_units + "dsp D gain role=x\n" + klor_device("K", 2) +
                "wire A.out K.input_1\nwire K.output_1 D.in\nwire B.out K.input_2\nwire K.output_2 A.in\n",
            {"warning: KLOR: input_1 and output_1 are traceable to the same VORN 'x' [klor_K]"},
            "",
            "C1: A.out* D.in | C3: B.out* A.in",
            2,
            {"", "A.in@x"}},
        wire_case_t{
            "outputs_without_sinks",
            two_units + klor_device("K", 3) +
                "wire A.out K.input_1\nwire A.out2 K.input_2\nwire B.out K.input_3\nwire K.output_3 A.in\n",
            {"warning: KLOR: unwired output port(s): output_1 output_2 [klor_K]"},
            "",
            "C1: A.out* | C2: A.out2* | C3: B.out* A.in",
            3,
            {"", "", "A.in@x"}},
        wire_case_t{"source_on_a_virtual_device",
                    two_units + "virtual Q cycle_break\n" + klor_device("K", 1) +
                        "wire A.out Q.in\nwire Q.out K.input_1\nwire K.output_1 B.in\n",
                    {},
                    "KLOR: input source device not found"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
