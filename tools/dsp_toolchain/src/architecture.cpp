/*
 * Turns the architecture text into an architecture_t one line at a time. The reader shares the
 * current line number and the half-built result between its methods, and directive() uses the
 * fields already filled in to refuse repeated or misplaced directives. A segment's own syntax,
 * range and name are checked as it is read, while overlaps wait until the whole list is known. The
 * first problem throws, so a caller gets a fully checked result or none.
 */
#include "dsp_tools/architecture.h"

#include <algorithm>

#include "dsp_tools/diagnostic.h"
#include "dsp_tools/text.h"

namespace dsp_tools {

const ach_segment_t* architecture_t::segment_find(std::string_view name) const {
  for (const auto& s : segments)
    if (s.name == name) return &s;
  return nullptr;
}

// The table is built on the first call and shared afterwards. Ends are exclusive: 0x200000 / 4 is
// 0x80000, so the code window stops at 0x280000, exactly where the data window starts, and 5 / 4
// is 1 in integer division, so the last window holds the single word 0xC000000.
const std::vector<region_window_t>& region_windows() {
  // Internal blocks hold 16K 32-bit words each; the external regions and the pseudo-region span
  // their capacity in 32-bit words from their base.
  static const std::vector<region_window_t> windows = {
      {"block0", 0x40000, 0x44000},
      {"block1", 0x50000, 0x54000},
      {"external_SDRAM_code", 0x200000, 0x200000 + 0x200000 / 4},
      {"external_SDRAM_data", 0x280000, 0x280000 + 0x1E00000 / 4},
      {"single_AEC_type_allowed_per_DSP", 0xC000000, 0xC000000 + 5 / 4},
  };
  return windows;
}

namespace {

class architecture_reader_t {
public:
  architecture_reader_t(const std::string& file) : file_(file) {}

  architecture_t read(const std::string& text) {
    int line = 0;
    for (std::string_view content : lines_split(text)) {
      line_ = ++line;
      // Runs before comment lines are skipped, so control characters are refused there too. The
      // cast stops bytes from 0x80 up from comparing as negative, and so below 0x20, where char is
      // signed.
      for (char c : content)
        if ((static_cast<unsigned char>(c) < 0x20 && c != '\t') || c == 0x7f)
          fail("invalid character " + char_code(c));
      std::string_view body = trim(content);
      if (body.empty() || body[0] == '#') continue;
      directive(body);
    }
    if (!ended_) throw error_t(file_, line, "missing .endsys");
    overlaps_check();
    return std::move(arch_);
  }

private:
  [[noreturn]] void fail(const std::string& message) const { throw error_t(file_, line_, message); }

  std::string name_check(std::string_view name) const {
    if (!is_identifier(name)) fail("bad name '" + std::string(name) + "'");
    if (name.size() > 8) fail("name '" + std::string(name) + "' is longer than 8 characters");
    return std::string(name);
  }

  void directive(std::string_view body) {
    if (ended_) fail("text after .endsys");
    if (body.back() != ';') fail("directive not ended by ';'");
    body = trim(body.substr(0, body.size() - 1));
    // Stopping at '=' as well as at blanks splits ".processor=ADSP21161" into ".processor" and
    // "=ADSP21161".
    std::string_view word = body.substr(0, body.find_first_of(" \t="));
    std::string_view rest = trim(body.substr(word.size()));
    if (word == ".system") {
      if (!arch_.system.empty()) fail(".system given twice");
      arch_.system = name_check(rest);
    } else if (word == ".processor") {
      if (arch_.system.empty()) fail(".processor before .system");
      if (!arch_.processor.empty()) fail(".processor given twice");
      if (rest.empty() || rest[0] != '=') fail("malformed .processor");
      std::string processor(trim(rest.substr(1)));
      if (processor != "ADSP21161") fail("unsupported processor '" + processor + "'");
      arch_.processor = processor;
    } else if (word == ".segment") {
      if (arch_.processor.empty()) fail(".segment before .processor");
      segment(rest);
    } else if (word == ".endsys") {
      if (!rest.empty()) fail("malformed .endsys");
      if (arch_.processor.empty()) fail(".endsys before .processor");
      ended_ = true;
    } else {
      fail("unknown directive '" + std::string(word) + "'");
    }
  }

