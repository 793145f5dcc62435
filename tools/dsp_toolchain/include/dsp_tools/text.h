// Small text helpers shared by the readers of the tool-chain stand-in.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace dsp_tools {

// Lines of a text whose lines end in LF or CR LF; the ends are dropped, and a last line without
// an end counts as a line.
std::vector<std::string_view> lines_split(std::string_view text);

// The text with every CR LF turned into LF.
std::string line_ends_normalise(std::string_view text);

inline bool is_ident_start(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_';
}
inline bool is_ident_char(char c) { return is_ident_start(c) || (c >= '0' && c <= '9'); }
inline bool is_digit(char c) { return c >= '0' && c <= '9'; }
inline bool is_blank(char c) { return c == ' ' || c == '\t'; }
bool is_identifier(std::string_view text);

std::string_view trim(std::string_view text);

// Splits at runs of blanks and tabs.
std::vector<std::string_view> words_split(std::string_view text);

// An unsigned number in decimal or with "0x" in hexadecimal, at most max; false otherwise.
bool number_parse(std::string_view text, std::uint64_t max, std::uint64_t& value);

// "0x" and lower-case hexadecimal digits.
std::string hex(std::uint64_t value);

// "0x%02x" of a byte, for messages about characters that may not be shown as they are.
std::string char_code(char c);

}  // namespace dsp_tools
