/*
 * Provides string helpers for trimming, searching, replacing, splitting and ordering text. Case
 * and space handling covers ASCII only and ignores the locale, so other bytes pass through
 * unchanged. Many functions edit their argument in place; next_token and next_word also consume
 * it, so repeated calls walk through a text. split underlies split_pairs, and tokens_t supplies
 * the names for mask_to_names.
 */
#include "ox/text.h"

#include <climits>
#include <cstring>
#include <string_view>

namespace ox {

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

std::string to_upper(std::string text) {
  for (char& c : text)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return text;
}

std::string to_lower(std::string text) {
  for (char& c : text)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return text;
}

void trim_left(std::string& text) {
  std::size_t i = 0;
  while (i < text.size() && is_space(text[i])) ++i;
  text.erase(0, i);
}

void trim_right(std::string& text) {
  std::size_t n = text.size();
  while (n > 0 && is_space(text[n - 1])) --n;
  text.resize(n);
}

bool is_blank(const std::string& text) { return first_non_blank(text) == '\0'; }

// Returns '\0' when there is nothing but space, which is_blank relies on; a text whose first
// non-space character is a NUL therefore also counts as blank.
char first_non_blank(const std::string& text) {
  for (char c : text)
    if (!is_space(c)) return c;
  return '\0';
}

bool starts_with(const std::string& text, const std::string& prefix) { return text.starts_with(prefix); }

bool as_bool(const std::string& text) {
  const std::string lower = to_lower(text);
  // The text has to be a beginning of one of the words, not the reverse: "t", "YE" and "1" are
  // true, "yes!" is not. An empty text begins every word and gives true.
  for (const char* word : {"true", "1", "yes"})
    if (std::string_view(word).starts_with(lower)) return true;
  return false;
}

bool ends_with(const std::string& text, const std::string& suffix) {
  // The suffix must be shorter than the text, so a text equal to the suffix gives false.
  return suffix.size() < text.size() && text.ends_with(suffix);
}

void erase_char(std::string& text, char c) { std::erase(text, c); }

void erase_chars(std::string& text, const std::string& set) {
  std::erase_if(text, [&](char c) { return set.find(c) != std::string::npos; });
}

void erase_all(std::string& text, const std::string& part) {
  if (part.empty()) return;
  // Searches from the start again after each removal, so matches formed by joining the remains go
  // too: removing "ab" from "aabb" leaves nothing.
  for (std::size_t pos = text.find(part); pos != std::string::npos; pos = text.find(part)) text.erase(pos, part.size());
}

void cut_at(std::string& text, const std::string& part) {
  std::size_t pos = text.find(part);
  if (pos != std::string::npos) text.resize(pos);
}

// Keeps what follows the last character found in set: "a/b/c" with "/" becomes "c". Without a
// match the text stays whole.
void erase_through_last_of(std::string& text, const std::string& set) {
  std::size_t pos = text.find_last_of(set);
  if (pos != std::string::npos) text.erase(0, pos + 1);
}

void replace_char(std::string& text, char from, char to) {
  for (char& c : text)
    if (c == from) c = to;
}

void replace_all(std::string& text, const std::string& from, const std::string& to) {
  if (from.empty()) return;
  // Resumes behind the inserted text, so a replacement that contains from is not replaced again
  // and the loop ends.
  for (std::size_t pos = text.find(from); pos != std::string::npos; pos = text.find(from, pos + to.size())) {
    text.replace(pos, from.size(), to);
  }
}

// Both ends of the text count as word boundaries. With letters as word_chars, "cat" in "concat
// cat" is rejected at 3, where 'n' precedes it, and found at 7.
std::size_t find_whole_word(const std::string& text, const std::string& word, const std::string& word_chars) {
  if (word.empty()) return std::string::npos;
  auto is_word_char = [&](char c) { return word_chars.find(c) != std::string::npos; };
  for (std::size_t pos = text.find(word); pos != std::string::npos; pos = text.find(word, pos + word.size())) {
    if (pos > 0 && is_word_char(text[pos - 1])) continue;
    std::size_t end = pos + word.size();
    if (end == text.size() || !is_word_char(text[end])) return pos;
  }
  return std::string::npos;
}

void to_crlf(std::string& text) {
  // Every kind of line break is first reduced to a single '\r'; expanding directly would double
  // the '\r' of breaks that are already "\r\n".
  replace_all(text, "\r\n", "\r");
  replace_char(text, '\n', '\r');
  replace_all(text, "\r", "\r\n");
}

void to_lf(std::string& text) {
  replace_all(text, "\r\n", "\n");
  replace_char(text, '\r', '\n');
}

std::string next_token(std::string& text, const std::string& delimiters) {
  std::size_t begin = text.find_first_not_of(delimiters);
  if (begin == std::string::npos) {
    text.clear();
    return std::string();
  }
  std::size_t end = text.find_first_of(delimiters, begin);
  std::string token = text.substr(begin, end == std::string::npos ? std::string::npos : end - begin);
  // The delimiters after the token are removed as well, so "a, b" with ", " returns "a" and leaves
  // "b".
  std::size_t rest = end == std::string::npos ? text.size() : text.find_first_not_of(delimiters, end);
  text.erase(0, rest == std::string::npos ? text.size() : rest);
  return token;
}

std::string next_word(std::string& text) {
  std::size_t begin = text.find_first_not_of(' ');
  if (begin == std::string::npos) {
    text.clear();
    return std::string();
  }
  std::size_t end = text.find(' ', begin);
  if (end == std::string::npos) end = text.size();
  std::string word = text.substr(begin, end - begin);
  // Unlike next_token, this leaves the space after the word: " ab cd" returns "ab" and leaves "
  // cd".
  text.erase(0, end);
  return word;
}

std::size_t next_line(const std::string& text, std::size_t position, std::string& line) {
  // npos is both a valid start and the end signal, so a loop has to test the result before calling
  // again, or it begins anew at the first line.
  if (position == std::string::npos) position = 0;
  if (position >= text.size()) {
    line.clear();
    return std::string::npos;
  }
  std::size_t end = text.find_first_of("\r\n", position);
  if (end == std::string::npos) {
    line = text.substr(position);
    return std::string::npos;
  }
  line = text.substr(position, end - position);
  std::size_t next = end + 1;
  if (text[end] == '\r' && next < text.size() && text[next] == '\n') ++next;
  // A break at the very end opens no further empty line: "a\n" yields just "a".
  return next >= text.size() ? std::string::npos : next;
}

std::vector<std::string> split(const std::string& text, const std::string& separator) {
  std::vector<std::string> pieces;
  if (separator.empty()) {
    if (!text.empty()) pieces.push_back(text);
    return pieces;
  }
  std::size_t begin = 0;
  for (std::size_t pos = text.find(separator); pos != std::string::npos; pos = text.find(separator, begin)) {
    pieces.push_back(text.substr(begin, pos - begin));
    begin = pos + separator.size();
  }
  // Empty pieces between separators are kept, but not one at the end: "a,,b," gives "a", "" and
  // "b".
  if (begin < text.size()) pieces.push_back(text.substr(begin));
  return pieces;
}

std::map<std::string, std::string>& split_pairs(std::map<std::string, std::string>& out, const std::string& text,
                                                const std::string& item_separator,
                                                const std::string& pair_separator) {
  for (const std::string& item : split(text, item_separator)) {
    std::vector<std::string> parts = split(item, pair_separator);
    // Items that do not split into two parts are skipped, among them "a=", whose empty value split
    // drops. A repeated key takes the last value, and other entries already in out remain.
    if (parts.size() == 2) out[parts[0]] = parts[1];
  }
  return out;
}

std::string mask_to_names(unsigned mask, const std::string& default_text, const std::string& names) {
  tokens_t list(names, ",", true);
  std::string result;
  for (const std::string& name : list.tokens()) {
    if (mask & 1u) {
      if (!result.empty()) result += ',';
      result += name;
    }
    mask >>= 1;
  }
  if (mask != 0) result += "????";
  return result.empty() ? default_text : result;
}

namespace {

// Reads a text as a key, one element at a time (no allocation: comparisons sit in sorts): digit
// runs become their value (0 when beyond a signed 32-bit number); other characters 65536 plus
// their code taken as a signed byte.
class natural_key_t {
public:
  explicit natural_key_t(const std::string& text) : text_(text) {}

