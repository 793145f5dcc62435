// A design that overflows its unit, through the whole placement stage: every device still ends on
// chip A, the stage reports why and finishes, and the trials say which budget ran out.
#include <gtest/gtest.h>

#include "ox/pdd/placement.h"
#include "support/placement_design.h"

namespace {

using pdd_test::placement_system_t;
using pdd_test::stdout_capture_t;

ox::pte::mem_allocation_t words_in_dmda(std::int32_t words) {
  ox::pte::mem_allocation_t out;
  out.words = words;
  out.candidates.push_back(ox::pte::segment_desc_get("seg_dmda"));
  return out;
}

TEST(placement_overflow, design_too_large_for_its_unit_is_forced_onto_chip_a_with_its_messages) {
  struct {
    const char* what;
    std::int32_t words;      // state of G2 in data memory
    std::uint32_t cycles;    // signal cycles of G2
    const char* overflow;    // in the trace of G2's own trial
  } cases[] = {
      {"memory", 20000, 0, ", mem overflow ("},
      {"cycles", 0, 2000, ", cycles overflow ("},
      {"both", 20000, 2000, ", mem overflow, cycles overflow ("},
  };
  for (const auto& c : cases) {
    placement_system_t design(
        "unit x 2N\nsystem compile_debug=3\ndsp G1 gain role=x\ndsp G2 gain role=x\ndsp G3 gain role=x\n"
        "wire G1.out G2.in\nwire G2.out G3.in\n");
    if (c.words) design.record->allocations["gain_G2"]["state"] = words_in_dmda(c.words);
    design.cost("gain_G2", c.cycles);
    stdout_capture_t out;
    ASSERT_NO_THROW(design.system.place()) << c.what;
    EXPECT_EQ(design.chips(), "G1=A G2=A G3=A") << c.what;
    EXPECT_EQ(design.matching("warning: Could not fit all devices on VORN 'x' - placing on chip A anyway").size(), 1u)
        << c.what;
    // The search narrows down to G2 alone, which fits on neither chip.
    const auto alone = design.matching("Place trial: VORNs/x/chips/B, 1 devices, ");
    ASSERT_FALSE(alone.empty()) << c.what << testing::PrintToString(design.messages());
    EXPECT_NE(alone.back().find(c.overflow), std::string::npos) << c.what << ": " << alone.back();
    EXPECT_TRUE(design.matching("error").empty()) << c.what << testing::PrintToString(design.messages());
    EXPECT_NE(out.text().find(" may not fit"), std::string::npos) << c.what;
    EXPECT_TRUE(design.system.trial_devices.empty()) << c.what;
  }
}

}  // namespace
