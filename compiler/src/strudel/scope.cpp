/*
 * Builds a scope of macros, enumerations and structures from an XML document. load_xml()
 * preprocesses the definitions, then reads the three kinds in that order, because loading a
 * structure may already evaluate expressions that use the macros. Each structure loads its
 * members, and a member may hold an inline structure, which loads by the same path and joins the
 * scope as a type of its own. Members refer to types by name, so a type may be defined after its
 * use.
 */
#include "ox/strudel/scope.h"

#include <cctype>

#include "ox/exception.h"
#include "ox/lxml/document.h"
#include "ox/lxml/preprocessor.h"
#include "ox/lxml/xpath.h"
#include "ox/preprocess.h"

namespace ox::strudel {

namespace {

using ox::lxml::element_t;

// Like atoi: blanks skipped, an optional sign, digits up to the first other character; 0 when
// there are none. Values beyond 32 bits saturate instead of overflowing.
std::int32_t atoi_text(const std::string& text) {
  std::size_t i = 0;
  while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i]))) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  std::int64_t value = 0;
  for (; i < text.size() && std::isdigit(static_cast<unsigned char>(text[i])); ++i) {
    value = value * 10 + (text[i] - '0');
    // Held at 2147483648, one above the largest result, so that further digits cannot overflow and
    // "-2147483648" still comes out exact. The positive case is cut to 2147483647 below.
    if (value > static_cast<std::int64_t>(INT32_MAX) + 1) value = static_cast<std::int64_t>(INT32_MAX) + 1;
  }
  if (negative) value = -value;
  if (value > INT32_MAX) value = INT32_MAX;
  return static_cast<std::int32_t>(value);
}

// The element children selected by name with the path rules (default namespace), in order.
std::vector<element_t*> children_named(element_t& parent, const char* name) {
  ox::lxml::node_list_t nodes;
  ox::lxml::select_nodes(&parent, name, nodes);
  std::vector<element_t*> out;
  for (auto* node : nodes) out.push_back(ox::lxml::to_element(node));
  return out;
}

std::string required_child_text(element_t& parent, const char* name) {
  return element_text(*ox::lxml::find_element(&parent, name, true));
}

std::vector<element_t*> element_children(element_t& parent) {
  std::vector<element_t*> out;
  // The cast drops children that are not elements, such as text between the tags.
  for (auto* node : parent.children())
    if (auto* e = dynamic_cast<element_t*>(node)) out.push_back(e);
  return out;
}

}  // namespace

void enumeration_t::xml_load(element_t& element) {
  name = element_text(*ox::lxml::to_element(ox::lxml::select_first_node(&element, "name")));
  std::int32_t value = 0;
  for (element_t* item : children_named(element, "item")) {
    // An item without a value follows the one before it, starting from 0: items A, B with value 5,
    // and C get 0, 5 and 6.
    if (auto* attribute = item->attribute("value")) value = atoi_text(attribute->value());
    items.emplace_back(element_text(*item), value);
    // Added as unsigned because signed overflow is undefined; after 2147483647 the count wraps to
    // the lowest value.
    value = static_cast<std::int32_t>(static_cast<std::uint32_t>(value) + 1u);
  }
}

void member_t::xml_load(element_t& element, scope_t& scope) {
  if (element_t* name_element = ox::lxml::find_element(&element, "name")) name = element_text(*name_element);
  if (element_t* type = ox::lxml::find_element(&element, "type")) {
    if (element_t* inline_structure = ox::lxml::find_element(type, "structure")) {
      auto structure = std::make_unique<structure_t>();
      structure->xml_load(*inline_structure, scope);
      // The name is read before the structure is moved into the scope, and the member keeps just
      // this name as its link to the type.
      type_name = structure->name;
      scope.type_add(std::move(structure));
    } else {
      type_name = element_text(*type);
    }
  }
  for (element_t* child : element_children(element)) {
    const std::string& local = child->name();
    // These two were read above and must not show up as fields. What remains is either a list item
    // or a field, and a later field replaces an earlier one of the same name.
    if (local == "type" || local == "name") continue;
    if (local == "item")
      items.items.emplace_back(element_text(*child), child->namespace_name() == expression_namespace);
    else
      fields.set(field_t(*child));
  }

  // A "dimension" takes precedence over a "count". Its text is kept and evaluated when lengths are
  // needed, so it can depend on iteration variables, while a "count" is evaluated right here and
  // stays fixed.
  if (fields.exists("dimension")) {
    dimensions.first_set({length_entry_t::expression, fields.get_raw("dimension").text, 1});
  } else if (fields.exists("count")) {
    std::int32_t count;
    try {
      count = scope.algebra.evaluate(fields.get_raw("count").text).int_get();
    } catch (const ox::exception_t& e) {
      throw ox::exception_t("field 'count' of member '" + name + "' does not evaluate: " + e.what());
    }
    dimensions.first_set({length_entry_t::integer, std::string(), count});
  }
  // Numbered levels follow the first entry and must run on from 1 without a gap: with count1,
  // dimension2 and count4, levels 1 and 2 are pushed and count4 remains an ordinary field. One
  // level may not have both forms.
  for (int level = 1;; ++level) {
    std::string count_name = "count" + std::to_string(level);
    std::string dimension_name = "dimension" + std::to_string(level);
    bool has_count = fields.exists(count_name);
    bool has_dimension = fields.exists(dimension_name);
    if (has_count && has_dimension)
      throw ox::exception_t("member_t::xml_load() -- member '%s' has conflict between '%s' and '%s'", name.c_str(),
                            count_name.c_str(), dimension_name.c_str());
    if (has_dimension)
      dimensions.push({length_entry_t::expression, fields.get_raw(dimension_name).text, 1});
    else if (has_count)
      dimensions.push({length_entry_t::integer, std::string(), atoi_text(fields.get_raw(count_name).text)});
    else
      break;
  }
}

