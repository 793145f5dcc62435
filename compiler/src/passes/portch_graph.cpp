/*
 * Builds the directed graph of signal flow in which a vertex is one channel of one port. Vertices
 * and edges live in growing lists, and a hash table leads from a port and channel to its vertex
 * number. Adding a device creates its vertices and the edges through it; adding connections
 * creates the edges from its outputs to the ports they feed. All devices must be added before any
 * connections, because an edge with an unknown end is dropped without an error. The delay
 * measurement later walks the result in topological order.
 */
#include "ox/pdd/portch_graph.h"

#include "ox/exception.h"
#include "ox/pdd/convert.h"
#include "ox/pdd/model.h"
#include "ox/pdd/port_kind.h"
#include "ox/pdd/system.h"
#include "ox/text.h"

namespace ox::pdd {

// Returns the slot that holds the pair, or the empty slot where it belongs. The search moves on
// one slot at a time and stops only at one of these, so the table must never be full; vertex_add
// sees to that.
std::size_t portch_graph_t::slot_find(const port_t* port, std::int32_t channel) const {
  // Fibonacci hashing: the top bits of the product depend on every bit of the key.
  const std::uint64_t key = static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(port)) +
                            static_cast<std::uint64_t>(static_cast<std::uint32_t>(channel)) * 0x10001ull;
  // The mask works only while the number of slots is a power of two, which doubling preserves.
  const std::size_t mask = slots_.size() - 1;
  for (std::size_t i = static_cast<std::size_t>(key * 0x9E3779B97F4A7C15ull >> slot_shift_);; ++i) {
    const slot_t& slot = slots_[i & mask];
    if (slot.index < 0 || (slot.port == port && slot.channel == channel)) return i & mask;
  }
}

// Twice the slots need one more bit of the hash, hence the smaller shift. Each entry's position
// can change, so all are inserted again.
void portch_graph_t::slots_grow() {
  std::vector<slot_t> old(slots_.size() * 2);
  // The swap must come first, because slot_find searches slots_, which now has to be the new,
  // empty table.
  old.swap(slots_);
  --slot_shift_;
  for (const slot_t& slot : old)
    if (slot.index >= 0) slots_[slot_find(slot.port, slot.channel)] = slot;
}

std::int32_t portch_graph_t::vertex_add(port_t* port, std::int32_t channel) {
  const auto index = static_cast<std::int32_t>(vertices_.size());
  vertices_.emplace_back(port, channel);
  // Null for ports outside the audio domain, which makes the delay measurement count their edges
  // as 0.
  audio_devices_.push_back(port && port->domain == "vorn_dsp_audio" ? port->device : nullptr);
  slot_t& slot = slots_[slot_find(port, channel)];
  // Adding a pair again makes a second vertex and points the slot at it, but takes up no further
  // slot.
  if (slot.index < 0) ++slots_used_;
  slot = {port, channel, index};
  // Grows above three quarters full: with 64 slots, the 49th entry gives 196 > 192.
  if (4 * slots_used_ > 3 * slots_.size()) slots_grow();
  return index;
}

bool portch_graph_t::edge_add(const pair_t& from, const pair_t& to) {
  const std::int32_t source = index_get(from);
  const std::int32_t target = index_get(to);
  // Callers here rely on this to discard edges to ports or channels that have no vertex, and do
  // not test the result.
  if (source < 0 || target < 0) return false;
  const auto position = static_cast<std::int32_t>(edges_.size());
  // The edge carries its own position in the list as data.
  edges_.push_back({0, static_cast<graph::vertex_t>(source), static_cast<graph::vertex_t>(target), position});
  return true;
}

const portch_graph_t::pair_t& portch_graph_t::vertex_get(std::int32_t index) const {
  if (index < 0 || static_cast<std::size_t>(index) >= vertices_.size())
    throw exception_t("portch_graph_t: vertex %d out of range (%zu vertices)", index, vertices_.size());
  return vertices_[static_cast<std::size_t>(index)];
}

// An absent pair leads to an empty slot, so the result is negative.
std::int32_t portch_graph_t::index_get(const pair_t& pair) const {
  return slots_[slot_find(pair.first, pair.second)].index;
}

