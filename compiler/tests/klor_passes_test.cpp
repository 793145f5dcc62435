// KLOR passes: bus records for every KLOR group, rings with their checks, and a three-unit ring
// taken through all three passes.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <map>

#include "support/klor_design.h"
#include "support/mini_design.h"

namespace {

using pdd_test::klor_device;
using pdd_test::mini_system_t;
using pdd_test::port_name;

// A null entry becomes a dash, so a deleted channel keeps its place in the result and the
// positions still match channel indexes.
std::vector<std::string> node_names(const std::vector<ox::pdd::vorn_t*>& nodes) {
  std::vector<std::string> out;
  for (const ox::pdd::vorn_t* node : nodes) out.push_back(node ? node->name : "-");
  return out;
}

// Joins the ports in table order. Empty slots stay visible as dashes in the expected texts, so the
// position of a word tells its channel.
std::string ports_text(const std::vector<ox::pdd::port_t*>& ports) {
  std::string out;
  for (const ox::pdd::port_t* port : ports) out += (out.empty() ? "" : " ") + port_name(port);
  return out;
}

// Pass 0 makes one bus record for each group of connected devices that holds a KLOR. X and Y form
// a group without one, so they get no record and use up no number: K is KLOR 1 although its group
// comes second in the design.
TEST(klor_pass_0, names_each_klor_group_in_group_order_and_maps_its_units) {
  // Units are declared as n2, n10, n3, but the bus of K must list n10 before n3. That is the order
  // of the names as text, neither the order of declaration nor that of the numbers.
  mini_system_t s(
      "unit n2\nunit n10\nunit n3\n"
      "dsp X gain role=n2\ndsp Y gain\nwire X.out Y.in\n"
      "dsp A gain role=n3\ndsp B gain role=n10\n" +
      klor_device("K", 2) + "wire A.out K.input_1\nwire K.output_1 B.in\n" + "dsp C gain role=n2\n" +
      klor_device("L", 1) + "wire C.out L.input_1\n");
  s.system.preassignment_check();
  s.system.klor_pass_0();

  // Has to hold before front and back are read, and it also makes sure that they are two different
  // records.
  ASSERT_EQ(s.system.bus_list.size(), 2u);
  const ox::pdd::klor_bus_t& first = *s.system.bus_list.front();
  const ox::pdd::klor_bus_t& second = *s.system.bus_list.back();
  EXPECT_EQ(first.klor, &s.device("K"));
  EXPECT_EQ(first.name, "KLOR 1");
  EXPECT_THAT(node_names(first.nodes), testing::ElementsAre("n10", "n3"));
  EXPECT_EQ(second.name, "KLOR 2");
  EXPECT_THAT(node_names(second.nodes), testing::ElementsAre("n2"));
  // The name is stored in the design document as well as in the bus record, and the two must
  // agree.
  EXPECT_EQ(s.document_property("K", "klor_name"), "KLOR 1");
  EXPECT_EQ(s.document_property("L", "klor_name"), "KLOR 2");
  // The bus can be reached from the unit and from the role. Both must lead to the very record in
  // bus_list, so addresses are compared.
  EXPECT_EQ(s.system.unit_bus_find(*s.system.role_find("n10")->unit), &first);
  EXPECT_EQ(s.system.role_find("n2")->klor_bus, &second);
  EXPECT_TRUE(s.messages().empty());
}

// A on unit x takes its input from K and feeds L, which puts both KLORs into one group. Pass 0
// reports that and throws before it adds a bus or writes a name.
TEST(klor_pass_0, connected_klors_abort_before_any_name) {
  mini_system_t s("unit x\ndsp A gain role=x\n" + klor_device("K", 1) + klor_device("L", 1) +
                  "wire K.output_1 A.in\nwire A.out L.input_1\n");
  s.system.preassignment_check();
  EXPECT_THAT([&] { s.system.klor_pass_0(); },
              testing::ThrowsMessage<ox::exception_t>("Compile aborted due to above error"));
  // The detailed error is logged before the throw. The exception itself only says that the compile
  // stops.
  EXPECT_THAT(s.messages(),
              testing::ElementsAre("error: KLOR: connected KLORs are not allowed [klor_L,klor_K]"));
  EXPECT_TRUE(s.system.bus_list.empty());
  // K must not have been given a name before the abort.
  EXPECT_EQ(s.document_property("K", "klor_name"), "(none)");
}

// An empty ring set and a missing one mean different things: the empty one says pass 1 ran and
// found nothing to do, while the missing one makes pass 2 throw.
TEST(klor_passes, a_design_without_klor_gets_no_bus_and_an_empty_ring_set) {
  mini_system_t s("unit x\ndsp A gain role=x\ndsp B gain\nwire A.out B.in\n");
  pdd_test::klor_passes_0_1(s.system);
  EXPECT_TRUE(s.system.bus_list.empty());
  ASSERT_TRUE(s.system.ring_set);
  EXPECT_TRUE(s.system.ring_set->empty());
  // Taken after pass 1, so the later comparison shows that pass 2 by itself leaves the wiring
  // alone.
  const std::string wiring = s.connections_text();
  s.system.vklor_2();
  // Pass 2 uses up the ring set, so each run of it needs a pass 1 before it. The second call below
  // throws for that reason.
  EXPECT_FALSE(s.system.ring_set);
  EXPECT_EQ(s.connections_text(), wiring);
  EXPECT_TRUE(s.messages().empty());
  EXPECT_THAT([&] { s.system.vklor_2(); },
              testing::ThrowsMessage<ox::exception_t>("vklor_2: ring_set never created"));
}

// A design, what pass 1 throws on it and what it logs. An error in messages does not imply a
// throw: several cases log an error and still run to the end of the pass.
struct ring_case_t {
  const char* name;
  std::string design;
  const char* thrown;  // by KLOR pass 1, or empty
  std::vector<std::string> messages;
};

// GoogleTest finds this overload by argument-dependent lookup and prints the case name instead of
// the bytes of the struct.
void PrintTo(const ring_case_t& c, std::ostream* out) {
  *out << c.name;
}

class ring_checks : public ::testing::TestWithParam<ring_case_t> {};

// The messages are compared whether or not the pass threw, so those logged before an abort are
// checked too.
TEST_P(ring_checks, report_as_the_ring_is_built) {
  const ring_case_t& c = GetParam();
  mini_system_t s(c.design);
  // Reads the first character, which is the terminating zero for an empty string. An empty string
  // therefore means that the passes must run without throwing.
  if (*c.thrown)
    EXPECT_THAT([&] { pdd_test::klor_passes_0_1(s.system); },
                testing::ThrowsMessage<ox::exception_t>(c.thrown));
  else
    pdd_test::klor_passes_0_1(s.system);
  EXPECT_THAT(s.messages(), testing::ElementsAreArray(c.messages));
}

// Start of the designs that need a device on each of two units: A sits on x and B on y.
const std::string two_units = "unit x\nunit y\ndsp A gain role=x\ndsp B gain role=y\n";

// In unit_on_two_klors, A and C both sit on x, and A feeds K while C feeds L, so x would belong to
// two rings. In one_unit both ends of the channel sit on x, which logs an error for the ring and a
// warning for the channel. The channel count cases throw with no message logged, so their message
// lists are empty.
INSTANTIATE_TEST_SUITE_P(
    klor, ring_checks,
    ::testing::Values(
        // Nothing is wired, so every channel goes too.
        ring_case_t{"unwired_and_unassigned",
                    "unit x\n" + klor_device("K", 2),
                    "",
                    {"warning: KLOR: unwired [klor_K]",
                     "warning: KLOR: unwired input port - deleting channel 1 [klor_K]",
                     "warning: KLOR: unwired input port - deleting channel 2 [klor_K]"}},
        ring_case_t{"wired_but_unassigned",
                    "unit x\ndsp A gain\ndsp B gain\n" + klor_device("K", 1) +
                        "wire A.out K.input_1\nwire K.output_1 B.in\n",
                    "Compile aborted due to above error",
                    {"error: KLOR: no VORN pre-assignment found traceable from any ports [klor_K]"}},
        // The unit stays on the ring after the error, so the channel still crosses.
        ring_case_t{"unit_without_klor_hardware",
                    "unit x\nunit y has_klor=false\ndsp A gain role=x\ndsp B gain role=y\n" +
                        klor_device("K", 1) + "wire A.out K.input_1\nwire K.output_1 B.in\n",
                    "",
                    {"error: KLOR: VORN y does not have KLOR hardware [klor_K]"}},
        ring_case_t{
            "unit_on_two_klors",
            two_units + "unit z\ndsp C gain role=x\ndsp D gain role=z\n" + klor_device("K", 1) +
                klor_device("L", 1) +
                "wire A.out K.input_1\nwire K.output_1 B.in\nwire C.out L.input_1\nwire L.output_1 D.in\n",
            "",
            {"error: KLOR: VORN x is wired to more than one KLOR [klor_K,klor_L]"}},
        ring_case_t{"one_unit",
                    "unit x\ndsp A gain role=x\ndsp B gain role=x\n" + klor_device("K", 1) +
                        "wire A.out K.input_1\nwire K.output_1 B.in\n",
                    "",
                    {"error: KLOR: only one VORN wired to this KLOR (x) [klor_K]",
                     "warning: KLOR: input_1 and output_1 are traceable to the same VORN 'x' [klor_K]"}},
        ring_case_t{"more_ports_than_channels",
                    two_units + klor_device("K", 1, 2) + "wire A.out K.input_1\nwire K.output_1 B.in\n",
                    "KLOR: input/output channel count discrepancy",
                    {}},
        // Counts that are not numbers read as 0; negative or absurd counts never size the tables.
        ring_case_t{
            "channel_count_not_a_number",
            two_units + "virtual K klor channel_count=many\nwire A.out K.input_1\nwire K.output_1 B.in\n",
            "KLOR: input/output channel count discrepancy",
            {}},
        ring_case_t{"channel_count_absurd",
                    two_units + "virtual K klor channel_count=2000000000\nwire A.out K.input_1\n"
                                "wire K.output_1 B.in\n",
                    "KLOR: input/output channel count discrepancy",
                    {}}),
    [](const auto& info) { return std::string(info.param.name); });

// Three units around one KLOR: a channel from n1 to the other two and a local sink, a channel
// from n2 driven into two inputs, and an undriven input.
class three_unit_ring : public ::testing::Test {
 protected:
  // Channel 1 runs from A on n1 to C, B and E, where E shares n1 with its source. Channel 2 runs
  // from B to C and back to A. Channel 3 repeats the signal of B, and channel 4 has a sink but no
  // driver. Pass 1 must therefore delete 3 and 4 and still serve the sink of 3.
  three_unit_ring()
      : s("system sample_rate=48000\nunit n1 2N\nunit n2 2N\nunit n3 3N\n"
          "dsp A gain role=n1 device_sample_rate=48000\ndsp B gain role=n2 device_sample_rate=48000\n"
          "dsp C gain role=n3 device_sample_rate=48000\ndsp E gain role=n1 device_sample_rate=48000\n" +
          klor_device("K", 4) +
          "wire A.out K.input_1\nwire B.out K.input_2 K.input_3\nwire K.output_1 C.in B.in E.in\n"
          "wire K.output_2 C.in2 A.in\nwire K.output_3 C.in3\nwire K.output_4 C.in4\n") {}

