// The graph library over a generated graph of 1,000,000 vertices and 3,000,000 edges, against
// plain iterative code over the same adjacency lists in the same iteration:
//   - depth_first_search with a visitor that does nothing, against a bare depth-first walk of
//     graph_t::out_edges (both over one directed graph built beforehand);
//   - components (which builds its undirected graph and records trees, edge ids and cycles),
//     against building the same undirected graph_t and a bare walk that lists each component's
//     vertices.
// Counters: processor milliseconds of each side and their ratio (project / reference); run with
// --benchmark_repetitions to get medians. The argument picks the graph's shape (see
// generated_edges); components also counts the edges of the cycles it records, which is output
// the bare walk does not produce.
//
// device_graph_t over a generated design of 100,000 devices (two inputs and two outputs each,
// outputs fanning out to nearby inputs, one link in eight over the MLOR bus): nanoseconds per edge.
#include "bench_smoke.h"
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <ctime>
#include <limits>
#include <malloc.h>
#include <memory>
#include <random>
#include <vector>

#include "ox/graph/components.h"
#include "ox/graph/graph.h"
#include "ox/pdd/device_graph.h"
#include "ox/pdd/model.h"

namespace {

using ox::graph::edge_t;
using ox::graph::graph_t;
using ox::graph::vertex_t;

// Freed memory stays with the process, so every iteration runs on a warm heap: on a shared
// virtual machine the first touch of a fresh page costs more than the code under test, and the
// side that happens to get trimmed memory back would pay for it.
[[maybe_unused]] const bool heap_kept = [] {
  mallopt(M_MMAP_MAX, 0);
  mallopt(M_TRIM_THRESHOLD, std::numeric_limits<int>::max());
  mallopt(M_TOP_PAD, 1 << 30);
  return true;
}();

const std::int32_t vertex_count = bench::sized(1000000, 10000);
constexpr std::int32_t edges_per_vertex = 3;

// Shape 0, a design's wiring: a stereo chain (two links from each vertex to the next) with one
// bypass to a vertex among the next sixteen. Shape 1: three links to vertices among the next
// sixteen, whose undirected cycles run longer.
const std::vector<edge_t>& generated_edges(int shape) {
  static std::vector<edge_t> edges[2];
  std::vector<edge_t>& out = edges[shape];
  if (!out.empty()) return out;
  std::mt19937 random(24);
  out.reserve(static_cast<std::size_t>(vertex_count) * edges_per_vertex);
  const auto n = static_cast<vertex_t>(vertex_count);
  for (vertex_t v = 0; v < n; ++v)
    for (int k = 0; k < edges_per_vertex; ++k) {
      const vertex_t step = shape == 0 && k < 2 ? 1 : 1 + random() % 16;
      out.push_back({0, v, std::min(v + step, n - 1), static_cast<std::int32_t>(out.size())});
    }
  return out;
}

const graph_t& directed_graph(int shape) {
  static std::unique_ptr<graph_t> graphs[2];
  if (!graphs[shape]) graphs[shape] = std::make_unique<graph_t>(vertex_count, generated_edges(shape), false);
  return *graphs[shape];
}

// What a hand-written search does: colours, an explicit stack of (vertex, next edge), restarts
// at every white vertex. Returns the number of finished vertices so nothing is optimised away.
std::int64_t plain_dfs(const std::vector<std::vector<edge_t>>& out_edges) {
  const std::size_t n = out_edges.size();
  std::vector<std::uint8_t> colour(n, 0);
  std::vector<std::pair<vertex_t, std::uint32_t>> stack;
  std::int64_t finished = 0;
  for (vertex_t root = 0; root < n; ++root) {
    if (colour[root]) continue;
    colour[root] = 1;
    stack.push_back({root, 0});
    while (!stack.empty()) {
      auto& [v, next] = stack.back();
      const auto& out = out_edges[v];
      if (next == out.size()) {
        colour[v] = 2;
        ++finished;
        stack.pop_back();
        continue;
      }
      const vertex_t t = out[next++].target;
      if (colour[t] == 0) {
        colour[t] = 1;
        stack.push_back({t, 0});
      }
    }
  }
  return finished;
}

// The bare counterpart of components: the same undirected graph, then one vertex list per part.
std::size_t plain_components(const std::vector<edge_t>& edges) {
  const graph_t graph(vertex_count, edges, true);
  std::vector<std::uint8_t> seen(static_cast<std::size_t>(vertex_count), 0);
  std::vector<std::vector<vertex_t>> parts;
  std::vector<std::pair<vertex_t, std::uint32_t>> stack;
  for (vertex_t root = 0; root < static_cast<vertex_t>(vertex_count); ++root) {
    if (seen[root]) continue;
    std::vector<vertex_t>& part = parts.emplace_back();
    seen[root] = 1;
    part.push_back(root);
    stack.push_back({root, 0});
    while (!stack.empty()) {
      auto& [v, next] = stack.back();
      const auto& out = graph.out_edges[v];
      if (next == out.size()) {
        stack.pop_back();
        continue;
      }
      const vertex_t t = out[next++].target;
      if (!seen[t]) {
        seen[t] = 1;
        part.push_back(t);
        stack.push_back({t, 0});
      }
    }
  }
  return parts.size();
}

// Processor time of this thread: the machine is shared, and waiting for a processor is not the
// code's cost.
double thread_seconds() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + 1e-9 * static_cast<double>(t.tv_nsec);
}

