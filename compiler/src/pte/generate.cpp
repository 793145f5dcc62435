// Code generation of one processor unit: per DSP, in DSP order, the architecture file, the
// assembly source and the tool-chain build, with the three timing lines at the end.
#include <filesystem>

#include "ox/exception.h"
#include "ox/pdd/processor_unit.h"
#include "ox/pdd/progress.h"
#include "ox/pdd/target_folder.h"
#include "ox/pte/adi_build.h"
#include "ox/pte/pte_imp.h"
#include "ox/stopwatch.h"

namespace ox::pte {

namespace {

// An environment folder as the children see it too: absolute, "/"-separated, ending in "/".
std::string absolute_folder(std::string folder) {
  for (char& c : folder)
    if (c == '\\') c = '/';
  if (folder.empty() || folder.front() != '/') folder = std::filesystem::current_path().string() + "/" + folder;
  if (folder.back() != '/') folder += '/';
  return folder;
}

// A unit name becomes one folder below the targets folder.
void unit_name_check(const std::string& name) {
  if (name.empty() || name == "." || name.find("..") != std::string::npos ||
      name.find_first_of("/\\") != std::string::npos)
    throw ox::exception_t("pte_imp_t::generate() -- unit name '" + name + "' cannot name an output folder");
}

}  // namespace

void pte_imp_t::generate(ox::pdd::vorn_t& unit, const ox::pdd::targets_folder_t& targets) {
  if (!unit.vorn_ti) throw ox::exception_t("pte_imp_t::generate() -- unit '" + unit.name + "' has no vorn_ti_t object");
  unit_name_check(unit.name);
  const std::string target_directory = targets.path() + unit.name + "/";
  const std::string base_path = absolute_folder(environment_get("path_base"));
  const std::string product_path = absolute_folder(environment_get("path_product"));
  // The linker reads the link file in the unit's folder: objects are named by absolute paths.
  ox::search_paths_t objects_path;
  for (const std::string& folder : structure_root.search_path.folders()) objects_path.add(absolute_folder(folder));

  ox::stopwatch_t total;
  vorn_ti_t& unit_ti = *unit.vorn_ti;
  unit_ti.transmitter_ring_set(*this);
  for (dsp_ti_t* dsp : unit_ti.dsps) dsp->segment_choices_record();
  // Each generation lays the unit's shared memory out anew.
  unit_ti.shared_region_offsets.clear();
  const bool security_off = system_properties.value_get("security_level") == "0";

  // The compiler's own writes and deletes go through the folder's descriptor, and the tools run in
  // the folder by it.
  std::error_code failed;
  const ox::pdd::open_folder_t folder = targets.unit_open(unit.name, failed);
  if (failed) throw ox::exception_t("Unable to create folder '" + target_directory + "': " + failed.message());

  double source_ms = 0;
  double tools_ms = 0;
  for (ox::pdd::dsp_t* chip : unit.dsps) {
    if (!chip->dsp_ti) throw ox::exception_t("pte_imp_t::generate() -- DSP " + chip->letter + " has no dsp_ti_t object");
    dsp_ti_t& dsp = *chip->dsp_ti;
    ox::pdd::progress.text_append(" " + chip->letter);
    dsp.generation_prepare();

    build_context context(dsp);
    context.target_directory = target_directory;
    context.io_directory = folder.path_of("");
    context.base_path = base_path;
    context.product_path = product_path;
    context.search_paths = objects_path;
    context.tool_timeout_ms = tool_timeout_ms;
    adi_build build(context, *this);
    build.architecture_generate();

    ox::stopwatch_t source_watch;
    asm_source_write(*this, context);
    source_ms += source_watch.elapsed_ms();

    dsp.control_symbols_apply();

    ox::stopwatch_t tools_watch;
    build.exe_generate(security_off);
    tools_ms += tools_watch.elapsed_ms();
  }
  // The chip letters share the stage title's line; the timing lines start lines of their own.
  if (!unit.dsps.empty()) ox::pdd::progress.plain("\n");
  duration_print(*timing_out, "Source generation", source_ms);
  duration_print(*timing_out, "ADI tools", tools_ms);
  duration_print(*timing_out, "Total code generation", total.elapsed_ms());
}

}  // namespace ox::pte
