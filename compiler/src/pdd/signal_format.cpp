/*
 * Works out the number format of a port's signal, as entries that either name a format or say what
 * it depends on. port_formats_get tests the device's type text first and its port kind after that,
 * and helpers build the entries for devices that pass signals through, pack them or unpack them.
 * An input-dependent entry names the input port and channel to follow; the dependence is recorded
 * here, not resolved. signal_format_t adds a source port's sibling sinks and the sample rate
 * ratio.
 */
#include "ox/pdd/signal_format.h"

#include "ox/exception.h"
#include "ox/pdd/convert.h"
#include "ox/pdd/model.h"
#include "ox/pdd/port_kind.h"
#include "ox/text.h"

namespace ox::pdd {

namespace {

using entry_t = signal_format_t::entry_t;
using entries_t = std::vector<entry_t>;

bool contains(const std::string& text, const char* part) {
  return text.find(part) != std::string::npos;
}

entries_t one(std::int32_t format, port_t* input = nullptr, std::int32_t channel = 0) {
  return {entry_t{format, input, channel}};
}

// Converters, generators and monitors work fixed-point on one side only.
entries_t fixed_if(bool side) {
  return one(side ? signal_format_fixed_point : signal_format_floating_point);
}

std::string where(const port_t& port) {
  return format_full("device %s, port %s", port.device->path_get().c_str(), port.ruid.c_str());
}

// The device must have the property, as this value_get throws on a missing one.
std::int32_t channel_count_get(const device_t& device) {
  return from_string_int(device.value_get("channel_count"), 0);
}

std::vector<port_t*> audio_sinks_get(const device_t& device) {
  std::vector<port_t*> sinks;
  device.ports_get(sinks, port_domain_audio, port_type_sink, true);
  return sinks;
}

// A null domain accepts the first sink of any domain; the result is null if none matches.
port_t* first_sink_get(const device_t& device, const char* domain = nullptr) {
  for (port_t* port : device.ports)
    if (port->type == "sink" && (!domain || port->domain == domain)) return port;
  return nullptr;
}

// Receivers name their outputs "output_<n>", n counting channels from 1; no number reads as 1.
std::int32_t ruid_channel_get(const port_t& port) {
  // Seven characters, as sizeof also counts the closing zero. The prefix is skipped by length, its
  // letters are not compared.
  static constexpr std::size_t prefix = sizeof("output_") - 1;
  // Without this test, substr would throw std::out_of_range, which names no port. A ruid of
  // exactly seven characters passes and has no number.
  if (port.ruid.size() < prefix)
    throw exception_t(where(port) + ": ruid too short to hold a channel number after \"output_\"");
  const std::int32_t number = from_string_int(port.ruid.substr(prefix), 1);
  // "output_3" gives channel 2. The subtraction is unsigned because taking 1 from the lowest
  // signed value would be undefined.
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(number) - 1u);  // wraps, as 32 bits do
}

// N entries, entry i of channel i (or 0) following input (or none).
entries_t channels(std::int32_t format, std::int32_t count, port_t* input, bool numbered) {
  entries_t entries;
  for (std::int32_t i = 0; i < count; ++i) entries.push_back(entry_t{format, input, numbered ? i : 0});
  return entries;
}

// transfer_local, switch_on_off, delay_alignment: output n follows the audio input at position n.
entries_t pass_through_get(const port_t& port) {
  if (port.type == "sink") return one(signal_format_source_dependent);
  const std::vector<port_t*> sinks = audio_sinks_get(*port.device);
  // The sign is tested before the cast, which would turn -1 into a huge position. With two audio
  // inputs, only index 0 and 1 pass.
  if (port.index < 0 || static_cast<std::size_t>(port.index) >= sinks.size())
    throw exception_t(where(port) + format_full(": index %d is no position among the device's %zu audio inputs",
                                                port.index, sinks.size()));
  return one(signal_format_input_dependent, sinks[static_cast<std::size_t>(port.index)]);
}

// Transmitters pack their audio inputs, one per channel, into the bus output.
entries_t transmitter_get(const port_t& port) {
  if (port.type == "sink") return one(signal_format_source_dependent);
  const std::int32_t count = channel_count_get(*port.device);
  const std::vector<port_t*> sinks = audio_sinks_get(*port.device);
  // Guards the indexing below. Having more inputs than channels is accepted: with a count of 2 and
  // three inputs, the first two are used.
  if (count > 0 && static_cast<std::size_t>(count) > sinks.size())
    throw exception_t(where(port) + format_full(": \"channel_count\" %d but only %zu audio inputs", count,
                                                sinks.size()));
  entries_t entries;
  // Entry i follows channel 0 of input i, so the position in the list is the channel in the packed
  // output.
  for (std::int32_t i = 0; i < count; ++i)
    entries.push_back(entry_t{signal_format_input_dependent, sinks[static_cast<std::size_t>(i)], 0});
  return entries;
}

// Receivers unpack the bus input: output "output_<n>" follows channel n - 1 of the input.
entries_t receiver_get(const port_t& port, const char* input_domain) {
  if (port.type == "sink")
    return channels(signal_format_source_dependent, channel_count_get(*port.device), nullptr, true);
  port_t* input = first_sink_get(*port.device, input_domain);
  if (!input) throw exception_t("could not find matching input for transfer receive device");
  return one(signal_format_input_dependent, input, ruid_channel_get(port));
}

// Forwarders pass the whole ring on and take some channels off it.
entries_t forwarder_get(const port_t& port) {
  const device_t& device = *port.device;
  if (port.type == "sink") return channels(signal_format_source_dependent, channel_count_get(device), nullptr, true);
  port_t* input = first_sink_get(device);
  // The ring output has an entry for every channel, each following the same channel of the input.
  // Other outputs carry a single channel, chosen by the number in their ruid.
  if (contains(port.domain, "vorn_dsp_klor")) {
    if (!input) throw exception_t("could not find matching input for transfer transmit device");
    return channels(signal_format_input_dependent, channel_count_get(device), input, true);
  }
  if (!input) throw exception_t("could not find matching input for transfer forwarder device");
  return one(signal_format_input_dependent, input, ruid_channel_get(port));
}

}  // namespace

