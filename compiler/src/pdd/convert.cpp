/*
 * Converts between numbers and text under the classic locale, so a decimal point stays a point
 * whatever locale the program has set. The reading functions share read, which leaves its target
 * alone on failure, and so a default passed in comes back out when the text gives no number.
 */
#include "ox/pdd/convert.h"

#include <locale>
#include <sstream>

namespace ox {

namespace {

template <class T>
bool read(const std::string& text, T& out) {
  std::istringstream in(text);
  in.imbue(std::locale::classic());
  T value{};
  in >> value;
  // Only the start of the text has to be a number: "12abc" reads as 12, while "abc" and an empty
  // text fail.
  if (in.fail()) return false;
  out = value;
  return true;
}

}  // namespace

std::string to_string_int(std::int32_t value) {
  std::ostringstream out;
  out.imbue(std::locale::classic());
  out << value;
  return out.str();
}

std::string to_string_double(double value) {
  std::ostringstream out;
  out.imbue(std::locale::classic());
  // The stream's default precision keeps six significant digits, so 0.12345678 becomes "0.123457".
  out << value;
  return out.str();
}

std::int32_t from_string_int(const std::string& text, std::int32_t default_value) {
  read(text, default_value);
  return default_value;
}

float from_string_float(const std::string& text, float default_value) {
  read(text, default_value);
  return default_value;
}

bool from_string_bool(const std::string& text, bool default_value) {
  long value = 0;
  if (!read(text, value)) return default_value;
  if (value == 0) return false;
  if (value == 1) return true;
  // A number other than 0 and 1 counts as no answer, like unreadable text.
  return default_value;
}

double from_string_double(const std::string& text, double default_value) {
  read(text, default_value);
  return default_value;
}

std::uint32_t from_string_unsigned(const std::string& text) {
  // Read wide and signed, then wrap, so "-1" gives 4294967295 whatever the library does with a
  // minus sign on an unsigned extraction.
  long long value = 0;
  if (!read(text, value)) return 0;
  return static_cast<std::uint32_t>(value);
}

double from_string_double(const std::string& text) {
  return from_string_double(text, 0.0);
}

}  // namespace ox
