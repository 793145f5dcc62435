// Device groups that placement grows from limited searches, merges and moves between chips.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "ox/graph/visitor_limited.h"
#include "ox/pdd/device_graph.h"
#include "ox/pdd/subponent.h"
#include "support/mini_design.h"

namespace {

using namespace ox::pdd;
using pdd_test::mini_system_t;
using testing::ElementsAre;
using testing::IsEmpty;

// A -> B -> C in audio, C -> A over MLOR.
class subponent : public ::testing::Test {
 protected:
  // A position in devices is also the vertex number, so 0, 1 and 2 mean A, B and C in the tests.
  // Only audio links are collected, so the MLOR wire back to A makes no edge.
  subponent()
      : s("unit u 2N\ndsp A gain\ndsp B gain\ndsp C gain\nwire A.out B.in\nwire B.out C.in\nwire/mlor C.m A.m"),
        devices{&s.device("A"), &s.device("B"), &s.device("C")},
        links(devices, device_graph_t::port_pairs_flag, port_domain_audio),
        graph(3, links.edges, true) {}

  // A group grown from the start without entering the blocked devices.
  subponent_t group(ox::graph::vertex_t start, std::vector<ox::graph::vertex_t> blocked) {
    // Blocked devices become the search's targets, so group(0, {2}) collects A and B and stops
    // before C.
    ox::graph::bit_set_t targets(3);
    for (auto v : blocked) targets[v] = true;
    ox::graph::visitor_limited_t search(3, static_cast<std::int32_t>(links.edges.size()), targets, 10, true);
    search.run(graph, start);
    return subponent_t(search, devices, links.port_pairs);
  }

  static std::string pairs(const std::vector<port_pair_t>& list) {
    std::string out;
    for (const auto& [from, to] : list) out += (out.empty() ? "" : " ") + from->path_get() + ">" + to->path_get();
    return out;
  }

  // Members are initialised in this order, which matters: devices points into s, links is built
  // from devices, and graph from the edges of links.
  mini_system_t s;
  std::vector<device_t*> devices;
  device_graph_t links;
  ox::graph::graph_t graph;
};

TEST_F(subponent, built_from_a_search_with_links_by_signal_direction) {
  // A to B lies inside the group and is in neither list; only B to C crosses its border.
  subponent_t ab = group(0, {2});
  EXPECT_THAT(ab.devices, ElementsAre(devices[0], devices[1]));
  EXPECT_EQ(pairs(ab.outgoing), "gain_B/out>gain_C/in");
  EXPECT_THAT(ab.incoming, IsEmpty());

  subponent_t c = group(2, {0, 1});
  EXPECT_THAT(c.devices, ElementsAre(devices[2]));
  EXPECT_EQ(pairs(c.incoming), "gain_B/out>gain_C/in");
  EXPECT_THAT(c.outgoing, IsEmpty());

  // Links between the two groups vanish when they merge.
  ab.merge(c);
  EXPECT_THAT(ab.devices, ElementsAre(devices[0], devices[1], devices[2]));
  EXPECT_THAT(ab.outgoing, IsEmpty());
  EXPECT_THAT(ab.incoming, IsEmpty());
}

TEST_F(subponent, merge_keeps_outside_links_this_group_first) {
  subponent_t a = group(0, {1});  // outgoing A>B
  subponent_t b = group(1, {0, 2});  // incoming A>B, outgoing B>C
  subponent_t c = group(2, {1});  // incoming B>C
  // Merging changes the group it is called on, so a copy is used. A and C share no audio link, so
  // their links to B both stay.
  subponent_t ac = a;
  ac.merge(c);
  EXPECT_EQ(pairs(ac.outgoing), "gain_A/out>gain_B/in");
  EXPECT_EQ(pairs(ac.incoming), "gain_B/out>gain_C/in");
  // B is the other end of both links, so they become inner links and drop out.
  b.merge(ac);
  EXPECT_THAT(b.devices, ElementsAre(devices[1], devices[0], devices[2]));
  EXPECT_THAT(b.outgoing, IsEmpty());
  EXPECT_THAT(b.incoming, IsEmpty());
}

TEST_F(subponent, assign_moves_devices_and_their_audio_connections) {
  dsp_t* chip = s.system.role_find("u")->unit->dsps.at(1);
  subponent_t ab = group(0, {2});
  ab.assign(chip);
  EXPECT_THAT(chip->devices, ElementsAre(devices[0], devices[1]));
  // Inputs and outputs alike, each time a device touches them; the MLOR link stays.
  EXPECT_EQ(chip->connections.size(), 2u);
  EXPECT_EQ(s.port("A.out").connection->dsp, chip);
  EXPECT_EQ(s.port("B.out").connection->dsp, chip);
  EXPECT_EQ(s.port("A.m").connection->dsp, nullptr);
  EXPECT_EQ(s.document_property("B", "chip"), "B");

  ab.unassign();
  EXPECT_THAT(chip->devices, IsEmpty());
  EXPECT_THAT(chip->connections, IsEmpty());

  // The two halves of assign, called separately: first the devices, then their connections.
  ab.devices_assign(chip);
  EXPECT_THAT(chip->connections, IsEmpty());
  ab.assign_connections(chip);
  EXPECT_EQ(chip->connections.size(), 2u);
}

TEST_F(subponent, a_port_without_connection_stops_the_assignment_there) {
  dsp_t* chip = s.system.role_find("u")->unit->dsps.at(0);
  subponent_t abc = group(0, {});
  // B is already on the chip when its port is found unconnected, which is why the path in the
  // message contains chips/A. The throw comes before C is placed, and A and B stay on the chip.
  s.port("B.out").connection_set(nullptr);
  EXPECT_THAT([&] { abc.assign(chip); },
              testing::ThrowsMessage<ox::exception_t>("subponent_t::assign - port VORNs/u/chips/A/gain_B/out has no connection"));
  EXPECT_THAT(chip->devices, ElementsAre(devices[0], devices[1]));
  EXPECT_THAT([&] { abc.assign_connections(chip); },
              testing::ThrowsMessage<ox::exception_t>(
                  "subponent_t::assign_connections - port VORNs/u/chips/A/gain_B/out has no connection"));
}

TEST_F(subponent, notes_name_the_devices_and_go_to_standard_output) {
  // The printed line has only the text; the device paths appear in the report's note.
  testing::internal::CaptureStdout();
  devices_note_report(group(0, {2}), "Place trial: 2 devices");
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "Place trial: 2 devices\n");
  EXPECT_THAT(s.messages(), ElementsAre("note: Place trial: 2 devices [gain_A,gain_B]"));
}

TEST(dsp_components, split_by_the_links_of_the_mask) {
  mini_system_t s("unit u\ndsp A gain\nvirtual V probe\ndsp B gain\ndsp C gain\nwire/mlor A.m B.m\nwire A.out V.in C.in");
  auto names = [&](std::int32_t mask) {
    std::list<std::vector<device_t*>> parts;
    s.system.dsp_components_get(parts, mask);
    std::string out;
    for (const auto& part : parts) {
      out += "[";
      for (const device_t* d : part) out += d->ruid;
      out += "]";
    }
    return out;
  };
  // B is tied to A by MLOR alone and C by audio alone, so each single mask cuts off a different
  // device. The virtual V is in none of the parts, though the audio wire reaches it.
  EXPECT_EQ(names(port_domain_audio), "[AC][B]");
  EXPECT_EQ(names(port_domain_audio | port_domain_mlor), "[ABC]");
  EXPECT_EQ(names(port_domain_mlor), "[AB][C]");
}

}  // namespace
