// One compile of a design: loading the design with the previous report and the settings, the
// guarded stage sequence with its stop rules and failure handling, and the report at the end.
#pragma once

#include <cstdint>
#include <string>

#include "ox/pdd/code_generator.h"
#include "ox/pdd/folder_policy.h"

namespace ox::pdd {

class vorn_system_ci_t;

// Thrown by the stage sequence to end it when the checks found errors. Not a failure of its
// own: the errors are in the report already.
struct compile_stop_t {};

// What one compile keeps besides the system record; the driver fills it and the stage sequence
// reads and updates it.
struct compile_state_t {
  explicit compile_state_t(vorn_system_ci_t& system) : system(system) {}

  // Announcing a stage moves the running position on by one step; closing it sends the
  // report's error and warning counts with the closing text.
  void stage_begin(const std::string& text);
  void stage_end(const std::string& text = "done");

  vorn_system_ci_t& system;
  std::string failure_text;  // reported when the compile ends by an exception
  bool serious = false;      // an exception ending the compile is a failure
  bool check_only = false;
  bool delay_compensate = false;
  std::string delay_mode;  // "compensation" or "measurement"
  double step = 0.0;
  double position = 0.0;
  bool code_generated = false;
  std::uint32_t fault_policy = 0;
  std::string target_folder_prefix;  // "path_targets"
  std::string project_name;
  IXMLDOMElementPtr environment;  // the design's "environment" element
};

// The stages from the device check to the configuration outputs, run inside the guarded region.
void stages_run(compile_state_t& state);

// Makes the one system of the run (it stays alive until the process ends) with the target name
// and the folder policy, and compiles the design on it. True when the compile added no error.
bool vorn_system_compile(const std::string& design_path, const std::string& report_path, const std::string& flags,
                         const std::string& target_name, const folder_policy_t& folders,
                         const code_generator_factory_t& factory);

}  // namespace ox::pdd
