/*
 * Fills the caller's vertex list, and on request an edge list, from a visitor driven by one search
 * over the whole graph. With mode off, a depth-first search puts each vertex at the front as it
 * finishes, so sources come before their targets. With mode on, a stack search appends vertices as
 * they are discovered. Results are added to whatever the lists already hold.
 */
#include "ox/graph/topo_sort.h"

#include "ox/exception.h"

namespace ox::graph {

namespace {

class visitor_topo_t : public visitor_t {
 public:
  visitor_topo_t(std::list<vertex_t>& order, std::list<edge_t>* edges, bool mode)
      : order_(order), edges_(edges), mode_(mode) {}

  void discover_vertex(vertex_t u, const graph_t& g) override {
    if (!mode_) return;
    order_.push_back(u);
    if (edges_)
      for (const edge_t& e : g.out_edges[u]) edges_->push_back(e);
  }

  void finish_vertex(vertex_t u, const graph_t& g) override {
    if (mode_) return;
    // With edges 0->1 and 0->2, the vertices finish as 1, 2, 0, so the list ends up as 0, 2, 1.
    order_.push_front(u);
    // Pushing to the front reverses a vertex's own out-edges, while the groups follow the vertex
    // order.
    if (edges_)
      for (const edge_t& e : g.out_edges[u]) edges_->push_front(e);
  }

  void gray_target(const edge_t&, const graph_t&) override {
    throw exception_t("ox::graph::topo_sort: cannot sort if a cycle is present");
  }

 private:
  std::list<vertex_t>& order_;
  std::list<edge_t>* edges_;
  bool mode_;
};

}  // namespace

void topo_sort(std::int32_t vertex_count, const std::vector<edge_t>& graph_edges, std::list<vertex_t>& order,
               std::list<edge_t>* edges, bool mode) {
  const graph_t graph(vertex_count, graph_edges, false);
  visitor_topo_t visitor(order, edges, mode);
  if (mode)
    graph.stack_search(visitor);
  else
    graph.depth_first_search(visitor);
}

}  // namespace ox::graph
