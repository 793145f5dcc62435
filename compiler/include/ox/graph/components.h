// Connected components of a graph taken as undirected, with a spanning tree and the cycles that
// the other edges close.
#pragma once

#include <cstdint>
#include <vector>

#include "ox/graph/graph.h"

namespace ox::graph {

struct component_t {
  std::int32_t vertex_count = 0;
  std::vector<vertex_t> vertices;        // discovery order
  std::vector<std::int32_t> edge_ids;    // each edge once, in the order first examined
  std::vector<edge_t> tree_edges;        // the spanning tree, in the order taken
  std::vector<edge_t> closing_edges;     // each edge that closes a cycle
  // Per closing edge: it, then the tree edges that lead from its source back to its target.
  std::vector<std::vector<edge_t>> cycles;
};

class components_visitor_t : public visitor_t {
 public:
  components_visitor_t(std::vector<component_t>& result, std::int32_t vertex_count, std::int32_t edge_count);

  void start_vertex(vertex_t v, const graph_t& g) override;
  void discover_vertex(vertex_t v, const graph_t& g) override;
  void examine_edge(const edge_t& e, const graph_t& g) override;
  void tree_edge(const edge_t& e, const graph_t& g) override;
  void gray_target(const edge_t& e, const graph_t& g) override;

 private:
  component_t& current();

  std::vector<component_t>& result_;
  bool started_ = false;
  vertex_map_t<edge_t> parent_;         // the tree edge that reached each vertex
  vertex_map_t<std::uint32_t> depth_;   // tree edges from the root: sizes each cycle up front
  edge_map_t<std::uint8_t> tree_;
  edge_map_t<std::uint8_t> examined_;
  edge_map_t<std::int32_t> edge_ids_;
};

// Appends one component per connected part: depth-first over the whole graph when mode is false
// (what every caller uses), by stack search when true. The result is not cleared first.
void components(std::int32_t vertex_count, const std::vector<edge_t>& edges, std::vector<component_t>& result,
                bool mode);

}  // namespace ox::graph
