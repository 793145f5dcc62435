// Allocation and execution order of placed DSP chips, and the ordering stage under both
// interconnects.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "ox/pdd/ordering.h"
#include "ox/pdd/records.h"
#include "support/placed_design.h"

namespace {

using namespace ox::pdd;
using pdd_test::placed_system_t;
using testing::ElementsAre;
using testing::ElementsAreArray;
using testing::IsEmpty;

// The numbers given to reset, and what the calls of take after it must return, in order.
struct counter_case_t {
  std::vector<std::int32_t> taken;
  std::vector<std::int32_t> handed_out;
};

// The counter returns the lowest number from 0 upwards that is neither taken nor already handed
// out. With 4 taken it gives 0, 1, 2, 3 and then 5. Negative entries have no effect and repeats
// count once: from -1, 0, 2, 2 come 1, 3, 4.
TEST(execution_counter, never_hands_out_a_taken_number) {
  const counter_case_t cases[] = {
      {{}, {0, 1, 2, 3}},
      {{0, 1}, {2, 3, 4, 5}},
      {{4}, {0, 1, 2, 3, 5}},
      // Unsorted, repeated and out-of-range numbers.
      {{3, 1, 1}, {0, 2, 4, 5}},
      {{-1, 0, 2, 2}, {1, 3, 4}},
  };
  for (const counter_case_t& c : cases) {
    order_counter_t counter;
    counter.take();  // a reset starts again from 0
    counter.reset(c.taken);
    std::vector<std::int32_t> handed_out;
    // The length of the expected list sets how often take is called, so a case must list enough
    // numbers to pass its highest taken one.
    for (std::size_t k = 0; k < c.handed_out.size(); ++k) handed_out.push_back(counter.take());
    EXPECT_EQ(handed_out, c.handed_out) << testing::PrintToString(c.taken);
  }
}

// A chip of unit u with two gains and two serial devices; R's outputs and T's inputs share C3
// and C4.
const char* const chain_design =
    "unit u 2N\n"
    "dsp G gain role=u chip=a\n"
    "dsp H gain role=u chip=a\n"
    "dsp R receiver_serial_port role=u chip=a\n"
    "dsp T transmitter_serial_port role=u chip=a\n"
    "wire G.out H.in\n"
    "wire R.o0 H.in2\n"
    "wire R.o1 T.i0\n"
    "wire R.o2 T.i1\n";

// Connections are called C1, C2 and so on in the order of the wire lines, and both preset and
// orders refer to them by these names. In orders a "-" stands for a connection that got no number.
struct allocation_case_t {
  const char* name;
  std::string design;
  std::vector<std::pair<std::string, std::int32_t>> preset;  // "allocation_order" the design carries
  const char* orders;
  std::vector<std::string> messages;
};

// GoogleTest finds this by argument type, so it must stay in the namespace of the struct. Without
// it a failure would print the raw bytes of the case.
void PrintTo(const allocation_case_t& c, std::ostream* out) {
  *out << c.name;
}

class allocation_order : public ::testing::TestWithParam<allocation_case_t> {};

// In chain_design, R carries C2, C3, C4 and T carries C3, C4. Both agree that C3 follows C2 and C4
// follows C3, so these form one chain and take 0, 1, 2. C1 touches no serial device and gets the
// next free number, 3.
TEST_P(allocation_order, chains_first_then_the_chip_list) {
  const allocation_case_t& c = GetParam();
  placed_system_t s(c.design);
  // The numbers go onto the connections before the ordering runs, as if the design had brought
  // them. A name that matches no connection is passed over silently, so a misspelt preset shows up
  // only as a wrong result.
  for (const auto& [ruid, number] : c.preset)
    for (const auto& record : s.system.connections)
      if (record->connection->ruid == ruid) connection_allocation_order_set(*record->connection, number);
  s.system.role_find("u")->allocation_order_set();
  EXPECT_EQ(s.allocation_orders(), c.orders);
  EXPECT_THAT(s.messages(), ElementsAreArray(c.messages));
}

// A std::string rather than a literal, so that + can join further text to it. It has to be defined
// before x_y, which reads it during static initialisation.
const std::string unit_u = "unit u 2N\n";
// The two port lines fix the order of Y's inputs as i0, i1, whichever a wire reaches first. The
// link cases depend on this: mid_link wires i1 before i0, yet on Y the connection at i0 still
// comes first.
const std::string x_y = unit_u +
                        "dsp G gain role=u chip=a\n"
                        "dsp X receiver_serial_port role=u chip=a\n"
                        "dsp Y transmitter_serial_port role=u chip=a\n"
                        "port Y.i0 sink\n"
                        "port Y.i1 sink\n";
// The designs write the chip as a small letter, while the messages name it with a capital.
const std::string chip_a = "VORNs/u/chips/A";

// Conflicts are reported but do not stop the numbering: every connection in the link and loop
// cases still ends up with a number of its own. A run must be unbroken: with 1 preset on C1, the
// free 0 is too short a run for the three of the chain, which takes 2, 3, 4 and leaves 0 unused.
// Single connections do fill such gaps: with 1 preset on C3, C1 gets 0 and C2 gets 2.
INSTANTIATE_TEST_SUITE_P(
    ordering, allocation_order,
    ::testing::Values(
        allocation_case_t{"chain_numbered_first", chain_design, {}, "C1=3 C2=0 C3=1 C4=2", {}},
        // The second chain's connections come first in the design, though its device comes
        // second on the chip.
        allocation_case_t{"chain_heads_in_design_order",
                          unit_u +
                              "dsp R1 receiver_serial_port role=u chip=a\n"
                              "dsp R2 receiver_serial_port role=u chip=a\n"
                              "dsp G gain role=u chip=a\n"
                              "wire R2.o0 G.in0\nwire R2.o1 G.in1\nwire R1.o0 G.in2\nwire R1.o1 G.in3\n",
                          {},
                          "C1=0 C2=1 C3=2 C4=3",
                          {}},
        // C2 follows C1 on X and C3 on Y.
        allocation_case_t{"mid_link",
                          x_y + "wire X.o0 G.in\nwire X.o1 Y.i1\nwire G.out Y.i0\n",
                          {},
                          "C1=0 C2=1 C3=2",
                          {"error: Cannot resolve transfer device connection ordering, mid link (" + chip_a + ") " +
                           chip_a + "/gain_G/out," + chip_a + "/transmitter_serial_port_Y/i0 [" + chip_a +
                           "/gain_G/out," + chip_a + "/transmitter_serial_port_Y/i0]"}},
        // C1 is followed by C2 on X and by C3 on Y.
        allocation_case_t{"prev_link",
                          x_y + "wire X.o0 Y.i0 G.in\nwire X.o1 G.in2\nwire G.out Y.i1\n",
                          {},
                          "C1=0 C2=1 C3=2",
                          {"error: Cannot resolve transfer device connection ordering, prev link (" + chip_a + ") " +
                           chip_a + "/gain_G/out," + chip_a + "/transmitter_serial_port_Y/i1 [" + chip_a +
                           "/gain_G/out," + chip_a + "/transmitter_serial_port_Y/i1]"}},
        // C1 then C2 on X, C2 then C1 on Y: a chain without head.
        allocation_case_t{"closed_loop",
                          x_y + "wire X.o0 Y.i1\nwire X.o1 Y.i0\n",
                          {},
                          "C1=0 C2=1",
                          {"error: Cannot resolve transfer device connection ordering, size (" + chip_a + ") " + chip_a +
                           "/receiver_serial_port_X/o0," + chip_a + "/transmitter_serial_port_Y/i1," + chip_a +
                           "/receiver_serial_port_X/o1," + chip_a + "/transmitter_serial_port_Y/i0 [" + chip_a +
                           "/receiver_serial_port_X/o0," + chip_a + "/transmitter_serial_port_Y/i1," + chip_a +
                           "/receiver_serial_port_X/o1," + chip_a + "/transmitter_serial_port_Y/i0]"}},
        // The walk stops at the numbered C3 ("loop"); C4 is left over, and the count decides.
        allocation_case_t{"preassigned_inside_a_chain",
                          chain_design,
                          {{"C3", 7}},
                          "C1=1 C2=0 C3=7 C4=2",
                          {"error: Cannot resolve transfer device connection ordering, size (" + chip_a + ") " + chip_a +
                           "/receiver_serial_port_R/o2," + chip_a + "/transmitter_serial_port_T/i1 [" + chip_a +
                           "/receiver_serial_port_R/o2," + chip_a + "/transmitter_serial_port_T/i1]"}},
        // Numbers the design gave are never handed out again: the chain takes the first run of
        // three free numbers, the other connections the free numbers after it.
        allocation_case_t{"preassigned_numbers_are_skipped", chain_design, {{"C1", 0}}, "C1=0 C2=1 C3=2 C4=3", {}},
        allocation_case_t{"a_chain_keeps_consecutive_numbers", chain_design, {{"C1", 1}}, "C1=1 C2=2 C3=3 C4=4", {}},
        allocation_case_t{"preassigned_number_among_the_chip_list",
                          unit_u + "dsp G gain role=u chip=a\ndsp H gain role=u chip=a\n"
                                   "wire G.out H.in\nwire H.out2 G.in2\nwire H.out G.in\n",
                          {{"C3", 1}},
                          "C1=0 C2=2 C3=1",
                          {}},
        // Only audio connections are numbered, in the chip's list order.
        allocation_case_t{"no_transfer_devices",
                          unit_u + "dsp G gain role=u chip=a\ndsp H gain role=u chip=a\n"
                                   "wire G.out H.in\nwire/klor G.k H.k\nwire H.out G.in\n",
                          {},
                          "C1=0 C3=1 C2=-",
                          {}}),
    [](const auto& info) { return std::string(info.param.name); });

// Gains A -> B -> C listed C, B, A; serial devices around them; an MLOR send to chip B.
std::string flow_design(const std::string& sr, const std::string& c, const std::string& mt) {
  // The three arguments are extra property text for SR, C and MT; an empty one leaves that device
  // without a preset number. The gains are listed against the signal flow on purpose, so that A=0
  // B=1 C=2 can only come from following the wires and not from the chip's list.
  return "unit u 2N\n"
         "dsp ST transmitter_serial_port role=u chip=a\n"
         "dsp C gain role=u chip=a " + c + "\n"
         "dsp SR receiver_serial_port role=u chip=a " + sr + "\n"
         "dsp B gain role=u chip=a\n"
         "dsp A gain role=u chip=a\n"
         "dsp MT transmitter_external_port role=u chip=a channel_count=1 " + mt + "\n"
         "dsp MR receiver_external_port role=u chip=b channel_count=1\n"
         "wire SR.o A.in\nwire A.out B.in\nwire B.out C.in\nwire C.out ST.i MT.i\nwire/mlor MT.m MR.m\n";
}

// The expected text has the devices in the order the test asks for them, not in the order they
// execute.
struct execution_case_t {
  const char* name;
  std::string design;
  const char* orders;
};

void PrintTo(const execution_case_t& c, std::ostream* out) {
  *out << c.name;
}

class execution_order : public ::testing::TestWithParam<execution_case_t> {};

// Gains come first along the wires, then the serial devices in list order, which puts ST before SR
// although SR feeds the chain, and then the MLOR sender. MR sits on chip B, where counting starts
// again at 0.
TEST_P(execution_order, signal_flow_then_serial_then_bus_devices) {
  placed_system_t s(GetParam().design);
  // Execution order is set directly here, without an allocation order or the interconnect stage
  // before it.
  s.system.role_find("u")->execution_order_set();
  EXPECT_EQ(s.numbers("A B C ST SR MT MR"), GetParam().orders);
  EXPECT_THAT(s.messages(), IsEmpty());
}

// Preset numbers are taken out of the count first. With SR=0 and MT=1 the gains start at 2 and ST
// gets 5. With C=4, A and B take 0 and 1, ST and SR take 2 and 3, and MT skips the 4 and gets 5.
INSTANTIATE_TEST_SUITE_P(ordering, execution_order,
                         ::testing::Values(execution_case_t{"in_signal_flow", flow_design("", "", ""),
                                                            "A=0 B=1 C=2 ST=3 SR=4 MT=5 MR=0"},
                                           execution_case_t{"preassigned_0_and_1",
                                                            flow_design("execution_order=0", "", "execution_order=1"),
                                                            "A=2 B=3 C=4 ST=5 SR=0 MT=1 MR=0"},
                                           // 4 lies past the ordinary devices; the MLOR send steps over it.
                                           execution_case_t{"preassigned_past_the_chain",
                                                            flow_design("", "execution_order=4", ""),
                                                            "A=0 B=1 C=4 ST=2 SR=3 MT=5 MR=0"}),
                         [](const auto& info) { return std::string(info.param.name); });

// The stage writes its numbers into the design document itself, and the text of the property is
// compared exactly, down to the order of the attributes and the empty label.
TEST(ordering_numbers, are_int_properties_without_label_in_the_design) {
  placed_system_t s(chain_design);
  s.order();
  IXMLDOMNodePtr device =
      s.system.design_root->selectSingleNode("//device_instance[@ruid='G']/properties/property[@ruid='execution_order']");
  // Must be an ASSERT: the next check reads through the pointer, and a missing property would
  // otherwise crash the run instead of failing the case.
  ASSERT_NE(device, nullptr);
  EXPECT_EQ(std::string(device->Getxml()), "<property ruid=\"execution_order\" type=\"int\" label=\"\" value=\"0\"/>");
  IXMLDOMNodePtr connection =
      s.system.design_root->selectSingleNode("//connection[@ruid='C2']/properties/property[@ruid='allocation_order']");
  ASSERT_NE(connection, nullptr);
  EXPECT_EQ(std::string(connection->Getxml()), "<property ruid=\"allocation_order\" type=\"int\" label=\"\" value=\"0\"/>");
  // The device record has to give the same number as the document.
  EXPECT_EQ(s.device("G").value_get("execution_order"), "0");
}

// Two units: u sends over MLOR from chip A to B and back, and over KLOR to v from a ring-fed
// sender (KT1) and a local one (KT2); KRX is a link receiver nothing sends to.
const char* const interconnect_design =
    "unit u 2N\n"
    "unit v 3N\n"
    "dsp SR receiver_serial_port role=u chip=a\n"
    "dsp G gain role=u chip=a\n"
    "dsp ST transmitter_serial_port role=u chip=a\n"
    "dsp MT transmitter_external_port role=u chip=a channel_count=1\n"
    "dsp MRA receiver_external_port role=u chip=a channel_count=1\n"
    "dsp KRU receiver_link_port role=u chip=a channel_count=1\n"
    "dsp KT1 transmitter_link_port role=u chip=a channel_count=1\n"
    "dsp KT2 transmitter_link_port role=u chip=a channel_count=1\n"
    "dsp KRX receiver_link_link_port role=u chip=a channel_count=1\n"
    "dsp MRB receiver_external_port role=u chip=b channel_count=1\n"
    "dsp MTB transmitter_external_port role=u chip=b channel_count=1\n"
    "dsp KTV transmitter_link_port role=v chip=a channel_count=1\n"
    "dsp KRV1 receiver_link_port role=v chip=a channel_count=1\n"
    "dsp KRV2 receiver_link_port role=v chip=c channel_count=1\n"
    "wire SR.o G.in\n"
    "wire G.out ST.i MT.i KT2.i\n"
    "wire/mlor MT.m MRB.m\n"
    "wire MRB.o MTB.i\n"
    "wire/mlor MTB.m MRA.m\n"
    "wire/klor KTV.k KRU.k\n"
    "wire KRU.o KT1.i\n"
    "wire/klor KT1.k KRV1.k\n"
    "wire/klor KT2.k KRV2.k\n"
    "port/klor KRX.k sink\n";

// KT2 is fed by G on its own chip and KT1 by the link receiver KRU, so KT2 goes first although KT1
// is listed first. KRU follows the senders. KRX has no sender, so it gets a warning and no number.
TEST(ordering_stage, klor_numbers_local_senders_first_and_receivers_last) {
  placed_system_t s(interconnect_design, "KLOR");
  const auto records = s.order();
  EXPECT_EQ(s.numbers("G ST SR MT MRA KT2 KT1 KRU KRX"), "G=0 ST=1 SR=2 MT=3 MRA=4 KT2=5 KT1=6 KRU=7 KRX=-");
  // Counting restarts on each chip, here B of u and then A and C of v. MTB comes before MRB even
  // though MRB feeds it.
  EXPECT_EQ(s.numbers("MTB MRB KTV KRV1 KRV2"), "MTB=0 MRB=1 KTV=0 KRV1=1 KRV2=0");
  // Chips count from 1 here: MT sends to chip B, which is 2, and MTB back to chip A, which is 1.
  EXPECT_EQ(s.numbers("MT MTB", "destination_dsp"), "MT=2 MTB=1");
  // In each record the middle device sends to the last. The first is the link receiver that feeds
  // the sender, as KRU does KT1, and "-" for KT2 with its local source. KTV has no wired input and
  // stands there itself.
  EXPECT_EQ(pdd_test::records_text(records), "- > KT2 > KRV2 | KRU > KT1 > KRV1 | KTV > KTV > KRU");
  EXPECT_THAT(s.messages(), ElementsAre("warning: Device has no corresponding transmitter (" + chip_a +
                                        "/receiver_link_link_port_KRX) [" + chip_a + "/receiver_link_link_port_KRX]"));
}

// Same design as for KLOR, but what feeds a sender no longer matters: KT1 and KT2 keep their list
// order. Receivers still come after senders, KRU included, although it is listed before both.
TEST(ordering_stage, ferrow_numbers_link_devices_in_list_order) {
  placed_system_t s(interconnect_design, "Ferrow");
  const auto records = s.order();
  EXPECT_EQ(s.numbers("G ST SR MT MRA KT1 KT2 KRU KRX"), "G=0 ST=1 SR=2 MT=3 MRA=4 KT1=5 KT2=6 KRU=7 KRX=8");
  EXPECT_EQ(s.numbers("MTB MRB KTV KRV1 KRV2"), "MTB=0 MRB=1 KTV=0 KRV1=1 KRV2=0");
  // No transfer records arise under this interconnect, and KRX without a sender is numbered like
  // the others and draws no warning.
  EXPECT_THAT(records, IsEmpty());
  EXPECT_THAT(s.messages(), IsEmpty());
}

// The name is rejected only once the connections are numbered, so a caller that catches the
// exception holds a design with allocation orders already set. They equal those of
// chain_numbered_first.
TEST(ordering_stage, an_unknown_interconnect_stops_after_the_allocation_order) {
  placed_system_t s(chain_design, "Carrier pigeon");
  EXPECT_THAT([&] { s.order(); },
              testing::ThrowsMessage<ox::exception_t>("Interconnect type 'Carrier pigeon' unknown (sorry)"));
  EXPECT_EQ(s.allocation_orders(), "C1=3 C2=0 C3=1 C4=2");
}

}  // namespace
