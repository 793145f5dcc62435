// Text utilities: printf-style formatting, case and white space, search and replace, line ends,
// splitting and tokens, digit-aware comparison. White space is blank, tab, LF, VT, FF and CR;
// case conversion touches a-z and A-Z only.
#pragma once

#include <cstdarg>
#include <cstddef>
#include <map>
#include <ostream>
#include <string>
#include <vector>

#define OX_PRINTF(f, a) __attribute__((format(printf, f, a)))

namespace ox {

// Formatting into a 512-character buffer: at most 511 characters of output remain.
std::string format(const char* format, ...) OX_PRINTF(1, 2);
std::string& format_to(std::string& out, const char* format, ...) OX_PRINTF(2, 3);
std::ostream& format_to_stream(std::ostream& out, const char* format, ...) OX_PRINTF(2, 3);
// Formatting of any length.
std::string format_full(const char* format, ...) OX_PRINTF(1, 2);
std::string vformat_full(const char* format, va_list args) OX_PRINTF(1, 0);

// The signed decimal number at the start of the text (white space skipped), or the default.
int to_int(const std::string& text, int default_value);

bool is_space(char c);
std::string to_upper(std::string text);
std::string to_lower(std::string text);
void trim_left(std::string& text);
void trim_right(std::string& text);
bool is_blank(const std::string& text);
// The first character that is not white space, or '\0'.
char first_non_blank(const std::string& text);

// A text starts with itself; it does not end with itself (the suffix must be shorter).
bool starts_with(const std::string& text, const std::string& prefix);
bool ends_with(const std::string& text, const std::string& suffix);
void erase_char(std::string& text, char c);
void erase_chars(std::string& text, const std::string& set);
// Rescans from the start after each removal, so occurrences formed by a removal go too.
void erase_all(std::string& text, const std::string& part);
// Removes from the first occurrence of part to the end.
void cut_at(std::string& text, const std::string& part);
void erase_through_last_of(std::string& text, const std::string& set);
void replace_char(std::string& text, char from, char to);
// Left to right; inserted replacements are not scanned again.
void replace_all(std::string& text, const std::string& from, const std::string& to);
// First occurrence of word not preceded or followed by one of word_chars; npos when none.
std::size_t find_whole_word(const std::string& text, const std::string& word, const std::string& word_chars);
void to_crlf(std::string& text);
void to_lf(std::string& text);

// Cuts the first blank-delimited word off the front; the blank after it stays.
std::string next_word(std::string& text);
// The same with any of the delimiters; delimiters at the front of the rest are removed too.
std::string next_token(std::string& text, const std::string& delimiters);
// The line starting at position (npos counts as 0); returns the position after its line end, or
// npos when that is at or beyond the end of the text.
std::size_t next_line(const std::string& text, std::size_t position, std::string& line);
// Empty pieces between separators remain; an empty piece after the last separator is dropped.
std::vector<std::string> split(const std::string& text, const std::string& separator);
std::map<std::string, std::string>& split_pairs(std::map<std::string, std::string>& out, const std::string& text,
                                                const std::string& item_separator,
                                                const std::string& pair_separator);
// Comma-separated names of the mask's set bits, lowest bit first; "????" for bits beyond the names.
std::string mask_to_names(unsigned mask, const std::string& default_text, const std::string& names);

// The truth of a setting's text: true when the text, ignoring letter case, is the start of
// "true", "1" or "yes". So "", "T", "ye" and "1" are true; "on", "10", "0" and "false" are not.
bool as_bool(const std::string& text);

// -1, 0 or 1; runs of digits compare by value.
int natural_compare(const std::string& a, const std::string& b);

// Word list split at separator characters, optionally keeping double-quoted tokens together.
class tokens_t {
public:
  tokens_t() = default;
  tokens_t(const std::string& text, const std::string& separators, bool keep_quoted = false);

  std::size_t split(const std::string& text, const std::string& separators);
  std::size_t count() const { return tokens_.size(); }
  const std::string& at(std::size_t index) const { return tokens_.at(index); }
  const std::string& operator[](std::size_t index) const { return tokens_.at(index); }
  const std::vector<std::string>& tokens() const { return tokens_; }
  void set_keep_quoted(bool keep) { keep_quoted_ = keep; }

  // Lines of the file split at line feeds; a file that cannot be read gives no tokens.
  bool load_file(const std::string& path);
  // Every token followed by a line feed.
  bool save_file(const std::string& path) const;
  const std::string& file_name() const { return file_name_; }

private:
  std::vector<std::string> tokens_;
  bool keep_quoted_ = false;
  std::string file_name_;
};

// Pointers to strings inside a buffer the caller keeps alive; owns no characters.
class c_string_list_t {
public:
  // A buffer of NUL-terminated strings that ends with an empty string.
  explicit c_string_list_t(const char* multi_string);
  // Overwrites each delimiter with NUL and lists the non-empty pieces.
  c_string_list_t(char* buffer, char delimiter);

  std::size_t size() const { return list_.size(); }
  const char* operator[](std::size_t index) const { return list_.at(index); }
  const std::vector<const char*>& list() const { return list_; }

private:
  std::vector<const char*> list_;
};

}  // namespace ox

namespace app {
std::string int_to_string(int value);
}  // namespace app
