// A unit's chips against their cycle budgets, the unit-level overflow check and the spare chips of
// code generation.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>

#include "ox/pte/pte_ti.h"
#include "pte_fixture.h"
#include "support/costed_design.h"

namespace {

using namespace ox::pdd;
using pdd_test::costed_system_t;
using testing::ElementsAre;

const char* const two_chips = "unit x 2N\ndsp D1 gain role=x chip=b\n";

// Budgets of the fixture: v = 1000 cycles per vector, f = 10000 per frame.
TEST(cycles_fit, limits_are_reached_not_exceeded) {
  struct case_t {
    const char* name;
    ox::pte::cycles_t a, b, device;  // chip A's own, chip B's own, D1 on chip B
    bool fits;
  };
  const auto c = &costed_system_t::counters;
  const case_t cases[] = {
      {"empty", {}, {}, {}, true},
      {"signal and parameter at v", c(900, 1000, 0, 0, 0, 0), {}, {}, true},
      {"one signal cycle more", c(901, 1000, 0, 0, 0, 0), {}, {}, false},
      {"parameter at f", c(0, 10000, 0, 0, 0, 0), {}, {}, true},
      {"parameter past f", c(0, 10001, 0, 0, 0, 0), {}, {}, false},
      {"a device's cycles count on its chip", {}, c(500, 0, 0, 0, 0, 0), c(501, 0, 0, 0, 0, 0), false},
      // The MLOR bus runs at half the clock: 500 audio transfer cycles fill it.
      {"audio transfer at half v", c(0, 0, 0, 0, 500, 0), {}, {}, true},
      {"audio transfer past half v", c(0, 0, 0, 0, 501, 0), {}, {}, false},
      {"parameter transfer at half f", c(0, 0, 5000, 0, 0, 0), {}, {}, true},
      {"parameter transfer past half f", c(0, 0, 5001, 0, 0, 0), {}, {}, false},
      {"overheads are not on the bus budget", c(0, 0, 0, 9999, 0, 9999), {}, {}, true},
      {"the bus is the unit's: transfers add up over the chips", c(0, 0, 0, 0, 300, 0), {}, c(0, 0, 0, 0, 201, 0),
       false},
  };
  for (const case_t& k : cases) {
    costed_system_t design(two_chips);
    design.cycles("x/A") = k.a;
    design.cycles("x/B") = k.b;
    design.cycles("gain_D1") = k.device;
    EXPECT_EQ(design.unit("x").cycles_fit(1000, 10000), k.fits) << k.name;
  }
}

TEST(cycles_fit, refills_the_counters_of_chips_and_devices) {
  costed_system_t design(two_chips);
  design.cycles("x/B") = costed_system_t::counters(10, 20, 1, 2, 3, 4);
  design.cycles("gain_D1") = costed_system_t::counters(100, 0, 0, 0, 5, 0);
  ASSERT_TRUE(design.unit("x").cycles_fit(1000, 10000));
  EXPECT_EQ(design.unit("x").dsp_cis[1]->counters, costed_system_t::counters(110, 20, 1, 2, 8, 4));
  EXPECT_EQ(design.device("D1").device_ci_get()->cycles_get(), design.cycles("gain_D1"));

  // Every fill starts again: the device has moved off the chip.
  device_chip_set(design.device("D1"), nullptr);
  ASSERT_TRUE(design.unit("x").cycles_fit(1000, 10000));
  EXPECT_EQ(design.unit("x").dsp_cis[1]->counters, design.cycles("x/B"));
}

TEST(overflow_check, reports_only_past_the_limit) {
  costed_system_t design(two_chips);
  design.unit("x").overflow_check("shared code memory", 2097152, 2097152);
  EXPECT_TRUE(design.messages().empty());
  design.unit("x").overflow_check("shared code memory", 2097153, 2097152);
  EXPECT_THAT(design.messages(), ElementsAre("error: VORN 'x' DSP shared code memory overflow"));
}

std::vector<std::string> letters(const vorn_t& unit) {
  std::vector<std::string> out;
  for (const dsp_t* chip : unit.dsps_get()) out.push_back(chip->letter);
  return out;
}

std::vector<std::string> calls_starting(const pdd_test::code_generator_record_t& record, const std::string& prefix) {
  std::vector<std::string> out;
  std::copy_if(record.calls.begin(), record.calls.end(), std::back_inserter(out),
               [&](const std::string& call) { return call.rfind(prefix, 0) == 0; });
  return out;
}

TEST(spare_dsps, a_two_chip_unit_generates_six_chips_and_keeps_two) {
  costed_system_t design(two_chips);
  design.allocations("x/C")["kernel"] = costed_system_t::allocation(10, {"seg_pmco"});
  vorn_ci_t& unit = design.unit("x");
  const std::vector<dsp_t*> own = unit.unit->dsps;
  design.record->calls.clear();

  unit.spare_dsps_add();
  EXPECT_THAT(letters(*unit.unit), ElementsAre("A", "B", "C", "D", "E", "F"));
  EXPECT_THAT(calls_starting(*design.record, "dsp_ti_create"),
              ElementsAre("dsp_ti_create x/C", "dsp_ti_create x/D", "dsp_ti_create x/E", "dsp_ti_create x/F"));
  const dsp_t& spare = *unit.unit->dsps[2];
  EXPECT_EQ(spare.dsp_ci_get(), nullptr);
  EXPECT_EQ(spare.unit, unit.unit.get());
  EXPECT_EQ(spare.index, 3);
  // Its kernel is in its memory for the code generator.
  EXPECT_EQ(spare.regions_get().at("block0").used_bytes, 60);
  EXPECT_EQ(design.record->objects.size(), 7u);  // six chips and D1

  unit.spare_dsps_remove();
  EXPECT_EQ(unit.unit->dsps, own);
  EXPECT_THAT(calls_starting(*design.record, "dsp_ti_destroy"),
              ElementsAre("dsp_ti_destroy x/C", "dsp_ti_destroy x/D", "dsp_ti_destroy x/E", "dsp_ti_destroy x/F"));
  EXPECT_EQ(design.record->objects.size(), 3u);
  EXPECT_TRUE(unit.spare_dsps.empty());
}

TEST(spare_dsps, a_failed_generation_leaves_spares_that_the_unit_drops) {
  auto design = std::make_unique<costed_system_t>(two_chips);
  const auto record = design->record;
  design->unit("x").spare_dsps_add();
  record->calls.clear();
  design.reset();
  EXPECT_THAT(calls_starting(*record, "dsp_ti_destroy"),
              ElementsAre("dsp_ti_destroy x/C", "dsp_ti_destroy x/D", "dsp_ti_destroy x/E", "dsp_ti_destroy x/F"));
  // Their objects go before the unit's, which drops those of the chips then listed.
  const auto last_spare = std::find(record->calls.begin(), record->calls.end(), "dsp_ti_destroy x/F");
  const auto unit_object = std::find(record->calls.begin(), record->calls.end(), "vorn_ti_destroy x");
  EXPECT_LT(last_spare, unit_object);
}

TEST(spare_dsps, a_full_unit_has_none) {
  costed_system_t design("unit x 6N\n");
  design.record->calls.clear();
  design.unit("x").spare_dsps_add();
  design.unit("x").spare_dsps_remove();
  EXPECT_EQ(design.unit("x").unit->dsps.size(), 6u);
  EXPECT_TRUE(calls_starting(*design.record, "dsp_ti_").empty());
}

}  // namespace

