// Device placement: the trial fit's link classes and chunks, the placer's size searches and chip
// order, forced placement, the commit's transfers between chips, the stage's role spreading and
// connection check, and the progress line's bytes.
#include <gtest/gtest.h>

#include <iostream>
#include <sstream>

#include "ox/pdd/placement.h"
#include "ox/pdd/progress.h"
#include "support/placement_design.h"

namespace {

using pdd_test::placement_system_t;
using pdd_test::stdout_capture_t;

// A chain of n gain devices G1 -> G2 -> ... on unit x, with extra statements before the wires.
std::string chain(int n, const std::string& head, const std::string& device_properties = "role=x") {
  std::string text = head;
  for (int i = 1; i <= n; ++i) text += "dsp G" + std::to_string(i) + " gain " + device_properties + "\n";
  for (int i = 1; i < n; ++i)
    text += "wire G" + std::to_string(i) + ".out G" + std::to_string(i + 1) + ".in\n";
  return text;
}

TEST(placement_helpers, chunks_and_trace_writers) {
  struct {
    std::size_t n, parts;
    std::vector<std::size_t> chunks;
  } cases[] = {{7, 5, {2, 2, 1, 1, 1}}, {3, 5, {1, 1, 1}}, {10, 1, {10}}, {0, 5, {}}, {4, 0, {}}};
  for (const auto& c : cases) EXPECT_EQ(ox::pdd::chunk_sizes(c.n, c.parts), c.chunks) << c.n << " over " << c.parts;

  ox::pte::cycles_t counters;
  counters.counters = {900, 250, 0, 0, 0, 0};
  std::ostringstream summary;
  ox::pdd::cycles_summary_write(counters, summary, 1000.0, 3000.0);
  EXPECT_EQ(summary.str(), " (250(83)/900)");

  ox::pte::mem_map_t map;
  map.regions["pm"].used_bytes = 12;
  map.regions["dm"].used_bytes = 0;
  std::ostringstream regions;
  ox::pdd::regions_usage_write(map, regions);
  EXPECT_EQ(regions.str(), " dm=0 pm=12");
}

TEST(placement_progress, draws_and_erases_exactly) {
  stdout_capture_t out;
  {
    ox::pdd::place_progress_t line(2, "");
    line.chip_next(1);
    line.try_next(12);
    line.finish(true);
  }
  const std::string line0 = "A:0   B:0   try:0    0   ";
  const std::string line1 = "A:0   B:1   try:0    0   ";
  const std::string line2 = "A:0   B:1   try:1    12  ";
  const std::string erase(25, '\b');
  const std::string plain = line0 + erase + line1 + erase + line2 + std::string(14, '\b') + " may not fit";
  std::string seen;
  // Each piece goes out tagged, then plain; the plain copies joined are what a terminal shows.
  const std::string text = out.text();
  for (std::size_t at = 0; (at = text.find("</append_text>", at)) != std::string::npos;) {
    at += 14;
    const std::size_t next = text.find("<append_text>", at);
    seen += ox::pdd::progress_text_unescape(text.substr(at, next == std::string::npos ? std::string::npos : next - at));
  }
  EXPECT_EQ(seen, plain);
}

TEST(placement, free_group_searches_sizes_and_splits_over_chips) {
  placement_system_t design(chain(10, "unit x 2N\nsystem compile_debug=3\n"));
  for (int i = 1; i <= 10; ++i) design.cost("gain_G" + std::to_string(i), 150);
  stdout_capture_t out;
  design.system.place();
  // 10 fit nowhere; 5 fit on A; 7 on neither; 6 on A. The last 4 are wired to A, which is full.
  EXPECT_EQ(design.trial_sizes(), (std::vector<int>{10, 10, 5, 7, 7, 6, 10, 4}));
  EXPECT_EQ(design.chips(), "G1=A G2=A G3=A G4=A G5=A G6=A G7=B G8=B G9=B G10=B");
  EXPECT_EQ(design.generated("transmitter_external_port"), 1u);
  EXPECT_EQ(design.generated("receiver_external_port"), 1u);
  EXPECT_TRUE(design.matching("error").empty()) << testing::PrintToString(design.messages());
  EXPECT_NE(out.text().find("  placed, size=6.\n"), std::string::npos);
  // The trial devices are all gone.
  EXPECT_TRUE(design.system.trial_devices.empty());
}

TEST(placement, hard_assigned_devices_that_do_not_fit_stay_with_a_warning) {
  placement_system_t design(chain(3, "unit x 2N\n", "role=x chip=a"));
  design.cost("gain_G1", 600);
  design.cost("gain_G2", 600);
  stdout_capture_t out;
  design.system.place();
  EXPECT_EQ(design.chips(), "G1=A G2=A G3=A");
  const auto warnings = design.matching("All devices hard assigned to");
  ASSERT_EQ(warnings.size(), 1u);
  EXPECT_NE(warnings[0].find("VORNs/x/chips/A may not fit - will try anyway (good luck!)"), std::string::npos);
  EXPECT_NE(out.text().find(" may not fit"), std::string::npos);
}

TEST(placement, device_that_fits_nowhere_forces_the_rest_onto_chip_a) {
  placement_system_t design(chain(3, "unit x 2N\nsystem compile_debug=2\n"));
  design.cost("gain_G1", 2000);
  stdout_capture_t out;
  design.system.place();
  EXPECT_EQ(design.chips(), "G1=A G2=A G3=A");
  EXPECT_EQ(design.matching("Could not fit all devices on VORN 'x' - placing on chip A anyway").size(), 1u);
  EXPECT_NE(out.text().find("  DID NOT FIT!\n"), std::string::npos);
  EXPECT_EQ(design.system.trial_memory_registry.count(design.system.role_find("x")->unit->dsps[0]), 0u);
}

TEST(placement, equal_hits_try_the_lower_chip_first) {
  // H1 and H2 are pinned to A and C; F sits between them and goes to A.
  placement_system_t design(
      "unit x 3N\nsystem compile_debug=3\ndsp H1 gain role=x chip=a\ndsp F gain role=x\ndsp H2 gain role=x chip=c\n"
      "wire H1.out F.in\nwire F.out H2.in\n");
  stdout_capture_t out;
  design.system.place();
  EXPECT_EQ(design.chips(), "H1=A F=A H2=C");
}

// S on A feeds two sinks on B and two on C; B wins the tie of equal counts as the lower chip.
const char* const split_design =
    "unit x 3N\nsystem compile_debug=5 autoplace=AUTO\n"
    "dsp S gain role=x chip=a\n"
    "dsp B1 gain role=x chip=b rate=48000\ndsp B2 gain role=x chip=b rate=96000\n"
    "dsp C1 gain role=x chip=c\ndsp C2 gain role=x chip=c\n"
    "wire S.out B1.in B2.in C1.in C2.in\n";

std::string with_autoplace(const char* value) {
  std::string text = split_design;
  text.replace(text.find("AUTO"), 4, value);
  return text;
}

TEST(placement_commit, main_destination_per_rate_and_other_destinations_per_source) {
  placement_system_t design(with_autoplace("1"));
  stdout_capture_t out;
  design.system.place();
  // A to B: one transfer per sink rate; A to C: one transfer for the source port.
  EXPECT_EQ(design.generated("transmitter_external_port"), 3u);
  EXPECT_EQ(design.generated("receiver_external_port"), 3u);
  EXPECT_EQ(design.matching("note: 0->1 MCX: ").size(), 2u);
  EXPECT_EQ(design.matching("note: 0->2 MSX: ").size(), 2u);
  EXPECT_TRUE(design.matching("error").empty()) << testing::PrintToString(design.messages());
  EXPECT_EQ(design.matching("Placement: VORNs/x/chips/").size(), 3u);
}

TEST(placement_commit, autoplace_off_reports_main_links_and_still_bridges_the_others) {
  placement_system_t design(with_autoplace("0"));
  stdout_capture_t out;
  design.system.place();
  const auto errors = design.matching("Chip assignment confliction - wiring across chips");
  ASSERT_EQ(errors.size(), 2u);
  EXPECT_NE(errors[0].find("(48000, VORNs/x/chips/A to VORNs/x/chips/B)"), std::string::npos);
  EXPECT_NE(errors[1].find("(96000, VORNs/x/chips/A to VORNs/x/chips/B)"), std::string::npos);
  EXPECT_EQ(design.generated("transmitter_external_port"), 1u);
}

TEST(placement_stage, roles_spread_along_the_wiring_and_conflicts_are_reported) {
  placement_system_t design(
      "unit y 2N\nunit x 2N\n"
      "dsp A gain role=x\ndsp B gain\ndsp C gain role=y\nwire A.out B.in\nwire B.out C.in\n"
      "dsp D gain\ndsp E gain\nwire D.out E.in\n");
  stdout_capture_t out;
  design.system.place();
  const auto errors = design.matching("Wiring between VORNs - use KLOR instead");
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_NE(errors[0].find("(gain_A/properties/VORN='x' is wired to gain_C/properties/VORN='y')"),
            std::string::npos)
      << errors[0];
  // B follows A's unit; the part without roles goes to the first unit by name.
  EXPECT_EQ(design.device("B").value_get("role", ""), "x");
  EXPECT_EQ(design.device("D").value_get("role", ""), "x");
}

}  // namespace
