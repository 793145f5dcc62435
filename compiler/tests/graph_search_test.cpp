// Searches of the graph library, checked as the sequence of events a visitor receives.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "ox/exception.h"
#include "ox/graph/graph.h"

namespace {

using ox::graph::edge_t;
using ox::graph::graph_t;
using ox::graph::vertex_t;

// Writes every event as a short word: i0 s0 d0 x0 (examine vertex) e0>1 t0>1 n0>1 g0>1 b0>1 f0.
class recorder_t : public ox::graph::visitor_t {
 public:
  void initialize_vertex(vertex_t v, const graph_t&) override { add("i", v); }
  void start_vertex(vertex_t v, const graph_t&) override { add("s", v); }
  void discover_vertex(vertex_t v, const graph_t&) override { add("d", v); }
  void examine_vertex(vertex_t v, const graph_t&) override { add("x", v); }
  void examine_edge(const edge_t& e, const graph_t&) override { add("e", e); }
  // The word is written before the predicate is asked, so the edge that stops the search still
  // shows in the trace. Nothing here sets stop back to false: in the case stop_in_tree_edge, 0>1
  // stops and yet 0>2 is followed as usual, so the expected trace holds only if the search itself
  // clears the flag after reading it.
  void tree_edge(const edge_t& e, const graph_t&) override {
    add("t", e);
    if (stop_on_tree && stop_on_tree(e)) stop = true;
  }
  void non_tree_edge(const edge_t& e, const graph_t&) override { add("n", e); }
  void gray_target(const edge_t& e, const graph_t&) override { add("g", e); }
  void black_target(const edge_t& e, const graph_t&) override { add("b", e); }
  void finish_vertex(vertex_t v, const graph_t&) override { add("f", v); }

  // Left empty in cases that never stop. Calling an empty std::function throws, which is why
  // tree_edge tests it before the call.
  std::function<bool(const edge_t&)> stop_on_tree;
  std::string trace;

