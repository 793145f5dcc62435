// The port and channel graph and delay propagation over a generated design of 10,000 devices:
// blocks of 32 gain devices whose outputs an MLOR send packs onto a 32-channel bus, which an MLOR
// receive unpacks into the next block's gains; neighbouring gains are cross-wired and every
// fourth gain is a combiner, so paths of unequal latency meet.
//   - bm_portch_build: portch_graph_device_add for every device, then
//     portch_graph_connections_add; median nanoseconds per vertex (wall-clock and processor).
//     The harness hands large blocks back between rounds, so this includes first touches of
//     fresh pages; MALLOC_MMAP_MAX_=0 MALLOC_TRIM_THRESHOLD_=4000000000 gives the warm-heap figure.
//   - bm_delay_propagation: the delay pass's propagation (the depth-first topo_sort of the
//     graph's edges, then the longest and shortest delays along them) against a bare topo_sort
//     of the same edge list, alternating in rounds (bench_rounds.h); "vs_topo_sort" is the median
//     ratio propagation / topo_sort, "load" the machine's load average meanwhile.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <list>
#include <memory>
#include <string>
#include <vector>

#include "bench_rounds.h"
#include "bench_smoke.h"
#include "ox/graph/topo_sort.h"
#include "ox/pdd/code_generator.h"
#include "ox/pdd/delay.h"
#include "ox/pdd/model.h"
#include "ox/pdd/portch_graph.h"

namespace {

using ox::pdd::connection_t;
using ox::pdd::device_t;
using ox::pdd::port_t;

const int device_count = bench::sized(10000, 200);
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
  void dsp_ti_create(ox::pdd::dsp_t&) override {}
  void dsp_ti_destroy(ox::pdd::dsp_t&) override {}
  void generate(ox::pdd::vorn_t&, const ox::pdd::targets_folder_t&) override {}
  bool delay_get(const port_t& port) override { return port.index == 1; }
  bool annotation_get(const device_t&, std::int32_t, IXMLDOMElement*) override { return false; }
  bool annotation_get(const ox::pdd::dsp_t&, std::int32_t, IXMLDOMElement*) override { return false; }
  void cycles_get(const device_t&, ox::pte::cycles_t& out) override { out = {}; }
  void cycles_get(const ox::pdd::dsp_t&, ox::pte::cycles_t& out) override { out = {}; }
  ox::pte::allocation_map_t& device_mem_allocations_get(const device_t&) override { return allocations_; }
  ox::pte::shared_allocation_map_t& device_shared_allocations_get(const device_t&) override { return shared_; }
  ox::pte::allocation_map_t& dsp_mem_allocations_get(const ox::pdd::dsp_t&) override { return allocations_; }
  ox::pte::allocation_map_t& connection_mem_allocations_get(const connection_t&) override { return allocations_; }
  const std::string& control_symbol_get(const ox::pdd::control_t&) override { return symbol_; }
  std::vector<ox::pdd::memory_region_t> memory_regions_get() const override { return {}; }

 private:
  std::string symbol_;
  ox::pte::allocation_map_t allocations_;
  ox::pte::shared_allocation_map_t shared_;
};

void bm_portch_build(benchmark::State& state) {
  const auto& devices = design().list;
  bench::rounds_t rounds;
  std::size_t vertices = 0, edges = 0;
  auto build_side = [&](bench::rounds_t& r) {
    std::unique_ptr<ox::pdd::portch_graph_t> graph;
    r.time("build", [&] { graph = std::make_unique<ox::pdd::portch_graph_t>(graph_build(devices)); });
    vertices = static_cast<std::size_t>(graph->vertex_count());
    edges = graph->edges().size();
  };
  bench::alternate(state, rounds, "build", {build_side});
  state.counters["devices"] = static_cast<double>(devices.size());
  state.counters["vertices"] = static_cast<double>(vertices);
  state.counters["edges"] = static_cast<double>(edges);
  state.counters["ns_per_vertex"] = 1e6 * rounds.median_ms("build") / static_cast<double>(vertices);
  state.counters["ns_per_vertex_cpu"] = 1e6 * rounds.median_ms("build", true) / static_cast<double>(vertices);
}
BENCHMARK(bm_portch_build)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(bench::iterations(11));

void bm_delay_propagation(benchmark::State& state) {
  const ox::pdd::portch_graph_t graph = graph_build(design().list);
  delay_only_t code_generator;
  bench::rounds_t rounds;
  std::uint32_t deepest = 0;
  auto sort_side = [&](bench::rounds_t& r) {
    std::list<ox::graph::vertex_t> order;
    std::list<ox::graph::edge_t> edges;
    r.time("topo_sort", [&] { ox::graph::topo_sort(graph.vertex_count(), graph.edges(), order, &edges, false); });
  };
  auto propagation_side = [&](bench::rounds_t& r) {
    std::list<ox::graph::vertex_t> order;
    std::list<ox::graph::edge_t> edges;
    std::unique_ptr<ox::pdd::delay_times_t> times;
    r.time("propagation", [&] {
      ox::graph::topo_sort(graph.vertex_count(), graph.edges(), order, &edges, false);
      ox::pdd::latency_budget_t budget;
      times = std::make_unique<ox::pdd::delay_times_t>(graph, edges, 48000, 8, code_generator, budget);
    });
    deepest = *std::max_element(times->longest.begin(), times->longest.end());
  };
  bench::alternate(state, rounds, "propagation", {propagation_side, sort_side});
  rounds.report_ratio(state, "vs_topo_sort", "propagation", "topo_sort");
  rounds.report_ms(state, "propagation");
  rounds.report_ms(state, "topo_sort");
  state.counters["edges"] = static_cast<double>(graph.edges().size());
  state.counters["longest_delay"] = deepest;
}
BENCHMARK(bm_delay_propagation)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(bench::iterations(21));

}  // namespace

BENCHMARK_MAIN();
