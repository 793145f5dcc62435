// MLOR transfers between two chips of a unit: the final form with its note, and the trial form
// that placement inserts and removes again.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "ox/pdd/assignment.h"
#include "support/mini_design.h"
#include "support/recording_code_generator.h"

namespace {

using namespace ox::pdd;
using testing::ElementsAre;

// S1 on chip A feeds F1 on chip B; S2 on chip A feeds F2 and F3 on chip B and L on chip A.
class mlor_transfer : public ::testing::Test {
 protected:
  // Members are initialised in the order of their declaration, so s is complete before unit and
  // the chips are read from it. at(1) throws if the unit does not have a second chip.
  mlor_transfer()
      : s("unit u 2N\ndsp S1 src\ndsp S2 src\ndsp F1 gain chip=b\ndsp F2 gain chip=b\ndsp L gain\n"
          "dsp F3 gain chip=b\nwire S1.o F1.i\nwire S2.o F2.i L.i F3.i"),
        unit(*s.system.role_find("u")),
        chip_a(unit.unit->dsps.at(0)),
        chip_b(unit.unit->dsps.at(1)) {
    s.system.sample_rate = 48000;
    s.system.vector_size = 8;
    for (const auto& r : s.system.devices) {
      r->device->property_set("device_sample_rate", "48000", "frequency", "");
      // Devices declared with chip=b report index 1 and go to chip_b, the others to chip_a.
      device_ci_role_chip_set(*r, unit, r->device->chip_index_get() == 1 ? chip_b : chip_a);
    }
    s.system.code_generator = pdd_test::recording_factory(record)(properties_t(), nullptr);
    // Each group pairs a source port with its sinks on the far chip. L.i is left out although S2.o
    // drives it, because L is on chip A and needs no transfer.
    groups = {{&s.port("S1.o"), {&s.port("F1.i")}}, {&s.port("S2.o"), {&s.port("F2.i"), &s.port("F3.i")}}};
    // Drops whatever the setup recorded, so the tests see just the calls made by the transfer
    // under test.
    record->calls.clear();
  }

  std::vector<std::string> device_names(const std::list<device_t*>& devices) const {
    std::vector<std::string> out;
    for (const device_t* d : devices) out.push_back(d->ruid);
    return out;
  }

