// The table of scopes by type name: a type's document is found on the search path and read into a
// scope on the first request; every later request gets the same scope.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "ox/pdd/search_paths.h"
#include "ox/strudel/scope.h"

namespace ox::lxml {
class document_t;
}

namespace ox::strudel {

class uberscope_t {
public:
  using scopes_t = std::map<std::string, std::unique_ptr<scope_t>>;

  uberscope_t() = default;
  uberscope_t(const uberscope_t&) = delete;
  uberscope_t& operator=(const uberscope_t&) = delete;

  // Reads a new scope from the document with the element path and stores it under the name,
  // replacing an entry of that name. A scope that fails to load is not stored.
  virtual scopes_t::iterator scope_add(const std::string& name, ox::lxml::document_t& document);
  virtual ~uberscope_t() = default;
  // The file names under which a type's document may be found, in order: the name itself.
  virtual std::vector<std::string> xml_find(const std::string& name);

  // The type's scope, loaded on first use. Throws "uberscope_t::scope_get() -- no XML found for
  // <name>" when no file is found and "Failure loading <path>; parse error" when one does not
  // load; failures while reading a loaded document propagate.
  scope_t& scope_get(const std::string& type_name);
  // Loads the type's document into the caller's document, without a scope; the loader's failure
  // propagates. Throws "uberscope_t::document_get() -- no XML found for <name>".
  void document_get(const std::string& type_name, ox::lxml::document_t& document);

  scopes_t scopes;
  std::string element_path;
  ox::search_paths_t search_path;
};

}  // namespace ox::strudel
