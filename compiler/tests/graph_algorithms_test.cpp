// Topological sort, connected components and the limited search.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <list>
#include <string>
#include <vector>

#include "ox/exception.h"
#include "ox/graph/components.h"
#include "ox/graph/topo_sort.h"
#include "ox/graph/visitor_limited.h"

namespace {

using ox::graph::edge_t;
using ox::graph::graph_t;
using ox::graph::vertex_t;
using testing::ElementsAre;
using testing::IsEmpty;

// Numbers the edges by their place in the list, from 0, which lets the tests tell parallel edges
// apart.
std::vector<edge_t> edges_of(std::initializer_list<std::pair<vertex_t, vertex_t>> pairs) {
  std::vector<edge_t> edges;
  // The argument is built before push_back runs, so size() is still the position that the new edge
  // will get.
  for (auto [s, t] : pairs) edges.push_back({0, s, t, static_cast<std::int32_t>(edges.size())});
  return edges;
}

// "s>t" per edge, joined by spaces.
template <class R>
std::string text_of(const R& edges) {
  // Only source and target are written, so tests that care which of several similar edges came out
  // check the index too.
  std::string text;
  for (const edge_t& e : edges)
    text += (text.empty() ? "" : " ") + std::to_string(e.source) + ">" + std::to_string(e.target);
  return text;
}

struct topo_case_t {
  const char* name;
  std::int32_t vertex_count;
  std::vector<edge_t> edges;
  // Chooses the order among the edges of one vertex. For the triangle, false gives 0>2 before 0>1,
  // and true gives 0>1 before 0>2; the vertex order is 0, 1, 2 either way.
  bool mode;
  // A finished vertex goes to the front, so later roots come first: two vertices without edges
  // give 1, 0.
  std::vector<vertex_t> order;
  const char* edge_order;
};

class topo_sort_cases : public ::testing::TestWithParam<topo_case_t> {};

TEST_P(topo_sort_cases, order_vertices_and_edges) {
  const topo_case_t& c = GetParam();
  std::list<vertex_t> order;
  std::list<edge_t> edges;
  // The results go into lists that the caller owns, and the edge list is passed as a pointer
  // because it is optional.
  ox::graph::topo_sort(c.vertex_count, c.edges, order, &edges, c.mode);
  EXPECT_EQ(std::vector<vertex_t>(order.begin(), order.end()), c.order);
  EXPECT_EQ(text_of(edges), c.edge_order);
}

// The case name becomes part of the test name, so it has to be unique and made of letters, digits
// and underscores only.
INSTANTIATE_TEST_SUITE_P(
    graph, topo_sort_cases,
    ::testing::Values(
        // The edges of one vertex come out in reverse list order, ahead of those finished before.
        topo_case_t{"triangle", 3, edges_of({{0, 1}, {1, 2}, {0, 2}}), false, {0, 1, 2}, "0>2 0>1 1>2"},
        topo_case_t{"later_root_goes_first", 3, edges_of({{1, 0}, {2, 1}}), false, {2, 1, 0}, "2>1 1>0"},
        topo_case_t{"discovery_order_in_stack_mode", 3, edges_of({{0, 1}, {1, 2}, {0, 2}}), true, {0, 1, 2},
                    "0>1 0>2 1>2"},
        topo_case_t{"no_edges", 2, {}, false, {1, 0}, ""}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(topo_sort, a_cycle_throws_and_keeps_what_was_sorted) {
  std::list<vertex_t> order{7};
  std::list<edge_t> edges;
  EXPECT_THAT([&] { ox::graph::topo_sort(2, edges_of({{0, 1}, {1, 0}}), order, &edges, false); },
              testing::ThrowsMessage<ox::exception_t>("ox::graph::topo_sort: cannot sort if a cycle is present"));
  // Vertices 0 and 1 wait for each other, so neither is finished and the list still holds just the
  // earlier 7.
  EXPECT_THAT(order, ElementsAre(7));

  // Vertex 0 is finished before the cycle of 1 and 2 is met; the earlier content stays behind it.
  order = {7};
  // A null edge list is accepted when only the vertex order is wanted.
  EXPECT_THROW(ox::graph::topo_sort(3, edges_of({{1, 2}, {2, 1}}), order, nullptr, false), ox::exception_t);
  EXPECT_THAT(order, ElementsAre(0, 7));
}

TEST(components, vertices_without_edges_are_components_of_their_own) {
  std::vector<ox::graph::component_t> result;
  ox::graph::components(3, {}, result, false);
  ASSERT_EQ(result.size(), 3u);
  // Components come out in the order of their first vertex, so here the component number equals
  // the vertex number.
  for (vertex_t v = 0; v < 3; ++v) {
    EXPECT_EQ(result[v].vertex_count, 1);
    EXPECT_THAT(result[v].vertices, ElementsAre(v));
    EXPECT_THAT(result[v].edge_ids, IsEmpty());
    EXPECT_THAT(result[v].cycles, IsEmpty());
  }
}

TEST(components, a_triangle_has_one_cycle_closed_by_its_last_edge) {
  std::vector<ox::graph::component_t> result;
  // Three vertices need two tree edges to hang together; the third edge is left over and closes
  // the one cycle.
  ox::graph::components(3, edges_of({{0, 1}, {1, 2}, {2, 0}}), result, false);
  ASSERT_EQ(result.size(), 1u);
  const auto& c = result[0];
  EXPECT_EQ(c.vertex_count, 3);
  EXPECT_THAT(c.vertices, ElementsAre(0, 1, 2));
  EXPECT_THAT(c.edge_ids, ElementsAre(0, 1, 2));
  EXPECT_EQ(text_of(c.tree_edges), "0>1 1>2");
  EXPECT_EQ(text_of(c.closing_edges), "2>0");
  ASSERT_EQ(c.cycles.size(), 1u);
  // A cycle starts with its closing edge and then walks the tree edges backwards, from 2 to 1 and
  // from 1 to 0.
  EXPECT_EQ(text_of(c.cycles[0]), "2>0 1>2 0>1");
  EXPECT_EQ(c.cycles[0][0].index, 2);
}

TEST(components, parallel_edges_close_a_cycle_and_results_are_appended) {
  // Starts with one blank entry to show that results are added behind existing content: 1 + 2 = 3.
  std::vector<ox::graph::component_t> result(1);
  ox::graph::components(4, edges_of({{0, 1}, {1, 0}, {2, 3}}), result, false);
  ASSERT_EQ(result.size(), 3u);
  EXPECT_EQ(result[0].vertex_count, 0);
  EXPECT_THAT(result[1].vertices, ElementsAre(0, 1));
  EXPECT_THAT(result[1].edge_ids, ElementsAre(0, 1));
  EXPECT_EQ(text_of(result[1].cycles.at(0)), "1>0 0>1");
  // Both edges join vertices 0 and 1, so the index proves that the second one closed the cycle.
  EXPECT_EQ(result[1].cycles.at(0)[0].index, 1);
  EXPECT_THAT(result[2].vertices, ElementsAre(2, 3));
  EXPECT_THAT(result[2].cycles, IsEmpty());
}

TEST(components, visitor_refuses_events_it_cannot_place) {
  std::vector<ox::graph::component_t> result;
  const graph_t graph(2, {}, true);
  // The visitor is driven by hand here, to send events in an order that a regular search would not
  // produce.
  ox::graph::components_visitor_t visitor(result, 2, 1);
  EXPECT_THAT([&] { visitor.discover_vertex(0, graph); },
              testing::ThrowsMessage<ox::exception_t>("ox::graph::components_visitor_t: no component"));
  // Starting a vertex opens a component, so the calls below get past the first check and fail for
  // a different reason.
  visitor.start_vertex(0, graph);
  // A closing edge from a vertex that no tree edge reached.
  EXPECT_THAT([&] { visitor.gray_target(edge_t{0, 1, 0, 0}, graph); },
              testing::ThrowsMessage<ox::exception_t>("ox::graph::components failed"));
  EXPECT_THROW(visitor.examine_edge(edge_t{1, 0, 1, 0}, graph), ox::exception_t);
}

// The limited search: what it reaches and which edges it keeps at the border.
struct limited_case_t {
  const char* name;
  std::int32_t vertex_count;
  std::vector<edge_t> edges;
  bool undirected;
  // The search does not enter these vertices unless they are starts; an edge leading to one is
  // kept instead.
  std::vector<vertex_t> targets;
  // The largest number of reached vertices. With 2 on the chain 0, 1, 2, 3 the search reaches 0
  // and 1 and keeps 1>2. The cases that use 10 have fewer vertices, so the limit has no effect
  // there.
  std::uint32_t limit;
  // Changes the order of the kept edges: depth first goes through vertex 1 before returning to 0
  // and gives 1>2 0>2, breadth first gives 0>2 1>2.
  bool depth_first;
  std::vector<vertex_t> starts;
  std::vector<vertex_t> reached;
  const char* kept;
};

class limited_search : public ::testing::TestWithParam<limited_case_t> {};

TEST_P(limited_search, reaches_and_keeps) {
  const limited_case_t& c = GetParam();
  // All bits start cleared, and the size has to match the vertex count given to the visitor.
  ox::graph::bit_set_t targets(static_cast<std::size_t>(c.vertex_count));
  for (vertex_t t : c.targets) targets[t] = true;
  const graph_t graph(c.vertex_count, c.edges, c.undirected);
  ox::graph::visitor_limited_t visitor(c.vertex_count, static_cast<std::int32_t>(c.edges.size()), targets, c.limit,
                                       c.depth_first);
  // Cases with one start use the single-vertex form of run and the others the list form, so both
  // are exercised.
  if (c.starts.size() == 1)
    visitor.run(graph, c.starts[0]);
  else
    visitor.run(graph, c.starts);
  EXPECT_EQ(visitor.reached_list, c.reached);
  EXPECT_EQ(visitor.reached_count, c.reached.size());
  EXPECT_EQ(text_of(visitor.kept_edges), c.kept);
}

// With several starts, these are reached first in the order given and their neighbours follow:
// starts 1, 0 give 1, 0, 3, 2, and nothing is kept because no vertex is left outside.
INSTANTIATE_TEST_SUITE_P(
    graph, limited_search,
    ::testing::Values(
        limited_case_t{"stops_at_targets", 4, edges_of({{0, 1}, {1, 2}, {2, 3}}), false, {2}, 10, true, {0}, {0, 1},
                       "1>2"},
        limited_case_t{"stops_at_the_limit", 4, edges_of({{0, 1}, {1, 2}, {2, 3}}), false, {}, 2, true, {0}, {0, 1},
                       "1>2"},
        // The edge into the stopped target is kept once; an unseen edge to it from elsewhere too.
        limited_case_t{"depth_first_keeps_non_tree_edges_out", 3, edges_of({{0, 1}, {0, 2}, {1, 2}}), false, {2}, 10,
                       true, {0}, {0, 1}, "1>2 0>2"},
        limited_case_t{"breadth_first", 3, edges_of({{0, 1}, {0, 2}, {1, 2}}), false, {2}, 10, false, {0}, {0, 1},
                       "0>2 1>2"},
        // Both directions of an undirected edge carry one data word, so the way back is not kept.
        limited_case_t{"undirected_edges_count_once", 3, edges_of({{0, 1}, {1, 2}}), true, {2}, 10, true, {0}, {0, 1},
                       "1>2"},
        // Starts are reached even when they are targets or beyond the limit.
        limited_case_t{"starts_are_always_reached", 3, edges_of({{0, 2}}), false, {1}, 1, true, {0, 1}, {0, 1},
                       "0>2"},
        limited_case_t{"breadth_first_from_starts", 4, edges_of({{0, 2}, {1, 3}}), false, {}, 10, false, {1, 0},
                       {1, 0, 3, 2}, ""}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(limited_search, misuse_is_refused) {
  ox::graph::bit_set_t targets(2);
  // The target set covers two vertices but the visitor is asked to handle three, so construction
  // already fails.
  EXPECT_THROW(ox::graph::visitor_limited_t(3, 1, targets, 5, true), ox::exception_t);
  // The edge carries number 4 while the visitor below is made for one edge, where only 0 is valid.
  // This is noticed during the run, not at construction.
  const graph_t graph(2, {edge_t{0, 0, 1, 4}}, false);
  ox::graph::visitor_limited_t visitor(2, 1, targets, 5, true);
  EXPECT_THAT([&] { visitor.run(graph, 0); },
              testing::ThrowsMessage<ox::exception_t>(testing::HasSubstr("edge data 4 outside its range of 1")));
  // A graph with more vertices than the visitor was sized for is refused, even though it has no
  // edges and the start vertex is in range.
  const graph_t bigger(3, {}, false);
  ox::graph::visitor_limited_t small(2, 1, targets, 5, false);
  EXPECT_THROW(small.run(bigger, 0), ox::exception_t);
}

}  // namespace
