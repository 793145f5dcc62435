/*
 * Keeps a graph as one out-edge list per vertex and walks it depth-first, breadth-first or from a
 * stack, telling a visitor what it meets. A search_t serves one search call and holds the vertex
 * colours: white is unseen, grey is entered or queued, black has had its out-edges handled. The
 * visitor can set stop, for instance in tree_edge, to keep the search from going into the next
 * vertex; the search then clears the flag and goes on elsewhere. Start vertices are range-checked
 * before the search object exists, so a bad start throws before the visitor hears anything.
 */
#include "ox/graph/graph.h"

#include "ox/exception.h"

namespace ox::graph {

namespace {

enum colour_t : std::uint8_t { white = 0, grey = 1, black = 2 };

struct frame_t {
  vertex_t vertex;
  std::uint32_t next;  // the out-edge to take next
};

class search_t {
 public:
  search_t(const graph_t& graph, visitor_t& visitor)
      : graph_(graph), visitor_(visitor), colour_(static_cast<std::size_t>(graph.vertex_count), white) {
    // The visitor hears of the whole graph first, including vertices that a search from given
    // starts will not reach.
    for (vertex_t v = 0; v < static_cast<vertex_t>(graph.vertex_count); ++v) visitor_.initialize_vertex(v, graph_);
  }

  bool white_at(vertex_t v) const { return colour_[v] == white; }

  // Uses its own stack of frames instead of recursion, so a long path cannot exhaust the call
  // stack. With edges 0->1, 0->2 and 1->2 it discovers 0, 1, 2, finishes 2 and 1, then meets 0->2
  // as an edge to a black vertex and finishes 0.
  void depth_first_visit(vertex_t root) {
    if (!enter(root)) return;
    stack_.push_back({root, 0});
    while (!stack_.empty()) {
      frame_t& frame = stack_.back();
      const std::vector<edge_t>& out = graph_.out_edges[frame.vertex];
      if (frame.next == out.size()) {
        // Copied out because pop_back() ends the life of the frame that the reference names.
        const vertex_t u = frame.vertex;
        stack_.pop_back();
        colour_[u] = black;
        visitor_.finish_vertex(u, graph_);
        continue;
      }
      // The edge belongs to the graph's list, not to the stack, so it stays valid when the stack
      // grows. The counter moves on first, so the frame resumes at the following edge.
      const edge_t& e = out[frame.next++];
      // The frame may move once a vertex is pushed: nothing below reads it.
      if (edge_handle(e)) {
        visitor_.tree_edge(e, graph_);
        if (enter(e.target)) stack_.push_back({e.target, 0});
      }
    }
  }

  // Breadth-first from the front of the queue, or last-in first-out from its back.
  void queue_visit(const std::vector<vertex_t>& sources, bool from_back) {
    std::vector<vertex_t> queue;
    std::size_t head = 0;
    for (vertex_t s : sources) {
      visitor_.start_vertex(s, graph_);
      // The sources are grey before any edge is examined, so an edge from one source to another is
      // reported as a non-tree edge.
      colour_[s] = grey;
      visitor_.discover_vertex(s, graph_);
      queue.push_back(s);
    }
    while (head < queue.size()) {
      vertex_t u;
      if (from_back) {
        u = queue.back();
        // In this mode head stays 0 and the queue itself shrinks, so the loop ends when it is
        // empty; the other mode keeps taken entries and moves head instead.
        queue.pop_back();
      } else {
        u = queue[head++];
      }
      visitor_.examine_vertex(u, graph_);
      for (const edge_t& e : graph_.out_edges[u]) {
        if (!edge_handle(e)) continue;
        visitor_.tree_edge(e, graph_);
        // Greyed when queued rather than when taken, so a second edge to the same vertex is a
        // non-tree edge and cannot queue it again.
        colour_[e.target] = grey;
        // A vertex cut off here stays grey without being discovered or expanded, and later edges
        // to it arrive as non_tree_edge and gray_target.
        if (visitor_.stop) {
          visitor_.stop = false;
          continue;
        }
        visitor_.discover_vertex(e.target, graph_);
        queue.push_back(e.target);
      }
      colour_[u] = black;
      visitor_.finish_vertex(u, graph_);
    }
  }

 private:
  // Greys the vertex and discovers it, unless the visitor asked to stop.
  bool enter(vertex_t u) {
    // The colour changes even when the visitor stops the entry, so the vertex is not tried again
    // in this search. It gets no frame, and so it never turns black.
    colour_[u] = grey;
    if (visitor_.stop) {
      visitor_.stop = false;
      return false;
    }
    visitor_.discover_vertex(u, graph_);
    return true;
  }

