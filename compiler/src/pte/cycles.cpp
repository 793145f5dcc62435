/*
 * Names the cycle counters and adds one set to another, counter by counter, returning the target
 * for chaining.
 */
#include "ox/pte/cycles.h"

namespace ox::pte {

const std::array<const char*, cycles_t::count> cycles_t::names = {
    "proc_signal", "proc_parameter", "xfer_ep_parameter", "xfer_ep_parameter_oh", "xfer_ep_signal", "xfer_ep_signal_oh"};

cycles_t& cycles_t::operator+=(const cycles_t& other) {
  for (int i = 0; i < count; ++i) counters[i] += other.counters[i];
  return *this;
}

}  // namespace ox::pte
