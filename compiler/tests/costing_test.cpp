// Costing devices: the costs of every type of the data set, caching per type and key properties,
// the isolation of devices from each other, doppelgangers, and the failures of costing.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>

#include "../src/driver/driver_internal.h"
#include "driver_fixture.h"
#include "ox/pdd/system.h"
#include "pte_fixture.h"
#include "strudel_fixture.h"

namespace {

using pte_test::costed_design_t;
using pte_test::error_of;

// Flattens a map into one line that a table row can hold, in the map's own order: name, words,
// then each candidate segment after a colon. One word that may go in either of two segments reads
// as gain_X_level=1:seg_algo_params_wr_0:seg_algo_params_wr_1.
std::string allocations_text(const ox::pte::allocation_map_t& allocations) {
  std::string out;
  for (const auto& [name, allocation] : allocations) {
    // Run lists are left out because they are the same size for each device; run_lists_text covers
    // them.
    if (name.rfind("seg_run_list_", 0) == 0) continue;
    out += (out.empty() ? "" : " ") + name + "=" + std::to_string(allocation.words);
    for (const auto& candidate : allocation.candidates) out += ":" + candidate.name;
  }
  return out;
}

// One bracket per object file, opened even when the file has no allocations, so that a file read
// but empty still shows as [transfer_local.segs.xml].
std::string shared_text(const ox::pte::shared_allocation_map_t& shared) {
  std::string out;
  for (const auto& [reference, allocations] : shared) {
    const std::string inner = allocations_text(allocations);
    out += (out.empty() ? "[" : " [") + reference + (inner.empty() ? "" : " " + inner) + "]";
  }
  return out;
}

// The counterpart of allocations_text: only the sizes of the run lists, in map order, without
// their names.
std::string run_lists_text(const ox::pte::allocation_map_t& allocations) {
  std::string out;
  for (const auto& [name, allocation] : allocations)
    if (name.rfind("seg_run_list_", 0) == 0) out += (out.empty() ? "" : " ") + std::to_string(allocation.words);
  return out;
}

using counters_t = std::array<std::uint32_t, 6>;

// One device "X" of each type of the data set, with the system properties of the samples (vector
// size 8): its own allocations (besides the run lists, 11 words each: the invocation's 4 words and
// the templates' 7), its shared allocations per object file and its six counters. Signal cycles
// are the process script's result plus the templates' 28, parameter cycles the crunch script's
// plus 51; parameter transfers count the words of the devices' parameter segments.
TEST(costing, every_type_of_the_data_set) {
  // One device type with the exact texts and counters expected for it. The strings must match the
  // output of the helpers above character by character, including the order of names.
  struct row_t {
    const char* device;  // type and properties
    const char* allocations;
    const char* shared;
    counters_t cycles;
  };
  // For gain the signal count is 60 from the script plus 28, the parameter count 40 plus 51, and
  // the 3 parameter transfers are one word of level and two of seg_algo_params_rd_0. Where the
  // crunch object file has no segments, the parameter cycles are 0 and the 51 is not added. The
  // two rows of mixer_3x2 differ only in combiner, which selects another crunch file and 24 more
  // parameter cycles; both still share mixcore.
  const row_t rows[] = {
      {"gain",
       "gain_X_level=1:seg_algo_params_wr_0:seg_algo_params_wr_1 seg_algo_data_dm=4:seg_algo_data_dm seg_algo_info=2:seg_algo_info seg_algo_params_rd_0=2:seg_algo_params_rd_0",
       "[gain.segs.xml seg_pmco=48:seg_pmco] [gain_.segs.xml seg_pmco=36:seg_pmco]", {88, 91, 3, 0, 0, 0}},
      {"converter_fix_to_float",
       "seg_algo_data_dm=2:seg_algo_data_dm seg_algo_info=2:seg_algo_info",
       "[converter_fix_to_float.segs.xml] [converter_fix_to_float_.segs.xml seg_pmco=24:seg_pmco]", {52, 0, 0, 0, 0, 0}},
      {"converter_float_to_fix",
       "seg_algo_data_dm=2:seg_algo_data_dm seg_algo_info=2:seg_algo_info",
       "[converter_float_to_fix.segs.xml] [converter_float_to_fix_.segs.xml seg_pmco=28:seg_pmco]", {54, 0, 0, 0, 0, 0}},
      {"decimator_2to1 sample_rate_ratio:float=0.5",
       "seg_algo_data_dm=32:seg_algo_data_dm seg_algo_data_pm=16:seg_algo_data_pm seg_algo_info=2:seg_algo_info",
       "[decimator_2to1.segs.xml seg_adpm=16:seg_algo_data_pm seg_pmco=30:seg_pmco] [decimator_2to1_.segs.xml seg_pmco=60:seg_pmco]", {112, 71, 0, 0, 0, 0}},
      {"lookahead_limiter",
       "lookahead_limiter_X_threshold=1:seg_algo_params_wr_0:seg_algo_params_wr_1 seg_algo_data_dm=138:seg_algo_data_dm seg_algo_info=2:seg_algo_info",
       "[lookahead_limiter.segs.xml seg_pmco=64:seg_pmco] [lookahead_limiter_.segs.xml seg_pmco=96:seg_pmco]", {212, 111, 1, 0, 0, 0}},
      {"loudness_logger",
       "seg_algo_data_dm=24:seg_algo_data_dm seg_algo_info=2:seg_algo_info seg_algo_params_rd_0=1:seg_algo_params_rd_0",
       "[loudness_logger.segs.xml seg_pmco=40:seg_pmco] [loudness_logger_.segs.xml seg_pmco=70:seg_pmco]", {138, 81, 1, 0, 0, 0}},
      {"mixer_2x1",
       "mixer_2x1_X_presenter=1:seg_algo_params_wr_0:seg_algo_params_wr_1 seg_algo_data_dm=2:seg_algo_data_dm seg_algo_info=2:seg_algo_info",
       "[mixer_2x1.segs.xml seg_pmco=32:seg_pmco] [mixer_2x1_.segs.xml seg_pmco=30:seg_pmco]", {62, 75, 1, 0, 0, 0}},
      {"programme_mixer combiner:boolean=1",
       "programme_mixer_X_fader=1:seg_algo_params_wr_0:seg_algo_params_wr_1 seg_algo_data_dm=10:seg_algo_data_dm seg_algo_info=2:seg_algo_info",
       "[programme_mixer.segs.xml seg_pmco=56:seg_pmco] [programme_mixer_.segs.xml seg_pmco=80:seg_pmco]", {136, 121, 1, 0, 0, 0}},
      {"plate_reverb",
       "seg_algo_data_dm=64:seg_algo_data_dm seg_algo_info=2:seg_algo_info seg_dram=8192:seg_dram",
       "[plate_reverb.segs.xml seg_pmco=80:seg_pmco] [plate_reverb_.segs.xml seg_pmco=220:seg_pmco]", {408, 141, 0, 0, 0, 0}},
      {"stream_recorder device_sample_rate:frequency=48000",
       "seg_algo_data_dm=8:seg_algo_data_dm seg_algo_info=2:seg_algo_info seg_dram=4096:seg_dram seg_tcb_dm=16:seg_tcb_dm",
       "[stream_recorder.segs.xml seg_pmco=40:seg_pmco] [stream_recorder_.segs.xml seg_pmco=50:seg_pmco]", {60, 81, 0, 0, 8, 9}},
      {"transmitter_stream",
       "seg_algo_data_dm=4:seg_algo_data_dm seg_algo_info=2:seg_algo_info seg_tcb_dm=16:seg_tcb_dm",
       "[transmitter_stream.segs.xml seg_pmco=36:seg_pmco] [transmitter_stream_.segs.xml seg_pmco=40:seg_pmco]", {56, 348, 4, 136, 0, 0}},
      {"spectrum_analyser device_sample_rate:frequency=48000",
       "seg_algo_data_dm=62:seg_algo_data_dm seg_algo_info=2:seg_algo_info seg_algo_params_rd_0=31:seg_algo_params_rd_0",
       "[spectrum_analyser.segs.xml seg_pmco=70:seg_pmco] [spectrum_analyser_.segs.xml seg_pmco=120:seg_pmco]", {238, 131, 31, 0, 0, 0}},
      {"mixer_3x2 combiner:boolean=0",
       "mixer_3x2_X_balance=1:seg_algo_params_wr_0:seg_algo_params_wr_1 mixer_3x2_X_row_0=3:seg_algo_params_wr_0:seg_algo_params_wr_1 mixer_3x2_X_row_1=3:seg_algo_params_wr_0:seg_algo_params_wr_1 seg_algo_data_dm=16:seg_algo_data_dm seg_algo_info=2:seg_algo_info",
       "[mixcore seg_adpm=8:seg_algo_data_pm seg_pmco=24:seg_pmco] [mixer_3x2.segs.xml seg_pmco=44:seg_pmco] [mixer_3x2_.segs.xml seg_pmco=64:seg_pmco]", {116, 87, 7, 0, 0, 0}},
      {"mixer_3x2 combiner:boolean=1",
       "mixer_3x2_X_balance=1:seg_algo_params_wr_0:seg_algo_params_wr_1 mixer_3x2_X_row_0=3:seg_algo_params_wr_0:seg_algo_params_wr_1 mixer_3x2_X_row_1=3:seg_algo_params_wr_0:seg_algo_params_wr_1 seg_algo_data_dm=16:seg_algo_data_dm seg_algo_info=2:seg_algo_info",
       "[mixcore seg_adpm=8:seg_algo_data_pm seg_pmco=24:seg_pmco] [mixer_3x2_.segs.xml seg_pmco=64:seg_pmco] [mixer_3x2_comb.segs.xml seg_pmco=52:seg_pmco]", {116, 111, 7, 0, 0, 0}},
      {"delay_vector channel_count:int=2",
       "seg_algo_data_dm=17:seg_algo_data_dm seg_algo_info=2:seg_algo_info",
       "[delay_vector.segs.xml] [delay_vector_.segs.xml seg_pmco=20:seg_pmco]", {50, 0, 0, 0, 0, 0}},
      {"delay_alignment delay:int=3",
       "seg_algo_data_dm=25:seg_algo_data_dm seg_algo_info=2:seg_algo_info",
       "[delay_alignment.segs.xml] [delay_alignment_.segs.xml seg_pmco=22:seg_pmco]", {44, 0, 0, 0, 0, 0}},
      {"transfer_local channel_count:int=2",
       "seg_algo_data_dm=2:seg_algo_data_dm seg_algo_info=2:seg_algo_info",
       "[transfer_local.segs.xml] [transfer_local_.segs.xml seg_pmco=18:seg_pmco]", {48, 0, 0, 0, 0, 0}},
      {"router_NxM_basic input_count:positive_int=2 output_count:positive_int=3",
       "seg_algo_data_dm=2:seg_algo_data_dm seg_algo_info=2:seg_algo_info seg_algo_params_wr_0=7:seg_algo_params_wr_0",
       "[router_NxM_basic.segs.xml seg_pmco=30:seg_pmco] [router_NxM_basic_.segs.xml seg_pmco=40:seg_pmco]", {62, 71, 7, 0, 0, 0}},
      {"probe_signal",
       "probe_signal_X_gain=1:seg_algo_params_wr_0:seg_algo_params_wr_1 probe_signal_X_mute=1:seg_algo_params_wr_0:seg_algo_params_wr_1 seg_algo_data_dm=2:seg_algo_data_dm seg_algo_info=2:seg_algo_info seg_algo_params_wr_0=2:seg_algo_params_wr_0",
       "[probe_signal.segs.xml seg_pmco=24:seg_pmco] [probe_signal_.segs.xml seg_pmco=28:seg_pmco]", {44, 67, 4, 0, 0, 0}},
      {"receiver_serial_port port:int=1",
       "seg_algo_data_dm=34:seg_algo_data_dm seg_algo_info=2:seg_algo_info seg_tcb_dm=8:seg_tcb_dm",
       "[receiver_serial_port.segs.xml] [receiver_serial_port_.segs.xml seg_pmco=40:seg_pmco]", {48, 0, 0, 0, 0, 0}},
      {"transmitter_serial_port port:int=2",
       "seg_algo_data_dm=34:seg_algo_data_dm seg_algo_info=2:seg_algo_info seg_tcb_dm=8:seg_tcb_dm",
       "[transmitter_serial_port.segs.xml] [transmitter_serial_port_.segs.xml seg_pmco=40:seg_pmco]", {48, 0, 0, 0, 0, 0}},
      {"transmitter_external_port channel_count:int=2",
       "seg_algo_data_dm=34:seg_algo_data_dm seg_algo_info=2:seg_algo_info seg_tcb_dm=16:seg_tcb_dm",
       "[transmitter_external_port.segs.xml] [transmitter_external_port_.segs.xml seg_pmco=44:seg_pmco]", {42, 0, 0, 0, 16, 9}},
      {"receiver_external_port channel_count:int=2",
       "seg_algo_data_dm=34:seg_algo_data_dm seg_algo_info=2:seg_algo_info seg_tcb_dm=16:seg_tcb_dm",
       "[receiver_external_port.segs.xml] [receiver_external_port_.segs.xml seg_pmco=44:seg_pmco]", {42, 0, 0, 0, 16, 9}},
      {"transmitter_link_port channel_count:int=2",
       "seg_algo_data_dm=34:seg_algo_data_dm seg_algo_info=2:seg_algo_info seg_tcb_dm=8:seg_tcb_dm",
       "[transmitter_link_port.segs.xml] [transmitter_link_port_.segs.xml seg_pmco=44:seg_pmco]", {44, 0, 0, 0, 0, 0}},
      {"receiver_link_port channel_count:int=2 port:int=1",
       "seg_algo_data_dm=34:seg_algo_data_dm seg_algo_info=2:seg_algo_info seg_tcb_dm=8:seg_tcb_dm",
       "[receiver_link_port.segs.xml] [receiver_link_port_.segs.xml seg_pmco=44:seg_pmco]", {44, 0, 0, 0, 0, 0}},
      {"receiver_link_link_port channel_count:int=2",
       "seg_algo_data_dm=34:seg_algo_data_dm seg_algo_info=2:seg_algo_info seg_tcb_dm=8:seg_tcb_dm",
       "[receiver_link_link_port.segs.xml] [receiver_link_link_port_.segs.xml seg_pmco=44:seg_pmco]", {44, 0, 0, 0, 0, 0}},
      {"receiver_link_ext_port channel_count:int=2",
       "seg_algo_data_dm=34:seg_algo_data_dm seg_algo_info=2:seg_algo_info seg_tcb_dm=24:seg_tcb_dm",
       "[receiver_link_ext_port.segs.xml] [receiver_link_ext_port_.segs.xml seg_pmco=44:seg_pmco]", {50, 0, 0, 0, 16, 9}},
      {"forwarder_link_port channel_count:int=2",
       "seg_algo_data_dm=34:seg_algo_data_dm seg_algo_info=2:seg_algo_info seg_tcb_dm=16:seg_tcb_dm",
       "[forwarder_link_port.segs.xml] [forwarder_link_port_.segs.xml seg_pmco=44:seg_pmco]", {46, 0, 0, 0, 0, 0}},

  };
  for (const auto& row : rows) {
    // A fresh design per row, so no row can be served from costs cached by an earlier one.
    costed_design_t d(std::string("dsp X ") + row.device);
    d.facade->device_ti_create(d.device("X"));
    // Allocations are read through the facade's public calls, while the run lists further down
    // come from the device's own object.
    EXPECT_EQ(allocations_text(d.facade->device_mem_allocations_get(d.device("X"))), row.allocations) << row.device;
    EXPECT_EQ(shared_text(d.facade->device_shared_allocations_get(d.device("X"))), row.shared) << row.device;
    EXPECT_EQ(run_lists_text(d.ti("X").allocations), "11 11 11 11") << row.device;
    ox::pte::cycles_t cycles;
    d.facade->cycles_get(d.device("X"), cycles);
    EXPECT_EQ(cycles.counters, row.cycles) << row.device;
  }
}

// A device type written into a scratch devices folder: its structures, and the files named by
// default beside it unless left out.
struct type_files_t {
  // The text placed inside the structures element; a type needs at least props and data there to
  // be costed.
  std::string structures;
  // An empty string for a script or a memory file means the file is not written, which is how a
  // test makes it missing.
  std::string crunch_script = "function root_evaluate() { return 10; }";
  std::string process_script = "function root_evaluate() { return 20; }";
  std::string crunch_memory = "<m><segments><segment name='seg_pmco' word_size='6' length='5' address='0' block='0'/>"
                              "</segments></m>";
  // Copies the member above, so crunch_memory has to stay declared first. The copy is made at
  // construction: changing crunch_memory afterwards leaves this one as it was.
  std::string process_memory = crunch_memory;
  // Extra XML placed after the structures, used to name object files other than the default ones.
  std::string objects;
};

// Writes the files where costing looks for them by default: the bare type name is the crunch part,
// and the name with a trailing underscore is the process part.
void type_write(const strudel_test::scratch_t& scratch, const std::string& type, const type_files_t& files) {
  scratch.write("devices/" + type + ".imp.xml",
                "<imp xmlns:e='" + strudel_test::expression_ns + "'><device_type_implementation><structures>" +
                    files.structures + "</structures>" + files.objects + "</device_type_implementation></imp>");
  if (!files.crunch_script.empty()) scratch.write("devices/imp/cost_cyc/" + type + ".cyc.js", files.crunch_script);
  if (!files.process_script.empty()) scratch.write("devices/imp/cost_cyc/" + type + "_.cyc.js", files.process_script);
  if (!files.crunch_memory.empty()) scratch.write("devices/imp/cost_mem/" + type + ".segs.xml", files.crunch_memory);
  if (!files.process_memory.empty())
    scratch.write("devices/imp/cost_mem/" + type + "_.segs.xml", files.process_memory);
}

// Points the data environment at the scratch devices folder instead of the shipped data set.
std::string environment_of(const strudel_test::scratch_t& scratch) {
  return pte_test::data_environment(scratch.folder("devices"));
}

// The members of props form the cache key, and k takes its value from channels. Two devices with
// equal channels therefore share costs, and a property not named here does not matter.
const std::string keyed_props = "<structure><name>props</name><member><name>k</name><initialize>channels</initialize>"
                                "</member></structure>";

TEST(costing, a_later_device_of_the_type_and_key_reuses_the_costs_without_reading_or_running_anything) {
  strudel_test::scratch_t scratch;
  type_files_t meter;
  // The dimension makes the allocation follow the key: channels=2 gives two words.
  meter.structures = keyed_props +
                     "<structure><name>data</name><member><name>state</name><segment>seg_algo_params_wr_0</segment>"
                     "<segment2>seg_algo_params_wr_1</segment2><dimension>channels</dimension></member></structure>";
  // Counts its runs: a run for a later device would show in its cycles.
  meter.process_script = "var runs = 0; function root_evaluate() { runs = runs + 1; return 100 * runs + channels; }";
  type_write(scratch, "meter", meter);
  // B_2 has A_1's key, since its extra property other is not part of props; C has a key of its
  // own. If the script ran again for B_2, runs would be 2 and the signal count 2 * 100 + 2 + 28 =
  // 230 instead of 130.
  costed_design_t d("dsp A_1 meter channels:int=2\ndsp B_2 meter channels:int=2 other:int=9\n"
                    "dsp C meter channels:int=3",
                    "0", environment_of(scratch));
  d.facade->device_ti_create(d.device("A_1"));
  // With the cost files gone, any further read fails, so the next creation can only succeed from
  // the cache.
  std::filesystem::remove_all(scratch.folder("devices/imp/cost_mem"));
  std::filesystem::remove_all(scratch.folder("devices/imp/cost_cyc"));
  d.facade->device_ti_create(d.device("B_2"));

  // The cached costs are reused but the names are not: each device's allocation carries its own
  // device name.
  EXPECT_EQ(allocations_text(d.ti("A_1").allocations), "meter_A_1_state=2:seg_algo_params_wr_0:seg_algo_params_wr_1");
  EXPECT_EQ(allocations_text(d.ti("B_2").allocations), "meter_B_2_state=2:seg_algo_params_wr_0:seg_algo_params_wr_1");
  EXPECT_EQ(shared_text(d.ti("B_2").shared_allocations),
            "[meter.segs.xml seg_pmco=5:seg_pmco] [meter_.segs.xml seg_pmco=5:seg_pmco]");
  // 102 from the script, 28 for the templates; 10 + 51; two parameter words.
  EXPECT_EQ(d.ti("B_2").cycles.counters, (counters_t{130, 61, 2, 0, 0, 0}));
  EXPECT_EQ(d.ti("A_1").cycles, d.ti("B_2").cycles);

  // Another key computes again, and now finds its files gone.
  const std::string missing = scratch.folder("devices") + "/imp/cost_mem/meter.segs.xml";
  // Both folders are gone and the message names a memory file, so the segments are loaded before
  // the scripts.
  EXPECT_EQ(error_of([&] { d.facade->device_ti_create(d.device("C")); }),
            "meter_C: Failure loading " + missing + ": parse error");
}

TEST(costing, no_value_of_one_device_reaches_another) {
  strudel_test::scratch_t scratch;
  type_files_t probe;
  probe.structures = "<structure><name>props</name><member><name>k</name><initialize>extra</initialize></member>"
                     "</structure><structure><name>data</name></structure>";
  // Tells a missing variable apart from a set one: a device without the property must give 7, and
  // a value left over from an earlier device would show up instead.
  probe.process_script = "function root_evaluate() { return typeof extra == 'undefined' ? 7 : extra; }";
  type_write(scratch, "tap", probe);
  // Each device has a different key, so none is answered from the cache and each one runs the
  // script. E's extra of 8 is new as well, which brings its unusable property name a-b to the
  // engine.
  costed_design_t d("dsp A tap extra:int=5\ndsp B tap\ndsp C tap extra:int=3;throw(1)\n"
                    "dsp D tap extra:boolean=true\ndsp E tap extra:int=8 a-b:int=1",
                    "0", environment_of(scratch));
  struct row_t {
    const char* device;
    std::uint32_t signal;  // the script's value plus 28
  };
  // B comes after A in the same engine: A's value is gone. C's value goes in as the number it
  // reads as, never as text run by the engine.
  const row_t rows[] = {{"A", 33}, {"B", 35}, {"C", 31}, {"D", 29}};
  // The order of the rows matters, because B must follow A in the same engine. A gives 5 + 28 =
  // 33, B 7 + 28 = 35, C 3 + 28 = 31, and D's true counts as 1, giving 29.
  for (const auto& row : rows) {
    d.facade->device_ti_create(d.device(row.device));
    EXPECT_EQ(d.ti(row.device).cycles.counters[0], row.signal) << row.device;
  }
  EXPECT_EQ(error_of([&] { d.facade->device_ti_create(d.device("E")); }),
            "tap_E: property 'a-b' of device tap_E is no script variable name");
}

TEST(costing, doppelgangers_cost_their_algo_info_and_find_their_instance_on_their_chip) {
  // R1 and R2 are instances 1 and 2 of group g, R3 has a group but no instance, and R4 is instance
  // 2 of a group h that has no instance 1.
  costed_design_t d("unit u 2N\ndsp R1 plate_reverb doppelgang=g instance=1\ndsp R2 plate_reverb doppelgang=g instance=2\n"
                    "dsp R3 plate_reverb doppelgang=g\ndsp R4 plate_reverb doppelgang=h instance=2");
  d.facade->vorn_ti_create(d.unit("u"));
  d.facade->device_ti_create(d.device("R1"));
  d.facade->device_ti_create(d.device("R2"));
  // The second instance does without the 64 data words and the 8192 words of seg_dram that an
  // ordinary plate_reverb is charged, and keeps only its algo info and run lists.
  EXPECT_EQ(allocations_text(d.ti("R2").allocations), "seg_algo_info=2:seg_algo_info");
  EXPECT_EQ(run_lists_text(d.ti("R2").allocations), "11 11 11 11");
  // Signal cycles stay at the full 408 because the device still runs, while the parameter cycles
  // drop from 141 to 0.
  EXPECT_EQ(d.ti("R2").cycles.counters, (counters_t{408, 0, 0, 0, 0, 0}));
  EXPECT_EQ(error_of([&] { d.facade->device_ti_create(d.device("R3")); }),
            "plate_reverb_R3: properties_t - property instance does not exist");
  // Placed, a doppelganger needs its group's first instance on its chip.
  d.place("u", 1, {"R1", "R2", "R4"});
  d.facade->device_ti_create(d.device("R2"));
  // R2 could be renewed because R1 of its group is on the same chip. Group h has only this
  // instance 2, so the search ends without a match.
  EXPECT_EQ(error_of([&] { d.facade->device_ti_create(d.device("R4")); }),
            "plate_reverb_R4: Doppelganger found but not instance '1' device");
}

TEST(costing, a_transmitter_fed_by_a_link_receiver_counts_half_its_signal_transfers) {
  // The receiver feeds T and V, while U has no wire. All three have the same type and key, so they
  // share one cache entry although their transfer counts differ.
  costed_design_t d("dsp L receiver_link_ext_port channel_count:int=2\n"
                    "dsp T transmitter_external_port channel_count:int=2\n"
                    "dsp U transmitter_external_port channel_count:int=2\n"
                    "dsp V transmitter_external_port channel_count:int=2\n"
                    "wire L.output_1 T.input_1\nwire L.output_2 V.input_1");
  // The order matters: T is halved and fills the cache, so U shows whether the stored costs kept
  // the full number.
  for (const char* ruid : {"T", "U", "V"}) d.facade->device_ti_create(d.device(ruid));
  // Computed for T, then taken from the cache for U and V.
  EXPECT_EQ(d.ti("T").cycles.counters[ox::pte::cycles_t::xfer_ep_signal], 8u);
  // The full 16 transfers. Halving must be applied per device on top of the cached costs, since
  // the wiring is not part of the key; were the halved number stored, U would show 8 and V 4.
  EXPECT_EQ(d.ti("U").cycles.counters[ox::pte::cycles_t::xfer_ep_signal], 16u);
  EXPECT_EQ(d.ti("V").cycles.counters[ox::pte::cycles_t::xfer_ep_signal], 8u);
}

TEST(costing, instrumentation_adds_the_cycle_count_templates) {
  // The second argument turns instrumentation on; the other tests that pass it use 0.
  costed_design_t d("dsp G gain", "1");
  d.facade->device_ti_create(d.device("G"));
  // 60 + 28 + 2 + 5 cycles; 4 words of the call and 4 + 3 + 2 + 4 of the templates.
  EXPECT_EQ(d.ti("G").cycles.counters[0], 95u);
  // The sum is 4 + 4 + 3 + 2 + 4 = 17 words in each of the four lists, against 11 without
  // instrumentation.
  EXPECT_EQ(run_lists_text(d.ti("G").allocations), "17 17 17 17");
}

// One fault per type; each failure names the device.
TEST(costing, failures) {
  // The smallest set of structures that costs without error. Rows built on it fail only through
  // the file or object that is spoiled for them.
  const std::string plain_data = "<structure><name>props</name></structure>"
                                 "<structure><name>data</name><member><name>m</name><segment>seg_algo_data_dm</segment>"
                                 "</member></structure>";
  // Builds a data structure with one member m whose fields are the argument, for faults that lie
  // in the member itself.
  auto data_with = [](const std::string& member_fields) {
    return "<structure><name>props</name></structure><structure><name>data</name><member><name>m</name>" +
           member_fields + "</member></structure>";
  };
  struct row_t {
    // Also names the files and the device, so each type name must be unique to its row.
    const char* type;
    type_files_t files;
    const char* error;  // after "<type>_X: "; @ stands for the scratch devices folder
  };
  auto files = [&](const std::string& structures) {
    type_files_t f;
    f.structures = structures;
    return f;
  };
  // The edits below address these rows by position, so a new row belongs at the end; one inserted
  // earlier would move the faults to the wrong types.
  std::vector<row_t> rows = {
      {"noscript", files(plain_data), "device type noscript: cost script '@/imp/cost_cyc/noscript.cyc.js' cannot be opened"},
      {"badscript", files(plain_data), "ox::script::engine_t::add: "},
      {"nomemory", files(plain_data), "Failure loading @/imp/cost_mem/nomemory_.segs.xml: parse error"},
      {"badseg", files(data_with("<segment>seg_nowhere</segment>")), "Unknown segment 'seg_nowhere' referenced"},
      {"noseg", files(data_with("")), "noseg_X_m not in any segment"},
      {"toomany",
       files(data_with("<segment>seg_dmda</segment><segment2>seg_dmda</segment2><segment3>seg_dmda</segment3>"
                       "<segment4>seg_dmda</segment4><segment5>seg_dmda</segment5><segment6>seg_dmda</segment6>"
                       "<segment7>seg_dmda</segment7><segment8>seg_dmda</segment8>")),
       "Too many possible segments listed for member toomany_X_m"},
      {"badalign", files(data_with("<segment>seg_dmda</segment><alignment>mult_7</alignment>")),
       "unknown alignment specified : 'mult_7'"},
      {"nodata", files("<structure><name>props</name></structure>"), "strudel::scope_t::type_get() -- no type, 'data'"},
      {"noprops", files("<structure><name>data</name></structure>"), "strudel::scope_t::type_get() -- no type, 'props'"},
      {"badobject", files(plain_data), "Bad crunch file name, 'nodot'"},
      {"escape", files(plain_data), "process file name '../x_.obj' is not a plain file name"},
      {"noec",
       files(plain_data + "<structure><name>receiver_external_port_tcb</name><member><name>ec</name>"
                          "<segment>seg_tcb_dm</segment></member></structure>"),
       "cb_cycle_processor_t -- expected field 'initialize' not found in member 'ec'"},
  };
  // Clearing a text keeps type_write from creating the file. Here the crunch script goes missing,
  // and for rows[2] it is the process memory file.
  rows[0].files.crunch_script.clear();
  // Does not parse, so the failure comes when the script is added to the engine, before anything
  // is called.
  rows[1].files.process_script = "function root_evaluate( {";
  rows[2].files.process_memory.clear();
  rows[9].files.objects = "<objects><crunch><item validator='1' value='nodot'/></crunch></objects>";
  // A name with a folder part has to be refused before it is used to build a path, as it would
  // lead out of the folder the files are read from.
  rows[10].files.objects = "<objects><process><item validator='1' value='../x_.obj'/></process></objects>";
  // Replaces the row's structures, because the control block only matters when data has a member
  // of that type. Here data holds two of them, and their ec member lacks the initialize field.
  rows[11].files.structures = "<structure><name>props</name></structure><structure><name>data</name>"
                              "<member><name>t</name><type>receiver_external_port_tcb</type><count>2</count></member>"
                              "</structure><structure><name>receiver_external_port_tcb</name><member><name>ec</name>"
                              "<segment>seg_tcb_dm</segment></member></structure>";
  for (const auto& row : rows) {
    // A new folder and a new design per row keep one row's files and cached costs from hiding the
    // fault of the next.
    strudel_test::scratch_t scratch;
    type_write(scratch, row.type, row.files);
    costed_design_t d(std::string("dsp X ") + row.type, "0", environment_of(scratch));
    std::string expected = std::string(row.type) + "_X: " + row.error;
    // Only the first @ is replaced, which is enough since no expected text has two.
    if (auto at = expected.find('@'); at != std::string::npos) expected.replace(at, 1, scratch.folder("devices"));
    const std::string error = error_of([&] { d.facade->device_ti_create(d.device("X")); });
    // After the fixed prefix comes the script engine's own wording, which is not compared.
    if (std::string(row.type) == "badscript")
      EXPECT_THAT(error, testing::StartsWith(expected)) << row.type;
    else
      EXPECT_EQ(error, expected) << row.type;
    // A failed creation must not leave a partly costed object on the device.
    EXPECT_FALSE(d.device("X").device_ti) << row.type;
  }
}

// Every "vorn_dsp" device of the sample designs costs over the data set the samples name, and
// every connection gets its net: the costing stage finds everything it needs.
TEST(costing, every_device_of_the_sample_designs) {
  // The counts are for the whole design: devices of the family vorn_dsp, and units with a role.
  struct row_t {
    const char* name;
    const char* target;
    std::size_t devices;  // "vorn_dsp" devices
    std::size_t units;
  };
  const row_t rows[] = {{"stage_2n.xml", "VORN", 6, 1},
                        {"studio_4n.xml", "VORN", 19, 1},
                        {"klor_ring.xml", "VORN", 16, 3},
                        {"ferrow_link.xml", "OrvoNode", 6, 2}};
  for (const auto& row : rows) {
    // Declared first so that it is destroyed last: the system and the state below hold COM objects
    // that must be released before COM is closed.
    com_scope_t com;
    ox::pdd::vorn_system_ci_t system;
    system.target_name = row.target;
    ox::pdd::compile_state_t state(system);
    // Catches the progress text printed while loading and costing; its content is checked at the
    // end of the loop body.
    pdd_test::cout_capture_t quiet;
    ox::pdd::compile_load(state, std::string(OX_COMPILER_SAMPLES) + "/" + row.name, "");
    // The steps build on each other. The design has to be loaded for the system properties the
    // generator is made from, and the generator has to exist before the roles are loaded, since
    // the units are expected to have their objects afterwards.
    system.design_load();
    system.code_generator = ox::pte::pte_api_make(*system.system_properties, state.environment);
    system.roles_load();
    std::size_t costed = 0;
    for (const auto& record : system.devices_get()) {
      ox::pdd::device_t& device = *record->device;
      // Devices of other families have no costs in this data set and are passed over; the count at
      // the end makes sure that the filter does not pass over too many.
      if (device.family != "vorn_dsp") continue;
      EXPECT_EQ(error_of([&] { system.device_ti_create(device); }), "no exception") << row.name << " " << device.name;
      ox::pte::cycles_t cycles;
      system.code_generator->cycles_get(device, cycles);
      // Only a lower bound, as the exact cycles per type are covered by the table of single
      // devices.
      EXPECT_GT(cycles.counters[ox::pte::cycles_t::proc_signal], 0u) << device.name;
      ++costed;
    }
    for (const auto& record : system.connections_get()) {
      ox::pdd::connection_t& connection = *record->connection;
      // Starts false for a connection without ports, so an empty one is skipped instead of
      // counting as wholly on vorn_dsp devices. One port of another family is enough to rule a
      // connection out.
      bool on_dsp_devices = !connection.ports.empty();
      for (const ox::pdd::port_t* port : connection.ports) on_dsp_devices &= port->device->family == "vorn_dsp";
      if (!on_dsp_devices) continue;
      // Set by hand because the generator is called directly here, without the system's own call
      // that works out the vector size first. With it the net can be sized, and its allocations
      // must not be empty.
      connection.property_set("vector_size", "8", "int", "");
      EXPECT_EQ(error_of([&] { system.code_generator->connection_ti_create(connection); }), "no exception")
          << row.name << " " << connection.ruid;
      EXPECT_FALSE(system.code_generator->connection_mem_allocations_get(connection).empty());
    }
    // Guards the loops above: if the design lost devices or their family changed, the checks
    // inside would pass without having tested anything.
    EXPECT_EQ(costed, row.devices) << row.name;
    EXPECT_EQ(system.roles_get().size(), row.units) << row.name;
    // The units get their objects while the roles are loaded, not from a call in this test.
    for (const auto& [role, unit] : system.roles_get()) EXPECT_TRUE(unit->unit->vorn_ti) << role;
    EXPECT_THAT(quiet.text(), testing::HasSubstr("PTE creation took "));
  }
}

}  // namespace