  // The role must exist in the design, as the result of the lookup is used without a test.
  ox::pdd::vorn_t* unit(const char* role) { return s.system.role_find(role)->unit.get(); }
  // Throws std::out_of_range if the unit has no table on the bus.
  ox::pdd::klor_node_t& table(const char* role) { return bus().node_tables.at(unit(role)); }
  // Valid only once pass 0 has added the bus, because front on an empty list is undefined.
  ox::pdd::klor_bus_t& bus() { return *s.system.bus_list.front(); }

  // The bus keys this map by port address, which differs from run to run. Port names give the
  // tests something fixed to compare.
  std::map<std::string, std::int32_t> port_channels() {
    std::map<std::string, std::int32_t> out;
    for (const auto& [port, channel] : bus().port_channel) out[port_name(port)] = channel;
    return out;
  }

  mini_system_t s;
};

TEST_F(three_unit_ring, pass_1_keeps_two_channels_and_fills_the_channel_tables) {
  pdd_test::klor_passes_0_1(s.system);
  EXPECT_THAT(
      s.messages(),
      testing::ElementsAre("warning: KLOR: signal on input port already wired to KLOR - deleting channel 3 "
                           "[gain_B/out,klor_K/input_2,gain_B/out,klor_K/input_3]",
                           "warning: KLOR: unwired input port - deleting channel 4 [klor_K]"));
  // Guards the front call on the next line.
  ASSERT_EQ(s.system.ring_set->size(), 1u);
  const ox::pdd::ring_t& ring = *s.system.ring_set->front();
  // Four channels drawn, less the two deleted, leaves 2.
  EXPECT_EQ(ring.channel_count, 2);
  EXPECT_THAT(node_names(ring.nodes), testing::ElementsAre("n1", "n2", "n3"));
  EXPECT_EQ(ring.bus, &bus());

  // Indexes count from 0 and are not closed up after a deletion: the table keeps its four places,
  // and the deleted channels 3 and 4 leave null in places 2 and 3.
  EXPECT_THAT(node_names(bus().channel_node), testing::ElementsAre("n1", "n2", "-", "-"));
  // C.in3 was drawn on channel 3 but is listed under index 1, the surviving channel that carries
  // the same signal from B. E.in is left out because it sits on the unit of its source and crosses
  // no bus, and C.in4 because nothing drives it.
  EXPECT_THAT(port_channels(),
              testing::UnorderedElementsAre(testing::Pair("A.out", 0), testing::Pair("C.in", 0),
                                            testing::Pair("B.in", 0), testing::Pair("B.out", 1),
                                            testing::Pair("C.in2", 1), testing::Pair("A.in", 1),
                                            testing::Pair("C.in3", 1)));
  // These are the channels each unit puts on the ring. n3 only listens, so its list is empty.
  EXPECT_THAT(table("n1").channels, testing::ElementsAre(0));
  EXPECT_THAT(table("n2").channels, testing::ElementsAre(1));
  EXPECT_TRUE(table("n3").channels.empty());

  // Every sink hangs on its source's connection; the KLOR device is out of the path.
  EXPECT_EQ(s.connections_text(), "C1: A.out* E.in B.in C.in | C2: B.out* A.in C.in2 C.in3 | SC2: C.in4");
  for (const ox::pdd::port_t* port : s.device("K").ports) EXPECT_EQ(port->connection, nullptr) << port->ruid;
  // Deleting channels changes the ring and not the drawn device, which still says 4.
  EXPECT_EQ(s.document_property("K", "channel_count"), "4");
}

// Pass 2 replaces each crossing by generated senders, receivers and relays. The test checks the
// port tables slot by slot, then two links from end to end, then the pinning of single devices.
TEST_F(three_unit_ring, pass_2_builds_the_transport_and_fills_the_port_tables) {
  pdd_test::klor_passes_0_1(s.system);
  s.system.vklor_2();
  EXPECT_FALSE(s.system.ring_set);
  EXPECT_EQ(s.messages().size(), 2u);  // those of pass 1

  // Remote sinks wait for placement, which finds them through port_channel.
  EXPECT_EQ(s.port("C.in").connection, nullptr);
  // A.in is fed by B on n2, so its signal has to cross the bus. E.in on the next line shares n1
  // with A and keeps its direct connection.
  EXPECT_EQ(s.port("A.in").connection, nullptr);
  EXPECT_EQ(s.port("E.in").connection, s.port("A.out").connection);

  // Devices are made unit by unit, DSP by DSP, hop by hop: n1 gets SD1 to SD14, n2 SD15 to SD28,
  // n3 SD29 to SD44 (its DSP 2 listens with SD43 and SD44).
  struct expected_t {
    // One unit's expected tables. A row of send or receive stands for a DSP, and a position in the
    // row for a channel.
    const char* role;
    std::vector<std::string> send;     // DSP 0 and 1
    std::vector<std::string> receive;  // DSP 0 to 5
    std::vector<std::size_t> transfers;
  };
  // Each row has four places, one for each channel drawn, and the last two stay empty because
  // those channels were deleted. n1 sources channel 0 and so sends it from both DSPs, through SD1
  // and SD8, and receives channel 1 through SD5 and SD9. n3 sources nothing and receives both
  // channels on each of its three DSPs.
  const expected_t expected[] = {
      {"n1",
       {"SD1x8.input_1 - - -", "SD8x8.input_1 - - -"},
       {"- SD5x8.output_1 - -", "- SD9x8.output_1 - -", "- - - -", "- - - -", "- - - -", "- - - -"},
       {3, 3, 0, 0, 0, 0}},
      {"n2",
       {"- SD15x8.input_1 - -", "- SD22x8.input_1 - -"},
       {"SD16x8.output_1 - - -", "SD26x8.output_1 - - -", "- - - -", "- - - -", "- - - -", "- - - -"},
       {3, 3, 0, 0, 0, 0}},
      {"n3",
       {"- - - -", "- - - -"},
       {"SD33x8.output_1 SD30x8.output_1 - -", "SD37x8.output_1 SD40x8.output_1 - -",
        "SD44x8.output_1 SD43x8.output_1 - -", "- - - -", "- - - -", "- - - -"},
       {3, 3, 2, 0, 0, 0}},
  };
  for (const expected_t& e : expected) {
    // Adds the role to each failure, since the expectations in the loop are the same for every
    // unit.
    SCOPED_TRACE(e.role);
    const ox::pdd::klor_node_t& node = table(e.role);
    std::vector<std::string> send, receive;
    for (const auto& ports : node.send_inputs) send.push_back(ports_text(ports));
    for (const auto& ports : node.receive_outputs) receive.push_back(ports_text(ports));
    std::vector<std::size_t> transfers;
    for (const auto& list : node.transfers) transfers.push_back(list.size());
    EXPECT_EQ(send, e.send);
    EXPECT_EQ(receive, e.receive);
    EXPECT_EQ(transfers, e.transfers);
  }

  // n2's own channels go forward to n3's DSP 0 and its listener on DSP 2 (second KLOR input);
  // n1's go backward from DSP 1 to n3's DSP 1 and the same listener's first input.
  auto link = [&](const char* sender) {
    // Lists the ports on the connection of a sender's klor_send in their stored order, sender
    // first. The sender must have a link, because the connection is used without a null test.
    std::string out;
    const ox::pdd::connection_t* c = s.port(std::string(sender) + ".klor_send").connection;
    for (const ox::pdd::port_t* p : c->ports) out += (out.empty() ? "" : " ") + port_name(p);
    return out;
  };
  EXPECT_EQ(link("SD15x8"), "SD15x8.klor_send SD30x8.klor_receive SD43x8.klor_receive_2");
  EXPECT_EQ(link("SD8x8"), "SD8x8.klor_send SD37x8.klor_receive SD44x8.klor_receive_1");
  // The chip letter follows the DSP: SD1 is on the first DSP of n1, chip A, and SD44 on the third
  // of n3, chip C.
  EXPECT_EQ(s.device("SD1x8").value_get("role"), "n1");
  EXPECT_EQ(s.device("SD1x8").value_get("chip"), "A");
  EXPECT_EQ(s.device("SD44x8").value_get("chip"), "C");
}

// The bus holds plain pointers to ports, devices and connections. Each deletion has to take them
// out of the bus tables, or later passes would follow pointers to objects that are gone.
TEST_F(three_unit_ring, deleting_a_device_or_connection_leaves_no_reference_in_the_bus) {
  pdd_test::klor_passes_0_1(s.system);
  s.system.vklor_2();
  // Shows that the slot was filled, without which finding null after the deletion would prove
  // nothing.
  ASSERT_EQ(table("n1").send_inputs[0][0], &s.port("SD1x8.input_1"));
  s.system.device_delete(s.device("SD1x8"));
  // The two tables are cleaned differently. The slot is set to null and keeps its place, because
  // its position is the channel, while the entry in transfers is removed, taking the list from 3
  // to 2.
  EXPECT_EQ(table("n1").send_inputs[0][0], nullptr);
  EXPECT_EQ(table("n1").transfers[0].size(), 2u);
  // A has ports on two channels, out on index 0 and in on index 1, and both entries must go.
  s.system.device_delete(s.device("A"));
  EXPECT_EQ(port_channels().count("A.out"), 0u);
  EXPECT_EQ(port_channels().count("A.in"), 0u);
  s.system.device_delete(s.device("K"));
  // The bus outlives its KLOR device, so code that reads klor after such a deletion must expect
  // null.
  EXPECT_EQ(bus().klor, nullptr);

  // This design has no probe, so the test enters a connection by hand to have something to remove.
  ox::pdd::connection_t* link = s.system.connection_create();
  bus().probe_connections.push_back(link);
  s.system.connection_delete(*link);
  EXPECT_TRUE(bus().probe_connections.empty());
}

}  // namespace
