/*
 * Grows a region of vertices from the starts and collects the edges that lead out of it. The
 * search enters vertices until the limit is reached, but does not go into members of the target
 * set; edges to vertices it refuses go into kept_edges. Edge data serves as an identity, so the
 * two directions of an undirected edge are judged once.
 */
#include "ox/graph/visitor_limited.h"

#include "ox/exception.h"

namespace ox::graph {

// Negative sizes are clamped to 0 for the members, because the initialisers run before the body
// can throw and a cast negative would ask for a huge allocation.
visitor_limited_t::visitor_limited_t(std::int32_t vertex_count, std::int32_t data_range,
                                     const bit_set_t& target_set, std::uint32_t limit, bool depth_first)
    : limit(limit),
      reached(static_cast<std::size_t>(vertex_count < 0 ? 0 : vertex_count)),
      seen_data(static_cast<std::size_t>(data_range < 0 ? 0 : data_range)),
      target_set(target_set),
      depth_first(depth_first) {
  if (vertex_count < 0 || data_range < 0)
    throw exception_t("ox::graph::visitor_limited_t: negative vertex count %d or data range %d", vertex_count,
                      data_range);
  // tree_edge() looks up target_set by vertex number, so it must cover each vertex the visitor was
  // made for.
  if (target_set.size() < reached.size())
    throw exception_t("ox::graph::visitor_limited_t: target set of %zu bits for %d vertices", target_set.size(),
                      vertex_count);
}

void visitor_limited_t::graph_check(const graph_t& graph) const {
  if (static_cast<std::size_t>(graph.vertex_count) > reached.size())
    throw exception_t("ox::graph::visitor_limited_t: graph of %d vertices, visitor made for %zu", graph.vertex_count,
                      reached.size());
}

void visitor_limited_t::run(const graph_t& graph, vertex_t start) {
  run(graph, std::vector<vertex_t>{start});
}

// Clears nothing itself, so results of an earlier run would still count towards the limit.
void visitor_limited_t::run(const graph_t& graph, const std::vector<vertex_t>& starts) {
  graph_check(graph);
  if (depth_first)
    graph.depth_first_search(starts, *this);
  else
    graph.breadth_first_search(starts, *this);
}

void visitor_limited_t::reach(vertex_t v) {
  if (reached[v]) return;
  reached[v] = true;
  ++reached_count;
  reached_list.push_back(v);
}

// Returns whether this data was met before and marks it either way. The range check guards the
// lookup, so data must lie in 0 to data_range - 1.
bool visitor_limited_t::data_seen_set(const edge_t& e) {
  if (e.data < 0 || static_cast<std::size_t>(e.data) >= seen_data.size())
    throw exception_t("ox::graph::visitor_limited_t: edge data %d outside its range of %zu", e.data,
                      seen_data.size());
  if (seen_data[static_cast<std::size_t>(e.data)]) return true;
  seen_data[static_cast<std::size_t>(e.data)] = true;
  return false;
}

// Starts are taken in without asking the limit or the target set, but they do add to
// reached_count.
void visitor_limited_t::start_vertex(vertex_t v, const graph_t&) {
  reach(v);
}

void visitor_limited_t::discover_vertex(vertex_t v, const graph_t&) {
  reach(v);
}

void visitor_limited_t::tree_edge(const edge_t& e, const graph_t&) {
  // Marked even when the edge is not kept, so its mirrored twin is later ignored by
  // non_tree_edge().
  data_seen_set(e);
  if (reached[e.target]) return;
  // With limit 2 and the path 0->1->2 from start 0, edge 0->1 passes because 1 vertex is reached;
  // at 1->2 the count is 2, so the edge is kept and vertex 2 is not entered.
  if (reached_count < limit && !target_set[e.target]) return;
  stop = true;
  kept_edges.push_back(e);
}

void visitor_limited_t::non_tree_edge(const edge_t& e, const graph_t&) {
  if (data_seen_set(e)) return;
  // This catches further edges to a vertex that was refused earlier: it is grey but not reached,
  // so such an edge leaves the region too.
  if (!reached[e.target]) kept_edges.push_back(e);
}

}  // namespace ox::graph
