#include "ox/pdd/device_latency.h"

#include <charconv>
#include <cmath>
#include <chrono>

#include "ox/exception.h"
#include "ox/pdd/convert.h"
#include "ox/pdd/model.h"
#include "ox/script/engine.h"

namespace ox::pdd {

namespace {

// "var <name>=%f" without the locale: to_chars never uses a decimal comma.
std::string declaration(const char* name, double value) {
  char digits[400];  // the largest double in fixed notation with six decimals fits
  const auto result = std::to_chars(digits, digits + sizeof digits, value, std::chars_format::fixed, 6);
  return std::string("var ") + name + "=" + std::string(digits, result.ptr);
}

std::int32_t script_latency_get(const device_t& device, double sample_rate, std::int32_t vector_size,
                                latency_budget_t& budget) {
  const std::string path = device.path_get();
  const double left = budget.total_ms - budget.used_ms;
  const auto total_spent = [&] {
    return exception_t("latency scripts ran longer than their total of %d ms for one compile (at device '%s')",
                       budget.total_ms, path.c_str());
  };
  if (left < 1.0) throw total_spent();
  // The script's own time-out, or what the total leaves when that is less, in whole milliseconds
  // up: a script cut short of the total would be said to have run out of it.
  const bool own = left >= budget.script_ms;
  const std::int32_t timeout = own ? budget.script_ms : static_cast<std::int32_t>(std::ceil(left));

  const auto start = std::chrono::steady_clock::now();
  const auto took = [&] {
    const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    budget.used_ms += ms;
    return ms;
  };
  try {
    script::engine_t engine("JScript");
    engine.timeout_set(timeout);
    engine.add(declaration("sr_sys", sample_rate));
    engine.add(declaration("vs_sys", static_cast<double>(vector_size)));
    const std::int32_t latency = engine.eval(device.value_get("latency_script"), 0);
    took();
    return latency;
  } catch (const exception_t&) {
    if (took() < timeout) throw;
    if (!own) throw total_spent();
    throw exception_t("latency script of device '%s' ran longer than its time-out of %d ms", path.c_str(), timeout);
  }
}

}  // namespace

std::int32_t device_latency_get(const device_t& device, double sample_rate, std::int32_t vector_size) {
  latency_budget_t budget;
  return device_latency_get(device, sample_rate, vector_size, budget);
}

std::int32_t device_latency_get(const device_t& device, double sample_rate, std::int32_t vector_size,
                                latency_budget_t& budget) {
  if (device.property_exists("latency_script")) return script_latency_get(device, sample_rate, vector_size, budget);
  if (device.type == "delay_vector") return vector_size;
  if (device.type == "delay_alignment") {
    // Unsigned arithmetic, so a large "delay" wraps instead of overflowing.
    const std::uint32_t delay = from_string_unsigned(device.value_get("delay", "0"));
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(vector_size) * delay);
  }
  return 0;
}

}  // namespace ox::pdd
