/*
 * Assembles the text in a single pass, splitting it into labels and statements ended by ";" and
 * appending words, symbols and references to one object_t. The open segment's word count acts as
 * the location counter: a symbol or reference takes it as its offset before the word itself is
 * added. Instructions are not interpreted beyond the symbol names in them, and a reference to an
 * unknown name is recorded rather than refused. Whatever depends on the whole input, such as which
 * symbols are global, is settled in finish(), so it has to run last.
 */
#include "dsp_tools/assembler.h"

#include <map>
#include <optional>
#include <set>
#include <string_view>

#include "dsp_tools/diagnostic.h"
#include "dsp_tools/preprocessor.h"
#include "dsp_tools/text.h"

namespace dsp_tools {

namespace {

class assembler_t {
public:
  assembler_t(const std::string& file) : file_(file) { object_.source = file; }

  object_t run(const std::string& text) {
    const std::string clean = comments_remove(text, file_);
    // Checked after the comments are gone, so bytes outside printable ASCII are allowed inside
    // comments but nowhere else.
    characters_check(clean);
    std::size_t i = 0;
    int line = 1;
    while (true) {
      while (i < clean.size() && (is_blank(clean[i]) || clean[i] == '\n')) {
        if (clean[i] == '\n') ++line;
        ++i;
      }
      if (i >= clean.size()) break;
      if (clean[i] == '#') throw error_t(file_, line, "preprocessor directive in assembler input");
      // Labels are tried first because they have no ";" of their own: "loop: r0 = 1;" is a label
      // and then, on the next round, an instruction. A real label ends past i, so 0 can stand for
      // "none".
      std::size_t label_end = label_at(clean, i);
      if (label_end) {
        define(std::string_view(clean).substr(i, label_end - i), line);
        i = clean.find(':', label_end) + 1;
        continue;
      }
      std::size_t end = clean.find(';', i);
      if (end == std::string::npos) throw error_t(file_, line, "statement not ended by ';'");
      std::string_view text_view = std::string_view(clean).substr(i, end - i);
      statement(text_view, line);
      // Counted only after the statement is handled, so its errors and references carry the line
      // on which it begins.
      for (char c : text_view) line += c == '\n';
      i = end + 1;
    }
    finish();
    return std::move(object_);
  }

private:
  // Where the open segment sits in object_.segments, and the line that opened it, which is
  // reported if another segment begins inside it or the input ends before .endseg.
  struct open_segment_t {
    std::size_t index;
    int line;
  };

  void characters_check(const std::string& text) const {
    int line = 1;
    for (char c : text) {
      if (c == '\n') ++line;
      else if (!is_blank(c) && (static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) >= 0x7f))
        throw error_t(file_, line, "invalid character " + char_code(c));
    }
  }

  // The end of the label name at i ("name" then blanks then ":"), or 0.
  static std::size_t label_at(const std::string& text, std::size_t i) {
    if (!is_ident_start(text[i])) return 0;
    std::size_t end = i;
    while (end < text.size() && is_ident_char(text[end])) ++end;
    std::size_t k = end;
    while (k < text.size() && is_blank(text[k])) ++k;
    return k < text.size() && text[k] == ':' ? end : 0;
  }

  // The line of position pos of a statement that begins on line.
  static int line_at(std::string_view statement, std::size_t pos, int line) {
    for (std::size_t k = 0; k < pos && k < statement.size(); ++k) line += statement[k] == '\n';
    return line;
  }

  segment_t& current(const char* what, int line) {
    if (!open_) throw error_t(file_, line, std::string(what) + " outside a segment");
    return object_.segments[open_->index];
  }

  // Gives the name the offset of the next word to be added, so it must be called before
  // words_add(). Labels and variables share one name space across all segments. The global flag
  // stays false until finish().
  void define(std::string_view name, int line) {
    segment_t& s = current("label", line);
    auto [it, added] = defined_.emplace(std::string(name), line);
    if (!added) throw error_t(file_, line, "'" + it->first + "' already defined at line " + std::to_string(it->second));
    object_.symbols.push_back(symbol_t{it->first, s.name, s.words, false, 0});
  }

