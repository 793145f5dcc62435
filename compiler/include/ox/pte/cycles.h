// The six cycle counters of a device or DSP, in report order.
#pragma once

#include <array>
#include <cstdint>

namespace ox::pte {

struct cycles_t {
  enum counter_t : int {
    proc_signal,
    proc_parameter,
    xfer_ep_parameter,
    xfer_ep_parameter_oh,
    xfer_ep_signal,
    xfer_ep_signal_oh,
    count
  };
  // "proc_signal", "proc_parameter", "xfer_ep_parameter", "xfer_ep_parameter_oh",
  // "xfer_ep_signal", "xfer_ep_signal_oh".
  static const std::array<const char*, count> names;

  cycles_t& operator+=(const cycles_t& other);
  bool operator==(const cycles_t&) const = default;

  std::array<std::uint32_t, count> counters{};
};

}  // namespace ox::pte
