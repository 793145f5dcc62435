/*
 * Splits text into lines and words, trims it, normalises line ends, and converts numbers and
 * characters to or from their printed form. The splitting and trimming functions copy no
 * characters: they return views into the caller's text, which must outlive them. The two checking
 * functions answer bad input with false, so wording the error is left to the caller.
 */
#include "dsp_tools/text.h"

#include <cstdio>

namespace dsp_tools {

std::vector<std::string_view> lines_split(std::string_view text) {
  std::vector<std::string_view> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    std::size_t next = end == std::string_view::npos ? text.size() : end + 1;
    if (end == std::string_view::npos) end = text.size();
    std::size_t stop = end;
    // A carriage return goes only when a newline follows it: "a\r\nb\r" gives "a" and "b\r". A
    // newline at the very end starts no further, empty line.
    if (end < text.size() && stop > start && text[stop - 1] == '\r') --stop;
    lines.push_back(text.substr(start, stop - start));
    start = next;
  }
  return lines;
}

std::string line_ends_normalise(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') continue;
    out += text[i];
  }
  return out;
}

bool is_identifier(std::string_view text) {
  if (text.empty() || !is_ident_start(text[0])) return false;
  for (char c : text)
    if (!is_ident_char(c)) return false;
  return true;
}

std::string_view trim(std::string_view text) {
  std::size_t b = 0, e = text.size();
  while (b < e && (is_blank(text[b]) || text[b] == '\n' || text[b] == '\r')) ++b;
  while (e > b && (is_blank(text[e - 1]) || text[e - 1] == '\n' || text[e - 1] == '\r')) --e;
  return text.substr(b, e - b);
}

std::vector<std::string_view> words_split(std::string_view text) {
  std::vector<std::string_view> words;
  std::size_t i = 0;
  while (i < text.size()) {
    while (i < text.size() && is_blank(text[i])) ++i;
    std::size_t start = i;
    while (i < text.size() && !is_blank(text[i])) ++i;
    if (i > start) words.push_back(text.substr(start, i - start));
  }
  return words;
}

bool number_parse(std::string_view text, std::uint64_t max, std::uint64_t& value) {
  unsigned base = 10;
  if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
    base = 16;
    text.remove_prefix(2);
  }
  if (text.empty()) return false;
  std::uint64_t v = 0;
  for (char c : text) {
    unsigned digit;
    if (c >= '0' && c <= '9') digit = c - '0';
    else if (base == 16 && c >= 'a' && c <= 'f') digit = c - 'a' + 10;
    else if (base == 16 && c >= 'A' && c <= 'F') digit = c - 'A' + 10;
    else return false;
    // Tested before the multiplication, so v neither wraps nor passes max. With max 255 and v 25,
    // digit 5 passes (250 / 10 = 25) but 6 fails (249 / 10 = 24). The digit > max test keeps the
    // subtraction from wrapping.
    if (digit > max || v > (max - digit) / base) return false;
    v = v * base + digit;
  }
  value = v;
  return true;
}

std::string hex(std::uint64_t value) {
  char buffer[24];
  std::snprintf(buffer, sizeof buffer, "0x%llx", static_cast<unsigned long long>(value));
  return buffer;
}

std::string char_code(char c) {
  char buffer[8];
  // Without the cast a negative char would be sign-extended and print more than two digits.
  std::snprintf(buffer, sizeof buffer, "0x%02x", static_cast<unsigned char>(c));
  return buffer;
}

}  // namespace dsp_tools
