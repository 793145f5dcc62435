/*
 * Builds a Win32 dialog template in a zeroed memory block of fixed capacity. begin() must come
 * first: it allocates the block and writes the header with a count of 0. add_item() then appends
 * one entry at a time and raises the count, and set_size() patches the header at any point after
 * begin(). pos_ is the write position, and appending throws when the room left is too small.
 */
#include "ox/dlg/template.h"

#include "ox/dlg/item.h"
#include "ox/exception.h"
#include "plat/base.h"
#include "plat/text.h"

#include <cstring>

namespace ox::dlg {

namespace {

// An item entry is also 18 bytes: two DWORDs and five WORDs.
constexpr std::size_t header_size = 18;  // style, extended style, count, x, y, cx, cy
constexpr std::size_t count_offset = 8;
constexpr std::size_t size_offset = 14;
constexpr WORD font_points = 8;

void put_dword(BYTE* at, DWORD v) { std::memcpy(at, &v, sizeof v); }
void put_word(BYTE* at, WORD v) { std::memcpy(at, &v, sizeof v); }

[[noreturn]] void overflow() { throw ox::exception_t("dialog template overflow"); }

}  // namespace

void template_t::reserve(std::size_t bytes) {
  // Compares with the room left, so a large request cannot wrap around in an addition.
  if (bytes > static_cast<std::size_t>(capacity_) - used()) overflow();
}

void template_t::word(WORD w) {
  reserve(2);
  put_word(pos_, w);
  pos_ += 2;
}

void template_t::string(const std::string& text) {
  // The count includes the terminator, so an empty string still takes one zero word.
  int needed = MultiByteToWideChar(CP_ACP, 0, text.c_str(), -1, nullptr, 0);
  std::size_t room = (static_cast<std::size_t>(capacity_) - used()) / 2;
  if (needed <= 0 || static_cast<std::size_t>(needed) > room) overflow();
  // The block is only 2-aligned here, so convert aside and copy the bytes in.
  std::u16string wide(static_cast<std::size_t>(needed), u'\0');
  MultiByteToWideChar(CP_ACP, 0, text.c_str(), -1, wide.data(), needed);
  std::memcpy(pos_, wide.data(), static_cast<std::size_t>(needed) * 2);
  pos_ += static_cast<std::size_t>(needed) * 2;
}

void template_t::align4() {
  // With 30 bytes used the pad is 2; with 32 the outer remainder turns 4 into 0.
  std::size_t pad = (4 - used() % 4) % 4;
  reserve(pad);
  pos_ += pad;  // the block was zeroed
}

void template_t::begin(const std::string& title, bool help) {
  release();
  if (capacity_ < static_cast<int>(header_size)) overflow();
  block_ = GlobalAlloc(GMEM_ZEROINIT, static_cast<SIZE_T>(capacity_));
  if (!block_) throw ox::exception_t("dialog template: out of memory");
  start_ = static_cast<BYTE*>(GlobalLock(block_));
  pos_ = start_ + header_size;
  put_dword(start_, dialog_style | (help ? context_help : 0));
  put_dword(start_ + 4, 0);
  put_word(start_ + count_offset, 0);
  put_word(start_ + 10, 10);
  put_word(start_ + 12, 10);
  put_word(start_ + size_offset, 300);
  put_word(start_ + size_offset + 2, 300);
  word(0);  // no menu
  word(0);  // the default dialog class
  string(title);
  word(font_points);
  string("MS Shell Dlg");
}

void template_t::add_item(item_t& item) {
  if (!start_) throw ox::exception_t("dialog template: item added before the header");
  align4();
  reserve(header_size);
  BYTE* entry = pos_;
  SIZE size = item.get_size();
  put_dword(entry, item.style_);
  put_dword(entry + 4, 0);
  put_word(entry + 8, static_cast<WORD>(item.x_));
  put_word(entry + 10, static_cast<WORD>(item.y_));
  put_word(entry + 12, static_cast<WORD>(size.cx));
  put_word(entry + 14, static_cast<WORD>(size.cy));
  put_word(entry + 16, static_cast<WORD>(item.id_ & 0xFFFF));
  pos_ += header_size;
  if (item.atom_) {
    // 0xFFFF announces a class atom; without it the reader expects a class name.
    word(0xFFFF);
    word(item.atom_);
  } else {
    string(item.class_name_);
  }
  string(item.caption_);
  word(0);  // no creation data
  WORD count;
  std::memcpy(&count, start_ + count_offset, sizeof count);
  // Raised only after the whole entry is written, so an overflow part way through leaves the item
  // uncounted.
  put_word(start_ + count_offset, static_cast<WORD>(count + 1));
}

void template_t::set_size(int width, int height) {
  if (!start_) return;
  put_word(start_ + size_offset, static_cast<WORD>(width));
  put_word(start_ + size_offset + 2, static_cast<WORD>(height));
}

void* template_t::unlock() {
  if (block_) GlobalUnlock(block_);
  return start_;
}

// Clearing the pointers makes a second call harmless.
void template_t::release() {
  if (block_) GlobalFree(block_);
  block_ = nullptr;
  start_ = pos_ = nullptr;
}

}  // namespace ox::dlg
