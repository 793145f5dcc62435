// The MLOR and KLOR wiring checks of the ordering stage over small placed designs.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "ox/pdd/assignment.h"
#include "ox/pdd/ordering.h"
#include "support/placed_design.h"

namespace {

using namespace ox::pdd;
using pdd_test::placed_system_t;
using testing::ElementsAreArray;

// Builds small designs from text, runs the ordering stage on them and compares what it leaves
// behind. A placed_system_t takes the design, order() then numbers the devices and returns the
// records, and the tests read numbers, records and messages back as text. In the wiring cases bad
// wiring ends up as messages while the numbering goes on; in the failure cases order() throws. Two
// single tests look at chip fields or put a device on a chip by hand. Results can be read only
// after order() has run.
struct wiring_case_t {
  const char* name;
  std::string design;
  const char* orders;        // "execution_order" of the devices named
  const char* destinations;  // "destination_dsp" of the devices named
  const char* records;
  std::vector<std::string> messages;
};

void PrintTo(const wiring_case_t& c, std::ostream* out) {
  *out << c.name;
}

class bus_wiring : public ::testing::TestWithParam<wiring_case_t> {};

TEST_P(bus_wiring, is_checked_and_numbered) {
  const wiring_case_t& c = GetParam();
  placed_system_t s(c.design);
  // order() must come before the comparisons: it sets the numbers and adds the messages that the
  // lines below read from s, while the records come back as its result.
  const auto records = s.order();
  // Turns an expected text into the query for it by cutting each word at its equals sign: "T2=0
  // T1=1" becomes "T2 T1 ". A case so names its devices once, and the answer has to come in the
  // same order. Devices left out of the text are not checked.
  auto names = [](const char* numbers) {
    std::string out, word;
    for (std::istringstream in(numbers); in >> word;) out += word.substr(0, word.find('=')) + " ";
    return out;
  };
  EXPECT_EQ(s.numbers(names(c.orders)), c.orders);
  EXPECT_EQ(s.numbers(names(c.destinations), "destination_dsp"), c.destinations);
  // Records come from KLOR senders, so the mlor cases expect an empty text here.
  EXPECT_EQ(pdd_test::records_text(records), c.records);
  // ElementsAreArray asks for the same messages in the same order and number, so an empty list
  // means that the stage reported nothing.
  EXPECT_THAT(s.messages(), ElementsAreArray(c.messages));
}

const std::string u = "unit u 3N\n";
const std::string uv = "unit u 3N\nunit v 3N\n";
// Path prefixes as the messages print them. The device follows as its type, an underscore and its
// ruid, so a + "transmitter_external_port_T" is device T on chip A of unit u.
const std::string a = "VORNs/u/chips/A/";
const std::string b = "VORNs/u/chips/B/";
const std::string va = "VORNs/v/chips/A/";
const std::string vb = "VORNs/v/chips/B/";
const std::string vc = "VORNs/v/chips/C/";

// In link_receivers_first T1 and T2 feed receiver_link_ext_port devices and T3 does not, so chip A
// is numbered T2=0, T1=1, T3=2. Numbers start again on each chip, which is why R2 and R3 are both
// 0, and destinations are chip indexes, 2 for B and 3 for C. In same_chip T and R share one count
// and get 0 and 1. A reported error does not stop the numbering: devices that are wired and on a
// chip still get numbers, the others show a dash. The counts 8 and 08 differ because they are
// compared as text.
INSTANTIATE_TEST_SUITE_P(
    mlor, bus_wiring,
    ::testing::Values(
        // Sends to link receivers with an MLOR input go first, the last first.
        wiring_case_t{"link_receivers_first",
                      u + "dsp T1 transmitter_external_port role=u chip=a channel_count=2\n"
                          "dsp T2 transmitter_external_port role=u chip=a channel_count=2\n"
                          "dsp T3 transmitter_external_port role=u chip=a channel_count=2\n"
                          "dsp R1 receiver_link_ext_port role=u chip=b channel_count=2\n"
                          "dsp R2 receiver_link_ext_port role=u chip=b channel_count=2\n"
                          "dsp R3 receiver_external_port role=u chip=c channel_count=2\n"
                          "wire/mlor T1.m R1.m\nwire/mlor T2.m R2.m\nwire/mlor T3.m R3.m\n",
                      "T2=0 T1=1 T3=2 R2=0 R1=1 R3=0",
                      "T1=2 T2=2 T3=3",
                      "",
                      {}},
        wiring_case_t{"unwired_output",
                      u + "dsp T transmitter_external_port role=u chip=a channel_count=2\nport/mlor T.m source\n",
                      "T=-",
                      "T=-",
                      "",
                      {"error: Device has no MLOR receiver wired (" + a + "transmitter_external_port_T) [" + a +
                       "transmitter_external_port_T]"}},
        wiring_case_t{"same_chip",
                      u + "dsp T transmitter_external_port role=u chip=b channel_count=2\n"
                          "dsp R receiver_external_port role=u chip=b channel_count=2\nwire/mlor T.m R.m\n",
                      "T=0 R=1",
                      "T=2",
                      "",
                      {"error: Devices should not be on same chip (" + b + "transmitter_external_port_T and " + b +
                       "receiver_external_port_R) [" + b + "transmitter_external_port_T," + b +
                       "receiver_external_port_R]"}},
        wiring_case_t{"channel_counts_compare_as_text",
                      u + "dsp T transmitter_external_port role=u chip=a channel_count=8\n"
                          "dsp R receiver_external_port role=u chip=b channel_count=08\nwire/mlor T.m R.m\n",
                      "T=0 R=0",
                      "T=2",
                      "",
                      {"error: Devices have different channel counts (" + a + "transmitter_external_port_T and " + b +
                       "receiver_external_port_R) [" + a + "transmitter_external_port_T," + b +
                       "receiver_external_port_R]"}},
        wiring_case_t{"receiver_without_transmitter",
                      u + "dsp R receiver_external_port role=u chip=b channel_count=2\nport/mlor R.m sink\n",
                      "R=-",
                      "",
                      "",
                      {"error: Device has no corresponding transmitter (" + b + "receiver_external_port_R) [" + b +
                       "receiver_external_port_R]"}},
        // Placement goes on after errors: the receiver may be on no chip.
        wiring_case_t{"receiver_on_no_chip",
                      u + "dsp T transmitter_external_port role=u chip=a channel_count=2\n"
                          "dsp R receiver_external_port role=u channel_count=2\nwire/mlor T.m R.m\n",
                      "T=0 R=-",
                      "T=-",
                      "",
                      {"error: MLOR receiver is on no chip (" + a + "transmitter_external_port_T and receiver_external_port_R) [" +
                       a + "transmitter_external_port_T/m,receiver_external_port_R/m]"}}),
    [](const auto& info) { return std::string(info.param.name); });

// A record reads as source, sender, receivers. The source is the sender itself when nothing feeds
// it (S), the link receiver when one does (RX for SR), and a dash when only a local device does
// (SL, fed by G). In the ring case chip A of u counts G=0, then the local senders last first, SM=1
// and SL=2, then SR=3 and RX=4; VT sits on another chip and starts at 0. J and K get 0 and 1 when
// they share chip C, but 0 each on different chips.
INSTANTIATE_TEST_SUITE_P(
    klor, bus_wiring,
    ::testing::Values(
        wiring_case_t{"chip_a_to_chip_b_of_another_unit",
                      uv + "dsp S transmitter_link_port role=u chip=a channel_count=2\n"
                           "dsp J receiver_link_port role=v chip=b channel_count=2\n"
                           "dsp K receiver_link_port role=v chip=c channel_count=2\nwire/klor S.k J.k K.k\n",
                      "S=0 J=0 K=0",
                      "",
                      "S > S > J K",
                      {"error: KLOR wiring error: chip A to chip B [" + a + "transmitter_link_port_S/k," + vb +
                       "receiver_link_port_J/k]"}},
        wiring_case_t{"destination_chips_unique",
                      uv + "dsp S transmitter_link_port role=u chip=a channel_count=2\n"
                           "dsp J receiver_link_port role=v chip=c channel_count=2\n"
                           "dsp K receiver_link_port role=v chip=c channel_count=2\nwire/klor S.k J.k K.k\n",
                      "S=0 J=0 K=1",
                      "",
                      "S > S > J K",
                      {"error: KLOR wiring error: destination chips need to be unique [" + a +
                       "transmitter_link_port_S/k," + vc + "receiver_link_port_J/k," + a + "transmitter_link_port_S/k," +
                       vc + "receiver_link_port_K/k]"}},
        wiring_case_t{"fanout_to_two_units",
                      uv + "unit w 4N\n"
                           "dsp S transmitter_link_port role=u chip=a channel_count=2\n"
                           "dsp J receiver_link_port role=v chip=c channel_count=2\n"
                           "dsp K receiver_link_port role=w chip=d channel_count=2\nwire/klor S.k J.k K.k\n",
                      "S=0 J=0 K=0",
                      "",
                      "S > S > J K",
                      {"error: KLOR wiring error: fanout to different VORNs [" + a + "transmitter_link_port_S/k," + vc +
                       "receiver_link_port_J/k," + a + "transmitter_link_port_S/k,VORNs/w/chips/D/receiver_link_port_K/k]"}},
        wiring_case_t{"same_unit_and_channel_counts",
                      u + "dsp S transmitter_link_port role=u chip=a channel_count=2\n"
                          "dsp J receiver_link_port role=u chip=c channel_count=02\nwire/klor S.k J.k\n",
                      "S=0 J=0",
                      "",
                      "S > S > J",
                      {"error: KLOR error: devices have different channel counts (" + a + "transmitter_link_port_S and " +
                           "VORNs/u/chips/C/receiver_link_port_J) [" + a +
                           "transmitter_link_port_S,VORNs/u/chips/C/receiver_link_port_J]",
                       "warning: KLOR wiring: devices on same VORN (" + a + "transmitter_link_port_S and " +
                           "VORNs/u/chips/C/receiver_link_port_J) [" + a +
                           "transmitter_link_port_S,VORNs/u/chips/C/receiver_link_port_J]"}},
        // Local senders go first, the last first; a sender fed by both is warned about and local.
        wiring_case_t{"ring_local_and_mixed_senders",
                      uv + "dsp RX receiver_link_port role=u chip=a channel_count=1\n"
                           "dsp G gain role=u chip=a\n"
                           "dsp SR transmitter_link_port role=u chip=a channel_count=1\n"
                           "dsp SL transmitter_link_port role=u chip=a channel_count=1\n"
                           "dsp SM forwarder_link_port role=u chip=a channel_count=1\n"
                           "dsp VT transmitter_link_port role=v chip=a channel_count=1\n"
                           "wire/klor VT.k RX.k\nwire RX.o SR.i SM.i0\nwire G.out SL.i SM.i1\n"
                           "port/klor SR.k source\nport/klor SL.k source\nport/klor SM.k source\n",
                      "G=0 SM=1 SL=2 SR=3 RX=4 VT=0",
                      "",
                      "RX > SM > - | - > SL > - | RX > SR > - | VT > VT > RX",
                      {"warning: Device should not send both local and ring channels unless you really know what "
                       "you're doing (" + a + "forwarder_link_port_SM) [" + a + "forwarder_link_port_SM]"}},
        wiring_case_t{"receiver_with_two_open_inputs",
                      u + "dsp J receiver_link_port role=u chip=c channel_count=2\nport/klor J.k1 sink\nport/klor J.k2 sink\n",
                      "J=-",
                      "",
                      "",
                      {"warning: Device has no corresponding transmitter (VORNs/u/chips/C/receiver_link_port_J) "
                       "[VORNs/u/chips/C/receiver_link_port_J]",
                       "warning: Device has no corresponding transmitter (VORNs/u/chips/C/receiver_link_port_J) "
                       "[VORNs/u/chips/C/receiver_link_port_J]"}},
        wiring_case_t{"receiver_on_no_chip",
                      uv + "dsp S transmitter_link_port role=u chip=a channel_count=2\n"
                           "dsp J receiver_link_port role=v channel_count=2\nwire/klor S.k J.k\n",
                      "S=0 J=-",
                      "",
                      "S > S > -",
                      {"error: KLOR wiring error: receiving device is on no chip [" + a +
                       "transmitter_link_port_S/k,receiver_link_port_J/k]"}}),
    [](const auto& info) { return std::string(info.param.name); });

// The ends are picked per chip. Links into a receiver_link_ext_port do not count, which drops T1
// and R1; of the rest the first is taken, so T2 goes before T3 and R3 before R4.
TEST(bus_wiring, ring_bridge_ends_are_the_first_mlor_links_outside_the_ring) {
  placed_system_t s(u +
                    "dsp T1 transmitter_external_port role=u chip=a channel_count=2\n"
                    "dsp T2 transmitter_external_port role=u chip=a channel_count=2\n"
                    "dsp T3 transmitter_external_port role=u chip=a channel_count=2\n"
                    "dsp T4 transmitter_external_port role=u chip=b channel_count=2\n"
                    "dsp R1 receiver_link_ext_port role=u chip=b channel_count=2\n"
                    "dsp R2 receiver_external_port role=u chip=b channel_count=2\n"
                    "dsp R3 receiver_external_port role=u chip=c channel_count=2\n"
                    "dsp R4 receiver_external_port role=u chip=c channel_count=2\n"
                    "wire/mlor T1.m R1.m\nwire/mlor T2.m R2.m\nwire/mlor T3.m R3.m\nwire/mlor T4.m R4.m\n");
  s.order();
  std::string ends;
  for (std::size_t chip = 1; chip <= 3; ++chip)
    ends += pdd_test::ruids({s.dsp("u", chip).transmitter_ring_bridge_end}) + "/" +
            pdd_test::ruids({s.dsp("u", chip).receiver_ring_bridge_end}) + " ";
  // Chip A only sends and chip C only receives, hence their dashes. Chip B has both ends, T4 for
  // its link to C and R2 for the one from A.
  EXPECT_EQ(ends, "T2/- T4/R2 -/R3 ");
  EXPECT_EQ(s.numbers("T1 T2 T3 T4 R1 R2 R3 R4"), "T1=0 T2=1 T3=2 T4=0 R1=1 R2=2 R3=0 R4=1");
}

// A chip beyond the sixth cannot come from placement; a receiver put there by hand is reported,
// not counted out of range.
TEST(bus_wiring, a_klor_receiver_beyond_the_sixth_chip_is_reported) {
  // J is given no chip in the design, so it starts on none and the test can put it on one itself.
  placed_system_t s(uv +
                    "dsp S transmitter_link_port role=u chip=a channel_count=2\n"
                    "dsp J receiver_link_port role=v channel_count=2\nwire/klor S.k J.k\n");
  // Index 7 has the letter G, which the path in the expected message shows. The chip is a local
  // declared after s, so it is destroyed before the system that J belongs to.
  dsp_t seventh(7);
  // The unit gives J its path under VORNs/v and makes it a receiver in another unit than S. The
  // role keeps ownership; the chip gets a plain pointer.
  seventh.unit = s.system.role_find("v")->unit.get();
  device_chip_set(s.device("J"), &seventh);
  const auto records = s.order();
  EXPECT_EQ(pdd_test::records_text(records), "S > S > -");
  EXPECT_THAT(s.messages(), ElementsAreArray({"error: KLOR wiring error: receiving chip G is not one of a unit's six [" +
                                              a + "transmitter_link_port_S/k,VORNs/v/chips/G/receiver_link_port_J/k]"}));
  // Takes J off the chip before seventh goes out of scope; otherwise J would point to a destroyed
  // chip while s is torn down. The checks above are EXPECTs, which do not return early and so do
  // not skip this line.
  device_chip_set(s.device("J"), nullptr);
}

struct failure_case_t {
  const char* name;
  std::string design;
  const char* detached;  // a port left without connection, or null
  const char* message;
};

void PrintTo(const failure_case_t& c, std::ostream* out) {
  *out << c.name;
}

class ordering_failure : public ::testing::TestWithParam<failure_case_t> {};

TEST_P(ordering_failure, stops_the_stage) {
  const failure_case_t& c = GetParam();
  // The system is built outside the lambda, so an exception while the design is read fails the
  // test instead of passing for the expected one.
  placed_system_t s(c.design);
  // Cut after the design is built: the wire line gives the port its connection, and this leaves
  // the port in place without one.
  if (c.detached) s.port(c.detached).connection_set(nullptr);
  // ThrowsMessage runs the lambda, wants this exception type and compares the whole text, so a
  // reworded message has to be changed in the table too.
  EXPECT_THAT([&] { s.order(); }, testing::ThrowsMessage<ox::exception_t>(c.message));
}

// A port without a partner is reported as a message, but a device with no such port at all throws:
// T in mlor_output_missing has no wire or port line, whereas unwired_output declares T.m. An MLOR
// output that reaches two receivers throws, while a KLOR output may reach several. In
// missing_channel_count only T lacks the property, so one side without it is enough. In the first
// case R.o0 stays connected and only R.o1 is cut.
INSTANTIATE_TEST_SUITE_P(
    bad_input, ordering_failure,
    ::testing::Values(
        failure_case_t{"unconnected_transfer_port",
                       u + "dsp R receiver_serial_port role=u chip=a\ndsp G gain role=u chip=a\n"
                           "wire R.o0 G.in\nwire R.o1 G.in2\n",
                       "R.o1",
                       "VORNs/u/chips/A/receiver_serial_port_R/o1 - unnconnected port"},
        failure_case_t{"mlor_output_missing",
                       u + "dsp T transmitter_external_port role=u chip=a channel_count=2\n",
                       nullptr,
                       "device has no MLOR output port"},
        failure_case_t{"mlor_input_missing",
                       u + "dsp R receiver_external_port role=u chip=b channel_count=2\n",
                       nullptr,
                       "device has no MLOR input port"},
        failure_case_t{"klor_output_missing",
                       u + "dsp S transmitter_link_port role=u chip=a channel_count=2\n",
                       nullptr,
                       "device has no KLOR output port"},
        failure_case_t{"mlor_fanout",
                       u + "dsp T transmitter_external_port role=u chip=a channel_count=2\n"
                           "dsp R1 receiver_external_port role=u chip=b channel_count=2\n"
                           "dsp R2 receiver_external_port role=u chip=c channel_count=2\nwire/mlor T.m R1.m R2.m\n",
                       nullptr,
                       "MLOR output has fanout"},
        failure_case_t{"signal_cycle",
                       u + "dsp G gain role=u chip=a\ndsp H gain role=u chip=a\nwire G.out H.in\nwire H.out G.in\n",
                       nullptr,
                       "ox::graph::topo_sort: cannot sort if a cycle is present"},
        failure_case_t{"missing_channel_count",
                       u + "dsp T transmitter_external_port role=u chip=a\n"
                           "dsp R receiver_external_port role=u chip=b channel_count=2\nwire/mlor T.m R.m\n",
                       nullptr,
                       "properties_t - property channel_count does not exist"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
