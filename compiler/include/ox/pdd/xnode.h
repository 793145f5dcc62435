// Design nodes: model elements that keep a counted reference to the element they were read from,
// so that properties the compiler sets land in the design document it saves as its report.
#pragma once

#include <optional>
#include <string>

#include "ox/pdd/properties.h"
#include "plat/msxml.h"

namespace ox::pdd {

class xnode_t {
 public:
  explicit xnode_t(IXMLDOMNode* node = nullptr) : node(node) {}

  // Reads every "properties/property" below the node, in document order, into target. A
  // property element needs "type", "value" and "ruid"; "label" falls back to "labe".
  void properties_read(properties_t& target) const;

  // Sets the property in target and in the node's "properties/property" element, creating
  // "properties" and "property" when the property is new. A new element gets its attributes in
  // the order ruid, type, label (only when a label is passed), value. When the property exists
  // in target but has no element, nothing changes and ox::exception_t is thrown.
  void xproperty_set(properties_t& target, const std::string& name, const std::string& value,
                     const std::string& type, const std::optional<std::string>& label = std::nullopt) const;

  IXMLDOMNodePtr node;
};

class xproperties_t : public properties_t, public xnode_t {
 public:
  explicit xproperties_t(IXMLDOMNode* node);
  // Shares the node and starts from a copy of properties, without reading the node again.
  xproperties_t(IXMLDOMNode* node, const properties_t& properties);

  using xnode_t::xproperty_set;
  void xproperty_set(const std::string& name, const std::string& value, const std::string& type,
                     const std::optional<std::string>& label = std::nullopt) {
    xnode_t::xproperty_set(*this, name, value, type, label);
  }
};

// A device instance of family "info": processor-unit and card descriptions.
class info_ci_t : public xproperties_t {
 public:
  explicit info_ci_t(IXMLDOMNode* node);

  std::string name_get() const { return name; }

  std::string ruid;
  std::string name;
  std::string family;
  std::string type;
};

}  // namespace ox::pdd
