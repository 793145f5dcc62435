// The structure language: a type-definition document read into a scope of named structures.
//
// Document: the definitions element (reached from the top element by a "/"-separated path of child
// names, or the top element itself) is expanded by the template preprocessor, then read in three
// passes: every "macro" (children "name", "value"), every "enumeration" (child "name", children
// "item" with an optional decimal "value"), every "structure" (child "name", children "member";
// any other child is a structure-level field). A "member" has an optional "name", an optional
// "type" (a text, or an inline "structure"), "item" children and fields; its dimension fields are
// "dimension" or "count" for level 0 and "dimension<k>" or "count<k>" for level k = 1, 2, ...
// Structural children are selected by name in the default namespace; fields and items by local
// name in any namespace, and their namespace says whether their text is an expression.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "ox/alg/algebra.h"
#include "ox/strudel/dimension.h"
#include "ox/strudel/fields.h"

namespace ox::lxml {
class document_t;
class element_t;
}  // namespace ox::lxml

namespace ox::strudel {

class scope_t;

class enumeration_t {
public:
  // Items count up from 0; an item's "value" attribute (read like atoi) restarts the count.
  void xml_load(ox::lxml::element_t& element);

  std::string name;
  std::vector<std::pair<std::string, std::int32_t>> items;
};

class member_t {
public:
  void xml_load(ox::lxml::element_t& element, scope_t& scope);
  // The number of instances: the product of the dimension lengths, evaluated now.
  std::int32_t element_count(ox::alg::algebra_t& algebra) const;
  bool dimensioned() const { return dimensions.dimensioned; }

  field_map_t fields;
  std::string name;
  std::string type_name;
  dimension_t dimensions;
  field_map_t structure_fields;  // the owning structure's fields, copied on load
  item_list_t items;
};

class structure_t {
public:
  structure_t() = default;
  structure_t(const structure_t&) = delete;
  structure_t& operator=(const structure_t&) = delete;
  virtual ~structure_t() = default;

  virtual void xml_load(ox::lxml::element_t& element, scope_t& scope);
  // Throws "structure_t::member_get() -- no members exist".
  member_t& member_get() const;

  std::vector<std::unique_ptr<member_t>> members;
  std::string name;
  field_map_t fields;
  std::string source_name;  // the document's file name for a top-level structure
};

class scope_t {
public:
  // Bounds the instances of one member (see instantiator_t): by default the largest count a
  // 32-bit length product can reach.
  static constexpr std::int64_t default_instances_max = INT32_MAX;

  scope_t();
  scope_t(const scope_t&) = delete;
  scope_t& operator=(const scope_t&) = delete;

  // Reads the definitions of the document. After a failure the scope is not used again.
  void load_xml(ox::lxml::document_t& document, const std::string& element_path);

  // Throws "strudel::scope_t::type_get() -- no type, '<name>'".
  structure_t& type_get(const std::string& name) const;
  bool type_exists(const std::string& name) const { return types.count(name) != 0; }
  // Stores the structure under its name, replacing one of that name.
  void type_add(std::unique_ptr<structure_t> structure);
  ox::alg::algebra_t& algebra_get() { return algebra; }

  ox::alg::algebra_t algebra;
  std::map<std::string, std::unique_ptr<structure_t>> types;
  std::map<std::string, enumeration_t> enumerations;
  std::vector<std::string> include_directories;
  std::int64_t instances_max = default_instances_max;
  // Bounds of the template expansion of one document (the preprocessor's defaults).
  long loop_limit;
  long expansion_limit;
};

}  // namespace ox::strudel
