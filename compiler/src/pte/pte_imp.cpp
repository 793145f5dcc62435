/*
 * Sets up the compiler's shared state from the design's environment element and system properties,
 * and hands out what the later stages look up in it. Construction stores the paths, registers the
 * descriptors and loads the process templates. After that, type scopes and their additional
 * information are loaded on first request and kept by type name. Property values are turned into
 * typed algebra variables, by which expressions in the type files are evaluated.
 */
#include "ox/pte/pte_imp.h"

#include <cstdlib>
#include <iostream>

#include "ox/exception.h"
#include "ox/lxml/document.h"
#include "ox/msxml.h"
#include "ox/pdd/convert.h"
#include "ox/pte/adi_build.h"
#include "ox/pte/descriptors.h"
#include "ox/pte/process_template.h"

namespace ox::pte {

// Maps property types to the four kinds properties_define handles. A type not listed is taken as
// its own kind, so "float" and "bool" work without an entry, while an unknown one throws there.
const std::map<std::string, std::string>& property_types() {
  static const std::map<std::string, std::string> table = {
      {"int", "int"},       {"integer", "int"},     {"positive_int", "int"}, {"select", "int"},
      {"boolean", "bool"},  {"frequency", "float"}, {"time", "float"},       {"string", "string"},
  };
  return table;
}

const std::vector<std::pair<std::string, float>>& tcb_structure_weights() {
  static const std::vector<std::pair<std::string, float>> weights = {
      {"transmitter_external_port_tcb", 1.0f},
      {"receiver_external_port_tcb", 1.0f},
      {"transmitter_external_memory_tcb", 0.5f},
      {"receiver_external_memory_tcb", 0.5f},
  };
  return weights;
}

namespace {

// The element's name doubles as the environment key, so "path_base" is later asked for under that
// same name.
void single_value_read(environment_t& environment, IXMLDOMElement* element, const char* key) {
  MSXML2::IXMLDOMElementPtr child = ox::msxml::select_child_element(element, key);
  environment.set(key, ox::msxml::attribute_text(child, "value"));
}

// An unset or empty variable, trailing text, 0, and values from 0xFFFFFFFF up all give the
// default. "250" is taken as 250, but "250ms" is not, as parsing stops before the end of the text.
std::uint32_t tool_timeout_get() {
  const char* text = std::getenv("OX_DSP_TOOL_TIMEOUT_MS");
  if (!text || !*text) return tool_timeout_default_ms;
  char* end = nullptr;
  const unsigned long value = std::strtoul(text, &end, 10);
  return *end == '\0' && value > 0 && value < 0xFFFFFFFFul ? static_cast<std::uint32_t>(value) : tool_timeout_default_ms;
}

}  // namespace

pte_imp_t::pte_imp_t(const ox::pdd::properties_t& system_properties, IXMLDOMElement* environment_element)
    : system_properties(system_properties), timing_out(&std::cout), tool_timeout_ms(tool_timeout_get()) {
  single_value_read(environment, environment_element, "path_base");
  single_value_read(environment, environment_element, "path_product");

  environment_t::list_t device_paths;
  MSXML2::IXMLDOMNodeListPtr nodes = environment_element->selectNodes("path_devices");
  // There may be several "path_devices" elements. Each goes both to the search path for type files
  // and to the environment's list, in document order.
  for (long i = 0; i < nodes->Getlength(); ++i) {
    MSXML2::IXMLDOMElementPtr element = nodes->Getitem(i);
    std::string folders = ox::msxml::attribute_string(element, "value", std::string());
    structure_root.search_path.add(folders);
    device_paths.push_back(folders);
  }
  environment.list_set("path_devices", device_paths);

  single_value_read(environment, environment_element, "path_project");
  single_value_read(environment, environment_element, "project_name");
  single_value_read(environment, environment_element, "path_targets");

  descriptors_register();
  // Comes after the environment is filled, because it asks for "path_base" and would throw without
  // it. A missing or bad template therefore makes construction fail.
  process_templates_load(*this);
}

pte_imp_t::~pte_imp_t() = default;

std::string pte_imp_t::environment_get(const std::string& key) const {
  std::string value;
  if (!environment.get(key, value))
    throw ox::exception_t("pte_imp_t::failed to find environment variable, '" + key + "'");
  return value;
}

// Only the exact text "1" turns instrumentation on; "true" does not.
bool pte_imp_t::dsp_instrument_get() const { return system_properties.value_get("dsp_instrument") == "1"; }

// The first request for a type also reads its additional information from the same document. The
// record is stored only after xml_load succeeds, so a failed load is tried again next time.
ox::strudel::scope_t& pte_imp_t::scope_get(const std::string& type_name) {
  if (!auxilliary_info.count(type_name)) {
    auxilliary_algo_info_t info(type_name);
    ox::lxml::document_t document;
    structure_root.document_get(type_name, document);
    info.xml_load(document);
    auxilliary_info.emplace(type_name, std::move(info));
  }
  return structure_root.scope_get(type_name);
}

const auxilliary_algo_info_t& pte_imp_t::auxilliary_info_get(const std::string& type_name) {
  // Called for its side effect: scope_get stores the record that is looked up next.
  if (!auxilliary_info.count(type_name)) scope_get(type_name);
  auto it = auxilliary_info.find(type_name);
  if (it == auxilliary_info.end())
    throw ox::exception_t("pte_imp_t::auxilliary_info_get() -- unable to get auxilliary info");
  return it->second;
}

// Sets one variable per property, typed by kind. A "time" of "2.5" becomes the float 2.5, and a
// "boolean" is 1 for "true" or "1" and 0 for other text, "yes" included. An unknown type throws,
// with the variables before it already set.
void pte_imp_t::properties_define(ox::alg::algebra_t& algebra, const ox::pdd::properties_t::map_t& properties) {
  const auto& types = property_types();
  for (const auto& [name, property] : properties) {
    auto known = types.find(property.type);
    const std::string& kind = known == types.end() ? property.type : known->second;
    if (kind == "int")
      algebra.variable_set_int(name, ox::from_string_int(property.value, 0));
    else if (kind == "bool")
      algebra.variable_set_int(name, property.value == "true" || property.value == "1" ? 1 : 0);
    else if (kind == "float")
      algebra.variable_set_float(name, ox::from_string_float(property.value, 0.0f));
    else if (kind == "string")
      algebra.variable_set_string(name, property.value);
    else
      throw ox::exception_t("unknown type passed for property " + name + ", '" + kind + "'");
  }
}

void pte_imp_t::system_properties_define(ox::alg::algebra_t& algebra) const {
  properties_define(algebra, system_properties.range_get());
}

// Exactly 1000 still prints as milliseconds; 1500 prints as 1.5 seconds.
void duration_print(std::ostream& out, const std::string& label, double milliseconds) {
  if (milliseconds > 1000)
    out << label << " took " << milliseconds / 1000 << " seconds" << std::endl;
  else
    out << label << " took " << milliseconds << " milliseconds" << std::endl;
}

void duration_print(const std::string& label, double milliseconds) { duration_print(std::cout, label, milliseconds); }

}  // namespace ox::pte
