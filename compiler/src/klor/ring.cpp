// Rings: what one KLOR device's connected group holds, and the unit traces of its ports.
#include "ox/pdd/ring.h"

#include <algorithm>

#include "ox/exception.h"
#include "ox/pdd/convert.h"
#include "ox/pdd/system.h"
#include "ox/pdd/verify.h"

namespace ox::pdd {

// A vertex number is a position in the device list the visitor was given, so the graph must come
// from that same list. The start vertex is discovered as well, so a preassigned start adds its own
// role.
void port_trace_visitor_t::discover_vertex(graph::vertex_t v, const graph::graph_t&) {
  const device_t* device = devices->at(v);
  if (device->role_preassigned) roles.insert(device->value_get("role", ""));
}

void port_trace_visitor_t::trace(const graph::graph_t& graph, graph::vertex_t start) {
  roles.clear();
  graph.depth_first_search(start, *this);
}

std::string port_trace_visitor_t::roles_text() const {
  std::string out;
  // Each role brings its own leading space: A and B give " A B", which a message can append
  // straight after its colon.
  for (const std::string& role : roles) out += " " + role;
  return out;
}

// Sorts a connected group into its KLOR, its DSP devices and the units they are preassigned to. If
// the group has no KLOR it returns early with klor null, which tells klor_pass_1() to drop the
// ring.
ring_t::ring_t(vorn_system_ci_t& system, const std::string& sample_rate,
               const std::vector<device_t*>& candidates, const std::vector<graph::vertex_t>& group,
               unit_ring_map_t& unit_ring)
    : system(&system), sample_rate(sample_rate) {
  std::set<std::string> roles;
  report_subjects_t klors;
  for (graph::vertex_t v : group) {
    device_t* device = candidates.at(v);
    if (device->family == "vorn_dsp_virtual" && device->type == "klor") {
      if (klor) {
        // A further KLOR is only reported, and the ring goes on with the first one found. The
        // first is added to the report when the second appears, so that both are named.
        if (klors.empty()) klors.device_add(*klor);
        klors.device_add(*device);
      } else {
        klor = device;
        channel_count = from_string_int(device->value_get("channel_count", ""), 0);
      }
    } else if (device->family == "vorn_dsp") {
      // Taken before the push, so the stored number is the device's position in devices;
      // device_forget() keeps this true.
      device_index[device] = static_cast<std::int32_t>(devices.size());
      devices.push_back(device);
      if (device->role_preassigned) roles.insert(device->value_get("role", ""));
    }
  }
  if (!klors.empty()) system.error_report("KLOR: connected KLORs are not allowed", klors);
  if (!klor) return;

  if (roles.empty()) {
    // A wired KLOR without any preassigned unit cannot be placed, so the compile stops. An unwired
    // one brings just a warning and a ring without nodes.
    if (klor->wired_sides_get() != 0) {
      system.error_report("KLOR: no " + processor_word() + " pre-assignment found traceable from any ports",
                          report_subjects_t(*klor));
      throw exception_t("Compile aborted due to above error");
    }
    system.warning_report("KLOR: unwired", report_subjects_t(*klor));
  }

  // The local set drops repeats and sorts by name, so nodes come in role order whatever the device
  // order: roles B, A, A give A, B.
  for (const std::string& role : roles) {
    vorn_ci_t* unit = system.role_find(role);
    verify(unit, "KLOR: no " + processor_word() + " has the role '" + role + "'");
    vorn_t* node = unit->unit.get();
    nodes.push_back(node);
    if (unit->value_get("has_klor", "true") == "false")
      system.error_report("KLOR: " + processor_word() + " " + role + " does not have KLOR hardware",
                          report_subjects_t(*klor));
    // The first ring to claim a unit keeps it. If another ring is found there, the error names
    // both KLORs.
    auto [found, added] = unit_ring.try_emplace(node, this);
    if (!added && found->second != this) {
      report_subjects_t both;
      if (found->second->klor) both.device_add(*found->second->klor);
      both.device_add(*klor);
      system.error_report("KLOR: " + processor_word() + " " + role + " is wired to more than one KLOR", both);
    }
  }
}

const std::string& ring_t::processor_word() const {
  return system->target_name;
}

// Drops what the ring holds of a device and its ports. It must run while those ports still exist,
// because it reads their device pointers.
void ring_t::device_forget(const device_t& device) {
  if (klor == &device) klor = nullptr;
  auto on_device = [&](const port_t* port) { return port && port->device == &device; };
  for (channel_t& channel : channels) {
    // The ports are nulled rather than their channel removed, so the other channels keep their
    // numbers. Remote sinks can simply be erased.
    for (port_t** held : {&channel.input, &channel.output, &channel.source})
      if (on_device(*held)) *held = nullptr;
    std::erase_if(channel.remote_sinks, [&](const auto& sink) { return on_device(sink.first); });
  }
  // The device was not one of this ring's DSP devices, so the numbering stands.
  if (device_index.erase(&device) == 0) return;
  std::erase(devices, &device);
  // Devices behind the removed one move down a place, so the index is written anew: after b leaves
  // a, b, c, the number of c goes from 2 to 1.
  for (std::size_t k = 0; k < devices.size(); ++k) device_index[devices[k]] = static_cast<std::int32_t>(k);
}

}  // namespace ox::pdd
