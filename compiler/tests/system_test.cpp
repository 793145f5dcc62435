/*
 * Checks how a system makes itself current, selects its target and interconnect, numbers generated
 * elements, loads a design and keeps its buses. The fixture's load only parses the XML and sets up
 * the root and report; design_load then builds devices and connections, and roles_load the units,
 * so the calls must come in that order. Free functions such as note_report and target_type_get
 * work on the current system, which is the one constructed last and still alive. Most designs are
 * put together from strings by design, device, port and units.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "ox/exception.h"
#include "ox/pdd/system.h"
#include "pdd_fixture.h"
#include "plat/testkit_files.h"

namespace {

using ox::pdd::vorn_system_ci_t;

// Tests declare their own systems, since several need more than one or must watch one being made
// and destroyed.
class system_test : public ::testing::Test {
 protected:
  // Returns void because a fatal gtest assertion needs it; on failure it leaves this helper but
  // not the calling test. The report is created last, as it is built on the design root and writes
  // its entries below it.
  void load(vorn_system_ci_t& system, const std::string& xml) {
    ASSERT_EQ(system.design_document->loadXML(_bstr_t(xml)), VARIANT_TRUE) << xml;
    system.design_root = system.design_document->GetdocumentElement();
    system.compile_report = std::make_unique<ox::pdd::compile_report_t>(system.design_root);
  }

  static std::string file_text(const std::string& name) { return plat::testkit::read_file(pdd_test::data_path(name)); }

  // Loads xml into a system of its own and returns the reason for the refusal, or "(loaded)" when
  // there was none. Other exception types are not caught, so they fail the calling test.
  std::string load_failure(const std::string& xml) {
    vorn_system_ci_t system;
    load(system, xml);
    try {
      system.design_load();
    } catch (const ox::exception_t& e) {
      return e.what();
    }
    return "(loaded)";
  }

  // The XML documents are COM objects. As a fixture member this is built before the test body and
  // destroyed after it, so it outlives the systems declared there.
  com_scope_t com;
};

TEST_F(system_test, systems_nest_and_hand_back_the_current_pointer) {
  EXPECT_EQ(vorn_system_ci_t::current(), nullptr);
  // With no current system there is nowhere to report to, so the call throws instead of dropping
  // the message.
  EXPECT_THROW(ox::pdd::error_report("x"), ox::exception_t);
  {
    vorn_system_ci_t outer;
    EXPECT_EQ(vorn_system_ci_t::current(), &outer);
    // The outer system is current but was never given a report by load, and that is refused as
    // well.
    EXPECT_THAT([] { ox::pdd::warning_report("x"); },
                testing::ThrowsMessage<ox::exception_t>("verify failed"));
    {
      // The inner system takes over as current, so the note lands in its report. When it is
      // destroyed the outer one is current again, which works only if systems end in the reverse
      // order of their construction.
      vorn_system_ci_t inner;
      load(inner, "<r/>");
      ox::pdd::note_report("inner note");
      EXPECT_EQ(inner.compile_report->note_count(), 1);
    }
    EXPECT_EQ(vorn_system_ci_t::current(), &outer);
  }
  EXPECT_EQ(vorn_system_ci_t::current(), nullptr);
}

TEST_F(system_test, the_selectors_read_their_name_once_per_system) {
  struct row_t {
    const char* name;
    std::int32_t type;  // -1: refused
  };
  // Names must match exactly, case included: "VORN" selects 1, while "vorn" and "ORVONODE" are
  // refused, as is an empty name.
  const row_t targets[] = {{"OrvoNode", 0}, {"VORN", 1}, {"vorn", -1}, {"", -1}, {"ORVONODE", -1}};
  for (const auto& row : targets) {
    // A new system per row, because a selection once made is kept and would answer for the rows
    // after it.
    vorn_system_ci_t system;
    system.target_name = row.name;
    if (row.type < 0)
      EXPECT_THAT([&] { ox::pdd::target_type_get(); },
                  testing::ThrowsMessage<ox::exception_t>("Target type '" + std::string(row.name) + "' unknown (sorry)"));
    else
      EXPECT_EQ(ox::pdd::target_type_get(), row.type) << row.name;
  }
  // The trailing blank in "KLOR " is enough for a refusal; names are not trimmed.
  const row_t interconnects[] = {{"KLOR", 0}, {"Ferrow", 1}, {"klor", -1}, {"KLOR ", -1}, {"", -1}};
  for (const auto& row : interconnects) {
    vorn_system_ci_t system;
    system.interconnect_name = row.name;
    if (row.type < 0)
      EXPECT_THAT([&] { system.interconnect_type_get(); },
                  testing::ThrowsMessage<ox::exception_t>("Interconnect type '" + std::string(row.name) +
                                                         "' unknown (sorry)"));
    else
      EXPECT_EQ(system.interconnect_type_get(), row.type) << row.name;
  }

  // A refusal keeps nothing; a selection is kept when the name changes later, but only for its
  // own system.
  vorn_system_ci_t system;
  // The refused name leaves no selection behind, so "Ferrow" is read afresh and gives 1. That
  // answer is then kept: setting the name to "KLOR", which would give 0, still yields 1.
  system.interconnect_name = "Token";
  EXPECT_THROW(system.interconnect_type_get(), ox::exception_t);
  system.interconnect_name = "Ferrow";
  EXPECT_EQ(system.interconnect_type_get(), 1);
  system.interconnect_name = "KLOR";
  EXPECT_EQ(system.interconnect_type_get(), 1);
  {
    // The new system is now current and has made no selection, so the free function answers 0 from
    // its default name rather than the 1 kept by the system around it.
    vorn_system_ci_t next;
    EXPECT_EQ(ox::pdd::interconnect_type_get(), 0);
  }
}

TEST_F(system_test, each_system_numbers_its_generated_elements_from_one) {
  // Two systems in turn both start at SC1. A counter shared between systems would give SC2 in the
  // second round.
  for (int round = 0; round < 2; ++round) {
    vorn_system_ci_t system;
    auto connection = system.writer->connection_create();
    EXPECT_EQ(connection->connection->ruid, "SC1");
  }
}

TEST_F(system_test, design_loads_devices_connections_and_wiring) {
  vorn_system_ci_t system;
  load(system, file_text("report/load_design.xml"));
  system.design_load();

  // Info elements are kept in a list of their own and do not count as devices.
  ASSERT_EQ(system.devices_get().size(), 3u);
  ASSERT_EQ(system.infos_get().size(), 1u);
  std::vector<std::string> ruids;
  for (const auto& c : system.connections_get())
    ruids.push_back(c->connection->ruid + (c->connection->unwired ? "*" : ""));
  // Audio before KLOR, other domains left out, then one connection per unwired port.
  EXPECT_THAT(ruids, testing::ElementsAre("C1", "C2", "SC1*", "SC2*"));

  // The lists keep document order, which is how the three devices are told apart here.
  auto& gain = *system.devices_get().front()->device;
  auto& source = *(*std::next(system.devices_get().begin()))->device;
  auto& probe = *system.devices_get().back()->device;
  const ox::pdd::connection_t& c1 = *system.connections_get().front()->connection;
  EXPECT_EQ(c1.driver, source.ports[1]) << "the later of two sources drives";
  // A port that is alone on its connection can still be its driver.
  EXPECT_EQ(gain.ports[1]->connection->ports.size(), 1u);
  EXPECT_EQ(gain.ports[1]->connection->driver, gain.ports[1]);

  // Probe: i1 fed by source/c, i2 by source/b; only one output to pair with.
  EXPECT_EQ(system.virtual_port_source_map.size(), 3u);
  // The probe's ports are i1, i2 and its output, in that order. The output is paired with i1 and
  // so shares its source, ports[2]; i2 has no output left to pair with and gets just its own
  // entry, ports[1]. That makes three entries.
  EXPECT_EQ(system.virtual_port_source_map.at(probe.ports[0]), source.ports[2]);
  EXPECT_EQ(system.virtual_port_source_map.at(probe.ports[2]), source.ports[2]);
  EXPECT_EQ(system.virtual_port_source_map.at(probe.ports[1]), source.ports[1]);
  EXPECT_EQ(system.compile_report->error_count(), 0);
}

// The outer element becomes design_root, so the design itself sits one level below it, where the
// loader looks for it.
std::string design(const std::string& devices, const std::string& connections) {
  return "<d><vorn_system_design><device_instances>" + devices + "</device_instances><connections>" +
         connections + "</connections></vorn_system_design></d>";
}

// The type is fixed to "t", so a device with ruid 1 appears as t_1 in the expected messages.
std::string device(const std::string& ruid, const std::string& ports,
                   const std::string& family = "vorn_dsp") {
  return "<device_instance ruid='" + ruid + "'><device_type_identifier><family value='" + family +
         "'/><type value='t'/></device_type_identifier><ports>" + ports + "</ports></device_instance>";
}

// An empty connection leaves the port unwired. The domain defaults to audio; tests pass another
// one to show that a rule holds there too.
std::string port(const std::string& ruid, const std::string& type, const std::string& connection,
                 const std::string& domain = "vorn_dsp_audio") {
  return "<port ruid='" + ruid + "' domain='" + domain + "' type='" + type +
         "' label='' index='0' connection='" + connection + "'/>";
}

TEST_F(system_test, every_failing_design_ends_loading_with_its_reason) {
  struct row_t {
    const char* what;
    std::string xml;
    std::string message;
  };
  // Shared by several rows: C1 declared once, and a source and a sink on it, which is a valid
  // wiring. A row using them fails only for the reason it names.
  const std::string c1 = "<connection ruid='C1' domain='vorn_dsp_audio'/>";
  const std::string wired = port("o", "source", "C1") + port("i", "sink", "C1");
  // Device ruids must be unique across families, as the first row shows with an audio and a
  // virtual device. The row without a driver ends in a general abort message, because the details
  // went to the compile report. An empty message stands for a refusal whose text is not checked.
  const row_t rows[] = {
      {"device ruid twice", design(device("1", "") + device("1", "", "vorn_dsp_virtual"), ""),
       "Duplicate device ruid found in design (t_1)"},
      {"info ruid twice", design(device("I", "", "info") + device("I", "", "info"), ""),
       "Duplicate device ruid found in design (t_I)"},
      {"connection without ruid", design("", "<connection domain='vorn_dsp_audio'/>"),
       "some connection has no ruid attribute"},
      {"connection ruid twice", design(device("1", wired), c1 + c1),
       "Duplicate connection ruid found in design (C1)"},
      {"unknown connection", design(device("1", port("o", "source", "C7")), c1), "connections/C7 not found"},
      {"connection without ports", design(device("1", port("o", "source", "")), c1),
       "Bad design file - connection has no ports (C1)"},
      {"connection without driver", design(device("1", port("i", "sink", "C1", "vorn_dsp_klor")), c1),
       "Compile aborted due to above error"},
      {"port attribute missing", design(device("1", "<port ruid='p' type='sink' label='' index='0'/>"), ""),
       ""},
  };
  // Both branches demand a refusal: "(loaded)" equals none of the messages, and the first branch
  // rules it out directly.
  for (const auto& row : rows) {
    const std::string message = load_failure(row.xml);
    if (row.message.empty())
      EXPECT_NE(message, "(loaded)") << row.what;
    else
      EXPECT_EQ(message, row.message) << row.what;
  }
}

// Loading collects the undriven connections before it throws, so one run names them all. C1 has
// sinks on two devices and C2 one sink, with no source anywhere, giving two errors.
TEST_F(system_test, every_undriven_connection_is_reported_before_the_abort) {
  vorn_system_ci_t system;
  load(system,
       design(
           device("1", port("i", "sink", "C1")) +
               device("2", port("i", "sink", "C2") + port("j", "sink", "C1")),
           "<connection ruid='C1' domain='vorn_dsp_audio'/><connection ruid='C2' domain='vorn_dsp_mlor'/>"));
  EXPECT_THROW(system.design_load(), ox::exception_t);
  EXPECT_EQ(system.compile_report->error_count(), 2);
  // Errors come in connection order, and each lists the devices on its connection: t_1 and t_2 for
  // C1, t_2 for C2.
  EXPECT_EQ(std::string(system.design_root->selectSingleNode("compile_report/errors")->Getxml()),
            "<errors><error><message>Bad design file - connection has no source port (C1)</message>"
            "<devices>t_1,t_2</devices></error>"
            "<error><message>Bad design file - connection has no source port (C2)</message>"
            "<devices>t_2</devices></error></errors>");
}

// A design with nothing to compile is no error: loading leaves the device and connection lists
// empty and does not throw.
TEST_F(system_test, a_design_of_info_elements_only_loads_empty) {
  vorn_system_ci_t system;
  load(system, design(device("U", "", "info"), ""));
  system.design_load();
  EXPECT_TRUE(system.devices_get().empty());
  EXPECT_TRUE(system.connections_get().empty());
  EXPECT_EQ(system.infos_get().size(), 1u);
}

// Builds one info element per role, of type "vorn" with the role as its ruid. roles_load makes the
// units from these, so it finds nothing before design_load has run.
std::string units(const std::vector<std::string>& roles) {
  std::string out;
  for (const auto& role : roles)
    out += "<device_instance ruid='" + role +
           "'><device_type_identifier><family value='info'/><type value='vorn'/>"
           "</device_type_identifier><properties><property ruid='role' type='string' value='" +
           role +
           "' label=''/><property ruid='type' type='string' value='2N' "
           "label=''/></properties></device_instance>";
  return out;
}

TEST_F(system_test, buses_list_their_units_by_role_and_each_unit_finds_its_bus) {
  vorn_system_ci_t system;
  load(system, design(units({"n2", "n10", "n3", "lone"}), ""));
  system.design_load();
  system.roles_load();
  auto unit = [&](const char* role) { return system.role_find(role)->unit.get(); };

  // Inserted in any order, listed by role name.
  ox::pdd::unit_set_t joined;
  // The set orders units by name as text, not by number or address: "n10" comes before "n2"
  // because '1' sorts before '2'.
  for (const char* role : {"n3", "n2", "n10"}) joined.insert(unit(role));
  // The system takes ownership of the bus. The reference stays valid because the bus is a heap
  // object held by pointer.
  auto& bus = system.bus_add(std::make_unique<ox::pdd::klor_bus_t>(nullptr, "KLOR 1", joined));
  std::vector<std::string> nodes;
  for (const ox::pdd::vorn_t* node : bus.nodes) nodes.push_back(node->name);
  EXPECT_THAT(nodes, testing::ElementsAre("n10", "n2", "n3"));
  EXPECT_EQ(system.bus_list.size(), 1u);

  // Adding the bus also links its units, so the lookup by unit and the klor_bus of the role's
  // record must agree. "lone" was not in the set and gets null from both.
  for (const char* role : {"n2", "n10", "n3"}) {
    EXPECT_EQ(system.unit_bus_find(*unit(role)), &bus) << role;
    EXPECT_EQ(system.role_find(role)->klor_bus, &bus) << role;
  }
  EXPECT_EQ(system.unit_bus_find(*unit("lone")), nullptr);
  EXPECT_EQ(system.role_find("lone")->klor_bus, nullptr);
  EXPECT_EQ(system.unit_bundle_find(*unit("n2")), nullptr);

  auto& bundle = *system.mlor_bundles.emplace_back(std::make_unique<ox::pdd::mlor_bundle_t>());
  // Bundles are entered in the map by hand here. A null entry, as for "lone", reads the same as no
  // entry.
  system.unit_bundle[unit("n2")] = &bundle;
  system.unit_bundle[unit("lone")] = nullptr;
  EXPECT_EQ(system.unit_bundle_find(*unit("n2")), &bundle);
  EXPECT_EQ(system.unit_bundle_find(*unit("lone")), nullptr);
}

TEST_F(system_test, a_bus_sizes_its_tables_per_unit_for_its_channels) {
  vorn_system_ci_t system;
  load(system, design(units({"a", "b"}), ""));
  system.design_load();
  system.roles_load();
  // This bus is not added to the system; its tables stay empty until channels_size is called.
  ox::pdd::klor_bus_t bus(nullptr, "KLOR 1",
                          {system.role_find("a")->unit.get(), system.role_find("b")->unit.get()});
  EXPECT_TRUE(bus.node_tables.empty());
  EXPECT_TRUE(bus.channel_node.empty());

  // Going from 3 to 0 to 5 shows that the tables can shrink and grow again. With 0 channels each
  // unit still has its table, with empty port lists in it.
  for (const std::int32_t channels : {3, 0, 5}) {
    bus.channels_size(channels);
    SCOPED_TRACE(channels);
    EXPECT_EQ(bus.channel_node, std::vector<ox::pdd::vorn_t*>(channels, nullptr));
    ASSERT_EQ(bus.node_tables.size(), 2u);
    for (const auto& [unit, table] : bus.node_tables) {
      // These outer sizes, 2 for sending and 6 for receiving, do not depend on the channel count;
      // only the lists inside have one null slot per channel.
      ASSERT_EQ(table.send_inputs.size(), 2u);
      ASSERT_EQ(table.receive_outputs.size(), 6u);
      for (const auto& ports : table.send_inputs)
        EXPECT_EQ(ports, std::vector<ox::pdd::port_t*>(channels, nullptr));
      for (const auto& ports : table.receive_outputs)
        EXPECT_EQ(ports, std::vector<ox::pdd::port_t*>(channels, nullptr));
      EXPECT_EQ(table.dsp_channels, std::vector<std::vector<std::int32_t>>(6));
      EXPECT_TRUE(table.channels.empty());
    }
  }
  // A negative count is refused by name; used as a vector size it would turn into a huge unsigned
  // number.
  EXPECT_THAT([&] { bus.channels_size(-1); },
              testing::ThrowsMessage<ox::exception_t>("KLOR channel count -1 is negative"));
}

}  // namespace
