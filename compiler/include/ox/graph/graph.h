// The graph library under the compiler's analysis passes. A pass describes its graph as a vertex
// count and a vector of edges, builds a graph_t and runs one of its searches with a visitor; the
// visitor's events say what the search does, in a fixed order. Searches keep no state between
// calls and run on explicit stacks, so a chain of any length is searched without recursion.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace ox::graph {

using vertex_t = std::uint32_t;

struct edge_t {
  std::int32_t index = 0;  // position in the edge vector the graph was built from; set by the graph
  vertex_t source = 0;
  vertex_t target = 0;
  std::int32_t data = 0;  // the caller's word, carried unchanged

  bool operator==(const edge_t&) const = default;
};

class graph_t;

// The event sink of every search. The base does nothing; a visitor overrides what it needs. A
// visitor sets `stop` to keep the search out of the vertex it is about to enter (see graph_t).
class visitor_t {
 public:
  virtual ~visitor_t() = default;

  virtual void initialize_vertex(vertex_t, const graph_t&) {}
  virtual void start_vertex(vertex_t, const graph_t&) {}
  virtual void discover_vertex(vertex_t, const graph_t&) {}
  virtual void examine_vertex(vertex_t, const graph_t&) {}  // breadth-first and stack searches
  virtual void examine_edge(const edge_t&, const graph_t&) {}
  virtual void tree_edge(const edge_t&, const graph_t&) {}
  virtual void non_tree_edge(const edge_t&, const graph_t&) {}
  virtual void gray_target(const edge_t&, const graph_t&) {}   // after non_tree_edge
  virtual void black_target(const edge_t&, const graph_t&) {}  // after non_tree_edge
  virtual void finish_vertex(vertex_t, const graph_t&) {}

  bool stop = false;
};

// Adjacency lists over the vertices 0 .. vertex_count - 1.
//
// Depth-first visit of u: u turns grey; if `stop` is set it is cleared and u is left grey, never
// discovered nor finished; else discover u, and for each out-edge in list order examine it, then
// either non_tree_edge with gray_target or black_target (target not white), or tree_edge and a
// visit of the target (target white); finally u turns black and is finished.
//
// Breadth-first visit of sources: each source is started, turned grey, discovered and queued (its
// colour is not tested); then each vertex taken from the front of the queue is examined, its
// out-edges handled as above except that a white target gets tree_edge, turns grey, and is
// discovered and queued unless `stop` was set (which is cleared, leaving the target grey); then
// the vertex turns black and is finished. The stack search takes the vertex queued last instead.
class graph_t {
 public:
  // Throws ox::exception_t for a negative vertex count or an edge with an end outside the graph.
  // Undirected: every edge is also listed at its target with its ends swapped (same index, data).
  graph_t(std::int32_t vertex_count, const std::vector<edge_t>& edges, bool undirected);

  // The whole graph: every vertex initialized; then each vertex still white, in index order,
  // is started and visited depth-first.
  void depth_first_search(visitor_t& visitor) const;
  // Every vertex initialized; the start started and visited.
  void depth_first_search(vertex_t start, visitor_t& visitor) const;
  // Every vertex initialized; every start started in list order; then each start still white
  // visited in list order.
  void depth_first_search(const std::vector<vertex_t>& starts, visitor_t& visitor) const;
  void breadth_first_search(vertex_t source, visitor_t& visitor) const;
  void breadth_first_search(const std::vector<vertex_t>& sources, visitor_t& visitor) const;
  // The whole graph: each vertex still white, in index order, is the one source of a stack visit.
  void stack_search(visitor_t& visitor) const;

  std::int32_t vertex_count;
  std::int32_t edge_count;
  std::vector<std::vector<edge_t>> out_edges;  // per vertex, in the order added
};

// Maps indexed by edge or vertex index; every access is checked and an index outside the map
// throws ox::exception_t.
template <class T>
class edge_map_t {
 public:
  edge_map_t(std::size_t size, const T& value) : values_(size, value) {}
  T& operator[](std::int64_t index) {
    check(index);
    return values_[static_cast<std::size_t>(index)];
  }
  const T& operator[](std::int64_t index) const {
    check(index);
    return values_[static_cast<std::size_t>(index)];
  }
  std::size_t size() const { return values_.size(); }

 private:
  void check(std::int64_t index) const;
  std::vector<T> values_;
};

template <class T>
class vertex_map_t {
 public:
  vertex_map_t(std::size_t size, const T& value) : values_(size, value) {}
  T& operator[](std::int64_t index) {
    check(index);
    return values_[static_cast<std::size_t>(index)];
  }
  const T& operator[](std::int64_t index) const {
    check(index);
    return values_[static_cast<std::size_t>(index)];
  }
  std::size_t size() const { return values_.size(); }

 private:
  void check(std::int64_t index) const;
  std::vector<T> values_;
};

[[noreturn]] void edge_map_index_fail(std::int64_t index);
[[noreturn]] void vertex_map_index_fail(std::int64_t index);

template <class T>
void edge_map_t<T>::check(std::int64_t index) const {
  if (index < 0 || static_cast<std::uint64_t>(index) >= values_.size()) edge_map_index_fail(index);
}

template <class T>
void vertex_map_t<T>::check(std::int64_t index) const {
  if (index < 0 || static_cast<std::uint64_t>(index) >= values_.size()) vertex_map_index_fail(index);
}

}  // namespace ox::graph
