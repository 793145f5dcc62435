/*
 * Writes objects as line-based text, reads them back, and parses the values and symbol names found
 * in their words. object_reader_t feeds each line to record, which tracks whether an object is
 * open and which segment is being filled; chunk adds words to that segment, and other records
 * close it. At 'end' the reference records are compared with the names that value_parse and
 * code_symbols find in the words, the same functions the linker uses to resolve them. The first
 * fault throws error_t with its line, so no partly read object is returned.
 */
#include "dsp_tools/object.h"

#include <algorithm>
#include <set>
#include <tuple>

#include "dsp_tools/diagnostic.h"
#include "dsp_tools/text.h"

namespace dsp_tools {

bool segment_t::has_code() const {
  return std::any_of(chunks.begin(), chunks.end(), [](const chunk_t& c) { return c.kind == chunk_t::kind_t::code; });
}

const segment_t* object_t::segment_find(std::string_view name) const {
  for (const auto& s : segments)
    if (s.name == name) return &s;
  return nullptr;
}

const symbol_t* object_t::symbol_find(std::string_view name) const {
  for (const auto& s : symbols)
    if (s.name == name) return &s;
  return nullptr;
}

namespace {

bool digits_take(std::string_view text, std::size_t& i) {
  std::size_t start = i;
  while (i < text.size() && is_digit(text[i])) ++i;
  return i > start;
}

bool number_value_parse(std::string_view text, value_t& value) {
  std::size_t i = 0;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  std::string_view body = text.substr(i);
  std::uint64_t n;
  // A hex body goes to number_parse whole; a bare "0x" is too short for this branch and fails
  // below, because the x is left over after the digit.
  if (body.size() > 2 && body[0] == '0' && (body[1] == 'x' || body[1] == 'X')) {
    if (!number_parse(body, 0xFFFFFFFFu, n)) return false;
  } else {
    if (!digits_take(text, i)) return false;
    bool integer = true;
    // Digits are required before the point but not after it: "1." and "1.5e3" pass, ".5" does not.
    if (i < text.size() && text[i] == '.') {
      integer = false;
      ++i;
      digits_take(text, i);
    }
    if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
      integer = false;
      ++i;
      if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
      if (!digits_take(text, i)) return false;
    }
    if (i != text.size()) return false;
    // A 32-bit word holds -2^31 up to 2^32 - 1.
    if (integer && !number_parse(body, negative ? 0x80000000u : 0xFFFFFFFFu, n)) return false;
  }
  value = value_t{};
  // The spelling is kept as given, sign and base included; symbol stays empty, which is how
  // callers tell a number from a symbol.
  value.text = std::string(text);
  return true;
}

}  // namespace

// Accepts a number, or a symbol with an optional signed offset, and rewrites the latter in one
// fixed form: "_buf + 0x10" becomes "_buf+16" with an addend of 16. On failure value is left as it
// was.
bool value_parse(std::string_view text, value_t& value) {
  if (text.empty()) return false;
  if (!is_ident_start(text[0])) return number_value_parse(text, value);
  std::size_t i = 0;
  while (i < text.size() && is_ident_char(text[i])) ++i;
  value_t v;
  v.symbol = std::string(text.substr(0, i));
  v.text = v.symbol;
  std::string_view rest = trim(text.substr(i));
  if (!rest.empty()) {
    if (rest[0] != '+' && rest[0] != '-') return false;
    std::uint64_t n;
    if (!number_parse(trim(rest.substr(1)), 0xFFFFFFFFu, n)) return false;
    v.addend = rest[0] == '-' ? -static_cast<std::int64_t>(n) : static_cast<std::int64_t>(n);
    v.text += (rest[0] == '-' ? "-" : "+") + std::to_string(n);
  }
  value = std::move(v);
  return true;
}

// Only names starting with an underscore count as symbols, so "r0 = _buf" yields just _buf.
// Numbers are skipped together with their letters, which keeps "0x1_a" from yielding _a. The views
// point into text and must not outlive it.
std::vector<std::string_view> code_symbols(std::string_view text) {
  std::vector<std::string_view> names;
  for (std::size_t k = 0; k < text.size();) {
    std::size_t start = k;
    if (is_ident_start(text[k])) {
      while (k < text.size() && is_ident_char(text[k])) ++k;
      if (text[start] == '_') names.push_back(text.substr(start, k - start));
    } else if (is_digit(text[k])) {
      while (k < text.size() && (is_ident_char(text[k]) || text[k] == '.')) ++k;
    } else {
      ++k;
    }
  }
  return names;
}