  // Every word enters a segment through here, which keeps chunks contiguous and their offsets in
  // step with s.words. The limit is tested in 64 bits before anything changes. Neighbouring
  // uninitialised runs merge: ".var a[3]; .var b[2];" at the start of a segment leaves one space
  // chunk with offset 0 and count 5.
  void words_add(segment_t& s, chunk_t chunk, int line) {
    if (s.words + std::uint64_t{chunk.count} > max_segment_words)
      throw error_t(file_, line, "segment '" + s.name + "' holds more than " + std::to_string(max_segment_words) + " words");
    chunk.offset = s.words;
    s.words += chunk.count;
    if (chunk.kind == chunk_t::kind_t::space && !s.chunks.empty() && s.chunks.back().kind == chunk_t::kind_t::space) {
      s.chunks.back().count += chunk.count;
      return;
    }
    if (chunk.count) s.chunks.push_back(std::move(chunk));
  }

  void statement(std::string_view text, int line) {
    std::string_view body = trim(text);
    if (body.empty()) throw error_t(file_, line, "empty statement");
    if (body[0] != '.') {
      instruction(body, line);
      return;
    }
    std::size_t i = 1;
    while (i < body.size() && is_ident_char(body[i])) ++i;
    std::string_view directive = body.substr(0, i);
    std::string_view rest = body.substr(i);
    if (!rest.empty() && !is_blank(rest[0]) && rest[0] != '\n')
      throw error_t(file_, line, "unknown directive '" + std::string(body.substr(0, body.find_first_of(" \t\n"))) + "'");
    if (directive == ".segment") segment_begin(rest, line);
    else if (directive == ".endseg") segment_end(rest, line);
    else if (directive == ".var") var(rest, line);
    else if (directive == ".global") global(rest, line);
    else if (directive == ".extern") extern_(rest, line);
    else throw error_t(file_, line, "unknown directive '" + std::string(directive) + "'");
  }

  void segment_begin(std::string_view rest, int line) {
    auto words = words_split(trim(rest));
    // words_split() splits only at blanks and tabs, so a line end between bus and name stays
    // inside a word and has to be looked for here.
    if (words.size() != 2 || (words[0] != "/pm" && words[0] != "/dm") || words[1].find('\n') != std::string_view::npos)
      throw error_t(file_, line, "malformed .segment");
    std::string name(words[1]);
    if (!is_identifier(name)) throw error_t(file_, line, "bad segment name '" + name + "'");
    if (name.size() > 8) throw error_t(file_, line, "segment name '" + name + "' is longer than 8 characters");
    if (open_) {
      const auto& s = object_.segments[open_->index];
      throw error_t(file_, line, "segment '" + name + "' begins inside segment '" + s.name + "' of line " + std::to_string(open_->line));
    }
    bool pm = words[0] == "/pm";
    // A name seen before reopens its segment, and words continue after those already there: with 3
    // words in it, the next one gets offset 3.
    std::size_t index = 0;
    while (index < object_.segments.size() && object_.segments[index].name != name) ++index;
    if (index == object_.segments.size()) {
      segment_t s;
      s.name = name;
      s.pm = pm;
      object_.segments.push_back(std::move(s));
    } else if (object_.segments[index].pm != pm) {
      throw error_t(file_, line, "segment '" + name + "' reopened on the other bus");
    }
    open_ = open_segment_t{index, line};
  }

  void segment_end(std::string_view rest, int line) {
    if (!trim(rest).empty()) throw error_t(file_, line, "malformed .endseg");
    if (!open_) throw error_t(file_, line, ".endseg without a segment");
    open_.reset();
  }

