#include "ox/lxml/name_table.h"

namespace ox::lxml {

name_table_t::name_table_t() { id_get(std::string()); }

std::int32_t name_table_t::id_get(const std::string& name) {
  auto it = ids_.find(name);
  if (it != ids_.end()) return it->second;
  std::int32_t id = next_id_++;
  ids_.emplace(name, id);
  names_.emplace(id, name);
  return id;
}

const std::string& name_table_t::name_get(std::int32_t id) const {
  static const std::string empty;
  auto it = names_.find(id);
  return it == names_.end() ? empty : it->second;
}

}  // namespace ox::lxml
