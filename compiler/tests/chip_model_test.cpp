// DSP chips.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>

#include "ox/pdd/model.h"
#include "ox/pdd/processor_unit.h"

namespace {

using namespace ox::pdd;
using testing::ElementsAre;
using testing::IsEmpty;

// Tests that a dsp_t takes its letter from its index, starts empty, works as a memory map and does
// not own the devices and connections it lists. Each test builds its own chips, so the tests can
// run in any order.
TEST(dsp_model, letters_follow_the_index) {
  const char* letters[] = {"A", "B", "C", "D", "E", "F"};
  for (std::int32_t index = 1; index <= 6; ++index) {
    const dsp_t chip(index);
    EXPECT_EQ(chip.index, index);
    // Indexes start at 1 and the array at 0, so chip 1 is compared with letters[0], which is A.
    EXPECT_EQ(chip.letter, letters[index - 1]);
  }
}

TEST(dsp_model, a_new_chip_is_empty_and_unlinked) {
  const dsp_t chip(2);
  EXPECT_THAT(chip.devices_get(), IsEmpty());
  EXPECT_THAT(chip.connections_get(), IsEmpty());
  EXPECT_THAT(chip.segments, IsEmpty());
  EXPECT_THAT(chip.regions, IsEmpty());
  EXPECT_EQ(chip.dsp_ti, nullptr);
  EXPECT_EQ(chip.dsp_ci_get(), nullptr);
  EXPECT_EQ(chip.unit, nullptr);
}

TEST(dsp_model, a_chip_is_a_memory_map) {
  dsp_t chip(1);
  ox::pte::mem_map_t& map = chip;
  map.segment_add(ox::pte::mem_segment_desc_t{4, {}, "seg_dm", false});
  EXPECT_EQ(chip.segment_get("seg_dm").name, "seg_dm");
}

TEST(dsp_model, destroying_a_chip_leaves_what_it_listed) {
  device_t device;
  device.name = "gain_D";
  connection_t connection;
  connection.ruid = "C1";
  {
    // Heap-allocated and dropped through the base, as the code generator holds chips.
    std::unique_ptr<ox::pte::mem_map_t> chip = std::make_unique<dsp_t>(3);
    auto& dsp = static_cast<dsp_t&>(*chip);
    dsp.devices.push_back(&device);
    dsp.connections.push_back(&connection);
    EXPECT_THAT(dsp.devices_get(), ElementsAre(&device));
    EXPECT_THAT(dsp.connections_get(), ElementsAre(&connection));
  }
  // Both objects are locals outside the block, so a chip that deleted what it lists would break
  // here.
  EXPECT_EQ(device.name, "gain_D");
  EXPECT_EQ(connection.ruid, "C1");
}

}  // namespace
