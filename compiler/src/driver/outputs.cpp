// What the driver writes itself after ordering: the resource report in the design document, the
// DSP symbol of every control, and each unit's folder of configuration files.
#include <cmath>
#include <filesystem>
#include <optional>
#include <vector>

#include "driver_internal.h"
#include "ox/exception.h"
#include "ox/msxml.h"
#include "ox/pdd/output_document.h"
#include "ox/pdd/progress.h"
#include "ox/pdd/system.h"
#include "ox/pdd/unit_outputs.h"
#include "ox/specifications.h"
#include "ox/text.h"

namespace ox::pdd {

namespace {

// Decimal digits of the whole part; a budget of an absurd sample rate can exceed every integer type.
std::string truncated(double value) { return format("%.0f", std::trunc(value)); }

IXMLDOMElementPtr element_append(vorn_system_ci_t& system, IXMLDOMNode* parent, const char* name) {
  IXMLDOMElementPtr element = system.design_document->createElement(_bstr_t(name));
  parent->appendChild(element);
  return element;
}

void text_element_append(vorn_system_ci_t& system, IXMLDOMNode* parent, const char* name, const std::string& text) {
  element_append(system, parent, name)->Puttext(_bstr_t(text.c_str()));
}

bool is_separator(char c) { return c == '/' || c == '\\'; }

// A unit name becomes a folder name below "path_targets": it must stay one folder.
bool unit_name_is_folder(const std::string& name) {
  // Any ".." is refused, even inside a longer name: "a..b" fails while "a.b" passes. An empty name
  // is refused because the joined path would then be the targets folder itself.
  if (name.empty() || name == "." || name.find("..") != std::string::npos) return false;
  for (char c : name)
    if (is_separator(c)) return false;
  return true;
}

// A control without a symbol is reported and skipped, so one pass names all of them. Each such
// report raises the error count that configurations_write reads next, so a single missing symbol
// keeps every unit from getting its files.
void dsp_symbols_annotate(vorn_system_ci_t& system) {
  for (const auto& record : system.devices_get()) {
    const device_t& device = *record->device;
    if (device.family != "vorn_dsp") continue;
    for (const control_t* control : device.controls) {
      const std::string symbol = system.code_generator->control_symbol_get(*control);
      if (symbol.empty()) {
        system.error_report(format("No DSP record found for control (%s)", control->control_ci->path_get().c_str()),
                            report_subjects_t(device));
        continue;
      }
      IXMLDOMElementPtr element = control->control_ci->node;
      element->setAttribute(_bstr_t("dsp_symbol"), _variant_t(symbol.c_str()));
    }
  }
}

// The texts of a reason that name a file by the folder's descriptor name it by its path.
std::string reason_shown(std::string reason, const open_folder_t& opened, const std::string& folder) {
  const std::string by_descriptor = opened.path_of("");
  // The search resumes behind the inserted text, which is the folder plus one "/": for "out/u1"
  // that is 7 characters. A folder path that itself contained the descriptor's prefix would
  // otherwise be replaced again without end.
  for (std::size_t at = reason.find(by_descriptor); at != std::string::npos;
       at = reason.find(by_descriptor, at + folder.size() + 1))
    reason.replace(at, by_descriptor.size(), folder + "/");
  return reason;
}

// `folder` serves the messages only; the writes take their paths from `opened`. The files are
// saved one after another, so an exception midway leaves the earlier ones in place.
void unit_files_write(compile_state_t& state, vorn_ci_t& unit, const std::string& folder, bool has_bundle,
                      const elements_by_role_t& dsp_devices) {
  vorn_system_ci_t& system = state.system;
  // Every file goes through the folder's descriptor: a link planted on the way cannot lead the
  // writes elsewhere.
  std::error_code error;
  const open_folder_t opened = system.targets.unit_open(unit.name_get(), error);
  if (error) throw exception_t("cannot create output folder '%s': %s", folder.c_str(), error.message().c_str());

  IXMLDOMElementPtr oxcman = system.design_document->createElement(_bstr_t("oxcman_configuration"));
  oxcman_configuration_build(unit.name_get(), elements_of_role(dsp_devices, unit.name_get()), oxcman);
  output_document_t::save_element(oxcman, opened.path_of("oxcman_config.xml"));

  {
    output_document_t net_map;
    unit.net_map_write(net_map.root);
    net_map.save(opened.path_of("net_map.xml"));
  }

  output_document_t configuration;
  specifications_t requirements;
  const std::string requirements_path = folder + "/requirements.xml";
  const std::string requirements_file = opened.path_of("requirements.xml");
  std::string reason;
  // The previous file is read where it is one; a link in its place is not followed (the save
  // replaces it).
  if (!std::filesystem::is_symlink(requirements_file) && !requirements.load(requirements_file, &reason))
    system.warning_report(format("Requirements file '%s' could not be read and is replaced: %s",
                                 requirements_path.c_str(), reason_shown(reason, opened, folder).c_str()),
                          {});

  IXMLDOMElementPtr project = system.design_document->createElement(_bstr_t("project_configuration"));
  IXMLDOMNodePtr properties = msxml::select_child_element(system.system_properties->node, "properties");
  // appendChild moves a node that already has a parent. Without the deep copy the properties would
  // leave the design document, and the next unit would not find them.
  project->appendChild(properties->cloneNode(VARIANT_TRUE));
  configuration.append(project);

  IXMLDOMElementPtr vorn = system.design_document->createElement(_bstr_t("vorn_configuration"));
  unit.configuration_write(vorn, &requirements, *system.code_generator, state.project_name, !state.check_only,
                           has_bundle);
  // The design gets a deep copy, which leaves `vorn` itself free to go into the configuration
  // document.
  system.design_root->appendChild(vorn->cloneNode(VARIANT_TRUE));
  configuration.append(vorn);

  IXMLDOMElementPtr ring_info = system.design_document->createElement(_bstr_t("ring_info"));
  // A unit without a bundle still gets the element, just with nothing annotated in it.
  if (const mlor_bundle_t* bundle = system.unit_bundle_find(*unit.unit))
    ring_info_annotate(*bundle, system.code_generator.get(), !state.check_only, ring_info);
  configuration.append(ring_info);

  configuration.save(opened.path_of("configuration.xml"));
  // Saved only after configuration_write has had the object, so the file holds whatever that call
  // left in it.
  requirements.save(requirements_file);
}

}  // namespace

// Building the report also changes the units, since each one allocates its memory here. The code
// generator must already exist, and a second call would append a second report and allocate again.
void resource_report_build(vorn_system_ci_t& system) {
  IXMLDOMElementPtr report = element_append(system, system.design_root, "resource_report");
  text_element_append(system, report, "cycles_per_frame", truncated(system.cycles_per_frame));
  // The fraction is cut before formatting, which would round: at 30 frames a second, 5e7 / 30 =
  // 1666666.67 is written as 1666666, not 1666667.
  text_element_append(system, report, "cycles_per_frame_mlor", truncated(system.mlor_cycles_per_frame));
  text_element_append(system, report, "cycles_per_brick", truncated(system.cycles_per_brick));
  text_element_append(system, report, "cycles_per_brick_mlor", truncated(system.mlor_cycles_per_brick));
  // The capacity falls as the sample rate rises: 512 at 48000, 256 at 96000, and 557 at 44100
  // (557.28 cut).
  text_element_append(system, report, "klor_channel_capacity", truncated(48000.0 / system.sample_rate * 512.0));
  for (const memory_region_t& region : system.code_generator->memory_regions_get()) {
    IXMLDOMElementPtr element = element_append(system, report, "memory_region");
    element->setAttribute(_bstr_t("name"), _variant_t(region.name.c_str()));
    element->setAttribute(_bstr_t("capacity"), _variant_t(std::to_string(region.capacity).c_str()));
  }

  // Groups in a fixed order: units without a bundle, then the bundles in creation order; the
  // units of a group in role order.
  std::vector<const mlor_bundle_t*> groups;
  // A null entry stands for the units without a bundle. It is added once, at the first such unit,
  // so no "none" group appears when every unit has a bundle.
  for (const auto& [role, unit] : system.roles_get())
    if (!system.unit_bundle_find(*unit->unit)) {
      groups.push_back(nullptr);
      break;
    }
  for (const auto& bundle : system.mlor_bundles) groups.push_back(bundle.get());

  std::int32_t number = 0;
  for (const mlor_bundle_t* group : groups) {
    IXMLDOMElementPtr klor = element_append(system, report, "klor");
    // The number advances for real bundles only. With one unbundled unit and two bundles the ids
    // read "none", "1", "2".
    klor->setAttribute(_bstr_t("id"), _variant_t(group ? std::to_string(++number).c_str() : "none"));
    klor->setAttribute(_bstr_t("channel_count"),
                       _variant_t(group ? std::to_string(group->channel_count).c_str() : "NA"));
    for (const auto& [role, unit] : system.roles_get()) {
      // The lookup gives null for a unit without a bundle, which matches the null group, so one
      // comparison serves both cases.
      if (system.unit_bundle_find(*unit->unit) != group) continue;
      // Allocation comes before the unit's report is written.
      unit->memory_allocate();
      unit->resource_report_write(klor, *system.code_generator, system);
    }
  }
}

// The steps that can add errors for the whole system, symbols and names, run before the loop that
// chooses between files and design-only output. A check-only run skips the symbols but still
// writes files when there are no errors.
void configurations_write(compile_state_t& state) {
  vorn_system_ci_t& system = state.system;
  if (system.compile_report->error_count() == 0 && !state.check_only) dsp_symbols_annotate(system);

  // All names are tested before the first folder is opened, so one bad name holds back the files
  // of every unit.
  for (const auto& [role, unit] : system.roles_get())
    if (!unit_name_is_folder(unit->name_get()))
      system.error_report(format("%s name '%s' cannot name an output folder", unit->target_name_get().c_str(),
                                 unit->name_get().c_str()),
                          {});

  const std::string& prefix = state.target_folder_prefix;
  // Both "out" and "out/" give "out/u1" for unit u1; an empty prefix gives plain "u1", without a
  // leading separator that would make it an absolute path.
  const bool joined = prefix.empty() || is_separator(prefix.back());
  // The units' configurations appended to the design hold no devices: one selection serves all.
  std::optional<elements_by_role_t> dsp_devices;
  for (const auto& [role, unit] : system.roles_get()) {
    const std::string folder = prefix + (joined ? "" : "/") + unit->name_get();
    progress.text_append(" " + unit->name_get());
    const bool has_bundle = system.unit_bundle_find(*unit->unit) != nullptr;
    // The count is read afresh for each unit: an error raised while one unit is written sends the
    // later ones to the design-only branch, while files already saved stay.
    if (system.compile_report->error_count() == 0) {
      // Selected at the first unit that writes files, so a run that already has errors does
      // without it.
      if (!dsp_devices) dsp_devices = unit_dsp_devices(system.design_root);
      unit_files_write(state, *unit, folder, has_bundle, *dsp_devices);
    } else {
      IXMLDOMElementPtr vorn = system.design_document->createElement(_bstr_t("vorn_configuration"));
      // No requirements are passed, and the flag that otherwise follows check_only is fixed to
      // false. The element has only this one home, so no copy is needed.
      unit->configuration_write(vorn, nullptr, *system.code_generator, state.project_name, false, has_bundle);
      system.design_root->appendChild(vorn);
    }
  }
}

}  // namespace ox::pdd
