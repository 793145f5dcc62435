// Memory allocation of DSP chips and the device size check.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <sstream>

#include "ox/exception.h"
#include "ox/pdd/dsp_memory.h"
#include "ox/pte/descriptors.h"
#include "support/costed_design.h"

namespace {

using namespace ox::pdd;
using ox::pte::mem_map_t;
using pdd_test::costed_system_t;
using testing::ElementsAre;

// Gives the message of the ox exception that run throws. Other exception types pass through and
// fail the test, and a run that throws nothing gives a text that no expected message equals.
std::string error_of(const std::function<void()>& run) {
  try {
    run();
  } catch (const ox::exception_t& e) {
    return e.what();
  }
  return "(no error)";
}

// Gives each test a chip's map and a unit's shared map, both loaded from the descriptor registry.
// The registry is global, so what a test registers there would reach later tests if it were not
// reset.
class dsp_memory_test : public ::testing::Test {
 protected:
  // The order matters: the registry is emptied, filled with the standard descriptors, and then
  // read by both maps. The table of bad cases calls this by hand as well.
  void SetUp() override {
    ox::pte::descriptor_registry().reset();
    ox::pte::descriptors_register();
    map.descriptors_load();
    shared.descriptors_load();
  }
  void TearDown() override { ox::pte::descriptor_registry().reset(); }

  static ox::pte::mem_allocation_t allocation(std::int32_t words, const std::vector<std::string>& segments) {
    return costed_system_t::allocation(words, segments);
  }

  // A segment that may go into either internal block.
  static void either_block_register(const std::string& name) {
    // The descriptor has a word size of 4 bytes and two allowed regions. It enters the registry,
    // not a map, so a map must load the descriptors again before it knows the segment.
    ox::pte::segment_desc_set({4, {&ox::pte::region_block0(), &ox::pte::region_block1()}, name, false});
  }