  std::uint32_t address(std::string_view text) const {
    std::uint64_t value;
    // number_parse() also accepts decimal, so the hexadecimal prefix and at least one character
    // after it are demanded first.
    if (text.size() < 3 || text[0] != '0' || (text[1] != 'x' && text[1] != 'X') || !number_parse(text, 0xFFFFFFFFu, value))
      fail("bad address '" + std::string(text) + "'");
    return static_cast<std::uint32_t>(value);
  }

  void segment(std::string_view rest) {
    auto words = words_split(rest);
    if (words.empty()) fail("malformed .segment");
    ach_segment_t s;
    s.line = line_;
    s.name = name_check(words.back());
    bool bus = false, ram = false, begin = false, end = false, width = false;
    auto once = [&](bool& seen, std::string_view q) {
      if (seen) fail("qualifier '" + std::string(q) + "' given twice");
      seen = true;
    };
    // The last word is the name, so the loop stops one short of it; the qualifiers before it may
    // come in any order.
    for (std::size_t k = 0; k + 1 < words.size(); ++k) {
      std::string_view q = words[k];
      if (q == "/pm" || q == "/dm") {
        once(bus, "/pm");
        s.pm = q == "/pm";
      } else if (q == "/ram") {
        once(ram, q);
      } else if (q.substr(0, 7) == "/begin=") {
        once(begin, "/begin");
        s.begin = address(q.substr(7));
      } else if (q.substr(0, 5) == "/end=") {
        once(end, "/end");
        s.end = address(q.substr(5));
      } else if (q == "/width=32" || q == "/width=48") {
        once(width, "/width");
        s.width = q == "/width=32" ? 32 : 48;
      } else if (q == "/uninit" || q == "/cheap" || q == "/cstack") {
        if (!s.kind.empty()) fail("qualifier '" + std::string(q) + "' after '/" + s.kind + "'");
        s.kind = std::string(q.substr(1));
      } else {
        fail("unknown qualifier '" + std::string(q) + "'");
      }
    }
    if (!bus || !ram || !begin || !end || !width) fail("segment '" + s.name + "' needs /pm or /dm, /ram, /begin, /end and /width");
    // The sum is 64-bit so that an end of 0xFFFFFFFF does not wrap to 0. An end of begin - 1
    // passes as an empty segment: begin 0x50000 with end 0x4FFFF gives 0 words.
    if (std::uint64_t{s.end} + 1 < s.begin) fail("segment '" + s.name + "' ends before it begins");
    if (arch_.segment_find(s.name)) fail("segment '" + s.name + "' declared twice");
    if (s.name != "heap_len" && s.name != "stak_len") window_check(s);
    arch_.segments.push_back(std::move(s));
  }

  void window_check(const ach_segment_t& s) const {
    for (const auto& w : region_windows())
      if (s.begin >= w.begin && std::uint64_t{s.end} + 1 <= w.end) return;
    fail("segment '" + s.name + "' (" + hex(s.begin) + " to " + hex(s.end) + ") lies outside every memory region");
  }

  void overlaps_check() const {
    std::vector<const ach_segment_t*> placed;
    // Empty segments are left out: one that begins inside another's range holds no word, yet would
    // be reported as overlapping.
    for (const auto& s : arch_.segments)
      if (s.words() > 0) placed.push_back(&s);
    std::stable_sort(placed.begin(), placed.end(), [](auto* a, auto* b) {
      return a->width != b->width ? a->width < b->width : a->begin < b->begin;
    });
    // With the list sorted by width and then begin, any overlap also shows between two neighbours.
    // Ends are inclusive, so 0x50000 to 0x50FFF collides with a segment beginning at 0x50FFF but
    // not with one at 0x51000. Ranges of different widths are not compared.
    for (std::size_t k = 1; k < placed.size(); ++k) {
      const ach_segment_t& a = *placed[k - 1];
      const ach_segment_t& b = *placed[k];
      if (a.width == b.width && b.begin <= a.end) {
        // Sorting lost the file order, so the lines decide which segment is blamed: the one
        // declared later.
        const ach_segment_t& later = a.line > b.line ? a : b;
        const ach_segment_t& earlier = a.line > b.line ? b : a;
        throw error_t(file_, later.line, "segment '" + later.name + "' overlaps segment '" + earlier.name + "' of line " +
                                            std::to_string(earlier.line));
      }
    }
  }

  // A reference, so the caller's string must outlive the reader.
  const std::string& file_;
  int line_ = 0;
  bool ended_ = false;
  architecture_t arch_;
};

}  // namespace

architecture_t architecture_read(const std::string& text, const std::string& file) {
  return architecture_reader_t(file).read(text);
}

}  // namespace dsp_tools
