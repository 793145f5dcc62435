// The fit test of one chip with 10, 100 and 1,000 costed devices on chip A of a unit: the project
// side reloads the unit's shared map and runs dsp_memory_allocate, then vorn_ci_t::cycles_fit; the reference side adds the bytes of
// the same allocations (each device's own and shared tables, the chip's own) into a std::map by
// the name of their first candidate segment, with the same code-generator calls to reach them.
// Each device has two allocations of its own and shares one of ten tables with the other devices
// of its type, as instances of one algorithm do.
// Counters: processor milliseconds of each side and their ratio (project / reference); run with
// --benchmark_repetitions to get medians.
#include "bench_smoke.h"
#include <benchmark/benchmark.h>

#include <ctime>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "ox/exception.h"
#include "ox/pdd/assignment.h"
#include "ox/pdd/dsp_memory.h"
#include "ox/pdd/system.h"
#include "ox/pte/descriptors.h"
#include "plat/com.h"

namespace {

using namespace ox::pdd;

constexpr int type_count = 10;

ox::pte::mem_allocation_t allocation(std::int32_t words, const char* segment) {
  ox::pte::mem_allocation_t out;
  out.words = words;
  out.candidates.push_back(ox::pte::segment_desc_get(segment));
  return out;
}

// Costs by item, found by address.
class costs_t : public code_generator_if {
 public:
  void vorn_ti_create(vorn_t&) override {}
  void vorn_ti_destroy(vorn_t&) override {}
  void device_ti_create(device_t&) override {}
  void device_ti_destroy(device_t&) override {}
  void connection_ti_create(connection_t&) override {}
  void connection_ti_destroy(connection_t&) override {}
  void dsp_ti_create(dsp_t&) override {}
  void dsp_ti_destroy(dsp_t&) override {}
  void generate(vorn_t&, const targets_folder_t&) override {}
  bool delay_get(const port_t&) override { return false; }
  bool annotation_get(const device_t&, std::int32_t, IXMLDOMElement*) override { return false; }
  bool annotation_get(const dsp_t&, std::int32_t, IXMLDOMElement*) override { return false; }
  const std::string& control_symbol_get(const control_t&) override { return symbol_; }
  std::vector<memory_region_t> memory_regions_get() const override { return {}; }

  void cycles_get(const device_t& device, ox::pte::cycles_t& out) override { out = devices_.at(&device).cycles; }
  void cycles_get(const dsp_t&, ox::pte::cycles_t& out) override { out = chip_cycles; }
  ox::pte::allocation_map_t& device_mem_allocations_get(const device_t& device) override {
    return devices_.at(&device).own;
  }
  ox::pte::shared_allocation_map_t& device_shared_allocations_get(const device_t& device) override {
    return devices_.at(&device).shared;
  }
  ox::pte::allocation_map_t& dsp_mem_allocations_get(const dsp_t&) override { return chip_allocations; }
  ox::pte::allocation_map_t& connection_mem_allocations_get(const connection_t&) override { return nets_; }

  void device_cost(const device_t& device, int type) {
    cost_t& cost = devices_[&device];
    cost.cycles.counters = {50, 100, 0, 0, 0, 0};
    cost.own["state"] = allocation(16, "seg_dmda");
    cost.own["params"] = allocation(8, "seg_algo_params_rd_0");
    cost.shared["type_" + std::to_string(type)]["code"] = allocation(200, "seg_pmco");
  }

  ox::pte::cycles_t chip_cycles;
  ox::pte::allocation_map_t chip_allocations{{"kernel", allocation(1000, "seg_pmco")}};

