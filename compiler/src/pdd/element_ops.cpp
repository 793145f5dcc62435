/*
 * Builds and reads small parts of a design's XML tree through MSXML. A new element is made by the
 * document that owns its parent and then appended there. device_type_identifier_create writes the
 * same family and type children that device_type_identifier_get reads back.
 */
#include "ox/pdd/element_ops.h"

#include "ox/msxml.h"

namespace ox::pdd {

namespace {

IXMLDOMDocumentPtr owner_document(IXMLDOMNode* node) {
  if (!node) _com_issue_error(E_POINTER);
  IXMLDOMDocumentPtr document = node->GetownerDocument();
  // A document node has no owner document, so passing the document itself as the parent ends here
  // as well.
  if (!document) _com_issue_error(E_POINTER);
  return document;
}

void value_child_append(IXMLDOMNode* parent, const char* name, const std::string& value) {
  IXMLDOMElementPtr element = owner_document(parent)->createElement(name);
  element->setAttribute("value", _variant_t(value.c_str()));
  parent->appendChild(element);
}

}  // namespace

MSXML2::IXMLDOMElementPtr child_element_append(IXMLDOMNode* parent, const std::string& name,
                                               const std::string& text) {
  IXMLDOMElementPtr element = owner_document(parent)->createElement(_bstr_t(name));
  if (!text.empty()) element->Puttext(_bstr_t(text));
  parent->appendChild(element);
  return element;
}

MSXML2::IXMLDOMElementPtr device_type_identifier_create(const device_type_identifier_t& identifier,
                                                        IXMLDOMNode* parent) {
  IXMLDOMElementPtr element = child_element_append(parent, "device_type_identifier");
  value_child_append(element, "family", identifier.family);
  value_child_append(element, "type", identifier.type);
  return element;
}

bool device_type_identifier_get(IXMLDOMNode* node, device_type_identifier_t& identifier) {
  if (!node) _com_issue_error(E_POINTER);
  // Finds the first match at any depth below the node, not just among its children.
  IXMLDOMElementPtr element = node->selectSingleNode(".//device_type_identifier");
  if (!element) return false;
  std::string family = msxml::attribute_text(msxml::select_child_element(element, "family"), "value");
  std::string type = msxml::attribute_text(msxml::select_child_element(element, "type"), "value");
  // Stored only after both reads, so an exception in either leaves the caller's identifier as it
  // was.
  identifier.family = std::move(family);
  identifier.type = std::move(type);
  return true;
}

// An element with several different roles is listed under each of them, and one without a role
// under none.
elements_by_role_t elements_by_role(IXMLDOMNode* node, const std::string& query) {
  if (!node) _com_issue_error(E_POINTER);
  elements_by_role_t groups;
  IXMLDOMNodeListPtr elements = node->selectNodes(_bstr_t(query.c_str()));
  for (LONG i = 0, n = elements->Getlength(); i < n; ++i) {
    IXMLDOMElementPtr element = elements->Getitem(i);
    if (!element) continue;
    IXMLDOMNodeListPtr roles = element->selectNodes("properties/property[@ruid='role']/@value");
    for (LONG r = 0, count = roles->Getlength(); r < count; ++r) {
      // Looking at the last entry is enough to find a repeat, because one element's roles are
      // handled in a row.
      std::vector<IXMLDOMElementPtr>& group = groups[std::string(roles->Getitem(r)->Gettext())];
      // Two role properties of one value still list the element once.
      if (group.empty() || group.back() != element) group.push_back(element);
    }
  }
  return groups;
}

const std::vector<MSXML2::IXMLDOMElementPtr>& elements_of_role(const elements_by_role_t& groups, const std::string& role) {
  // Static, so that the reference returned for an unknown role outlives the call; a found group
  // lives only as long as the map.
  static const std::vector<MSXML2::IXMLDOMElementPtr> none;
  const auto group = groups.find(role);
  return group == groups.end() ? none : group->second;
}

}  // namespace ox::pdd
