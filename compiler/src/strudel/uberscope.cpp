/*
 * Finds the scope for a type name, loading its XML from the search path on first request and
 * keeping it for later ones. document_get() uses the same search but fills the caller's document
 * and leaves the kept scopes alone.
 */
#include "ox/strudel/uberscope.h"

#include "ox/exception.h"
#include "ox/lxml/document.h"

namespace ox::strudel {

uberscope_t::scopes_t::iterator uberscope_t::scope_add(const std::string& name, ox::lxml::document_t& document) {
  auto scope = std::make_unique<scope_t>();
  // Loaded before it is inserted, so a load that throws leaves the kept scopes as they were.
  scope->load_xml(document, element_path);
  return scopes.insert_or_assign(name, std::move(scope)).first;
}

std::vector<std::string> uberscope_t::xml_find(const std::string& name) { return {name}; }

scope_t& uberscope_t::scope_get(const std::string& type_name) {
  if (auto it = scopes.find(type_name); it != scopes.end()) return *it->second;
  bool found = false;
  for (std::string path : xml_find(type_name)) {
    if (!search_path.file_find(path)) continue;
    found = true;
    ox::lxml::document_t document;
    try {
      // A false return and an exception from the parser both end in the one message that names the
      // path.
      if (!document.load_file(path)) throw ox::exception_t("no element");
    } catch (const ox::exception_t&) {
      throw ox::exception_t("Failure loading " + path + "; parse error");
    }
    // If several paths are found, the last one loaded replaces those before it.
    scope_add(type_name, document);
  }
  if (!found) throw ox::exception_t("uberscope_t::scope_get() -- no XML found for " + type_name);
  return *scopes.at(type_name);
}

void uberscope_t::document_get(const std::string& type_name, ox::lxml::document_t& document) {
  bool found = false;
  for (std::string path : xml_find(type_name)) {
    if (!search_path.file_find(path)) continue;
    found = true;
    document.load_file(path);
  }
  if (!found) throw ox::exception_t("uberscope_t::document_get() -- no XML found for " + type_name);
}

}  // namespace ox::strudel
