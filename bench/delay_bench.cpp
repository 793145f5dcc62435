// The port and channel graph and delay propagation over a generated design of 10,000 devices:
// blocks of 32 gain devices whose outputs an MLOR send packs onto a 32-channel bus, which an MLOR
// receive unpacks into the next block's gains; neighbouring gains are cross-wired and every
// fourth gain is a combiner, so paths of unequal latency meet.
//   - bm_portch_build: portch_graph_device_add for every device, then
//     portch_graph_connections_add; nanoseconds per vertex.
//   - bm_delay_propagation_ratio: the delay pass's propagation (the depth-first topo_sort of the
//     graph's edges, then the longest and shortest delays along them) against a bare topo_sort
//     of the same edge list, alternated in one iteration; processor milliseconds of each side
//     and their ratio (project / reference). Run with --benchmark_repetitions for medians.
#include <benchmark/benchmark.h>

#include <ctime>
#include <limits>
#include <list>
#include <malloc.h>
#include <memory>
#include <string>
#include <vector>

#include "ox/graph/topo_sort.h"
#include "ox/pdd/code_generator.h"
#include "ox/pdd/delay.h"
#include "ox/pdd/model.h"
#include "ox/pdd/portch_graph.h"

namespace {

using ox::pdd::connection_t;
using ox::pdd::device_t;
using ox::pdd::port_t;

// Freed memory stays with the process, so both sides run on a warm heap.
[[maybe_unused]] const bool heap_kept = [] {
  mallopt(M_MMAP_MAX, 0);
  mallopt(M_TRIM_THRESHOLD, std::numeric_limits<int>::max());
  mallopt(M_TOP_PAD, 1 << 30);
  return true;
}();

constexpr int device_count = 10000;
constexpr int channels = 32;

class generated_design_t {
 public:
  generated_design_t() {
    std::vector<device_t*> previous_outputs;  // the receive device of the block before
    while (static_cast<int>(list.size()) < device_count) {
      const int gains = std::min(channels, device_count - static_cast<int>(list.size()) - 2);
      if (gains <= 0) break;
      std::vector<device_t*> block;
      for (int k = 0; k < gains; ++k) {
        device_t& g = device("gain", "G" + std::to_string(list.size()));
        if (k % 4 == 0) g.property_set("combiner", "1", "bool", "");
        port("in1", "vorn_dsp_audio", "sink", 0, g);
        port("in2", "vorn_dsp_audio", "sink", 1, g);
        port("out", "vorn_dsp_audio", "source", 0, g);
        block.push_back(&g);
      }
      device_t& send = device("transmitter_external_port", "T" + std::to_string(list.size()));
      send.property_set("channel_count", std::to_string(channels), "int", "");
      port("mlor_send", "vorn_dsp_mlor", "source", 0, send);
      for (int k = 0; k < channels; ++k) port("input_" + std::to_string(k + 1), "vorn_dsp_audio", "sink", k, send);
      device_t& receive = device("receiver_external_port", "R" + std::to_string(list.size()));
      receive.property_set("channel_count", std::to_string(channels), "int", "");
      port("mlor_receive", "vorn_dsp_mlor", "sink", 0, receive);
      for (int k = 0; k < channels; ++k)
        port("output_" + std::to_string(k + 1), "vorn_dsp_audio", "source", k, receive);

      // Receive outputs of the block before feed the gains' first inputs.
      for (int k = 0; k < gains && !previous_outputs.empty(); ++k)
        wire(previous_outputs[0]->ports[static_cast<std::size_t>(k + 1)], {block[static_cast<std::size_t>(k)]->ports[0]});
      // Each gain feeds its send input and its neighbour's second input.
      for (int k = 0; k < gains; ++k) {
        std::vector<port_t*> fed = {send.ports[static_cast<std::size_t>(k + 1)]};
        if (k + 1 < gains) fed.push_back(block[static_cast<std::size_t>(k + 1)]->ports[1]);
        wire(block[static_cast<std::size_t>(k)]->ports[2], fed);
      }
      wire(send.ports[0], {receive.ports[0]});
      previous_outputs = {&receive};
    }
  }

  std::vector<device_t*> list;

 private:
  device_t& device(const char* type, const std::string& ruid) {
    auto& d = *devices_.emplace_back(std::make_unique<device_t>());
    d.family = "vorn_dsp";
    d.type = type;
    d.ruid = ruid;
    d.name = std::string(type) + "_" + ruid;
    list.push_back(&d);
    return d;
  }

