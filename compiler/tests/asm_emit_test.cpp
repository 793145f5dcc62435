// The emitters of a chip's assembly source, against reviewed golden files (tests/data/emit; an
// output that differs is left for review), on chips filled by hand with
// devices of the data set: nets, instance data with transfer control blocks and kernel variables,
// run lists; and the declaration grouping and the emitters' failures on small cases.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <filesystem>
#include <fstream>

#include "ox/pte/asm_algo_data.h"
#include "ox/pte/process_template.h"
#include "ox/pte/segs_file.h"
#include "pte_fixture.h"
#include "strudel_fixture.h"
#include "plat/testkit_files.h"

namespace {

using pte_test::costed_design_t;
using pte_test::error_of;

void golden_check(const std::string& name, const std::string& actual) {
  const std::string path = std::string(OX_TEST_SOURCE_DIR) + "/data/emit/" + name;
  const std::string kept = plat::testkit::read_file(path);
  EXPECT_EQ(actual, kept) << name << ": "
                          << (actual == kept ? "" : plat::testkit::leave_for_review(actual, "emit/" + name, path));
}

// What the architecture file would declare: every known segment, on the program-memory bus when
// its words are 48 bits or it lies in block0, each at the start of its region.
void segments_declare(ox::pte::dsp_ti_t& dsp) {
  for (const auto& [name, descriptor] : ox::pte::segment_descriptors_get()) {
    const ox::pte::mem_region_desc_t& region = *descriptor.regions.at(0);
    const bool pm = descriptor.word_bytes == 6 || (descriptor.word_bytes == 4 && region.name == "block0");
    dsp.segments.segment_set({pm ? 1 : 0, name, 0, region.base});
  }
}

// The chip's objects made ready for its source, as the generation does.
ox::pte::dsp_ti_t& chip_prepare(costed_design_t& d, int index) {
  d.unit("u").vorn_ti->transmitter_ring_set(d.imp());
  ox::pte::dsp_ti_t& dsp = *d.dsp("u", index).dsp_ti;
  dsp.generation_prepare();
  segments_declare(dsp);
  return dsp;
}

TEST(asm_emit, nets) {
  // In allocation order: a DMA net whose sink is late, a net of a link port's first and last
  // channel (aligned after the first), and a plain net.
  costed_design_t d("unit u 2N\ndsp G gain\ndsp H gain\ndsp S transmitter_serial_port\n"
                    "dsp L transmitter_link_port channel_count:int=1\n"
                    "wire G.out H.in\nwire H.out S.in_1\nwire G.out2 L.input_1");
  d.objects_make();
  for (const auto& [port, order] : {std::pair{"H.out", "0"}, {"G.out2", "1"}, {"G.out", "2"}})
    d.s.port(port).connection->property_set("allocation_order", order, "int", "");
  d.place("u", 1, {"G", "H", "S", "L"});
  ox::pte::dsp_ti_t& dsp = chip_prepare(d, 1);
  std::ostringstream out;
  ox::pte::nets_emit(out, d.imp(), dsp);
  dsp.segments.segment_end(out);
  golden_check("nets.asm", out.str());
}

// The example of a double-buffered net: a source and a late sink, 64 words.
TEST(asm_emit, the_net_example_and_its_pads) {
  costed_design_t d("unit u 2N\ndsp A gain\ndsp B gain\nwire A.out B.in");
  d.objects_make();
  ox::pdd::device_t& a = d.device("A");
  ox::pdd::device_t& b = d.device("B");
  a.name = "src";
  b.name = "dst";
  d.device("B").ports[0]->ruid = "in";
  ox::pdd::connection_t& c = *a.ports[0]->connection;
  c.ruid = "feed";
  ox::pte::connection_ti_t& net = *c.connection_ti;
  net.dma = true;
  net.vector_size = 64;
  b.ports[0]->port_ti->delay = true;
  ox::pte::dsp_ti_t& dsp = *d.dsp("u", 1).dsp_ti;
  segments_declare(dsp);
  std::ostringstream out;
  ox::pte::net_emit(out, dsp, net);
  EXPECT_EQ(out.str(),
            "/* ---- feed */\n"
            "\n.segment /dm seg_net_0_dm;\n\n"
            "_src_out_0:\n_dst_in_1:\n.global _feed_0;\n.var _feed_0[ 64 ];\n"
            ".endseg;\n\n"
            "\n.segment /dm seg_net_1_dm;\n\n"
            "_src_out_1:\n_dst_in_0:\n.global _feed_1;\n.var _feed_1[ 64 ];\n\n");

  // Alignment pads by where the segment stands; clobber-zone pads by the buffer's end.
  struct row_t {
    std::uint32_t address;
    std::int32_t before;  // words already in the segment
    std::int32_t link_channel;
    bool last;
    const char* pads;  // "alignment,clobber" words, "-" for none
  };
  const row_t rows[] = {
      {0x50000, 0, 2, false, "-,-"}, {0x50000, 4, 2, false, "2,-"}, {0x50001, 0, 2, false, "5,-"},
      {0x50000, 0, 0, true, "-,2"},  {0x50000, 1, 0, true, "-,1"},  {0x5FFFF, 0, 2, true, "3,1"},
  };
  for (const auto& row : rows) {
    net.link_channel = row.link_channel;
    net.last_channel = row.last;
    dsp.segments.segment_set({0, "seg_net_0_dm", row.before, row.address});
    dsp.segments.segment_set({0, "seg_net_1_dm", 0, 0});
    dsp.segments.current = nullptr;
    std::ostringstream text;
    ox::pte::net_emit(text, dsp, net);
    // The words of the pad with that comment in the first half, or "-".
    const std::string half = text.str().substr(0, text.str().find(".endseg"));
    auto pad = [&](const std::string& comment) {
      const auto at = half.find(comment);
      if (at == std::string::npos) return std::string("-");
      const auto open = half.rfind("[ ", at) + 2;
      return half.substr(open, half.find(" ]", open) - open);
    };
    const std::string alignment = pad("alignment pad"), clobber = pad("clobber-zone pad");
    EXPECT_EQ(alignment + "," + clobber, row.pads) << row.address << " " << row.before;
    EXPECT_EQ(dsp.segments.find("seg_net_1_dm").size % 2, 0) << "the segment ends even after a clobber-zone pad";
  }

  net.vector_size = 63;
  std::ostringstream odd;
  EXPECT_EQ(error_of([&] { ox::pte::net_emit(odd, dsp, net); }), "net feed is odd sized; this is illegal");
  EXPECT_EQ(odd.str(), "");
}

// A chip with every kind of instance data of the data set: controls, parameter banks chosen by
// memory allocation, a mult_6 member, an external symbol, a doppelganger and its instance, the
// transfer control blocks of a serial port, two chained external-port transmitters, a link port
// and external memory; then the kernel variables and the pointer tables.
TEST(asm_emit, instance_data_with_transfer_control_blocks) {
  costed_design_t d("unit u 2N\ndsp S receiver_serial_port port:int=2 device_sample_rate:frequency=44100\n"
                    "dsp G gain\ncontrol G level\ncontrol G peak\ncontrol G unlabelled\n"
                    "dsp M mixer_3x2 combiner:boolean=0\ncontrol M balance\n"
                    "dsp R1 plate_reverb doppelgang=g instance=1\ndsp R2 plate_reverb doppelgang=g instance=2\n"
                    "dsp T1 transmitter_external_port channel_count:int=1\n"
                    "dsp T2 transmitter_external_port channel_count:int=2\n"
                    "dsp L receiver_link_port channel_count:int=1 port:int=2\ndsp W stream_recorder\n"
                    "dsp X router_NxM_basic input_count:int=2 output_count:int=2\ncontrol X output_select_2");
  d.objects_make();
  d.place("u", 1, {"S", "G", "M", "R1", "R2", "T1", "T2", "L", "W", "X"});
  ox::pte::dsp_ti_t& dsp = chip_prepare(d, 1);
  dsp.segment_choices = {{"gain_G_level", "seg_algo_params_wr_1"},
                         {"mixer_3x2_M_row_0", "seg_algo_params_wr_0"},
                         {"mixer_3x2_M_row_1", "seg_algo_params_wr_1"},
                         {"mixer_3x2_M_balance", "seg_algo_params_wr_0"}};
  std::ostringstream out;
  { ox::pte::asm_algo_data_t data(d.imp(), dsp, out); }
  dsp.segments.segment_end(out);
  golden_check("instance_data.asm", out.str());

  EXPECT_EQ(dsp.algo_count, 10);
  EXPECT_EQ(d.facade->control_symbol_get(*d.device("G").controls[0]), "_gain_G_level");
  EXPECT_EQ(d.facade->control_symbol_get(*d.device("G").controls[1]), "_gain_G_peak");
  EXPECT_EQ(d.facade->control_symbol_get(*d.device("G").controls[2]), "");
  EXPECT_EQ(d.facade->control_symbol_get(*d.device("X").controls[0]), "_router_NxM_basic_X_output_select_1");
  // The configuration's symbols of the transfers.
  const ox::pte::tcb_symbols_t& tx = d.ti("T2").tcb_symbols.at("ep_tx");
  EXPECT_THAT(tx.ii_symbols, testing::ElementsAre("_transmitter_external_port_T2_tcb_0_ii",
                                                  "_transmitter_external_port_T2_tcb_1_ii"));
  EXPECT_THAT(d.ti("L").tcb_symbols.at("lp_rx").cp_symbols,
              testing::ElementsAre("_receiver_link_port_L_tcb_0_cp", "_receiver_link_port_L_tcb_1_cp"));
}

// The words per segment that the stand-in assembler counts in a source: "name=words" by the
// assembler's (alias) names.
std::map<std::string, std::int32_t> assembled_words(const std::string& source) {
  strudel_test::scratch_t scratch;
  std::string text;
  for (const auto& [name, alias] : ox::pte::descriptor_registry().segment_aliases)
    text += "#define " + name + "  " + alias + "\n";
  scratch.write("A.asm", text + "\n" + source);
  const std::string tools = OX_DSP_TOOLS_DIR;
  const std::string command = "cd '" + scratch.folder() + "' && '" + tools + "/app21k' -pp -o A.is A.asm && '" +
                              tools + "/a21000' -adsp21060 A.is -o A.obj -segs A.segs.xml 2> errors.txt";
  EXPECT_EQ(std::system(command.c_str()), 0) << std::ifstream(scratch.folder("errors.txt")).rdbuf();
  ox::pte::allocation_map_t allocations;
  ox::pte::shared_allocation_map_t references;
  ox::pte::segs_file_load(allocations, &references, pte_test::data_folder("base/dsp"), scratch.folder("A.segs.xml"),
                          false);
  std::map<std::string, std::int32_t> words;
  for (const auto& [name, allocation] : allocations) words[name] = allocation.words;
  return words;
}

// What the emitters write assembles, and takes the words costing asked for: the instance data of
// each segment exactly (the mult_6 member's pads come to the 6 words counted), each run list the
// chip's and its devices' words, each net at most its allocation.
TEST(asm_emit, the_emitted_source_assembles_to_the_words_costing_counted) {
  costed_design_t d("unit u 2N\ndsp S receiver_serial_port port:int=2 device_sample_rate:frequency=44100\n"
                    "dsp G gain\ndsp M mixer_3x2 combiner:boolean=0\ndsp T transmitter_external_port channel_count:int=1\n"
                    "dsp L receiver_link_port channel_count:int=1 port:int=2\ndsp W stream_recorder\n"
                    "wire S.out_1 G.in\nwire G.out T.input_1\nwire L.output_1 M.in_1\n");
  d.objects_make();
  d.place("u", 1, {"S", "G", "M", "T", "L", "W"});
  ox::pte::dsp_ti_t& dsp = chip_prepare(d, 1);
  dsp.segment_choices = {{"gain_G_level", "seg_algo_params_wr_1"},
                         {"mixer_3x2_M_row_0", "seg_algo_params_wr_0"},
                         {"mixer_3x2_M_row_1", "seg_algo_params_wr_1"},
                         {"mixer_3x2_M_balance", "seg_algo_params_wr_0"}};
  std::ostringstream out;
  ox::pte::nets_emit(out, d.imp(), dsp);
  { ox::pte::asm_algo_data_t data(d.imp(), dsp, out); }
  ox::pte::run_lists_write(out, d.imp(), dsp);
  dsp.segments.segment_end(out);
  const auto words = assembled_words(out.str());

  // Costing's words per segment: the devices' and the chip's allocations, by chosen segment.
  std::map<std::string, std::int32_t> costed, nets;
  auto count = [&](std::map<std::string, std::int32_t>& into, const ox::pte::allocation_map_t& allocations) {
    for (const auto& [name, allocation] : allocations) {
      auto chosen = dsp.segment_choices.find(name);
      const std::string segment = chosen != dsp.segment_choices.end() ? chosen->second : allocation.candidates.at(0).name;
      into[ox::pte::descriptor_registry().segment_aliases.count(segment)
               ? ox::pte::descriptor_registry().segment_aliases.at(segment)
               : segment] += allocation.words;
    }
  };
  for (const ox::pte::device_ti_t* device : dsp.devices) count(costed, device->allocations);
  for (const char* list : {"seg_run_list_0_0", "seg_run_list_0_1", "seg_run_list_1_0", "seg_run_list_1_1"})
    count(costed, {{list, dsp.allocations.at(list)}});
  for (const ox::pte::connection_ti_t* net : dsp.connections) count(nets, net->allocations);

  for (const auto& [segment, total] : words) {
    if (segment == "seg_dmda") continue;  // the kernel's variables, part of the kernel's own memory
    if (nets.count(segment))
      EXPECT_LE(total, nets.at(segment)) << segment;
    else
      EXPECT_EQ(total, costed[segment]) << segment;
  }
  EXPECT_EQ(words.size(), costed.size() + nets.size() + 1);
}

TEST(asm_emit, kernel_variables_without_transfer_control_blocks) {
  costed_design_t d("unit u 2N\ndsp G gain");
  d.system_properties.property_set("sample_rate", "44100", "frequency", "");
  d.system_properties.property_set("vector_size", "16", "int", "");
  d.objects_make();
  d.place("u", 2, {"G"});
  ox::pte::dsp_ti_t& dsp = chip_prepare(d, 2);
  dsp.segment_choices["gain_G_level"] = "seg_algo_params_wr_0";
  std::ostringstream out;
  { ox::pte::asm_algo_data_t data(d.imp(), dsp, out); }
  const std::string text = out.str();
  golden_check("kernel_variables.asm", text.substr(text.find("/* ---- kernel variables */")));
}

// Two gains and a doppelganger pair with cycle instrumentation: the call of each algorithm in
// execution order, counting down from the last index, in all four run lists.
TEST(asm_emit, run_lists) {
  costed_design_t d("unit u 2N\ndsp G1 gain execution_order:int=1\ndsp G2 gain execution_order:int=0\n"
                    "dsp R1 plate_reverb doppelgang=g instance=1\ndsp R2 plate_reverb doppelgang=g instance=2",
                    "1");
  d.objects_make();
  d.place("u", 1, {"G1", "G2", "R2", "R1"});
  ox::pte::dsp_ti_t& dsp = chip_prepare(d, 1);
  dsp.algo_count = 4;
  std::ostringstream out;
  ox::pte::run_lists_write(out, d.imp(), dsp);
  dsp.segments.segment_end(out);
  golden_check("run_lists.asm", out.str());
}

// Declarations: consecutive variables of one segment merge until a label or a segment change.
TEST(asm_emit, declaration_grouping) {
  ox::pte::asm_segment_manager_t segments;
  segments.segment_set({0, "seg_a", 0, 0});
  segments.segment_set({0, "seg_b", 0, 0});
  ox::pte::var_list_t variables;
  auto add = [&](const std::string& name, const std::string& value, const char* segment, std::int32_t size = 1) {
    variables.append({name, value, value.empty() ? "" : "_" + name, false, {0, segment, 0, 0}, size, 0});
  };
  add("_one", "", "seg_a");
  add("_array", "", "seg_a", 8);
  add("_x", "1", "seg_a");
  add("_y", "100", "seg_a");
  add("_pad", "", "seg_a", 2);
  add("_long", "_a_symbol_fifteen+0123456789", "seg_b");
  add("_z", "1234567890123", "seg_b");
  ox::pte::label_table_t labels;
  labels.add({"_array", 1, false});
  labels.add({"_x", 2, true});
  labels.add({"_also_x", 2, true});
  std::ostringstream out;
  ox::pte::device_block_write(out, "dev", variables, labels, {"_zeta", "_alpha", "_alpha"}, segments);
  EXPECT_EQ(out.str(),
            "/* ---- dev */\n"
            ".global _x;\n.global _also_x;\n"
            "\n/* external declarations */\n.extern _alpha;\n.extern _zeta;\n\n"
            "\n.segment /dm seg_a;\n\n"
            "  .var _one;\n"
            "  .var _array[ 8 ];\n"
            "_also_x:\n"
            "  .var _x[ 4 ] =\n"
            "    1,   /* __x */\n"
            "    100; /* __y */\n"
            ".endseg;\n\n"
            "\n.segment /dm seg_b;\n\n"
            "  .var _long[ 2 ] =\n"
            "    _a_symbol_fifteen+0123456789, /* __long */\n"
            "    1234567890123;      /* __z */\n"
            "\n");

  ox::pte::var_list_t none;
  EXPECT_EQ(error_of([&] { ox::pte::device_block_write(out, "dev", none, labels, {}, segments); }),
            "asm_algo_data_t::process_algo() -- has no labels generated");
  labels.add({"_past", 7, false});
  EXPECT_EQ(error_of([&] { ox::pte::device_block_write(out, "dev", variables, labels, {}, segments); }),
            "asm_algo_data_t::process_algo() -- label '_past' reference (7) out-of-range");
  EXPECT_EQ(error_of([&] { variables.find("_nowhere"); }), "var_list_t::find() -- could not find '_nowhere'\n");
}

TEST(asm_emit, segments) {
  ox::pte::asm_segment_manager_t segments;
  segments.segment_set({0, "seg_net_0_dm", 0, 0});
  segments.segment_set({1, "seg_pmco", 0, 0});
  std::ostringstream out;
  segments.segment_begin(ox::pte::dm_segment("seg_net_0_dm"), out);
  segments.segment_begin(ox::pte::dm_segment("seg_net_0_dm"), out);
  // The table's bus is written, not the argument's.
  segments.segment_begin({0, "seg_pmco", 0, 0}, out);
  EXPECT_EQ(out.str(), "\n.segment /dm seg_net_0_dm;\n\n.endseg;\n\n\n.segment /pm seg_pmco;\n\n");
  segments.segment_set({0, "seg_net_0_dm", 0, 0});
  segments.segment_begin(ox::pte::dm_segment("seg_net_0_dm"), out);
  EXPECT_EQ(error_of([&] { segments.is_current(ox::pte::pm_segment("seg_net_0_dm")); }),
            "asm_segment_t::operator==() -- segments 'seg_net_0_dm' and 'seg_net_0_dm' differ only by bus");
  EXPECT_EQ(error_of([&] { segments.find("seg_none"); }), "No segment, 'seg_none'");
  segments.segment_end(out);
  EXPECT_EQ(error_of([&] { segments.current_get(); }), "asm_segment_manager_t::current_get() -- current is NULL\n");
  EXPECT_EQ(error_of([&] { segments.add_to_current(1); }),
            "asm_segment_manager_t::add_to_current() -- current is NULL\n");
  EXPECT_FALSE(ox::pte::vector_length_allowed(5));
  EXPECT_TRUE(ox::pte::vector_length_allowed(24));
}

}  // namespace
