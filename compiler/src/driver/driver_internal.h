// What the driver's files share and nothing else needs.
#pragma once

#include <string>

#include "ox/pdd/compile.h"

namespace ox::pdd {

// Loads the design into the state's system, merges the previous report, reads the settings and
// the environment. Throws on any failure.
void compile_load(compile_state_t& state, const std::string& design_path, const std::string& report_path);

}  // namespace ox::pdd