std::int32_t member_t::element_count(ox::alg::algebra_t& algebra) const {
  // Resolved in a copy, because resolve() overwrites expressions with integers and the member's
  // own must stay open for evaluation under other variable values.
  length_t lengths = dimensions;
  try {
    lengths.resolve(algebra);
    return lengths();
  } catch (const ox::exception_t& e) {
    throw ox::exception_t("dimensions of member '" + name + "': " + e.what());
  }
}

void structure_t::xml_load(element_t& element, scope_t& scope) {
  name = required_child_text(element, "name");
  fields.owner = "structure '" + name + "'";
  // All fields are gathered before any member is loaded, since each member receives a copy of the
  // whole set. A field written after the members in the XML therefore reaches them too.
  for (element_t* child : element_children(element))
    if (child->name() != "member") fields.set(field_t(*child));
  for (element_t* member_element : children_named(element, "member")) {
    auto member = std::make_unique<member_t>();
    member->xml_load(*member_element, scope);
    member->structure_fields = fields;
    // Set after the copy, which brought the structure's owner text along; evaluation errors then
    // name the member as well as the structure.
    member->fields.owner = member->structure_fields.owner = member->items.owner =
        "member '" + member->name + "' of structure '" + name + "'";
    members.push_back(std::move(member));
  }
}

member_t& structure_t::member_get() const {
  if (members.empty()) throw ox::exception_t("structure_t::member_get() -- no members exist");
  return *members.front();
}

scope_t::scope_t()
    : loop_limit(ox::preprocess::default_loop_limit), expansion_limit(ox::preprocess::default_expansion_limit) {}

void scope_t::load_xml(ox::lxml::document_t& document, const std::string& element_path) {
  element_t* definitions = document.root();
  if (!definitions) throw ox::exception_t("scope_t::load_xml() -- document has no element");
  if (!element_path.empty()) definitions = ox::lxml::find_element(definitions, element_path, true);

  // Search paths and limits have to be in place before process() runs. Its result replaces the
  // definitions pointer and may be null.
  ox::lxml::preprocessor_t preprocessor(&document);
  for (const auto& directory : include_directories) preprocessor.add_search_path(directory);
  preprocessor.set_loop_limit(loop_limit);
  preprocessor.set_expansion_limit(expansion_limit);
  definitions = preprocessor.process(definitions, 2);
  if (!definitions) throw ox::exception_t("scope_t::load_xml() -- the definitions expand to nothing");

  std::string source_name = document.file_name();
  // Both separators are accepted, so "a/b\types.xml" becomes "types.xml".
  if (auto slash = source_name.find_last_of("/\\"); slash != std::string::npos) source_name.erase(0, slash + 1);

  // Macros come first, as a member's "count" is evaluated while its structure loads.
  for (element_t* macro : children_named(*definitions, "macro"))
    algebra.macro_define(required_child_text(*macro, "name"), required_child_text(*macro, "value"));
  for (element_t* element : children_named(*definitions, "enumeration")) {
    enumeration_t enumeration;
    enumeration.xml_load(*element);
    std::string name = enumeration.name;
    // A repeated enumeration replaces the earlier one, whereas a repeated structure throws below.
    enumerations.insert_or_assign(std::move(name), std::move(enumeration));
  }
  for (element_t* element : children_named(*definitions, "structure")) {
    auto structure = std::make_unique<structure_t>();
    structure->source_name = source_name;
    structure->xml_load(*element, *this);
    // The name is known only after loading. By then inline structures are in the scope too, so one
    // named like its enclosing structure also ends in this error.
    if (type_exists(structure->name))
      throw ox::exception_t("scope_t::load_xml() -- type '%s' already defined.", structure->name.c_str());
    type_add(std::move(structure));
  }
}

structure_t& scope_t::type_get(const std::string& name) const {
  auto it = types.find(name);
  if (it == types.end()) throw ox::exception_t("strudel::scope_t::type_get() -- no type, '%s'", name.c_str());
  return *it->second;
}

// Takes ownership and replaces any type already held under the name, which destroys the old
// structure; references from type_get() to it must not be used afterwards.
void scope_t::type_add(std::unique_ptr<structure_t> structure) {
  std::string name = structure->name;
  types.insert_or_assign(std::move(name), std::move(structure));
}

}  // namespace ox::strudel
