// Costs computed for one device, reused by later devices of its type whose relevant properties are
// the same. An entry's key holds the relevant properties the first device had (name, type and
// value texts) and the relevant names it lacked: a later device matches when it has every key
// property with equal texts and lacks every lacking one; its other properties play no part.
#pragma once

#include <list>
#include <map>
#include <memory>
#include <set>
#include <string>

#include "ox/pdd/properties.h"
#include "ox/pte/cycles.h"
#include "ox/pte/mem_map.h"

namespace ox::pte {

using allocation_map_t = std::map<std::string, mem_allocation_t>;
using shared_allocation_map_t = std::map<std::string, allocation_map_t>;

template <class V>
struct cost_entry_T {
  std::string type_name;
  ox::pdd::properties_t key;
  std::set<std::string> absent;
  V value;
};

template <class V>
class cost_cache_T {
public:
  using entry_t = cost_entry_T<V>;

  // The value of the first matching entry of the type, or null.
  const V* find(const std::string& type_name, const ox::pdd::properties_t::map_t& properties) const;
  // Adds an entry unless one already matches.
  void insert(const std::string& type_name, const ox::pdd::properties_t::map_t& properties, const V& value,
              const std::set<std::string>& relevant_names);
  void clear() { entries_.clear(); }

private:
  static bool matches(const entry_t& entry, const ox::pdd::properties_t::map_t& properties);

  std::map<std::string, std::list<entry_t>> entries_;
};

// Instance-data memory, object-code memory and cycles.
using instance_cost_cache_t = cost_cache_T<allocation_map_t>;
using object_cost_cache_t = cost_cache_T<shared_allocation_map_t>;
using cycle_cost_cache_t = cost_cache_T<cycles_t>;

template <class V>
bool cost_cache_T<V>::matches(const entry_t& entry, const ox::pdd::properties_t::map_t& properties) {
  for (const auto& [name, wanted] : entry.key.range_get()) {
    auto it = properties.find(name);
    if (it == properties.end() || it->second.type != wanted.type || it->second.value != wanted.value) return false;
  }
  for (const auto& name : entry.absent)
    if (properties.count(name)) return false;
  return true;
}

template <class V>
const V* cost_cache_T<V>::find(const std::string& type_name, const ox::pdd::properties_t::map_t& properties) const {
  auto list = entries_.find(type_name);
  if (list == entries_.end()) return nullptr;
  for (const auto& entry : list->second)
    if (matches(entry, properties)) return &entry.value;
  return nullptr;
}

template <class V>
void cost_cache_T<V>::insert(const std::string& type_name, const ox::pdd::properties_t::map_t& properties,
                             const V& value, const std::set<std::string>& relevant_names) {
  if (find(type_name, properties)) return;
  entry_t entry{type_name, {}, {}, value};
  for (const auto& name : relevant_names) {
    auto it = properties.find(name);
    if (it == properties.end())
      entry.absent.insert(name);
    else
      entry.key.property_set(name, it->second.value, it->second.type, std::string());
  }
  entries_[type_name].push_back(std::move(entry));
}

}  // namespace ox::pte