// The record order matters to the reader: a segment's words follow it directly, and symbols and
// references come after the segments they name.
std::string object_write(const object_t& object) {
  std::string out = "object " + object.source + "\n";
  for (const auto& s : object.segments) {
    out += "segment " + s.name + (s.pm ? " pm " : " dm ") + std::to_string(s.words) + "\n";
    for (const auto& c : s.chunks) {
      switch (c.kind) {
        case chunk_t::kind_t::space:
          out += "space " + std::to_string(c.offset) + " " + std::to_string(c.count) + "\n";
          break;
        case chunk_t::kind_t::data:
          out += "data " + std::to_string(c.offset) + " " + c.text + "\n";
          break;
        case chunk_t::kind_t::code:
          out += "code " + std::to_string(c.offset) + " " + c.text + "\n";
          break;
      }
    }
  }
  for (const auto& s : object.symbols)
    out += "symbol " + s.name + " " + s.segment + " " + std::to_string(s.offset) + (s.global ? " global\n" : " local\n");
  for (const auto& e : object.externs) out += "extern " + e + "\n";
  for (const auto& r : object.references)
    out += "reference " + r.name + " " + r.segment + " " + std::to_string(r.offset) + " " +
           std::to_string(r.source_line) + "\n";
  out += "end\n";
  return out;
}

namespace {

// Reads one object text record by record; every record is checked against what the assembler
// writes, so a damaged or hand-made object cannot reach the linker's arithmetic.
class object_reader_t {
public:
  object_reader_t(const std::string& file) : file_(file) {}

  std::vector<object_t> read(const std::string& text) {
    int line = 0;
    for (std::string_view content : lines_split(text)) {
      line_ = ++line;
      record(content);
    }
    if (open_) fail("object not closed by 'end'");
    return std::move(objects_);
  }

private:
  [[noreturn]] void fail(const std::string& message) const { throw error_t(file_, line_, message); }

  // A leading digit is demanded here, so a sign or a blank is refused before number_parse sees the
  // text.
  std::uint64_t number(std::string_view text, std::uint64_t max) const {
    std::uint64_t n;
    if (text.empty() || !is_digit(text[0]) || !number_parse(text, max, n))
      fail("bad number '" + std::string(text) + "'");
    return n;
  }

  std::string name(std::string_view text) const {
    if (!is_identifier(text)) fail("bad name '" + std::string(text) + "'");
    return std::string(text);
  }

  const segment_t& segment(std::string_view text) const {
    const segment_t* s = object_.segment_find(text);
    if (!s) fail("unknown segment '" + std::string(text) + "'");
    return *s;
  }

  // Fields of a record: the keyword, then n blank-separated fields, then (when rest) the text.
  std::vector<std::string_view> fields(std::string_view content, std::size_t n, bool rest) const {
    std::vector<std::string_view> parts;
    std::size_t i = 0;
    // The last wanted field ends at the end of the line, or at a blank when text must follow. For
    // "data 5 _buf+4" with n = 1 the parts are "data", "5" and "_buf+4".
    for (std::size_t k = 0; k <= n; ++k) {
      std::size_t end = content.find(' ', i);
      if (end == std::string_view::npos) end = content.size();
      parts.push_back(content.substr(i, end - i));
      if (end == content.size()) {
        i = end;
        if (k < n || rest) fail("truncated record");
        break;
      }
      i = end + 1;
    }
    if (rest) {
      if (i >= content.size()) fail("truncated record");
      parts.push_back(content.substr(i));
    } else if (i < content.size() || (!content.empty() && content.back() == ' ')) {
      fail("malformed record");
    }
    return parts;
  }

  // A segment must be filled exactly: one declared with 4 words but given only "space 0 2" fails
  // here, at the next record that is not a chunk.
  void segment_close() {
    if (current_ && running_ != current_->words)
      fail("segment '" + current_->name + "' holds " + std::to_string(running_) + " of " +
           std::to_string(current_->words) + " words");
    current_ = nullptr;
  }

