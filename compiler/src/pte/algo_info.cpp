/*
 * Reads the candidate object files and cycle scripts of a device type from XML and later picks the
 * one that suits a given algebra. xml_load fills four lists of validator and value pairs in
 * document order. The getters evaluate the validators from the front and return the first value
 * whose validator gives 1, or throw when none does. An absent list gets a default file name built
 * from name, so name must be set before loading.
 */
#include "ox/pte/algo_info.h"

#include "ox/exception.h"
#include "ox/lxml/document.h"
#include "ox/lxml/xpath.h"

namespace ox::pte {

namespace {

using ox::lxml::element_t;

// The items of group/kind below the element, or the default when the group has no such kind.
// A kind without items fails with the message.
auxilliary_algo_info_t::list_t items_read(element_t* group, const char* kind, const std::string& fallback,
                                          const std::string& empty_message) {
  // The group may be null when the document has no such element; it then counts as a group without
  // the kind.
  element_t* list = group ? ox::lxml::find_element(group, kind) : nullptr;
  // The validator "1" evaluates to 1, so the default is picked whatever the algebra holds.
  if (!list) return {{"1", fallback}};
  ox::lxml::node_list_t nodes;
  ox::lxml::select_nodes(list, "item", nodes);
  if (nodes.empty()) throw ox::exception_t(empty_message);
  auxilliary_algo_info_t::list_t items;
  for (auto* node : nodes) {
    element_t* item = ox::lxml::to_element(node);
    std::string validator = item->attribute_get("validator");
    items.emplace_back(std::move(validator), item->attribute_get("value"));
  }
  return items;
}

std::string first_valid(const auxilliary_algo_info_t::list_t& items, ox::alg::algebra_t& algebra,
                        const char* message) {
  // Order decides when several validators hold. The result must be exactly 1: with results 0, 2, 1
  // the third value is returned.
  for (const auto& [validator, value] : items)
    if (algebra.evaluate(validator).int_get() == 1) return value;
  throw ox::exception_t(message);
}

}  // namespace

void auxilliary_algo_info_t::xml_load(ox::lxml::document_t& document) {
  element_t* root = document.root();
  if (!root) throw ox::exception_t("element 'device_type_implementation' not found in document");
  element_t* implementation = ox::lxml::find_element(root, "device_type_implementation", true);
  element_t* objects = ox::lxml::find_element(implementation, "objects");
  element_t* costs = ox::lxml::find_element(implementation, "costs");
  const std::string prefix = "auxilliary_algo_info_t::xml_load() -- ";
  // For a name of "mix" the four defaults are mix.obj, mix_.obj, mix.cyc.js and mix_.cyc.js; the
  // underscore marks the process variants.
  crunch_objects = items_read(objects, "crunch", name + ".obj", prefix + "empty crunch object file list");
  process_objects = items_read(objects, "process", name + "_.obj", prefix + "empty process object file list");
  crunch_cycle_scripts = items_read(costs, "crunch", name + ".cyc.js", prefix + "empty cost script 'crunch' file list");
  process_cycle_scripts =
      items_read(costs, "process", name + "_.cyc.js", prefix + "empty cost script 'process' file list");
}

// The algebra comes by value because evaluation needs a modifiable one; the getter works on its
// own copy.
std::string auxilliary_algo_info_t::crunch_object_get(ox::alg::algebra_t algebra) const {
  return first_valid(crunch_objects, algebra, "auxilliary_algo_info_t::crunch_object_get() -- no object file was valid");
}

std::string auxilliary_algo_info_t::process_object_get(ox::alg::algebra_t algebra) const {
  return first_valid(process_objects, algebra,
                     "auxilliary_algo_info_t::process_object_get() -- no object file was valid");
}

std::string auxilliary_algo_info_t::crunch_cycle_script_get(ox::alg::algebra_t algebra) const {
  return first_valid(crunch_cycle_scripts, algebra,
                     "auxilliary_algo_info_t::crunch_cycle_script_get() -- no script file was valid");
}

std::string auxilliary_algo_info_t::process_cycle_script_get(ox::alg::algebra_t algebra) const {
  return first_valid(process_cycle_scripts, algebra,
                     "auxilliary_algo_info_t::process_cycle_script_get() -- no script file was valid");
}

}  // namespace ox::pte
