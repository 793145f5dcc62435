// The design as a directed graph of devices: vertex k is entry k of the device vector, and each
// link from a connected source port to another port of its connection is an edge, when the
// source port's domain is in the mask and both devices are in the vector. Several links between
// two devices give parallel edges; a device wired to itself gives a loop.
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

#include "ox/graph/graph.h"

namespace ox::pdd {

class device_t;
class port_t;

class device_graph_t {
 public:
  static constexpr std::int32_t port_pairs_flag = 1;  // record the (source, destination) ports of each edge
  static constexpr std::int32_t reverse_flag = 2;     // edges run from destination to source
  static constexpr std::int32_t flow_break_flag = 4;  // leave out links into flow_break ports

  // A device listed twice keeps its last position and its links are taken once per entry. A
  // source port with an unknown domain throws (port_t::domain_get).
  device_graph_t(const std::vector<device_t*>& devices, std::int32_t flags, std::int32_t domain_mask);

  // Edge k has index 0 and data k; the graph library numbers edges itself.
  std::vector<graph::edge_t> edges;
  // Entry k belongs to edge k, in signal direction even when edges are reversed; empty unless
  // port_pairs_flag is given.
  std::vector<std::pair<port_t*, port_t*>> port_pairs;
};

}  // namespace ox::pdd