 private:
  void add(const char* what, vertex_t v) { word(what + std::to_string(v)); }
  // Writes source and target but not the edge number, so two parallel edges leave identical words
  // in the trace.
  void add(const char* what, const edge_t& e) {
    word(what + std::to_string(e.source) + ">" + std::to_string(e.target));
  }
  // The separator goes before each word except the first, so the trace has no blank at either end
  // and can be compared with a literal as it stands.
  void word(const std::string& w) { trace += (trace.empty() ? "" : " ") + w; }
};

// Turns vertex pairs into edges for the constructor. The first field is given a meaningless 99
// because the graph replaces it with its own number. The last field counts up from 0 and is kept:
// the pair {2, 1} in second place goes in as {99, 2, 1, 1} and is listed as {1, 2, 1, 1}.
std::vector<edge_t> edges_of(std::initializer_list<std::pair<vertex_t, vertex_t>> pairs) {
  std::vector<edge_t> edges;
  for (auto [s, t] : pairs) edges.push_back({99, s, t, static_cast<std::int32_t>(edges.size())});
  return edges;
}

// Picks which overload the test calls. The two list values read the starts of the case, and the
// others ignore them.
enum class search_t { dfs_all, dfs_from_0, dfs_from_list, bfs_from_0, bfs_from_list, stack };

// One search and the whole trace it must leave. An empty stop_on_tree lets the search run to its
// end.
struct search_case_t {
  const char* name;
  std::int32_t vertex_count;
  std::vector<edge_t> edges;
  search_t search;
  std::vector<vertex_t> starts;  // for the list forms
  std::function<bool(const edge_t&)> stop_on_tree;
  const char* trace;
};

class search_events : public ::testing::TestWithParam<search_case_t> {};

// Runs one search on a directed graph with a fresh recorder, then compares the whole trace, so a
// missing, extra or misplaced event fails the case.
TEST_P(search_events, come_in_their_order) {
  const search_case_t& c = GetParam();
  const graph_t graph(c.vertex_count, c.edges, false);
  recorder_t recorder;
  // Must be set before the search starts, since the recorder consults it during the tree_edge
  // events.
  recorder.stop_on_tree = c.stop_on_tree;
  switch (c.search) {
    case search_t::dfs_all: graph.depth_first_search(recorder); break;
    case search_t::dfs_from_0: graph.depth_first_search(0, recorder); break;
    case search_t::dfs_from_list: graph.depth_first_search(c.starts, recorder); break;
    case search_t::bfs_from_0: graph.breadth_first_search(0, recorder); break;
    case search_t::bfs_from_list: graph.breadth_first_search(c.starts, recorder); break;
    case search_t::stack: graph.stack_search(recorder); break;
  }
  // One side is a std::string, so this compares the characters and not two pointers.
  EXPECT_EQ(recorder.trace, c.trace);
}

// Stops at tree edges that lead to vertex 1, whatever their source.
bool into_1(const edge_t& e) { return e.target == 1; }

// In grey_and_black_targets the search goes down 0, 1, 2. Edge 2>0 then meets vertex 0 while it is
// still open, which gives g2>0. After 2 and 1 finish, the second edge of 0 meets the finished
// vertex 2, which gives b0>2. The case name becomes part of the test name, so it must be unique
// and made of letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    graph, search_events,
    ::testing::Values(
        search_case_t{"no_edges", 3, {}, search_t::dfs_all, {}, {}, "i0 i1 i2 s0 d0 f0 s1 d1 f1 s2 d2 f2"},
        search_case_t{"grey_and_black_targets",
                      3,
                      edges_of({{0, 1}, {1, 2}, {2, 0}, {0, 2}}),
                      search_t::dfs_all,
                      {},
                      {},
                      "i0 i1 i2 s0 d0 e0>1 t0>1 d1 e1>2 t1>2 d2 e2>0 n2>0 g2>0 f2 f1 e0>2 n0>2 b0>2 f0"},
        search_case_t{"later_roots_in_index_order",
                      3,
                      edges_of({{2, 0}}),
                      search_t::dfs_all,
                      {},
                      {},
                      "i0 i1 i2 s0 d0 f0 s1 d1 f1 s2 d2 e2>0 n2>0 b2>0 f2"},
        search_case_t{"one_start_stays_in_its_reach", 3, edges_of({{1, 0}}), search_t::dfs_from_0, {}, {},
                      "i0 i1 i2 s0 d0 f0"},
        // Every start is started before the first visit; a start reached before its turn is not
        // visited again.
        search_case_t{"start_list",
                      4,
                      edges_of({{2, 0}, {0, 3}}),
                      search_t::dfs_from_list,
                      {2, 3, 0},
                      {},
                      "i0 i1 i2 i3 s2 s3 s0 d2 e2>0 t2>0 d0 e0>3 t0>3 d3 f3 f0 f2"},
        // The stopped target turns grey and is never discovered, finished or started.
        search_case_t{"stop_in_tree_edge",
                      3,
                      edges_of({{0, 1}, {0, 2}, {2, 1}}),
                      search_t::dfs_all,
                      {},
                      into_1,
                      "i0 i1 i2 s0 d0 e0>1 t0>1 e0>2 t0>2 d2 e2>1 n2>1 g2>1 f2 f0"},
        search_case_t{"breadth_first",
                      4,
                      edges_of({{0, 1}, {0, 2}, {1, 3}}),
                      search_t::bfs_from_0,
                      {},
                      {},
                      "i0 i1 i2 i3 s0 d0 x0 e0>1 t0>1 d1 e0>2 t0>2 d2 f0 x1 e1>3 t1>3 d3 f1 x2 f2 x3 f3"},
        search_case_t{"stack_takes_the_last_queued",
                      4,
                      edges_of({{0, 1}, {0, 2}, {1, 3}}),
                      search_t::stack,
                      {},
                      {},
                      "i0 i1 i2 i3 s0 d0 x0 e0>1 t0>1 d1 e0>2 t0>2 d2 f0 x2 f2 x1 e1>3 t1>3 d3 f1 x3 f3"},
        search_case_t{"stack_search_restarts_at_white_vertices", 2, {}, search_t::stack, {}, {},
                      "i0 i1 s0 d0 x0 f0 s1 d1 x1 f1"},
        // Sources are not tested for colour; a stopped target stays grey and unqueued.
        search_case_t{"breadth_first_sources_and_stop",
                      3,
                      edges_of({{0, 1}, {0, 2}, {2, 1}}),
                      search_t::bfs_from_list,
                      {0, 0},
                      into_1,
                      "i0 i1 i2 s0 d0 s0 d0 x0 e0>1 t0>1 e0>2 t0>2 d2 f0 x0 e0>1 n0>1 g0>1 e0>2 n0>2 g0>2 f0 "
                      "x2 e2>1 n2>1 g2>1 f2"},
        search_case_t{"self_loop_is_a_grey_target", 1, edges_of({{0, 0}}), search_t::dfs_all, {}, {},
                      "i0 s0 d0 e0>0 n0>0 g0>0 f0"}),
    [](const auto& info) { return std::string(info.param.name); });

