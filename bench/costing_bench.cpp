// Costing devices over the compiler's data set: the code generator's objects of 10,000 devices of
// the data set's types, spread over a few values of the properties their costs depend on, against
// copying their cached allocations and counters as often.
//   - bm_costing_ratio: one pass of device_ti_create over every device (project) and one pass
//     copying, per device, the allocations, shared allocations and counters its type and key
//     were costed to (reference), alternated in one iteration; medians of the per-round ratio
//     (project / reference), wall-clock and processor time. Counters "cold_ms" (the first pass,
//     which reads the files and runs the scripts) and "keys" (type and key combinations).
// The data set is copied to a scratch folder and removed after the first pass, so any file read
// or script run in a timed pass fails the benchmark.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "bench_rounds.h"
#include "bench_smoke.h"
#include "ox/exception.h"
#include "ox/msxml.h"
#include "ox/pdd/model.h"
#include "ox/pte/descriptors.h"
#include "ox/pte/pte_api.h"
#include "plat/com.h"

namespace {

using ox::pdd::device_t;

const int device_count = bench::sized(10000, 200);

// Type and the key properties (name:type=value) of each kind of device the design cycles through.
struct kind_t {
  const char* type;
  std::vector<const char*> properties;
};

const std::vector<kind_t>& kinds() {
  static const std::vector<kind_t> k = {
      {"gain", {}},
      {"mixer_2x1", {}},
      {"mixer_3x2", {"combiner:boolean=0"}},
      {"mixer_3x2", {"combiner:boolean=1"}},
      {"programme_mixer", {"combiner:boolean=1"}},
      {"lookahead_limiter", {}},
      {"delay_vector", {"channel_count:int=2"}},
      {"delay_vector", {"channel_count:int=8"}},
      {"delay_alignment", {"delay:int=3"}},
      {"delay_alignment", {"delay:int=12"}},
      {"router_NxM_basic", {"input_count:positive_int=2", "output_count:positive_int=3"}},
      {"router_NxM_basic", {"input_count:positive_int=4", "output_count:positive_int=4"}},
      {"decimator_2to1", {"sample_rate_ratio:float=0.5"}},
      {"spectrum_analyser", {"device_sample_rate:frequency=48000"}},
      {"transmitter_external_port", {"channel_count:int=2"}},
      {"transmitter_external_port", {"channel_count:int=16"}},
      {"receiver_external_port", {"channel_count:int=16"}},
      {"probe_signal", {}},
  };
  return k;
}

ox::pdd::properties_t system_properties() {
  ox::pdd::properties_t p;
  p.property_set("sample_rate", "48000", "frequency", "");
  p.property_set("vector_size", "8", "int", "");
  p.property_set("frame_rate", "30", "int", "");
  p.property_set("interconnect", "KLOR", "string", "");
  p.property_set("security_level", "1", "int", "");
  p.property_set("dsp_instrument", "0", "boolean", "");
  p.property_set("dsp_keep_files", "0", "boolean", "");
  return p;
}

// What one device was costed to, as the reference copies it.
struct costs_t {
  ox::pte::allocation_map_t allocations;
  ox::pte::shared_allocation_map_t shared;
  ox::pte::cycles_t cycles;
};

class costing_setup_t {
 public:
  costing_setup_t() : scratch_(std::filesystem::temp_directory_path() / ("costing_bench_" + std::to_string(::getpid()))) {
    std::filesystem::create_directories(scratch_);
    std::filesystem::copy(OX_DATA_DIR, scratch_, std::filesystem::copy_options::recursive);
    ox::pte::descriptor_registry().reset();
    ox::msxml::create_dom_document(environment_);
    const std::string data = scratch_.string() + "/";
    const std::string xml = "<environment><path_base value='" + data + "base/'/><path_product value='" + data +
                            "product/'/><path_devices value='" + data +
                            "devices/'/><path_project value='./'/><project_name value='bench'/>"
                            "<path_targets value='targets/'/></environment>";
    if (environment_->loadXML(_bstr_t(xml.c_str())) != VARIANT_TRUE) throw ox::exception_t("environment does not load");
    facade = std::make_unique<ox::pte::pte_api_t>(properties_, environment_->GetdocumentElement());

    for (int n = 0; n < device_count; ++n) {
      const std::size_t kind = static_cast<std::size_t>(n) % kinds().size();
      auto& d = *devices.emplace_back(std::make_unique<device_t>());
      d.family = "vorn_dsp";
      d.type = kinds()[kind].type;
      d.ruid = "D" + std::to_string(n);
      d.name = d.type + "_" + d.ruid;
      for (const char* text : kinds()[kind].properties) {
        const std::string word(text);
        const auto colon = word.find(':'), eq = word.find('=');
        d.property_set(word.substr(0, colon), word.substr(eq + 1), word.substr(colon + 1, eq - colon - 1), "");
      }
      // A property no cost depends on, different for every device.
      d.property_set("label", "device " + std::to_string(n), "string", "");
    }
  }
  ~costing_setup_t() {
    devices.clear();
    facade.reset();
    ox::pte::descriptor_registry().reset();
    std::error_code ignored;
    std::filesystem::remove_all(scratch_, ignored);
  }