  // Examines the edge and reports a non-tree edge; true when its target is white.
  bool edge_handle(const edge_t& e) {
    visitor_.examine_edge(e, graph_);
    const colour_t c = static_cast<colour_t>(colour_[e.target]);
    if (c == white) return true;
    visitor_.non_tree_edge(e, graph_);
    if (c == grey)
      visitor_.gray_target(e, graph_);
    else
      visitor_.black_target(e, graph_);
    return false;
  }

  const graph_t& graph_;
  visitor_t& visitor_;
  std::vector<std::uint8_t> colour_;
  std::vector<frame_t> stack_;
};

void vertex_check(const graph_t& graph, vertex_t v) {
  if (v >= static_cast<vertex_t>(graph.vertex_count))
    throw exception_t("ox::graph: start vertex %u is outside the graph of %d vertices", v, graph.vertex_count);
}

void vertices_check(const graph_t& graph, const std::vector<vertex_t>& vertices) {
  for (vertex_t v : vertices) vertex_check(graph, v);
}

}  // namespace

graph_t::graph_t(std::int32_t vertex_count, const std::vector<edge_t>& edges, bool undirected)
    : vertex_count(vertex_count), edge_count(static_cast<std::int32_t>(edges.size())) {
  // Tested before the cast, which would turn a negative count into a huge vertex number range.
  if (vertex_count < 0) throw exception_t("ox::graph::graph_t: negative vertex count %d", vertex_count);
  const auto n = static_cast<vertex_t>(vertex_count);
  // Sized before filling: one allocation per list.
  std::vector<std::uint32_t> degree(n, 0);
  for (std::size_t i = 0; i < edges.size(); ++i) {
    const edge_t& e = edges[i];
    if (e.source >= n || e.target >= n)
      throw exception_t("ox::graph::graph_t: edge %zu (%u -> %u) leaves the graph of %d vertices", i, e.source,
                        e.target, vertex_count);
    ++degree[e.source];
    if (undirected) ++degree[e.target];
  }
  out_edges.resize(n);
  for (vertex_t v = 0; v < n; ++v) out_edges[v].reserve(degree[v]);
  for (std::size_t i = 0; i < edges.size(); ++i) {
    edge_t e = edges[i];
    // The position in the caller's list replaces whatever index came in, so builders such as
    // device_graph_t may leave it at 0.
    e.index = static_cast<std::int32_t>(i);
    out_edges[e.source].push_back(e);
    // The mirrored edge has the same index and data with its ends swapped, so a visitor can tell
    // that both are one edge. A self-loop lands twice in the same list.
    if (undirected) out_edges[e.target].push_back({e.index, e.target, e.source, e.data});
  }
}

// One search object covers all roots, so a vertex reached from an earlier root is not white any
// more and does not become a root itself.
void graph_t::depth_first_search(visitor_t& visitor) const {
  search_t search(*this, visitor);
  for (vertex_t v = 0; v < static_cast<vertex_t>(vertex_count); ++v) {
    if (!search.white_at(v)) continue;
    visitor.start_vertex(v, *this);
    search.depth_first_visit(v);
  }
}

void graph_t::depth_first_search(vertex_t start, visitor_t& visitor) const {
  vertex_check(*this, start);
  search_t search(*this, visitor);
  visitor.start_vertex(start, *this);
  search.depth_first_visit(start);
}

void graph_t::depth_first_search(const std::vector<vertex_t>& starts, visitor_t& visitor) const {
  vertices_check(*this, starts);
  search_t search(*this, visitor);
  // All starts are announced before the first visit, so a visitor knows the full set in time. A
  // start that an earlier one reaches is announced but not visited a second time.
  for (vertex_t s : starts) visitor.start_vertex(s, *this);
  for (vertex_t s : starts)
    if (search.white_at(s)) search.depth_first_visit(s);
}

void graph_t::breadth_first_search(vertex_t source, visitor_t& visitor) const {
  breadth_first_search(std::vector<vertex_t>{source}, visitor);
}

void graph_t::breadth_first_search(const std::vector<vertex_t>& sources, visitor_t& visitor) const {
  vertices_check(*this, sources);
  search_t search(*this, visitor);
  search.queue_visit(sources, false);
}

// Vertices are discovered when queued but expanded last-in first-out: with edges 0->1 and 0->2,
// the discovery order is 0, 1, 2 and the finishing order is 0, 2, 1.
void graph_t::stack_search(visitor_t& visitor) const {
  search_t search(*this, visitor);
  for (vertex_t v = 0; v < static_cast<vertex_t>(vertex_count); ++v)
    if (search.white_at(v)) search.queue_visit({v}, true);
}

void edge_map_index_fail(std::int64_t index) {
  throw exception_t("edge_map_t::[] -- index %d out-of-range\n", static_cast<std::int32_t>(index));
}

void vertex_map_index_fail(std::int64_t index) {
  throw exception_t("vertex_map_t::[] -- %d is out-of-range", static_cast<std::int32_t>(index));
}

}  // namespace ox::graph
