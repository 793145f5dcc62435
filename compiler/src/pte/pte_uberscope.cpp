/*
 * Gives each scope it adds an instance limit taken from region_words_max, and turns a type name
 * into its file name, "gain" into "gain.imp.xml". Names with a slash, a backslash or ".." throw,
 * as they could lead outside the searched folders.
 */
#include "ox/pte/pte_uberscope.h"

#include "ox/exception.h"
#include "ox/pte/descriptors.h"

namespace ox::pte {

pte_uberscope_t::scopes_t::iterator pte_uberscope_t::scope_add(const std::string& name,
                                                                 ox::lxml::document_t& document) {
  auto entry = uberscope_t::scope_add(name, document);
  entry->second->instances_max = region_words_max();
  return entry;
}

std::vector<std::string> pte_uberscope_t::xml_find(const std::string& name) {
  if (name.find_first_of("/\\") != std::string::npos || name.find("..") != std::string::npos)
    throw ox::exception_t("device type '" + name + "' is not a plain name");
  return {name + ".imp.xml"};
}

}  // namespace ox::pte
