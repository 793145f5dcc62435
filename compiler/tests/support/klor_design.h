// KLOR devices for mini designs, and the stages that lead up to the KLOR passes.
#pragma once

#include <string>

#include "ox/pdd/system.h"
#include "support/mini_design.h"

namespace pdd_test {

// "virtual <ruid> klor channel_count=<channels>" with ports input_1.. and output_1.. declared in
// index order, so input k and output k carry channel k. ports: how many of each to declare
// (default: channels).
inline std::string klor_device(const std::string& ruid, int channels, int ports = -1) {
  if (ports < 0) ports = channels;
  std::string out = "virtual " + ruid + " klor channel_count=" + std::to_string(channels) + "\n";
  for (int k = 1; k <= ports; ++k) out += "port " + ruid + ".input_" + std::to_string(k) + " sink\n";
  for (int k = 1; k <= ports; ++k) out += "port " + ruid + ".output_" + std::to_string(k) + " source\n";
  return out;
}

// The compile's stages up to KLOR pass 1 that these passes depend on, in the compile's order.
inline void klor_passes_0_1(ox::pdd::vorn_system_ci_t& system) {
  system.preassignment_check();
  system.klor_pass_0();
  system.probe_pass_0();
  system.klor_pass_1();
}

// "A.out" for the port out of device A.
inline std::string port_name(const ox::pdd::port_t* port) {
  return port ? port->device->ruid + "." + port->ruid : std::string("-");
}

}  // namespace pdd_test
