// The rich-text reader of the rich edit control: groups, destinations and the control words that
// shape what is shown, from the outside text of a file. Input is bounded by its own length only;
// nothing is recursive.
#include "plat/commctrl.h"
#include "plat/text.h"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <string_view>

namespace plat::commctrl {

namespace {

// Groups whose contents are not shown text.
bool hidden_destination(std::string_view word) {
  // Matched whole and in exact case. The font and colour tables are not listed, because they are
  // read for their entries although their text is not shown either.
  static constexpr std::string_view names[] = {
      "stylesheet", "info",     "pict",      "header",    "headerl",  "headerr",   "headerf",   "footer",
      "footerl",    "footerr",  "footerf",   "listtable", "listoverridetable", "generator", "fldinst",
      "object",     "themedata", "colorschememapping", "latentstyles", "datastore", "xmlnstbl", "rsidtbl",
      "filetbl",    "revtbl",   "footnote",  "annotation", "bkmkstart", "bkmkend"};
  for (std::string_view n : names)
    if (word == n) return true;
  return false;
}

// Returns -1 for anything but a hex digit, which the reader uses to reject a malformed \' escape.
int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
}

// A byte of the document's ANSI code page, Windows-1252.
char32_t from_1252(unsigned char b) {
  // Only 0x80 to 0x9F differ from Unicode; other bytes are their own code points. Byte 0x93 is
  // entry 19, the left double quote 0x201C, and bytes without a character become 0xFFFD.
  static constexpr char16_t high[32] = {0x20AC, 0xFFFD, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                        0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0xFFFD, 0x017D, 0xFFFD,
                                        0xFFFD, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                        0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0xFFFD, 0x017E, 0x0178};
  return b >= 0x80 && b < 0xA0 ? high[b - 0x80] : b;
}

// Where a group's text goes: into the paragraphs, into the font or colour entry being read, or
// nowhere.
enum class destination_t { text, font_table, colour_table, skipped };

// What an opening brace copies and a closing brace restores, so a change of format or destination
// ends with its group.
struct group_t {
  rich_run_t format;
  destination_t destination = destination_t::text;
  int unicode_skip = 1;  // \ucN: characters that stand in for a \u character
};

// Parsing state for one document. paragraphs and groups each start with one element, and the
// reading loop never removes the last, so back() is valid throughout.
struct reader_t {
  std::vector<rich_paragraph_t> paragraphs{1};
  std::vector<group_t> groups{1};
  std::vector<std::string> fonts;      // by number
  std::vector<COLORREF> colours;       // by index; CLR_DEFAULT for the automatic colour
  int default_font = 0;
  int font_number = 0;                 // of the font table entry being read
  std::string font_name;
  int red = 0, green = 0, blue = 0;
  bool colour_given = false;
  int skip = 0;                        // fallback characters still to skip after \u
  char16_t high_surrogate = 0;

  group_t& group() { return groups.back(); }

  void text(std::string_view piece) {
    group_t& g = group();
    if (g.destination == destination_t::font_table) {
      for (char c : piece) {
        if (c == ';') {
          // The number comes from the document, so the limit keeps one entry from growing the
          // table without bound. Numbers left out below it get empty names.
          if (font_number >= 0 && font_number < 4096) {
            if (fonts.size() <= static_cast<std::size_t>(font_number)) fonts.resize(static_cast<std::size_t>(font_number) + 1);
            fonts[static_cast<std::size_t>(font_number)] = font_name;
          }
          font_name.clear();
        } else if (font_name.size() < 64) {
          font_name += c;
        }
      }
      return;
    }
    if (g.destination == destination_t::colour_table) {
      for (char c : piece)
        if (c == ';') {
          // A semicolon ends an entry, even an empty one. "{\colortbl;\red255;}" gives index 0 the
          // automatic colour and index 1 pure red.
          colours.push_back(colour_given ? RGB(red, green, blue) : CLR_DEFAULT);
          red = green = blue = 0;
          colour_given = false;
        }
      return;
    }
    if (g.destination != destination_t::text || piece.empty()) return;
    auto& runs = paragraphs.back().runs;
    // Text joins the last run while the format is unchanged, so a new run starts only where the
    // look changes.
    if (runs.empty() || !runs.back().same_format(g.format)) {
      runs.push_back(g.format);
      runs.back().text.clear();
    }
    runs.back().text += piece;
  }

  // One character from the document: a fallback after \u is skipped instead.
  void character(char32_t cp) {
    if (skip > 0) {
      --skip;
      return;
    }
    std::string utf8;
    plat::append_utf8(utf8, cp);
    text(utf8);
  }

