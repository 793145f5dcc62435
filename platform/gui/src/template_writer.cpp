/*
 * Builds a dialog template in one growing byte vector. The constructor writes the header, then
 * each item goes through begin_item, its class and end_item, which ends by bringing the header's
 * item count up to date, so the bytes form a complete template after every call. Fields pass
 * through word, low byte first.
 */
#include "template_writer.h"

#include "plat/text.h"

namespace plat::dlg {

template_writer_t::template_writer_t(DWORD style, DWORD ex_style, short cx, short cy, const std::string& title) {
  dword(style);
  dword(ex_style);
  word(0);  // item count, kept as items are added
  word(0);
  word(0);
  word(static_cast<WORD>(cx));
  word(static_cast<WORD>(cy));
  word(0);  // no menu
  word(0);  // the dialog class
  text(title);
}

void template_writer_t::item(DWORD style, DWORD ex_style, RECT r, WORD id, WORD atom, const std::string& caption) {
  begin_item(style, ex_style, r, id);
  // 0xFFFF says that an atom follows where a class name would otherwise stand.
  word(0xFFFF);
  word(atom);
  end_item(caption);
}

void template_writer_t::item(DWORD style, DWORD ex_style, RECT r, WORD id, const std::string& class_name,
                             const std::string& caption) {
  begin_item(style, ex_style, r, id);
  text(class_name);
  end_item(caption);
}

// Pads first, because an item must start on a DWORD boundary: at 30 bytes, two zeros are added.
// Stores width and height, not the right and bottom edges.
void template_writer_t::begin_item(DWORD style, DWORD ex_style, RECT r, WORD id) {
  while (bytes_.size() % 4) bytes_.push_back(0);
  dword(style);
  dword(ex_style);
  word(static_cast<WORD>(r.left));
  word(static_cast<WORD>(r.top));
  word(static_cast<WORD>(r.right - r.left));
  word(static_cast<WORD>(r.bottom - r.top));
  word(id);
}

void template_writer_t::end_item(const std::string& caption) {
  text(caption);
  word(0);  // no creation data
  ++count_;
  // Offset 8 is the count field, right after the two style DWORDs.
  bytes_[8] = static_cast<BYTE>(count_ & 0xFF);
  bytes_[9] = static_cast<BYTE>(count_ >> 8);
}

void template_writer_t::word(WORD w) {
  bytes_.push_back(static_cast<BYTE>(w & 0xFF));
  bytes_.push_back(static_cast<BYTE>(w >> 8));
}

void template_writer_t::dword(DWORD d) {
  word(static_cast<WORD>(d & 0xFFFF));
  word(static_cast<WORD>(d >> 16));
}

void template_writer_t::text(const std::string& s) {
  if (!s.empty()) {
    int length = static_cast<int>(s.size());
    // The first call measures, the second fills; a failed conversion leaves just the terminator.
    int n = MultiByteToWideChar(CP_UTF8, 0, s.data(), length, nullptr, 0);
    std::u16string wide(static_cast<std::size_t>(n > 0 ? n : 0), u'\0');
    if (n > 0) MultiByteToWideChar(CP_UTF8, 0, s.data(), length, wide.data(), n);
    for (char16_t c : wide) word(static_cast<WORD>(c));
  }
  word(0);
}

}  // namespace plat::dlg