  // Costs every device, reading the data set for the first of each type and key, then removes the
  // data set; keeps what the first device of each kind was costed to.
  double cold_pass() {
    const bench::sample_t s = bench::timed([&] {
      for (auto& d : devices) facade->device_ti_create(*d);
    });
    for (std::size_t kind = 0; kind < kinds().size(); ++kind) {
      const ox::pte::device_ti_t& ti = *devices[kind]->device_ti;
      reference.push_back({ti.allocations, ti.shared_allocations, ti.cycles});
    }
    std::filesystem::remove_all(scratch_);
    return s.wall;
  }

  com_scope_t com;
  std::vector<std::unique_ptr<device_t>> devices;
  std::unique_ptr<ox::pte::pte_api_t> facade;
  std::vector<costs_t> reference;  // per kind

 private:
  std::filesystem::path scratch_;
  ox::pdd::properties_t properties_ = system_properties();
  MSXML2::IXMLDOMDocument2Ptr environment_;
};

void bm_costing_ratio(benchmark::State& state) {
  costing_setup_t setup;
  double cold = 0;
  try {
    cold = setup.cold_pass();
  } catch (const std::exception& e) {
    state.SkipWithError(e.what());
    return;
  }
  bench::rounds_t rounds;
  std::string failure;
  auto project = [&](bench::rounds_t& r) {
    r.time("project", [&] {
      try {
        for (auto& d : setup.devices) setup.facade->device_ti_create(*d);
      } catch (const std::exception& e) {
        failure = e.what();
      }
    });
    for (auto& d : setup.devices) setup.facade->device_ti_destroy(*d);
  };
  auto reference = [&](bench::rounds_t& r) {
    std::vector<costs_t> copies;
    copies.reserve(setup.devices.size());
    r.time("reference", [&] {
      for (std::size_t n = 0; n < setup.devices.size(); ++n)
        copies.push_back(setup.reference[n % setup.reference.size()]);
      benchmark::DoNotOptimize(copies.data());
    });
  };
  bench::alternate(state, rounds, "project", {project, reference});
  if (!failure.empty()) {
    state.SkipWithError(("a timed pass read the data set: " + failure).c_str());
    return;
  }
  rounds.report_ratio(state, "ratio", "project", "reference");
  rounds.report_ms(state, "project");
  rounds.report_ms(state, "reference");
  state.counters["cold_ms"] = 1000 * cold;
  state.counters["devices"] = device_count;
  state.counters["keys"] = static_cast<double>(kinds().size());
}
BENCHMARK(bm_costing_ratio)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(bench::iterations(15));

}  // namespace

BENCHMARK_MAIN();
