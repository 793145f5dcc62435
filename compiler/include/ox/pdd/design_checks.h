// The visitors of the design checks that search the device graph.
#pragma once

#include <cstdint>
#include <vector>

#include "ox/graph/graph.h"

namespace ox::pdd {

class vorn_ci_t;

// Collects the loops of a depth-first search: each edge into a vertex on the search path closes
// one, made of that edge followed by the tree edges back from its source to its target.
class visitor_feedback_t : public graph::visitor_t {
 public:
  explicit visitor_feedback_t(std::int32_t vertex_count);

  void tree_edge(const graph::edge_t& e, const graph::graph_t& g) override;
  void gray_target(const graph::edge_t& e, const graph::graph_t& g) override;

  graph::vertex_map_t<graph::edge_t> tree_edges;  // by target vertex
  std::vector<std::vector<graph::edge_t>> loops;
};

// Spreads units along the edges a search examines: a target without a unit takes its source's;
// an edge between two different units is recorded. Each edge (by its data word) counts once.
class visitor_crosswiring_t : public graph::visitor_t {
 public:
  visitor_crosswiring_t(std::int32_t edge_count, std::vector<vorn_ci_t*>& units,
                        std::vector<graph::edge_t>& offending);

  // Throws "cross_wiring_check: MISSING DEVICE ASSIGNMENT" for a source without a unit.
  void examine_edge(const graph::edge_t& e, const graph::graph_t& g) override;

 private:
  std::vector<bool> examined_;
  std::vector<vorn_ci_t*>& units_;
  std::vector<graph::edge_t>& offending_;
};

}  // namespace ox::pdd
