/*
 * Implements a tagged value whose datum holds a number, a bool, an instance pointer or a
 * std::string, with type telling which one is live. Every assignment readies the storage through
 * make_text or release_text before it writes the new payload. The conversions switch on type and
 * give zero, false, null or empty text where nothing fits. Numbers and text convert in the classic
 * format whatever the global locale, and comparison goes through the same conversions.
 */
#include "odb3/value.h"

#include "odb3/instance.h"

#include <charconv>
#include <cmath>
#include <cstring>
#include <locale>
#include <set>
#include <type_traits>
#include <sstream>

namespace odb3 {
namespace {

template <class T>
T parse_number(const std::string& text) {
  // Leading blanks are skipped and reading stops at the first character that does not fit, so "12
  // px" gives 12 as an integer.
  std::istringstream in(text);
  in.imbue(std::locale::classic());
  T v{};
  // On overflow the stream stores the nearest limit and fails; returning T{} discards that, so
  // "3000000000" read as a 32-bit integer gives 0, not 2147483647.
  if (!(in >> v)) return T{};
  return v;
}

// The text a classic-locale stream gives with its default flags: decimal integers, and numbers
// as printf's %g with 6 significant digits.
template <class T>
std::string number_text(T v) {
  // The longest results, such as -2147483648 or -1.23457e-308, stay well under 32 characters, so
  // to_chars cannot run out of room.
  char buffer[32];
  std::to_chars_result end;
  if constexpr (std::is_floating_point_v<T>)
    end = std::to_chars(buffer, buffer + sizeof buffer, v, std::chars_format::general, 6);
  else
    end = std::to_chars(buffer, buffer + sizeof buffer, v);
  return std::string(buffer, end.ptr);
}

// A reference reads as a number through the instance's serial number: stable, unique in the run
// and the same width on every platform, where a pointer would not fit 32 bits.
std::int32_t reference_number(const instance_t* p) {
  return p ? static_cast<std::int32_t>(p->serial) : 0;
}

template <class T>
T truncate(double v) {
  // Out-of-range and NaN conversions are undefined in C++; clamp them to something defined.
  if (std::isnan(v)) return 0;
  if (v >= 2147483647.0) return 2147483647;
  // Written as a subtraction because 2147483648 does not fit a 32-bit int, so its negation would
  // not be an int constant.
  if (v <= -2147483648.0) return static_cast<T>(-2147483647 - 1);
  return static_cast<T>(v);
}

const std::set<std::string>& true_words() {
  static const std::set<std::string> words{"true", "yes", "1", "oui", "si"};
  return words;
}

}  // namespace

bool is_true_word(const std::string& text) {
  std::string lower = text;
  // Folds ASCII letters only, independent of locale. The whole text must match: "YES" is true,
  // while " yes" and "2" are not.
  for (char& c : lower)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return true_words().count(lower) != 0;
}

std::string to_string(std::uint32_t n) { return number_text(n); }

value_t::value_t(value_t&& other) noexcept : type(other.type) {
  // No string lives in the new object's datum yet, so it is constructed in place rather than
  // assigned. The source keeps its type and still holds a valid string.
  if (type == type_string)
    new (&datum.s) std::string(std::move(other.datum.s));
  else
    std::memcpy(static_cast<void*>(&datum), static_cast<const void*>(&other.datum), sizeof(double));
}

value_t& value_t::operator=(const value_t& other) {
  if (this == &other) return *this;
  if (other.type == type_string) {
    make_text();
    datum.s = other.datum.s;
    return *this;
  }
  // Must precede the change of type, which is the record of whether datum holds a string to
  // destroy.
  release_text();
  type = other.type;
  std::memcpy(static_cast<void*>(&datum), static_cast<const void*>(&other.datum), sizeof(double));
  return *this;
}

value_t& value_t::operator=(value_t&& other) noexcept {
  // Without this, a self-move could lose the text.
  if (this == &other) return *this;
  if (other.type == type_string) {
    make_text();
    datum.s = std::move(other.datum.s);
    return *this;
  }
  release_text();
  type = other.type;
  std::memcpy(static_cast<void*>(&datum), static_cast<const void*>(&other.datum), sizeof(double));
  return *this;
}

value_t& value_t::assign(int v) {
  release_text();
  type = type_int;
  datum.i = v;
  return *this;
}
value_t& value_t::assign(float v) {
  release_text();
  type = type_float;
  datum.f = v;
  return *this;
}
value_t& value_t::assign(double v) {
  release_text();
  type = type_double;
  datum.d = v;
  return *this;
}
value_t& value_t::assign(const std::string& v) {
  make_text();
  datum.s = v;
  return *this;
}
value_t& value_t::assign(instance_t* v) {
  release_text();
  type = type_instance;
  datum.p = v;
  return *this;
}
value_t& value_t::assign(bool v) {
  release_text();
  type = type_bool;
  datum.b = v ? 1 : 0;
  return *this;
}

std::int32_t value_t::converted_int() const {
  switch (type) {
    case type_int: return datum.i;
    // Fractions are cut towards zero and large values clamp: 2.9 gives 2, 1e10 gives 2147483647.
    case type_float: return truncate<std::int32_t>(datum.f);
    case type_double: return truncate<std::int32_t>(datum.d);
    case type_string: return parse_number<std::int32_t>(datum.s);
    case type_instance: return reference_number(datum.p);
    case type_bool: return datum.b != 0 ? 1 : 0;
    default: return 0;
  }
}

float value_t::get_float() const {
  switch (type) {
    // A float holds integers exactly only up to 16777216, so 16777217 reads as 16777216.
    case type_int: return static_cast<float>(datum.i);
    case type_float: return datum.f;
    case type_double: return static_cast<float>(datum.d);
    case type_string: return parse_number<float>(datum.s);
    case type_instance: return static_cast<float>(reference_number(datum.p));
    case type_bool: return datum.b != 0 ? 1.0f : 0.0f;
    default: return 0.0f;
  }
}

double value_t::converted_double() const {
  switch (type) {
    case type_int: return datum.i;
    case type_float: return datum.f;
    case type_double: return datum.d;
    case type_string: return parse_number<double>(datum.s);
    case type_instance: return reference_number(datum.p);
    case type_bool: return datum.b != 0 ? 1.0 : 0.0;
    default: return 0.0;
  }
}

std::string value_t::get_string() const {
  switch (type) {
    case type_int: return number_text(datum.i);
    case type_float: return number_text(datum.f);
    // Six significant digits do not round-trip: 1234567.0 becomes "1.23457e+06", which parses back
    // as 1234570.
    case type_double: return number_text(datum.d);
    case type_string: return datum.s;
    case type_instance: return number_text(reference_number(datum.p));
    case type_bool: return datum.b != 0 ? "true" : "false";
    default: return std::string();
  }
}

instance_t* value_t::get_instance() const { return type == type_instance ? datum.p : nullptr; }

bool value_t::get_bool() const {
  switch (type) {
    case type_int: return datum.i != 0;
    case type_float: return datum.f != 0.0f;  // NaN != 0 holds, so NaN reads as true
    case type_double: return datum.d != 0.0;
    case type_string: return is_true_word(datum.s);
    case type_instance: return datum.p != nullptr;
    case type_bool: return datum.b != 0;
    default: return false;
  }
}

// Converts other to this value's type, so the result depends on the side: int 1 equals double 1.5,
// which truncates to 1, but double 1.5 does not equal int 1.
bool value_t::converted_equals(const value_t& other) const {
  switch (type) {
    case type_void: return other.type == type_void;
    case type_int: return other.get_int() == datum.i;
    case type_float: return other.get_float() == datum.f;
    case type_double: return other.get_double() == datum.d;
    case type_string: return other.type == type_string ? other.datum.s == datum.s : other.get_string() == datum.s;
    // A value that is not an instance yields null here, so a null reference equals it whatever it
    // holds.
    case type_instance: return other.get_instance() == datum.p;
    case type_bool: return other.get_bool() == (datum.b != 0);
    default: return false;
  }
}

}  // namespace odb3
