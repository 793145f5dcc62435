// The one value type of the expression language: an int, a single-precision float or a string,
// with the operator semantics every expression is evaluated with.
#pragma once

#include <cstdint>
#include <iosfwd>
#include <string>
#include <utility>

namespace ox::alg {

class value_t {
public:
  // Type codes; their numeric order is the promotion order.
  enum : std::int32_t { type_int = 0, type_float = 1, type_string = 2 };

  value_t() = default;  // the int 0
  value_t(bool b) : int_(b ? 1 : 0), float_(b ? 1.0f : 0.0f) {}
  value_t(int i) : int_(i), float_(static_cast<float>(i)) {}
  value_t(long i) : value_t(static_cast<int>(i)) {}
  value_t(float x);
  value_t(double x);
  value_t(std::string s) : text_(std::move(s)), type_(type_string) {}
  value_t(const char* s) : value_t(std::string(s)) {}

  // Makes the value the int or the float, as the constructors do, without making a new value.
  void assign(int i) {
    int_ = i;
    float_ = static_cast<float>(i);
    type_ = type_int;
    text_.clear();
  }
  void assign(float x);

  bool is_int() const { return type_ == type_int; }
  bool is_float() const { return type_ == type_float; }
  bool is_string() const { return type_ == type_string; }
  std::int32_t type_get() const { return type_; }
  void type_set(std::int32_t type) { type_ = type; }
  void type_set_max(std::int32_t a, std::int32_t b) { type_ = a > b ? a : b; }

  float float_get() const;
  int int_get() const;
  // The text of a string, the decimal form of an int, a float in general notation (see
  // format_float for the other notations).
  std::string string_get(bool scientific = false, int precision = 0) const;

  // Truth wherever the language needs one: the int form is not 0.
  bool truth() const { return int_get() != 0; }

private:
  friend class program_t;  // reads and writes numbers without the conversions
  std::int32_t int_ = 0;
  float float_ = 0.0f;
  std::string text_;
  std::int32_t type_ = type_int;
};

// Writes "(i) 3", "(f) 1.5" or "(s) text".
std::ostream& operator<<(std::ostream& out, const value_t& value);

// A float as an int, truncated toward zero; NaN gives 0 and values beyond the int range the
// nearest int, so no float has an undefined conversion.
inline int float_to_int(float x) {
  if (x != x) return 0;
  if (x >= 2147483648.0f) return 2147483647;
  if (x <= -2147483649.0f) return -2147483647 - 1;
  return static_cast<int>(x);
}

inline value_t::value_t(float x) : int_(float_to_int(x)), float_(x), type_(type_float) {}

inline void value_t::assign(float x) {
  int_ = float_to_int(x);
  float_ = x;
  type_ = type_float;
  text_.clear();
}

// Operators. Each returns a new value and throws ox::exception_t with the operator's message on a
// type it does not take.
value_t negate(const value_t& v);
value_t positive(const value_t& v);
value_t logical_not(const value_t& v);
value_t complement(const value_t& v);
value_t multiply(const value_t& l, const value_t& r);
value_t divide(const value_t& l, const value_t& r);
value_t modulo(const value_t& l, const value_t& r);
value_t add(const value_t& l, const value_t& r);
value_t subtract(const value_t& l, const value_t& r);
value_t shift_left(const value_t& l, const value_t& r);
value_t shift_right(const value_t& l, const value_t& r);
value_t less(const value_t& l, const value_t& r);
value_t less_equal(const value_t& l, const value_t& r);
value_t greater(const value_t& l, const value_t& r);
value_t greater_equal(const value_t& l, const value_t& r);
value_t equal(const value_t& l, const value_t& r);
value_t not_equal(const value_t& l, const value_t& r);
value_t bit_and(const value_t& l, const value_t& r);
value_t bit_or(const value_t& l, const value_t& r);
value_t bit_xor(const value_t& l, const value_t& r);
value_t logical_and(const value_t& l, const value_t& r);
value_t logical_or(const value_t& l, const value_t& r);

}  // namespace ox::alg
