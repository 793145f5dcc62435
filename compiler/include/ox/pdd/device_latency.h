// How many samples a device delays its signal, for the delay passes.
#pragma once

#include <cstdint>

namespace ox::pdd {

class device_t;

// A device with the property "latency_script" runs it in a fresh JScript engine (time-out two
// minutes) after "var sr_sys=<sample rate>" and "var vs_sys=<vector size>", both written with six
// decimals in the C locale; its value is the latency, null counting as 0. Without a script, a
// "delay_vector" delays one vector, a "delay_alignment" its unsigned "delay" vectors, anything
// else nothing. Script failures throw ox::exception_t "ox::script::engine_t::eval: <reason>"
// (or "...::add: " for the two declarations). COM must be initialised on the thread.
std::int32_t device_latency_get(const device_t& device, double sample_rate, std::int32_t vector_size);

}  // namespace ox::pdd
