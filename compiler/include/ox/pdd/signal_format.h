// The sample format each port of a device carries: floating-point, fixed-point, either, or
// taken from its source or from one of the device's inputs. The wiring check resolves and
// compares these descriptions along the links; multirate propagation reads the rate ratio.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace ox::pdd {

class port_t;

// Signal format codes.
inline constexpr std::int32_t signal_format_floating_point = 0;
inline constexpr std::int32_t signal_format_fixed_point = 1;
inline constexpr std::int32_t signal_format_float_or_fixed = 2;    // accepted by any input
inline constexpr std::int32_t signal_format_source_dependent = 3;  // takes whatever arrives
inline constexpr std::int32_t signal_format_input_dependent = 4;   // follows one of the device's inputs

// "floating-point", "fixed-point", "float-or-fixed point", "source-dependent",
// "input-dependent"; "UNKNOWN" for any other code.
std::string signal_format_name(std::int32_t format);

// The description of one port. Copies are independent; the port pointers never own.
class signal_format_t {
 public:
  struct entry_t {
    // The format's name; verbose adds ", ", the input port's path (empty without one), ", "
    // and the channel as an unsigned decimal.
    std::string text_get(bool verbose) const;

    bool operator==(const entry_t&) const = default;

    std::int32_t format = signal_format_floating_point;
    port_t* input = nullptr;  // the sink this entry follows; input-dependent entries only
    std::int32_t channel = 0;
  };

  // Formats by port_formats_get. A "source" port also lists its device's "sink" ports and takes
  // the device's "sample_rate_ratio" (read as a double; no property is 1).
  explicit signal_format_t(const port_t& port);

  // One line per entry: two blanks, the verbose entry text and a line feed.
  std::string formats_text_get() const;

  std::vector<port_t*> sinks;  // port order; empty unless the port is a "source"
  std::vector<entry_t> formats;
  double sample_rate_ratio = 1.0;
};

// The format entries of a port, one per channel position, chosen by its device's port kind and
// type text. Throws ox::exception_t when a transfer device lacks the input an entry must name:
// "could not find matching input for transfer receive device" (or "transmit" or "forwarder"),
// and, naming the port, when a port's index is no position among the device's audio inputs,
// when a transmitter has fewer audio inputs than its "channel_count", or when a receiver's
// output ruid is too short to hold a channel number after "output_". A transfer device without
// "channel_count" throws the property set's error.
std::vector<signal_format_t::entry_t> port_formats_get(const port_t& port);

}  // namespace ox::pdd
