// A bounded search that grows a set of vertices from its starts without entering the vertices of
// a target set, and keeps the edges by which it left the set: the group search of placement.
#pragma once

#include <cstdint>
#include <vector>

#include "ox/graph/graph.h"

namespace ox::graph {

using bit_set_t = std::vector<bool>;

// Grows `reached` from the starts through vertices outside `target_set`. An edge into a vertex of
// `target_set`, or into any new vertex once `limit` vertices are reached, is kept and not
// followed; so is each not yet seen edge (by its data word) that leads to a vertex outside
// `reached`.
class visitor_limited_t : public visitor_t {
 public:
  // Edge data words must lie below data_range and the target set must cover every vertex; a
  // search that breaks either throws ox::exception_t.
  visitor_limited_t(std::int32_t vertex_count, std::int32_t data_range, const bit_set_t& target_set,
                    std::uint32_t limit, bool depth_first);

  // Depth-first or breadth-first from the start(s), as chosen at construction.
  void run(const graph_t& graph, vertex_t start);
  void run(const graph_t& graph, const std::vector<vertex_t>& starts);

  void start_vertex(vertex_t v, const graph_t& g) override;
  void discover_vertex(vertex_t v, const graph_t& g) override;
  void tree_edge(const edge_t& e, const graph_t& g) override;
  void non_tree_edge(const edge_t& e, const graph_t& g) override;

  std::uint32_t limit;
  std::uint32_t reached_count = 0;
  bit_set_t reached;
  bit_set_t seen_data;
  const bit_set_t& target_set;
  bool depth_first;
  std::vector<vertex_t> reached_list;
  std::vector<edge_t> kept_edges;

 private:
  void reach(vertex_t v);
  bool data_seen_set(const edge_t& e);  // true when it was already set
  void graph_check(const graph_t& graph) const;
};

}  // namespace ox::graph
