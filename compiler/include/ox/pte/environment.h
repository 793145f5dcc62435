// The design environment of a compile: text keys ("path_base", "path_devices", ...) with ordered
// lists of values; most keys hold one value.
#pragma once

#include <map>
#include <string>
#include <vector>

namespace ox::pte {

class environment_t {
public:
  using list_t = std::vector<std::string>;

  // Throws "no element <key>" when absent, "empty element <key>" when its list is empty.
  const std::string& first_get(const std::string& key) const;
  // Creates the key with one empty value when missing.
  std::string& first_ref(const std::string& key);
  // False when absent; throws "empty element <key>" for an empty list.
  bool get(const std::string& key, std::string& out) const;
  bool list_get(const std::string& key, list_t& out) const;
  void set(const std::string& key, const std::string& value) { entries[key] = {value}; }
  void list_set(const std::string& key, const list_t& list) { entries[key] = list; }
  list_t& entry_get(const std::string& key) { return entries[key]; }

  std::map<std::string, list_t> entries;
};

}  // namespace ox::pte
