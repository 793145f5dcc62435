/*
 * Escapes text for a stream that uses '<' and '&' as markup, and turns the entities back into
 * characters.
 */
#include "ox/progress_text.h"

#include <string_view>

namespace ox {

namespace {

struct entity_t {
  std::string_view text;
  char c;
};
constexpr entity_t entities[] = {{"&amp;", '&'}, {"&lt;", '<'}, {"&gt;", '>'}};

}  // namespace

std::string progress_text_escape(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    if (c == '&')
      out += "&amp;";
    else if (c == '<')
      out += "&lt;";
    else
      out += c;
  }
  return out;
}

// Goes through the input once and never rescans its output, so "&amp;lt;" becomes "&lt;" and not
// "<". An '&' that starts no known entity is kept as it is.
std::string progress_text_unescape(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  std::string_view rest(text);
  while (!rest.empty()) {
    bool replaced = false;
    if (rest.front() == '&') {
      for (const auto& e : entities) {
        if (rest.substr(0, e.text.size()) == e.text) {
          out += e.c;
          rest.remove_prefix(e.text.size());
          replaced = true;
          break;
        }
      }
    }
    if (!replaced) {
      out += rest.front();
      rest.remove_prefix(1);
    }
  }
  return out;
}

// Gives the length of an unfinished entity at the end of the text, for input that arrives in
// pieces: "a&l" gives 2, while "a&lt;" and "a&x" give 0.
std::size_t progress_text_partial_entity(const std::string& text) {
  const std::size_t amp = text.rfind('&');
  if (amp == std::string::npos) return 0;
  const std::string_view tail = std::string_view(text).substr(amp);
  for (const auto& e : entities)
    if (tail.size() < e.text.size() && e.text.substr(0, tail.size()) == tail) return tail.size();
  return 0;
}

}  // namespace ox
