/*
 * Reads connection domains from XML files into a registry keyed by name and looks them up there.
 * Loading parses a file, expands its includes, turns each domain element into a structure and then
 * stores it. The registry is the one shared state: a later domain of the same name replaces the
 * earlier one, so files must be loaded before their domains are looked up, and their order
 * matters. Load errors end at the console and do not reach the caller.
 */
#include "doc/connection_domain.h"

#include <exception>
#include <filesystem>

#include "ox/console.h"
#include "ox/exception.h"
#include "ox/msxml.h"
#include "ox/msxml/preprocessor.h"

namespace doc {

connection_domain_registry_t& connection_domain_registry() {
  static auto* registry = new connection_domain_registry_t;  // outlives every static user
  return *registry;
}

// The pointer is not an owner: it lasts only as long as the registry entry or another shared owner
// does. Code that keeps a domain across a possible reload needs share_connection_domain(). Null
// means an unknown name.
const connection_domain_t* find_connection_domain(const std::string& name) {
  auto found = connection_domain_registry().find(name);
  return found == connection_domain_registry().end() ? nullptr : found->second.get();
}

std::shared_ptr<const connection_domain_t> share_connection_domain(const std::string& name) {
  auto found = connection_domain_registry().find(name);
  return found == connection_domain_registry().end() ? nullptr : found->second;
}

namespace {

// Tests presence, not content: an attribute that is there but empty is accepted.
std::string required(IXMLDOMElement* element, const char* name) {
  if (!ox::msxml::has_attribute(element, name))
    throw ox::exception_t(std::string("missing required attribute: ") + name);
  return ox::msxml::attribute_string(element, name, "");
}

std::string optional(IXMLDOMElement* element, const char* name) {
  return ox::msxml::attribute_string(element, name, "");
}

// Takes direct children only and keeps document order and duplicates, so when the list is applied
// the last value for a member is set last. A member lacking its name or value throws and ends the
// load.
member_values_t read_members(IXMLDOMElement* element) {
  member_values_t members;
  MSXML2::IXMLDOMNodeListPtr nodes = element->selectNodes("member");
  for (LONG i = 0, n = nodes->Getlength(); i < n; ++i) {
    MSXML2::IXMLDOMElementPtr member = nodes->Getitem(i);
    if (!member) continue;
    std::string name = required(member, "name");
    members.emplace_back(std::move(name), required(member, "value"));
  }
  return members;
}

// The first child element of that name, or null.
MSXML2::IXMLDOMElementPtr child(IXMLDOMElement* element, const char* name) {
  MSXML2::IXMLDOMNodeListPtr nodes = element->selectNodes(name);
  return nodes->Getlength() > 0 ? MSXML2::IXMLDOMElementPtr(nodes->Getitem(0)) : MSXML2::IXMLDOMElementPtr();
}

connection_domain_t read_domain(IXMLDOMElement* element) {
  connection_domain_t d;
  d.name = required(element, "name");
  d.validation_function = optional(element, "validation_function");
  d.proposal_function = optional(element, "proposal_function");
  d.precedence_function = optional(element, "precedence_function");
  d.segment_constructor = optional(element, "segment_constructor");
  d.sympoint_constructor = optional(element, "sympoint_constructor");
  d.waypoint_constructor = optional(element, "waypoint_constructor");
  // Each of the three child elements may be absent, which leaves its fields at the structure's
  // defaults. Once present, it must name a class.
  if (MSXML2::IXMLDOMElementPtr segment = child(element, "segment")) {
    d.segment_class_name = required(segment, "class_name");
    d.segment_members = read_members(segment);
  }
  if (MSXML2::IXMLDOMElementPtr sympoint = child(element, "sympoint")) {
    d.sympoint_class_name = required(sympoint, "class_name");
    d.sympoint_width = ox::msxml::attribute_long(sympoint, "width", 100);
    d.sympoint_height = ox::msxml::attribute_long(sympoint, "height", 25);
    d.sympoint_members = read_members(sympoint);
  }
  if (MSXML2::IXMLDOMElementPtr waypoint = child(element, "waypoint")) {
    d.waypoint_class_name = required(waypoint, "class_name");
    d.waypoint_width = ox::msxml::attribute_long(waypoint, "width", 16);
    d.waypoint_height = ox::msxml::attribute_long(waypoint, "height", 16);
    d.waypoint_members = read_members(waypoint);
  }
  return d;
}

void load(const std::string& path) {
  MSXML2::IXMLDOMDocument2Ptr document;
  ox::msxml::create_dom_document(document);
  // A parse failure comes back as false rather than as an exception, so it is turned into one
  // here.
  if (!document->load(_variant_t(path.c_str()))) throw ox::exception_t("failed to parse xml");
  document->setProperty("SelectionLanguage", "XPath");

  ox::msxml::preprocessor_t preprocessor(document);
  // With an error code, a path that cannot be resolved costs only the search folder and does not
  // stop the load. For C:\cfg\domains.xml the folder is C:\cfg.
  std::error_code ec;
  const std::filesystem::path folder = std::filesystem::absolute(path, ec).parent_path();
  if (!ec && !folder.empty()) preprocessor.add_search_path(folder.string());
  if (MSXML2::IXMLDOMElementPtr root = document->GetdocumentElement()) {
    if (MSXML2::IXMLDOMElementPtr expanded = preprocessor.process(root, ox::msxml::preprocessor_t::process_include)) {
      // A document holds a single root element, so the old one must go before the expanded one is
      // added. If the preprocessor returns null, the document stays as parsed.
      document->removeChild(root);
      document->appendChild(expanded);
    }
  }

  // Runs after the expansion, so included domains are found too, at whatever depth their group
  // ends up.
  MSXML2::IXMLDOMNodeListPtr nodes = document->selectNodes("//connection_domains/connection_domain");
  for (LONG i = 0, n = nodes->Getlength(); i < n; ++i) {
    MSXML2::IXMLDOMElementPtr element = nodes->Getitem(i);
    if (!element) continue;
    // The domain is read completely before the registry changes, so a malformed one never gets in.
    // Its exception ends the file, but the domains stored before it stay.
    auto domain = std::make_shared<connection_domain_t>(read_domain(element));
    std::string name = domain->name;
    connection_domain_registry()[name] = std::move(domain);
  }
}

}  // namespace

void load_connection_domains(const std::string& path) {
  try {
    load(path);
  } catch (const std::exception& e) {
    // COM errors do not derive from std::exception, so they end in the second handler, without a
    // text.
    ox::console << "exception loading connection domain file: " << path << " : " << e.what() << std::endl;
  } catch (...) {
    ox::console << "unknown exception loading connection domain file: " << path << std::endl;
  }
}

}  // namespace doc
