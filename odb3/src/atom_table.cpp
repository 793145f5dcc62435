/*
 * Gives each distinct text a number, its index in texts, and turns the number back into the text.
 */
#include "odb3/atom_table.h"

#include <ox/exception.h>

namespace odb3 {

atom_table_t::atom_table_t() { atomise(std::string()); }

std::uint32_t atom_table_t::atomise(const std::string& text) {
  auto found = atoms_by_text.find(text);
  if (found != atoms_by_text.end()) return found->second;
  // Atom 0 goes to the constructor's empty string, so the first two new texts get 1 and 2.
  const std::uint32_t atom = count;
  texts.push_back(text);
  atoms_by_text.emplace(text, atom);
  ++count;
  if (texts.size() != count) throw ox::exception_t("internal error: line %i .\\odb3_atom_table", 37);
  return atom;
}

const std::string& atom_table_t::text_of(std::uint32_t atom) const {
  if (atom >= count) throw ox::exception_t("internal error line %i .\\odb3_atom_table", 57);
  return texts[atom];
}

}  // namespace odb3
