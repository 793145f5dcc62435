// The settings template's property descriptors.
#include "project/properties.h"

#include "ox/exception.h"
#include "ox/lxml/document.h"
#include "ox/lxml/node.h"

namespace project {
namespace {

// Reads the property elements of a settings template into descriptors. The two
// read_settings_template functions load a document, find the "project_settings" element at
// whatever depth and pass it to read_property_descriptors, which builds one descriptor for each
// "property" child. The constructor takes most nested values through value_at and flag_at; these
// rest on first_child, which accepts and returns null, so a missing element yields empty text or
// the default. An unknown mode or visibility throws, which ends the reading with the earlier
// descriptors still in the list.
ox::lxml::element_t* first_child(ox::lxml::element_t* element, const std::string& name) {
  if (!element) return nullptr;
  for (ox::lxml::node_t* child : element->children())
    if (auto* e = dynamic_cast<ox::lxml::element_t*>(child))
      if (e->name() == name) return e;
  return nullptr;
}

template <class F>
void for_each_child(ox::lxml::element_t* element, const std::string& name, F&& f) {
  if (!element) return;
  for (ox::lxml::node_t* child : element->children())
    if (auto* e = dynamic_cast<ox::lxml::element_t*>(child))
      if (e->name() == name) f(e);
}

// The "value" attribute of the first element at the path, or the default.
std::string value_at(ox::lxml::element_t* property, const char* child, const char* grandchild = nullptr,
                     const char* attribute = "value") {
  ox::lxml::element_t* e = first_child(property, child);
  if (grandchild) e = first_child(e, grandchild);
  return e ? e->attribute_value(attribute, "") : std::string();
}

// "1" and "0" only; anything else keeps the default.
bool flag_at(ox::lxml::element_t* property, const char* child, bool default_value) {
  const std::string text = value_at(property, child);
  return text == "1" ? true : text == "0" ? false : default_value;
}

// Searches depth first, the element itself included, so the first match in document order wins.
// Unlike first_child it needs an element that is not null.
ox::lxml::element_t* find_named(ox::lxml::element_t* element, const std::string& name) {
  if (element->name() == name) return element;
  for (ox::lxml::node_t* child : element->children())
    if (auto* e = dynamic_cast<ox::lxml::element_t*>(child))
      if (auto* found = find_named(e, name)) return found;
  return nullptr;
}

}  // namespace

const char* mode_name(property_mode_t mode) {
  switch (mode) {
    case property_mode_t::read: return "read";
    case property_mode_t::write: return "write";
    case property_mode_t::read_write: return "read_write";
    case property_mode_t::fixed: return "fixed";
    case property_mode_t::cosmetic: return "cosmetic";
  }
  // Reached by a value outside the enumeration; the constructor takes the same mode where none is
  // given.
  return "write";
}

property_descriptor_t::property_descriptor_t(ox::lxml::element_t* property) {
  ruid = property->attribute_value("ruid", "");
  type = property->attribute_value("type", "");
  data_type = value_at(property, "data_type");
  // Falls back on ruid, which must therefore be read first.
  label = property->attribute_value("label", ruid);
  default_value = property->attribute_value("default", "");

  const std::string mode_text = value_at(property, "mode");
  if (mode_text == "read") mode = property_mode_t::read;
  else if (mode_text == "write" || mode_text.empty()) mode = property_mode_t::write;
  else if (mode_text == "read_write") mode = property_mode_t::read_write;
  else if (mode_text == "fixed") mode = property_mode_t::fixed;
  else if (mode_text == "cosmetic") mode = property_mode_t::cosmetic;
  else throw ox::exception_t("invalid property mode: " + mode_text);

  const std::string visibility_text = value_at(property, "visibility");
  if (visibility_text == "hidden") visibility = property_visibility_t::hidden;
  else if (visibility_text == "standard" || visibility_text.empty()) visibility = property_visibility_t::standard;
  else if (visibility_text == "advanced") visibility = property_visibility_t::advanced;
  else if (visibility_text == "debug") visibility = property_visibility_t::debug;
  else throw ox::exception_t("invalid property visibility: " + visibility_text);

  // The two defaults differ: without a usable flag a property counts as used by the presentation,
  // but not as open to a user override.
  used_by_presentation = flag_at(property, "used_by_presentation", true);
  user_override = flag_at(property, "user_override", false);
  if (ox::lxml::element_t* e = first_child(property, "help")) help = e->text();
  min = value_at(property, "restriction", "min");
  max = value_at(property, "restriction", "max");
  ox::lxml::element_t* restriction = first_child(property, "restriction");
  // Two spellings are read, but not mixed: if an "enumeration" child exists, "enum" children are
  // ignored.
  const char* enumeration_name = first_child(restriction, "enumeration") ? "enumeration" : "enum";
  for_each_child(restriction, enumeration_name, [&](ox::lxml::element_t* e) {
    // The value doubles as the name where none is given: an entry with just the value "3" becomes
    // the pair "3", "3".
    std::string value = e->attribute_value("value", "");
    enumeration.emplace_back(e->attribute_value("name", value), value);
  });
  enumeration_function = value_at(property, "restriction", "enumeration_function", "name");
  // The element's presence decides, not its text: an enumeration_function without a name still
  // keeps enum_function from being read.
  if (!first_child(restriction, "enumeration_function"))
    enumeration_function = value_at(property, "restriction", "enum_function", "name");
  validation_script = value_at(property, "restriction", "validation_script");
  validation_description = value_at(property, "restriction", "validation_description");
}

// Appends, so descriptors already in the list stay and several templates can be gathered in one.
void read_property_descriptors(ox::lxml::element_t* settings, property_descriptor_list_t& list) {
  for_each_child(settings, "property", [&](ox::lxml::element_t* e) { list.emplace_back(e); });
}

void read_settings_template_text(const std::string& text, property_descriptor_list_t& list) {
  ox::lxml::document_t document;
  ox::lxml::element_t* root = document.load_text(text);
  // A text without a "project_settings" element adds nothing and raises no error here.
  if (ox::lxml::element_t* settings = root ? find_named(root, "project_settings") : nullptr)
    read_property_descriptors(settings, list);
}

void read_settings_template_file(const std::string& path, property_descriptor_list_t& list) {
  ox::lxml::document_t document;
  ox::lxml::element_t* root = document.load_file(path);
  if (ox::lxml::element_t* settings = root ? find_named(root, "project_settings") : nullptr)
    read_property_descriptors(settings, list);
}

std::string kind_of(const std::string& type) {
  // "select" counts as a whole number; a type not named in this function, an empty one included,
  // falls through to "string".
  if (type == "int" || type == "integer" || type == "positive_int" || type == "select") return "int";
  if (type == "boolean") return "bool";
  if (type == "frequency" || type == "time" || type == "double" || type == "float") return "double";
  return "string";
}

}  // namespace project
