// Fixed-width hexadecimal text of integers and of byte buffers.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace ox {

// Lower case, zero-filled to 8, 4 or 2 digits.
std::string to_hex(std::uint32_t value);
std::string to_hex(std::uint16_t value);
std::string to_hex(std::uint8_t value);

// Reads a hexadecimal number at the start of the text, narrowed to the target; 0 when none.
void from_hex(const std::string& text, std::uint32_t& value);
void from_hex(const std::string& text, std::uint16_t& value);
void from_hex(const std::string& text, std::uint8_t& value);

// Two upper-case digits per byte, high digit first.
std::string bytes_to_hex(const void* bytes, std::size_t count);
// Fills min(capacity, text length / 2) bytes, high digit first, and returns that count. A
// character that is not a hexadecimal digit throws ox::exception_t before any byte is written.
std::size_t hex_to_bytes(const std::string& text, void* buffer, std::size_t capacity);

}  // namespace ox
