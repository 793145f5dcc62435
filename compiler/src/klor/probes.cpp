// Signal probe passes: each probe's unit, its tree of routers and "probe_signal" devices, and the
// "flesh_info" record of that tree in the design document.
#include <algorithm>

#include "ox/exception.h"
#include "ox/pdd/assignment.h"
#include "ox/pdd/convert.h"
#include "ox/pdd/device_graph.h"
#include "ox/pdd/system.h"
#include "ox/pdd/verify.h"

namespace ox::pdd {

namespace {

bool is_probe(const device_t& device) {
  return device.family == "vorn_dsp_virtual" && device.type == "probe";
}

// Gives null for a role that no unit has, and callers treat that as no unit.
vorn_t* unit_of_role(const vorn_system_ci_t& system, const std::string& role) {
  const vorn_ci_t* unit = system.role_find(role);
  return unit ? unit->unit.get() : nullptr;
}

IXMLDOMElementPtr child_append(vorn_system_ci_t& system, IXMLDOMNode* parent, const char* name) {
  IXMLDOMElementPtr element = system.design_document->createElement(name);
  parent->appendChild(element);
  return element;
}

void attribute_set(IXMLDOMElement* element, const char* name, const std::string& value) {
  element->setAttribute(name, _variant_t(value));
}

std::vector<port_t*> audio_inputs(const device_t& device) {
  std::vector<port_t*> out;
  device.ports_get(out, port_domain_audio, port_type_sink, true);
  return out;
}

// The unit's own chips, without the spare ones code generation may add.
std::uint32_t own_dsp_count(const vorn_t& unit) {
  // The owner's count leaves out spares, and the smaller of the two numbers keeps indexes into
  // unit.dsps in range. An owner's count of 4 with 6 chips listed gives 4, and a count of 4 with 2
  // listed gives 2. Without an owner, the whole list counts.
  const std::size_t own =
      unit.owner ? static_cast<std::size_t>(unit.owner->dsp_count_get()) : unit.dsps.size();
  return static_cast<std::uint32_t>(std::min(own, unit.dsps.size()));
}

// Joins a source port to a sink port on a new connection.
void link(vorn_system_ci_t& system, port_t* source, port_t* sink) {
  verify(source && sink, "Signal Probe: a generated router lacks a port");
  connection_t* connection = system.connection_create();
  source->connection_set(connection);
  sink->connection_set(connection);
}

// Decides the probe's unit: where its signal is traceable to, where the design put it, or else
// the first unit of the system.
void probe_unit_decide(vorn_system_ci_t& system, probe_t& probe, const graph::graph_t& graph,
                       port_trace_visitor_t& visitor, graph::vertex_t vertex) {
  device_t& device = *probe.device;
  const std::string& word = system.target_name;
  // The visitor forgets its former roles at each trace, so one visitor can serve all probes in
  // turn.
  visitor.trace(graph, vertex);
  // Stays null when no role is found, when the one role has no unit, or when several roles are
  // found. After the error for several roles, a preassigned probe still gets the unit of its own
  // role below.
  vorn_t* traced = nullptr;
  if (visitor.roles.size() == 1)
    traced = unit_of_role(system, *visitor.roles.begin());
  else if (visitor.roles.size() > 1)
    system.error_report(
        "Signal Probe output is traceable to more than one " + word + ":" + visitor.roles_text(),
        report_subjects_t(device));

  if (device.role_preassigned) {
    vorn_t* assigned = unit_of_role(system, device.value_get("role", ""));
    if (traced && traced != assigned) {
      // Left without a unit: it gets no tree, and the compile stops after probe pass 1.
      system.error_report("Signal Probe is assigned to a " + word + " that doesn't match the " + word +
                              " its output is traceable to",
                          report_subjects_t(device));
      return;
    }
    probe.unit = assigned;
  } else {
    probe.unit = traced;
  }

  const auto& roles = system.roles_get();
  // Reached with no unit when nothing was traced or the role is unknown. With no roles in the
  // system either, the probe keeps a null unit and gets no tree.
  if (!probe.unit && !roles.empty()) {
    const auto& [role, unit] = *roles.begin();
    probe.unit = unit->unit.get();
    // Choosing for the probe also preassigns its device, so the choice is recorded there and not
    // just in the probe's own entry.
    device_preassign(device, probe.unit, nullptr);
    // With a single unit there was nothing to choose between, so no warning is due.
    if (roles.size() > 1)
      system.warning_report(
          "Signal Probe not traceable to, or assigned to, a " + word + " - assigning to " + role,
          report_subjects_t(device));
  }
  // Needs the buses from klor_pass_0(). A unit without a bus leaves this null, and the probe then
  // serves its own unit alone.
  if (probe.unit) probe.bus = system.unit_bus_find(*probe.unit);
}

// Replaces the probe's output by a top router fed by one router per unit served, each fed by one
// "probe_signal" device per DSP of its unit.
void probe_tree_build(vorn_system_ci_t& system, probe_t& probe) {
  device_t& device = *probe.device;
  verify(device.device_ci, "Signal Probe: " + device.path_get() + " has no record");
  // On a bus, the probe serves all the bus's units. For 3 units of 2 DSPs each, that makes a top
  // router with 3 inputs, 3 unit routers with 2 inputs each, and 6 "probe_signal" devices.
  const std::vector<vorn_t*> served = probe.bus ? probe.bus->nodes : std::vector<vorn_t*>{probe.unit};
  const auto count = static_cast<std::uint32_t>(served.size());
  device.device_ci->xproperty_set("vorn_count", to_string_int(static_cast<std::int32_t>(count)), "int",
                                  std::string("number of nodes"));

  // Kept in the probe so that probe_pass_1() can add the vector size once it is read from the
  // output connection.
  probe.element = child_append(system, device.device_ci->node, "flesh_info");
  IXMLDOMElementPtr top_element = child_append(system, probe.element, "router");
  device_t* top = system.router_create(count, 1);
  probe.router = top;
  const std::vector<port_t*> top_inputs = audio_inputs(*top);
  if (port_t* output = device.type_port_find(port_type_source)) {
    // Held in a local because detaching the output clears its own pointer. The top router's source
    // then drives the connection in the probe's place, so the sinks on it need no change.
    connection_t* connection = output->connection;
    output->connection_set(nullptr);
    if (connection) top->type_port_find(port_type_source)->connection_set(connection);
  }
  attribute_set(top_element, "ruid", top->ruid);

  for (std::size_t i = 0; i < served.size(); ++i) {
    vorn_t* unit = served[i];
    IXMLDOMElementPtr unit_element = child_append(system, probe.element, "vorn");
    attribute_set(unit_element, "role", unit->name);
    const std::uint32_t dsp_count = own_dsp_count(*unit);
    device_t* router = system.router_create(dsp_count, 1);
    const std::vector<port_t*> router_inputs = audio_inputs(*router);
    IXMLDOMElementPtr router_element = child_append(system, unit_element, "router");
    attribute_set(router_element, "ruid", router->ruid);
    // The index is both the unit's place in the served list and the number of the top router input
    // that its router feeds.
    attribute_set(router_element, "index", std::to_string(i));

    // at() throws if the top router has fewer inputs than units, which lets the next line index
    // plainly.
    link(system, router->type_port_find(port_type_source), top_inputs.at(i));
    // The link now exists and can be noted. A link from another unit has to cross the bus, and
    // klor_pass_1() leads it through a new KLOR channel; the link within the probe's own unit
    // stays as it is. With 3 units on the bus, 2 links are noted.
    if (probe.bus && unit != probe.unit) probe.bus->probe_connections.push_back(top_inputs[i]->connection);

    for (std::uint32_t d = 0; d < dsp_count; ++d) {
      device_t* signal = system.probe_signal_create();
      // Signal d is tied to chip d of the unit and feeds router input d, so the input number tells
      // which DSP is heard.
      device_preassign(*signal, unit, unit->dsps[d]);
      link(system, signal->type_port_find(port_type_source), router_inputs.at(d));
      IXMLDOMElementPtr signal_element = child_append(system, unit_element, "probe");
      attribute_set(signal_element, "ruid", signal->ruid);
      attribute_set(signal_element, "index", std::to_string(d));
    }
  }
}

}  // namespace

// Decides a unit for each probe and builds the trees. Unless it throws, it leaves probe_list for
// probe_pass_1(), even if there are no probes.
void vorn_system_ci_t::probe_pass_0() {
  probe_list = std::make_unique<probe_list_t>();
  std::vector<device_t*> traced;  // every device but the KLORs: the bus is no signal path here
  std::vector<graph::vertex_t> probe_vertices;
  for (const auto& record : devices) {
    device_t* device = record->device.get();
    if (device->family == "vorn_dsp_virtual" && device->type == "klor") continue;
    if (is_probe(*device)) {
      probe_list->emplace_back().device = device;
      // The size before the push below is the vertex number this probe is about to get. Skipped
      // KLORs take no number, so positions in the device list would not do.
      probe_vertices.push_back(static_cast<graph::vertex_t>(traced.size()));
    }
    traced.push_back(device);
  }
  if (probe_list->empty()) return;

  const device_graph_t audio(traced, 0, port_domain_audio);
  // Undirected, so a trace finds preassigned devices on either side of the probe, whichever way
  // the signal flows.
  const graph::graph_t graph(static_cast<std::int32_t>(traced.size()), audio.edges, true);
  port_trace_visitor_t visitor(traced);
  auto vertex = probe_vertices.begin();
  // All units are decided before the first tree is built, because the graph describes the
  // connections as they were and building a tree rewires them. Probes and their vertices were
  // added together, so one iterator keeps step with the loop.
  for (probe_t& probe : *probe_list) probe_unit_decide(*this, probe, graph, visitor, *vertex++);
  for (probe_t& probe : *probe_list)
    if (probe.unit) probe_tree_build(*this, probe);
}

void vorn_system_ci_t::probe_pass_1() {
  // The list ends here however this pass ends.
  const std::unique_ptr<probe_list_t> probes = std::move(probe_list);
  // Null when probe_pass_0() has not run since the last call; there is nothing to complete then.
  if (!probes) return;
  for (const probe_t& probe : *probes) {
    // A probe without a unit got no tree, and so it has neither a router nor an element to write
    // to.
    if (!probe.router) continue;
    const port_t* output = probe.router->type_port_find(port_type_source);
    const connection_t* connection = output ? output->connection : nullptr;
    if (!connection)
      throw exception_t("Signal Probe %s has no output connection", probe.router->path_get().c_str());
    // The connection is the one the top router took over from the probe's output, so its vector
    // size goes on the "flesh_info" element of that tree.
    attribute_set(probe.element, "vector_size", connection->property_get("vector_size").value);
  }
}

}  // namespace ox::pdd
