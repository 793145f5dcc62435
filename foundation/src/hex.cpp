/*
 * Converts integers and byte buffers to hexadecimal text and back. Integers print in lower case at
 * a fixed, zero-padded width, whereas buffers print in upper case. The readers differ too:
 * from_hex relies on strtoul and reports no error, while hex_to_bytes throws on a bad digit.
 */
#include "ox/hex.h"

#include "ox/exception.h"

#include <algorithm>

#include <cstdio>
#include <cstdlib>

namespace ox {

namespace {

// strtoul stops at the first character it can't use and gives 0 if nothing converts.
unsigned long read_hex(const std::string& text) { return std::strtoul(text.c_str(), nullptr, 16); }

bool is_hex_digit(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

std::uint8_t digit_value(char c) {
  auto code = static_cast<unsigned char>(c);
  // Hex letters have codes above 64 and low nibbles starting at 1, hence the 9: 'F' is 0x46, so 6
  // + 9 = 15.
  return static_cast<std::uint8_t>((code & 0x0F) + (code >= 64 ? 9 : 0));
}

}  // namespace

std::string to_hex(std::uint32_t value) {
  char text[9];
  std::snprintf(text, sizeof text, "%08x", static_cast<unsigned>(value));
  return text;
}

std::string to_hex(std::uint16_t value) {
  char text[5];
  std::snprintf(text, sizeof text, "%04x", static_cast<unsigned>(value));
  return text;
}

std::string to_hex(std::uint8_t value) {
  char text[3];
  std::snprintf(text, sizeof text, "%02x", static_cast<unsigned>(value));
  return text;
}

void from_hex(const std::string& text, std::uint32_t& value) { value = static_cast<std::uint32_t>(read_hex(text)); }
void from_hex(const std::string& text, std::uint16_t& value) { value = static_cast<std::uint16_t>(read_hex(text)); }
void from_hex(const std::string& text, std::uint8_t& value) { value = static_cast<std::uint8_t>(read_hex(text)); }

std::string bytes_to_hex(const void* bytes, std::size_t count) {
  static constexpr char digits[] = "0123456789ABCDEF";
  const auto* p = static_cast<const std::uint8_t*>(bytes);
  std::string text;
  text.reserve(count * 2);
  for (std::size_t i = 0; i < count; ++i) {
    text += digits[p[i] >> 4];
    text += digits[p[i] & 0x0F];
  }
  return text;
}

std::size_t hex_to_bytes(const std::string& text, void* buffer, std::size_t capacity) {
  // An odd last digit is dropped unchecked: "ABC" with room for 8 bytes gives count 1 and writes
  // 0xAB.
  std::size_t count = std::min(capacity, text.size() / 2);
  // Checking the digits up front leaves the buffer untouched when this throws.
  for (std::size_t i = 0; i < count * 2; ++i)
    if (!is_hex_digit(text[i]))
      throw exception_t("hex_to_bytes: character %u of \"%.64s\" is not a hexadecimal digit",
                        static_cast<unsigned>(i), text.c_str());
  auto* out = static_cast<std::uint8_t*>(buffer);
  for (std::size_t i = 0; i < count; ++i)
    out[i] = static_cast<std::uint8_t>((digit_value(text[2 * i]) << 4) | digit_value(text[2 * i + 1]));
  return count;
}

}  // namespace ox
