// The code generator's table of device-type scopes: a type's definitions are the element
// "device_type_implementation/structures" of its document "<type>.imp.xml".
#pragma once

#include "ox/strudel/uberscope.h"

namespace ox::pte {

class pte_uberscope_t : public ox::strudel::uberscope_t {
public:
  pte_uberscope_t() { element_path = "device_type_implementation/structures"; }

  // Scopes allow a member no more instances than the largest memory region has words.
  scopes_t::iterator scope_add(const std::string& name, ox::lxml::document_t& document) override;
  // "<type>.imp.xml". A type name with a path separator or ".." is refused, as design documents
  // name the types.
  std::vector<std::string> xml_find(const std::string& name) override;
};

}  // namespace ox::pte