  void unicode(long value) {
    // The value is a signed 16-bit number in the file, so larger units are written negative: -3913
    // stands for 61623, or 0xF0B7.
    if (value < 0) value += 65536;
    const auto unit = static_cast<char16_t>(value & 0xFFFF);
    if (unit >= 0xD800 && unit <= 0xDBFF) {
      high_surrogate = unit;
    } else if (unit >= 0xDC00 && unit <= 0xDFFF && high_surrogate) {
      // Joins the two halves: 0xD83D and 0xDE00 give 0x10000 + 0xF400 + 0x200 = 0x1F600.
      const char32_t cp = 0x10000 + ((static_cast<char32_t>(high_surrogate) - 0xD800) << 10) + (unit - 0xDC00);
      high_surrogate = 0;
      std::string utf8;
      plat::append_utf8(utf8, cp);
      text(utf8);
    } else {
      high_surrogate = 0;
      std::string utf8;
      // A low surrogate without its high half is no character and becomes 0xFFFD.
      plat::append_utf8(utf8, unit >= 0xD800 && unit <= 0xDFFF ? 0xFFFD : unit);
      text(utf8);
    }
    skip = group().unicode_skip;
  }

  void end_paragraph() {
    if (group().destination != destination_t::text) return;
    // The mark keeps the format in force here, so that a paragraph without runs still has a font
    // to take its line height from.
    paragraphs.back().mark = group().format;
    paragraphs.back().mark.text.clear();
    paragraphs.back().ended = true;
    paragraphs.emplace_back();
  }

  // Text begun before the font table was read takes the default font once it is known.
  void default_face() {
    if (default_font < 0 || static_cast<std::size_t>(default_font) >= fonts.size()) return;
    // Goes through all open groups, because an outer group's format comes back into use when the
    // inner one closes.
    for (group_t& g : groups)
      if (g.format.face.empty()) g.format.face = fonts[static_cast<std::size_t>(default_font)];
  }

  void plain(rich_run_t& f) {
    f = rich_run_t{};
    // 24 half-points, or 12 points, is the format's default size.
    f.half_points = 24;
    if (default_font >= 0 && static_cast<std::size_t>(default_font) < fonts.size()) f.face = fonts[static_cast<std::size_t>(default_font)];
  }

  void word(std::string_view w, bool has_value, long value) {
    group_t& g = group();
    rich_run_t& f = g.format;
    // A switch word alone or with a nonzero value turns its format on; zero turns it off, as in \b
    // and \b0.
    const bool on = !has_value || value != 0;
    // The order of this chain matters: inside the font table \f names the entry being read rather
    // than choosing a face, and the colour table takes every word that reaches its branch.
    if (hidden_destination(w)) g.destination = destination_t::skipped;
    else if (w == "fonttbl") g.destination = destination_t::font_table;
    else if (w == "colortbl") g.destination = destination_t::colour_table;
    else if (g.destination == destination_t::font_table && w == "f") font_number = static_cast<int>(value);
    else if (g.destination == destination_t::colour_table) {
      const int c = static_cast<int>(std::clamp<long>(value, 0, 255));
      if (w == "red") red = c, colour_given = true;
      else if (w == "green") green = c, colour_given = true;
      else if (w == "blue") blue = c, colour_given = true;
    } else if (w == "par") end_paragraph();
    else if (w == "line") character('\n');
    else if (w == "tab") character('\t');
    else if (w == "emdash") character(0x2014);
    else if (w == "endash") character(0x2013);
    else if (w == "bullet") character(0x2022);
    else if (w == "lquote") character(0x2018);
    else if (w == "rquote") character(0x2019);
    else if (w == "ldblquote") character(0x201C);
    else if (w == "rdblquote") character(0x201D);
    else if (w == "b") f.bold = on;
    else if (w == "i") f.italic = on;
    else if (w == "ul") f.underline = on;
    else if (w == "ulnone") f.underline = false;
    else if (w == "fs" && has_value && value > 0 && value <= 3276) f.half_points = static_cast<int>(value);
    else if (w == "cf" && has_value) {
      // Index 0 and indexes beyond the table both mean the automatic colour.
      f.color = value > 0 && static_cast<std::size_t>(value) < colours.size() ? colours[static_cast<std::size_t>(value)]
                                                                              : CLR_DEFAULT;
    } else if (w == "f" && has_value) {
      // An unknown number leaves the face empty, and the control then uses its base font's face.
      f.face = value >= 0 && static_cast<std::size_t>(value) < fonts.size() ? fonts[static_cast<std::size_t>(value)] : "";
    } else if (w == "deff" && has_value) default_font = static_cast<int>(value);
    else if (w == "plain") plain(f);
    else if (w == "uc" && has_value) g.unicode_skip = static_cast<int>(std::clamp<long>(value, 0, 16));
    else if (w == "u" && has_value) unicode(value);
    // anything else shapes nothing we show
  }
};

}  // namespace

