// The control table at the largest placement (72,000 controls): create and look up every pruid
// against a std::unordered_map<std::string, int> filled and probed with the same keys, in
// alternating rounds (bench_rounds.h); then the rate of 16 threads working records under their
// stripe locks while one thread walks the table with next, as the polling threads do.
#include "bench_rounds.h"
#include "bench_smoke.h"

#include "oxcman/control_info.h"

#include <atomic>
#include <random>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

namespace {

using oxcman::control_info_manager_t;
using oxcman::control_info_t;

const int record_count = bench::sized(72000, 1200);

const std::vector<std::string>& keys() {
  static const std::vector<std::string> k = [] {
    std::vector<std::string> v;
    v.reserve(record_count);
    for (int i = 0; i < record_count; ++i) v.push_back(oxcman::make_pruid(1000 + i / 120, "ctl_" + std::to_string(i % 120)));
    return v;
  }();
  return k;
}

void bm_create_lookup(benchmark::State& state) {
  const auto& k = keys();
  bench::rounds_t rounds;
  control_info_manager_t table;
  std::unordered_map<std::string, int> map;
  auto ours = [&](bench::rounds_t& r) {
    r.time("create", [&] {
      table.reset(record_count);
      for (const std::string& key : k) table.create(key);
    });
    std::int64_t sum = 0;
    r.time("lookup", [&] {
      for (const std::string& key : k) sum += table.lookup(key)->index;
    });
    benchmark::DoNotOptimize(sum);
    table.clear();
  };
  auto reference = [&](bench::rounds_t& r) {
    r.time("map_create", [&] {
      map.clear();
      map.rehash(0);
      int i = 1;
      for (const std::string& key : k) map.emplace(key, i++);
    });
    std::int64_t sum = 0;
    r.time("map_lookup", [&] {
      for (const std::string& key : k) sum += map.find(key)->second;
    });
    benchmark::DoNotOptimize(sum);
    map.clear();
  };
  bench::alternate(state, rounds, "lookup", {ours, reference});
  rounds.report_ratio(state, "create_vs_map", "create", "map_create");
  rounds.report_ratio(state, "lookup_vs_map", "lookup", "map_lookup");
  rounds.report_ms(state, "create");
  rounds.report_ms(state, "lookup");
}

// 16 workers each take random records by index and change their outgoing fields under the
// record's stripe lock; one walker goes round with next, reading delivery states under the lock.
void bm_striped_work(benchmark::State& state) {
  const auto& k = keys();
  control_info_manager_t table;
  table.reset(record_count);
  for (const std::string& key : k) table.create(key);
  constexpr int workers = 16;
  const int operations_each = bench::sized(100000, 1000);
  for (auto _ : state) {
    std::atomic<bool> done{false};
    std::atomic<std::int64_t> walked{0};
    const auto start = std::chrono::steady_clock::now();
    std::thread walker([&] {
      std::int64_t n = 0, delivered = 0;
      while (!done.load(std::memory_order_relaxed)) {
        control_info_t* r = table.next();
        auto& lock = oxcman::control_lock(*r);
        lock.enter();
        delivered += r->delivery_state;
        lock.leave();
        ++n;
      }
      walked = n;
      benchmark::DoNotOptimize(delivered);
    });
    std::vector<std::thread> threads;
    for (int t = 0; t < workers; ++t) {
      threads.emplace_back([&, t] {
        std::mt19937 random(t);
        std::uniform_int_distribution<int> index(1, record_count);
        for (int i = 0; i < operations_each; ++i) {
          control_info_t* r = table.get(index(random));
          auto& lock = oxcman::control_lock(*r);
          lock.enter();
          r->outgoing_position = float(i);
          r->outgoing_kind = 2;
          r->delivery_state = i & 1;
          lock.leave();
        }
      });
    }
    for (auto& t : threads) t.join();
    done = true;
    walker.join();
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    state.SetIterationTime(seconds);
    state.counters["worker_ops_per_s"] = workers * double(operations_each) / seconds;
    state.counters["walk_steps_per_s"] = double(walked.load()) / seconds;
  }
  state.counters["load"] = bench::load_average();
}

}  // namespace

BENCHMARK(bm_create_lookup)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(bench::iterations(9));
BENCHMARK(bm_striped_work)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(bench::iterations(3));

BENCHMARK_MAIN();