 private:
  struct cost_t {
    ox::pte::cycles_t cycles;
    ox::pte::allocation_map_t own;
    ox::pte::shared_allocation_map_t shared;
  };
  std::unordered_map<const device_t*, cost_t> devices_;
  ox::pte::allocation_map_t nets_;
  std::string symbol_;
};

std::string design_xml(int devices) {
  std::string out =
      "<design><vorn_system_design><device_instances><device_instance ruid='U1'><device_type_identifier>"
      "<family value='info'/><type value='vorn'/></device_type_identifier><properties><property ruid='role' "
      "type='string' value='u' label=''/><property ruid='type' type='string' value='6N' label=''/></properties>"
      "</device_instance>";
  for (int k = 0; k < devices; ++k)
    out += "<device_instance ruid='D" + std::to_string(k) +
           "'><device_type_identifier><family value='vorn_dsp'/><type value='gain'/></device_type_identifier>"
           "<properties/><ports/></device_instance>";
  return out + "</device_instances><connections/></vorn_system_design></design>";
}

// N devices on chip A of unit u, each costed.
class costed_chip_t {
 public:
  explicit costed_chip_t(int devices) {
    ox::pte::descriptor_registry().reset();
    ox::pte::descriptors_register();
    if (system.design_document->loadXML(_bstr_t(design_xml(devices))) != VARIANT_TRUE)
      throw ox::exception_t("dsp fit bench: design does not load");
    system.design_root = system.design_document->GetdocumentElement();
    system.compile_report = std::make_unique<compile_report_t>(system.design_root);
    system.design_load();
    system.roles_load();
    auto costs = std::make_unique<costs_t>();
    costs_ = costs.get();
    system.code_generator = std::move(costs);
    unit = system.role_find("u");
    chip = unit->dsp_cis.front()->chip.get();
    int k = 0;
    for (const auto& record : system.devices) {
      device_ci_role_chip_set(*record, *unit, chip);
      costs_->device_cost(*record->device, k++ % type_count);
    }
  }

  // The unit's map of shared regions is kept and reloaded, as a caller trying many placements may.
  bool fit() {
    shared.descriptors_load();
    const bool memory = dsp_memory_allocate(*chip, *chip, shared, memory_mode_t::trial);
    const bool cycles = unit->cycles_fit(1000000, 3333333);
    return memory && cycles;
  }

  std::size_t bytes_by_segment() {
    std::map<std::string, std::uint32_t> bytes;
    const auto add = [&](const ox::pte::allocation_map_t& table) {
      for (const auto& [name, allocation] : table)
        bytes[allocation.candidates.front().name] +=
            static_cast<std::uint32_t>(allocation.words * allocation.candidates.front().word_bytes);
    };
    for (connection_t* connection : chip->connections_get()) add(costs_->connection_mem_allocations_get(*connection));
    for (device_t* device : chip->devices_get()) {
      add(costs_->device_mem_allocations_get(*device));
      for (const auto& [reference, table] : costs_->device_shared_allocations_get(*device)) add(table);
    }
    add(costs_->dsp_mem_allocations_get(*chip));
    return bytes.size();
  }

  com_scope_t com;
  vorn_system_ci_t system;
  vorn_ci_t* unit = nullptr;
  dsp_t* chip = nullptr;
  ox::pte::mem_map_t shared;

 private:
  costs_t* costs_ = nullptr;
};

// Processor time of this thread: the machine is shared, and waiting for a processor is not the
// code's cost.
double thread_seconds() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + 1e-9 * static_cast<double>(t.tv_nsec);
}

void bm_chip_fit_ratio(benchmark::State& state) {
  costed_chip_t chip(static_cast<int>(state.range(0)));
  double reference = 0, project = 0;
  for (auto _ : state) {
    double start = thread_seconds();
    benchmark::DoNotOptimize(chip.bytes_by_segment());
    reference += thread_seconds() - start;
    start = thread_seconds();
    benchmark::DoNotOptimize(chip.fit());
    project += thread_seconds() - start;
  }
  const auto n = static_cast<double>(state.iterations());
  state.counters["reference_ms"] = 1000 * reference / n;
  state.counters["project_ms"] = 1000 * project / n;
  state.counters["ratio"] = project / reference;
}
BENCHMARK(bm_chip_fit_ratio)->Arg(10)->Arg(100)->Arg(1000)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
