// Topological order of a directed graph.
#pragma once

#include <list>

#include "ox/graph/graph.h"

namespace ox::graph {

// Mode false (what every caller uses): a depth-first search that puts each finished vertex at
// the front of `order` and, with `edges`, its out-edges one by one at the front of `edges`, so
// every edge's source comes before its target. Mode true: a stack search that appends each
// discovered vertex and its out-edges. Results are added to what the lists hold. An edge into a
// grey vertex throws ox::exception_t "ox::graph::topo_sort: cannot sort if a cycle is present";
// the lists keep what was added before.
void topo_sort(std::int32_t vertex_count, const std::vector<edge_t>& graph_edges, std::list<vertex_t>& order,
               std::list<edge_t>* edges, bool mode);

}  // namespace ox::graph
