// The ring transport: send, receive and relay devices per unit and DSP with their KLOR and MLOR
// links, and the sample-rate check before it.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <map>

#include "support/klor_design.h"
#include "support/mini_design.h"

namespace {

using pdd_test::mini_system_t;
using pdd_test::port_name;

// A ring over the units of a design, with the channels each unit sources, as KLOR pass 1 leaves
// it for the transport.
struct transport_fixture_t {
  // Builds the state by hand, without running the KLOR passes: units from a generated text, one
  // bus over all of them, and then the channel lists. The system must be complete before the ring
  // is constructed on it.
  transport_fixture_t(int units, const char* type, const std::vector<std::vector<std::int32_t>>& channels,
                      std::int32_t channel_count)
      : s(units_text(units, type)), ring(s.system, "48000", no_devices, {}, unit_ring) {
    ox::pdd::unit_set_t all;
    for (const auto& [role, unit] : s.system.roles_get()) all.insert(unit->unit.get());
    // The system takes ownership of the bus and the fixture keeps a plain pointer. The bus has no
    // KLOR device, hence the null.
    bus = &s.system.bus_add(std::make_unique<ox::pdd::klor_bus_t>(nullptr, "KLOR 1", all));
    bus->channels_size(channel_count);
    // The ring takes its units from the bus, so index l means the same unit in the ring and in the
    // channel lists.
    ring.nodes = bus->nodes;
    ring.bus = bus;
    // The list may be shorter than the number of units, and the remaining units then source
    // nothing. A longer one would read past the end of the nodes.
    for (std::size_t l = 0; l < channels.size(); ++l)
      bus->node_table_get(ring.nodes[l]).channels = channels[l];
  }

  // Static because the constructor calls it while s is still being made. Two units of type 2N give
  // "unit n1 2N" and "unit n2 2N", one to a line.
  static std::string units_text(int units, const char* type) {
    std::string out;
    for (int l = 1; l <= units; ++l) out += "unit n" + std::to_string(l) + " " + type + "\n";
    return out;
  }

  // A type with no device has no entry at all, so readers must allow for a missing key.
  std::map<std::string, int> devices_by_type() const {
    std::map<std::string, int> out;
    for (const auto& record : s.system.devices_get()) ++out[record->device->type];
    return out;
  }

