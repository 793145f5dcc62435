// Edit operations of the passes: assignment to units and chips, creating and deleting devices
// and connections, and the devices the passes insert.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "ox/pdd/assignment.h"
#include "support/mini_design.h"

namespace {

using namespace ox::pdd;
using pdd_test::mini_system_t;
using testing::ElementsAre;
using testing::IsEmpty;

// A.out drives B.in over C1, while B.out is left unwired and so gets the generated connection SC1.
// The tests count on these two connections when they compare ruids and connection lists.
class system_edit : public ::testing::Test {
 protected:
  system_edit()
      : s("unit u 2N\ndsp A gain\ndsp B gain\nwire A.out B.in\nport B.out source"),
        unit(*s.system.role_find("u")),
        chip_a(unit.unit->dsps.at(0)),
        chip_b(unit.unit->dsps.at(1)),
        a(s.device("A")),
        b(s.device("B")) {}

  // Must stay the first member: the references and pointers below are initialized from it, and
  // members are built in declaration order. They point into s, so a device reference is dead once
  // device_delete has removed its device.
  mini_system_t s;
  vorn_ci_t& unit;
  dsp_t* chip_a;
  dsp_t* chip_b;
  device_t& a;
  device_t& b;
};

// A chip's list follows the order of the calls, not of the design. A set takes the device off its
// old chip and appends it to the new one, even when both are the same, so {A, B} becomes {B, A}
// once A is set to chip_a again.
TEST_F(system_edit, chips_list_their_devices_and_connections_in_assignment_order) {
  device_chip_set(a, chip_a);
  device_chip_set(b, chip_a);
  EXPECT_THAT(chip_a->devices, ElementsAre(&a, &b));
  EXPECT_EQ(s.document_property("A", "chip"), "A");
  // The same chip again moves the device to the end.
  device_chip_set(a, chip_a);
  EXPECT_THAT(chip_a->devices, ElementsAre(&b, &a));
  device_chip_set(a, chip_b);
  EXPECT_THAT(chip_a->devices, ElementsAre(&b));
  EXPECT_EQ(a.dsp, chip_b);
  EXPECT_EQ(s.document_property("A", "chip"), "B");
  // Leaving a chip keeps the property; an unassigned device stays as it is.
  device_chip_set(a, nullptr);
  EXPECT_THAT(chip_b->devices, IsEmpty());
  EXPECT_EQ(a.dsp, nullptr);
  EXPECT_EQ(a.chip_get(), "B");
  // With no chip to leave, a second null call changes nothing and the property still says B. The
  // property is therefore no sign that a device sits on a chip; dsp is.
  device_chip_set(a, nullptr);
  EXPECT_EQ(a.chip_get(), "B");

  // A connection has a setter and a chip list of its own. Placing it also puts the unit and chip
  // into its path, ahead of the ruid.
  connection_t& c1 = *a.ports.front()->connection;
  connection_chip_set(c1, chip_b);
  EXPECT_THAT(chip_b->connections, ElementsAre(&c1));
  EXPECT_EQ(c1.value_get("chip"), "B");
  EXPECT_EQ(c1.path_get(), "VORNs/u/chips/B/C1");
  connection_chip_set(c1, nullptr);
  EXPECT_THAT(chip_b->connections, IsEmpty());
}

// A unit's list holds one entry per assignment, not per device, so a device given a role and then
// a role with a chip stands in it twice.
TEST_F(system_edit, units_list_every_assignment_and_unassign_them_all) {
  device_role_set(*a.device_ci, unit);
  device_ci_role_chip_set(*a.device_ci, unit, chip_b);
  EXPECT_THAT(unit.devices_get(), ElementsAre(a.device_ci, a.device_ci));
  EXPECT_EQ(s.document_property("A", "role"), "u");
  EXPECT_EQ(a.path_get(), "VORNs/u/chips/B/gain_A");
  device_role_chip_set(b, *unit.unit, chip_a);
  EXPECT_THAT(unit.devices_get(), ElementsAre(a.device_ci, a.device_ci, b.device_ci));

  // One call has to remove both of A's entries and take A off chip_b, while B's entry stays.
  device_ci_unassign(*a.device_ci, unit);
  EXPECT_THAT(unit.devices_get(), ElementsAre(b.device_ci));
  EXPECT_EQ(a.dsp, nullptr);
  EXPECT_THAT(chip_b->devices, IsEmpty());
}

// Preassigning marks the device and writes its document properties without placing it: the unit's
// list, the chip's list and dsp stay as they were. Code that needs a placed device can't go by the
// flags.
TEST_F(system_edit, preassignment_writes_properties_and_flags_only) {
  // Null for both unit and chip sets neither flag and writes no role.
  device_preassign(a, nullptr, nullptr);
  EXPECT_FALSE(a.role_preassigned || a.chip_preassigned);
  EXPECT_EQ(s.document_property("A", "role"), "(none)");

  device_preassign(a, unit.unit.get(), chip_b);
  EXPECT_TRUE(a.role_preassigned && a.chip_preassigned);
  EXPECT_EQ(s.document_property("A", "role"), "u");
  EXPECT_EQ(s.document_property("A", "chip"), "B");
  EXPECT_THAT(unit.devices_get(), IsEmpty());
  EXPECT_THAT(chip_b->devices, IsEmpty());
  EXPECT_EQ(a.dsp, nullptr);
}

TEST_F(system_edit, connections_are_created_at_the_end_and_deleted_from_everywhere) {
  connection_t* made = s.system.connection_create();
  EXPECT_EQ(made->ruid, "SC2");  // the loader made SC1 for B's unwired output
  EXPECT_EQ(s.system.connections.back()->connection.get(), made);
  EXPECT_TRUE(made->ports.empty());
  // Moves B.out from SC1 to SC2. SC1 stays in the system without ports, which is why the text
  // below still shows it, empty.
  b.ports.back()->connection_set(made);

  connection_t& c1 = *a.ports.front()->connection;
  connection_chip_set(c1, chip_a);
  // C1 is still wired at both ends and placed on a chip, so deletion must clear two port pointers
  // and one chip entry, or they would point to a freed connection.
  s.system.connection_delete(c1);
  EXPECT_EQ(s.connections_text(), "SC1: | SC2: B.out*");
  EXPECT_EQ(a.ports.front()->connection, nullptr);
  EXPECT_EQ(b.ports.front()->connection, nullptr);
  EXPECT_THAT(chip_a->connections, IsEmpty());

  // A connection the system does not list is refused with an exception.
  connection_t stranger;
  EXPECT_THROW(s.system.connection_delete(stranger), ox::exception_t);
}

// A device deleted while still wired, placed and listed leaves no pointer to itself behind.
TEST_F(system_edit, deleted_devices_are_detached_unassigned_and_unlisted_first) {
  // The two assignments list B twice in the unit, once with a chip, so deletion has both entries
  // to remove.
  device_ci_role_chip_set(*b.device_ci, unit, chip_b);
  device_role_set(*b.device_ci, unit);
  device_role_set(*a.device_ci, unit);
  s.system.device_delete(b);
  // The wires outlive the device: C1 keeps A.out, and SC1 stays with no ports.
  EXPECT_EQ(s.connections_text(), "C1: A.out* | SC1:");
  EXPECT_THAT(chip_b->devices, IsEmpty());
  EXPECT_THAT(unit.devices_get(), ElementsAre(a.device_ci));
  ASSERT_EQ(s.system.devices.size(), 1u);
  EXPECT_EQ(s.system.devices.front()->device.get(), &a);
  device_t stranger;
  stranger.name = "gain_X";
  EXPECT_THAT([&] { s.system.device_delete(stranger); },
              testing::ThrowsMessage<ox::exception_t>("device_delete: gain_X is not a device of the system"));
}

// The map leads from a virtual device's port to the real port that feeds it. K.in and K.out both
// lead to A.out, K.out by way of the input it is paired with. The device deleted is A, so deletion
// has to match the map's values too, or K's entries would point to a freed port.
TEST_F(system_edit, deleting_a_virtual_device_clears_its_source_entries) {
  mini_system_t v("unit u\ndsp A gain\nvirtual K klor\nwire A.out K.in\nwire K.out A.in");
  const port_t* k_in = &v.port("K.in");
  ASSERT_TRUE(v.system.virtual_port_source_map.count(k_in));
  v.system.device_delete(v.device("A"));  // the source of both entries
  EXPECT_TRUE(v.system.virtual_port_source_map.empty());
}

// One insertion to try: create runs on a fresh system, and the fields after it are what the new
// device must show.
struct creator_case_t {
  const char* name;
  std::function<device_t*(vorn_system_ci_t&)> create;
  const char* path;
  const char* rate;  // "device_sample_rate", or "(none)"
  bool in_design;    // appended to the design document's device instances
};

class inserted_devices : public ::testing::TestWithParam<creator_case_t> {};

TEST_P(inserted_devices, go_to_the_end_of_the_device_list) {
  const creator_case_t& c = GetParam();
  // A is already in the list, so a size of two with the new device at the back shows that exactly
  // one was appended.
  mini_system_t s("unit u\ndsp A gain");
  device_t* made = c.create(s.system);
  ASSERT_EQ(s.system.devices.size(), 2u);
  EXPECT_EQ(s.system.devices.back()->device.get(), made);
  // Without a role or chip the path is the bare name: type, generated ruid, then the sizes if the
  // kind has them, as router_create(2, 3) gives router_NxM_basic_SD1x2x3.
  EXPECT_EQ(made->path_get(), c.path);
  EXPECT_TRUE(made->generated);
  EXPECT_EQ(made->dsp, nullptr);
  const std::string rate = made->value_get("device_sample_rate", "(none)");
  EXPECT_EQ(rate, c.rate);
  if (rate != "(none)") {
    EXPECT_EQ(made->property_get("device_sample_rate").type, "frequency");
    EXPECT_EQ(made->property_get("device_sample_rate").label, "Device sample rate");
  }
  // Looks the device up by ruid in the design document. The router and the signal probe must be
  // there; the other kinds are in the system's device list only.
  IXMLDOMNodePtr in_design = s.system.design_root->selectSingleNode(
      _bstr_t("vorn_system_design/device_instances/device_instance[@ruid='" + made->ruid + "']"));
  EXPECT_EQ(static_cast<bool>(in_design), c.in_design);
  EXPECT_TRUE(s.messages().empty());
}

// Each case runs on its own system, so the generated ruid is SD1 throughout. The argument of
// delay_alignment_create(3) does not show in the name.
INSTANTIATE_TEST_SUITE_P(
    edit, inserted_devices,
    ::testing::Values(
        creator_case_t{"transfer_local", [](auto& s) { return s.transfer_local_create(2, "48000"); },
                       "transfer_local_SD1x2", "48000", false},
        creator_case_t{"klor_send", [](auto& s) { return s.klor_send_create(3, "96000"); },
                       "transmitter_link_port_SD1x3", "96000", false},
        creator_case_t{"klor_receive_ext", [](auto& s) { return s.klor_receive_ext_create(1, "48000"); },
                       "receiver_link_ext_port_SD1x1", "48000", false},
        creator_case_t{"klor_receive_link", [](auto& s) { return s.klor_receive_link_create(1, "48000"); },
                       "receiver_link_link_port_SD1x1", "48000", false},
        creator_case_t{"mlor_send", [](auto& s) { return s.mlor_send_create(4, "24000"); },
                       "transmitter_external_port_SD1x4", "24000", false},
        creator_case_t{"mlor_receive", [](auto& s) { return s.mlor_receive_create(4, "24000"); },
                       "receiver_external_port_SD1x4", "24000", false},
        creator_case_t{"delay_vector", [](auto& s) { return s.delay_vector_create(1, "48000"); },
                       "delay_vector_SD1x1", "48000", false},
        creator_case_t{"delay_alignment", [](auto& s) { return s.delay_alignment_create(3); },
                       "delay_alignment_SD1", "(none)", false},
        creator_case_t{"router", [](auto& s) { return s.router_create(2, 3); }, "router_NxM_basic_SD1x2x3",
                       "(none)", true},
        creator_case_t{"probe_signal", [](auto& s) { return s.probe_signal_create(); }, "probe_signal_SD1",
                       "(none)", true}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
