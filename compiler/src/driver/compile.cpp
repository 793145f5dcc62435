// The compile driver: the guarded region around the stages, its failure handling, and the
// report written at the end whatever happened inside.
#include <iostream>
#include <vector>

#include "driver_internal.h"
#include "ox/exception.h"
#include "ox/pdd/progress.h"
#include "ox/pdd/system.h"
#include "ox/pdd/verify.h"
#include "ox/text.h"
#include "ox/wse.h"

namespace ox::pdd {

void compile_state_t::stage_begin(const std::string& text) {
  position += step;
  progress.stage_begin(position, text);
}

void compile_state_t::stage_end(const std::string& text) {
  const compile_report_t& report = *system.compile_report;
  progress.stage_end(static_cast<std::uint32_t>(report.error_count()),
                     static_cast<std::uint32_t>(report.warning_count()), text);
}

bool vorn_system_ci_t::compile(const std::string& design_path, const std::string& report_path,
                               const std::string& flags, const code_generator_factory_t& factory) {
  compile_state_t state(*this);
  compile_load(state, design_path, report_path);

  try {
    state.failure_text = "Compile failed: ";
    state.serious = true;
    state.check_only = flags == "C";
    state.delay_compensate = system_properties->value_get("delay_compensate", "0") == "1";
    state.delay_mode = state.delay_compensate ? "compensation" : "measurement";

    // The code generator gets the folders as they were checked, never the design's own texts.
    folder_policy_t::checked_t checked = folders.environment_check(state.environment);
    targets = std::move(checked.targets);
    design_load();
    code_generator = factory(*system_properties, checked.environment);
    verify(code_generator.get(), "no code generator was made");
    roles_load();
    if (roles.empty()) {
      state.serious = false;
      throw exception_t("nothing to do");
    }
    for (const auto& [role, unit] : roles) targets.links_check(unit->name_get());
    state.step = 1.0 / static_cast<double>(roles.size() + 16);
    state.position = 0.0;
    stages_run(state);
  } catch (const wse::exception_t& e) {
    state.failure_text += format("WSE exception: '%s'", e.what());
  } catch (const exception_t& e) {
    state.failure_text += e.what();
  } catch (const _com_error& e) {
    state.failure_text += format("COM error, msg: '%s' description: '%s'", e.ErrorMessage(),
                                 static_cast<const char*>(e.Description()));
  } catch (const compile_stop_t&) {
    state.serious = false;
  } catch (...) {
    state.failure_text += "unknown exception";
  }

  // The errors themselves, which otherwise only the report holds, above the failure that names them.
  if (state.serious) progress.plain("\n");
  for (const std::string& error : compile_report->errors()) progress.plain("error: " + error + "\n");
  if (state.serious) {
    error_report(state.failure_text, {});
    progress.plain("Compiler serious failure: " + state.failure_text + ".\n");
    progress.text_append(" FAILURE\n");
  }

  if (report_path.empty()) {
    // The document itself: XML escapes "<" in its texts, so the progress reader meets its tags
    // as unknown ones and drops them.
    std::cout << "\n" << std::string(design_document->Getxml()) << "\n" << std::flush;
  } else {
    const HRESULT saved = design_document->save(_variant_t(report_path.c_str()));
    if (FAILED(saved)) _com_issue_error(saved);
  }
  return compile_report->error_count() == 0;
}

bool vorn_system_compile(const std::string& design_path, const std::string& report_path, const std::string& flags,
                         const std::string& target_name, const folder_policy_t& folders,
                         const code_generator_factory_t& factory) {
  // The system of the run is never destroyed: what the stages leave pointing into it stays valid
  // until the process ends. It is kept reachable, so leak checkers do not count it.
  static auto* const systems = new std::vector<vorn_system_ci_t*>();
  auto* system = systems->emplace_back(new vorn_system_ci_t());
  system->target_name = target_name;
  system->folders = folders;
  return system->compile(design_path, report_path, flags, factory);
}

}  // namespace ox::pdd
