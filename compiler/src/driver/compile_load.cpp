// Loading a compile: the design document, the previous report merged into it, the system
// settings and budgets, and the environment's output folder and project name. Everything here
// runs before the guarded region: a failure leaves the compile and ends the run.
#include <cctype>
#include <cmath>
#include <filesystem>
#include <iostream>

#include "driver_internal.h"
#include "ox/exception.h"
#include "ox/msxml.h"
#include "ox/pdd/convert.h"
#include "ox/pdd/system.h"

namespace ox::pdd {

namespace {

// The previous compile's "compile_report" joins the design; a report that is missing, damaged or
// without one, or a link in its place, only gives " none found". A design that holds a report of its own keeps one: the
// previous report's content moves into it.
void previous_report_merge(vorn_system_ci_t& system, const std::string& report_path) {
  std::cout << "loading previous report..." << std::flush;
  try {
    // A link in the report's place is not read through: the save replaces it.
    if (std::filesystem::is_symlink(report_path)) throw exception_t("a link");
    MSXML2::IXMLDOMDocument2Ptr previous;
    msxml::create_dom_document(previous);
    msxml::load_document(previous, report_path);
    std::cout << " merge" << std::flush;
    IXMLDOMElementPtr root = previous->GetdocumentElement();
    if (!root) _com_issue_error(E_POINTER);
    IXMLDOMElementPtr report = msxml::select_child_element(root, "compile_report");
    if (IXMLDOMNodePtr own = system.design_root->selectSingleNode("compile_report")) {
      while (IXMLDOMNodePtr child = report->GetfirstChild()) own->appendChild(child);
    } else {
      system.design_root->appendChild(report);
    }
    std::cout << " done\n" << std::flush;
  } catch (...) {
    std::cout << " none found\n" << std::flush;
  }
}

// The budgets divide by these settings, so a rate or size that reads as nothing, zero or less
// stops the load instead of turning into an infinite budget.
double positive_number_get(const properties_t& properties, const char* name, const char* default_value) {
  const std::string text = properties.value_get(name, default_value);
  const double value = from_string_double(text);
  if (!std::isfinite(value) || value <= 0.0)
    throw exception_t("system property %s must be a positive number, not '%s'", name, text.c_str());
  return value;
}

// Read as an unsigned count, as the budgets take it (a frame rate of 29.97 counts 29 frames).
std::uint32_t positive_count_get(const properties_t& properties, const char* name, const char* default_value,
                                 const char* what) {
  const std::string text = properties.value_get(name, default_value);
  std::size_t first = 0;
  while (first < text.size() && std::isspace(static_cast<unsigned char>(text[first]))) ++first;
  const bool digits = first < text.size() && std::isdigit(static_cast<unsigned char>(text[first]));
  const std::uint32_t value = digits ? from_string_unsigned(text) : 0;
  if (value == 0)
    throw exception_t("system property %s must be a positive %s, not '%s'", name, what, text.c_str());
  return value;
}

}  // namespace

void compile_load(compile_state_t& state, const std::string& design_path, const std::string& report_path) {
  vorn_system_ci_t& system = state.system;

  msxml::load_document(system.design_document, design_path);
  system.design_root = system.design_document->GetdocumentElement();
  if (!system.design_root) _com_issue_error(E_POINTER);

  previous_report_merge(system, report_path);

  system.system_properties =
      std::make_unique<xproperties_t>(msxml::select_child_element(system.design_root, "vorn_system_design"));
  system.compile_report = std::make_unique<compile_report_t>(system.design_root);

  const properties_t& settings = *system.system_properties;
  system.sample_rate = positive_number_get(settings, "sample_rate", "48000");
  system.vector_size = positive_count_get(settings, "vector_size", "8", "integer");
  system.frame_rate = positive_count_get(settings, "frame_rate", "30", "number");
  system.interconnect_name = settings.value_get("interconnect", system.interconnect_name);

  const double vector_size = system.vector_size;
  const double frame_rate = system.frame_rate;
  system.cycles_per_brick = vector_size * (1e8 / system.sample_rate);
  system.mlor_cycles_per_brick = vector_size * (5e7 / system.sample_rate);
  system.cycles_per_frame = 1e8 / frame_rate;
  system.mlor_cycles_per_frame = 5e7 / frame_rate;

  state.environment = msxml::select_child_element(system.design_root, "environment");
  state.target_folder_prefix =
      msxml::attribute_text(msxml::select_child_element(state.environment, "path_targets"), "value");
  state.project_name =
      msxml::attribute_text(msxml::select_child_element(state.environment, "project_name"), "value");
}

}  // namespace ox::pdd
