/*
 * Checks the memory descriptors and the map records built from them: how an offset is mapped
 * within a region, what loading leaves behind, how placed bytes add up, and how descriptors are
 * found by name or alias. The descriptors sit in a registry that outlives a single test, so the
 * fixture resets and registers them before a map is loaded or a name looked up. Looking up an
 * unknown name must throw, and the tests compare the text of that exception.
 */
#include <gtest/gtest.h>

#include "ox/exception.h"
#include "ox/pte/descriptors.h"
#include "strudel_fixture.h"

namespace {

using strudel_test::error_of;

class mem_map_test : public ::testing::Test {
protected:
  // Reset comes first so that a descriptor added by another test, such as seg_rth below, does not
  // carry over.
  void SetUp() override {
    ox::pte::descriptor_registry().reset();
    ox::pte::descriptors_register();
  }
  void TearDown() override { ox::pte::descriptor_registry().reset(); }
};

TEST_F(mem_map_test, address_map_examples) {
  struct case_t {
    const ox::pte::mem_region_desc_t& region;
    std::uint32_t offset;
    std::uint32_t mapped_offset;
  };
  // The block0 rows fit an offset times 1.5, rounded up to an even number, with 16384 coming out
  // as 0: 3 gives 4.5 and so 6, 10922 gives 16383 and so 0. The other rows double the offset.
  const case_t cases[] = {
      {ox::pte::region_block0(), 100, 150},  {ox::pte::region_block0(), 3, 6},
      {ox::pte::region_block0(), 4, 6},      {ox::pte::region_block0(), 10922, 0},
      {ox::pte::region_block1(), 0, 0},      {ox::pte::region_block1(), 1, 2},
      {ox::pte::region_external_sdram_code(), 16, 32},
  };
  for (const auto& c : cases)
    EXPECT_EQ(c.region.address_map(c.region.base + c.offset), c.region.base + c.mapped_offset)
        << c.region.name << " + " << c.offset;
}

TEST_F(mem_map_test, descriptors_load_leaves_one_empty_record_per_descriptor) {
  ox::pte::mem_map_t map;
  map.descriptors_load();
  map.region_get("block1").used_bytes = 400;
  map.segment_get("seg_dmda").size_bytes = 400;
  // Indexing creates a record that no descriptor backs. The second load must drop it, besides
  // clearing the two sizes set above.
  map.regions["stale"];
  map.descriptors_load();

  std::vector<std::string> regions;
  for (const auto& [name, region] : map.regions) {
    regions.push_back(name);
    EXPECT_EQ(region.used_bytes, 0) << name;
    EXPECT_TRUE(region.segments_get().empty()) << name;
  }
  EXPECT_EQ(regions, (std::vector<std::string>{"block0", "block1", "external_SDRAM_code", "external_SDRAM_data",
                                               "single_AEC_type_allowed_per_DSP"}));
  EXPECT_EQ(map.segments.size(), 25u);
  EXPECT_EQ(map.segment_get("seg_dmda").size_bytes, 0);
  EXPECT_EQ(map.segment_get("seg_dmda").region, nullptr);

  // A record that exists stays as it is.
  map.region_get("block0").used_bytes = 8;
  map.region_add(ox::pte::region_block0());
  EXPECT_EQ(map.region_get("block0").used_bytes, 8);
  EXPECT_EQ(error_of([&] { map.region_get("block2"); }), "mem_region 'block2' not found");
  EXPECT_EQ(error_of([&] { map.segment_get(""); }), "mem_segment '' not found");
}

// One segment added twice is counted twice, 12 + 12 = 24 bytes in two entries; the region does not
// filter duplicates.
TEST_F(mem_map_test, placing_a_segment_counts_its_bytes) {
  ox::pte::mem_region_t region("block1");
  ox::pte::mem_segment_t segment("seg_dmda");
  segment.size_bytes = 12;
  region.segment_add(segment);
  region.segment_add(segment);
  EXPECT_EQ(region.used_bytes, 24);
  EXPECT_EQ(region.segments_get().size(), 2u);
}

TEST_F(mem_map_test, descriptor_lookups) {
  EXPECT_EQ(ox::pte::segment_desc_get("seg_rl01").name, "seg_run_list_0_1");
  EXPECT_EQ(ox::pte::segment_desc_get("seg_rl01").word_bytes, 6);
  auto dmda = ox::pte::segment_desc_get("seg_dmda");
  ASSERT_EQ(dmda.regions.size(), 1u);
  // Compares addresses, so region_block1() has to return the same object on every call.
  EXPECT_EQ(dmda.regions[0], &ox::pte::region_block1());
  EXPECT_TRUE(ox::pte::segment_desc_get("seg_ainf").must_be_even);
  EXPECT_EQ(ox::pte::segment_desc_get("s_dramin").regions[0]->name, "external_SDRAM_code");
  EXPECT_TRUE(ox::pte::segment_desc_exists("seg_aec"));
  EXPECT_FALSE(ox::pte::segment_desc_exists("seg_rth"));
  EXPECT_EQ(error_of([] { ox::pte::segment_desc_get("seg_rth"); }), "No known segment descriptor, 'seg_rth'");
  EXPECT_EQ(error_of([] { ox::pte::region_desc_get("seg_rl00"); }), "No known region descriptor, 'seg_rl00'");
  EXPECT_EQ(ox::pte::region_desc_get("single_AEC_type_allowed_per_DSP").capacity, 5u);
  EXPECT_TRUE(ox::pte::region_desc_exists("external_SDRAM_data"));

  ox::pte::segment_desc_set({6, {&ox::pte::region_block0()}, "seg_rth", false});
  EXPECT_EQ(ox::pte::segment_desc_get("seg_rth").word_bytes, 6);
  const auto& registry = ox::pte::descriptor_registry();
  EXPECT_EQ(registry.segment_aliases.size(), 19u);
  EXPECT_EQ(registry.segment_alias_names.at("seg_ndm"), "seg_net_dm");
  // Aliases are limited to 8 characters; "seg_rl01" just fits.
  for (const auto& [name, alias] : registry.segment_aliases) EXPECT_LE(alias.size(), 8u) << name;

  // Registering again restores the fixed content.
  ox::pte::segment_desc_set({8, {}, "seg_dmda", true});
  // There is no reset here: registering alone must overwrite the changed seg_dmda, taking
  // word_bytes from 8 back to 4.
  ox::pte::descriptors_register();
  EXPECT_EQ(ox::pte::segment_desc_get("seg_dmda").word_bytes, 4);
  EXPECT_EQ(ox::pte::region_words_max(), 0x1E00000 / 4);
}

}  // namespace
