// The placement stage over generated designs (chained_design.h) of 1,000 and 10,000 devices in
// units of 60 chained gains, of which a chip takes about 20.
//   - bm_placement_scaling: vorn_system_ci_t::place on a fresh copy of each design, the two sizes
//     alternating in rounds (bench_rounds.h). Counters "us_per_device_1000" and "..._10000"
//     (medians, wall-clock), "per_device_10000_vs_1000" (median over rounds of the per-device ratio,
//     wall-clock and processor; the aim is at most 1.5) and "load".
//   - bm_placement_trials: the unit placers of the 10,000-device design run one by one, counting
//     their trial fits: "trials_per_device" against "trial_bound", 6 x (log2 of the largest group + 1).
// The progress line goes to a discarded stream while the stage runs.
#include <benchmark/benchmark.h>

#include <cmath>
#include <iostream>
#include <memory>
#include <ostream>
#include <streambuf>
#include <string>

#include "bench_rounds.h"
#include "bench_smoke.h"
#include "chained_design.h"
#include "ox/pdd/placement.h"

namespace {

constexpr int per_unit = 60;

class discard_t : public std::streambuf {
 protected:
  int overflow(int c) override { return c == traits_type::eof() ? 0 : c; }
  std::streamsize xsputn(const char*, std::streamsize n) override { return n; }
};

// Standard output discarded for the life of the object.
class quiet_t {
 public:
  quiet_t() : previous_(std::cout.rdbuf(&sink_)) {}
  ~quiet_t() { std::cout.rdbuf(previous_); }

 private:
  discard_t sink_;
  std::streambuf* previous_;
};

// Fails the benchmark unless every gain landed on a chip.
bool all_placed(const ox::pdd::vorn_system_ci_t& system) {
  for (const auto& record : system.devices)
    if (record->device->family == "vorn_dsp" && !record->device->dsp) return false;
  return true;
}

void bm_placement_scaling(benchmark::State& state) {
  bench::rounds_t rounds;
  bool placed = true;
  auto side = [&](int devices) {
    return [&placed, devices](bench::rounds_t& r) {
      auto design = std::make_unique<bench::chained_system_t>(bench::sized(devices, devices / 50), per_unit);
      {
        quiet_t quiet;
        r.time(std::to_string(devices), [&] { design->system.place(); });
      }
      placed = placed && all_placed(design->system);
    };
  };
  bench::alternate(state, rounds, "10000", {side(1000), side(10000)});
  if (!placed) state.SkipWithError("a device stayed unplaced");
  state.counters["us_per_device_1000"] = 1000 * rounds.median_ms("1000") / 1000;
  state.counters["us_per_device_10000"] = 1000 * rounds.median_ms("10000") / 10000;
  rounds.report_ratio(state, "per_device_10000_vs_1000", "10000", "1000", 0.1);
}
BENCHMARK(bm_placement_scaling)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(bench::iterations(7));

void bm_placement_trials(benchmark::State& state) {
  std::uint64_t trials = 0;
  std::size_t devices = 0;
  for (auto _ : state) {
    bench::chained_system_t design(bench::sized(10000, 200), per_unit);
    ox::pdd::vorn_system_ci_t& system = design.system;
    quiet_t quiet;
    system.roles_assign();
    system.roles_propagate();
    trials = 0;
    devices = 0;
    for (const auto& [role, unit] : system.roles_get()) {
      ox::pdd::vorn_placer_t placer(*unit, system, true, 0);
      placer.place();
      trials += placer.trials;
      devices += placer.devices.size();
    }
    if (!all_placed(system)) state.SkipWithError("a device stayed unplaced");
  }
  state.counters["devices"] = static_cast<double>(devices);
  state.counters["trials_per_device"] = static_cast<double>(trials) / static_cast<double>(devices);
  state.counters["trial_bound"] = 6 * (std::log2(static_cast<double>(per_unit)) + 1);
}
BENCHMARK(bm_placement_trials)->Unit(benchmark::kMillisecond)->Iterations(bench::iterations(1));

}  // namespace

BENCHMARK_MAIN();
