/*
 * Turns a command line into a map of names and values. The default constructor rebuilds the
 * process's own command line as one string, cuts off the program name and hands the rest to the
 * parser; the other constructor parses a given text. The rebuilding step quotes words with blanks
 * in the form the parser reads back, so the two must change together.
 */
#include "ox/args_map.h"

#include <fstream>
#include <iterator>
#include <vector>

namespace ox {

args_map_t::args_map_t(const std::string& text) { parse(text); }

args_map_t::args_map_t() {
  std::string line = process_command_line();
  std::size_t start;
  if (!line.empty() && (line[0] == '"' || line[0] == '\'')) {
    // A quoted program name may contain blanks, so its end is the matching quote, not the first
    // blank.
    std::size_t close = line.find(line[0], 1);
    start = close == std::string::npos ? line.size() : close + 2;  // the quote, then the blank
  } else {
    std::size_t blank = line.find(' ');
    start = blank == std::string::npos ? line.size() : blank + 1;
  }
  if (start < line.size()) parse(line.substr(start));
}

// An absent name and a name with an empty value both give an empty string; use find to tell them
// apart.
std::string args_map_t::value(const std::string& name) const {
  auto it = find(name);
  return it == end() ? std::string() : it->second;
}

// Example: a=1 "two words" c="x y" d gives a → 1, anon_0 → two words, c → x y, anon_1 → d. An
// unclosed quote ends the parsing, and the entries before it stay.
void args_map_t::parse(const std::string& text) {
  int anonymous = 0;
  auto add = [&](const std::string& name, std::string value) {
    if (!name.empty()) emplace(name, std::move(value));  // emplace keeps the first value
  };
  auto anon = [&] { return "anon_" + std::to_string(anonymous++); };

  std::size_t pos = 0;
  while (pos < text.size()) {
    if (text[pos] == ' ') {
      ++pos;
      continue;
    }
    if (text[pos] == '"') {
      std::size_t close = text.find('"', pos + 1);
      if (close == std::string::npos) return;
      add(anon(), text.substr(pos + 1, close - pos - 1));
      pos = close + 1;
      continue;
    }
    std::size_t blank = text.find(' ', pos);
    std::size_t equals = text.find('=', pos);
    if (blank == std::string::npos && equals == std::string::npos) {
      add(anon(), text.substr(pos));
      return;
    }
    // The next equals sign belongs to a later word, so this word has no name: in "a b=1" the "a"
    // becomes anon_0.
    if (equals == std::string::npos || (blank != std::string::npos && blank < equals)) {
      add(anon(), text.substr(pos, blank - pos));
      pos = blank + 1;
      continue;
    }
    std::string name = text.substr(pos, equals - pos);
    std::size_t value_start = equals + 1;
    if (value_start < text.size() && text[value_start] == '"') {
      std::size_t close = text.find('"', value_start + 1);
      if (close == std::string::npos) return;
      add(name, text.substr(value_start + 1, close - value_start - 1));
      pos = close + 1;
      continue;
    }
    std::size_t end_of_value = text.find(' ', value_start);
    if (end_of_value == std::string::npos) {
      add(name, text.substr(value_start));
      return;
    }
    add(name, text.substr(value_start, end_of_value - value_start));
    pos = end_of_value + 1;
  }
}

std::string args_map_t::process_command_line() {
  std::ifstream in("/proc/self/cmdline", std::ios::binary);
  std::string raw((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::string line;
  std::size_t start = 0;
  while (start < raw.size()) {
    // The kernel ends each argument with a zero byte, which keeps blanks inside an argument apart
    // from those between arguments.
    std::size_t end = raw.find('\0', start);
    if (end == std::string::npos) end = raw.size();
    std::string word = raw.substr(start, end - start);
    start = end + 1;
    if (!line.empty()) line += ' ';
    if (word.find(' ') == std::string::npos) {
      line += word;
    } else if (std::size_t equals = word.find('='); equals != std::string::npos && equals < word.find(' ')) {
      // Quotes go around the value alone, as parse looks for them right after the equals sign:
      // name=two words becomes name="two words".
      line += word.substr(0, equals + 1) + '"' + word.substr(equals + 1) + '"';
    } else {
      line += '"' + word + '"';
    }
  }
  return line;
}

}  // namespace ox
