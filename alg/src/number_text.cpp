/*
 * Converts ints and floats to and from text independently of the process locale, so the decimal
 * point is always '.'. The scanners skip leading white space, take one optional sign and stop at
 * the first character that does not fit, ignoring the rest. They return false and leave `out`
 * untouched when no number is found. The formatters write into a buffer large enough for the
 * longest result and cut it to the length used.
 */
#include "ox/alg/number_text.h"

#include <locale.h>

#include <charconv>
#include <cstdint>
#include <cstdlib>
#include <system_error>

namespace ox::alg {
namespace {

bool is_space(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// 99 is above every base, so a single comparison with the base ends a run of digits.
int digit_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return 99;
}

// strtof of the C locale, for the texts whose value lies outside the float range.
float c_locale_strtof(const std::string& text) {
  // Created on first use and kept for the life of the process.
  static locale_t c_locale = newlocale(LC_ALL_MASK, "C", locale_t(0));
  return strtof_l(text.c_str(), nullptr, c_locale);
}

}  // namespace

// Reads the prefix as C does: "0x1F" is 31, "017" is 15 and "-12ab" is -12.
bool scan_int(std::string_view text, int& out) {
  std::size_t i = 0;
  while (i < text.size() && is_space(text[i])) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  if (i >= text.size() || digit_value(text[i]) > 9) return false;

  unsigned base = 10;
  if (text[i] == '0') {
    base = 8;
    // Without a hex digit after the x the prefix does not count, and "0x" reads as the octal 0.
    if (i + 2 < text.size() && (text[i + 1] == 'x' || text[i + 1] == 'X') && digit_value(text[i + 2]) < 16) {
      base = 16;
      i += 2;
    }
  }
  // Unsigned arithmetic wraps without undefined behaviour: "4294967295" comes out as -1.
  std::uint32_t value = 0;
  for (; i < text.size() && digit_value(text[i]) < static_cast<int>(base); ++i)
    value = value * base + static_cast<std::uint32_t>(digit_value(text[i]));
  if (negative) value = 0u - value;
  out = static_cast<int>(value);
  return true;
}

bool scan_float(std::string_view text, float& out) {
  std::size_t i = 0;
  while (i < text.size() && is_space(text[i])) ++i;
  bool negative = false;
  // std::from_chars does not accept a leading '+', so the sign is taken off here and applied at
  // the end.
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  const char* first = text.data() + i;
  const char* last = text.data() + text.size();
  float value = 0.0f;
  auto [end, error] = std::from_chars(first, last, value, std::chars_format::general);
  if (error == std::errc::invalid_argument) return false;
  // from_chars leaves `value` unset in this case; strtof supplies an infinity for "1e50" and 0 for
  // "1e-60".
  if (error == std::errc::result_out_of_range) value = c_locale_strtof(std::string(first, end));
  out = negative ? -value : value;
  return true;
}

std::string format_int(int value) {
  // The longest int, -2147483648, takes 11 characters.
  char buffer[16];
  auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
  return std::string(buffer, result.ptr);
}

// A negative precision means 6. Zero selects the general form with up to six significant digits,
// or six decimals in scientific notation. So 2.5 gives "2.50" with precision 2 and "2.5" with 0.
std::string format_float(float value, bool scientific, int precision) {
  if (precision < 0) precision = 6;
  if (precision > 1000) precision = 1000;
  // Fixed notation of the largest float has 39 integer digits.
  std::string buffer(static_cast<std::size_t>(precision) + 64, '\0');
  char* first = buffer.data();
  char* last = first + buffer.size();
  std::to_chars_result result;
  if (scientific)
    result = std::to_chars(first, last, value, std::chars_format::scientific, precision ? precision : 6);
  else if (precision != 0)
    result = std::to_chars(first, last, value, std::chars_format::fixed, precision);
  else
    result = std::to_chars(first, last, value, std::chars_format::general, 6);
  buffer.resize(static_cast<std::size_t>(result.ptr - first));
  return buffer;
}

}  // namespace ox::alg