std::string signal_format_name(std::int32_t format) {
  switch (format) {
    case signal_format_floating_point: return "floating-point";
    case signal_format_fixed_point: return "fixed-point";
    case signal_format_float_or_fixed: return "float-or-fixed point";
    case signal_format_source_dependent: return "source-dependent";
    case signal_format_input_dependent: return "input-dependent";
    default: return "UNKNOWN";
  }
}

std::string signal_format_t::entry_t::text_get(bool verbose) const {
  std::string text = signal_format_name(format);
  // The channel is printed as unsigned, so -1 would show as 4294967295.
  if (verbose)
    text += ", " + (input ? input->path_get() : std::string()) + ", " +
            std::to_string(static_cast<std::uint32_t>(channel));
  return text;
}

// The formats are worked out first, which also throws for a port without a device, so the body can
// use port.device. Sinks and ratio are filled in for source ports only.
signal_format_t::signal_format_t(const port_t& port) : formats(port_formats_get(port)) {
  if (port.type != "source") return;
  for (port_t* other : port.device->ports)
    if (other->type == "sink") sinks.push_back(other);
  if (port.device->property_exists("sample_rate_ratio"))
    sample_rate_ratio = from_string_double(port.device->value_get("sample_rate_ratio", "1."));
}

std::string signal_format_t::formats_text_get() const {
  std::string text;
  for (const entry_t& entry : formats) text += "  " + entry.text_get(true) + "\n";
  return text;
}

// The first matching test decides, so the order counts: serial ports are fixed-point whatever else
// the type holds, and the port kind switch is reached only by types that no text test caught. Some
// tests look for a part of the type, others need the whole text.
std::vector<signal_format_t::entry_t> port_formats_get(const port_t& port) {
  if (!port.device) throw exception_t(format_full("port %s belongs to no device", port.ruid.c_str()));
  const std::string& type = port.device->type;
  const std::int32_t kind = port_kind_get(*port.device);
  const bool sink_side = contains(port.type, "sink");
  const bool source_side = contains(port.type, "source");

  if (kind == port_kind_receiver_serial_port || kind == port_kind_transmitter_serial_port)
    return one(signal_format_fixed_point);
  // The converter's sink side is fixed-point and its source side floating-point; the opposite
  // converter below swaps the sides.
  if (contains(type, "converter_fix_to_float")) return fixed_if(sink_side);
  if (contains(type, "converter_float_to_fix")) return fixed_if(source_side);
  if (contains(type, "converter_bit_to_word")) return fixed_if(sink_side);
  if (contains(type, "converter_word_to_bit")) return fixed_if(source_side);
  if (type == "receiver_stream") return one(signal_format_float_or_fixed);
  if (type == "transmitter_stream") return one(signal_format_source_dependent);
  if (type == "generator_PRN") return fixed_if(source_side);
  if (type == "verifier_PRN") return fixed_if(sink_side);
  if (type == "generator_test_pattern") return fixed_if(source_side);
  if (type == "monitor_test_pattern") return fixed_if(sink_side);
  if (type == "delay_fixed_point") return fixed_if(source_side || sink_side);
  if (contains(type, "varlo")) return fixed_if(source_side || sink_side);
  // These outputs take their format from the audio input at the port's own index.
  if (type == "transfer_local" || type == "switch_on_off" || type == "delay_alignment")
    return pass_through_get(port);
  switch (kind) {
    case port_kind_transmitter_external_port:
    case port_kind_transmitter_link_port: return transmitter_get(port);
    case port_kind_receiver_external_port:
    case port_kind_receiver_link_port:
    case port_kind_receiver_link_link_port: return receiver_get(port, nullptr);
    // This kind names the domain its outputs follow, so a sink of another domain listed earlier is
    // passed over.
    case port_kind_receiver_link_ext_port: return receiver_get(port, "vorn_dsp_klor");
    case port_kind_forwarder_link_port: return forwarder_get(port);
    // Devices that match nothing above count as floating-point on both sides.
    default: return one(signal_format_floating_point);
  }
}

}  // namespace ox::pdd
