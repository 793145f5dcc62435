// Interns element, attribute and namespace names as small integers, so the model compares names
// as integers once they are interned. A table may be shared by several documents.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <unordered_map>

namespace ox::lxml {

class name_table_t {
public:
  // The empty name is always identifier 0.
  name_table_t();

  // The identifier of the name; a new name gets the next identifier.
  std::int32_t id_get(const std::string& name);
  // The name of an identifier; an unknown identifier yields an empty text.
  const std::string& name_get(std::int32_t id) const;

private:
  std::int32_t next_id_ = 0;
  std::map<std::int32_t, std::string> names_;
  std::unordered_map<std::string, std::int32_t> ids_;  // hashed: looked up for every name read
};

}  // namespace ox::lxml
