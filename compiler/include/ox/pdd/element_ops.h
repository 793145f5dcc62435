// Small operations on the elements of the design document: child elements and the device type
// identifier of a device instance. Null nodes and failing DOM calls raise _com_error.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "plat/msxml.h"

namespace ox::pdd {

// The (family, type) pair naming what a device instance is.
struct device_type_identifier_t {
  std::string family;
  std::string type;

  bool operator==(const device_type_identifier_t&) const = default;
};

// A new element appended as the parent's last child, with the text unless it is empty.
MSXML2::IXMLDOMElementPtr child_element_append(IXMLDOMNode* parent, const std::string& name,
                                               const std::string& text = std::string());

// Appends <device_type_identifier><family value=".."/><type value=".."/></device_type_identifier>.
MSXML2::IXMLDOMElementPtr device_type_identifier_create(const device_type_identifier_t& identifier,
                                                        IXMLDOMNode* parent);

// Reads the first "device_type_identifier" below the node, at any depth. False, with the output
// unchanged, when there is none; a missing "family", "type" or "value" throws ox::exception_t.
bool device_type_identifier_get(IXMLDOMNode* node, device_type_identifier_t& identifier);

// The elements that `query` selects at `node`, grouped by the values of their role properties
// (each "properties/property" whose "ruid" is "role"), each group in document order. One selection
// serves every unit, where a query per unit would read the whole design once per unit.
using elements_by_role_t = std::map<std::string, std::vector<MSXML2::IXMLDOMElementPtr>>;
elements_by_role_t elements_by_role(IXMLDOMNode* node, const std::string& query);
// The group of a role, empty when there is none.
const std::vector<MSXML2::IXMLDOMElementPtr>& elements_of_role(const elements_by_role_t& groups, const std::string& role);

}  // namespace ox::pdd
