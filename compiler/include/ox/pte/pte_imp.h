// The code generator's working object: the design environment, the system properties, the scopes
// and implementation info of the device types, the cost-script engines and the cost caches. Made
// once per compile by the facade (pte_api.h), which makes it the current implementation.
#pragma once

#include <cstdint>
#include <functional>
#include <iosfwd>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "ox/alg/algebra.h"
#include "ox/pdd/properties.h"
#include "ox/pte/algo_info.h"
#include "ox/pte/cost_cache.h"
#include "ox/pte/environment.h"
#include "ox/pte/process_template.h"
#include "ox/pte/pte_ti.h"
#include "ox/pte/pte_uberscope.h"
#include "ox/script/engine.h"
#include "plat/msxml.h"

namespace ox::pdd {
class vorn_t;
class dsp_t;
class device_t;
class control_t;
class port_t;
class connection_t;
class targets_folder_t;
}  // namespace ox::pdd

namespace ox::pte {

// Property type word -> value kind ("int", "bool", "float", "string"); a word not in the table is
// its own kind.
const std::map<std::string, std::string>& property_types();

// Transfer control block structures and the weight of their cycles in a transfer's cost.
const std::vector<std::pair<std::string, float>>& tcb_structure_weights();

// One cost script's engine and the variables the last device it ran for assigned.
struct cost_engine_t {
  ox::script::engine_t engine;
  std::set<std::string> assigned;
};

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

  // The folder the type's implementation document was found in.
  const std::string& implementation_directory_get(const std::string& type_name);
  // A fresh copy of the type's evaluator with the device's and the system's properties, "pfx"
  // ("_<instance name>_"), "algo" (the type) and "b_doppelganger": no earlier device's values.
  ox::alg::algebra_t device_algebra_make(const device_ti_t& device);
  // The properties the type's costs depend on: the "initialize" fields of its structure "props".
  const std::set<std::string>& property_names_get(const std::string& type_name);
  // What the cost caches file a device's costs under: its type, apart for doppelgangers, whose
  // costs are never those of their type's other devices whatever the key properties say.
  static std::string cost_type_get(const device_ti_t& device);

  // Objects of the design items. Create drops the item's object first, then makes and links a new
  // one; destroy drops it (nothing without one). A device's object costs the device; a failure
  // leaves it without object and throws "<instance name>: <reason>".
  vorn_ti_t& vorn_ti_create(ox::pdd::vorn_t& unit);
  dsp_ti_t& dsp_ti_create(ox::pdd::dsp_t& dsp);
  device_ti_t& device_ti_create(ox::pdd::device_t& device);
  control_ti_t& control_ti_create(ox::pdd::control_t& control);
  port_ti_t& port_ti_create(ox::pdd::port_t& port);
  connection_ti_t& connection_ti_create(ox::pdd::connection_t& connection);
  void vorn_ti_destroy(ox::pdd::vorn_t& unit);
  void dsp_ti_destroy(ox::pdd::dsp_t& dsp);
  void device_ti_destroy(ox::pdd::device_t& device);
  void control_ti_destroy(ox::pdd::control_t& control);
  void port_ti_destroy(ox::pdd::port_t& port);
  void connection_ti_destroy(ox::pdd::connection_t& connection);

  // Generates the placed unit: per DSP in the unit's order, its chip letter on the progress channel,
  // the architecture file, the assembly source and the executable in the unit's folder below the
  // targets, then the timing lines. The unit name must name one folder.
  void generate(ox::pdd::vorn_t& unit, const ox::pdd::targets_folder_t& targets);

  // Queries of the items' objects; each throws for an item without one.
  bool delay_get(const ox::pdd::port_t& port) const;
  // Kinds 5 (link-port TCB chain heads), 6 (external port), 7 (external memory) for a DSP; 0 to 3
  // (TCB symbols of "ep_rx", "ep_tx", "lp_rx", "lp_tx") and 4 (skip-delay symbol) for a device;
  // nothing for a control. Any other kind writes nothing and answers false.
  bool annotation_get(const ox::pdd::dsp_t& dsp, std::int32_t kind, IXMLDOMElement* element) const;
  bool annotation_get(const ox::pdd::device_t& device, std::int32_t kind, IXMLDOMElement* element) const;
  bool annotation_get(const ox::pdd::control_t& control, std::int32_t kind, IXMLDOMElement* element) const;
  void cycles_get(const ox::pdd::device_t& device, cycles_t& out) const;
  void cycles_get(const ox::pdd::dsp_t& dsp, cycles_t& out) const;
  const std::string& control_symbol_get(const ox::pdd::control_t& control) const;

  // Costing of a device, each cached per type and key properties: object-code memory (the
  // memory-cost files of its object files), instance-data memory, cycles.
  void object_memory_compute(device_ti_t& device);
  void instance_memory_compute(device_ti_t& device);
  void cycles_compute(device_ti_t& device);
  void transfer_cycles_compute(device_ti_t& device);
  // The fixed cycles of a DSP.
  void dsp_base_cycles_add(dsp_ti_t& dsp) const;
  // The engine of a cost script, made on first use with the device's and the system's qualifying
  // properties declared and the script added.
  cost_engine_t& cost_script_engine_get(const device_ti_t& device, const std::string& path);
  // A "transmitter_external_port" fed by a "receiver_link_ext_port".
  bool link_port_pair_test(const device_ti_t& device) const;

  environment_t environment;
  std::map<std::string, auxilliary_algo_info_t> auxilliary_info;
  pte_uberscope_t structure_root;
  std::map<std::string, cost_engine_t> cost_engines;  // by script path
  instance_cost_cache_t instance_costs;
  object_cost_cache_t object_costs;
  cycle_cost_cache_t cycle_costs;
  const ox::pdd::properties_t& system_properties;
  process_templates_t templates;
  std::ostream* timing_out;  // where "PTE creation took" and the build's lines go; standard output
  // The bound of each tool run: ten minutes, or OX_DSP_TOOL_TIMEOUT_MS.
  std::uint32_t tool_timeout_ms;
  // Called before each tool of the chain starts, with the chip's letter and the program: a test's
  // way in between the check of the output folders and the tools' runs. Empty in the program.
  std::function<void(const std::string& chip, const std::string& program)> before_tool;

private:
  std::int32_t cost_script_run(const device_ti_t& device, const std::string& path);

  std::map<std::string, std::string> implementation_directories_;
  std::map<std::string, std::set<std::string>> property_names_;
};

// Writes "<label> took <ms> milliseconds", or "<label> took <seconds> seconds" above 1000 ms.
void duration_print(const std::string& label, double milliseconds);
void duration_print(std::ostream& out, const std::string& label, double milliseconds);

}  // namespace ox::pte
