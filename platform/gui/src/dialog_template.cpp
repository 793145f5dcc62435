// Reading in-memory dialog templates back into plain descriptions.
#include "plat/dialog.h"
#include "plat/text.h"

#include "ox/exception.h"

#include <cstring>

namespace plat::dlg {

namespace {

// A bounded reader over the template block; offsets count from the block's start, which is the
// reference for the 4-byte alignment of items.
class reader_t {
public:
  // Keeps only the pointer, so the block must stay alive while the reader is in use.
  reader_t(const BYTE* data, std::size_t size) : data_(data), size_(size) {}

  WORD word() {
    need(2);
    WORD w;
    std::memcpy(&w, data_ + pos_, 2);
    pos_ += 2;
    return w;
  }
  // The low word comes first: words 0x0001 then 0xFFFF give 0xFFFF0001. The two reads stay
  // separate statements because their order matters.
  DWORD dword() {
    DWORD lo = word();
    DWORD hi = word();
    return lo | (hi << 16);
  }
  short sword() { return static_cast<short>(word()); }
  // Rounds up to a multiple of 4, so 21 becomes 24 and 24 stays. This may step past the end of the
  // block; the next read's need() then throws.
  void align4() { pos_ = (pos_ + 3) & ~std::size_t{3}; }
  void bytes(std::vector<BYTE>& out, std::size_t n) {
    need(n);
    out.assign(data_ + pos_, data_ + pos_ + n);
    pos_ += n;
  }

  // A UTF-16 string up to its terminating 0, as UTF-8 (unpaired surrogates read as U+FFFD).
  std::string text() {
    std::u16string wide;
    while (WORD c = word()) wide += static_cast<char16_t>(c);
    // WideCharToMultiByte fails on a length of 0, so an empty string returns before the
    // conversion.
    if (wide.empty()) return {};
    int length = static_cast<int>(wide.size());
    int n = WideCharToMultiByte(CP_UTF8, 0, wide.data(), length, nullptr, 0, nullptr, nullptr);
    std::string out(static_cast<std::size_t>(n > 0 ? n : 0), '\0');
    if (n > 0) WideCharToMultiByte(CP_UTF8, 0, wide.data(), length, out.data(), n, nullptr, nullptr);
    return out;
  }
  std::size_t pos() const { return pos_; }
  // A field that is empty (0), an ordinal (0xFFFF then a word) or a string.
  std::string sz_or_ordinal(WORD* ordinal) {
    // Writes *ordinal only in the 0xFFFF case, so callers set it to 0 before each call and test it
    // afterwards.
    WORD first = word();
    if (first == 0) return {};
    if (first == 0xFFFF) {
      *ordinal = word();
      return {};
    }
    // The word just read was the string's first character; step back so that text() reads it
    // again.
    pos_ -= 2;
    return text();
  }

private:
  void need(std::size_t n) const {
    // Testing n > size_ first keeps the subtraction from wrapping. With size 10 and position 9, a
    // 2-byte read throws because 9 > 8.
    if (n > size_ || pos_ > size_ - n) throw ox::exception_t("dialog template truncated");
  }
  const BYTE* data_;
  std::size_t size_;
  std::size_t pos_ = 0;
};

// Names the predefined class atoms; other atoms become decimal text, so 0x86 gives "#134".
std::string atom_class(WORD atom) {
  switch (atom) {
    case 0x80: return "BUTTON";
    case 0x81: return "EDIT";
    case 0x82: return "STATIC";
    case 0x83: return "LISTBOX";
    case 0x84: return "SCROLLBAR";
    case 0x85: return "COMBOBOX";
    default: return "#" + std::to_string(atom);
  }
}

}  // namespace

// The format has no field offsets, so the reads must follow the stored order exactly. Throws on a
// null or truncated block.
dialog_template_t parse_template(const void* data, std::size_t size) {
  if (!data) throw ox::exception_t("dialog template missing");
  reader_t r(static_cast<const BYTE*>(data), size);
  dialog_template_t t;
  t.style = r.dword();
  if (t.style == 0xFFFF0001u) throw ox::exception_t("extended dialog templates are not supported");
  t.ex_style = r.dword();
  WORD count = r.word();
  t.x = r.sword();
  t.y = r.sword();
  t.cx = r.sword();
  t.cy = r.sword();
  WORD ordinal = 0;
  t.menu = r.sz_or_ordinal(&ordinal);
  if (ordinal) t.menu = "#" + std::to_string(ordinal);
  ordinal = 0;
  t.class_name = r.sz_or_ordinal(&ordinal);
  if (ordinal) t.class_name = atom_class(ordinal);
  t.title = r.text();
  // Point size and face are stored only when DS_SETFONT is set; reading them otherwise would shift
  // every item.
  if (t.style & DS_SETFONT) {
    t.point_size = r.word();
    t.face = r.text();
  }
  t.items.reserve(count);
  for (WORD i = 0; i < count; ++i) {
    // Strings and creation data can end at any even or odd offset, while each item starts on a
    // 4-byte boundary.
    r.align4();
    item_template_t it;
    it.style = r.dword();
    it.ex_style = r.dword();
    it.x = r.sword();
    it.y = r.sword();
    it.cx = r.sword();
    it.cy = r.sword();
    it.id = r.word();
    ordinal = 0;
    it.class_name = r.sz_or_ordinal(&ordinal);
    if (ordinal) it.class_name = atom_class(ordinal);
    ordinal = 0;
    it.title = r.sz_or_ordinal(&ordinal);
    if (ordinal) it.title = "#" + std::to_string(ordinal);
    WORD extra = r.word();
    if (extra) r.bytes(it.creation_data, extra);
    t.items.push_back(std::move(it));
  }
  // The bytes actually consumed, which can be fewer than the size passed in.
  t.size = r.pos();
  return t;
}

}  // namespace plat::dlg
