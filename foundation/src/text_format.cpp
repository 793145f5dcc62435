/*
 * Builds strings from printf-style formats, either cut at 511 characters or at full length, and
 * converts between int and text.
 */
#include "ox/text.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>

namespace ox {

namespace {

std::string vformat_512(const char* format, va_list args) {
  char buffer[512];
  int n = std::vsnprintf(buffer, sizeof buffer, format, args);
  if (n < 0) return std::string();
  // Longer output was cut by vsnprintf to 511 characters and a terminator, so n serves only to
  // detect an error.
  return std::string(buffer);
}

}  // namespace

std::string format(const char* format, ...) {
  va_list args;
  va_start(args, format);
  std::string text = vformat_512(format, args);
  va_end(args);
  return text;
}

std::string& format_to(std::string& out, const char* format, ...) {
  va_list args;
  va_start(args, format);
  // The text is complete before out changes, so an argument may point into out.
  out = vformat_512(format, args);
  va_end(args);
  return out;
}

std::ostream& format_to_stream(std::ostream& out, const char* format, ...) {
  va_list args;
  va_start(args, format);
  out << vformat_512(format, args);
  va_end(args);
  return out;
}

std::string vformat_full(const char* format, va_list args) {
  va_list measure;
  // Measuring uses up a va_list, so it works on a copy and args stays fresh for the second pass.
  va_copy(measure, args);
  int n = std::vsnprintf(nullptr, 0, format, measure);
  va_end(measure);
  if (n <= 0) return std::string();
  std::string text(static_cast<std::size_t>(n), '\0');
  std::vsnprintf(text.data(), text.size() + 1, format, args);
  return text;
}

std::string format_full(const char* format, ...) {
  va_list args;
  va_start(args, format);
  std::string text = vformat_full(format, args);
  va_end(args);
  return text;
}

// Skips leading space and ignores what follows the digits: " 42abc" gives 42, while "-" and "abc"
// give default_value.
int to_int(const std::string& text, int default_value) {
  std::size_t i = 0;
  while (i < text.size() && is_space(text[i])) ++i;
  std::size_t digits = i;
  if (digits < text.size() && (text[digits] == '-' || text[digits] == '+')) ++digits;
  if (digits >= text.size() || text[digits] < '0' || text[digits] > '9') return default_value;
  errno = 0;
  long long value = std::strtoll(text.c_str() + i, nullptr, 10);
  // strtoll stops at the long long limits, so even a 30-digit number ends up at INT_MAX or
  // INT_MIN.
  if (value > INT_MAX) return INT_MAX;
  if (value < INT_MIN) return INT_MIN;
  return static_cast<int>(value);
}

}  // namespace ox

namespace app {
std::string int_to_string(int value) { return std::to_string(value); }
}  // namespace app
