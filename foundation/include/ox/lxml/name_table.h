// Interns element, attribute and namespace names as small integers, so the model compares names
// as integers once they are interned. A table may be shared by several documents.
#pragma once

#include <cstdint>
#include <deque>
#include <string>
#include <string_view>
#include <vector>

namespace ox::lxml {

class name_table_t {
public:
  // The empty name is always identifier 0.
  name_table_t();

  // The identifier of the name; a new name gets the next identifier.
  std::int32_t id_get(std::string_view name);
  // The name of an identifier; an unknown identifier yields an empty text.
  const std::string& name_get(std::int32_t id) const {
    static const std::string empty;
    return id >= 0 && static_cast<std::size_t>(id) < names_.size() ? names_[static_cast<std::size_t>(id)] : empty;
  }

private:
  void index_grow();

  // Identifiers are consecutive, so the names are kept in identifier order; a deque never moves
  // them, so references handed out stay valid.
  std::deque<std::string> names_;
  // Open addressing over the names' hashes: identifiers, -1 for a free slot; never more than half
  // full. Looked up for every name the reader meets.
  std::vector<std::int32_t> index_;
};

}  // namespace ox::lxml
