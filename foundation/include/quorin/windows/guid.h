// 128-bit identifiers with the 36-character text form 8-4-4-4-12, written in lower case and
// read in either case.
#pragma once

#include "plat/types.h"

#include <cstddef>
#include <functional>
#include <string>

namespace quorin::windows {

// True when every character is a hexadecimal digit; true for the empty text.
bool is_hex_string(const std::string& text);

class guid_t {
public:
  // A new identifier; throws windows_exception_t "Could not get guid." when none can be had.
  guid_t();
  explicit guid_t(const GUID& value) : value_(value) {}
  guid_t(const guid_t&) = default;
  virtual ~guid_t() = default;

  guid_t& operator=(const guid_t&) = default;
  // Validates the text (precondition_exception_t "Guid string is not valid.") and parses it.
  guid_t& operator=(const std::string& text);

  bool operator==(const guid_t& other) const { return value_ == other.value_; }

  std::string to_string() const;
  const GUID& value() const { return value_; }

  static bool is_valid_string(const std::string& text);
  static void require_valid_string(const std::string& function, const std::string& text);
  // Reads a validated text; does not validate.
  void parse(const std::string& text);

private:
  GUID value_{};
};

// The string hash of the lower-case text form.
std::size_t hash_value(const guid_t& guid);

}  // namespace quorin::windows

template <>
struct std::hash<quorin::windows::guid_t> {
  std::size_t operator()(const quorin::windows::guid_t& guid) const { return quorin::windows::hash_value(guid); }
};
