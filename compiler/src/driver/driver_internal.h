// What the driver's files share and nothing else needs.
#pragma once

#include <string>

#include "ox/pdd/compile.h"

namespace ox::pdd {

// Loads the design into the state's system, merges the previous report, reads the settings and
// the environment. Throws on any failure.
void compile_load(compile_state_t& state, const std::string& design_path, const std::string& report_path);

// "resource_report" under the design root: the budgets, the code generator's memory regions and
// the units' reports grouped by MLOR bundle.
void resource_report_build(vorn_system_ci_t& system);

// The DSP symbols of the controls, then each unit's output folder below "path_targets" (without
// report errors) or its "vorn_configuration" in the design alone (with them).
void configurations_write(compile_state_t& state);

}  // namespace ox::pdd