// Over the data set, with the code generator's own objects.
namespace {

TEST(unit_resources_over_the_data_set, chips_fit_their_kernel_and_devices_and_spares_leave_no_object) {
  pte_test::costed_design_t d("unit x 2N\ndsp G1 gain\ndsp G2 gain\nwire G1.out G2.in\n");
  d.objects_make();
  d.place("x", 1, {"G1", "G2"});
  vorn_ci_t& unit = *d.s.system.role_find("x");
  ASSERT_TRUE(unit.memory_allocate());
  // The gain code both devices share (48 and 36 instruction words) is on chip A once.
  EXPECT_EQ(d.dsp("x", 1).segment_get("seg_pmco").size_bytes - d.dsp("x", 2).segment_get("seg_pmco").size_bytes,
            (48 + 36) * 6);
  EXPECT_TRUE(unit.cycles_fit(8 * 100000000.0 / 48000, 100000000.0 / 30));
  // Every allocation the objects ask for was placed, so the report measures them all.
  d.s.system.cycles_per_brick = 8 * 100000000.0 / 48000;
  d.s.system.cycles_per_frame = 100000000.0 / 30;
  d.s.system.mlor_cycles_per_brick = 50000000.0 / 48000 * 8;
  d.s.system.mlor_cycles_per_frame = 50000000.0 / 30;
  IXMLDOMElementPtr parent = d.s.system.design_document->createElement("resources");
  unit.resource_report_write(parent, *d.s.system.code_generator, d.s.system);
  EXPECT_TRUE(d.s.messages().empty());
  EXPECT_EQ(parent->selectNodes("vorn/dsp[@dsp_ruid='A']/device")->Getlength(), 2);

  unit.spare_dsps_add();
  ASSERT_EQ(unit.unit->vorn_ti->dsps.size(), 6u);
  // A spare chip holds the kernel alone, as chip B does.
  EXPECT_EQ(unit.unit->dsps[5]->segment_get("seg_pmco").size_bytes, d.dsp("x", 2).segment_get("seg_pmco").size_bytes);
  unit.spare_dsps_remove();
  EXPECT_EQ(unit.unit->vorn_ti->dsps,
            (std::vector<ox::pte::dsp_ti_t*>{d.dsp("x", 1).dsp_ti.get(), d.dsp("x", 2).dsp_ti.get()}));
}

}  // namespace