  // Declared ahead of s and therefore destroyed after it, so the record outlives the system whose
  // code generator writes to it.
  std::shared_ptr<pdd_test::code_generator_record_t> record = std::make_shared<pdd_test::code_generator_record_t>();
  pdd_test::mini_system_t s;
  vorn_ci_t& unit;
  dsp_t* chip_a;
  dsp_t* chip_b;
  vorn_system_ci_t::channel_groups_t groups;
};

TEST_F(mlor_transfer, two_groups_cross_on_one_bus_connection) {
  s.system.mlor_transfer_insert(unit, chip_a, chip_b, groups, "48000", 2);
  EXPECT_EQ(s.connections_text(),
            "C1: S1.o* SD1x2.input_1 | C2: S2.o* L.i SD1x2.input_2 | "
            "SC1: SD1x2.mlor_send* SD2x2.mlor_receive | SC2: F1.i SD2x2.output_1* | "
            "SC3: F2.i F3.i SD2x2.output_2*");
  EXPECT_EQ(s.system.devices.size(), 8u);
  // The six devices of the design come first, so index 6 is the send device and the last entry the
  // receive device.
  const device_t& send = *std::next(s.system.devices.begin(), 6)->get()->device;
  const device_t& receive = *s.system.devices.back()->device;
  EXPECT_EQ(send.type, "transmitter_external_port");
  EXPECT_EQ(receive.type, "receiver_external_port");
  EXPECT_EQ(receive.value_get("device_sample_rate"), "48000");
  EXPECT_EQ(receive.value_get("role"), "u");
  EXPECT_THAT(device_names(chip_a->devices), ElementsAre("S1", "S2", "L", "SD1x2"));
  EXPECT_THAT(device_names(chip_b->devices), ElementsAre("F1", "F2", "F3", "SD2x2"));
  // The order is part of the check. C1 and C2 are destroyed and created again because their sinks
  // changed, and no call is recorded for SC1, the link between the two transfer devices.
  EXPECT_THAT(record->calls,
              ElementsAre("device_ti_create transmitter_external_port_SD1x2", "connection_ti_destroy C1",
                          "connection_ti_create C1", "connection_ti_destroy C2", "connection_ti_create C2",
                          "device_ti_create receiver_external_port_SD2x2", "connection_ti_create SC2",
                          "connection_ti_create SC3"));
  EXPECT_THAT(s.messages(), testing::IsEmpty());  // verbosity 2 notes nothing
}

TEST_F(mlor_transfer, verbosity_three_notes_the_transfer) {
  // The note lists each device once but writes a source and sink pair for every far port, so S2
  // appears once among the devices and S2/o twice among the ports.
  s.system.mlor_transfer_insert(unit, chip_a, chip_b, groups, "48000", 3);
  EXPECT_THAT(s.messages(),
              ElementsAre("note: Wiring across chips - MLOR transfer inserted (2 ch./48000 u, A to B) "
                          "[VORNs/u/chips/A/src_S1,VORNs/u/chips/B/gain_F1,VORNs/u/chips/A/src_S2,"
                          "VORNs/u/chips/B/gain_F2,VORNs/u/chips/B/gain_F3] "
                          "[VORNs/u/chips/A/src_S1/o,VORNs/u/chips/B/gain_F1/i,VORNs/u/chips/A/src_S2/o,"
                          "VORNs/u/chips/B/gain_F2/i,VORNs/u/chips/A/src_S2/o,VORNs/u/chips/B/gain_F3/i]"));
  s.system.mlor_transfer_insert(unit, chip_a, chip_b, {}, "48000", 3);  // no group: nothing at all
  EXPECT_EQ(s.system.devices.size(), 8u);
  EXPECT_EQ(s.messages().size(), 1u);
}

TEST_F(mlor_transfer, trial_send_is_undone_completely) {
  const std::string before = s.connections_text();
  // A trial send takes the far ports off the sources' connections and puts its own inputs there.
  // Nothing drives F1.i, F2.i and F3.i until the removal.
  device_ci_t* send = s.system.mlor_send_insert(unit, chip_a, groups, nullptr, "48000");
  EXPECT_EQ(s.connections_text(), "C1: S1.o* SD1x2.input_1 | C2: S2.o* L.i SD1x2.input_2");
  EXPECT_EQ(s.system.devices.size(), 6u);  // a trial device is not listed
  EXPECT_THAT(device_names(chip_a->devices), ElementsAre("S1", "S2", "L", "SD1x2"));
  EXPECT_TRUE(record->objects.count(send->device.get()));

  // Takes the same groups as the insertion, since they name the far ports to be put back on each
  // source's connection.
  s.system.mlor_send_remove(unit, send, groups);
  // The far ports come back at the end of their connections.
  EXPECT_EQ(before, "C1: S1.o* F1.i | C2: S2.o* F2.i L.i F3.i");
  EXPECT_EQ(s.connections_text(), "C1: S1.o* F1.i | C2: S2.o* L.i F2.i F3.i");
  EXPECT_THAT(device_names(chip_a->devices), ElementsAre("S1", "S2", "L"));
  EXPECT_EQ(unit.devices.size(), 6u);
  EXPECT_TRUE(s.system.trial_devices.empty());
  // The generator's object for the device is destroyed last, after any calls made for the
  // rewiring.
  EXPECT_EQ(record->calls.back(), "device_ti_destroy transmitter_external_port_SD1x2");
}

TEST_F(mlor_transfer, trial_receive_is_undone_completely) {
  // The reverse of the trial send: the far ports keep their connections and the sources leave. L.i
  // is on chip A but shares C2, so during the trial it is driven by output_2 as well.
  device_ci_t* receive = s.system.mlor_receive_insert(unit, chip_b, groups, nullptr, "48000");
  // The receive device drives the far ports' connections in place of the sources.
  EXPECT_EQ(s.connections_text(), "C1: F1.i SD1x2.output_1* | C2: F2.i L.i F3.i SD1x2.output_2*");
  EXPECT_THAT(device_names(chip_b->devices), ElementsAre("F1", "F2", "F3", "SD1x2"));

  // The address is taken before the removal so that the later check need not go through receive.
  const void* object = receive->device.get();
  EXPECT_TRUE(record->objects.count(object));
  s.system.mlor_receive_remove(unit, receive, groups);
  EXPECT_FALSE(record->objects.count(object));
  // The sources drive their connections again, but now stand at the end of the port order.
  EXPECT_EQ(s.connections_text(), "C1: F1.i S1.o* | C2: F2.i L.i F3.i S2.o*");
  EXPECT_THAT(device_names(chip_b->devices), ElementsAre("F1", "F2", "F3"));
  EXPECT_EQ(unit.devices.size(), 6u);
}

TEST_F(mlor_transfer, trial_misuse_is_refused) {
  vorn_system_ci_t::channel_groups_t no_far_port = {{&s.port("S1.o"), {}}};
  EXPECT_THAT([&] { s.system.mlor_receive_insert(unit, chip_b, no_far_port, nullptr, "48000"); },
              testing::ThrowsMessage<ox::exception_t>(
                  "mlor_receive_insert: the channel of VORNs/u/chips/A/src_S1/o has no connected port on the "
                  "destination chip"));
  // The refused call must leave no half-made trial device behind.
  EXPECT_TRUE(s.system.trial_devices.empty());

  // A device of the final form is not a trial device.
  s.system.mlor_transfer_insert(unit, chip_a, chip_b, groups, "48000", 0);
  // Index 6 is again the first device after the six of the design. It is listed in system.devices,
  // which a trial device is not, so the trial removal has to refuse it.
  device_ci_t* final_send = std::next(s.system.devices.begin(), 6)->get();
  EXPECT_THAT([&] { s.system.mlor_send_remove(unit, final_send, groups); },
              testing::ThrowsMessage<ox::exception_t>(
                  "MLOR transfer: VORNs/u/chips/A/transmitter_external_port_SD1x2 is not a trial device"));
}

}  // namespace
