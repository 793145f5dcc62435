/*
 * Creates Windows GUIDs and converts them to and from the 36-character text form, with hyphens and
 * no braces. Assigning text checks the layout before parsing, because the digit reader does no
 * checking itself. Output is lower case while input may be either, so text can come back in a
 * different case.
 */
#include "quorin/windows/guid.h"

#include "quorin/exception.h"

#include "plat/base.h"
#include "plat/guid.h"

#include <boost/functional/hash.hpp>
#include <cstdio>

namespace quorin::windows {

namespace {

bool is_hex_digit(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

// Needs hex digits only. Setting bit 0x20 folds upper case to lower, so 'F' gives 5 + 10 = 15.
unsigned long read_hex(const std::string& text, std::size_t begin, std::size_t end) {
  unsigned long value = 0;
  for (std::size_t i = begin; i < end; ++i) {
    char c = text[i];
    unsigned digit = c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10;
    value = value * 16 + digit;
  }
  return value;
}

// Digit groups of the text form: [begin, end).
constexpr std::size_t groups[][2] = {{0, 8},   {9, 13},  {14, 18}, {19, 21}, {21, 23}, {24, 26},
                                     {26, 28}, {28, 30}, {30, 32}, {32, 34}, {34, 36}};

}  // namespace

bool is_hex_string(const std::string& text) {
  for (char c : text)
    if (!is_hex_digit(c)) return false;
  return true;
}

guid_t::guid_t() {
  if (CoCreateGuid(&value_) != 0)
    throw windows_exception_t(QUORIN_FUNCTION, "Could not get guid.", static_cast<int>(GetLastError()));
}

// A rejected string throws before parse runs, so the old value survives.
guid_t& guid_t::operator=(const std::string& text) {
  require_valid_string(QUORIN_FUNCTION, text);
  parse(text);
  return *this;
}

std::string guid_t::to_string() const {
  char text[37];
  std::snprintf(text, sizeof text, "%08x-%04x-%04x-%02x%02x-%02x%02x%02x%02x%02x%02x", value_.Data1, value_.Data2,
                value_.Data3, value_.Data4[0], value_.Data4[1], value_.Data4[2], value_.Data4[3], value_.Data4[4],
                value_.Data4[5], value_.Data4[6], value_.Data4[7]);
  return text;
}

bool guid_t::is_valid_string(const std::string& text) {
  // The length test comes first and short-circuits, keeping the fixed indexes in range.
  if (text.size() != 36 || text[8] != '-' || text[13] != '-' || text[18] != '-' || text[23] != '-') return false;
  for (const auto& group : groups)
    for (std::size_t i = group[0]; i < group[1]; ++i)
      if (!is_hex_digit(text[i])) return false;
  return true;
}

void guid_t::require_valid_string(const std::string& function, const std::string& text) {
  if (!is_valid_string(text)) throw precondition_exception_t(function, "Guid string is not valid.");
}

void guid_t::parse(const std::string& text) {
  if (text.size() < 36) return;  // only validated text reaches here
  value_.Data1 = static_cast<DWORD>(read_hex(text, 0, 8));
  value_.Data2 = static_cast<WORD>(read_hex(text, 9, 13));
  value_.Data3 = static_cast<WORD>(read_hex(text, 14, 18));
  // Entries 0 to 2 of groups are the three leading fields, so byte i comes from entry 3 + i; the
  // table steps over the hyphen at 23.
  for (int i = 0; i < 8; ++i) value_.Data4[i] = static_cast<BYTE>(read_hex(text, groups[3 + i][0], groups[3 + i][1]));
}

// Hashing the printed form gives equal guids equal hashes.
std::size_t hash_value(const guid_t& guid) { return boost::hash<std::string>()(guid.to_string()); }

}  // namespace quorin::windows
