// The KLOR ring sample through the stages the KLOR and probe passes stand on, as the compile runs
// them: a channel driven twice, one undriven, one that stays on its unit, and a probe serving the
// three units of the bus.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <map>

#include "../src/driver/driver_internal.h"
#include "driver_fixture.h"
#include "ox/pdd/system.h"

namespace {

TEST(klor_sample, rings_its_three_units_and_carries_the_probe_across) {
  com_scope_t com;
  ox::pdd::vorn_system_ci_t system;
  ox::pdd::compile_state_t state(system);
  {
    pdd_test::cout_capture_t quiet;
    ox::pdd::compile_load(state, std::string(OX_COMPILER_SAMPLES) + "/klor_ring.xml", "");
  }
  system.design_load();
  system.roles_load();
  system.preassignment_check();
  system.serial_port_check();
  system.link_port_check();
  system.klor_pass_0();
  system.cycle_breakers_apply();
  system.vorn_cross_wiring_check();
  system.probe_pass_0();
  system.klor_pass_1();

  IXMLDOMNodeListPtr warnings = system.design_root->selectNodes("compile_report/warnings/warning/message");
  std::vector<std::string> texts;
  for (LONG i = 0; i < warnings->Getlength(); ++i)
    texts.push_back(std::string(warnings->Getitem(i)->Gettext()));
  EXPECT_THAT(texts,
              testing::ElementsAre("KLOR: signal on input port already wired to KLOR - deleting channel 3",
                                   "KLOR: unwired input port - deleting channel 4",
                                   "KLOR: input_5 and output_5 are traceable to the same VORN 'lobby'"));
  EXPECT_EQ(system.design_root->selectNodes("compile_report/errors/error")->Getlength(), 0);

  ASSERT_EQ(system.bus_list.size(), 1u);
  const ox::pdd::klor_bus_t& bus = *system.bus_list.front();
  EXPECT_EQ(bus.name, "KLOR 1");
  EXPECT_EQ(bus.nodes.size(), 3u);
  EXPECT_EQ(bus.klor->value_get("channel_count"), "7");   // 5 drawn, 2 for the probe
  EXPECT_EQ(system.ring_set->front()->channel_count, 5);  // two of the drawn ones deleted

  // Multirate propagation gives every DSP device the system rate before pass 2.
  for (const auto& record : system.devices_get())
    if (record->device->family == "vorn_dsp")
      record->xproperty_set("device_sample_rate", "48000", "frequency", std::string("Device sample rate"));
  system.vklor_2();
  EXPECT_EQ(system.design_root->selectNodes("compile_report/errors/error")->Getlength(), 0);
  std::map<std::string, int> inserted;
  for (const auto& record : system.devices_get())
    if (record->device->generated) ++inserted[record->device->type];
  // Three units of 4, 2 and 4 DSPs; a probe tree of 1 + 3 routers and 10 signal probes.
  EXPECT_THAT(inserted, testing::ElementsAre(
                            testing::Pair("probe_signal", 10), testing::Pair("receiver_link_ext_port", 12),
                            testing::Pair("receiver_link_link_port", 8), testing::Pair("router_NxM_basic", 4),
                            testing::Pair("transmitter_external_port", 12),
                            testing::Pair("transmitter_link_port", 18)));
}

}  // namespace
