// KLOR wiring of one chip over a hand-made bus record: transmit wiring on chips A and C, the
// trial's even split of the other chips' channels, receive wiring grouped by source unit, and the
// errors for missing ports and channels outside the tables.
#include <gtest/gtest.h>

#include "ox/exception.h"
#include "support/placement_design.h"

namespace {

using pdd_test::placement_system_t;

// Unit x (4 chips) and unit y; P1..P3 send, R1 and R2 receive; KA and KB hold chip A's and B's
// transmit ports t0..t7, KR chip A's receive ports r0..r7.
std::string bus_design() {
  std::string text = "unit x 4N\nunit y 2N\n";
  for (const char* d : {"P1", "P2", "P3", "Q", "R1", "R2", "KA", "KB", "KR", "S"}) text += std::string("dsp ") + d + " gain role=x\n";
  // P1's wire comes first; the trial test expects its connection to carry the ruid C1. S.out
  // drives R1.in and R2.in over one shared connection, which the receive test later finds rewired
  // to delay vectors.
  text += "wire P1.out Q.in\nwire P2.out Q.in2\nwire P3.out Q.in3\nwire S.out R1.in R2.in\n";
  for (int c = 0; c < 8; ++c) {
    const std::string k = std::to_string(c);
    text += "port KA.t" + k + " sink\nport KB.t" + k + " sink\nport KR.r" + k + " source\n";
  }
  return text;
}

// Builds the bus record by hand, so the wirers can be tested without running the placement stage.
// Channels 0 to 7 belong to unit x here; a test then maps device ports to channels in
// bus->port_channel, or breaks one entry, before it creates a wirer.
struct bus_fixture_t {
  bus_fixture_t() : design(bus_design()) {
    // Roles are assigned first, because the bus record and its node below are built around the
    // unit that role x holds.
    design.system.roles_assign();
    unit = design.system.role_find("x")->unit.get();
    auto record = std::make_unique<ox::pdd::klor_bus_t>(nullptr, "KLOR 1", ox::pdd::unit_set_t{unit});
    record->channels_size(8);
    bus = &design.system.bus_add(std::move(record));
    node = &bus->node_table_get(unit);
    node->channels = {0, 1, 2, 3, 4, 5, 6, 7};
    for (int c = 0; c < 8; ++c) {
      const std::string k = std::to_string(c);
      // The tables are indexed by chip and then by channel: send_inputs[1][4] is KB.t4. Chips A
      // and B get transmit ports and chip A alone gets receive ports, so C and D can reach the bus
      // just by forwarding.
      node->send_inputs[0][c] = &design.port("KA.t" + k);
      node->send_inputs[1][c] = &design.port("KB.t" + k);
      node->receive_outputs[0][c] = &design.port("KR.r" + k);
      bus->channel_node[c] = unit;
    }
  }

  // The letter becomes an index, so 'C' gives dsps.at(2); a letter beyond the unit's chips throws
  // std::out_of_range.
  ox::pdd::dsp_t& chip(char letter) { return *unit->dsps.at(static_cast<std::size_t>(letter - 'A')); }
  std::vector<ox::pdd::device_t*> devices(const std::vector<std::string>& ruids) {
    std::vector<ox::pdd::device_t*> out;
    for (const std::string& r : ruids) out.push_back(&design.device(r));
    return out;
  }
  // Audio port counts of the generated devices of a type, in creation order.
  std::vector<std::size_t> widths(const std::string& type, std::int32_t port_type) const {
    std::vector<std::size_t> out;
    // Devices from the design text lack the generated flag, so the result shows just what wiring
    // has added. The order matters, as the tests compare whole lists.
    for (const auto& record : design.system.devices)
      if (record->device->generated && record->device->type == type) {
        std::vector<ox::pdd::port_t*> ports;
        record->device->ports_get(ports, ox::pdd::port_domain_audio, port_type, false);
        out.push_back(ports.size());
      }
    return out;
  }

