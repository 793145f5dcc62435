// Small operations on the elements of the design document: child elements and the device type
// identifier of a device instance. Null nodes and failing DOM calls raise _com_error.
#pragma once

#include <string>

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

}  // namespace ox::pdd
