// Interns texts: each distinct text gets a small number once, for the life of the table. Atom 0 is
// the empty text.
#pragma once

#include <cstdint>
#include <deque>
#include <map>
#include <string>

namespace odb3 {

class atom_table_t {
public:
  atom_table_t();
  std::uint32_t atomise(const std::string& text);
  // The reference stays valid as long as the table: texts never move when the table grows.
  const std::string& text_of(std::uint32_t atom) const;

  std::uint32_t count = 0;
  std::map<std::string, std::uint32_t> atoms_by_text;
  std::deque<std::string> texts;
};

}  // namespace odb3
