// Port kinds, signal formats and latencies of devices built in memory.
#include <gtest/gtest.h>

#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "ox/exception.h"
#include "ox/pdd/device_latency.h"
#include "ox/pdd/model.h"
#include "ox/pdd/port_kind.h"
#include "ox/pdd/signal_format.h"
#include "plat/com.h"

namespace {

using namespace ox::pdd;

// A device of ruid D with the ports of a spec "ruid:type:domain:index ...", domain a(udio),
// m(lor) or k(lor), and properties "name=value;...".
class device_maker_t {
 public:
  // Splits the ports at blanks and each spec at colons: "in_b:sink:a:1" becomes port in_b of type
  // sink, audio, index 1. The properties are split at semicolons only, so a value may hold blanks
  // but no semicolon.
  device_maker_t(const std::string& type, const std::string& ports, const std::string& properties = "") {
    device.type = type;
    device.ruid = "D";
    // With the fixed ruid D the name is the type plus "_D", which is how the expected messages
    // name a device, as in transfer_local_D.
    device.name = type + "_D";
    std::istringstream in(ports);
    for (std::string spec; in >> spec;) {
      std::istringstream fields(spec);
      std::string ruid, port_type, domain, index;
      std::getline(fields, ruid, ':');
      std::getline(fields, port_type, ':');
      std::getline(fields, domain, ':');
      std::getline(fields, index, ':');
      // Each port is allocated on its own, so the pointers kept in device.ports stay valid when
      // owned_ grows. The port is given the address of device, so a maker has to stay where it was
      // built.
      auto& port = owned_.emplace_back(std::make_unique<port_t>(&device));
      port->ruid = ruid;
      port->type = port_type;
      port->domain = domain == "k" ? "vorn_dsp_klor" : domain == "m" ? "vorn_dsp_mlor" : "vorn_dsp_audio";
      // stoi accepts a sign, which the row with index -1 relies on, and throws when a spec has no
      // index.
      port->index = std::stoi(index);
      device.ports.push_back(port.get());
    }
    std::istringstream props(properties);
    for (std::string pair; std::getline(props, pair, ';');) {
      // Only the first equals sign separates name and value, so a script such as vs_sys == 16.0 ?
      // 1 : 2 arrives whole.
      const auto eq = pair.find('=');
      device.property_set(pair.substr(0, eq), pair.substr(eq + 1), "string", "");
    }
  }

  // An unknown ruid throws std::runtime_error, not the ox::exception_t that error_of turns into
  // text, so a slip in a table row does not pass for an expected failure.
  port_t& port(const std::string& ruid) {
    for (port_t* p : device.ports)
      if (p->ruid == ruid) return *p;
    throw std::runtime_error("no port " + ruid);
  }

  device_t device;