  void port(const std::string& ruid, const char* domain, const char* type, int index, device_t& d) {
    auto& p = *ports_.emplace_back(std::make_unique<port_t>(&d));
    p.ruid = ruid;
    p.label = ruid;
    p.domain = domain;
    p.type = type;
    p.index = index;
    d.ports.push_back(&p);
  }

  void wire(port_t* source, const std::vector<port_t*>& sinks) {
    auto& c = *connections_.emplace_back(std::make_unique<connection_t>());
    source->connection_set(&c);
    for (port_t* sink : sinks) sink->connection_set(&c);
  }

  std::vector<std::unique_ptr<device_t>> devices_;
  std::vector<std::unique_ptr<port_t>> ports_;
  std::vector<std::unique_ptr<connection_t>> connections_;
};

const generated_design_t& design() {
  static const generated_design_t d;
  return d;
}

ox::pdd::portch_graph_t graph_build(const std::vector<device_t*>& devices) {
  ox::pdd::portch_graph_t graph;
  for (const device_t* d : devices) ox::pdd::portch_graph_device_add(*d, graph);
  for (const device_t* d : devices) ox::pdd::portch_graph_connections_add(*d, graph);
  return graph;
}

// A code generator that only answers delay_get: every second input's signal passes a DMA.
class delay_only_t : public ox::pdd::code_generator_if {
 public:
  void vorn_ti_create(ox::pdd::vorn_t&) override {}
  void vorn_ti_destroy(ox::pdd::vorn_t&) override {}
  void device_ti_create(device_t&) override {}
  void device_ti_destroy(device_t&) override {}
  void connection_ti_create(connection_t&) override {}
  void connection_ti_destroy(connection_t&) override {}
  void generate(ox::pdd::vorn_t&) override {}
  bool delay_get(const port_t& port) override { return port.index == 1; }
  bool annotation_get(const device_t&, std::int32_t, IXMLDOMElement*) override { return false; }
  const std::string& control_symbol_get(const ox::pdd::control_t&) override { return symbol_; }
  std::vector<ox::pdd::memory_region_t> memory_regions_get() const override { return {}; }

 private:
  std::string symbol_;
};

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

void bm_portch_build(benchmark::State& state) {
  const auto& devices = design().list;
  double seconds = 0;
  std::size_t vertices = 0, edges = 0;
  for (auto _ : state) {
    seconds += seconds_of([&] {
      const ox::pdd::portch_graph_t graph = graph_build(devices);
      vertices = static_cast<std::size_t>(graph.vertex_count());
      edges = graph.edges().size();
    });
  }
  state.counters["devices"] = static_cast<double>(devices.size());
  state.counters["vertices"] = static_cast<double>(vertices);
  state.counters["edges"] = static_cast<double>(edges);
  state.counters["ns_per_vertex"] =
      1e9 * seconds / (static_cast<double>(vertices) * static_cast<double>(state.iterations()));
}
BENCHMARK(bm_portch_build)->Unit(benchmark::kMillisecond);

void bm_delay_propagation_ratio(benchmark::State& state) {
  const ox::pdd::portch_graph_t graph = graph_build(design().list);
  delay_only_t code_generator;
  double reference = 0, project = 0;
  std::uint32_t deepest = 0;
  for (auto _ : state) {
    reference += seconds_of([&] {
      std::list<ox::graph::vertex_t> order;
      std::list<ox::graph::edge_t> edges;
      ox::graph::topo_sort(graph.vertex_count(), graph.edges(), order, &edges, false);
      benchmark::DoNotOptimize(edges.size());
    });
    project += seconds_of([&] {
      std::list<ox::graph::vertex_t> order;
      std::list<ox::graph::edge_t> edges;
      ox::graph::topo_sort(graph.vertex_count(), graph.edges(), order, &edges, false);
      const ox::pdd::delay_times_t times(graph, edges, 48000, 8, code_generator);
      deepest = times.longest.empty() ? 0 : *std::max_element(times.longest.begin(), times.longest.end());
    });
  }
  const auto n = static_cast<double>(state.iterations());
  state.counters["reference_ms"] = 1000 * reference / n;
  state.counters["project_ms"] = 1000 * project / n;
  state.counters["ratio"] = project / reference;
  state.counters["longest_delay"] = deepest;
}
BENCHMARK(bm_delay_propagation_ratio)->Unit(benchmark::kMillisecond)->Iterations(20);

}  // namespace

BENCHMARK_MAIN();
