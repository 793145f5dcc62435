// Signal probes: the unit each probe is given, the router tree that replaces it and its record in
// the design, and the probe links that cross a KLOR.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "support/klor_design.h"
#include "support/mini_design.h"

namespace {

using pdd_test::klor_device;
using pdd_test::mini_system_t;
using pdd_test::port_name;

// The probe name is spliced into a single-quoted XPath literal, so it must not contain an
// apostrophe. A missing record gives "(none)" instead of a null node, so a comparison fails with
// readable text.
std::string flesh_info(const mini_system_t& s, const char* probe) {
  IXMLDOMNodePtr node = s.system.design_root->selectSingleNode(
      _bstr_t(std::string("//device_instance[@ruid='") + probe + "']/flesh_info"));
  return node ? std::string(node->Getxml()) : "(none)";
}

// Pass 0 numbers what it makes in one run: the top router SD1, the unit's router SD2, then one
// signal probe per DSP, SD3 to SD6 for the four of "4N". The two figures after a router's number
// are its inputs and outputs, so SD2x4x1 gathers four signals onto one output.
TEST(probe_pass_0, a_probe_on_a_unit_without_klor_listens_on_each_of_its_dsps) {
  mini_system_t s(
      "unit x 4N\ndsp A gain role=x\ndsp B gain role=x\nvirtual P probe\n"
      "wire A.out B.in P.in\nwire P.out B.in2\n");
  s.system.preassignment_check();
  s.system.probe_pass_0();
  EXPECT_TRUE(s.messages().empty());
  // front() on an empty list is undefined, so a wrong size has to stop the test here.
  ASSERT_EQ(s.system.probe_list->size(), 1u);
  const ox::pdd::probe_t& probe = s.system.probe_list->front();
  EXPECT_EQ(probe.unit, s.system.role_find("x")->unit.get());
  EXPECT_EQ(probe.bus, nullptr);
  // Compared by address: the probe must refer to the very device that the design finds by this
  // name.
  EXPECT_EQ(probe.router, &s.device("SD1x1x1"));

  EXPECT_EQ(s.document_property("P", "vorn_count"), "1");
  EXPECT_EQ(
      flesh_info(s, "P"),
      "<flesh_info><router ruid=\"SD1x1x1\"/><vorn role=\"x\"><router ruid=\"SD2x4x1\" index=\"0\"/>"
      "<probe ruid=\"SD3\" index=\"0\"/><probe ruid=\"SD4\" index=\"1\"/><probe ruid=\"SD5\" index=\"2\"/>"
      "<probe ruid=\"SD6\" index=\"3\"/></vorn></flesh_info>");
  // The top router drives what the probe drove; the probe keeps only its input.
  EXPECT_EQ(s.connections_text(),
            "C1: A.out* B.in P.in | C2: B.in2 SD1x1x1.output_1* | SC1: SD2x4x1.output_1* SD1x1x1.input_1 | "
            "SC2: SD3.output* SD2x4x1.input_1 | SC3: SD4.output* SD2x4x1.input_2 | "
            "SC4: SD5.output* SD2x4x1.input_3 | SC5: SD6.output* SD2x4x1.input_4");
  for (const char* signal : {"SD3", "SD4", "SD5", "SD6"}) {
    const ox::pdd::device_t& device = s.device(signal);
    EXPECT_EQ(device.value_get("role"), "x");
    // A signal probe belongs to one given DSP, so its unit and its chip are both marked as fixed
    // in advance.
    EXPECT_TRUE(device.role_preassigned && device.chip_preassigned);
  }
  // The chip letter follows the index in the record: SD6 has index 3 and gets D, the fourth
  // letter.
  EXPECT_EQ(s.device("SD6").value_get("chip"), "D");
  // Routers and signal probes join the design document.
  EXPECT_TRUE(s.system.design_root->selectSingleNode("//device_instances/device_instance[@ruid='SD2x4x1']"));
}

struct probe_unit_case_t {
  const char* name;
  const char* design;  // after "unit x" (and "unit y" unless alone)
  bool alone;
  // Compared in full and in order, so an empty list demands that the passes report nothing.
  std::vector<std::string> messages;
  const char* unit;  // the probe's unit
  const char* role;  // the probe's "role" afterwards
};

// GoogleTest finds this overload by argument-dependent lookup and prints the row's name; without
// it a failing row would be shown as raw bytes.
void PrintTo(const probe_unit_case_t& c, std::ostream* out) {
  *out << c.name;
}

class probe_units : public ::testing::TestWithParam<probe_unit_case_t> {};

// The rows fix an order of precedence: the probe's own role decides first, then a trace that
// reaches a single unit, then the first unit of the design. A trace to two units is reported as an
// error even where the role settles the choice.
TEST_P(probe_units, come_from_the_trace_the_design_or_the_first_unit) {
  const probe_unit_case_t& c = GetParam();
  // Unit x is declared ahead of y, which makes it the one the fallback picks.
  mini_system_t s(std::string(c.alone ? "unit x\n" : "unit x\nunit y\n") + c.design);
  s.system.preassignment_check();
  s.system.probe_pass_0();
  EXPECT_THAT(s.messages(), testing::ElementsAreArray(c.messages));
  const ox::pdd::probe_t& probe = s.system.probe_list->front();
  ASSERT_NE(probe.unit, nullptr);
  EXPECT_EQ(probe.unit->name, c.unit);
  // A unit found by tracing is not written back: "traced" ends on y without a role, while
  // "untraced" falls back to x and gains role x.
  EXPECT_EQ(s.device("P").value_get("role", "(none)"), c.role);
  EXPECT_NE(probe.router, nullptr);
  // The count stays 1 even where the trace names two units, since no bus joins x and y here.
  EXPECT_EQ(s.document_property("P", "vorn_count"), "1");
}

// The lambda's result becomes part of the test name, so row names must be unique and consist of
// letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    probes, probe_units,
    ::testing::Values(
        probe_unit_case_t{
            "traced_to_two_units",
            "dsp A gain role=x\ndsp B gain role=y\nvirtual P probe\nwire A.out P.in\nwire P.out B.in\n",
            false,
            {"error: Signal Probe output is traceable to more than one VORN: x y [probe_P]",
             "warning: Signal Probe not traceable to, or assigned to, a VORN - assigning to x [probe_P]"},
            "x",
            "x"},
        probe_unit_case_t{"traced_to_two_units_and_assigned",
                          "dsp A gain role=x\ndsp B gain role=y\nvirtual P probe role=y\nwire A.out P.in\n"
                          "wire P.out B.in\n",
                          false,
                          {"error: Signal Probe output is traceable to more than one VORN: x y [probe_P]"},
                          "y",
                          "y"},
        // A preassigned probe's own unit is part of its trace, so a probe assigned against its
        // trace reaches two units.
        probe_unit_case_t{"assigned_against_its_trace",
                          "dsp A gain role=x\nvirtual P probe role=y\nwire A.out P.in\nwire P.out A.in\n",
                          false,
                          {"error: Signal Probe output is traceable to more than one VORN: x y [probe_P]"},
                          "y",
                          "y"},
        probe_unit_case_t{"assigned_and_untraced", "virtual P probe role=y\n", false, {}, "y", "y"},
        probe_unit_case_t{
            "traced", "dsp A gain role=y\nvirtual P probe\nwire A.out P.in\n", false, {}, "y", "(none)"},
        probe_unit_case_t{
            "untraced",
            "virtual P probe\n",
            false,
            {"warning: Signal Probe not traceable to, or assigned to, a VORN - assigning to x [probe_P]"},
            "x",
            "x"},
        probe_unit_case_t{"untraced_with_one_unit", "virtual P probe\n", true, {}, "x", "x"}),
    [](const auto& info) { return std::string(info.param.name); });