 private:
  // Owns the ports that device lists by plain pointer. Being declared after device, it is
  // destroyed first.
  std::vector<std::unique_ptr<port_t>> owned_;
};

// "name<input ruid>:channel" per entry, blank-separated.
std::string entries_text(const std::vector<signal_format_t::entry_t>& entries) {
  // Two entries read, for example, input-dependent<in_a>:0 input-dependent<in_b>:0. No entries
  // give an empty text, as in the row whose channel_count is none.
  std::string text;
  for (const auto& e : entries) {
    if (!text.empty()) text += " ";
    text += e.text_get(false);
    // input is null for a format that follows no input, and then the angle brackets are left out.
    if (e.input) text += "<" + e.input->ruid + ">";
    text += ":" + std::to_string(e.channel);
  }
  return text;
}

// Runs f and returns the text of the ox::exception_t it throws. The fixed text for a normal return
// matches no expected message, so a failure that does not happen shows in the comparison. Other
// exception types pass through and fail the test.
template <class F>
std::string error_of(F f) {
  try {
    f();
  } catch (const ox::exception_t& e) {
    return e.what();
  }
  return "(no exception)";
}

TEST(port_kind, first_key_of_the_table_found_in_the_type_text) {
  const struct {
    const char* type;
    std::int32_t kind;
  } cases[] = {
      {"gain", port_kind_none},
      {"receiver_serial_port", port_kind_receiver_serial_port},
      {"my_receiver_serial_port_2", port_kind_receiver_serial_port},  // a key inside other text
      {"Receiver_serial_port", port_kind_none},                       // case counts
      {"transmitter_serial_port", port_kind_transmitter_serial_port},
      {"receiver_external_port", port_kind_receiver_external_port},
      {"mlor_transmitter_external_port", port_kind_transmitter_external_port},
      {"receiver_link_port", port_kind_receiver_link_port},
      {"x_transmitter_link_port_y", port_kind_transmitter_link_port},
      {"forwarder_link_port", port_kind_forwarder_link_port},
      {"receiver_link_ext_port", port_kind_receiver_link_ext_port},  // holds no kind-5 key
      {"receiver_link_link_port", port_kind_receiver_link_link_port},
      // Two keys: the earlier row wins, wherever each stands in the text.
      {"transmitter_link_port+receiver_serial_port", port_kind_receiver_serial_port},
      {"receiver_link_ext_port/receiver_link_port", port_kind_receiver_link_port},
  };
  for (const auto& c : cases) {
    // The device gets no ports, because the kind is expected from the type text alone.
    device_maker_t d(c.type, "");
    EXPECT_EQ(port_kind_get(d.device), c.kind) << c.type;
  }
}

// The ports every row's device has; rows pick one of them.
constexpr const char* ports_audio = "input_2:sink:a:1 input_1:sink:a:0 output_1:source:a:0 output_2:source:a:1";

// One row of the two format tables. entries holds the text made by entries_text in the first table
// and the expected exception message in the second.
struct format_case_t {
  const char* type;
  const char* ports;
  const char* properties;
  const char* port;
  const char* entries;
};

// ports_audio lists input_2 before input_1, so picking an input by its place in the list gives a
// wrong answer: output_2 has index 1 and must follow the input of index 1, input_2. Converter
// names match inside longer types, as x_converter_float_to_fix shows, but generators need the
// whole text, so generator_PRN_2 falls through to floating-point. A transmitter takes
// channel_count entries from its audio inputs, so a count of 1 drops in_b. A receiver reads the
// channel from the ruid: output_12 is channel 11, although its index is 1.
TEST(port_formats, one_row_per_rule) {
  const format_case_t cases[] = {
      // Serial ports are fixed-point everywhere, before any converter rule.
      {"receiver_serial_port", "out:source:a:0", "", "out", "fixed-point:0"},
      {"converter_fix_to_float+transmitter_serial_port", ports_audio, "", "output_1", "fixed-point:0"},
      // Converters: one side fixed-point, the other stays floating-point.
      {"converter_fix_to_float", ports_audio, "", "input_1", "fixed-point:0"},
      {"converter_fix_to_float", ports_audio, "", "output_1", "floating-point:0"},
      {"x_converter_float_to_fix", ports_audio, "", "output_1", "fixed-point:0"},
      {"x_converter_float_to_fix", ports_audio, "", "input_1", "floating-point:0"},
      {"converter_bit_to_word", ports_audio, "", "input_1", "fixed-point:0"},
      {"converter_bit_to_word", ports_audio, "", "output_1", "floating-point:0"},
      {"converter_word_to_bit", ports_audio, "", "output_1", "fixed-point:0"},
      {"converter_word_to_bit", ports_audio, "", "input_1", "floating-point:0"},
      {"receiver_stream", ports_audio, "", "input_1", "float-or-fixed point:0"},
      {"transmitter_stream", ports_audio, "", "output_1", "source-dependent:0"},
      // Exact type texts: generators, verifiers, monitors, the fixed-point delay.
      {"generator_PRN", ports_audio, "", "output_1", "fixed-point:0"},
      {"generator_PRN", ports_audio, "", "input_1", "floating-point:0"},
      {"generator_PRN_2", ports_audio, "", "output_1", "floating-point:0"},
      {"verifier_PRN", ports_audio, "", "input_1", "fixed-point:0"},
      {"generator_test_pattern", ports_audio, "", "output_1", "fixed-point:0"},
      {"monitor_test_pattern", ports_audio, "", "input_1", "fixed-point:0"},
      {"monitor_test_pattern", ports_audio, "", "output_1", "floating-point:0"},
      {"delay_fixed_point", ports_audio, "", "input_1", "fixed-point:0"},
      {"delay_fixed_point", ports_audio, "", "output_2", "fixed-point:0"},
      {"gain_varlo", ports_audio, "", "output_1", "fixed-point:0"},
      // Pass-through devices: output n follows the audio input of index n.
      {"transfer_local", ports_audio, "", "input_2", "source-dependent:0"},
      {"transfer_local", ports_audio, "", "output_2", "input-dependent<input_2>:0"},
      {"switch_on_off", ports_audio, "", "output_1", "input-dependent<input_1>:0"},
      {"delay_alignment", ports_audio, "delay=3", "output_2", "input-dependent<input_2>:0"},
      // Transmitters: the bus output follows the audio inputs in index order.
      {"transmitter_external_port", "in_b:sink:a:1 in_a:sink:a:0 m:source:m:0", "channel_count=2", "m",
       "input-dependent<in_a>:0 input-dependent<in_b>:0"},
      {"transmitter_external_port", "in_b:sink:a:1 in_a:sink:a:0 m:source:m:0", "channel_count=2", "in_b",
       "source-dependent:0"},
      {"transmitter_link_port", "in_a:sink:a:0 in_b:sink:a:1 k:source:k:0", "channel_count=1", "k",
       "input-dependent<in_a>:0"},
      {"transmitter_link_port", "in_a:sink:a:0 k:source:k:0", "channel_count=none", "k", ""},
      // Receivers: the bus input has one entry per channel, "output_<n>" follows channel n - 1.
      {"receiver_external_port", "m:sink:m:0 output_3:source:a:2 output_x:source:a:0", "channel_count=4", "m",
       "source-dependent:0 source-dependent:1 source-dependent:2 source-dependent:3"},
      {"receiver_external_port", "m:sink:m:0 output_3:source:a:2 output_x:source:a:0", "channel_count=4",
       "output_3", "input-dependent<m>:2"},
      {"receiver_external_port", "m:sink:m:0 output_3:source:a:2 output_x:source:a:0", "channel_count=4",
       "output_x", "input-dependent<m>:0"},
      {"receiver_link_port", "out:source:a:0 output_12:source:a:1 k:sink:k:0", "channel_count=2", "output_12",
       "input-dependent<k>:11"},
      {"receiver_link_link_port", "k:sink:k:0 output_1:source:a:0", "channel_count=1", "output_1",
       "input-dependent<k>:0"},
      // The combined receiver follows its KLOR input, not the MLOR one before it.
      {"receiver_link_ext_port", "m:sink:m:0 k:sink:k:0 output_2:source:a:1", "channel_count=2", "output_2",
       "input-dependent<k>:1"},
      {"receiver_link_ext_port", "m:sink:m:0 k:sink:k:0 output_2:source:a:1", "channel_count=2", "m",
       "source-dependent:0 source-dependent:1"},
      // Forwarders pass every channel on and take single ones off.
      {"forwarder_link_port", "input_1:sink:a:0 k_in:sink:k:0 k_out:source:k:0 output_2:source:a:1",
       "channel_count=2", "k_in", "source-dependent:0 source-dependent:1"},
      {"forwarder_link_port", "input_1:sink:a:0 k_in:sink:k:0 k_out:source:k:0 output_2:source:a:1",
       "channel_count=2", "k_out", "input-dependent<input_1>:0 input-dependent<input_1>:1"},
      {"forwarder_link_port", "input_1:sink:a:0 k_in:sink:k:0 k_out:source:k:0 output_2:source:a:1",
       "channel_count=2", "output_2", "input-dependent<input_1>:1"},
      // Anything else is floating-point.
      {"gain", ports_audio, "", "output_1", "floating-point:0"},
      {"gain", ports_audio, "", "input_2", "floating-point:0"},
  };
  for (const auto& c : cases) {
    device_maker_t d(c.type, c.ports, c.properties);
    EXPECT_EQ(entries_text(port_formats_get(d.port(c.port))), c.entries) << c.type << " " << c.port;
  }
}

// A missing bus input gives a different message by device and port: one for receivers, and one
// each for the bus output and the audio output of a forwarder. receiver_link_ext_port fails even
// with an MLOR input, because it follows the KLOR one. Positions run from 0 to one less than the
// number of audio inputs, so index 2 with two inputs is refused, as is -1. For
// transmitter_link_port the MLOR sink m is not counted, which leaves 1 input for 2 channels. The
// ruid out_3 has five characters, fewer than the seven of "output_".
TEST(port_formats, transfer_devices_without_the_input_they_follow) {
  const format_case_t cases[] = {
      {"receiver_external_port", "output_1:source:a:0", "channel_count=1", "output_1",
       "could not find matching input for transfer receive device"},
      {"receiver_link_ext_port", "m:sink:m:0 output_1:source:a:0", "channel_count=1", "output_1",
       "could not find matching input for transfer receive device"},
      {"forwarder_link_port", "k_out:source:k:0 output_1:source:a:0", "channel_count=1", "k_out",
       "could not find matching input for transfer transmit device"},
      {"forwarder_link_port", "k_out:source:k:0 output_1:source:a:0", "channel_count=1", "output_1",
       "could not find matching input for transfer forwarder device"},
      {"receiver_link_port", "k:sink:k:0", "", "k", "properties_t - property channel_count does not exist"},
      {"transmitter_link_port", "in:sink:a:0 k:source:k:0", "", "k",
       "properties_t - property channel_count does not exist"},
      // Inputs a bad device lacks are refused, never read past.
      {"receiver_link_port", "k:sink:k:0 out_3:source:a:0", "channel_count=4", "out_3",
       "device receiver_link_port_D, port out_3: ruid too short to hold a channel number after \"output_\""},
      {"forwarder_link_port", "k:sink:k:0 o:source:a:0", "channel_count=4", "o",
       "device forwarder_link_port_D, port o: ruid too short to hold a channel number after \"output_\""},
      {"transfer_local", "input_1:sink:a:0 input_2:sink:a:1 output_3:source:a:2", "", "output_3",
       "device transfer_local_D, port output_3: index 2 is no position among the device's 2 audio inputs"},
      {"delay_alignment", "input_1:sink:a:0 output_1:source:a:-1", "", "output_1",
       "device delay_alignment_D, port output_1: index -1 is no position among the device's 1 audio inputs"},
      {"switch_on_off", "k:sink:k:0 output_1:source:a:0", "", "output_1",
       "device switch_on_off_D, port output_1: index 0 is no position among the device's 0 audio inputs"},
      {"transmitter_link_port", "in_a:sink:a:0 m:sink:m:1 k:source:k:0", "channel_count=2", "k",
       "device transmitter_link_port_D, port k: \"channel_count\" 2 but only 1 audio inputs"},
  };
  for (const auto& c : cases) {
    device_maker_t d(c.type, c.ports, c.properties);
    EXPECT_EQ(error_of([&] { port_formats_get(d.port(c.port)); }), c.entries) << c.type << " " << c.port;
  }
}

TEST(signal_format, names_and_verbose_texts) {
  // Codes 0 to 4 have names; 5 and -1 stand just outside that range, one on either side, and give
  // UNKNOWN.
  const std::pair<std::int32_t, const char*> names[] = {
      {0, "floating-point"},   {1, "fixed-point"},     {2, "float-or-fixed point"}, {3, "source-dependent"},
      {4, "input-dependent"},  {5, "UNKNOWN"},         {-1, "UNKNOWN"},
  };
  for (const auto& [code, name] : names) {
    EXPECT_EQ(signal_format_name(code), name);
    EXPECT_EQ((signal_format_t::entry_t{code, nullptr, 0}.text_get(false)), name);
  }

  // The verbose text names the input by its path and prints the channel unsigned.
  device_maker_t d("forwarder_link_port", "input_1:sink:a:0 k:source:k:0 output_0:source:a:0", "channel_count=2");
  // A channel_count of 2 gives one line per channel, both following input_1. Each line starts with
  // two blanks and ends with a line break.
  EXPECT_EQ(signal_format_t(d.port("k")).formats_text_get(),
            "  input-dependent, forwarder_link_port_D/input_1, 0\n"
            "  input-dependent, forwarder_link_port_D/input_1, 1\n");
  // The number in output_0 less one is -1, which prints unsigned as 4294967295, that is 2 to the
  // power of 32 less 1.
  EXPECT_EQ(signal_format_t(d.port("output_0")).formats_text_get(),
            "  input-dependent, forwarder_link_port_D/input_1, 4294967295\n");
  // With no input the path between the commas stays empty. A single entry has neither the indent
  // nor the line break of the full text.
  EXPECT_EQ(signal_format_t(d.port("input_1")).formats.front().text_get(true), "source-dependent, , 0");
}

// Sinks are listed whatever their domain, but only with the exact type text: k is a KLOR port and
// counts, x has type "sinks" and does not.
TEST(signal_format, source_ports_list_the_sinks_and_carry_the_rate_ratio) {
  device_maker_t d("decimator", "a:sink:a:0 k:sink:k:0 x:sinks:a:1 out:source:a:0", "sample_rate_ratio=0.5");
  const signal_format_t out(d.port("out"));
  ASSERT_EQ(out.sinks.size(), 2u);
  EXPECT_EQ(out.sinks[0]->ruid, "a");
  EXPECT_EQ(out.sinks[1]->ruid, "k");
  EXPECT_EQ(out.sample_rate_ratio, 0.5);
  EXPECT_EQ(entries_text(out.formats), "floating-point:0");

  // On the same device a sink port gets no list and a ratio of 1, so the sample_rate_ratio of 0.5
  // shows on the output side alone.
  const signal_format_t in(d.port("a"));
  EXPECT_TRUE(in.sinks.empty());
  EXPECT_EQ(in.sample_rate_ratio, 1.0);

  device_maker_t plain("gain", "a:sink:a:0 out:source:a:0");
  EXPECT_EQ(signal_format_t(plain.port("out")).sample_rate_ratio, 1.0);
}

// GoogleTest builds a fixture for each test, so com is set up before the test body and released
// after it, and covers the latency calls made in between.
class latency : public ::testing::Test {
 protected:
  com_scope_t com;
};

// delay_vector gives the vector size and delay_alignment its delay times that, 3 * 16 = 48. A
// delay that is missing or no number counts as 0. For -1 the product is 4294967295 * 2, which cut
// to 32 bits is 4294967294 and reads as -2 when signed. With scripts, 48000 / 1000 + 16 = 64, and
// 22050.25 * 4 = 88201 shows that the fraction of the rate is kept. A null result counts as 0 and
// still replaces the 16 that delay_vector would give.
TEST_F(latency, script_or_built_in_rule) {
  const struct {
    const char* type;
    const char* properties;
    double sample_rate;
    std::int32_t vector_size;
    std::int32_t latency;
  } cases[] = {
      {"gain", "", 48000, 16, 0},
      {"delay_vector", "", 48000, 16, 16},
      {"delay_alignment", "delay=3", 48000, 16, 48},
      {"delay_alignment", "", 48000, 16, 0},
      {"delay_alignment", "delay=many", 48000, 8, 0},
      {"delay_alignment", "delay=-1", 48000, 2, -2},  // unsigned arithmetic wraps
      // The script wins over the type's rule and sees the system's rate and vector size.
      {"delay_alignment", "delay=3;latency_script=sr_sys / 1000 + vs_sys", 48000, 16, 64},
      {"gain", "latency_script=sr_sys * 4", 22050.25, 8, 88201},
      {"delay_vector", "latency_script=null", 48000, 16, 0},
      {"gain", "latency_script=vs_sys == 16.0 ? 1 : 2", 48000, 16, 1},
  };
  for (const auto& c : cases) {
    device_maker_t d(c.type, "", c.properties);
    EXPECT_EQ(device_latency_get(d.device, c.sample_rate, c.vector_size), c.latency) << c.type << " " << c.properties;
  }
}

// Latency scripts come with the design: each runs within its own time-out and all of a compile
// within a total; running out names the device, and the time a script took counts.
TEST_F(latency, scripts_run_within_their_time_out_and_the_compile_total) {
  device_maker_t endless("gain", "", "latency_script=while (true) {}");
  // The time-out of 100 ms lies far below the total of 10000 ms, so it is the time-out that stops
  // the script and that the message names.
  ox::pdd::latency_budget_t budget{100, 10000};
  EXPECT_EQ(error_of([&] { device_latency_get(endless.device, 48000, 8, budget); }),
            "latency script of device 'gain_D' ran longer than its time-out of 100 ms");
  EXPECT_GE(budget.used_ms, 100.0);

  // A script's time counts towards the total; one that the rest of the total cannot hold runs out
  // of it, and then nothing starts. The total is set from the time used, whatever the load.
  device_maker_t slow("gain", "", "latency_script=(function (t) { while (Date.now() - t < 200) {} return 3 })(Date.now())");
  ox::pdd::latency_budget_t total{1000, 60000};
  EXPECT_EQ(device_latency_get(slow.device, 48000, 8, total), 3);
  EXPECT_GE(total.used_ms, 190.0);  // the script's clock has whole milliseconds
  // Leaves about 100 ms, less than the 200 the script needs but more than nothing, so the next
  // call starts and is stopped midway.
  total.total_ms = static_cast<std::int32_t>(total.used_ms) + 100;
  const std::string spent = "latency scripts ran longer than their total of " + std::to_string(total.total_ms) +
                            " ms for one compile (at device 'gain_D')";
  EXPECT_EQ(error_of([&] { device_latency_get(slow.device, 48000, 8, total); }), spent);
  // The stopped run is charged as well and has used up the rest, so the call after it has no time
  // left and gives the same message.
  EXPECT_GE(total.used_ms, total.total_ms);
  EXPECT_EQ(error_of([&] { device_latency_get(slow.device, 48000, 8, total); }), spent);
}

// The scripts fail in three ways: one does not parse, one reads an unknown name, and one yields a
// text that is no number.
TEST_F(latency, script_failures_carry_the_engine_text) {
  for (const char* script : {"1 +", "no_such_variable", "'many'"}) {
    device_maker_t d("gain", "", std::string("latency_script=") + script);
    const std::string error = error_of([&] { device_latency_get(d.device, 48000, 8); });
    // rfind from position 0 tests for the prefix alone. What follows is the engine's own wording,
    // which is printed on failure but not compared.
    EXPECT_EQ(error.rfind("ox::script::engine_t::eval: ", 0), 0u) << script << ": " << error;
  }
}

}  // namespace
