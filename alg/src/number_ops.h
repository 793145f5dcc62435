// The operators and numeric built-ins on numbers, shared by both ways a program runs: on numbers
// that carry their type, and on plain ints and floats whose types a specialised program knows.
// They repeat, for numbers, the value operations of value.cpp; the tests compare both on a table
// of cases.
#pragma once

#include <cfloat>
#include <climits>
#include <cmath>
#include <cstdint>

#include "ox/exception.h"
#include "program.h"

namespace ox::alg::numbers {

// ---- ints and floats

// Int arithmetic wraps around in 32-bit two's complement.
inline int wrap(std::int64_t x) { return static_cast<int>(static_cast<std::uint32_t>(x)); }

// A double beyond the float range becomes an infinity instead of an undefined conversion.
inline float from_double(double x) {
  if (x > FLT_MAX) return HUGE_VALF;
  if (x < -FLT_MAX) return -HUGE_VALF;
  return static_cast<float>(x);
}

inline int negate_int(int i) { return wrap(-static_cast<std::int64_t>(i)); }
inline int abs_int(int i) { return i < 0 ? negate_int(i) : i; }

inline int divide_int(int l, int r) {
  if (r == 0) throw exception_t("divide by zero");
  if (l == INT_MIN && r == -1) throw exception_t("divide overflow");
  return l / r;
}

inline float divide_float(float l, float r) {
  if (r == 0.0f) throw exception_t("divide by zero");
  return l / r;
}

inline int modulo_int(int a, int b) {
  if (b == 0) throw exception_t("modulo by zero");
  if (a == INT_MIN && b == -1) throw exception_t("modulo overflow");
  return a % b;
}

inline int shift_left_int(int l, int r) { return static_cast<int>(static_cast<std::uint32_t>(l) << (r & 31)); }
inline int shift_right_int(int l, int r) { return l >> (r & 31); }

// The built-ins of one float argument, computed in double.
inline float math(numeric_builtin_t builtin, float x) {
  const double d = static_cast<double>(x);
  switch (builtin) {
    case numeric_builtin_t::sqrt: return from_double(std::sqrt(d));
    case numeric_builtin_t::sin: return from_double(std::sin(d));
    case numeric_builtin_t::cos: return from_double(std::cos(d));
    case numeric_builtin_t::tan: return from_double(std::tan(d));
    case numeric_builtin_t::log: return from_double(std::log(d));
    case numeric_builtin_t::log10: return from_double(std::log10(d));
    case numeric_builtin_t::floor: return from_double(std::floor(d));
    case numeric_builtin_t::ceil: return from_double(std::ceil(d));
    default: return 0.0f;
  }
}

inline bool is_math(numeric_builtin_t builtin) {
  return builtin >= numeric_builtin_t::sqrt && builtin <= numeric_builtin_t::ceil;
}

inline float pow_float(float a, float b) {
  return from_double(std::pow(static_cast<double>(a), static_cast<double>(b)));
}

inline float quad_float(float a, float b, float c) {
  const float d = b * b - (a * 4.0f) * c;
  if (d < 0.0f) throw exception_t("quadratic -- non-real result");
  const float r = static_cast<float>(std::sqrt(static_cast<double>(d)));
  return (r - b) / (a + a);
}

// ---- numbers that carry their type

using num_t = program_t::number_t;

// A number has the field of its type set; int_of and float_of give the other view as
// value_t::int_get and float_get do.
inline int int_of(const num_t& n) { return n.type == value_t::type_int ? n.i : float_to_int(n.f); }
inline float float_of(const num_t& n) { return n.type == value_t::type_int ? static_cast<float>(n.i) : n.f; }
inline num_t make_int(int i) {
  num_t n{value_t::type_int, {0}};
  n.i = i;
  return n;
}
inline num_t make_float(float f) {
  num_t n{value_t::type_float, {0}};
  n.f = f;
  return n;
}
inline num_t make_bool(bool b) { return make_int(b ? 1 : 0); }

inline bool both_int(const num_t& l, const num_t& r) { return (l.type | r.type) == value_t::type_int; }

// Int arithmetic on two ints; any float operand makes it float arithmetic.
template <class Int, class Float>
inline num_t arithmetic(const num_t& l, const num_t& r, Int on_ints, Float on_floats) {
  if (both_int(l, r)) return make_int(wrap(on_ints(static_cast<std::int64_t>(l.i), static_cast<std::int64_t>(r.i))));
  return make_float(on_floats(float_of(l), float_of(r)));
}

// Comparisons in the promoted type, giving ints.
template <class Test>
inline num_t compare(const num_t& l, const num_t& r, Test test) {
  if (both_int(l, r)) return make_bool(test(l.i, r.i));
  return make_bool(test(float_of(l), float_of(r)));
}

inline num_t divide(const num_t& l, const num_t& r) {
  if (both_int(l, r)) return make_int(divide_int(l.i, r.i));
  return make_float(divide_float(float_of(l), float_of(r)));
}

// max and min give the chosen argument, with its type.
inline num_t call(numeric_builtin_t builtin, const num_t* a) {
  switch (builtin) {
    case numeric_builtin_t::abs:
      return a[0].type == value_t::type_float ? make_float(std::fabs(a[0].f)) : make_int(abs_int(a[0].i));
    case numeric_builtin_t::max:
      return compare(a[1], a[0], [](auto x, auto y) { return x > y; }).i ? a[1] : a[0];
    case numeric_builtin_t::min:
      return compare(a[1], a[0], [](auto x, auto y) { return x < y; }).i ? a[1] : a[0];
    case numeric_builtin_t::pow: return make_float(pow_float(float_of(a[0]), float_of(a[1])));
    case numeric_builtin_t::quad: return make_float(quad_float(float_of(a[0]), float_of(a[1]), float_of(a[2])));
    case numeric_builtin_t::none: return make_int(0);
    default: return make_float(math(builtin, float_of(a[0])));
  }
}

}  // namespace ox::alg::numbers