std::vector<rich_paragraph_t> rich_text_read(const std::string& in) {
  // Input shorter than the prefix, the empty string included, compares unequal and is read as
  // plain text.
  if (in.compare(0, 5, "{\\rtf") != 0) {
    // Plain text: each line a paragraph in the control's font.
    std::vector<rich_paragraph_t> out(1);
    std::size_t start = 0;
    for (;;) {
      std::size_t end = in.find('\n', start);
      std::string line = in.substr(start, end == std::string::npos ? std::string::npos : end - start);
      if (!line.empty() && line.back() == '\r') line.pop_back();
      if (!line.empty()) {
        out.back().runs.emplace_back();
        out.back().runs.back().text = line;
      }
      // The last line has no line end, so its paragraph stays unended. "a\r\nb" gives an ended "a"
      // and an unended "b", and empty input gives one paragraph without runs.
      if (end == std::string::npos) break;
      out.back().ended = true;
      out.emplace_back();
      start = end + 1;
    }
    return out;
  }
  reader_t r;
  // The outermost group starts from the default format; fonts are not known yet, so default_face
  // fills in the face later.
  r.plain(r.group().format);
  for (std::size_t i = 0; i < in.size();) {
    const char c = in[i];
    if (c == '{') {
      group_t inner = r.group();
      r.groups.push_back(inner);
      ++i;
    } else if (c == '}') {
      // A surplus closing brace is ignored, which keeps the outermost group in place.
      if (r.groups.size() > 1) {
        // Read before the pop, which removes the group it belongs to. Groups around single font
        // entries inherit the destination, so default_face may run several times; it fills only
        // empty faces.
        const bool font_table = r.group().destination == destination_t::font_table;
        r.groups.pop_back();
        if (font_table) r.default_face();
      }
      ++i;
    } else if (c == '\\' && i + 1 < in.size()) {
      const char n = in[i + 1];
      if (n == '\\' || n == '{' || n == '}') {
        r.character(static_cast<unsigned char>(n));
        i += 2;
      } else if (n == '*') {  // an optional destination we do not know: skipped
        r.group().destination = destination_t::skipped;
        i += 2;
      } else if (n == '\'' && i + 3 < in.size() && hex_value(in[i + 2]) >= 0 && hex_value(in[i + 3]) >= 0) {
        r.character(from_1252(static_cast<unsigned char>(hex_value(in[i + 2]) * 16 + hex_value(in[i + 3]))));
        i += 4;
      } else if (std::isalpha(static_cast<unsigned char>(n))) {
        std::size_t j = i + 1;
        while (j < in.size() && j - i <= 32 && std::isalpha(static_cast<unsigned char>(in[j]))) ++j;
        const std::string_view word(in.data() + i + 1, j - i - 1);
        bool has_value = false;
        long value = 0;
        if (j < in.size() && (in[j] == '-' || std::isdigit(static_cast<unsigned char>(in[j])))) {
          const bool negative = in[j] == '-';
          if (negative) ++j;
          // Further digits are passed over but not added, so the value stays below a billion and
          // fits a 32-bit long.
          for (int digits = 0; j < in.size() && std::isdigit(static_cast<unsigned char>(in[j])); ++j, ++digits)
            if (digits < 9) value = value * 10 + (in[j] - '0'), has_value = true;
          if (negative) value = -value;
        }
        // Only one blank is taken; a second one is text and is shown.
        if (j < in.size() && in[j] == ' ') ++j;  // the delimiting blank belongs to the word
        r.word(word, has_value, value);
        i = j;
      } else if (n == '\r' || n == '\n') {  // a backslash before a line end is a paragraph mark
        r.end_paragraph();
        i += 2;
      } else if (n == '~') {
        r.character(0xA0);
        i += 2;
      } else if (n == '_') {
        r.character('-');
        i += 2;
      } else {
        i += 2;  // other control symbols (optional hyphens, formula marks) show nothing
      }
    } else {
      // Line ends in the source only break up the file; paragraphs come from \par or an escaped
      // line end.
      if (c != '\r' && c != '\n') {
        std::size_t j = i;
        while (j < in.size() && in[j] != '{' && in[j] != '}' && in[j] != '\\' && in[j] != '\r' && in[j] != '\n') ++j;
        if (r.skip > 0) {
          r.character(static_cast<unsigned char>(c));
          j = i + 1;
        } else {
          r.text(std::string_view(in.data() + i, j - i));
        }
        i = j;
      } else {
        ++i;
      }
    }
  }
  // A final \par has already opened another paragraph; left empty, it would show as an extra blank
  // line. Otherwise the last paragraph gets its mark here, as no \par closed it.
  if (r.paragraphs.back().runs.empty() && r.paragraphs.size() > 1) {
    r.paragraphs.pop_back();
  } else {
    r.paragraphs.back().mark = r.group().format;
    r.paragraphs.back().mark.text.clear();
  }
  return r.paragraphs;
}

std::string rich_text_to_plain(const std::string& in) {
  // Plain input comes back untouched, with its own line ends; only rich text is read and joined.
  if (in.compare(0, 5, "{\\rtf") != 0) return in;
  std::string out;
  for (const auto& p : rich_text_read(in)) {
    for (const auto& run : p.runs) out += run.text;
    // An unended last paragraph adds no line end. Breaks from \line are already in the runs as
    // '\n'.
    if (p.ended) out += '\n';
  }
  return out;
}

}  // namespace plat::commctrl
