// Multirate propagation: start devices, the rate rule in both directions, and its reports.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "ox/pdd/multirate.h"
#include "support/mini_design.h"

namespace {

using namespace ox::pdd;

// One design and what propagation must make of it. The text in design lacks the unit line, which
// the test puts in front. A null exception means the call must return. When one is named, rates is
// not compared and may stay empty, but messages is compared in either outcome.
struct rate_case_t {
  const char* name;
  const char* design;
  const char* rates;  // "A=48000 B=24000": "device_sample_rate" as written, "(none)" when not
  std::vector<std::string> messages;
  const char* exception = nullptr;
  std::vector<std::pair<std::string, std::string>> unit_properties = {};
};

class multirate : public ::testing::TestWithParam<rate_case_t> {};

// Rates are read back from the document, one per record in the order of system.devices, so the
// order inside the expected string counts as well. That is why the fallback case expects B before
// A: its design lists B first.
TEST_P(multirate, propagates_rates_along_links) {
  const rate_case_t& c = GetParam();
  pdd_test::mini_system_t s(std::string("unit u\n") + c.design);
  s.system.system_properties =
      std::make_unique<xproperties_t>(s.system.design_root->selectSingleNode("vorn_system_design"));
  // A connected part with no rate of its own starts from this value, which is where the 48000 of
  // the fallback case and of B in parts_and_other_families comes from.
  s.system.sample_rate = 48000;
  s.system.vector_size = 8;
  // These must be set before propagation, because the serial device cases take their start rate
  // from the unit. The unit is found under "u" thanks to the line put in front of each design.
  for (const auto& [name, value] : c.unit_properties) s.system.role_find("u")->property_set(name, value, "", "");

  // ThrowsMessage with a plain string asks for the whole text, not a part of it.
  if (c.exception) {
    EXPECT_THAT([&] { s.system.multirate_propagate(); }, testing::ThrowsMessage<ox::exception_t>(c.exception));
  } else {
    s.system.multirate_propagate();
    std::string rates;
    for (const auto& record : s.system.devices) {
      const std::string& ruid = record->device->ruid;
      rates += (rates.empty() ? "" : " ") + ruid + "=" + s.document_property(ruid, "device_sample_rate");
    }
    EXPECT_EQ(rates, c.rates);
  }
  // Number and order of the reports both matter. With an empty list the case also states that
  // nothing was reported, even where the call throws.
  EXPECT_THAT(s.messages(), testing::ElementsAreArray(c.messages));
}

// A device's own rate is that of its input side, and the ratio acts on what leaves it. With 0.5, D
// runs at 48000 and B gets 48000 * 0.5 = 24000; backwards, 24000 / 0.5 gives D its 48000. Rates
// are written back in plain form: the preset 48000.0 reads 48000, and 15999.9999984 reads 16000.
// Case names become test names, so they must be unique and made of letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(
    passes, multirate,
    ::testing::Values(
        rate_case_t{"decimator_forward",
                    "dsp A src device_sample_rate=48000\ndsp D decim sample_rate_ratio=0.5\ndsp B gain\n"
                    "wire A.o D.i\nwire D.o B.i",
                    "A=48000 D=48000 B=24000", {}},
        rate_case_t{"decimator_backward",
                    "dsp A src\ndsp D decim sample_rate_ratio=0.5\ndsp B gain device_sample_rate=24000\n"
                    "wire A.o D.i\nwire D.o B.i",
                    "A=48000 D=48000 B=24000", {}},
        // Each keeps its preset; the port named is on the side of the later start device.
        rate_case_t{"two_presets_disagree",
                    "dsp A src device_sample_rate=48000.0\ndsp B gain device_sample_rate=44100\nwire A.o B.i",
                    "A=48000 B=44100",
                    {"error: Sample rate wiring error: cannot connect 48000 rate signal to 44100 rate device "
                     "(gain_B/i) [src_A/o,gain_B/i]"}},
        // A third written to ten places, then three: the two paths into M meet within rounding.
        rate_case_t{"ratios_that_binary_cannot_hold",
                    "dsp A src device_sample_rate=48000\ndsp D decim sample_rate_ratio=0.3333333333\n"
                    "dsp I interp sample_rate_ratio=3\ndsp M mixer\nwire A.o D.i M.i2\nwire D.o I.i\nwire I.o M.i1",
                    "A=48000 D=48000 I=16000 M=48000", {}},
        rate_case_t{"fallback_at_the_first_device_without_a_wired_input",
                    "dsp B gain\ndsp A src\nport B.x sink\nwire A.o B.i", "B=48000 A=48000", {}},
        rate_case_t{"every_input_wired", "dsp A gain\ndsp B gain\nwire A.o B.i\nwire B.o A.i", "", {},
                    "Multirate propagation: could not find suitable edge device"},
        rate_case_t{"too_low",
                    "dsp A src device_sample_rate=6000\ndsp B src device_sample_rate=5000\nport A.o source\n"
                    "port B.o source",
                    "A=6000 B=5000", {"error: Sample rate of 5000 is too low (src_B) [src_B]"}},
        rate_case_t{"zero_rate",
                    "dsp A src device_sample_rate=0\ndsp B gain\nwire A.o B.i",
                    "A=0 B=0",
                    {"error: Sample rate of zero (src_A) [src_A]", "error: Sample rate of 0 is too low (src_A) [src_A]",
                     "error: Sample rate of 0 is too low (gain_B) [gain_B]"}},
        // A ratio of 0 would divide by zero backwards; it is reported and counts as 1.
        rate_case_t{"ratio_not_a_positive_number",
                    "dsp A src\ndsp D decim sample_rate_ratio=0\ndsp B gain device_sample_rate=24000\n"
                    "wire A.o D.i\nwire D.o B.i",
                    "A=24000 D=24000 B=24000",
                    {"error: Sample rate ratio '0' is not a positive number (decim_D) [decim_D]"}},
        // Other families take no part; each connected part starts on its own.
        rate_case_t{"parts_and_other_families",
                    "dsp A src device_sample_rate=96000\nvirtual P probe\nwire A.o P.i\ndsp B gain\n"
                    "port B.i sink",
                    "A=96000 P=(none) B=48000", {}},
        rate_case_t{"serial_device_takes_its_units_rate",
                    "dsp S receiver_serial_port role=u\ndsp B gain\nwire S.o B.i", "S=44100 B=44100", {}, nullptr,
                    {{"sample_rate", "44100"}}},
        rate_case_t{"serial_device_on_chip_b_takes_the_network_rate",
                    "dsp S transmitter_serial_port role=u chip=b\ndsp B gain\nwire B.o S.i", "S=96000 B=96000", {},
                    nullptr, {{"sample_rate", "44100"}, {"tv_sample_rate", "96000"}}},
        rate_case_t{"serial_device_on_chip_b_without_the_network_rate",
                    "dsp S transmitter_serial_port role=u chip=B\nport S.i sink", "", {},
                    "properties_t - property tv_sample_rate does not exist"},
        rate_case_t{"serial_device_without_a_unit", "dsp S receiver_serial_port\nport S.o source", "", {},
                    "serial device not preassigned"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(multirate, rates_compare_relatively) {
  // This is the value that the ten-digit third produces: 48000 * 0.3333333333 * 3. It is off by
  // one part in ten billion.
  EXPECT_TRUE(sample_rates_equal(48000, 47999.9999952));
  EXPECT_TRUE(sample_rates_equal(0, 0));
  // Here the difference is about two parts in a million, which already counts as another rate.
  EXPECT_FALSE(sample_rates_equal(48000, 47999.9));
  // Measured against the larger value the gap is total, however small the number, so zero equals
  // nothing but zero. An absolute tolerance would let this pass.
  EXPECT_FALSE(sample_rates_equal(0, 1e-300));
}

}  // namespace
