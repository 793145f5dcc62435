// A unit's configuration element and net map from a placed mini design: golden XML, the
// error-case call, the cycle overheads and the net map's virtual ports and missing connections.
#include <gtest/gtest.h>

#include "ox/exception.h"
#include "ox/specifications.h"
#include "support/placed_design.h"
#include "support/recording_code_generator.h"

namespace {

using pdd_test::placed_system_t;

// Role x spreads over chips a, b and c, which the output numbers 0, 1 and 2; role y has a single
// device on chip a. V has neither role nor chip, so its ports can only be written through the
// device that drives them.
const char* const design_text =
    "unit x 3N\nunit y 2N\n"
    "dsp A gain role=x chip=a\ndsp C gain role=x chip=c\n"
    "dsp R1 receiver_serial_port role=x chip=a port=1\ndsp T2 transmitter_serial_port role=x chip=a port=2\n"
    "dsp R3 receiver_serial_port role=x chip=b port=3\n"
    "dsp Y gain role=y chip=a\n"
    "virtual V probe\n"
    "wire A.out C.in V.in\nport V.out source\nwire V.out2 Y.in\n";

// A placed design with a recording generator, built in the order the writers rely on: the
// generator first, then an object for each chip and device, then a vector size on each connection.
// Without the last step the nets would have no size to show.
struct configured_t {
  configured_t() : design(design_text), record(std::make_shared<pdd_test::code_generator_record_t>()) {
    design.system.code_generator = pdd_test::recording_factory(record)(ox::pdd::properties_t(), nullptr);
    for (const auto& [role, unit] : design.system.roles_get())
      for (ox::pdd::dsp_t* chip : unit->unit->dsps) design.system.code_generator->dsp_ti_create(*chip);
    for (const auto& device : design.system.devices) design.system.code_generator->device_ti_create(*device->device);
    for (const auto& c : design.system.connections) c->connection->property_set("vector_size", "8", "int", "");
    // Stands in for the chip annotations: each call appends a tcb element carrying the requested
    // kind and reports success, so the golden text shows which kinds were asked for and in which
    // order.
    record->dsp_annotate = [](const ox::pdd::dsp_t&, std::int32_t kind, IXMLDOMElement* element) {
      IXMLDOMElementPtr tcb = element->GetownerDocument()->createElement("tcb");
      tcb->setAttribute("kind", _variant_t(std::to_string(kind).c_str()));
      element->appendChild(tcb);
      return true;
    };
  }

  // Dereferences the result at once, so the role must exist in the design.
  ox::pdd::vorn_ci_t& unit(const char* role) { return *design.system.role_find(role); }

  // The element is created from the design's document but not attached to it, so the returned text
  // holds only what this one call wrote. Null requirements are accepted, as the error case uses
  // them.
  std::string configuration(ox::specifications_t* requirements, bool code_generated) {
    IXMLDOMElementPtr element = design.system.design_document->createElement("vorn_configuration");
    unit("x").configuration_write(element, requirements, *design.system.code_generator, "proj", code_generated,
                                  true);
    return std::string(element->Getxml());
  }

  std::string net_map(const char* role) {
    IXMLDOMElementPtr root = design.system.design_document->createElement("root");
    unit(role).net_map_write(root);
    return std::string(root->Getxml());
  }

