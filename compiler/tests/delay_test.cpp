// Delay alignment: groups of marked inputs, the delay devices in front of them, and the measured
// and compensated delays in "delay_report".
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "ox/pdd/assignment.h"
#include "support/mini_design.h"
#include "support/recording_code_generator.h"

namespace {

using namespace ox::pdd;
using testing::ElementsAre;

// A mini design with its system settings, placed on unit u (each device on the chip its "chip"
// property names, chip a without one) and given code-generator objects by the recording double.
class delay_system_t : public pdd_test::mini_system_t {
 public:
  explicit delay_system_t(const std::string& design, std::uint32_t vs = 8,
                          const std::vector<std::pair<std::string, std::string>>& settings = {})
      : mini_system_t("unit u\n" + design) {
    system.system_properties =
        std::make_unique<xproperties_t>(system.design_root->selectSingleNode("vorn_system_design"));
    for (const auto& [name, value] : settings) system.system_properties->xproperty_set(name, value, "string");
    system.sample_rate = 48000;
    system.vector_size = vs;
  }

  void place() {
    vorn_ci_t& unit = *system.role_find("u");
    for (const auto& record : system.devices) {
      device_t& d = *record->device;
      if (d.family != "vorn_dsp") continue;
      d.property_set("device_sample_rate", "48000", "frequency", "");
      device_ci_role_chip_set(*record, unit, unit.unit->dsps.at(static_cast<std::size_t>(std::max(0, d.chip_index_get()))));
    }
    system.code_generator = pdd_test::recording_factory(record)(properties_t(), nullptr);
    for (const auto& r : system.devices)
      if (r->device->family == "vorn_dsp") system.device_ti_create(*r->device);
  }

  // Pass 2 into a fresh "delay_report" element; its XML.
  std::string pass2(bool compensate, bool report = true) {
    IXMLDOMElementPtr element = system.design_document->createElement("delay_report");
    system.design_root->appendChild(element);
    system.delay_pass2(compensate, report, element);
    return std::string(element->Getxml());
  }