// A probe on n1 of a three-unit KLOR serves all three units; the links from the routers of n2
// and n3 cross the bus on two channels added to the KLOR.
class probe_on_a_ring : public ::testing::Test {
 protected:
  // klor_pass_1 is left to the tests, so that they can inspect or alter the crossing links while
  // these are still plain connections held by the bus.
  probe_on_a_ring()
      : s("unit n1 2N\nunit n2 2N\nunit n3 2N\ndsp A gain role=n1\ndsp B gain role=n2\ndsp C gain role=n3\n"
          "virtual P probe\n" +
          klor_device("K", 2) +
          "wire A.out K.input_1 P.in\nwire K.output_1 B.in C.in\nwire B.out K.input_2\nwire K.output_2 A.in\n"
          "wire P.out A.in2\n") {
    s.system.preassignment_check();
    s.system.klor_pass_0();
    s.system.probe_pass_0();
  }

  // The design has a single KLOR, so the front entry is its bus; it can be read once klor_pass_0
  // has run.
  ox::pdd::klor_bus_t& bus() { return *s.system.bus_list.front(); }

  mini_system_t s;
};

// Each unit of two DSPs takes three numbers, a router and two signal probes: 2 to 4 for n1, 5 to 7
// for n2, 8 to 10 for n3. A unit router's index is the zero-based input it feeds on the top
// router, so SD5x2x1 with index 1 drives SD1x3x1.input_2.
TEST_F(probe_on_a_ring, serves_every_unit_of_the_bus_and_hands_it_the_crossing_links) {
  EXPECT_EQ(s.document_property("P", "vorn_count"), "3");
  EXPECT_EQ(flesh_info(s, "P"),
            "<flesh_info><router ruid=\"SD1x3x1\"/>"
            "<vorn role=\"n1\"><router ruid=\"SD2x2x1\" index=\"0\"/><probe ruid=\"SD3\" index=\"0\"/>"
            "<probe ruid=\"SD4\" index=\"1\"/></vorn>"
            "<vorn role=\"n2\"><router ruid=\"SD5x2x1\" index=\"1\"/><probe ruid=\"SD6\" index=\"0\"/>"
            "<probe ruid=\"SD7\" index=\"1\"/></vorn>"
            "<vorn role=\"n3\"><router ruid=\"SD8x2x1\" index=\"2\"/><probe ruid=\"SD9\" index=\"0\"/>"
            "<probe ruid=\"SD10\" index=\"1\"/></vorn></flesh_info>");
  // Three unit routers feed the top router, but n1's sits on the probe's own unit and needs no
  // channel, which leaves two links.
  ASSERT_EQ(bus().probe_connections.size(), 2u);
  EXPECT_EQ(port_name(bus().probe_connections[0]->driver), "SD5x2x1.output_1");
  EXPECT_EQ(port_name(bus().probe_connections[1]->driver), "SD8x2x1.output_1");

  s.system.klor_pass_1();
  EXPECT_TRUE(s.messages().empty());
  EXPECT_EQ(s.document_property("K", "channel_count"), "4");
  std::vector<std::string> added;
  // Port names count from 1 and indexes from 0. The KLOR was declared with two channels, so index
  // 2, named input_3 or output_3, is the first added one.
  for (const ox::pdd::port_t* port : s.device("K").ports)
    if (port->index >= 2) added.push_back(port->ruid + " " + port->label + " " + std::to_string(port->index));
  EXPECT_THAT(added, testing::ElementsAre("input_3 audio input (3) 2", "output_3 audio output (3) 2",
                                          "input_4 audio input (4) 3", "output_4 audio output (4) 3"));
  // The extra ports live in the KLOR's record only.
  EXPECT_FALSE(
      s.system.design_root->selectSingleNode("//device_instance[@ruid='K']/ports/port[@ruid='input_3']"));

  // Each crossing link is a channel sourced on the far unit and received on the probe's.
  const ox::pdd::ring_t& ring = *s.system.ring_set->front();
  EXPECT_EQ(ring.channel_count, 4);
  std::vector<std::string> sources;
  // Builds one line per channel, as in "A.out@n1 -> B.in@n2 C.in@n3". The inner lambda puts a
  // space before each sink, which is why the arrow has none after it.
  for (const auto& channel : ring.channels)
    sources.push_back(port_name(channel.source) + "@" + channel.source_node->name + " ->" + [&] {
      std::string sinks;
      for (const auto& [sink, unit] : channel.remote_sinks) sinks += " " + port_name(sink) + "@" + unit->name;
      return sinks;
    }());
  EXPECT_THAT(sources, testing::ElementsAre("A.out@n1 -> B.in@n2 C.in@n3", "B.out@n2 -> A.in@n1",
                                            "SD5x2x1.output_1@n2 -> SD1x3x1.input_2@n1",
                                            "SD8x2x1.output_1@n3 -> SD1x3x1.input_3@n1"));
  // The receiving port maps to channel 2, the third entry in the list above.
  EXPECT_EQ(bus().port_channel.at(&s.port("SD1x3x1.input_2")), 2);
  // Channels 1 and 2 are the ones n2 sources, through B.out and its router; channel 0, which it
  // receives at B.in, is not in this list.
  EXPECT_EQ(bus().node_tables.at(s.system.role_find("n2")->unit.get()).channels,
            (std::vector<std::int32_t>{1, 2}));
  // Gaining a channel does not split the link: both ends still share one connection object.
  EXPECT_EQ(s.port("SD1x3x1.input_2").connection, s.port("SD5x2x1.output_1").connection);
}

