/*
 * Converts a value_t between int, float and string and computes the operators of the expression
 * language on it. Binary arithmetic and comparison take the higher of the two operand types
 * through promoted(), read both operands with the getter of that type and wrap the result in a new
 * value_t. Modulo, shifts, bit and logical operators skip this step and work on int_get().
 * Operands are never changed; refused types and divisions throw exception_t.
 */
#include "ox/alg/value.h"

#include <cfloat>
#include <cmath>
#include <climits>
#include <cstdint>
#include <ostream>

#include "ox/alg/number_text.h"
#include "ox/exception.h"

namespace ox::alg {
namespace {

float double_to_float(double x) {
  // A double beyond the float range becomes an infinity instead of an undefined conversion.
  if (x > FLT_MAX) return HUGE_VALF;
  if (x < -FLT_MAX) return -HUGE_VALF;
  // A NaN fails both tests above and is still a NaN after the cast.
  return static_cast<float>(x);
}

// Int arithmetic wraps around in 32-bit two's complement.
int wrap(std::int64_t x) { return static_cast<int>(static_cast<std::uint32_t>(x)); }

// Relies on the type numbers rising from int over float to string, so an int with a float computes
// as float, and one string makes both operands strings.
std::int32_t promoted(const value_t& l, const value_t& r) {
  return l.type_get() > r.type_get() ? l.type_get() : r.type_get();
}

bool known_type(std::int32_t type) { return type >= value_t::type_int && type <= value_t::type_string; }

}  // namespace

value_t::value_t(double x) : value_t(double_to_float(x)) {}

// A string reads as 0, and a large int may be rounded: 16777217 gives 16777216.
float value_t::float_get() const {
  switch (type_) {
    case type_float: return float_;
    case type_int: return static_cast<float>(int_);
    default: return 0.0f;
  }
}

// The 0 for strings is what lets modulo, shifts, bit and logical operators take them without a
// type check.
int value_t::int_get() const {
  switch (type_) {
    case type_int: return int_;
    case type_float: return float_to_int(float_);
    default: return 0;
  }
}

std::string value_t::string_get(bool scientific, int precision) const {
  switch (type_) {
    case type_string: return text_;
    case type_int: return format_int(int_);
    case type_float: return format_float(float_, scientific, precision);
    default: return std::string();
  }
}

std::ostream& operator<<(std::ostream& out, const value_t& value) {
  if (value.is_int()) return out << "(i) " << value.int_get();
  if (value.is_float()) return out << "(f) " << format_float(value.float_get());
  return out << "(s) " << value.string_get();
}

value_t negate(const value_t& v) {
  // Negated in 64 bits, because -INT_MIN does not fit an int; wrap() brings it back to INT_MIN.
  if (v.is_int()) return value_t(wrap(-static_cast<std::int64_t>(v.int_get())));
  if (v.is_float()) return value_t(-v.float_get());
  throw exception_t("operator unary '-' -- illegal type");
}

value_t positive(const value_t& v) {
  if (v.is_int()) return value_t(v.int_get());
  if (v.is_float()) return value_t(v.float_get());
  throw exception_t("operator unary '+' -- illegal type");
}

value_t logical_not(const value_t& v) { return value_t(v.int_get() == 0); }

value_t complement(const value_t& v) {
  if (!v.is_int()) throw exception_t("operator '~' -- illegal type");
  return value_t(~v.int_get());
}

value_t multiply(const value_t& l, const value_t& r) {
  switch (promoted(l, r)) {
    // The 64-bit product avoids signed overflow: 65536 * 65536 is 2^32, whose low 32 bits are 0.
    case value_t::type_int: return value_t(wrap(static_cast<std::int64_t>(l.int_get()) * r.int_get()));
    case value_t::type_float: return value_t(l.float_get() * r.float_get());
    default: throw exception_t("operator '*' -- illegal type");
  }
}

value_t divide(const value_t& l, const value_t& r) {
  switch (promoted(l, r)) {
    case value_t::type_int: {
      if (r.int_get() == 0) throw exception_t("divide by zero");
      // The one quotient that does not fit in 32 bits; the processor traps on it.
      if (l.int_get() == INT_MIN && r.int_get() == -1) throw exception_t("divide overflow");
      // Truncates toward zero: 1 / 4 is 0 and -7 / 2 is -3.
      return value_t(l.int_get() / r.int_get());
    }
    case value_t::type_float:
      if (r.float_get() == 0.0f) throw exception_t("divide by zero");
      return value_t(l.float_get() / r.float_get());
    default: throw exception_t("operator '/' -- illegal type");
  }
}

// Stays in ints without promotion, so a string on the right counts as 0 and throws. The result
// takes the sign of the left operand: -7 % 3 is -1.
value_t modulo(const value_t& l, const value_t& r) {
  if (r.int_get() == 0) throw exception_t("modulo by zero");
  // INT_MIN % -1 traps on the processor like the division it is computed with.
  if (l.int_get() == INT_MIN && r.int_get() == -1) throw exception_t("modulo overflow");
  return value_t(l.int_get() % r.int_get());
}

value_t add(const value_t& l, const value_t& r) {
  switch (promoted(l, r)) {
    case value_t::type_int: return value_t(wrap(static_cast<std::int64_t>(l.int_get()) + r.int_get()));
    case value_t::type_float: return value_t(l.float_get() + r.float_get());
    // One string is enough to concatenate: 'a' + 1 gives "a1".
    case value_t::type_string: return value_t(l.string_get() + r.string_get());
    default: throw exception_t("operator binary '+' -- illegal type");
  }
}

value_t subtract(const value_t& l, const value_t& r) {
  switch (promoted(l, r)) {
    case value_t::type_int: return value_t(wrap(static_cast<std::int64_t>(l.int_get()) - r.int_get()));
    case value_t::type_float: return value_t(l.float_get() - r.float_get());
    default: throw exception_t("operator binary '-' -- illegal type");
  }
}

// Shift counts use their low five bits, as the processor does.
value_t shift_left(const value_t& l, const value_t& r) {
  // Shifts an unsigned copy, since moving bits into the sign of an int could overflow. A count of
  // 33 becomes 33 & 31 = 1, so 1 << 33 gives 2.
  return value_t(static_cast<int>(static_cast<std::uint32_t>(l.int_get()) << (r.int_get() & 31)));
}

value_t shift_right(const value_t& l, const value_t& r) { return value_t(l.int_get() >> (r.int_get() & 31)); }

namespace {

// Three-way comparison in the promoted type; strings compare byte-wise.
template <class Test>
value_t compare(const value_t& l, const value_t& r, Test test) {
  // Mixed operands are converted before the test: 10 against '9' compares "10" with "9", and 10 is
  // then the lesser because '1' sorts before '9'.
  switch (promoted(l, r)) {
    case value_t::type_int: return value_t(test(l.int_get(), r.int_get()));
    case value_t::type_float: return value_t(test(l.float_get(), r.float_get()));
    default: return value_t(test(l.string_get(), r.string_get()));
  }
}

}  // namespace

value_t less(const value_t& l, const value_t& r) {
  return compare(l, r, [](const auto& a, const auto& b) { return a < b; });
}
value_t less_equal(const value_t& l, const value_t& r) {
  return compare(l, r, [](const auto& a, const auto& b) { return a <= b; });
}
value_t greater(const value_t& l, const value_t& r) {
  return compare(l, r, [](const auto& a, const auto& b) { return a > b; });
}
value_t greater_equal(const value_t& l, const value_t& r) {
  return compare(l, r, [](const auto& a, const auto& b) { return a >= b; });
}

// compare() has no case that throws and would treat an unknown type as text, so the type is
// checked first.
value_t equal(const value_t& l, const value_t& r) {
  if (!known_type(promoted(l, r))) throw exception_t("operator '==' -- illegal type");
  return compare(l, r, [](const auto& a, const auto& b) { return a == b; });
}

value_t not_equal(const value_t& l, const value_t& r) {
  if (!known_type(promoted(l, r))) throw exception_t("operator '!=' -- illegal type");
  return compare(l, r, [](const auto& a, const auto& b) { return a != b; });
}

value_t bit_and(const value_t& l, const value_t& r) { return value_t(l.int_get() & r.int_get()); }
value_t bit_or(const value_t& l, const value_t& r) { return value_t(l.int_get() | r.int_get()); }
value_t bit_xor(const value_t& l, const value_t& r) { return value_t(l.int_get() ^ r.int_get()); }
// Both operands are already computed when this runs, so the && saves only a conversion, not an
// evaluation.
value_t logical_and(const value_t& l, const value_t& r) { return value_t(l.int_get() != 0 && r.int_get() != 0); }
value_t logical_or(const value_t& l, const value_t& r) { return value_t(l.int_get() != 0 || r.int_get() != 0); }

}  // namespace ox::alg