  placed_system_t design;
  std::shared_ptr<pdd_test::code_generator_record_t> record;
};

TEST(configuration_writer, golden_element_and_requirements) {
  configured_t c;
  // The same target is added once per kind, and each kind gets its own list under fault_policy.
  c.unit("x").dependency_add(&c.unit("y"), ox::pdd::dependency_health);
  c.unit("x").dependency_add(&c.unit("y"), ox::pdd::dependency_comms);
  c.unit("x").dependency_add(&c.unit("y"), ox::pdd::dependency_klor);
  // The written cycles leave out the fixed template overhead, 28 for signal and 51 for parameter:
  // A gives 100 - 28 = 72 and 60 - 51 = 9. C's 10 parameter cycles are fewer than the overhead and
  // come out as 0, not as a negative or wrapped number.
  c.design.device("A").device_ci->cycles.counters = {100, 60, 0, 0, 0, 0};
  c.design.device("C").device_ci->cycles.counters = {0, 10, 0, 0, 0, 0};
  ox::specifications_t requirements;
  const std::string xml = c.configuration(&requirements, true);
  // Devices are listed chip by chip, so C on the third chip comes last although it is second in
  // the design text. Kind 6 appears for the two chips that hold serial port devices and is absent
  // for the third, which has only a gain.
  EXPECT_EQ(xml,
            "<vorn_configuration vorn_ruid=\"x\" project_name=\"proj\"><fault_policy>"
            "<dependencies_health><target role=\"y\"/></dependencies_health>"
            "<dependencies_comms><target role=\"y\"/></dependencies_comms>"
            "<dependencies_klor><target role=\"y\"/></dependencies_klor></fault_policy><properties>"
            "<property ruid=\"dsps_used\" label=\"DSPs used\" type=\"integer\" value=\"3\"/>"
            "<property ruid=\"slot_1\" label=\"Expansion Slot 1\" type=\"string\" value=\"8chAnalogInput\"/>"
            "<property ruid=\"slot_2\" label=\"Expansion Slot 2\" type=\"string\" value=\"8chAnalogOutput\"/>"
            "<property ruid=\"tavilo_qx7_used\" label=\"Tavilo QX-7 in use\" type=\"boolean\" value=\"true\"/>"
            "<property ruid=\"klor_used\" label=\"KLOR in use\" type=\"boolean\" value=\"true\"/>"
            "<property ruid=\"dsp_count\" value=\"3\" type=\"int\" label=\"DSP count\"/>"
            "<property ruid=\"dsps_needed\" value=\"3\" type=\"int\" label=\"DSPs needed\"/>"
            "<property ruid=\"role\" value=\"x\" type=\"string\" label=\"\"/>"
            "<property ruid=\"type\" value=\"3N\" type=\"string\" label=\"\"/></properties>"
            "<kernel><dsp index=\"0\"><tcb kind=\"5\"/><tcb kind=\"7\"/><tcb kind=\"6\"/></dsp>"
            "<dsp index=\"1\"><tcb kind=\"5\"/><tcb kind=\"7\"/><tcb kind=\"6\"/></dsp>"
            "<dsp index=\"2\"><tcb kind=\"5\"/><tcb kind=\"7\"/></dsp></kernel>"
            "<device_cycles><device ruid=\"A\" signal=\"72\" parameter=\"9\"/>"
            "<device ruid=\"R1\" signal=\"0\" parameter=\"0\"/><device ruid=\"T2\" signal=\"0\" parameter=\"0\"/>"
            "<device ruid=\"R3\" signal=\"0\" parameter=\"0\"/>"
            "<device ruid=\"C\" signal=\"0\" parameter=\"0\"/></device_cycles>"
            "<clocking><input name=\"QX7\"/><input name=\"KLOR\"/></clocking></vorn_configuration>");
  // One vorn_dsp is required per chip. For firmware_version only the presence of an entry is
  // checked, not its content.
  EXPECT_EQ(requirements.entries_get().at("vorn_dsp")->count, 3);
  EXPECT_EQ(requirements.entries_get().at("vorn_klor")->count, 1);
  EXPECT_EQ(requirements.entries_get().count("firmware_version"), 1u);
}

TEST(configuration_writer, error_case_writes_no_code_parts_and_still_sets_dsps_needed) {
  configured_t c;
  const std::string xml = c.configuration(nullptr, false);
  EXPECT_EQ(xml.find("<kernel"), std::string::npos);
  EXPECT_EQ(xml.find("<device_cycles"), std::string::npos);
  EXPECT_NE(xml.find("<clocking>"), std::string::npos);
  // The value is read from the unit itself, not from the XML, so it has to be stored there even
  // when no code was generated.
  EXPECT_EQ(c.unit("x").value_get("dsps_needed", ""), "3");
  // A missing annotation names its kind.
  c.record->dsp_annotate = nullptr;
  // The inner handler checks the text and rethrows, so the outer macro can still check the type; a
  // call that does not throw fails there too.
  EXPECT_THROW(
      try { c.configuration(nullptr, true); } catch (const ox::exception_t& e) {
        EXPECT_NE(std::string(e.what()).find("pte::annotation_get failure: tcb_heads_lp not available"),
                  std::string::npos);
        throw;
      },
      ox::exception_t);
}

TEST(net_map_writer, placed_ports_then_virtual_ports_of_this_unit) {
  configured_t c;
  // Placed ports chip by chip; then V's input and the output paired with it, driven from A on
  // x, share A's net.
  EXPECT_EQ(c.net_map("x"),
            "<root><net_map>"
            "<net port=\"A/out\" dsp=\"0\" vector_size=\"8\" symbol1=\"_gain_A_out_0\" symbol2=\"_gain_A_out_1\"/>"
            "<net port=\"C/in\" dsp=\"2\" vector_size=\"8\" symbol1=\"_gain_C_in_0\" symbol2=\"_gain_C_in_1\"/>"
            "<net port=\"V/in\" dsp=\"0\" vector_size=\"8\" symbol1=\"_gain_A_out_0\" symbol2=\"_gain_A_out_1\"/>"
            "<net port=\"V/out\" dsp=\"0\" vector_size=\"8\" symbol1=\"_gain_A_out_0\" symbol2=\"_gain_A_out_1\"/>"
            "</net_map></root>");
  // Y is fed by V.out2, but V belongs to the unit of its driver, so y's map must not list V's
  // ports.
  EXPECT_EQ(c.net_map("y").find("port=\"V/"), std::string::npos);
  // A placed port without a connection is named.
  c.design.port("C.in").connection_set(nullptr);
  // The name is checked inside and the exception rethrown, so both text and type count.
  EXPECT_THROW(
      try { c.net_map("x"); } catch (const ox::exception_t& e) {
        EXPECT_NE(std::string(e.what()).find("gain_C/in"), std::string::npos) << e.what();
        throw;
      },
      ox::exception_t);
}

}  // namespace
