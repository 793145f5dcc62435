#include "ox/pdd/device_graph.h"

#include <unordered_map>

#include "ox/pdd/model.h"

namespace ox::pdd {

device_graph_t::device_graph_t(const std::vector<device_t*>& devices, std::int32_t flags,
                               std::int32_t domain_mask) {
  // Looked up by identity only; nothing here is ordered by address.
  std::unordered_map<const device_t*, graph::vertex_t> vertex_of;
  vertex_of.reserve(devices.size());
  for (std::size_t k = 0; k < devices.size(); ++k) vertex_of[devices[k]] = static_cast<graph::vertex_t>(k);

  const bool pairs = flags & port_pairs_flag;
  const bool reverse = flags & reverse_flag;
  const bool skip_flow_breaks = flags & flow_break_flag;
  std::int32_t n = 0;
  for (std::size_t k = 0; k < devices.size(); ++k) {
    const device_t& u = *devices[k];
    const graph::vertex_t from = vertex_of[&u];
    for (port_t* c : u.ports) {
      if (!c->connection || c->type != "source" || !(c->domain_get() & domain_mask)) continue;
      for (port_t* l : c->connection->ports) {
        if (l == c || (skip_flow_breaks && l->flow_break)) continue;
        auto found = vertex_of.find(l->device);
        if (found == vertex_of.end()) continue;
        const graph::vertex_t to = found->second;
        edges.push_back(reverse ? graph::edge_t{0, to, from, n} : graph::edge_t{0, from, to, n});
        ++n;
        if (pairs) port_pairs.emplace_back(c, l);
      }
    }
  }
}

}  // namespace ox::pdd
