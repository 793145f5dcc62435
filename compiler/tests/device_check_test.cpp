// The device check over small designs: pinned chips, serial-port and link-port devices.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "support/mini_design.h"

namespace {

using pdd_test::mini_system_t;

// One design line for device A and what preassignment_check must leave behind. Role and chip are
// judged apart, so the flags vary independently: "role=two chip=c" pins the role alone, while
// "chip=f" with no role pins the chip alone.
struct pin_case_t {
  const char* name;
  const char* device;  // properties of device A
  bool role_pinned;
  bool chip_pinned;
  // An empty string means the property is there but blank, as after a refused chip; "(none)" means
  // the device has no such property, as in role_alone.
  const char* chip_after;  // in the design document
  std::vector<std::string> messages;
};

class preassignment : public ::testing::TestWithParam<pin_case_t> {};

// The outcome is read from both the device object and the design document, since a refused chip
// has to vanish from both. With "role=two chip=c" the role stays pinned, the document's chip turns
// blank and one warning quotes the old value 'c'.
TEST_P(preassignment, pins_what_the_unit_has) {
  const pin_case_t& c = GetParam();
  mini_system_t s(std::string("unit two 2N\ndsp A gain ") + c.device);
  s.system.preassignment_check();
  EXPECT_EQ(s.device("A").role_preassigned, c.role_pinned);
  EXPECT_EQ(s.device("A").chip_preassigned, c.chip_pinned);
  EXPECT_EQ(s.document_property("A", "chip"), c.chip_after);
  // chip_get gives an empty string for a missing and a blank chip alike, so "(none)" is mapped to
  // "". Without the std::string, two const char* would be compared by address, not by text.
  EXPECT_EQ(s.device("A").chip_get(), c.chip_after == std::string("(none)") ? "" : c.chip_after);
  EXPECT_THAT(s.messages(), testing::ElementsAreArray(c.messages));
}

// On unit two, B passes and c is too high; with no role, f passes and g is too high. A chip that
// is no letter, such as 7, gets a different warning, and a blank one stays unpinned without a
// message. An accepted letter keeps its case.
INSTANTIATE_TEST_SUITE_P(
    checks, preassignment,
    ::testing::Values(
        pin_case_t{"chip_b_of_two", "role=two chip=B", true, true, "B", {}},
        pin_case_t{"chip_c_of_two", "role=two chip=c", true, false, "",
                   {"warning: Device chip assignment too high, ignoring assignment "
                    "(gain_A/properties/chip='c') [gain_A]"}},
        pin_case_t{"chip_7", "chip=7", false, false, "",
                   {"warning: Device chip assignment is bad, ignoring assignment (gain_A/properties/chip='7') "
                    "[gain_A]"}},
        pin_case_t{"no_role_chip_f", "chip=f", false, true, "f", {}},
        pin_case_t{"no_role_chip_g", "chip=g", false, false, "",
                   {"warning: Device chip assignment too high, ignoring assignment "
                    "(gain_A/properties/chip='g') [gain_A]"}},
        pin_case_t{"role_alone", "role=two", true, false, "(none)", {}},
        pin_case_t{"empty_chip", "chip=", false, false, "", {}}),
    [](const auto& info) { return std::string(info.param.name); });

// A case brings whole design lines, parted by newlines, because a slot conflict needs at least two
// devices.
struct serial_case_t {
  const char* name;
  const char* devices;
  std::vector<std::string> messages;
};

class serial_ports : public ::testing::TestWithParam<serial_case_t> {};

// Messages of both checks land in one list. In the case "chips", device C shows this: the pin
// check blanks its chip z with a warning, so serial_port_check then finds an empty chip, not an
// illegal one. Errors are listed ahead of that warning although it was raised earlier.
TEST_P(serial_ports, follow_the_hardware) {
  const serial_case_t& c = GetParam();
  mini_system_t s(std::string("unit u\nunit v\n") + c.devices);
  s.system.preassignment_check();
  s.system.serial_port_check();
  EXPECT_THAT(s.messages(), testing::ElementsAreArray(c.messages));
}

// Ports 0 and 5, a word and a missing port are errors. In conflicts_in_key_order, b and B are the
// same chip, so T3 and T4 clash on port 4 while T5 on port 3 does not; role u sorts before v,
// which puts that pair ahead of T1 and T2.
INSTANTIATE_TEST_SUITE_P(
    checks, serial_ports,
    ::testing::Values(
        serial_case_t{"both_directions_share_a_slot",
                      "dsp T transmitter_serial_port role=u chip=a port=1\n"
                      "dsp R receiver_serial_port role=u chip=a port=1",
                      {}},
        // Conflicts come in key order (role, chip, slot, direction), not design order.
        serial_case_t{"conflicts_in_key_order",
                      "dsp T1 transmitter_serial_port role=v chip=a port=1\n"
                      "dsp T2 transmitter_serial_port role=v chip=a port=1\n"
                      "dsp T3 transmitter_serial_port role=u chip=b port=4\n"
                      "dsp T4 transmitter_serial_port role=u chip=B port=4\n"
                      "dsp T5 transmitter_serial_port role=u chip=b port=3",
                      {"error: Expansion Slot assignment conflict [transmitter_serial_port_T3,"
                       "transmitter_serial_port_T4]",
                       "error: Expansion Slot assignment conflict [transmitter_serial_port_T1,"
                       "transmitter_serial_port_T2]"}},
        serial_case_t{"bad_ports",
                      "dsp A receiver_serial_port chip=a port=0\ndsp B receiver_serial_port chip=a port=5\n"
                      "dsp C receiver_serial_port chip=a\ndsp D receiver_serial_port chip=a port=two",
                      {"error: Device has bad or illegal port value (receiver_serial_port_A/properties/port='0')",
                       "error: Device has bad or illegal port value (receiver_serial_port_B/properties/port='5')",
                       "error: Device has bad or illegal port value "
                       "(receiver_serial_port_C/properties/port='MISSING')",
                       "error: Device has bad or illegal port value (receiver_serial_port_D/properties/port='two')"}},
        serial_case_t{"chips",
                      "dsp A transmitter_serial_port port=1\ndsp B transmitter_serial_port chip=c port=1\n"
                      "dsp C transmitter_serial_port chip=z port=1",
                      {"error: Device has empty chip assignment (transmitter_serial_port_A)",
                       "error: Device has illegal chip assignment (transmitter_serial_port_B/properties/chip='c')",
                       "error: Device has empty chip assignment (transmitter_serial_port_C)",
                       "warning: Device chip assignment too high, ignoring assignment "
                       "(transmitter_serial_port_C/properties/chip='z') [transmitter_serial_port_C]"}},
        // Every DSP device with a rate override is noted, serial port or not.
        serial_case_t{"rate_overrides", "dsp G gain device_sample_rate=96000\nvirtual P probe device_sample_rate=1",
                      {"note: Device has sample rate override [gain_G]"}}),
    [](const auto& info) { return std::string(info.param.name); });

// One device under two interconnects, with the single error expected from each; an empty string
// allows no message.
struct link_case_t {
  const char* name;
  const char* device;
  const char* klor;    // the error under the KLOR, or ""
  const char* ferrow;  // the error under the Ferrow link
};

class link_ports : public ::testing::TestWithParam<link_case_t> {};

// Each interconnect gets its own system, so messages from the KLOR pass cannot show up in the
// Ferrow pass. Both passes share one test name, which is why a failure prints the interconnect.
TEST_P(link_ports, follow_the_interconnect) {
  const link_case_t& c = GetParam();
  for (const char* interconnect : {"KLOR", "Ferrow"}) {
    mini_system_t s(std::string("unit u\ndsp L ") + c.device);
    s.system.interconnect_name = interconnect;
    s.system.preassignment_check();
    s.system.link_port_check();
    const std::string expected = interconnect == std::string("KLOR") ? c.klor : c.ferrow;
    // Comparing whole vectors means that a second message or an unexpected warning fails the case
    // too.
    const std::vector<std::string> messages =
        expected.empty() ? std::vector<std::string>{} : std::vector<std::string>{"error: " + expected};
    EXPECT_EQ(s.messages(), messages) << interconnect;
  }
}

// The chip restrictions shown hold under the KLOR only: transmitter_link_port on chip c is an
// error there and passes under Ferrow. A missing chip, or for receiver_link_port a port other than
// 1 or 2, is an error under both. A bad port is reported alone: chip a with port 3 gives no chip
// error, though chip a with port 1 does under the KLOR.
INSTANTIATE_TEST_SUITE_P(
    checks, link_ports,
    ::testing::Values(
        link_case_t{"receiver_on_chip_a_port_1", "receiver_link_port chip=a port=1",
                    "Device has illegal chip assignment (receiver_link_port_L/properties/chip='a')", ""},
        link_case_t{"receiver_on_chip_b_port_2", "receiver_link_port chip=b port=2", "", ""},
        link_case_t{"receiver_on_chip_c_port_1", "receiver_link_port chip=c port=1", "", ""},
        link_case_t{"receiver_on_port_3", "receiver_link_port chip=a port=3",
                    "Device has bad port assignment (receiver_link_port_L/properties/port='3')",
                    "Device has bad port assignment (receiver_link_port_L/properties/port='3')"},
        link_case_t{"receiver_without_port", "receiver_link_port chip=c",
                    "Device has bad port assignment (receiver_link_port_L/properties/port='')",
                    "Device has bad port assignment (receiver_link_port_L/properties/port='')"},
        link_case_t{"receiver_without_chip", "receiver_link_port port=2",
                    "Device has empty chip assignment (receiver_link_port_L)",
                    "Device has empty chip assignment (receiver_link_port_L)"},
        link_case_t{"transmitter_on_chip_c", "transmitter_link_port chip=c",
                    "Device has illegal chip assignment (transmitter_link_port_L/properties/chip='c')", ""},
        link_case_t{"transmitter_on_chip_b", "transmitter_link_port chip=B", "", ""},
        link_case_t{"forwarder_anywhere", "forwarder_link_port chip=f port=9", "", ""},
        link_case_t{"forwarder_without_chip", "forwarder_link_port",
                    "Device has empty chip assignment (forwarder_link_port_L)",
                    "Device has empty chip assignment (forwarder_link_port_L)"},
        link_case_t{"mlor_input_receiver_on_chip_c", "receiver_link_ext_port chip=c",
                    "Device has illegal chip assignment (receiver_link_ext_port_L/properties/chip='c')", ""},
        link_case_t{"mlor_input_receiver_on_chip_a", "receiver_link_ext_port chip=a", "", ""},
        link_case_t{"link_input_receiver_on_chip_b", "receiver_link_link_port chip=b",
                    "Device has illegal chip assignment (receiver_link_link_port_L/properties/chip='b')", ""},
        link_case_t{"link_input_receiver_on_chip_c", "receiver_link_link_port chip=c", "", ""}),
    [](const auto& info) { return std::string(info.param.name); });

// GoogleTest files the parameterised cases under checks/link_ports, so this plain test can use the
// same suite name.
TEST(link_ports, an_unknown_interconnect_stops_the_check) {
  mini_system_t s("unit u\ndsp L transmitter_link_port chip=a");
  s.system.interconnect_name = "Carrier pigeon";
  s.system.preassignment_check();
  EXPECT_THAT([&] { s.system.link_port_check(); },
              testing::ThrowsMessage<ox::exception_t>("Interconnect type 'Carrier pigeon' unknown (sorry)"));
}

}  // namespace
