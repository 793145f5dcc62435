/*
 * Gives each distinct name a small integer id, counted up from 0 in order of first use. names_
 * holds the names by id, and index_ is an open-addressing hash table of ids in which -1 marks a
 * free slot.
 */
#include "ox/lxml/name_table.h"

namespace ox::lxml {

namespace {
// FNV-1a: names are short, and a table of a few hundred names needs no stronger mixing.
std::uint64_t hash_of(std::string_view name) {
  std::uint64_t h = 14695981039346656037ull;
  for (unsigned char c : name) h = (h ^ c) * 1099511628211ull;
  return h ^ (h >> 29);
}
}  // namespace

// The empty name is entered first, so it always has id 0. The index size stays a power of two, as
// masking needs.
name_table_t::name_table_t() : index_(16, -1) { id_get(std::string_view()); }

std::int32_t name_table_t::id_get(std::string_view name) {
  if (name.empty() && !names_.empty()) return 0;
  std::size_t mask = index_.size() - 1;
  std::size_t slot = hash_of(name) & mask;
  for (std::int32_t id; (id = index_[slot]) >= 0; slot = (slot + 1) & mask)
    if (names_[static_cast<std::size_t>(id)] == name) return id;
  const auto id = static_cast<std::int32_t>(names_.size());
  // At most half the slots are used, so probing always meets a free one. With 16 slots, the ninth
  // name doubles the index, and its slot must be found again.
  if (2 * (names_.size() + 1) > index_.size()) {
    index_grow();
    mask = index_.size() - 1;
    for (slot = hash_of(name) & mask; index_[slot] >= 0; slot = (slot + 1) & mask) {
    }
  }
  names_.emplace_back(name);
  index_[slot] = id;
  return id;
}

void name_table_t::index_grow() {
  std::vector<std::int32_t> grown(index_.size() * 2, -1);
  const std::size_t mask = grown.size() - 1;
  for (std::size_t id = 0; id < names_.size(); ++id) {
    std::size_t slot = hash_of(names_[id]) & mask;
    while (grown[slot] >= 0) slot = (slot + 1) & mask;
    grown[slot] = static_cast<std::int32_t>(id);
  }
  index_.swap(grown);
}

}  // namespace ox::lxml