  // Owns the unit and the bus record; the three raw pointers below point into it and are valid
  // only as long as it lives. It is declared first because the constructor body fills them from
  // it.
  placement_system_t design;
  ox::pdd::vorn_t* unit;
  ox::pdd::klor_bus_t* bus;
  ox::pdd::klor_node_t* node;
};

using ox::pdd::port_type_sink;

TEST(klor_wiring, transmit_on_chip_c_forwards_to_both_bus_chips) {
  bus_fixture_t f;
  for (int k = 1; k <= 3; ++k) f.bus->port_channel[&f.design.port("P" + std::to_string(k) + ".out")] = k - 1;
  ox::pdd::dsp_klor_tx_wirer_t tx(f.design.system, *f.unit, f.chip('C'), f.devices({"P1", "P2", "P3"}));
  EXPECT_EQ(tx.wire(false), 3u);
  EXPECT_EQ(f.widths("transfer_local", port_type_sink), (std::vector<std::size_t>{3}));
  // Two sends, one towards A and one towards B, each with the three channels 0, 1 and 2. Chip C
  // has no bus ports of its own, so no delay vector is expected.
  EXPECT_EQ(f.widths("transmitter_external_port", port_type_sink), (std::vector<std::size_t>{3, 3}));
  EXPECT_TRUE(f.widths("delay_vector", port_type_sink).empty());
  EXPECT_TRUE(tx.mlor_send_a && tx.mlor_send_b);
  // Index 2 is chip C. The wirer records here which channels the chip sends; the placement stage
  // later checks these lists against the channels the unit owns.
  EXPECT_EQ(f.node->dsp_channels[2], (std::vector<std::int32_t>{0, 1, 2}));
}

TEST(klor_wiring, transmit_on_chip_a_drives_its_bus_ports_and_forwards_to_b) {
  bus_fixture_t f;
  f.bus->port_channel[&f.design.port("P1.out")] = 4;
  f.bus->port_channel[&f.design.port("P2.out")] = 6;
  ox::pdd::dsp_klor_tx_wirer_t tx(f.design.system, *f.unit, f.chip('A'), f.devices({"P1", "P2"}));
  EXPECT_EQ(tx.wire(false), 2u);
  EXPECT_EQ(f.widths("transfer_local", port_type_sink), (std::vector<std::size_t>{2}));
  // Chip A drives its own ports KA.t4 and KA.t6 through one delay vector with two inputs, and a
  // single send carries the same two channels on to B.
  EXPECT_EQ(f.widths("delay_vector", port_type_sink), (std::vector<std::size_t>{2}));
  EXPECT_EQ(f.widths("transmitter_external_port", port_type_sink), (std::vector<std::size_t>{2}));
  EXPECT_EQ(f.design.port("KA.t4").connection->driver->device->type, "delay_vector");
  EXPECT_EQ(f.design.port("KA.t6").connection->driver->device->type, "delay_vector");
  EXPECT_TRUE(tx.mlor_send_b && !tx.mlor_send_a);
  // A device without channels on the bus gets nothing.
  ox::pdd::dsp_klor_tx_wirer_t none(f.design.system, *f.unit, f.chip('B'), f.devices({"Q"}));
  EXPECT_EQ(none.wire(false), 0u);
}

TEST(klor_wiring, trial_splits_the_other_chips_channels_evenly_and_undoes_everything) {
  bus_fixture_t f;
  f.bus->port_channel[&f.design.port("P1.out")] = 0;
  // Both counts are taken before the wirer exists, so that after unwire a leftover device or
  // connection shows up as a difference.
  const std::size_t before = f.design.system.devices.size();
  const std::size_t connections = f.design.system.connections.size();
  ox::pdd::dsp_klor_tx_wirer_t tx(f.design.system, *f.unit, f.chip('B'), f.devices({"P1"}));
  EXPECT_EQ(tx.wire(true), 1u);
  tx.offchip_model();
  // The unit owns eight channels and chip B sends one of them. The other seven are split over the
  // three remaining chips, the larger shares first: 3 + 2 + 2.
  EXPECT_EQ(f.widths("receiver_external_port", ox::pdd::port_type_source), (std::vector<std::size_t>{3, 2, 2}));
  tx.unwire();
  EXPECT_EQ(f.design.system.devices.size(), before);
  EXPECT_EQ(f.design.system.connections.size(), connections);
  // Equal counts would not reveal a replaced connection, so the name shows that P1.out is back on
  // its first one.
  EXPECT_EQ(f.design.port("P1.out").connection->ruid, "C1");
}

TEST(klor_wiring, received_channels_share_a_delay_vector_per_source_unit) {
  // Channels 3 and 5 both come from x in the first run, which gives one delay vector with two
  // inputs. In the second run channel 5 comes from y, which gives two vectors with one input each.
  for (bool same_source : {true, false}) {
    bus_fixture_t f;
    ox::pdd::port_t& r1 = f.design.port("R1.in");
    ox::pdd::port_t& r2 = f.design.port("R2.in");
    f.bus->port_channel[&r1] = 3;
    f.bus->port_channel[&r2] = 5;
    if (!same_source) f.bus->channel_node[5] = f.design.system.role_find("y")->unit.get();
    ox::pdd::dsp_klor_rx_wirer_t rx(f.design.system, *f.unit, f.chip('A'));
    EXPECT_EQ(rx.wire(f.devices({"R1", "R2"}), false), 2u);
    const std::vector<std::size_t> expected = same_source ? std::vector<std::size_t>{2} : std::vector<std::size_t>{1, 1};
    EXPECT_EQ(f.widths("delay_vector", port_type_sink), expected);
    // The ring now maps the delay inputs, not the consumers.
    EXPECT_EQ(f.bus->port_channel.count(&r1), 0u);
    EXPECT_EQ(r1.connection->driver->device->type, "delay_vector");
    std::size_t delay_inputs = 0;
    // The comparison adds 0 or 1 per entry. Both channels must still be mapped, however many delay
    // vectors hold their inputs.
    for (const auto& [port, channel] : f.bus->port_channel) delay_inputs += port->device->type == "delay_vector";
    EXPECT_EQ(delay_inputs, 2u);
  }
}

TEST(klor_wiring, missing_ports_and_channels_outside_the_tables_are_errors) {
  {
    bus_fixture_t f;
    f.bus->port_channel[&f.design.port("P1.out")] = 2;
    f.node->send_inputs[0][2] = nullptr;
    ox::pdd::dsp_klor_tx_wirer_t tx(f.design.system, *f.unit, f.chip('A'), f.devices({"P1"}));
    // The inner catch checks the message and throws again; without the second throw EXPECT_THROW
    // would see no exception and fail.
    EXPECT_THROW(
        try { tx.wire(false); } catch (const ox::exception_t& e) {
          EXPECT_STREQ(e.what(), "Compile aborted due to above error");
          throw;
        },
        ox::exception_t);
    EXPECT_EQ(f.design.matching("Missing KLOR tx chan 0 for source port gain_P1/out on VORNs/x/chips/A").size(), 1u);
  }
  {
    bus_fixture_t f;
    // The record was sized for eight channels, 0 to 7, so 20 lies outside its tables.
    f.bus->port_channel[&f.design.port("P1.out")] = 20;
    ox::pdd::dsp_klor_tx_wirer_t tx(f.design.system, *f.unit, f.chip('A'), f.devices({"P1"}));
    EXPECT_THROW(
        try { tx.wire(false); } catch (const ox::exception_t& e) {
          EXPECT_NE(std::string(e.what()).find("channel 20 of VORN 'x'"), std::string::npos) << e.what();
          throw;
        },
        ox::exception_t);
  }
  {
    bus_fixture_t f;
    f.bus->port_channel[&f.design.port("R1.in")] = 1;
    f.node->receive_outputs[0][1] = nullptr;
    ox::pdd::dsp_klor_rx_wirer_t rx(f.design.system, *f.unit, f.chip('A'));
    // The flag is true here, as in the trial test: a missing receive port is an error in that mode
    // too.
    EXPECT_THROW(rx.wire(f.devices({"R1"}), true), ox::exception_t);
  }
}

TEST(klor_channel_map, chips_sending_more_or_repeated_channels_stop_the_stage) {
  // In the first case A sends three channels and C two, five against four owned. In the second the
  // total of two is within the limit, but channel 1 is on both lists, so only the check for
  // repeats can stop it.
  struct {
    const char* what;
    std::vector<std::int32_t> channels;
    std::vector<std::int32_t> chip_a, chip_c;
    const char* error;
  } cases[] = {
      {"five sent, four owned", {0, 1, 2, 3}, {0, 1, 2}, {3, 4}, "DSPs used too many VORN KLOR source channels"},
      {"one channel sent by two chips", {0, 1, 2, 3}, {1}, {1}, "KLOR channel 1 of 'x' is sent twice on KLOR 1"},
  };
  for (const auto& c : cases) {
    bus_fixture_t f;
    f.node->channels = c.channels;
    // The lists are filled by hand in place of a wirer's result; index 0 is chip A and index 2 is
    // chip C.
    f.node->dsp_channels[0] = c.chip_a;
    f.node->dsp_channels[2] = c.chip_c;
    pdd_test::stdout_capture_t out;
    EXPECT_THROW(
        try { f.design.system.place(); } catch (const ox::exception_t& e) {
          EXPECT_NE(std::string(e.what()).find(c.error), std::string::npos) << c.what << ": " << e.what();
          throw;
        },
        ox::exception_t)
        << c.what;
  }
}

}  // namespace
