// Number scanning and formatting of the expression language, fixed to the C locale whatever the
// process locale is, so that texts read and written by the language never change with the user.
#pragma once

#include <string>
#include <string_view>

namespace ox::alg {

// As the C conversion "%i": leading white space, an optional sign, then "0x"/"0X" hexadecimal, a
// leading "0" octal, or decimal; the longest valid prefix counts ("08" is 0, "0x" is 0). Values
// beyond 32 bits wrap modulo 2^32, so "0xFFFFFFFF" is -1. False when no digit converts.
bool scan_int(std::string_view text, int& out);

// As the C conversion "%f" into a single-precision float: the longest valid prefix counts ("1.5e"
// is 1.5). Overflow gives an infinity, underflow zero. False when no digit converts.
bool scan_float(std::string_view text, float& out);

std::string format_int(int value);

// The stream conversion of a single-precision number: general notation with six significant
// digits (as "%g"); scientific with `precision` digits after the point (six when 0); fixed with
// `precision` digits after the point when not scientific and precision is not 0.
std::string format_float(float value, bool scientific = false, int precision = 0);

}  // namespace ox::alg