  mini_system_t s;
  // Declared before ring, as is unit_ring: members are initialised in order of declaration, and
  // the constructor hands both of them to the ring.
  std::vector<ox::pdd::device_t*> no_devices;
  ox::pdd::ring_t::unit_ring_map_t unit_ring;
  ox::pdd::ring_t ring;
  ox::pdd::klor_bus_t* bus = nullptr;
};

// One ring size and the numbers of devices and links it must produce. The formulas behind them
// stand at the table of cases.
struct transport_case_t {
  int units;
  const char* type;  // 2, 4 or 6 DSPs
  int klor_senders, ext_receivers, mlor_senders, link_receivers;
  int klor_links, mlor_links, unwired_connections;
};

void PrintTo(const transport_case_t& c, std::ostream* out) {
  *out << c.units << " units of " << c.type;
}

class ring_transport : public ::testing::TestWithParam<transport_case_t> {};

// Every unit sends its own channels both ways and relays the others' until they have visited
// every unit; DSPs beyond the first two listen on the links of both neighbours.
TEST_P(ring_transport, makes_devices_and_links_for_every_hop) {
  const transport_case_t& c = GetParam();
  // Only the first unit sources channels. The expected counts still include senders and receivers
  // for every unit, so a unit without channels of its own gets its full set.
  transport_fixture_t f(c.units, c.type, {{0, 1, 2}}, 3);
  f.ring.transport_build();

  const auto devices = f.devices_by_type();
  // The map is const, so operator[] cannot be used, and at would throw for a type that is absent.
  auto count = [&](const char* type) { return devices.count(type) ? devices.at(type) : 0; };
  EXPECT_EQ(count("transmitter_link_port"), c.klor_senders);
  EXPECT_EQ(count("receiver_link_ext_port"), c.ext_receivers);
  EXPECT_EQ(count("transmitter_external_port"), c.mlor_senders);
  EXPECT_EQ(count("receiver_link_link_port"), c.link_receivers);
  // Fails on a device of an unexpected type, which the four counts above would miss. Units of two
  // DSPs have no link receivers and so one type fewer.
  EXPECT_EQ(devices.size(), c.link_receivers ? 4u : 3u);

  // The units of a case share one type, so the DSP count of the first holds for the others.
  const std::size_t dsps = f.s.system.roles_get().begin()->second->unit->dsps.size();
  int klor_links = 0, mlor_links = 0, unwired = 0;
  for (const auto& record : f.s.system.connections_get()) {
    const ox::pdd::connection_t& connection = *record->connection;
    // Added before the driver test, so that connections without a driver are counted as well.
    unwired += connection.unwired;
    if (!connection.driver) continue;
    if (connection.driver->domain == "vorn_dsp_klor") {
      ++klor_links;
      EXPECT_EQ(connection.ports.size(), dsps) << connection.ruid;  // sender, receiver, listeners
    } else if (connection.driver->domain == "vorn_dsp_mlor") {
      ++mlor_links;
      // An MLOR link joins one sender to one receiver, however many DSPs the units have.
      EXPECT_EQ(connection.ports.size(), 2u) << connection.ruid;
    }
  }
  EXPECT_EQ(klor_links, c.klor_links);
  EXPECT_EQ(mlor_links, c.mlor_links);
  EXPECT_EQ(unwired, c.unwired_connections);

  // Every device is pinned to its unit and chip, at the ring's rate, with 8 slots.
  for (const auto& record : f.s.system.devices_get()) {
    const ox::pdd::device_t& device = *record->device;
    EXPECT_TRUE(device.role_preassigned && device.chip_preassigned) << device.name;
    EXPECT_EQ(device.value_get("device_sample_rate"), "48000") << device.name;
    EXPECT_EQ(device.value_get("channel_count"), "8") << device.name;
  }
}

// With N units of D DSPs there are 2*N*N KLOR senders, and 2*N*(N-1) each of external receivers,
// MLOR senders and both kinds of link. Link receivers come to N*(N-1)*(D-2). Three units of 4N
// give 18, 12 and 12. The last hop leaves 2*N senders unlinked, and the unwired connections are 8
// times the sum of these and the link receivers: 8*(6+12) = 144.
INSTANTIATE_TEST_SUITE_P(klor, ring_transport,
                         ::testing::Values(transport_case_t{2, "2N", 8, 4, 4, 0, 4, 4, 32},
                                           transport_case_t{2, "4N", 8, 4, 4, 4, 4, 4, 64},
                                           transport_case_t{2, "6N", 8, 4, 4, 8, 4, 4, 96},
                                           transport_case_t{3, "2N", 18, 12, 12, 0, 12, 12, 48},
                                           transport_case_t{3, "4N", 18, 12, 12, 12, 12, 12, 144},
                                           transport_case_t{3, "6N", 18, 12, 12, 24, 12, 12, 240},
                                           transport_case_t{4, "2N", 32, 24, 24, 0, 24, 24, 64},
                                           transport_case_t{4, "4N", 32, 24, 24, 24, 24, 24, 256},
                                           transport_case_t{4, "6N", 32, 24, 24, 48, 24, 24, 448}));

// The slot count follows the unit whose channels a device carries, not the unit it sits on. The 12
// channels of n1 need devices of 12 slots on n2 as well, while the 3 channels of n2 get by with 8.
TEST(ring_transport, a_unit_with_twelve_channels_gets_twelve_slots_everywhere_they_go) {
  std::vector<std::int32_t> twelve;
  for (std::int32_t c = 0; c < 12; ++c) twelve.push_back(c);
  transport_fixture_t f(2, "2N", {twelve, {12, 13, 14}}, 15);
  f.ring.transport_build();

  std::map<std::string, int> sizes;
  // The sizes are property values and so text, which puts "12" ahead of "8" in the map.
  for (const auto& record : f.s.system.devices_get()) ++sizes[record->device->value_get("channel_count")];
  // n1's two own senders and, on n2, two receivers with their relays and MLOR senders.
  EXPECT_THAT(sizes, testing::ElementsAre(testing::Pair("12", 8), testing::Pair("8", 8)));

  const ox::pdd::klor_node_t& n1 = f.bus->node_tables.at(f.ring.nodes[0]);
  const ox::pdd::klor_node_t& n2 = f.bus->node_tables.at(f.ring.nodes[1]);
  // Table indexes count channels from 0 and port names count from 1, so channel 11 of n1 is
  // input_12.
  EXPECT_EQ(port_name(n1.send_inputs[0][11]), "SD1x12.input_12");
  EXPECT_EQ(port_name(n1.send_inputs[1][0]), "SD5x12.input_1");
  // The port is chosen by the place of a channel among those of its source. n2 sources 12, 13 and
  // 14, so channel 14 is the third and arrives on output_3.
  EXPECT_EQ(port_name(n1.receive_outputs[0][14]), "SD2x8.output_3");
  EXPECT_EQ(port_name(n2.receive_outputs[0][11]), "SD10x12.output_12");
  EXPECT_EQ(port_name(n2.send_inputs[0][12]), "SD9x8.input_1");
  // Channel 11 belongs to n1, so n2 has no send input for it. Its relays do not appear in this
  // table.
  EXPECT_EQ(n2.send_inputs[0][11], nullptr);
  // A 2N unit has no third DSP, yet the table has a row for it, with a null for each of the 15
  // channels.
  EXPECT_EQ(n1.receive_outputs[2], std::vector<ox::pdd::port_t*>(15, nullptr));

  // With two units a relay would send back to the source: it gets no KLOR link.
  for (const char* relay : {"SD3x8", "SD7x8", "SD11x12", "SD15x12"}) {
    // Makes sure that the name belongs to a KLOR sender, as the numbers in the names shift if
    // devices are made in another order.
    ASSERT_EQ(f.s.device(relay).type, "transmitter_link_port") << relay;
    EXPECT_EQ(f.s.port(std::string(relay) + ".klor_send").connection, nullptr) << relay;
  }
}

// The smallest rings must pass through the build without looking for a neighbour that does not
// exist.
TEST(ring_transport, an_empty_ring_or_one_of_one_unit_needs_no_link) {
  transport_fixture_t none(0, "2N", {}, 0);
  none.ring.transport_build();
  EXPECT_TRUE(none.s.system.devices_get().empty());

  transport_fixture_t one(1, "4N", {{0}}, 1);
  one.ring.transport_build();
  // The sender count 2*N*N gives 2 for one unit, and the receiver counts fall to 0. The devices
  // are made even though there is nowhere to send.
  EXPECT_EQ(one.devices_by_type(), (std::map<std::string, int>{{"transmitter_link_port", 2}}));
  EXPECT_EQ(one.s.connections_text(true).find("klor_send"), std::string::npos);
  EXPECT_EQ(one.bus->node_tables.begin()->second.transfers[0].size(), 1u);
}

struct rate_case_t {
  const char* name;
  const char* source_rate;  // empty: no property
  const char* sink_rate;
  std::vector<std::string> messages;
};

void PrintTo(const rate_case_t& c, std::ostream* out) {
  *out << c.name;
}

class klor_rates : public ::testing::TestWithParam<rate_case_t> {};

// Puts one channel between two units and varies the rates at its ends. The rate check logs its
// errors and pass 2 still returns, so the messages are what the test compares.
TEST_P(klor_rates, only_the_system_rate_crosses_the_bus) {
  const rate_case_t& c = GetParam();
  // An empty value leaves the property out of the design altogether, which is not the same as a
  // property with an empty value.
  auto rate = [](const char* value) {
    return *value ? std::string(" device_sample_rate=") + value : std::string();
  };
  mini_system_t s("system sample_rate=48000.0\nunit x\nunit y\ndsp A gain role=x" + rate(c.source_rate) +
                  "\ndsp B gain role=y" + rate(c.sink_rate) + "\n" + pdd_test::klor_device("K", 1) +
                  "wire A.out K.input_1\nwire K.output_1 B.in\n");
  pdd_test::klor_passes_0_1(s.system);
  s.system.vklor_2();
  EXPECT_THAT(s.messages(), testing::ElementsAreArray(c.messages));
}

// The brackets hold the rate that was found, so a missing one shows as (). An error about the
// source names just the device gain_A, while one about the sink names the ports at both ends.
INSTANTIATE_TEST_SUITE_P(
    klor, klor_rates,
    ::testing::Values(
        // Multirate writes "48000"; the design says "48000.0": the same rate.
        rate_case_t{"same_rate_written_apart", "48000", "48000.00", {}},
        rate_case_t{
            "source_without_rate",
            "",
            "48000",
            {"error: Sample rate error: cannot transfer non-system rate signal () across KLOR [gain_A]"}},
        rate_case_t{"source_at_another_rate",
                    "44100",
                    "48000",
                    {"error: Sample rate error: cannot transfer non-system rate signal (44100) across KLOR "
                     "[gain_A]"}},
        rate_case_t{"sink_at_another_rate",
                    "48000",
                    "96000",
                    {"error: Sample rate error: cannot transfer non-system rate signal (96000) across KLOR "
                     "[gain_A/out,gain_B/in]"}}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