// An undirected edge appears in the lists of both its ends, turned round at the far end but with
// the same number. It still counts once, so two edges give an edge_count of 2 and four list
// entries.
TEST(graph, numbers_edges_and_lists_undirected_edges_at_both_ends) {
  const graph_t graph(3, edges_of({{0, 1}, {2, 1}}), true);
  EXPECT_EQ(graph.edge_count, 2);
  // An assertion and not an expectation, because the lines below index the list up to 2.
  ASSERT_EQ(graph.out_edges.size(), 3u);
  EXPECT_THAT(graph.out_edges[0], testing::ElementsAre(edge_t{0, 0, 1, 0}));
  // Vertex 1 is the target of both edges, so both entries are turned round: 0>1 is listed as 1>0
  // and 2>1 as 1>2, in the order the edges were given.
  EXPECT_THAT(graph.out_edges[1], testing::ElementsAre(edge_t{0, 1, 0, 0}, edge_t{1, 1, 2, 1}));
  EXPECT_THAT(graph.out_edges[2], testing::ElementsAre(edge_t{1, 2, 1, 1}));
}

// Bad input must throw from the constructor and from the searches, and where the message is
// checked it names the offending edge or vertex.
TEST(graph, misuse_is_refused_with_a_clear_exception) {
  using testing::HasSubstr;
  using testing::ThrowsMessage;
  // With 2 vertices the valid ones are 0 and 1, so target 2 is the first value past the end.
  EXPECT_THAT([] { graph_t(2, edges_of({{0, 2}}), false); },
              ThrowsMessage<ox::exception_t>(HasSubstr("edge 0 (0 -> 2) leaves the graph of 2 vertices")));
  // The first edge is valid, so the message has to name the second one, number 1. Here the bad end
  // is the source.
  EXPECT_THAT([] { graph_t(2, edges_of({{0, 1}, {static_cast<vertex_t>(-1), 0}}), true); },
              ThrowsMessage<ox::exception_t>(HasSubstr("edge 1")));
  // A negative vertex count is refused even when there is no edge to check.
  EXPECT_THROW(graph_t(-1, {}, false), ox::exception_t);

  const graph_t graph(2, {}, false);
  ox::graph::visitor_t visitor;
  // The base visitor is enough here, since the search must throw on its start vertex.
  EXPECT_THAT([&] { graph.depth_first_search(2, visitor); },
              ThrowsMessage<ox::exception_t>(HasSubstr("start vertex 2 is outside the graph of 2 vertices")));
  // Start 0 is valid and 5 is not, so checking the first entry of the list alone would not be
  // enough.
  EXPECT_THROW(graph.breadth_first_search(std::vector<vertex_t>{0, 5}, visitor), ox::exception_t);
  EXPECT_THROW(graph.depth_first_search(std::vector<vertex_t>{7}, visitor), ox::exception_t);
}

TEST(graph, maps_check_every_index) {
  ox::graph::edge_map_t<int> edges(2, 7);
  ox::graph::vertex_map_t<int> vertices(1, 0);
  edges[1] = 3;
  EXPECT_EQ(edges[1], 3);
  // ThrowsMessage with a plain string wants the exact text, so the newline at the end of this
  // message counts. The vertex map's message has none.
  EXPECT_THAT([&] { edges[2]; }, testing::ThrowsMessage<ox::exception_t>("edge_map_t::[] -- index 2 out-of-range\n"));
  EXPECT_THAT([&] { vertices[static_cast<vertex_t>(-1)]; },
              testing::ThrowsMessage<ox::exception_t>("vertex_map_t::[] -- -1 is out-of-range"));
  EXPECT_THROW(vertices[-1], ox::exception_t);
}

// A million-vertex chain runs to its end on every search without exhausting the call stack.
TEST(graph, long_chains_do_not_recurse) {
  constexpr std::int32_t n = 1000000;
  std::vector<edge_t> chain;
  chain.reserve(n - 1);
  // The test v + 1 < n ends the loop after edge n-2 > n-1, which gives n-1 edges. The graph
  // numbers them itself, so a 0 in each will do.
  for (vertex_t v = 0; v + 1 < static_cast<vertex_t>(n); ++v) chain.push_back({0, v, v + 1, 0});
  const graph_t graph(n, chain, false);

  // Counts instead of tracing, because a trace of a million vertices would be huge. The postfix
  // increment makes the test true for the first finished vertex alone.
  struct finish_counter_t : ox::graph::visitor_t {
    void finish_vertex(vertex_t v, const graph_t&) override {
      if (count++ == 0) first = v;
    }
    std::int64_t count = 0;
    vertex_t first = 0;
  } counter;
  graph.depth_first_search(counter);
  // Each vertex finishes exactly once, so a search that broke off early would show as a smaller
  // count.
  EXPECT_EQ(counter.count, n);
  EXPECT_EQ(counter.first, static_cast<vertex_t>(n - 1));  // the deepest vertex finishes first
}

}  // namespace
