/*
 * Splits a graph into components and finds a cycle for each edge that closes one. The search, in
 * one of two forms chosen by mode, drives the visitor: a start vertex opens a component, and later
 * callbacks add to the newest one. Tree edges record parent and depth per vertex, which
 * gray_target uses to walk back up. Results are appended to what the caller's vector already
 * holds.
 */
#include "ox/graph/components.h"

#include "ox/exception.h"

namespace ox::graph {

namespace {

// The parent of a vertex reached by no tree edge.
const edge_t no_edge{0, static_cast<vertex_t>(-1), static_cast<vertex_t>(-1), -1};

}  // namespace

components_visitor_t::components_visitor_t(std::vector<component_t>& result, std::int32_t vertex_count,
                                           std::int32_t edge_count)
    : result_(result),
      parent_(static_cast<std::size_t>(vertex_count), no_edge),
      depth_(static_cast<std::size_t>(vertex_count), 0),
      tree_(static_cast<std::size_t>(edge_count), 0),
      examined_(static_cast<std::size_t>(edge_count), 0),
      edge_ids_(static_cast<std::size_t>(edge_count), 0) {
  for (std::int32_t i = 0; i < edge_count; ++i) edge_ids_[i] = i;
}

component_t& components_visitor_t::current() {
  // The flag, not an empty vector, is tested because the vector may hold components from before
  // this search.
  if (!started_) throw exception_t("ox::graph::components_visitor_t: no component");
  return result_.back();
}

void components_visitor_t::start_vertex(vertex_t, const graph_t&) {
  result_.emplace_back();
  started_ = true;
}

void components_visitor_t::discover_vertex(vertex_t v, const graph_t&) {
  component_t& c = current();
  ++c.vertex_count;
  c.vertices.push_back(v);
}

void components_visitor_t::examine_edge(const edge_t& e, const graph_t&) {
  component_t& c = current();
  // An edge can be examined from both ends; the mark lists it once.
  if (examined_[e.index]) return;
  examined_[e.index] = 1;
  c.edge_ids.push_back(edge_ids_[e.index]);
}

void components_visitor_t::tree_edge(const edge_t& e, const graph_t&) {
  component_t& c = current();
  tree_[e.index] = 1;
  c.tree_edges.push_back(e);
  parent_[e.target] = e;
  depth_[e.target] = depth_[e.source] + 1;
}

void components_visitor_t::gray_target(const edge_t& e, const graph_t& g) {
  component_t& c = current();
  if (tree_[e.index]) return;  // the way back along a tree edge
  c.closing_edges.push_back(e);
  // For a path 0-1-2 closed by edge 2-0 the depths are 2 and 0, so three entries are reserved:
  // 2-0, then 1-2, then 0-1. A self-loop skips the walk and is a cycle of one edge.
  std::vector<edge_t>& cycle = c.cycles.emplace_back();
  // The target is an ancestor of the source, so the path back is the difference in depth.
  const std::uint32_t from = depth_[e.source], to = depth_[e.target];
  cycle.reserve(1 + (from > to ? from - to : 0));
  cycle.push_back(e);
  for (vertex_t v = e.source; v != e.target;) {
    const edge_t& up = parent_[v];
    // A vertex without a tree edge has no_edge as parent; its source is out of range and must not
    // become the next index.
    if (up.source >= static_cast<vertex_t>(g.vertex_count)) throw exception_t("ox::graph::components failed");
    cycle.push_back(up);
    v = up.source;
  }
}

void components(std::int32_t vertex_count, const std::vector<edge_t>& edges, std::vector<component_t>& result,
                bool mode) {
  const graph_t graph(vertex_count, edges, true);
  components_visitor_t visitor(result, vertex_count, graph.edge_count);
  if (mode)
    graph.stack_search(visitor);
  else
    graph.depth_first_search(visitor);
}

}  // namespace ox::graph
