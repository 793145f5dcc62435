// The code generator's objects of the design items: delay flags and nets of connections, imported
// allocations, the chips' kernel memory, the external-transmitter ring, sorting, annotations and
// the objects' lifetimes.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "ox/msxml.h"
#include "ox/pte/process_template.h"
#include "ox/pte/pte_ti.h"
#include "pte_fixture.h"
#include "strudel_fixture.h"

namespace {

using pte_test::costed_design_t;
using pte_test::error_of;
using testing::ElementsAre;
using testing::Pair;

// Flattens a map to "name=words:candidate:candidate", entries separated by a space in the map's
// order, so that a whole set of allocations can be compared as one string.
std::string allocations_text(const ox::pte::allocation_map_t& allocations) {
  std::string out;
  for (const auto& [name, allocation] : allocations) {
    out += (out.empty() ? "" : " ") + name + "=" + std::to_string(allocation.words);
    for (const auto& candidate : allocation.candidates) out += ":" + candidate.name;
  }
  return out;
}

// Every connection of these designs joins a driver to sinks; the devices stand for the port kinds:
// G gain (0), S serial port (1), L link port (2). Delays are listed driver first.
TEST(pte_ti, connections_set_the_delay_flags_of_their_ports_and_size_their_nets) {
  struct row_t {
    const char* wire;      // a "wire" statement, driver first ("-" for a connection without driver)
    const char* delays;    // per port in connection order, 1 delayed
    const char* allocations;
  };
  // One buffer is enough while no port is delayed; as soon as some port is, the net gets two,
  // named with _0 and _1. In the fifth row L.input_1 is the first of two channels, not the last,
  // and each buffer grows from 8 to 14 words.
  const row_t rows[] = {
      {"wire G.out G2.in", "00", "seg_net_dm=8:seg_net_dm"},
      {"wire G.out S.in", "01", "seg_net_0_dm=8:seg_net_0_dm seg_net_1_dm=8:seg_net_1_dm"},
      {"wire S.out G.in L.in_9", "111", "seg_net_0_dm=8:seg_net_0_dm seg_net_1_dm=8:seg_net_1_dm"},
      {"wire L.output_2 G.in S.in L2.input_2", "0110", "seg_net_0_dm=8:seg_net_0_dm seg_net_1_dm=8:seg_net_1_dm"},
      {"wire G.out L.input_1", "01", "seg_net_0_dm=14:seg_net_0_dm seg_net_1_dm=14:seg_net_1_dm"},
      {"wire - G.in S.in L.in_9", "011", "seg_net_0_dm=8:seg_net_0_dm seg_net_1_dm=8:seg_net_1_dm"},
  };
  for (const auto& row : rows) {
    std::string wire = row.wire;
    const bool driverless = wire.find(" - ") != std::string::npos;
    // The design text needs a driver to make a connection, so a stand-by source G.x takes the
    // place of the "-". The substring starts past " - ", which leaves just the sinks: "wire G.x
    // G.in S.in L.in_9".
    if (driverless) wire = "port G.x source\nwire G.x " + wire.substr(wire.find(" - ") + 3);
    costed_design_t d("dsp G gain\ndsp G2 gain\ndsp S transmitter_serial_port\n"
                      "dsp L receiver_link_port channel_count:int=2\ndsp L2 transmitter_link_port channel_count:int=2\n" +
                      wire);
    ox::pdd::connection_t& c = *d.s.system.connections_get().front()->connection;
    // Detaching the source now leaves the connection with its sinks and no driver. It has to
    // happen before the loop below, which walks the ports still attached.
    if (driverless) d.s.port("G.x").connection_set(nullptr);
    c.property_set("vector_size", "8", "int", "");
    // Every port needs its object before the connection's is made, because the latter writes the
    // delay flags into them and fails if one is missing.
    for (ox::pdd::port_t* port : c.ports) d.imp().port_ti_create(*port);
    d.facade->connection_ti_create(c);
    // In the order the statement names them, the driver first.
    std::string delays;
    // Reads the row's own statement again, skipping "wire" and "-", so the flags line up with the
    // names as written and not with the order held by the connection.
    std::istringstream names(row.wire);
    for (std::string name; names >> name;)
      if (name != "wire" && name != "-") delays += d.facade->delay_get(d.s.port(name)) ? "1" : "0";
    EXPECT_EQ(delays, row.delays) << row.wire;
    EXPECT_EQ(allocations_text(d.facade->connection_mem_allocations_get(c)), row.allocations) << row.wire;
  }
}

// With three channels the link channel is the count less the number in the port's name: 3 - 3 = 0
// for output_3, which is therefore the last, and 3 - 1 = 2 for output_1. A link-port device's port
// without a number gets 0 but is not last. On a gain the trailing number means nothing.
TEST(pte_ti, link_port_channels) {
  costed_design_t d("dsp L receiver_link_port channel_count:int=3\ndsp G gain\n"
                    "wire L.output_3 G.in\nport L.output_1 source\nport L.input_1 sink\nport L.klor sink\n"
                    "dsp N gain\nport N.input_1 sink");
  struct row_t {
    const char* port;
    std::int32_t kind, link_channel;
    bool last;
  };
  const row_t rows[] = {{"L.output_3", 2, 0, true}, {"L.output_1", 2, 2, false}, {"L.input_1", 2, 2, false},
                        {"L.klor", 2, 0, false},    {"G.in", 0, 0, false},       {"N.input_1", 0, 0, false}};
  for (const auto& row : rows) {
    const ox::pte::port_ti_t& port = d.imp().port_ti_create(d.s.port(row.port));
    EXPECT_EQ(port.kind, row.kind) << row.port;
    EXPECT_EQ(port.link_channel, row.link_channel) << row.port;
    EXPECT_EQ(port.last_channel, row.last) << row.port;
  }
  // The last channel adds no words; a clobber-zone pad follows the buffer when it is written.
  ox::pdd::connection_t& c = *d.s.port("L.output_3").connection;
  c.property_set("vector_size", "8", "int", "");
  d.imp().port_ti_create(d.s.port("G.in"));
  const ox::pte::connection_ti_t& net = d.imp().connection_ti_create(c);
  EXPECT_TRUE(net.last_channel);
  EXPECT_EQ(net.link_channel, 0);

  // N has no channel_count property, which does not matter for a gain; the property is needed only
  // on the link port checked next.
  EXPECT_EQ(error_of([&] { d.imp().port_ti_create(d.s.port("N.input_1")); }), "no exception");
  d.device("L").properties.erase("channel_count");
  EXPECT_EQ(error_of([&] { d.imp().port_ti_create(d.s.port("L.output_1")); }),
            "properties_t - property channel_count does not exist");
  // The loop above had given this port an object. A failed remake leaves it with none, not with
  // the old one.
  EXPECT_FALSE(d.s.port("L.output_1").port_ti);
}

TEST(pte_ti, a_connection_needs_its_ports_objects_and_a_vector_size) {
  costed_design_t d("dsp G gain\ndsp H gain\nwire G.out H.in");
  ox::pdd::connection_t& c = *d.s.port("G.out").connection;
  c.property_set("vector_size", "8", "int", "");
  // Ports are checked in the connection's order, so the driver is the one named.
  EXPECT_EQ(error_of([&] { d.imp().connection_ti_create(c); }),
            "connection_ti_t -- port gain_G/out of connection C1 has no port_ti_t object");
  // With the port objects in place the next thing to go missing is the vector size, which has no
  // default.
  for (ox::pdd::port_t* port : c.ports) d.imp().port_ti_create(*port);
  c.properties.erase("vector_size");
  EXPECT_EQ(error_of([&] { d.imp().connection_ti_create(c); }), "properties_t - property vector_size does not exist");
  c.property_set("vector_size", "6", "int", "");
  ox::pte::connection_ti_t& net = d.imp().connection_ti_create(c);
  // Making the connection's object already added "seg_net_dm", the single buffer of a net without
  // delays, and names must be unique within a connection.
  EXPECT_EQ(error_of([&] { net.allocation_add(ox::pte::mem_allocation_t("seg_net_dm")); }),
            "Allocation named 'seg_net_dm' already exists for connection");
}

// An imported name has the form type, instance, rest; the instance part is exchanged for the
// importing device's. Without a source instance it is taken to end at the next underscore, so
// "gain_X1_coeffs" loses "X1". An instance such as "A_B" holds an underscore itself and must be
// passed in.
TEST(pte_ti, imported_allocations_take_the_importing_devices_name) {
  struct row_t {
    const char* name;
    const char* source_instance;
    const char* imported;  // or the failure
  };
  // "gain_X" and "gain" have no part left after the instance and are refused, as is a type name
  // found in the middle of a name. A name without the type, like "seg_algo_data_dm", passes
  // unchanged.
  const row_t rows[] = {
      {"seg_algo_data_dm", "", "seg_algo_data_dm"},
      {"gain_#_coeffs_0", "", "gain_D_7_coeffs_0"},
      {"gain_X1_coeffs", "", "gain_D_7_coeffs"},
      {"gain_A_B_coeffs", "gain_A_B", "gain_D_7_coeffs"},
      {"gain_D_7_row_1", "gain_D_7", "gain_D_7_row_1"},
      {"gain_X", "", "Sanity check failure in pte_ti.\n"},
      {"gain", "", "Sanity check failure in pte_ti.\n"},
      {"seg_gain_table", "", "allocation 'seg_gain_table' holds the type name 'gain' past its start"},
  };
  for (const auto& row : rows) {
    ox::pdd::device_t device;
    device.type = "gain";
    device.ruid = "D_7";
    device.name = "gain_D_7";
    ox::pte::device_ti_t object(device);
    ox::pte::allocation_map_t source;
    source[row.name] = ox::pte::mem_allocation_t(row.name);
    // A value other than the default shows that the size travels along with the new name.
    source[row.name].words = 5;
    const std::string error = error_of([&] { object.allocations_import(source, nullptr, row.source_instance); });
    // The third column holds either a name or a message. A row that should fail but does not goes
    // on to the checks below and fails there, since no allocation bears the message as its name.
    if (error != "no exception") {
      EXPECT_EQ(error, row.imported) << row.name;
      continue;
    }
    // Both the map key and the name inside the allocation have to change, and the old entry must
    // not remain beside the new one.
    ASSERT_EQ(object.allocations.size(), 1u) << row.name;
    EXPECT_EQ(object.allocations.begin()->first, row.imported);
    EXPECT_EQ(object.allocations.begin()->second.name, row.imported);
    EXPECT_EQ(object.allocations.begin()->second.words, 5);
  }
}

TEST(pte_ti, a_chips_kernel_memory) {
  costed_design_t d("unit u 2N");
  // Making the unit's object makes those of its chips as well, loads the kernel file and writes
  // the timing line.
  d.facade->vorn_ti_create(d.unit("u"));
  EXPECT_THAT(d.timing.str(), testing::StartsWith("PTE creation took "));
  const ox::pte::dsp_ti_t& a = *d.dsp("u", 1).dsp_ti;
  // The kernel's file, 5 more words of "seg_init", "seg_algo_info", and each run list's header
  // and footer (2 and 3 words).
  EXPECT_EQ(allocations_text(a.allocations),
            "seg_algo_info=0:seg_algo_info seg_dmda=512:seg_dmda seg_heap=2048:seg_heap seg_init=37:seg_init "
            "seg_pmco=1536:seg_pmco seg_pmda=64:seg_pmda seg_rth=256:seg_rth "
            "seg_run_list_0_0=5:seg_run_list_0_0:seg_run_list_0_0 seg_run_list_0_1=5:seg_run_list_0_1:seg_run_list_0_1 "
            "seg_run_list_1_0=5:seg_run_list_1_0:seg_run_list_1_0 seg_run_list_1_1=5:seg_run_list_1_1:seg_run_list_1_1 "
            "seg_stak=1024:seg_stak");
  // The kernel's new segments are defined by its file.
  const ox::pte::mem_segment_desc_t rth = ox::pte::segment_desc_get("seg_rth");
  EXPECT_EQ(rth.word_bytes, 6);
  EXPECT_EQ(rth.regions.at(0)->name, "block0");
  EXPECT_EQ(ox::pte::segment_desc_get("seg_heap").regions.at(0)->name, "block1");
  ox::pte::cycles_t cycles;
  // The second chip is asked here and no device is placed on it, so these counters are the
  // kernel's own cost.
  d.facade->cycles_get(d.dsp("u", 2), cycles);
  EXPECT_EQ(cycles.counters, (std::array<std::uint32_t, 6>{984, 128, 0, 0, 0, 82}));
  EXPECT_EQ(d.unit("u").vorn_ti->dsps.size(), 2u);
}

// Each kernel breaks one thing: the first lacks "seg_init", the second has it but refers to an
// outside object, and the third is not well-formed XML.
TEST(pte_ti, kernel_files_that_fail_every_chip) {
  struct row_t {
    const char* kernel;
    const char* error;  // after the path
  };
  const row_t rows[] = {
      {"<k><segments><segment name='seg_rth' word_size='6' length='4' address='0' block='0'/></segments></k>",
       "Could not find 'seg_init' in kernel.  See module design, dsp_ti_t::mem_allocation_create()"},
      {"<k><segments><segment name='seg_init' word_size='6' length='4' address='0' block='0'/></segments>"
       "<external_references><external_reference name='_oxlib'/></external_references></k>",
       "@: external reference '_oxlib' where no object may be referenced"},
      {"<k><segments/>", "Failure loading @: parse error"},
  };
  for (const auto& row : rows) {
    strudel_test::scratch_t scratch;
    const std::string kernel = scratch.write("product/dsp/kernel.segs.xml", row.kernel);
    // Only the product folder is swapped for the scratch one, from which the kernel is read;
    // devices and base files remain the regular test data.
    costed_design_t d("unit u 2N", "0",
                      pte_test::data_environment(pte_test::data_folder("devices/"), pte_test::data_folder("base/"),
                                                 scratch.folder("product")));
    std::string expected = row.error;
    // The path of the scratch file is known only at run time, so "@" marks its place in the table.
    // The first row has none and is compared as it stands.
    if (expected.find('@') != std::string::npos) expected.replace(expected.find('@'), 1, kernel);
    EXPECT_EQ(error_of([&] { d.facade->vorn_ti_create(d.unit("u")); }), expected);
    // The failure comes up while the chips are being made, and neither the unit nor the chip may
    // keep a partly built object.
    EXPECT_FALSE(d.unit("u").vorn_ti);
    EXPECT_FALSE(d.dsp("u", 1).dsp_ti);
  }
}

TEST(pte_ti, each_transmitting_chip_names_the_next_one) {
  struct row_t {
    std::vector<int> transmitting;  // chip indices of a 4N unit
    const char* flags;              // per chip: first flag, next transmitter; "-" without any
  };
  // A next transmitter of 0 means there is none. For chips 1, 2 and 4, chip 1 is first and names
  // 2, chip 2 names 4, and chip 4 ends the chain with 0 without going back to 1. The last
  // transmitter therefore reads "0:0", just like a chip that does not transmit.
  const row_t rows[] = {
      {{}, "- - - -"},
      {{2, 4}, "0:0 1:4 0:0 0:0"},
      {{1, 3}, "1:3 0:0 0:0 0:0"},
      {{3}, "0:0 0:0 1:0 0:0"},
      {{1, 2, 4}, "1:2 0:4 0:0 0:0"},
  };
  for (const auto& row : rows) {
    costed_design_t d("unit u 4N\ndsp T1 stream_recorder\ndsp T2 stream_recorder\ndsp T3 stream_recorder\n"
                      "dsp T4 stream_recorder\ndsp G gain");
    d.facade->vorn_ti_create(d.unit("u"));
    // A device that is no transmitter sits on chip 1 in every row and must not count; in the first
    // row it is the only one placed.
    ox::pdd::device_chip_set(d.device("G"), &d.dsp("u", 1));
    // T1 to T4 go to the chip of their own number, and the ring is worked out from these
    // placements, so it is set after them.
    for (int chip : row.transmitting)
      ox::pdd::device_chip_set(d.device("T" + std::to_string(chip)), &d.dsp("u", chip));
    d.unit("u").vorn_ti->transmitter_ring_set(d.imp());
    std::string flags;
    for (int chip = 1; chip <= 4; ++chip) {
      const ox::pte::dsp_ti_t& dsp = *d.dsp("u", chip).dsp_ti;
      flags += chip > 1 ? " " : "";
      if (dsp.no_external_transmitter)
        flags += "-";
      else
        flags += std::to_string(dsp.first_external_transmitter) + ":" + std::to_string(dsp.next_transmitter);
    }
    EXPECT_EQ(flags, row.flags);
  }
}

TEST(pte_ti, generation_order_and_per_chip_values) {
  costed_design_t d("unit u 2N\ndsp A gain\ndsp B gain execution_order:int=0\ndsp C gain execution_order:int=x\n"
                    "dsp D gain execution_order:int=0\ndsp R receiver_serial_port device_sample_rate:frequency=44100\n"
                    "dsp T transmitter_serial_port device_sample_rate:frequency=fast\n"
                    "wire A.out B.in\nwire B.out C.in\nwire C.out D.in");
  d.objects_make();
  // The third connection gets no number on purpose and so sorts ahead of the other two.
  d.s.port("A.out").connection->property_set("allocation_order", "2", "int", "");
  d.s.port("B.out").connection->property_set("allocation_order", "1", "int", "");
  // Placement order differs from name order, so that a stable sort can be told from sorting by
  // name. A and C count as -1 and stay in the order A, C; B and D have 0 and follow as B, D.
  d.place("u", 1, {"B", "A", "C", "D"});
  ox::pte::dsp_ti_t& dsp = *d.dsp("u", 1).dsp_ti;
  dsp.generation_prepare();
  // No number counts as -1; equal numbers keep their placement order.
  std::string order;
  for (const auto* device : dsp.devices) order += device->device.ruid;
  EXPECT_EQ(order, "ACBD");
  std::string nets;
  for (const auto* net : dsp.connections) nets += net->connection.ruid + " ";
  EXPECT_EQ(nets, "C3 C2 C1 ");

  // This chip carries no serial port, and the value is what comes back in that case.
  EXPECT_EQ(dsp.serial_sample_rate_get(), 123456.0f);
  // Each call uses up a number, so asking twice never yields the same name.
  EXPECT_EQ(dsp.unique_name_get(), "_pte_unique_dummy_variable_0");
  EXPECT_EQ(dsp.unique_name_get(), "_pte_unique_dummy_variable_1");
  EXPECT_EQ(dsp.unique_name_get(), "_pte_unique_dummy_variable_2");
  // T is placed first and its rate "fast" is not a number, which gives 48000. Once T is taken off
  // the chip, the 44100 of R is found.
  d.place("u", 2, {"T", "R"});
  EXPECT_EQ(d.dsp("u", 2).dsp_ti->serial_sample_rate_get(), 48000.0f);
  ox::pdd::device_chip_set(d.device("T"), nullptr);
  EXPECT_EQ(d.dsp("u", 2).dsp_ti->serial_sample_rate_get(), 44100.0f);

  // A is put back on the chip after its object was dropped, the state that preparing must report
  // and not pass over.
  ox::pdd::device_chip_set(d.device("A"), nullptr);
  d.facade->device_ti_destroy(d.device("A"));
  d.place("u", 1, {"A"});
  EXPECT_EQ(error_of([&] { dsp.generation_prepare(); }),
            "dsp_ti_t::generation_prepare() -- device gain_A has no device_ti_t object");
}

TEST(pte_ti, segment_choices_are_those_of_allocations_with_alternatives) {
  costed_design_t d("unit u 2N\ndsp G gain\ndsp M mixer_3x2 combiner:boolean=0");
  d.objects_make();
  d.place("u", 1, {"G", "M"});
  ox::pdd::dsp_t& chip = d.dsp("u", 1);
  chip.descriptors_load();
  // As memory allocation leaves them: each allocation listed in the segment it went into.
  for (const char* ruid : {"G", "M"})
    for (auto& [name, allocation] : d.ti(ruid).allocations) {
      // One allocation goes to its last candidate and the others to their first, so the record
      // must show the segment really used and not merely the first choice.
      const std::string segment =
          name == "mixer_3x2_M_row_1" ? allocation.candidates.back().name : allocation.candidates.front().name;
      chip.segment_get(segment).allocations.push_back(&allocation);
    }
  ox::pte::dsp_ti_t& dsp = *chip.dsp_ti;
  dsp.segment_choices_record();
  // Just four entries come back: allocations with a single candidate leave nothing to choose and
  // are left out.
  EXPECT_THAT(dsp.segment_choices,
              ElementsAre(Pair("gain_G_level", "seg_algo_params_wr_0"), Pair("mixer_3x2_M_balance", "seg_algo_params_wr_0"),
                          Pair("mixer_3x2_M_row_0", "seg_algo_params_wr_0"),
                          Pair("mixer_3x2_M_row_1", "seg_algo_params_wr_1")));
}

TEST(pte_ti, annotations) {
  costed_design_t d("unit u 2N\ndsp X transmitter_external_port channel_count:int=1\ncontrol X knob");
  d.objects_make();
  ox::pte::device_ti_t& x = d.ti("X");
  // Both calls name the same entry and reach the same object, so the two symbols end up in one
  // element. The banks not set here, ii 0 and cp 1, are written with an empty symbol.
  x.tcb_symbols_get("ep_tx").ii_symbols[1] = "_x_ii";
  x.tcb_symbols_get("ep_tx").cp_symbols[0] = "_x_cp";
  MSXML2::IXMLDOMDocument2Ptr out;
  ox::msxml::create_dom_document(out);
  out->loadXML("<a/>");
  IXMLDOMElementPtr root = out->GetdocumentElement();
  // No receiving symbols were recorded, so the answer is false and nothing is added to the root.
  EXPECT_FALSE(d.facade->annotation_get(d.device("X"), ox::pdd::annotation_ep_rx, root));
  EXPECT_TRUE(d.facade->annotation_get(d.device("X"), ox::pdd::annotation_ep_tx, root));
  // The same question is asked before and after the symbol is set; only the second call writes an
  // element.
  EXPECT_FALSE(d.facade->annotation_get(d.device("X"), ox::pdd::annotation_skip_delay, root));
  x.skip_delay_symbol = "_x_skip";
  EXPECT_TRUE(d.facade->annotation_get(d.device("X"), ox::pdd::annotation_skip_delay, root));
  // An unknown kind is answered with false, not with an exception, and so is a request on a
  // control.
  EXPECT_FALSE(d.facade->annotation_get(d.device("X"), 9, root));
  EXPECT_FALSE(d.facade->annotation_get(*d.device("X").controls.at(0), 0, root));
  // These three kinds belong to chips and together add five elements; kind 4 does not apply to a
  // chip.
  for (int kind : {5, 6, 7}) EXPECT_TRUE(d.facade->annotation_get(d.dsp("u", 1), kind, root));
  EXPECT_FALSE(d.facade->annotation_get(d.dsp("u", 1), 4, root));
  // Elements appear in the order of the successful calls. The refused ones must leave no trace,
  // which comparing the whole text proves.
  EXPECT_EQ(std::string(root->Getxml()),
            "<a><tcb_symbols><ii bank=\"0\" symbol=\"\"/><ii bank=\"1\" symbol=\"_x_ii\"/>"
            "<cp bank=\"0\" symbol=\"_x_cp\"/><cp bank=\"1\" symbol=\"\"/></tcb_symbols>"
            "<skip_delay_symbol symbol=\"_x_skip\"/>"
            "<link_port_tcb_head_symbols><cp port=\"0\" symbol=\"_link_port_0_tcb_ptr\"/>"
            "<cp port=\"1\" symbol=\"_link_port_1_tcb_ptr\"/></link_port_tcb_head_symbols>"
            "<transmitter_external_port_tcb_head_symbols><cp symbol=\"_external_port_transmitter_tcb_ptr\"/>"
            "</transmitter_external_port_tcb_head_symbols>"
            "<receiver_external_port_tcb_head_symbols><cp symbol=\"_external_port_receiver_tcb_ptr\"/>"
            "</receiver_external_port_tcb_head_symbols>"
            "<transmitter_external_memory_tcb_head_symbols><cp symbol=\"_external_memory_transmitter_tcb_ptr\"/>"
            "</transmitter_external_memory_tcb_head_symbols>"
            "<receiver_external_memory_tcb_head_symbols><cp symbol=\"_external_memory_receiver_tcb_ptr\"/>"
            "</receiver_external_memory_tcb_head_symbols></a>");
}

TEST(pte_ti, objects_live_as_long_as_their_links) {
  costed_design_t d("unit u 2N\ndsp G gain\ndsp H gain\nwire G.out H.in\ncontrol G level");
  d.objects_make();
  ox::pdd::device_t& g = d.device("G");
  // Fatal on failure, since the lines below dereference these pointers.
  ASSERT_TRUE(g.device_ti && g.ports[0]->port_ti && g.controls[0]->control_ti);
  // Applied symbols reach the control's object; the facade answers with it.
  g.device_ti->control_symbols["level"] = "_gain_G_level";
  // Symbols are handed on by the chip's object, which works through the devices placed on it, so G
  // must be placed before they are applied.
  d.place("u", 1, {"G"});
  d.dsp("u", 1).dsp_ti->control_symbols_apply();
  EXPECT_EQ(d.facade->control_symbol_get(*g.controls[0]), "_gain_G_level");

  // Remaking a device's object remakes those of its ports and controls; dropping it drops them.
  g.ports[0]->port_ti->delay = true;
  d.facade->device_ti_create(g);
  ASSERT_NE(g.ports[0]->port_ti.get(), nullptr);
  EXPECT_FALSE(g.ports[0]->port_ti->delay);
  // The symbol lived in the old control object and went with it; it has to be applied again after
  // a remake.
  EXPECT_EQ(d.facade->control_symbol_get(*g.controls[0]), "");
  d.facade->device_ti_destroy(g);
  EXPECT_FALSE(g.ports[0]->port_ti || g.controls[0]->control_ti);

  // A chip's object leaves the unit's list when dropped, and comes back when made again.
  ox::pte::vorn_ti_t& unit = *d.unit("u").vorn_ti;
  d.facade->dsp_ti_destroy(d.dsp("u", 1));
  EXPECT_EQ(unit.dsps.size(), 1u);
  d.facade->dsp_ti_create(d.dsp("u", 1));
  ASSERT_EQ(unit.dsps.size(), 2u);
  // The remade object takes its place at the front again, so the list follows the chips and not
  // the order of creation.
  EXPECT_EQ(unit.dsps[0], d.dsp("u", 1).dsp_ti.get());
  d.facade->vorn_ti_destroy(d.unit("u"));
  EXPECT_FALSE(d.dsp("u", 1).dsp_ti || d.dsp("u", 2).dsp_ti);
}

// The message carries the device's name ahead of the cause. Neither the device nor its port and
// control may keep an object, as these depend on the device's.
TEST(pte_ti, a_device_that_cannot_be_costed_keeps_no_objects) {
  costed_design_t d("dsp G gain\ndsp N no_such_type\ncontrol N k\nport N.in sink");
  ox::pdd::device_t& n = d.device("N");
  EXPECT_EQ(error_of([&] { d.facade->device_ti_create(n); }),
            "no_such_type_N: uberscope_t::document_get() -- no XML found for no_such_type");
  EXPECT_FALSE(n.device_ti || n.ports[0]->port_ti || n.controls[0]->control_ti);
}

// Fractions are cut off, not rounded: 999.9 gives 999 and 59999 gives 59 seconds. Minutes start at
// 60 seconds and never turn into hours, so 3725 seconds are 62 minutes and 5 seconds. Only the
// milliseconds line has a space before its line end.
TEST(pte_ti, creation_time_lines) {
  EXPECT_EQ(ox::pte::creation_time_line(999.9), "PTE creation took 999 milliseconds. \n");
  EXPECT_EQ(ox::pte::creation_time_line(1000), "PTE creation took 1 seconds.\n");
  EXPECT_EQ(ox::pte::creation_time_line(59999), "PTE creation took 59 seconds.\n");
  EXPECT_EQ(ox::pte::creation_time_line(65000), "PTE creation took 1 minutes, 5 seconds.\n");
  EXPECT_EQ(ox::pte::creation_time_line(3725000), "PTE creation took 62 minutes, 5 seconds.\n");
}

}  // namespace
