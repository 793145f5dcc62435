// Writer of a dialog template in one block of global memory: the header, then one entry per
// control, each 4-byte aligned, strings as UTF-16. Every write is bounded by the capacity.
#pragma once

#include "plat/types.h"

#include <cstddef>
#include <string>

namespace ox::dlg {

class item_t;

class template_t {
public:
  static constexpr int default_capacity = 32768;
  static constexpr DWORD dialog_style = 0x90C808C8;  // popup, visible, caption, system menu,
                                                     // centred, modal frame, font, fixed system
  static constexpr DWORD context_help = 0x2000;

  explicit template_t(int capacity = default_capacity) : capacity_(capacity) {}
  ~template_t() { release(); }
  template_t(const template_t&) = delete;
  template_t& operator=(const template_t&) = delete;

  // Allocates the block and writes the header; throws ox::exception_t on overflow.
  void begin(const std::string& title, bool help);
  // Appends the item's entry and counts it; throws "dialog template overflow" before writing
  // anything past the capacity.
  void add_item(item_t& item);
  void set_size(int width, int height);
  // The block's start, unlocked; null when nothing is allocated.
  void* unlock();
  void release();

  const BYTE* data() const { return start_; }
  std::size_t used() const { return static_cast<std::size_t>(pos_ - start_); }

private:
  void reserve(std::size_t bytes);
  void word(WORD w);
  void string(const std::string& text);
  void align4();

  BYTE* start_ = nullptr;
  BYTE* pos_ = nullptr;
  HGLOBAL block_ = nullptr;
  int capacity_;
};

}  // namespace ox::dlg