// The driver is detached between the passes while the bus still holds the connection. Its name
// follows from the numbering: n1 uses SC1 for its router's link and SC2 and SC3 for its signals,
// so n2's router link is SC4.
TEST_F(probe_on_a_ring, a_crossing_link_without_a_driver_is_refused) {
  s.port("SD5x2x1.output_1").connection_set(nullptr);
  EXPECT_THAT([&] { s.system.klor_pass_1(); },
              testing::ThrowsMessage<ox::exception_t>("KLOR: probe connection SC4 has no driving port"));
}

TEST(probe_pass_1, records_the_vector_size_of_each_tree_and_ends_the_list) {
  const std::string design = "unit x 2N\ndsp A gain role=x\nvirtual P probe\nwire A.out P.in\n";
  mini_system_t s(design + "wire P.out A.in\n");
  s.system.probe_pass_0();
  // The size is read from the connection on the top router's output. That router exists only after
  // pass 0, so the property cannot be set earlier.
  s.port("SD1x1x1.output_1").connection->property_set("vector_size", "16", "integer", "");
  s.system.probe_pass_1();
  // The list pointer itself becomes null here, which differs from a list that is merely empty.
  EXPECT_FALSE(s.system.probe_list);
  EXPECT_THAT(flesh_info(s, "P"), testing::StartsWith("<flesh_info vector_size=\"16\">"));

  // Unsized, or with nothing to size: the compile ends, and so does the list.
  mini_system_t unsized(design + "wire P.out A.in\n");
  unsized.system.probe_pass_0();
  EXPECT_THAT([&] { unsized.system.probe_pass_1(); },
              testing::ThrowsMessage<ox::exception_t>("properties_t - property vector_size does not exist"));
  EXPECT_FALSE(unsized.system.probe_list);
  // Without the wire from P.out the top router's output has no connection, so the pass fails
  // before it can look for a size.
  mini_system_t unwired(design);
  unwired.system.probe_pass_0();
  EXPECT_THAT([&] { unwired.system.probe_pass_1(); },
              testing::ThrowsMessage<ox::exception_t>(
                  "Signal Probe router_NxM_basic_SD1x1x1 has no output connection"));
}

// With no probes, pass 0 still allocates the list, so pass 1 has something to walk and release.
// The one remaining device is A: no router was added.
TEST(probe_pass_0, a_design_without_probes_makes_an_empty_list) {
  mini_system_t s("unit x\ndsp A gain role=x\n");
  s.system.probe_pass_0();
  ASSERT_TRUE(s.system.probe_list);
  EXPECT_TRUE(s.system.probe_list->empty());
  s.system.probe_pass_1();
  EXPECT_FALSE(s.system.probe_list);
  EXPECT_EQ(s.system.devices_get().size(), 1u);
}

}  // namespace