  // The first stands for one chip, the second for what the chips of a unit share, such as the
  // external memory.
  mem_map_t map, shared;
};

TEST_F(dsp_memory_test, allocations_go_where_least_is_placed) {
  // Equal fill: the first candidate; then the other one, which now holds less.
  ox::pte::allocation_map_t tables{{"a", allocation(10, {"seg_dmda", "seg_algo_data_dm"})},
                                   {"b", allocation(10, {"seg_dmda", "seg_algo_data_dm"})},
                                   {"c", allocation(1, {"seg_dmda", "seg_algo_data_dm"})}};
  // With 4-byte words, "a" puts 40 bytes in seg_dmda, "b" then finds seg_algo_data_dm empty and
  // puts 40 there, and "c" meets a tie at 40 and takes the first candidate again, which ends at
  // 44.
  mem_allocations_place(map, tables);
  EXPECT_EQ(tables["a"].segment, &map.segment_get("seg_dmda"));
  EXPECT_EQ(tables["b"].segment, &map.segment_get("seg_algo_data_dm"));
  EXPECT_EQ(tables["c"].segment, &map.segment_get("seg_dmda"));
  EXPECT_EQ(map.segment_get("seg_dmda").size_bytes, 44);
  // The segment keeps pointers to the entries of the tables, so the tables must stay alive and in
  // place while the map is in use.
  EXPECT_THAT(map.segment_get("seg_dmda").allocations, ElementsAre(&tables["a"], &tables["c"]));
}

TEST_F(dsp_memory_test, bytes_take_the_first_candidates_word_size) {
  // 10 instruction words of 6 bytes land in a 4-byte data segment as 60 bytes: the requester
  // sized them for the first candidate.
  map.segment_get("seg_pmco").size_bytes = 100;
  // seg_pmco already holds 100 bytes, so the empty seg_dmda wins although it is the second
  // candidate.
  ox::pte::allocation_map_t tables{{"code", allocation(10, {"seg_pmco", "seg_dmda"})}};
  mem_allocations_place(map, tables);
  EXPECT_EQ(tables["code"].segment, &map.segment_get("seg_dmda"));
  EXPECT_EQ(map.segment_get("seg_dmda").size_bytes, 60);
}

TEST_F(dsp_memory_test, segments_go_to_the_allowed_region_holding_least) {
  either_block_register("seg_x");
  either_block_register("seg_y");
  // Needed for the map to learn of the two segments just registered; the sizes are set after it,
  // as loading starts the map afresh.
  map.descriptors_load();
  map.segment_get("seg_x").size_bytes = 8;
  map.segment_get("seg_y").size_bytes = 12;
  map.segment_get("seg_dram").size_bytes = 40;
  map.segment_get("s_dramco").size_bytes = 24;
  dsp_ci_t::memory_allocate(map, shared);

  // seg_x ties and takes block0; seg_y then finds block1 emptier.
  EXPECT_EQ(map.segment_get("seg_x").region, &map.region_get("block0"));
  // After seg_x, block0 holds 8 bytes and block1 none, so the 12 bytes of seg_y go to block1.
  EXPECT_EQ(map.segment_get("seg_y").region, &map.region_get("block1"));
  EXPECT_EQ(map.region_get("block1").used_bytes, 12);
  std::vector<std::string> in_block0;
  for (const auto& segment : map.region_get("block0").segments_get()) in_block0.push_back(segment.name);
  EXPECT_THAT(in_block0, testing::Contains("seg_x"));
  EXPECT_THAT(in_block0, testing::Not(testing::Contains("seg_y")));
  // Shared regions count in the unit's map too, without its segments.
  EXPECT_EQ(shared.region_get("external_SDRAM_data").used_bytes, 40);
  EXPECT_EQ(shared.region_get("external_SDRAM_code").used_bytes, 24);
  EXPECT_TRUE(shared.region_get("external_SDRAM_code").segments_get().empty());
  // The internal blocks belong to one chip: the 12 bytes in its block1 must not show up in the
  // unit's map.
  EXPECT_EQ(shared.region_get("block1").used_bytes, 0);
}

TEST_F(dsp_memory_test, a_region_is_full_at_its_capacity) {
  // The echo-canceller pseudo-region holds 5 bytes: one 4-byte entry, not two.
  ox::pte::allocation_map_t one{{"aec", allocation(1, {"single_AEC_type_allowed_per_DSP"})}};
  mem_allocations_place(map, one);
  dsp_ci_t::memory_allocate(map, shared);
  EXPECT_TRUE(mem_regions_fit(map));

  map.descriptors_load();
  ox::pte::allocation_map_t two{{"aec1", allocation(1, {"single_AEC_type_allowed_per_DSP"})},
                                {"aec2", allocation(1, {"single_AEC_type_allowed_per_DSP"})}};
  mem_allocations_place(map, two);
  dsp_ci_t::memory_allocate(map, shared);
  EXPECT_FALSE(mem_regions_fit(map));

  // Loading again empties the map. The echo-canceller region, over its capacity a moment ago, is
  // back at 0 in the text below.
  map.descriptors_load();
  // The byte count is set directly to test the limit itself: 65530 of 65530 still fits, one byte
  // more does not.
  map.region_get("block1").used_bytes = 65530;
  EXPECT_TRUE(mem_regions_fit(map));
  map.region_get("block1").used_bytes = 65531;
  EXPECT_FALSE(mem_regions_fit(map));

  std::ostringstream text;
  // The text gives the real use even beyond the capacity; it is not cut off at the limit.
  mem_regions_text(map, text);
  EXPECT_EQ(text.str(),
            "region 'block0' 0 of 65530, region 'block1' 65531 of 65530, region 'external_SDRAM_code' 0 of 2097152, "
            "region 'external_SDRAM_data' 0 of 31457280, region 'single_AEC_type_allowed_per_DSP' 0 of 5");
}

TEST_F(dsp_memory_test, bad_tables_fail_with_their_texts) {
  struct case_t {
    const char* name;
    // Receives the chip's map and the shared map, damages the tables in one way, and makes the
    // call that should notice it.
    std::function<void(mem_map_t&, mem_map_t&)> run;
    const char* error;
  };
  const case_t cases[] = {
      {"allocation without candidates",
       [](mem_map_t& m, mem_map_t&) {
         ox::pte::allocation_map_t t{{"a", allocation(1, {})}};
         mem_allocations_place(m, t);
       },
       "mem_map_t - no segments listed for allocation"},
      {"unknown candidate segment",
       [](mem_map_t& m, mem_map_t&) {
         ox::pte::allocation_map_t t{{"a", allocation(1, {"seg_dmda"})}};
         // The name is changed after the allocation was made with a known segment, so it is the
         // placement's own lookup that fails.
         t["a"].candidates.front().name = "seg_gone";
         mem_allocations_place(m, t);
       },
       "mem_segment 'seg_gone' not found"},
      {"segment descriptor without regions",
       [](mem_map_t& m, mem_map_t& s) {
         ox::pte::segment_desc_set({4, {}, "seg_nowhere", false});
         m.descriptors_load();
         dsp_ci_t::memory_allocate(m, s);
       },
       "dsp_ci_t::memory_allocate() - no regions listed for segment 'seg_nowhere'"},
      {"segment without descriptor",
       [](mem_map_t& m, mem_map_t& s) {
         // Put straight into the map, past the registry, so the segment exists but no descriptor
         // tells which regions it may use.
         m.segments.try_emplace("seg_stray", "seg_stray");
         dsp_ci_t::memory_allocate(m, s);
       },
       "No known segment descriptor, 'seg_stray'"},
      {"region missing from the map",
       [](mem_map_t& m, mem_map_t& s) {
         // The registry's descriptors still name block1 as a place for segments, but the map no
         // longer has it.
         m.regions.erase("block1");
         dsp_ci_t::memory_allocate(m, s);
       },
       "mem_region 'block1' not found"},
      {"region without descriptor",
       [](mem_map_t& m, mem_map_t&) {
         m.regions.try_emplace("block9", "block9");
         mem_regions_fit(m);
       },
       "No known region descriptor, 'block9'"},
  };
  for (const case_t& c : cases) {
    // Registry and maps are built anew for each case; otherwise seg_nowhere or the erased block1
    // of one case could decide the error of the next.
    SetUp();
    EXPECT_EQ(error_of([&] { c.run(map, shared); }), c.error) << c.name;
  }
}

// Two chips of one unit: chip A with two devices sharing the "lib" tables and a net, chip B with
// one device sharing them too.
class chip_memory_test : public ::testing::Test {
 protected:
  chip_memory_test()
      : design("unit x 2N\n"
               "dsp D1 gain role=x chip=a\n"
               "dsp D2 gain role=x chip=a\n"
               "dsp D3 gain role=x chip=b\n"
               "wire D1.out D2.in\n") {
    // Every device has 8 bytes of state of its own and lists the same "lib" table of 400 bytes,
    // which is what lets the tests see whether the table is counted once or per device.
    for (const char* device : {"gain_D1", "gain_D2", "gain_D3"}) {
      design.allocations(device)["state"] = costed_system_t::allocation(2, {"seg_dmda"});
      design.record->shared_allocations[device]["lib"]["coefficients"] = costed_system_t::allocation(100, {"seg_pmda"});
    }
    // The net of the wire from D1 to D2, both on chip A, takes 32 bytes there.
    design.allocations("C1")["net"] = costed_system_t::allocation(8, {"seg_net_dm"});
    design.allocations("x/A")["kernel"] = costed_system_t::allocation(10, {"seg_pmco"});
    design.allocations("x/B")["kernel"] = costed_system_t::allocation(10, {"seg_pmco"});
  }

