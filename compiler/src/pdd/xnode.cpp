/*
 * Moves properties between XML nodes and property sets. Reading copies the node's property
 * elements into a set, and writing changes the document as well as the set, so the two stay in
 * step. The constructors tie a node to a set that is read from it or copied from another, and can
 * add the node's type, family and ruid.
 */
#include "ox/pdd/xnode.h"

#include <iostream>

#include "ox/exception.h"
#include "ox/msxml.h"
#include "ox/pdd/element_ops.h"

namespace ox::pdd {

namespace {

// The returned pointer is borrowed: it adds no reference and is good only while the node member
// holds the object.
IXMLDOMNode* checked(const IXMLDOMNodePtr& node) {
  if (!node) _com_issue_error(E_POINTER);
  return node;
}

}  // namespace

void xnode_t::properties_read(properties_t& target) const {
  IXMLDOMNodeListPtr list = checked(node)->selectNodes("properties/property");
  const LONG count = list->Getlength();
  for (LONG i = 0; i < count; ++i) {
    IXMLDOMElementPtr element = list->Getitem(i);
    if (!element) continue;
    // Either attribute name is accepted, and "label" wins if both are there.
    std::string labe = msxml::attribute_string(element, "labe", "");
    std::string label = msxml::attribute_string(element, "label", labe);
    std::string type = msxml::attribute_text(element, "type");
    std::string value = msxml::attribute_text(element, "value");
    std::string ruid = msxml::attribute_text(element, "ruid");
    // If a ruid appears twice, the last value wins, but the first type and label that are not
    // empty stay.
    target.property_set(ruid, value, type, label);
  }
}

// The target must be the set that belongs to this node: a name found in the set but not in the
// document throws. For an existing property only the value is changed in the document; its type
// and label attributes stay.
void xnode_t::xproperty_set(properties_t& target, const std::string& name, const std::string& value,
                            const std::string& type, const std::optional<std::string>& label) const {
  IXMLDOMNode* self = checked(node);
  if (target.property_exists(name)) {
    // The name is quoted as an XPath literal: a ruid is design text and may hold quotes.
    IXMLDOMElementPtr element =
        self->selectSingleNode(_bstr_t("properties/property[@ruid=" + msxml::xpath_literal(name) + "]"));
    if (!element) {
      // Standard output carries the compile's progress; the diagnostic goes beside it.
      const property_t& stored = target.property_get(name);
      std::cerr << "PROP " << stored.type << ":" << stored.value << std::endl;
      throw exception_t("xnode_t::xproperty_set() failure");
    }
    element->setAttribute("value", _variant_t(value));
    target.property_set(name, value, type, label.value_or(std::string()));
    return;
  }

  // The document is written first, so a failing DOM call leaves the set as it was.
  IXMLDOMNodePtr properties = self->selectSingleNode("properties");
  // A node without a "properties" element gets one on its first new property.
  if (!properties) properties = child_element_append(self, "properties");
  IXMLDOMElementPtr element = self->GetownerDocument()->createElement("property");
  element->setAttribute("ruid", _variant_t(name));
  element->setAttribute("type", _variant_t(type));
  // No label leaves the attribute out, while an empty label writes an empty attribute.
  if (label) element->setAttribute("label", _variant_t(*label));
  properties->appendChild(element);
  element->setAttribute("value", _variant_t(value));
  target.property_set(name, value, type, label.value_or(std::string()));
}

xproperties_t::xproperties_t(IXMLDOMNode* node) : xnode_t(node) {
  properties_read(*this);
}

// Takes the given properties as they are, without reading those of the node.
xproperties_t::xproperties_t(IXMLDOMNode* node, const properties_t& properties)
    : properties_t(properties), xnode_t(node) {}

info_ci_t::info_ci_t(IXMLDOMNode* node) : xproperties_t(node) {
  device_type_identifier_t identifier;
  if (device_type_identifier_get(node, identifier)) {
    family = identifier.family;
    type = identifier.type;
  }
  ruid = msxml::attribute_text(IXMLDOMElementPtr(node), "ruid");
  name = type + "_" + ruid;
}

}  // namespace ox::pdd
