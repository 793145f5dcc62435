// The code generator's working object: the design environment, the system properties, the scopes
// and implementation info of the device types, the cost-script engines and the cost caches. Made
// once per compile by the facade (pte_api.h), which makes it the current implementation.
#pragma once

#include <iosfwd>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "ox/alg/algebra.h"
#include "ox/pdd/properties.h"
#include "ox/pte/algo_info.h"
#include "ox/pte/cost_cache.h"
#include "ox/pte/environment.h"
#include "ox/pte/pte_uberscope.h"
#include "ox/script/engine.h"
#include "plat/msxml.h"

namespace ox::pte {

// Property type word -> value kind ("int", "bool", "float", "string"); a word not in the table is
// its own kind.
const std::map<std::string, std::string>& property_types();

// Transfer control block structures and the weight of their cycles in a transfer's cost.
const std::vector<std::pair<std::string, float>>& tcb_structure_weights();

class pte_imp_t {
public:
  // Reads the environment element: "path_base", "path_product", any number of "path_devices"
  // (";"-separated folder lists searched for implementation documents, in order), "path_project",
  // "project_name", "path_targets", each with the attribute "value". Registers the descriptor
  // tables. A missing element or attribute fails with the XML lookup's message.
  pte_imp_t(const ox::pdd::properties_t& system_properties, IXMLDOMElement* environment_element);
  pte_imp_t(const pte_imp_t&) = delete;
  pte_imp_t& operator=(const pte_imp_t&) = delete;
  ~pte_imp_t();

  // Throws "pte_imp_t::failed to find environment variable, '<key>'".
  std::string environment_get(const std::string& key) const;
  bool environment_find(const std::string& key, std::string& out) const { return environment.get(key, out); }
  // The system property "dsp_instrument" is "1".
  bool dsp_instrument_get() const;

  // The type's scope; its implementation info is read on the first call.
  ox::strudel::scope_t& scope_get(const std::string& type_name);
  // Throws "pte_imp_t::auxilliary_info_get() -- unable to get auxilliary info".
  const auxilliary_algo_info_t& auxilliary_info_get(const std::string& type_name);

  // One variable per property, of the kind its type word names. Throws "unknown type passed for
  // property <name>, '<kind>'"; variables defined before the failure stay.
  static void properties_define(ox::alg::algebra_t& algebra, const ox::pdd::properties_t::map_t& properties);
  void system_properties_define(ox::alg::algebra_t& algebra) const;

  environment_t environment;
  std::map<std::string, auxilliary_algo_info_t> auxilliary_info;
  pte_uberscope_t structure_root;
  std::map<std::string, ox::script::engine_t> cost_engines;  // by script path
  instance_cost_cache_t instance_costs;
  object_cost_cache_t object_costs;
  cycle_cost_cache_t cycle_costs;
  const ox::pdd::properties_t& system_properties;
};

// Writes "<label> took <ms> milliseconds", or "<label> took <seconds> seconds" above 1000 ms.
void duration_print(const std::string& label, double milliseconds);
void duration_print(std::ostream& out, const std::string& label, double milliseconds);

}  // namespace ox::pte