  std::shared_ptr<pdd_test::code_generator_record_t> record = std::make_shared<pdd_test::code_generator_record_t>();
};

// S feeds M directly and through L (latency 2 vectors); the combiner C joins both paths for X;
// Y hangs on a probe the graph does not hold; N has one input, too few for a "device" group.
const char* const measuring_design =
    "dsp S gen\ndsp L slow latency_script=vs_sys*2\ndsp C mixer combiner=1\n"
    "dsp X gain align_group=grp\ndsp Y gain align_group=grp\nvirtual V probe\n"
    "dsp M mixer align_group=device\ndsp N gain align_group=device\n"
    "wire S.o L.i C.i2 M.i2\nwire L.o C.i1 M.i1\nwire C.o X.i\nwire V.o Y.i\nwire X.o N.i\n"
    "dsp Z gain align_group=none\nport Z.i sink";

TEST(delay, measuring_reports_each_group_in_name_order) {
  delay_system_t s(measuring_design);
  EXPECT_EQ(s.system.delay_pass1(false), 4);
  EXPECT_EQ(s.system.devices.size(), 9u);  // nothing inserted
  ASSERT_EQ(s.system.delay_groups.size(), 2u);
  s.place();
  s.record->delayed_ports = {"mixer_M/i2"};  // one vector of DMA in front of M's second input

  testing::internal::CaptureStdout();
  const std::string report = s.pass2(false);
  const std::string progress = testing::internal::GetCapturedStdout();
  EXPECT_EQ(report,
            "<delay_report>"
            "<group name=\"M\" delay_min_z=\"8\" delay_max_z=\"16\" delay_min_ms=\"0.166667\" delay_max_ms=\"0.333333\">"
            // i2 was named first, so it has the lower index.
            "<port label=\"i2\" delay_z=\"8\" delay_ms=\"0.166667\" delay_min_z=\"8\" delay_min_ms=\"0.166667\"/>"
            "<port label=\"i1\" delay_z=\"16\" delay_ms=\"0.333333\" delay_min_z=\"16\" delay_min_ms=\"0.333333\"/>"
            "<devices>VORNs/u/chips/A/mixer_M</devices></group>"
            // X is reached over paths of 16 and 0 samples; Y by none (-1: no shortest delay).
            "<group name=\"grp\" delay_min_z=\"0\" delay_max_z=\"16\" delay_min_ms=\"0\" delay_max_ms=\"0.333333\">"
            "<port label=\"i\" delay_z=\"16\" delay_ms=\"0.333333\" delay_min_z=\"0\" delay_min_ms=\"0\"/>"
            "<port label=\"i\" delay_z=\"0\" delay_ms=\"0\" delay_min_z=\"-1\" delay_min_ms=\"8.94785e+07\"/>"
            "<devices>VORNs/u/chips/A/gain_X,VORNs/u/chips/A/gain_Y</devices></group>"
            "</delay_report>");
  EXPECT_EQ(progress,
            "<append_text>graphing...</append_text>graphing..."
            "<append_text>propagating...</append_text>propagating..."
            "<append_text>measuring    </append_text>measuring    "
            "<append_text>\b\b\b  1</append_text>\b\b\b  1<append_text>\b\b\b  2</append_text>\b\b\b  2");
  EXPECT_EQ(s.document_property("L", "delay"), "(none)");
}

// P is late by 17 samples through L; Q and R have no delay of their own and sit on chips A and
// B, whose averages tie; P's chip C averages 0.
const char* const compensating_design =
    "dsp S gen\ndsp L slow latency_script=17\n"
    "dsp P gain align_group=g chip=c\ndsp Q gain align_group=g chip=a\ndsp R gain align_group=g chip=b\n"
    "wire S.o L.i Q.i R.i\nwire L.o P.i";

TEST(delay, compensating_sets_whole_vectors_and_names_the_busiest_chip) {
  delay_system_t s(compensating_design, 8, {{"delay_align_avg_value", "5"}});
  EXPECT_EQ(s.system.delay_pass1(true), 3);
  // Each marked input now hangs behind a delay device carrying the placeholder delay.
  EXPECT_EQ(s.connections_text(),
            "C1: S.o* L.i SD2.input SD3.input | C2: L.o* SD1.input | SC1: SD1.output* P.i | "
            "SC2: SD2.output* Q.i | SC3: SD3.output* R.i");
  EXPECT_EQ(s.system.devices.back()->device->value_get("delay"), "5");
  s.place();
  s.record->calls.clear();

  const std::string report = s.pass2(true);
  EXPECT_EQ(report,
            "<delay_report>"
            "<group name=\"g\" delay_min_z=\"0\" delay_max_z=\"17\" delay_min_ms=\"0\" delay_max_ms=\"0.354167\">"
            "<port label=\"i\" delay_z=\"17\" delay_ms=\"0.354167\" delay_min_z=\"17\" delay_min_ms=\"0.354167\" "
            "compensation_z=\"0\" compensation_ms=\"0\"/>"
            "<port label=\"i\" delay_z=\"0\" delay_ms=\"0\" delay_min_z=\"0\" delay_min_ms=\"0\" "
            "compensation_z=\"17\" compensation_ms=\"0.354167\"/>"
            "<port label=\"i\" delay_z=\"0\" delay_ms=\"0\" delay_min_z=\"0\" delay_min_ms=\"0\" "
            "compensation_z=\"17\" compensation_ms=\"0.354167\"/>"
            "<devices>VORNs/u/chips/C/gain_P,VORNs/u/chips/A/gain_Q,VORNs/u/chips/B/gain_R</devices></group>"
            "<compensation max_z=\"17\" max_ms=\"0.354167\">"
            "<max_avg vorn=\"u\" dsp=\"B\" avg_ms=\"0.354167\" avg_v=\"2.125\"/></compensation>"
            "</delay_report>");
  // 17 samples are two whole vectors; the remainder is dropped.
  EXPECT_EQ(s.device("SD1").value_get("delay"), "0");
  EXPECT_EQ(s.device("SD2").value_get("delay"), "2");
  EXPECT_EQ(s.device("SD3").value_get("delay"), "2");
  // Each delay device's objects are made again, its connections' with it.
  EXPECT_THAT(s.record->calls, testing::IsSupersetOf({"device_ti_destroy delay_alignment_SD2",
                                                      "device_ti_create delay_alignment_SD2",
                                                      "connection_ti_create SC2"}));
}

// Pass 2 measures without the placeholder delays of pass 1, and without the report flag writes
// bare groups.
TEST(delay, compensation_is_measured_from_zero_and_report_flag_keeps_the_bare_elements) {
  delay_system_t s(compensating_design, 8);
  s.system.delay_pass1(true);
  s.place();
  EXPECT_EQ(s.pass2(true, false),
            "<delay_report><group/><compensation max_z=\"17\" max_ms=\"0.354167\">"
            "<max_avg vorn=\"u\" dsp=\"B\" avg_ms=\"0.354167\" avg_v=\"2.125\"/></compensation></delay_report>");
  // A second run finds the same delays: the devices set by the first are reset before measuring.
  EXPECT_THAT(s.pass2(true), testing::HasSubstr("<group name=\"g\" delay_min_z=\"0\" delay_max_z=\"17\""));
  EXPECT_EQ(s.device("SD2").value_get("delay"), "2");
}

TEST(delay, groups_without_entries) {
  // Every input of the group is open; M's "device" group has two inputs but no wired one.
  delay_system_t s("dsp A gain align_group=open\nport A.i sink\ndsp M mixer align_group=device\nport M.a sink\n"
                   "port M.b sink");
  EXPECT_EQ(s.system.delay_pass1(true), 0);
  s.place();
  EXPECT_EQ(s.pass2(true),
            "<delay_report>"
            "<group name=\"M\" delay_min_z=\"0\" delay_max_z=\"0\" delay_min_ms=\"0\" delay_max_ms=\"0\">"
            "<devices>VORNs/u/chips/A/mixer_M</devices></group>"
            "<group name=\"open\" delay_min_z=\"0\" delay_max_z=\"0\" delay_min_ms=\"0\" delay_max_ms=\"0\">"
            "<devices>VORNs/u/chips/A/gain_A</devices></group>"
            "<compensation max_z=\"0\" max_ms=\"0\"/></delay_report>");
}

// A group's minimum is its smallest delay however large: no cap.
TEST(delay, large_delays) {
  delay_system_t s("dsp S gen\ndsp L slow latency_script=2000000\ndsp A gain align_group=g\ndsp B gain align_group=g\n"
                   "wire S.o L.i\nwire L.o A.i B.i");
  s.system.delay_pass1(false);
  s.place();
  EXPECT_THAT(s.pass2(false), testing::HasSubstr("<group name=\"g\" delay_min_z=\"2000000\" delay_max_z=\"2000000\""));
}

TEST(delay, loop_stops_the_pass) {
  delay_system_t s("dsp A gain align_group=g\ndsp B gain\nwire A.o B.i\nwire B.o A.i");
  s.system.delay_pass1(false);
  s.place();
  EXPECT_THAT([&] { s.pass2(false); },
              testing::ThrowsMessage<ox::exception_t>("ox::graph::topo_sort: cannot sort if a cycle is present"));
}

}  // namespace
