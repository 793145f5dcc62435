/*
 * Handles groups of devices that are to share a chip: builds one from a limited graph search,
 * merges two, and assigns the devices and their audio connections. A group keeps the port pairs
 * that cross its border in two lists, incoming and outgoing, and merging takes out the pairs that
 * have become internal. The system's split of its DSP devices into connected parts is here as
 * well.
 */
#include "ox/pdd/subponent.h"

#include <set>

#include "ox/exception.h"
#include "ox/graph/components.h"
#include "ox/graph/visitor_limited.h"
#include "ox/pdd/assignment.h"
#include "ox/pdd/device_graph.h"
#include "ox/pdd/progress.h"
#include "ox/pdd/system.h"

namespace ox::pdd {

namespace {

// The pairs of `from` that are not in `without`, in order. Pairs compare by both ports.
void append_without(std::vector<port_pair_t>& out, const std::vector<port_pair_t>& from,
                    const std::vector<port_pair_t>& without) {
  const std::set<port_pair_t> excluded(without.begin(), without.end());  // membership only
  for (const port_pair_t& pair : from)
    if (!excluded.count(pair)) out.push_back(pair);
}

}  // namespace

// The search speaks in numbers: its vertices index group_devices and its edge data indexes
// port_pairs. Both must therefore be the lists its graph was built from, in the same order.
subponent_t::subponent_t(const graph::visitor_limited_t& search, const std::vector<device_t*>& group_devices,
                         const std::vector<port_pair_t>& port_pairs) {
  for (graph::vertex_t v : search.reached_list) {
    if (v >= group_devices.size()) throw exception_t("subponent_t: vertex %u has no device", v);
    devices.push_back(group_devices[v]);
  }
  for (const graph::edge_t& e : search.kept_edges) {
    if (e.data < 0 || static_cast<std::size_t>(e.data) >= port_pairs.size() || e.source >= group_devices.size())
      throw exception_t("subponent_t: edge %u -> %u with data %d has no port pair", e.source, e.target, e.data);
    const port_pair_t& pair = port_pairs[static_cast<std::size_t>(e.data)];
    // A kept edge starts at a vertex inside the group. If the pair's first port, the source port
    // in pairs from device_graph_t, sits on that device, the signal leaves the group; otherwise
    // the edge was followed against the signal and the pair comes in.
    if (pair.first->device == group_devices[e.source])
      outgoing.push_back(pair);
    else
      incoming.push_back(pair);
  }
}

// A pair that leaves one group and enters the other becomes internal and goes from both lists. If
// this group has outgoing (p, q) and the other has incoming (p, q), neither result holds it.
// Devices are simply joined, so the groups must not share any.
void subponent_t::merge(const subponent_t& other) {
  devices.insert(devices.end(), other.devices.begin(), other.devices.end());
  // Both results are built before either member is replaced, because the filter for outgoing still
  // needs the old incoming list.
  std::vector<port_pair_t> new_incoming, new_outgoing;
  append_without(new_incoming, incoming, other.outgoing);
  append_without(new_incoming, other.incoming, outgoing);
  append_without(new_outgoing, outgoing, other.incoming);
  append_without(new_outgoing, other.outgoing, incoming);
  incoming = std::move(new_incoming);
  outgoing = std::move(new_outgoing);
}

void subponent_t::subjects_add(report_subjects_t& subjects) const {
  for (const device_t* d : devices) subjects.device_add(*d);
}

// Sets the chip of the devices alone; assign() does their audio connections as well.
void subponent_t::devices_assign(dsp_t* dsp) {
  for (device_t* d : devices) device_chip_set(*d, dsp);
}

void subponent_t::connections_assign(const device_t& device, dsp_t* dsp, const char* operation) {
  for (port_t* port : device.ports) {
    // Ports of other domains are passed over, so they may be unconnected. An audio port without a
    // connection throws, and connections handled before it keep their new chip.
    if (port->domain != "vorn_dsp_audio") continue;
    if (!port->connection)
      throw exception_t("subponent_t::%s - port %s has no connection", operation, port->path_get().c_str());
    connection_chip_set(*port->connection, dsp);
  }
}

void subponent_t::assign(dsp_t* dsp) {
  for (device_t* d : devices) {
    device_chip_set(*d, dsp);
    connections_assign(*d, dsp, "assign");
  }
}

void subponent_t::assign_connections(dsp_t* dsp) {
  for (device_t* d : devices) connections_assign(*d, dsp, "assign_connections");
}

void devices_note_report(const subponent_t& group, const std::string& text) {
  report_subjects_t subjects;
  group.subjects_add(subjects);
  note_report(text, subjects);
  progress.plain(text + "\n");
}

void vorn_system_ci_t::dsp_components_get(std::list<std::vector<device_t*>>& out,
                                          std::int32_t domain_mask) const {
  std::vector<device_t*> dsp_devices;
  for (const auto& record : devices)
    if (record->device->family == "vorn_dsp") dsp_devices.push_back(record->device.get());
  // Vertex numbers are positions in dsp_devices, which must stay unchanged until the parts are
  // turned back into devices below.
  const device_graph_t links(dsp_devices, 0, domain_mask);
  std::vector<graph::component_t> parts;
  graph::components(static_cast<std::int32_t>(dsp_devices.size()), links.edges, parts, false);
  for (const graph::component_t& part : parts) {
    // Parts are added behind whatever the caller's list already holds.
    std::vector<device_t*>& members = out.emplace_back();
    members.reserve(part.vertices.size());
    for (graph::vertex_t v : part.vertices) members.push_back(dsp_devices[v]);
  }
}

}  // namespace ox::pdd
