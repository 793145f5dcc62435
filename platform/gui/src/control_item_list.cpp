/*
 * Holds a list's strings by position and answers lookups on them. A position out of range appends
 * on insertion, while erasing, copying text and setting data report failure and change nothing.
 * The two free functions let a caller that remembers an index keep it on the same item after an
 * insertion or removal.
 */
#include "control_item_list.h"

#include <algorithm>
#include <cstring>
#include <strings.h>

namespace plat::controls {

std::size_t item_list_t::insert(LONG_PTR at, const char* text, bool sorted) {
  list_item_t item;
  if (text) item.text = text;
  std::size_t pos = valid(at) ? static_cast<std::size_t>(at) : items_.size();
  // Sorting overrides `at` and needs a list already in order. Equal texts keep their order of
  // arrival: "b" put into a, B, c lands at 2.
  if (sorted)
    pos = static_cast<std::size_t>(std::upper_bound(items_.begin(), items_.end(), item.text,
                                                   [](const std::string& t, const list_item_t& x) {
                                                     return strcasecmp(t.c_str(), x.text.c_str()) < 0;
                                                   }) -
                                  items_.begin());
  items_.insert(items_.begin() + static_cast<std::ptrdiff_t>(pos), std::move(item));
  return pos;
}

bool item_list_t::erase(LONG_PTR i) {
  if (!valid(i)) return false;
  items_.erase(items_.begin() + i);
  return true;
}

LRESULT item_list_t::find(WPARAM start, const char* text, bool exact) const {
  if (!text) return -1;
  std::size_t n = items_.size(), len = std::strlen(text);
  // With four items, a start of 2 tries 3, 0, 1, 2, so the start item comes last.
  std::size_t from = static_cast<int>(start) < 0 ? 0 : static_cast<std::size_t>(start) + 1;
  for (std::size_t k = 0; k < n; ++k) {
    std::size_t i = (from + k) % n;
    const std::string& t = items_[i].text;
    if (exact ? strcasecmp(t.c_str(), text) == 0 : strncasecmp(t.c_str(), text, len) == 0) return static_cast<LRESULT>(i);
  }
  return -1;
}

LRESULT item_list_t::copy_text(LONG_PTR i, char* out) const {
  if (!valid(i)) return -1;
  const std::string& t = text(i);
  // No size is passed, so `out` must have room for the text and its terminator.
  if (out) std::memcpy(out, t.c_str(), t.size() + 1);
  return static_cast<LRESULT>(t.size());
}

LRESULT item_list_t::text_length(LONG_PTR i) const { return valid(i) ? static_cast<LRESULT>(text(i).size()) : -1; }

LRESULT item_list_t::set_data(LONG_PTR i, LPARAM data) {
  if (!valid(i)) return -1;
  items_[static_cast<std::size_t>(i)].data = data;
  return TRUE;
}

int index_after_insert(int index, std::size_t pos) { return index >= static_cast<int>(pos) ? index + 1 : index; }

int index_after_erase(int index, LONG_PTR pos) {
  if (index == pos) return -1;
  return index > pos ? index - 1 : index;
}

}  // namespace plat::controls
