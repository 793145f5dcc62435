// Text to number and back over string streams in the "C" locale: leading white space is skipped,
// reading stops at the first character that does not fit, and trailing text is ignored.
#pragma once

#include <cstdint>
#include <string>

namespace ox {

std::string to_string_int(std::int32_t value);
// The default stream format of a double: six significant digits in fixed or exponent form,
// as in "48000", "0.666667" or "8.94785e+07".
std::string to_string_double(double value);
std::int32_t from_string_int(const std::string& text, std::int32_t default_value);
float from_string_float(const std::string& text, float default_value);
// 0 is false and 1 is true; any other number, or none, gives the default.
bool from_string_bool(const std::string& text, bool default_value);
double from_string_double(const std::string& text, double default_value);
// 0 when nothing reads; a leading minus wraps modulo 2^32.
std::uint32_t from_string_unsigned(const std::string& text);
// 0.0 when nothing reads.
double from_string_double(const std::string& text);

}  // namespace ox
