// The strings with item data kept by list boxes and combo boxes, and the LB_/CB_ messages that
// only read or change them.
#pragma once

#include "plat/window.h"

#include <string>
#include <vector>

namespace plat::controls {

struct list_item_t {
  std::string text;
  LPARAM data = 0;
  bool selected = false;  // list boxes only
};

class item_list_t {
public:
  std::vector<list_item_t>& items() { return items_; }
  const std::vector<list_item_t>& items() const { return items_; }
  std::size_t size() const { return items_.size(); }
  bool valid(LONG_PTR i) const { return i >= 0 && i < static_cast<LONG_PTR>(items_.size()); }
  const std::string& text(LONG_PTR i) const { return items_[static_cast<std::size_t>(i)].text; }

  // At `at`, the end when out of range; in case-insensitive order when `sorted`. Returns where.
  std::size_t insert(LONG_PTR at, const char* text, bool sorted);
  bool erase(LONG_PTR i);
  void clear() { items_.clear(); }
  // From the item after `start` (from the first for -1) round to it, by case-insensitive prefix
  // or whole text; -1 when none matches.
  LRESULT find(WPARAM start, const char* text, bool exact) const;
  // Text length of an item, its text copied with the terminator when `out` is given; -1 for an
  // index out of range.
  LRESULT copy_text(LONG_PTR i, char* out) const;
  LRESULT text_length(LONG_PTR i) const;
  LRESULT data(LONG_PTR i) const { return valid(i) ? items_[static_cast<std::size_t>(i)].data : -1; }
  LRESULT set_data(LONG_PTR i, LPARAM data);

private:
  std::vector<list_item_t> items_;
};

// An index into the list after an item was inserted at or erased from `pos`; an erased index
// becomes -1.
int index_after_insert(int index, std::size_t pos);
int index_after_erase(int index, LONG_PTR pos);

}  // namespace plat::controls
