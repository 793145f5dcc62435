/*
 * Strips comments and expands object-like macros while keeping one output line for each input
 * line, so that later messages can use the source's line numbers. preprocess runs comments_remove
 * first, then goes through the lines in order: a #define is stored in expander_t and leaves a
 * blank line, and other lines are expanded with the macros known so far.
 */
#include "dsp_tools/preprocessor.h"

#include <map>
#include <string_view>
#include <vector>

#include "dsp_tools/diagnostic.h"
#include "dsp_tools/text.h"

namespace dsp_tools {

namespace {

// Bounds that turn hostile input into errors instead of exhausted memory or stack.
constexpr std::size_t max_expanded_line = 1 << 16;
constexpr std::size_t max_nesting = 64;

class expander_t {
public:
  expander_t(const std::string& file) : file_(file) {}

  void define(std::string_view directive, int line) {
    std::size_t i = 0;
    while (i < directive.size() && is_blank(directive[i])) ++i;
    std::size_t start = i;
    while (i < directive.size() && is_ident_char(directive[i])) ++i;
    std::string name(directive.substr(start, i - start));
    if (!is_identifier(name)) throw error_t(file_, line, "#define needs a name");
    if (i < directive.size() && directive[i] == '(')
      throw error_t(file_, line, "function-like macro '" + name + "' is not supported");
    if (i < directive.size() && !is_blank(directive[i])) throw error_t(file_, line, "malformed #define");
    std::string value(trim(directive.substr(i)));
    auto [it, added] = macros_.emplace(name, value);
    // Defining a macro again with the same value is accepted; only a different value is an error.
    if (!added && it->second != value) throw error_t(file_, line, "'" + name + "' redefined");
  }

  std::string expand(std::string_view text, int line) {
    std::string out;
    std::vector<std::string_view> active;
    append(out, text, active, line);
    return out;
  }

private:
  // Expands text into out, token by token, recursing into macro values. active lists the macros
  // being expanded, and a name on it is copied as it stands, so with A defined as B and B as A,
  // the line "A" ends as "A" instead of recursing forever.
  void append(std::string& out, std::string_view text, std::vector<std::string_view>& active, int line) {
    std::size_t i = 0;
    while (i < text.size()) {
      char c = text[i];
      std::size_t start = i;
      if (is_ident_start(c)) {
        while (i < text.size() && is_ident_char(text[i])) ++i;
        std::string_view word = text.substr(start, i - start);
        auto it = macros_.find(word);
        bool open = false;
        for (auto a : active) open = open || a == word;
        if (it == macros_.end() || open) {
          out += word;
        } else {
          if (active.size() >= max_nesting) throw error_t(file_, line, "macros nested too deeply");
          active.push_back(it->first);
          // The value is expanded at use, so it may name macros defined after it, as long as they
          // come before the line using it.
          append(out, it->second, active, line);
          active.pop_back();
        }
      } else if (is_digit(c)) {
        // A number with its suffix letters ("0x1f", "1e5") is never a name.
        while (i < text.size() && (is_ident_char(text[i]) || text[i] == '.')) ++i;
        out += text.substr(start, i - start);
      } else {
        out += c;
        ++i;
      }
      // out is shared by the whole recursion, so macros that keep doubling are stopped as they
      // grow, not after.
      if (out.size() > max_expanded_line) throw error_t(file_, line, "line too long after macro expansion");
    }
  }

  const std::string& file_;
  std::map<std::string, std::string, std::less<>> macros_;
};

}  // namespace

std::string comments_remove(const std::string& text, const std::string& file) {
  const std::string in = line_ends_normalise(text);
  std::string out;
  out.reserve(in.size());
  int line = 1;
  std::size_t i = 0;
  while (i < in.size()) {
    if (in.compare(i, 2, "/*") == 0) {
      int start_line = line;
      // The search starts past the opening pair, so that its star cannot also serve as part of the
      // closing pair.
      std::size_t end = in.find("*/", i + 2);
      if (end == std::string::npos) throw error_t(file, start_line, "unterminated comment");
      // A blank stands in for the comment, so words on either side stay apart; its line breaks are
      // kept to hold the line count.
      out += ' ';
      for (std::size_t k = i + 2; k < end; ++k)
        if (in[k] == '\n') {
          out += '\n';
          ++line;
        }
      i = end + 2;
    } else if (in.compare(i, 2, "//") == 0) {
      while (i < in.size() && in[i] != '\n') ++i;
    } else {
      if (in[i] == '\n') ++line;
      out += in[i++];
    }
  }
  return out;
}

std::string preprocess(const std::string& text, const std::string& file) {
  const std::string clean = comments_remove(text, file);
  expander_t expander(file);
  std::string out;
  int line = 0;
  for (std::string_view content : lines_split(clean)) {
    ++line;
    for (char c : content)
      if ((static_cast<unsigned char>(c) < 0x20 && c != '\t') || c == 0x7f)
        throw error_t(file, line, "invalid character " + char_code(c));
    std::string_view body = trim(content);
    if (!body.empty() && body[0] == '#') {
      body.remove_prefix(1);
      std::size_t i = 0;
      while (i < body.size() && is_blank(body[i])) ++i;
      std::size_t start = i;
      while (i < body.size() && is_ident_char(body[i])) ++i;
      std::string_view word = body.substr(start, i - start);
      if (word != "define") throw error_t(file, line, "unknown directive '#" + std::string(word) + "'");
      expander.define(body.substr(i), line);
    } else {
      out += expander.expand(content, line);
    }
    out += '\n';
  }
  return out;
}

}  // namespace dsp_tools
