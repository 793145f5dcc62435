// Page templates: a copy of the caller's template, restyled as a child of the sheet.
#include "prsht_internal.h"

#include "ox/exception.h"

#include <cstring>

namespace plat::prsht {

namespace {

// Walks a template as the dialog manager reads it, only to find where it ends.
class extent_t {
 public:
  extent_t(const BYTE* data, std::size_t bound) : data_(data), bound_(bound) {}

  WORD word() {
    need(2);
    WORD w;
    std::memcpy(&w, data_ + pos_, 2);
    pos_ += 2;
    return w;
  }
  void skip(std::size_t n) {
    need(n);
    pos_ += n;
  }
  void align4() { pos_ = (pos_ + 3) & ~std::size_t{3}; }
  void text() {
    while (word() != 0) {
    }
  }
  void sz_or_ordinal() {
    WORD first = word();
    if (first == 0xFFFF)
      word();
    else if (first != 0)
      text();
  }
  std::size_t pos() const { return pos_; }

 private:
  void need(std::size_t n) const {
    if (n > bound_ || pos_ > bound_ - n) throw ox::exception_t("dialog template truncated");
  }
  const BYTE* data_;
  std::size_t bound_;
  std::size_t pos_ = 0;
};

std::size_t template_size(const BYTE* data, std::size_t bound) {
  extent_t e(data, bound);
  DWORD style = e.word();
  style |= static_cast<DWORD>(e.word()) << 16;
  if (style == 0xFFFF0001u) throw ox::exception_t("extended dialog templates are not supported");
  e.skip(4);  // extended style
  WORD count = e.word();
  e.skip(8);          // x, y, cx, cy
  e.sz_or_ordinal();  // menu
  e.sz_or_ordinal();  // class
  e.text();           // title
  if (style & DS_SETFONT) {
    e.word();
    e.text();
  }
  for (WORD i = 0; i < count; ++i) {
    e.align4();
    e.skip(18);
    e.sz_or_ordinal();  // class
    e.sz_or_ordinal();  // title
    e.skip(e.word());   // creation data
  }
  return e.pos();
}

// What a top-level dialog has and a page inside the sheet must not.
constexpr DWORD frame_styles = WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_THICKFRAME | WS_MINIMIZEBOX |
                               WS_MAXIMIZEBOX | WS_VISIBLE | WS_DISABLED | DS_MODALFRAME | DS_CENTER |
                               DS_CONTEXTHELP | DS_SYSMODAL | DS_ABSALIGN;

}  // namespace

std::vector<BYTE> page_template(const DLGTEMPLATE* source, std::size_t bound) {
  if (!source) throw ox::exception_t("page template missing");
  const auto* data = reinterpret_cast<const BYTE*>(source);
  std::vector<BYTE> copy(data, data + template_size(data, bound));
  DLGTEMPLATE header;
  std::memcpy(&header, copy.data(), sizeof header);
  header.style = (header.style & ~frame_styles) | WS_CHILD | DS_CONTROL;
  header.dwExtendedStyle = 0;
  header.x = 0;
  header.y = 0;
  std::memcpy(copy.data(), &header, sizeof header);
  return copy;
}

}  // namespace plat::prsht