template <class F>
double seconds_of(F&& f) {
  const double start = thread_seconds();
  f();
  return thread_seconds() - start;
}

void ratio_report(benchmark::State& state, double reference, double project) {
  const auto n = static_cast<double>(state.iterations());
  state.counters["reference_ms"] = 1000 * reference / n;
  state.counters["project_ms"] = 1000 * project / n;
  state.counters["ratio"] = project / reference;
}

void bm_depth_first_search_ratio(benchmark::State& state) {
  const graph_t& graph = directed_graph(static_cast<int>(state.range(0)));
  ox::graph::visitor_t nothing;
  double reference = 0, project = 0;
  for (auto _ : state) {
    reference += seconds_of([&] { benchmark::DoNotOptimize(plain_dfs(graph.out_edges)); });
    project += seconds_of([&] { graph.depth_first_search(nothing); });
  }
  ratio_report(state, reference, project);
}
BENCHMARK(bm_depth_first_search_ratio)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(bench::iterations(3));

void bm_components_ratio(benchmark::State& state) {
  const std::vector<edge_t>& edges = generated_edges(static_cast<int>(state.range(0)));
  double reference = 0, project = 0;
  std::size_t cycle_edges = 0, parts = 0;
  for (auto _ : state) {
    reference += seconds_of([&] { benchmark::DoNotOptimize(plain_components(edges)); });
    std::vector<ox::graph::component_t> result;
    project += seconds_of([&] { ox::graph::components(vertex_count, edges, result, false); });
    state.PauseTiming();
    parts = result.size();
    cycle_edges = 0;
    for (const auto& part : result)
      for (const auto& cycle : part.cycles) cycle_edges += cycle.size();
    result = {};
    state.ResumeTiming();
  }
  ratio_report(state, reference, project);
  state.counters["components"] = static_cast<double>(parts);
  state.counters["cycle_edges"] = static_cast<double>(cycle_edges);
}
BENCHMARK(bm_components_ratio)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(bench::iterations(3));

// A design of 100,000 devices held in memory as the loader would build it.
class generated_design_t {
 public:
  static inline const int device_count = bench::sized(100000, 2000);

  generated_design_t() {
    std::mt19937 random(7);
    for (int i = 0; i < device_count; ++i) {
      auto& d = *devices_.emplace_back(std::make_unique<ox::pdd::device_t>());
      for (const char* type : {"sink", "sink", "source", "source"}) {
        auto& p = *ports_.emplace_back(std::make_unique<ox::pdd::port_t>(&d));
        p.type = type;
        p.domain = "vorn_dsp_audio";
        d.ports.push_back(&p);
      }
      list.push_back(&d);
    }
    // Each output drives one to three inputs of the following devices.
    for (int i = 0; i < device_count; ++i)
      for (int out = 2; out < 4; ++out) {
        auto& c = *connections_.emplace_back(std::make_unique<ox::pdd::connection_t>());
        ox::pdd::port_t* source = list[static_cast<std::size_t>(i)]->ports[static_cast<std::size_t>(out)];
        if (random() % 8 == 0) source->domain = "vorn_dsp_mlor";
        source->connection_set(&c);
        const int fan = 1 + static_cast<int>(random() % 3);
        for (int k = 0; k < fan; ++k) {
          const int target = (i + 1 + static_cast<int>(random() % 32)) % device_count;
          ox::pdd::port_t* sink = list[static_cast<std::size_t>(target)]->ports[random() % 2];
          if (!sink->connection) sink->connection_set(&c);
        }
      }
  }

  std::vector<ox::pdd::device_t*> list;

 private:
  std::vector<std::unique_ptr<ox::pdd::device_t>> devices_;
  std::vector<std::unique_ptr<ox::pdd::port_t>> ports_;
  std::vector<std::unique_ptr<ox::pdd::connection_t>> connections_;
};

void bm_device_graph(benchmark::State& state) {
  static const generated_design_t design;
  const auto flags = static_cast<std::int32_t>(state.range(0));
  const auto mask = static_cast<std::int32_t>(state.range(1));
  std::size_t edges = 0;
  double seconds = 0;
  for (auto _ : state)
    seconds += seconds_of([&] {
      const ox::pdd::device_graph_t graph(design.list, flags, mask);
      edges = graph.edges.size();
    });
  state.counters["edges"] = static_cast<double>(edges);
  state.counters["ns_per_edge"] = 1e9 * seconds / (static_cast<double>(edges) * static_cast<double>(state.iterations()));
}
BENCHMARK(bm_device_graph)->Args({0, 1})->Args({5, 255})->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