  // Index 0 is chip A and 1 is chip B; at() throws for an index the unit does not have.
  dsp_t& chip(std::size_t index) { return *design.unit("x").dsp_cis.at(index)->chip; }

  costed_system_t design;
};

TEST_F(chip_memory_test, a_chip_holds_its_nets_devices_shared_tables_once_and_kernel) {
  mem_map_t shared;
  shared.descriptors_load();
  EXPECT_TRUE(design.unit("x").dsp_cis[0]->memory_place(shared, memory_mode_t::trial));
  EXPECT_EQ(chip(0).segment_get("seg_net_dm").size_bytes, 32);
  EXPECT_EQ(chip(0).segment_get("seg_dmda").size_bytes, 16);
  // D1 and D2 both bring the table, but the chip holds 400 bytes of it, not 800. Their own states
  // do add up, to 16 bytes.
  EXPECT_EQ(chip(0).segment_get("seg_pmda").size_bytes, 400);
  EXPECT_EQ(chip(0).segment_get("seg_pmco").size_bytes, 60);
  // block1 takes the net and the states, 32 + 16 = 48; block0 takes the shared table and the
  // kernel, 400 + 60 = 460.
  EXPECT_EQ(chip(0).region_get("block1").used_bytes, 48);
  EXPECT_EQ(chip(0).region_get("block0").used_bytes, 460);

  // Once per chip: chip B places them again.
  EXPECT_TRUE(dsp_memory_allocate(chip(1), chip(1), shared, memory_mode_t::final));
  EXPECT_EQ(chip(1).segment_get("seg_pmda").size_bytes, 400);

  // Allocating again starts from the descriptors.
  EXPECT_TRUE(dsp_memory_allocate(chip(1), chip(1), shared, memory_mode_t::final));
  EXPECT_EQ(chip(1).segment_get("seg_pmda").size_bytes, 400);
}

TEST_F(chip_memory_test, a_unit_overflows_a_shared_region_that_each_chip_fits) {
  // Each chip's data takes 12 MB of the 30 MB external data region.
  for (const char* device : {"gain_D1", "gain_D3"})
    design.allocations(device)["delay_line"] = costed_system_t::allocation(3 * 1024 * 1024, {"seg_dram"});
  for (std::size_t k = 0; k < 2; ++k) {
    // A new shared map for each chip, so the 12 MB of one are not added to those of the other.
    mem_map_t alone;
    alone.descriptors_load();
    EXPECT_TRUE(dsp_memory_allocate(chip(k), chip(k), alone, memory_mode_t::final)) << k;
  }
  // Here the chips share one map: 12 + 12 = 24 MB still fits into 30.
  EXPECT_TRUE(design.unit("x").memory_allocate());

  // Adds 8 MB to chip A. Its 20 MB would fit alone, but with the 12 MB of chip B the unit needs
  // 32.
  design.allocations("gain_D2")["delay_line"] = costed_system_t::allocation(2 * 1024 * 1024, {"seg_dram"});
  EXPECT_FALSE(design.unit("x").memory_allocate());
  // Every chip was allocated, the last too.
  EXPECT_EQ(chip(1).region_get("external_SDRAM_data").used_bytes, 12 * 1024 * 1024);
}

TEST_F(chip_memory_test, a_chip_without_a_code_generator_fails_plainly) {
  // The chip's allocations come from the code generator, so without one the call must end in an ox
  // exception with a clear text.
  design.system.code_generator.reset();
  mem_map_t shared;
  shared.descriptors_load();
  EXPECT_EQ(error_of([&] { dsp_memory_allocate(chip(0), chip(0), shared, memory_mode_t::trial); }),
            "the code generator is not made yet");
}

// The size check runs before placement, on a device with its object and no chip. Messages keep
// their white space: the region text ends in a blank.
class unplaced_device_t : public costed_system_t {
 public:
  explicit unplaced_device_t(const char* type) : costed_system_t(std::string("unit x\ndsp D1 ") + type + "\n") {
    // Set before a message is written, so that the two blanks before the device name are still
    // there when the messages are compared.
    system.design_document->PutpreserveWhiteSpace(VARIANT_TRUE);
    // Makes the device_ci object that size_check is called on.
    system.code_generator->device_ti_create(device("D1"));
  }
  // The budgets are 1000 cycles per brick and 10000 per frame, so the percentages in the tests can
  // be worked out by hand.
  void size_check() { device("D1").device_ci->size_check(1000, 10000); }
};

// A device alone on a chip: reported from 100% of a cycle budget or a region.
TEST(device_size_check, reports_a_device_from_a_full_budget_on) {
  struct case_t {
    ox::pte::cycles_t cycles;
    std::int32_t block1_words;
    std::vector<std::string> errors;
  };
  // A block of 65530 bytes is 16382 whole words and 2 bytes. 16381 words take 65524 bytes and
  // pass; 16383 take 65532 and are reported, rounded to 100.00%. In the last row 40000 words are
  // 160000 bytes, or 244.16%, and both messages appear, the cycles first.
  const case_t cases[] = {
      {costed_system_t::counters(999, 0), 0, {}},
      {costed_system_t::counters(1000, 0), 0,
       {"error: Device too large: standalone DSP usage is at least 100.00% [gain_D1]"}},
      // proc_parameter counts against the frame: 5000 of 10000 is half the chip.
      {costed_system_t::counters(500, 5000), 0,
       {"error: Device too large: standalone DSP usage is at least 100.00% [gain_D1]"}},
      {costed_system_t::counters(0, 0), 65530 / 4 - 1, {}},
      {costed_system_t::counters(0, 0), 65530 / 4 + 1, {"error: Device too large: 100.00% of block1 used  [gain_D1]"}},
      {costed_system_t::counters(1234, 0), 40000,
       {"error: Device too large: standalone DSP usage is at least 123.40% [gain_D1]",
        "error: Device too large: 244.16% of block1 used  [gain_D1]"}},
  };
  for (const case_t& c : cases) {
    unplaced_device_t design("gain");
    design.cycles("gain_D1") = c.cycles;
    if (c.block1_words) design.allocations("gain_D1")["state"] = costed_system_t::allocation(c.block1_words, {"seg_dmda"});
    // Its shared tables are not counted: other devices bring them too.
    design.record->shared_allocations["gain_D1"]["lib"]["big"] = costed_system_t::allocation(1 << 20, {"seg_dmda"});
    design.size_check();
    EXPECT_EQ(design.messages(), c.errors) << c.cycles.counters[0] << " cycles, " << c.block1_words << " words";
    // The check runs before the real placement and must leave no trace: the device's allocations
    // still point to no segment afterwards.
    for (const auto& [name, allocation] : design.allocations("gain_D1")) EXPECT_EQ(allocation.segment, nullptr);
  }
}

// The size check is stricter than mem_regions_fit: a region filled to its last byte still fits a
// chip, but is reported here.
TEST(device_size_check, exactly_filling_a_region_is_reported_at_100) {
  unplaced_device_t design("aec");
  design.allocations("aec_D1")["type"] = costed_system_t::allocation(1, {"single_AEC_type_allowed_per_DSP"});
  // 16381 words of 4 bytes are 65524, and the one instruction word of 6 bytes below brings block0
  // to exactly 65530.
  design.allocations("aec_D1")["state"] = costed_system_t::allocation(16381, {"seg_pmda"});
  design.allocations("aec_D1")["code"] = costed_system_t::allocation(1, {"seg_pmco"});
  design.size_check();
  // 65530 bytes in block0 is exactly full; 4 of the 5 pseudo-region bytes are not.
  EXPECT_EQ(design.messages(), std::vector<std::string>{"error: Device too large: 100.00% of block0 used  [aec_D1]"});
}

}  // namespace
