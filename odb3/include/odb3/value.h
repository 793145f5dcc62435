// The tagged value through which the object database moves member data: change notifications,
// undo steps, table lookups and the plug-in interfaces all carry values of this type.
#pragma once

#include <cstdint>
#include <cstring>
#include <new>
#include <string>

namespace odb3 {

class instance_t;

// Type codes of member values; only ever compared for equality.
enum : std::int32_t {
  type_void = 145,
  type_int = 273,
  type_float = 301,
  type_double = 392,
  type_string = 411,
  type_instance = 529,
  type_bool = 634,
};

// Layout (type code, then a datum aligned for a double) is shared with plug-ins.
class value_t {
public:
  value_t() noexcept : type(type_void) {}
  value_t(int v) noexcept : type(type_int) { datum.i = v; }
  value_t(float v) noexcept : type(type_float) { datum.f = v; }
  value_t(double v) noexcept : type(type_double) { datum.d = v; }
  value_t(const std::string& v) : type(type_string) { new (&datum.s) std::string(v); }
  value_t(const char* v) : type(type_string) { new (&datum.s) std::string(v ? v : ""); }
  value_t(instance_t* v) noexcept : type(type_instance) { datum.p = v; }
  value_t(bool v) noexcept : type(type_bool) { datum.b = v; }
  value_t(const value_t& other) : type(other.type) {
    if (type == type_string)
      new (&datum.s) std::string(other.datum.s);
    else
      std::memcpy(static_cast<void*>(&datum), static_cast<const void*>(&other.datum), sizeof(double));
  }
  value_t(value_t&& other) noexcept;
  value_t& operator=(const value_t& other);
  value_t& operator=(value_t&& other) noexcept;
  ~value_t() { release_text(); }

  value_t& assign(int v);
  value_t& assign(float v);
  value_t& assign(double v);
  value_t& assign(const std::string& v);
  value_t& assign(const char* v) { return assign(std::string(v ? v : "")); }
  value_t& assign(instance_t* v);
  value_t& assign(bool v);

  // Conversions between types; none throws, none changes the value.
  std::int32_t get_int() const { return type == type_int ? datum.i : converted_int(); }
  float get_float() const;
  double get_double() const { return type == type_double ? datum.d : converted_double(); }
  std::string get_string() const;
  instance_t* get_instance() const;
  bool get_bool() const;

  // Converts the other value to this value's type and compares, so it is not symmetric.
  bool equals(const value_t& other) const {
    if (type == other.type) {
      if (type == type_int) return datum.i == other.datum.i;
      if (type == type_double) return datum.d == other.datum.d;
      if (type == type_string) return datum.s == other.datum.s;
    }
    return converted_equals(other);
  }
  bool operator==(const value_t& other) const { return equals(other); }
  bool operator!=(const value_t& other) const { return !equals(other); }

  // The text of a string value, without copying; only valid while type is type_string.
  const std::string& text() const { return datum.s; }

  std::int32_t type;
  union datum_u {
    datum_u() {}
    ~datum_u() {}
    std::int32_t i;
    float f;
    double d;
    instance_t* p;
    unsigned char b;
    std::string s;
  } datum;

private:
  std::int32_t converted_int() const;
  double converted_double() const;
  bool converted_equals(const value_t& other) const;
  void release_text() noexcept {
    if (type == type_string) datum.s.~basic_string();
  }
  void make_text() {
    if (type != type_string) {
      new (&datum.s) std::string();
      type = type_string;
    }
  }
};

static_assert(alignof(value_t) >= alignof(double));

// True when the lower-cased text is one of the words that read as true ("true", "yes", "1", ...).
bool is_true_word(const std::string& text);

// The number's decimal text.
std::string to_string(std::uint32_t n);

}  // namespace odb3