  void var(std::string_view rest, int line) {
    std::size_t i = 0;
    auto skip = [&] {
      while (i < rest.size() && (is_blank(rest[i]) || rest[i] == '\n')) ++i;
    };
    skip();
    std::size_t start = i;
    while (i < rest.size() && is_ident_char(rest[i])) ++i;
    std::string_view name = rest.substr(start, i - start);
    if (!is_identifier(name)) throw error_t(file_, line, "malformed .var");
    skip();
    std::uint64_t size = 1;
    bool sized = false;
    if (i < rest.size() && rest[i] == '[') {
      std::size_t close = rest.find(']', i);
      if (close == std::string_view::npos) throw error_t(file_, line, "malformed .var");
      std::string_view count = trim(rest.substr(i + 1, close - i - 1));
      // A size of 0 is accepted: the name is then defined without adding a word and shares its
      // offset with whatever follows.
      if (!number_parse(count, max_segment_words, size))
        throw error_t(file_, line, "bad size '" + std::string(count) + "' of '" + std::string(name) + "'");
      sized = true;
      i = close + 1;
      skip();
    }
    std::vector<value_t> values;
    if (i < rest.size() && rest[i] == '=') {
      ++i;
      while (true) {
        skip();
        std::size_t comma = rest.find(',', i);
        std::size_t stop = comma == std::string_view::npos ? rest.size() : comma;
        std::string_view text = trim(rest.substr(i, stop - i));
        value_t value;
        if (!value_parse(text, value))
          throw error_t(file_, line_at(rest, i, line), "bad initial value '" + std::string(text) + "'");
        values.push_back(std::move(value));
        if (comma == std::string_view::npos) break;
        i = comma + 1;
      }
    } else if (i < rest.size()) {
      throw error_t(file_, line, "malformed .var");
    }
    if (values.size() > size)
      throw error_t(file_, line, std::to_string(values.size()) + " initial values for " + std::to_string(size) +
                                     (size == 1 ? " word of '" : " words of '") + std::string(name) + "'" +
                                     (sized ? "" : " (no size given)"));
    segment_t& s = current(".var", line);
    define(name, line);
    // Each value becomes a data chunk of one word, and its reference is recorded first, while
    // s.words is still that word's offset. ".var t[4] = 1, 2;" gives two data chunks, and the two
    // words left over become uninitialised space below.
    for (auto& value : values) {
      if (!value.symbol.empty()) object_.references.push_back(reference_t{value.symbol, s.name, s.words, line, 0});
      chunk_t c;
      c.kind = chunk_t::kind_t::data;
      c.text = std::move(value.text);
      words_add(s, std::move(c), line);
    }
    if (size > values.size()) {
      chunk_t c;
      c.count = static_cast<std::uint32_t>(size - values.size());
      words_add(s, std::move(c), line);
    }
  }

  std::string single_name(std::string_view rest, const char* directive, int line) const {
    std::string_view name = trim(rest);
    if (!is_identifier(name)) throw error_t(file_, line, std::string("malformed ") + directive);
    return std::string(name);
  }

  // May come before or after the definition, inside a segment or not. emplace() keeps the line of
  // the first declaration when a name is repeated.
  void global(std::string_view rest, int line) { globals_.emplace(single_name(rest, ".global", line), line); }

  void extern_(std::string_view rest, int line) { externs_.insert(single_name(rest, ".extern", line)); }

  void instruction(std::string_view body, int line) {
    segment_t& s = current("instruction", line);
    if (!s.pm) throw error_t(file_, line, "instruction in data-memory segment '" + s.name + "'");
    chunk_t c;
    c.kind = chunk_t::kind_t::code;
    // One line per word in the object: blanks and line ends inside the statement become one blank.
    for (char ch : body) {
      bool blank = is_blank(ch) || ch == '\n';
      if (!blank) c.text += ch;
      else if (!c.text.empty() && c.text.back() != ' ') c.text += ' ';
    }
    c.text += ';';
    // The views point into c.text, so the names are copied out before words_add() moves the chunk
    // away.
    for (auto name : code_symbols(c.text))
      object_.references.push_back(reference_t{std::string(name), s.name, s.words, line, 0});
    words_add(s, std::move(c), line);
  }

  void finish() {
    if (open_) {
      const auto& s = object_.segments[open_->index];
      throw error_t(file_, open_->line, "segment '" + s.name + "' not ended by .endseg");
    }
    // The map is ordered by name, so the smallest line is searched for, to report the undefined
    // name declared first in the source.
    const std::pair<const std::string, int>* undefined = nullptr;
    for (const auto& global : globals_)
      if (!defined_.count(global.first) && (!undefined || global.second < undefined->second)) undefined = &global;
    if (undefined)
      throw error_t(file_, undefined->second, "'" + undefined->first + "' is declared .global but not defined");
    // Only now are all .global declarations known, including those that follow the definition.
    for (auto& symbol : object_.symbols) symbol.global = globals_.count(symbol.name) > 0;
    object_.externs.assign(externs_.begin(), externs_.end());
  }

  const std::string& file_;
  object_t object_;
  std::optional<open_segment_t> open_;
  std::map<std::string, int> defined_;
  std::map<std::string, int> globals_;
  std::set<std::string> externs_;
};

}  // namespace

object_t assemble(const std::string& text, const std::string& file) { return assembler_t(file).run(text); }

}  // namespace dsp_tools