namespace {

bool is_transmitter(std::int32_t kind) {
  return kind == port_kind_transmitter_external_port || kind == port_kind_transmitter_link_port;
}

bool is_receiver(std::int32_t kind) {
  return kind == port_kind_receiver_external_port || kind == port_kind_receiver_link_port ||
         kind == port_kind_receiver_link_ext_port || kind == port_kind_receiver_link_link_port;
}

// The bus devices' channel count; the property must exist.
std::int32_t channel_count_get(const device_t& device) {
  return from_string_int(device.value_get("channel_count"), 0);
}

std::vector<port_t*> audio_ports(const device_t& device, std::int32_t type, bool sorted) {
  std::vector<port_t*> ports;
  device.ports_get(ports, port_domain_audio, type, sorted);
  return ports;
}

// Bus ports carry every channel; the audio side of a bus device carries one.
void vertices_add(const device_t& device, portch_graph_t& graph, const char* single_type, std::int32_t channels) {
  for (port_t* port : device.ports) {
    // With 8 channels, a transmitter's sinks get one vertex each and its other ports get 8.
    const std::int32_t count = port->type == single_type ? 1 : channels;
    for (std::int32_t channel = 0; channel < count; ++channel) graph.vertex_add(port, channel);
  }
}

void ordinary_device_add(const device_t& device, portch_graph_t& graph) {
  for (port_t* port : device.ports) graph.vertex_add(port, 0);
  // In a combiner every input reaches every output: 2 inputs and 3 outputs make 6 edges.
  if (as_bool(device.value_get("combiner", "false"))) {
    const std::vector<port_t*> sources = audio_ports(device, port_type_source, false);
    for (port_t* sink : audio_ports(device, port_type_sink, false))
      for (port_t* source : sources) graph.edge_add({sink, 0}, {source, 0});
    return;
  }
  const std::vector<port_t*> sinks = audio_ports(device, port_type_sink, true);
  // A device without inputs only starts signals, so it needs no inner edges.
  if (sinks.empty()) return;
  const std::vector<port_t*> sources = audio_ports(device, port_type_source, true);
  // The k-th input feeds the k-th output, so each output needs a partner. Surplus inputs simply
  // lead nowhere.
  if (sinks.size() < sources.size()) {
    error_report(format("non-combiner device %s has fewer inputs than outputs", device.name.c_str()),
                 report_subjects_t(device));
    throw exception_t("Compile aborted due to above error");
  }
  for (std::size_t k = 0; k < sources.size(); ++k) graph.edge_add({sinks[k], 0}, {sources[k], 0});
}

}  // namespace

void portch_graph_device_add(const device_t& device, portch_graph_t& graph) {
  const std::int32_t kind = port_kind_get(device);
  if (is_transmitter(kind)) {
    const std::int32_t n = channel_count_get(device);
    vertices_add(device, graph, "sink", n);
    const std::vector<port_t*> sinks = audio_ports(device, port_type_sink, true);
    for (port_t* source : device.ports) {
      if (source->type != "source") continue;
      // The j-th audio input in sorted order becomes channel j of each bus output.
      for (std::size_t j = 0; j < sinks.size(); ++j)
        graph.edge_add({sinks[j], 0}, {source, static_cast<std::int32_t>(j)});
    }
  } else if (is_receiver(kind)) {
    const std::int32_t n = channel_count_get(device);
    vertices_add(device, graph, "source", n);
    const std::vector<port_t*> sources = audio_ports(device, port_type_source, true);
    for (port_t* sink : device.ports) {
      if (sink->type != "sink") continue;
      // This input has vertices but no edges to the audio outputs, so no path runs through the
      // device from it.
      if (kind == port_kind_receiver_link_ext_port && sink->domain == "vorn_dsp_mlor") continue;
      for (std::size_t j = 0; j < sources.size(); ++j)
        graph.edge_add({sink, static_cast<std::int32_t>(j)}, {sources[j], 0});
    }
  } else {
    ordinary_device_add(device, graph);
  }
}

// Links each connected output to the other ports on its connection, channel by channel.
void portch_graph_connections_add(const device_t& device, portch_graph_t& graph) {
  const std::int32_t kind = port_kind_get(device);
  std::int32_t channels = -1;  // read at the first connected output
  for (port_t* port : device.ports) {
    if (!port->connection || port->type != "source") continue;
    // Only a transmitter's outputs are bus ports; an output of any other device carries one
    // channel.
    if (channels < 0) channels = is_transmitter(kind) ? channel_count_get(device) : 1;
    for (port_t* far : port->connection->ports) {
      // The connection lists the output itself too. A port with flow_break ends the path, so no
      // edge enters it.
      if (far == port || far->flow_break) continue;
      if (kind == port_kind_transmitter_external_port && far->device &&
          port_kind_get(*far->device) == port_kind_receiver_link_ext_port)
        continue;
      // Where the far port has fewer channels, edge_add rejects the surplus ones.
      for (std::int32_t channel = 0; channel < channels; ++channel) graph.edge_add({port, channel}, {far, channel});
    }
  }
}

}  // namespace ox::pdd
