// Keyed items into groups, in the order each key first appears; items keep their input order.
#pragma once

#include <cstddef>
#include <unordered_map>
#include <utility>
#include <vector>

namespace ox::pdd {

template <class key_type, class item_type>
struct key_group_T {
  key_type key;
  std::vector<item_type> items;
};

// With merge, one group per distinct key; without, one group per pair. Keys compare by value
// (pointers by identity).
template <class key_type, class item_type>
std::vector<key_group_T<key_type, item_type>> group_by_key(const std::vector<std::pair<key_type, item_type>>& pairs,
                                                           bool merge) {
  std::vector<key_group_T<key_type, item_type>> groups;
  std::unordered_map<key_type, std::size_t> group_of_key;
  for (const auto& [key, item] : pairs) {
    if (merge) {
      auto [found, added] = group_of_key.try_emplace(key, groups.size());
      if (!added) {
        groups[found->second].items.push_back(item);
        continue;
      }
    }
    groups.push_back({key, {item}});
  }
  return groups;
}

}  // namespace ox::pdd
