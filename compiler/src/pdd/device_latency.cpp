#include "ox/pdd/device_latency.h"

#include <charconv>

#include "ox/pdd/convert.h"
#include "ox/pdd/model.h"
#include "ox/script/engine.h"

namespace ox::pdd {

namespace {

constexpr std::int32_t latency_script_timeout_ms = 120000;

// "var <name>=%f" without the locale: to_chars never uses a decimal comma.
std::string declaration(const char* name, double value) {
  char digits[400];  // the largest double in fixed notation with six decimals fits
  const auto result = std::to_chars(digits, digits + sizeof digits, value, std::chars_format::fixed, 6);
  return std::string("var ") + name + "=" + std::string(digits, result.ptr);
}

}  // namespace

std::int32_t device_latency_get(const device_t& device, double sample_rate, std::int32_t vector_size) {
  if (device.property_exists("latency_script")) {
    script::engine_t engine("JScript");
    engine.timeout_set(latency_script_timeout_ms);
    engine.add(declaration("sr_sys", sample_rate));
    engine.add(declaration("vs_sys", static_cast<double>(vector_size)));
    return engine.eval(device.value_get("latency_script"), 0);
  }
  if (device.type == "delay_vector") return vector_size;
  if (device.type == "delay_alignment") {
    // Unsigned arithmetic, so a large "delay" wraps instead of overflowing.
    const std::uint32_t delay = from_string_unsigned(device.value_get("delay", "0"));
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(vector_size) * delay);
  }
  return 0;
}

}  // namespace ox::pdd
