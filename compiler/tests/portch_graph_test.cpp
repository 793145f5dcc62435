// The port and channel graph: vertices per port and channel, edges inside each kind of device
// and along the connections.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "ox/pdd/portch_graph.h"
#include "support/mini_design.h"

namespace {

using namespace ox::pdd;
using pdd_test::mini_system_t;

// Writes a vertex as device, port and channel, such as T.bus:1 for channel 1 of port bus on device
// T. The expected lists in this file use this form.
std::string vertex_text(const portch_graph_t& graph, std::int32_t index) {
  const auto& [port, channel] = graph.vertex_get(index);
  return port->device->ruid + "." + port->ruid + ":" + std::to_string(channel);
}

// The graph of every "vorn_dsp" device, built as the delay pass builds it.
portch_graph_t graph_of(const vorn_system_ci_t& system) {
  // Two passes are needed: an edge can be added only when both its ends are vertices, so all the
  // devices go in before the first connection is followed. In a single pass, a wire to a device
  // further down the list would lose its edges.
  portch_graph_t graph;
  for (const auto& record : system.devices)
    if (record->device->family == "vorn_dsp") portch_graph_device_add(*record->device, graph);
  for (const auto& record : system.devices)
    if (record->device->family == "vorn_dsp") portch_graph_connections_add(*record->device, graph);
  return graph;
}

// "A.in:0>A.out:0" per edge, in order; inside devices or between them.
std::vector<std::string> edges_text(const portch_graph_t& graph, bool between) {
  std::vector<std::string> out;
  for (const auto& e : graph.edges()) {
    const auto from = static_cast<std::int32_t>(e.source), to = static_cast<std::int32_t>(e.target);
    // The inner comparison is true for an edge that crosses from one device to another. Comparing
    // it with between keeps the crossing edges when between is true and those inside a device when
    // it is false.
    if ((graph.vertex_get(from).first->device != graph.vertex_get(to).first->device) == between)
      out.push_back(vertex_text(graph, from) + ">" + vertex_text(graph, to));
  }
  return out;
}

std::string vertices_text(const portch_graph_t& graph) {
  std::string out;
  for (std::int32_t i = 0; i < graph.vertex_count(); ++i) out += (i ? " " : "") + vertex_text(graph, i);
  return out;
}

// Shared by both parameterized suites below, which read vertices differently: the first compares
// it with the graph's vertices, the second takes it as the name of a port to cut.
struct device_case_t {
  const char* name;
  const char* design;
  const char* vertices;  // every vertex in order; null: not compared
  std::vector<std::string> edges;
};

class portch_inside : public ::testing::TestWithParam<device_case_t> {};

TEST_P(portch_inside, edges_by_device_kind) {
  const device_case_t& c = GetParam();
  mini_system_t s(std::string("unit u\n") + c.design);
  const portch_graph_t graph = graph_of(s.system);
  if (c.vertices) {
    EXPECT_EQ(vertices_text(graph), c.vertices);
  }
  // ElementsAreArray compares in order, so the cases also fix the sequence in which a device's
  // edges are added, not just the set of them.
  EXPECT_THAT(edges_text(graph, false), testing::ElementsAreArray(c.edges));
}

// In the transmitter case the vertices follow the port order, with two for the bus because
// channel_count is 2. T.i2 stands after the bus but is the second audio input, so it feeds channel
// 1. The lambda at the end makes the case name part of the test name, so names must be unique and
// hold only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    portch_graph, portch_inside,
    ::testing::Values(
        // Audio input j feeds channel j of every output; the bus output has every channel.
        device_case_t{"transmitter",
                      "dsp T transmitter_external_port channel_count=2\nport T.i1 sink\nport/mlor T.bus source\n"
                      "port T.i2 sink",
                      "T.i1:0 T.bus:0 T.bus:1 T.i2:0",
                      {"T.i1:0>T.bus:0", "T.i2:0>T.bus:1"}},
        // More inputs than channels: the input beyond the last channel leads nowhere.
        device_case_t{"transmitter_with_fewer_channels",
                      "dsp T transmitter_link_port channel_count=1\nport/klor T.bus source\nport T.i1 sink\n"
                      "port T.i2 sink",
                      "T.bus:0 T.i1:0 T.i2:0",
                      {"T.i1:0>T.bus:0"}},
        device_case_t{"receiver",
                      "dsp R receiver_external_port channel_count=2\nport/mlor R.bus sink\nport R.o1 source\n"
                      "port R.o2 source",
                      "R.bus:0 R.bus:1 R.o1:0 R.o2:0",
                      {"R.bus:0>R.o1:0", "R.bus:1>R.o2:0"}},
        // A link receiver with an MLOR input unpacks its link input only.
        device_case_t{"link_receiver_with_mlor_input",
                      "dsp R receiver_link_ext_port channel_count=2\nport/klor R.k sink\nport/mlor R.m sink\n"
                      "port R.o1 source\nport R.o2 source",
                      "R.k:0 R.k:1 R.m:0 R.m:1 R.o1:0 R.o2:0",
                      {"R.k:0>R.o1:0", "R.k:1>R.o2:0"}},
        device_case_t{"non_combiner_with_a_surplus_input",
                      "dsp G gain\nport G.i1 sink\nport G.i2 sink\nport G.i3 sink\nport G.o1 source\n"
                      "port G.o2 source",
                      "G.i1:0 G.i2:0 G.i3:0 G.o1:0 G.o2:0",
                      {"G.i1:0>G.o1:0", "G.i2:0>G.o2:0"}},
        device_case_t{"combiner",
                      "dsp M mixer combiner=yes\nport M.i1 sink\nport M.i2 sink\nport M.o1 source\n"
                      "port M.o2 source",
                      nullptr,
                      {"M.i1:0>M.o1:0", "M.i1:0>M.o2:0", "M.i2:0>M.o1:0", "M.i2:0>M.o2:0"}},
        device_case_t{"no_audio_input", "dsp N noise\nport N.o source\nport/mlor N.m sink", "N.o:0 N.m:0", {}},
        // Serial ports and forwarders follow the rule of ordinary devices; MLOR ports are not audio.
        device_case_t{"forwarder_is_ordinary",
                      "dsp F forwarder_link_port channel_count=8\nport/klor F.k sink\nport F.i sink\n"
                      "port/klor F.ko source\nport F.o source",
                      "F.k:0 F.i:0 F.ko:0 F.o:0",
                      {"F.i:0>F.o:0"}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(portch_graph, combiner_reads_the_property_as_a_truth_value) {
  // An empty value counts as true, while "10" does not, although it begins with a 1: the whole
  // value is compared, not its first character.
  for (const auto& [value, combiner] : std::initializer_list<std::pair<const char*, bool>>{
           {"yes", true}, {"T", true}, {"1", true}, {"TRUE", true}, {"", true},
           {"on", false}, {"0", false}, {"false", false}, {"10", false}}) {
    mini_system_t s(std::string("unit u\ndsp M mixer combiner=") + value +
                    "\nport M.i1 sink\nport M.i2 sink\nport M.o source");
    // As a combiner M leads both inputs to its output, which makes two edges. Otherwise inputs and
    // outputs pair up, i1 goes to o and the surplus i2 leads nowhere, which leaves one.
    EXPECT_EQ(edges_text(graph_of(s.system), false).size(), combiner ? 2u : 1u) << "combiner=" << value;
  }
}

// Inputs and outputs pair by port index, not by their order on the device.
TEST(portch_graph, non_combiner_pairs_by_index) {
  mini_system_t s("unit u\ndsp G gain\nport G.i1 sink\nport G.i2 sink\nport G.o1 source\nport G.o2 source");
  // With the indexes swapped, G.i2 has index 0 and pairs with G.o1, and G.i1 has index 1 and pairs
  // with G.o2. Pairing by position would give the opposite result.
  s.port("G.i1").index = 1;
  s.port("G.i2").index = 0;
  EXPECT_THAT(edges_text(graph_of(s.system), false), testing::ElementsAre("G.i2:0>G.o1:0", "G.i1:0>G.o2:0"));
}

TEST(portch_graph, bad_devices_stop_the_compile) {
  // One audio input cannot supply two outputs. Unlike a surplus input, which is ignored, a surplus
  // output is reported with the device's name and stops the compile.
  mini_system_t s("unit u\ndsp G gain\nport G.i sink\nport G.o1 source\nport G.o2 source");
  EXPECT_THAT([&] { graph_of(s.system); }, testing::ThrowsMessage<ox::exception_t>("Compile aborted due to above error"));
  EXPECT_THAT(s.messages(),
              testing::ElementsAre("error: non-combiner device gain_G has fewer inputs than outputs [gain_G]"));

  // A receiver's bus port needs one vertex per channel, so without channel_count the graph cannot
  // be built; the error comes from the property lookup itself.
  mini_system_t bus("unit u\ndsp R receiver_external_port\nport/mlor R.bus sink\nport R.o source");
  EXPECT_THAT([&] { graph_of(bus.system); },
              testing::ThrowsMessage<ox::exception_t>("properties_t - property channel_count does not exist"));
}

// A class of its own, since cases are instantiated per fixture class: sharing portch_inside would
// run these designs through the other test as well.
class portch_connections : public ::testing::TestWithParam<device_case_t> {};

TEST_P(portch_connections, edges_along_connections) {
  const device_case_t& c = GetParam();
  mini_system_t s(std::string("unit u\n") + c.design);
  // Has to be set before graph_of runs, because the connections are followed there. With B.i cut,
  // the wire from A.o keeps only its edge to C.i.
  if (c.vertices) s.port(c.vertices).flow_break = true;  // here: the port to cut
  EXPECT_THAT(edges_text(graph_of(s.system), true), testing::ElementsAreArray(c.edges));
}

// Channels pair by number along a wire: three sent and two received give edges for channels 0 and
// 1. The link receiver's MLOR input R.m gets no edges although it is on the wire, whereas the
// plain receiver S on the same wire gets all four.
INSTANTIATE_TEST_SUITE_P(
    portch_graph, portch_connections,
    ::testing::Values(
        device_case_t{"fan_out", "dsp A gain\ndsp B gain\ndsp C gain\nwire A.o B.i C.i", nullptr,
                      {"A.o:0>B.i:0", "A.o:0>C.i:0"}},
        device_case_t{"mlor_send_to_receive",
                      "dsp T transmitter_external_port channel_count=4\ndsp R receiver_external_port "
                      "channel_count=4\nwire/mlor T.bus R.bus",
                      nullptr,
                      {"T.bus:0>R.bus:0", "T.bus:1>R.bus:1", "T.bus:2>R.bus:2", "T.bus:3>R.bus:3"}},
        device_case_t{"mlor_send_to_link_receiver",
                      "dsp T transmitter_external_port channel_count=4\ndsp R receiver_link_ext_port "
                      "channel_count=4\ndsp S receiver_external_port channel_count=4\nwire/mlor T.bus R.m S.bus",
                      nullptr,
                      {"T.bus:0>S.bus:0", "T.bus:1>S.bus:1", "T.bus:2>S.bus:2", "T.bus:3>S.bus:3"}},
        // A receiver with fewer channels takes the ones it has; the rest are no vertices.
        device_case_t{"more_channels_than_received",
                      "dsp T transmitter_link_port channel_count=3\ndsp R receiver_link_port channel_count=2\n"
                      "wire/klor T.bus R.bus",
                      nullptr,
                      {"T.bus:0>R.bus:0", "T.bus:1>R.bus:1"}},
        device_case_t{"flow_break_port", "dsp A gain\ndsp B gain\ndsp C gain\nwire A.o B.i C.i", "B.i",
                      {"A.o:0>C.i:0"}},
        // Ports of devices outside the graph are no vertices, so no edge leads to them.
        device_case_t{"other_family", "dsp A gain\nvirtual P probe\nwire A.o P.i", nullptr, {}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(portch_graph, vertex_lookups) {
  mini_system_t s("unit u\ndsp A gain\nport A.i sink");
  port_t* in = &s.port("A.i");
  portch_graph_t graph;
  // vertex_add returns the new vertex's index, counted from 0. It does not reuse an existing
  // vertex, so adding a pair twice makes two vertices.
  EXPECT_EQ(graph.vertex_add(in, 0), 0);
  EXPECT_EQ(graph.vertex_add(in, 1), 1);
  EXPECT_EQ(graph.vertex_add(in, 0), 2);  // the pair now maps to its newest vertex
  EXPECT_EQ(graph.index_get({in, 0}), 2);
  EXPECT_EQ(graph.index_get({in, 5}), -1);
  // An end that is no vertex makes edge_add return false instead of throwing; channel 5 was never
  // added.
  EXPECT_FALSE(graph.edge_add({in, 0}, {in, 5}));
  EXPECT_TRUE(graph.edge_add({in, 1}, {in, 0}));
  // The edge runs from 1, the vertex of channel 1, to 2, the newer of the two vertices for channel
  // 0.
  EXPECT_EQ(graph.edges().back(), (ox::graph::edge_t{0, 1, 2, 0}));
  // The graph holds vertices 0 to 2, so 3 is the first index past the end. Unlike index_get, which
  // answers -1 for an unknown pair, vertex_get throws.
  EXPECT_THROW(graph.vertex_get(3), ox::exception_t);
}

// The index map grows many times over; every pair still finds its vertex and no other.
TEST(portch_graph, lookups_survive_growth) {
  mini_system_t s("unit u\ndsp A gain\nport A.i sink\nport A.o source");
  port_t* in = &s.port("A.i");
  port_t* out = &s.port("A.o");
  portch_graph_t graph;
  constexpr std::int32_t n = 5000;
  for (std::int32_t c = 0; c < n; ++c) {
    // The two ports take turns, so a channel number occurs once on each and a lookup must tell the
    // ports apart: channel 7 is vertex 14 on in and 15 on out.
    ASSERT_EQ(graph.vertex_add(in, c), 2 * c);
    ASSERT_EQ(graph.vertex_add(out, c), 2 * c + 1);
  }
  // Runs only after all 10000 vertices are in, so that the earliest pairs are looked up in the
  // fully grown map. ASSERT stops at the first wrong index rather than reporting thousands.
  for (std::int32_t c = 0; c < n; ++c) {
    ASSERT_EQ(graph.index_get({in, c}), 2 * c) << c;
    ASSERT_EQ(graph.index_get({out, c}), 2 * c + 1) << c;
  }
  // Misses next to real keys: one channel past the last, a negative channel and a null port. Each
  // must answer -1, which is no valid index.
  EXPECT_EQ(graph.index_get({in, n}), -1);
  EXPECT_EQ(graph.index_get({in, -1}), -1);
  EXPECT_EQ(graph.index_get({nullptr, 0}), -1);
}

}  // namespace
