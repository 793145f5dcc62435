/*
 * Turns a device list into directed edges for the graph library: a device's position in the list
 * is its vertex number, and a wired source port gives one edge to each other port on its
 * connection whose device is also listed. The number table is filled before the ports are walked,
 * because a connection may lead to a device further down the list. An edge carries its own running
 * number as data, and that number also indexes port_pairs when pairs were asked for.
 */
#include "ox/pdd/device_graph.h"

#include <cstdint>

#include "ox/pdd/model.h"

namespace ox::pdd {

namespace {

// Vertex numbers by device, in one open-addressed table: looked up by identity only, so nothing
// here depends on the order of addresses.
class vertex_table_t {
 public:
  explicit vertex_table_t(std::size_t count) {
    // The size is a power of two, so the mask can stand in for a modulo, and at least twice the
    // count, so index_of() always meets an empty slot and ends. For 10 devices, 16 is below 20, so
    // the table gets 32 slots.
    std::size_t size = 16;
    while (size < 2 * count) size *= 2;
    slots_.resize(size);
    mask_ = size - 1;
  }

  // A device set twice keeps the last number.
  void set(const device_t* device, graph::vertex_t vertex) { slots_[index_of(device)] = {device, vertex}; }

  const graph::vertex_t* get(const device_t* device) const {
    const slot_t& slot = slots_[index_of(device)];
    return slot.device ? &slot.vertex : nullptr;
  }

 private:
  struct slot_t {
    const device_t* device = nullptr;
    graph::vertex_t vertex = 0;
  };

  // The device's slot, or the empty one where it would go.
  std::size_t index_of(const device_t* device) const {
    const auto h = static_cast<std::size_t>(reinterpret_cast<std::uintptr_t>(device) >> 4) * 0x9E3779B97F4A7C15ull;
    for (std::size_t i = h >> 20;; ++i) {
      const slot_t& slot = slots_[i & mask_];
      if (!slot.device || slot.device == device) return i & mask_;
    }
  }

  std::vector<slot_t> slots_;
  std::size_t mask_;
};

}  // namespace

device_graph_t::device_graph_t(const std::vector<device_t*>& devices, std::int32_t flags,
                               std::int32_t domain_mask) {
  vertex_table_t vertex_of(devices.size());
  for (std::size_t k = 0; k < devices.size(); ++k) vertex_of.set(devices[k], static_cast<graph::vertex_t>(k));

  const bool pairs = flags & port_pairs_flag;
  const bool reverse = flags & reverse_flag;
  const bool skip_flow_breaks = flags & flow_break_flag;
  std::int32_t n = 0;
  for (std::size_t k = 0; k < devices.size(); ++k) {
    const device_t& u = *devices[k];
    const graph::vertex_t from = *vertex_of.get(&u);
    for (port_t* c : u.ports) {
      // Edges start at source ports alone, so a link from a source to a sink is taken once, from
      // its driving side.
      if (!c->connection || c->type != "source" || !(c->domain_get() & domain_mask)) continue;
      for (port_t* l : c->connection->ports) {
        if (l == c || (skip_flow_breaks && l->flow_break)) continue;
        const graph::vertex_t* to_found = vertex_of.get(l->device);
        // A port on an unlisted device is dropped before n advances, which keeps the edge numbers
        // dense and in step with port_pairs.
        if (!to_found) continue;
        const graph::vertex_t to = *to_found;
        // Reversing swaps the vertices but not the port pair, which keeps the source port first.
        edges.push_back(reverse ? graph::edge_t{0, to, from, n} : graph::edge_t{0, from, to, n});
        ++n;
        if (pairs) port_pairs.emplace_back(c, l);
      }
    }
  }
}

}  // namespace ox::pdd
