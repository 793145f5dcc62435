/*
 * Computes a CRC-32 one byte at a time through a table built at compile time. The register carries
 * over between calls, so data may be fed in pieces.
 */
#include "ox/crc32.h"

#include <array>
#include <cstring>

namespace ox {

namespace {

constexpr std::array<std::uint32_t, 256> make_table() {
  std::array<std::uint32_t, 256> table{};
  for (std::uint32_t i = 0; i < 256; ++i) {
    std::uint32_t c = i;
    // For i = 128 seven shifts leave 1, and the eighth step gives 0xEDB88320.
    for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
    table[i] = c;
  }
  return table;
}

constexpr auto table = make_table();

}  // namespace

std::uint32_t crc32_t::update(std::uint8_t byte) {
  register_ = (register_ >> 8) ^ table[(register_ ^ byte) & 0xFF];
  return register_;
}

std::uint32_t crc32_t::update(const void* bytes, std::size_t count) {
  const auto* p = static_cast<const std::uint8_t*>(bytes);
  for (std::size_t i = 0; i < count; ++i) update(p[i]);
  return register_;
}

// The terminating zero is counted too, as in the overload for C strings: "ab" feeds three bytes.
std::uint32_t crc32_t::update(const std::string& text) { return update(text.c_str(), text.size() + 1); }

std::uint32_t crc32_t::update(const char* text) {
  if (!text) return register_;
  return update(text, std::strlen(text) + 1);
}

}  // namespace ox