  bool next(std::int64_t& element) {
    if (at_ >= text_.size()) return false;
    const char c = text_[at_];
    if (c < '0' || c > '9') {
      element = 65536 + static_cast<signed char>(c);
      ++at_;
      return true;
    }
    std::int64_t value = 0;
    bool too_large = false;
    for (; at_ < text_.size() && text_[at_] >= '0' && text_[at_] <= '9'; ++at_) {
      // Once over the limit, the digits are still consumed but no longer added, so value cannot
      // overflow and the whole run remains one element.
      if (!too_large) {
        value = value * 10 + (text_[at_] - '0');
        if (value > INT_MAX) too_large = true;
      }
    }
    element = too_large ? 0 : value;
    return true;
  }

private:
  // Held by reference, so the text must outlive the key.
  const std::string& text_;
  std::size_t at_ = 0;
};

}  // namespace

// Orders digit runs by value: "a10" and "a9" agree on 'a', then 10 > 9 gives 1. A text that is a
// beginning of the other comes first. Zero does not imply equal strings, since "a01" and "a1" have
// the same key.
int natural_compare(const std::string& a, const std::string& b) {
  if (a == b) return 0;
  natural_key_t ka(a), kb(b);
  for (;;) {
    std::int64_t ea = 0, eb = 0;
    const bool more_a = ka.next(ea), more_b = kb.next(eb);
    if (!more_a || !more_b) return more_a == more_b ? 0 : (more_a ? 1 : -1);
    if (ea != eb) return ea < eb ? -1 : 1;
  }
}

tokens_t::tokens_t(const std::string& text, const std::string& separators, bool keep_quoted)
    : keep_quoted_(keep_quoted) {
  split(text, separators);
}

std::size_t tokens_t::split(const std::string& text, const std::string& separators) {
  tokens_.clear();
  // A NUL ends a token like a separator.
  auto is_separator = [&](char c) { return c == '\0' || separators.find(c) != std::string::npos; };
  std::size_t i = 0;
  for (;;) {
    while (i < text.size() && is_separator(text[i])) ++i;
    if (i >= text.size()) break;
    std::string token;
    // Quotes count only at the start of a token and protect the separators inside. Without a
    // closing quote, the token takes the rest of the text.
    if (keep_quoted_ && text[i] == '"') {
      std::size_t close = text.find('"', i + 1);
      std::size_t end = close == std::string::npos ? text.size() : close;
      token = text.substr(i + 1, end - i - 1);
      i = close == std::string::npos ? text.size() : close + 1;
    } else {
      std::size_t begin = i;
      while (i < text.size() && !is_separator(text[i])) ++i;
      token = text.substr(begin, i - begin);
    }
    // Only a quoted "" can be empty here, and it is dropped.
    if (!token.empty()) tokens_.push_back(std::move(token));
  }
  return tokens_.size();
}

c_string_list_t::c_string_list_t(const char* multi_string) {
  if (!multi_string) return;
  // The list is a run of NUL-terminated strings ended by an empty one, so the buffer needs that
  // second NUL.
  for (const char* p = multi_string; *p; p += std::strlen(p) + 1) list_.push_back(p);
}

c_string_list_t::c_string_list_t(char* buffer, char delimiter) {
  if (!buffer) return;
  // Measured before the delimiters are overwritten, since afterwards strlen would stop at the
  // first of them. The caller's buffer is changed, so it must be writable.
  std::size_t length = std::strlen(buffer);
  for (std::size_t i = 0; i < length; ++i)
    if (buffer[i] == delimiter) buffer[i] = '\0';
  for (std::size_t i = 0; i < length;) {
    // Skips the NULs left by delimiters, so "a;;b" with ';' gives two entries and no empty one.
    if (buffer[i] == '\0') {
      ++i;
      continue;
    }
    list_.push_back(buffer + i);
    i += std::strlen(buffer + i);
  }
}

}  // namespace ox