  void record(std::string_view content) {
    std::string_view keyword = content.substr(0, content.find(' '));
    if (!open_) {
      if (content.empty()) return;
      if (keyword != "object") fail("expected 'object'");
      object_ = object_t{};
      // The source is everything after "object ", 7 characters in, so it may contain blanks; a
      // bare "object" leaves it empty.
      object_.source = std::string(content.size() > 7 ? content.substr(7) : std::string_view());
      object_.line = line_;
      open_ = true;
      return;
    }
    // These records leave the segment open; all others close it below, before it can be replaced
    // or the object ended.
    if (keyword == "space" || keyword == "data" || keyword == "code") {
      chunk(keyword, content);
      return;
    }
    segment_close();
    if (keyword == "segment") {
      auto f = fields(content, 3, false);
      segment_t s;
      s.name = name(f[1]);
      if (s.name.size() > 8) fail("segment name '" + s.name + "' is longer than 8 characters");
      if (object_.segment_find(s.name)) fail("segment '" + s.name + "' listed twice");
      if (f[2] != "pm" && f[2] != "dm") fail("bad bus '" + std::string(f[2]) + "'");
      s.pm = f[2] == "pm";
      s.words = static_cast<std::uint32_t>(number(f[3], max_segment_words));
      s.line = line_;
      object_.segments.push_back(std::move(s));
      // The pointer stays valid while words are added, because segments grows again only after
      // segment_close has cleared it.
      current_ = &object_.segments.back();
      running_ = 0;
    } else if (keyword == "symbol") {
      auto f = fields(content, 4, false);
      symbol_t s;
      s.name = name(f[1]);
      s.segment = segment(f[2]).name;
      // An offset equal to the segment's length is allowed, so a label may stand just past the
      // last word: 4 in a 4-word segment. A reference must lie on a real word, hence the stricter
      // test for it below.
      s.offset = static_cast<std::uint32_t>(number(f[3], segment(f[2]).words));
      if (f[4] != "global" && f[4] != "local") fail("bad binding '" + std::string(f[4]) + "'");
      s.global = f[4] == "global";
      s.line = line_;
      if (!names_.insert(s.name).second) fail("symbol '" + s.name + "' listed twice");
      object_.symbols.push_back(std::move(s));
    } else if (keyword == "extern") {
      auto f = fields(content, 1, false);
      object_.externs.push_back(name(f[1]));
    } else if (keyword == "reference") {
      auto f = fields(content, 4, false);
      reference_t r;
      r.name = name(f[1]);
      const segment_t& s = segment(f[2]);
      r.segment = s.name;
      r.offset = static_cast<std::uint32_t>(number(f[3], max_segment_words));
      if (r.offset >= s.words) fail("reference outside segment '" + s.name + "'");
      r.source_line = static_cast<int>(number(f[4], 0x7FFFFFFF));
      r.line = line_;
      object_.references.push_back(std::move(r));
    } else if (keyword == "end") {
      if (content != "end") fail("malformed record");
      references_match();
      // Sorted and stripped of duplicates, so users of the object meet each extern once.
      std::sort(object_.externs.begin(), object_.externs.end());
      object_.externs.erase(std::unique(object_.externs.begin(), object_.externs.end()), object_.externs.end());
      objects_.push_back(std::move(object_));
      // Symbol names must be unique within one object only, so the set starts empty for the next.
      names_.clear();
      open_ = false;
    } else {
      fail("unknown record '" + std::string(keyword) + "'");
    }
  }

  // The linker resolves what the words name, so the records must list exactly that.
  void references_match() const {
    using key_t = std::tuple<std::string, std::uint32_t, std::string>;
    std::vector<key_t> named, listed;
    for (const auto& s : object_.segments)
      for (const auto& c : s.chunks) {
        if (c.kind == chunk_t::kind_t::code) {
          for (auto name : code_symbols(c.text)) named.emplace_back(s.name, c.offset, std::string(name));
        } else if (c.kind == chunk_t::kind_t::data) {
          value_t value;
          // The result can be ignored because chunk has already accepted this text.
          value_parse(c.text, value);
          if (!value.symbol.empty()) named.emplace_back(s.name, c.offset, value.symbol);
        }
      }
    for (const auto& r : object_.references) listed.emplace_back(r.segment, r.offset, r.name);
    // Sorting makes the record order irrelevant while repeats still count: an instruction naming
    // _a twice needs two reference records.
    std::sort(named.begin(), named.end());
    std::sort(listed.begin(), listed.end());
    if (named != listed) fail("reference records do not match the words of the object");
  }

  void chunk(std::string_view keyword, std::string_view content) {
    if (!current_) fail("'" + std::string(keyword) + "' outside a segment");
    auto f = fields(content, keyword == "space" ? 2 : 1, keyword != "space");
    chunk_t c;
    c.offset = static_cast<std::uint32_t>(number(f[1], max_segment_words));
    // Words must follow without gaps or overlaps: after "space 0 3" the next offset must be 3.
    if (c.offset != running_) fail("word " + std::to_string(c.offset) + " out of order");
    if (keyword == "space") {
      c.count = static_cast<std::uint32_t>(number(f[2], max_segment_words));
      if (c.count == 0) fail("empty space");
    } else if (keyword == "data") {
      c.kind = chunk_t::kind_t::data;
      value_t value;
      // Only the form that value_parse itself would write is accepted, so "_buf+4" passes and
      // "_buf + 4" or "_buf+0x4" does not.
      if (!value_parse(f[2], value) || value.text != f[2]) fail("bad value '" + std::string(f[2]) + "'");
      c.text = value.text;
    } else {
      c.kind = chunk_t::kind_t::code;
      if (!current_->pm) fail("instruction in data-memory segment '" + current_->name + "'");
      for (char ch : f[2])
        if (static_cast<unsigned char>(ch) < 0x20 || static_cast<unsigned char>(ch) >= 0x7f)
          fail("invalid character " + char_code(ch));
      c.text = std::string(f[2]);
    }
    // The 64-bit sum cannot wrap, and checking before adding keeps running_ within the declared
    // length.
    if (running_ + c.count > current_->words) fail("more words than segment '" + current_->name + "' holds");
    running_ += c.count;
    current_->chunks.push_back(std::move(c));
  }

  // Refers to the caller's string, so a reader must not outlive it.
  const std::string& file_;
  int line_ = 0;
  bool open_ = false;
  object_t object_;
  segment_t* current_ = nullptr;
  // Words seen so far in the current segment, and so the offset the next chunk must have.
  std::uint64_t running_ = 0;
  std::set<std::string> names_;
  std::vector<object_t> objects_;
};

}  // namespace

std::vector<object_t> objects_read(const std::string& text, const std::string& file) {
  return object_reader_t(file).read(text);
}

}  // namespace dsp_tools
