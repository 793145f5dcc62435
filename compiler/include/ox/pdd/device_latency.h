// How many samples a device delays its signal, for the delay passes.
#pragma once

#include <cstdint>

namespace ox::pdd {

class device_t;

// What latency scripts may take. They come with the design and are expressions: each gets a short
// time-out, and all the scripts of one compile share a total.
struct latency_budget_t {
  std::int32_t script_ms = 1000;
  std::int32_t total_ms = 20000;
  double used_ms = 0.0;  // by the scripts run so far
};

// A device with the property "latency_script" runs it in a fresh JScript engine after
// "var sr_sys=<sample rate>" and "var vs_sys=<vector size>", both written with six decimals in the
// C locale; its value is the latency, null counting as 0. Without a script, a "delay_vector"
// delays one vector, a "delay_alignment" its unsigned "delay" vectors, anything else nothing.
// Script failures throw ox::exception_t "ox::script::engine_t::eval: <reason>" (or "...::add: "
// for the two declarations); a script that runs out of time throws "latency script of device
// '<path>' ran longer than its time-out of <n> ms", and one that the budget's total leaves no
// time for "latency scripts ran longer than their total of <n> ms for one compile (at device
// '<path>')". The time a script took counts against the total. COM must be initialised on the
// thread.
std::int32_t device_latency_get(const device_t& device, double sample_rate, std::int32_t vector_size,
                                latency_budget_t& budget);
// The device alone, with a budget of its own.
std::int32_t device_latency_get(const device_t& device, double sample_rate, std::int32_t vector_size);

}  // namespace ox::pdd
