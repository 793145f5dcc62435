// Object database: 100,000 instances of an eight-member class inserted in one operation, one
// member of each changed in a second operation, that change undone and redone, and lookups by an
// index. Each benchmark reports the time per instance; the insert also reports the heap bytes per
// instance against the raw size of its member values.
#include <benchmark/benchmark.h>

#include <malloc.h>

#include <chrono>
#include <memory>
#include <string>

#include "odb3/class.h"
#include "odb3/context.h"
#include "odb3/instance.h"
#include "odb3/table.h"
#include "odb3_item_schema.h"
#include "odb3/undo.h"

namespace {

constexpr int instance_count = 100000;

using clock_type = std::chrono::steady_clock;

struct database_t {
  std::unique_ptr<odb3::context_t> ctx = std::make_unique<odb3::context_t>();
  odb3::class_t* cls = nullptr;
  std::vector<odb3::instance_t*> items;

  database_t() {
    cls = create_item_class(*ctx);
  }

  void insert_all() {
    ctx->begin_operation("Insert");
    items.reserve(instance_count);
    for (int n = 0; n < instance_count; ++n) {
      auto* i = insert_item(*ctx, cls, n, items.empty() ? ctx->root : items.back());
      items.push_back(i);
    }
    ctx->commit_operation();
  }

  void change_all() {
    ctx->begin_operation("Change");
    for (auto* i : items) i->set("count", odb3::value_t(i->get_int("count") + 1));
    ctx->commit_operation();
  }
};

double seconds_since(clock_type::time_point start) {
  return std::chrono::duration<double>(clock_type::now() - start).count();
}

void report(benchmark::State& state, double total_seconds, int iterations) {
  state.counters["ns_per_instance"] = total_seconds * 1e9 / (double(iterations) * instance_count);
  state.SetItemsProcessed(std::int64_t(iterations) * instance_count);
}

void bm_insert_and_commit(benchmark::State& state) {
  double total = 0;
  int runs = 0;
  double bytes = 0;
  for (auto _ : state) {
    database_t db;
    const std::size_t before = mallinfo2().uordblks;
    const auto start = clock_type::now();
    db.insert_all();
    const double s = seconds_since(start);
    bytes = double(mallinfo2().uordblks - before) / instance_count;
    state.SetIterationTime(s);
    total += s;
    ++runs;
  }
  report(state, total, runs);
  // Heap per instance, everything included: storage block, instance, table and index entries,
  // registry entries and the undo step that inserted it.
  state.counters["heap_bytes_per_instance"] = bytes;
  state.counters["raw_value_bytes"] = 3 * 4 + 8 + 2 * double(item_text_length) + 2 * double(sizeof(void*));
  database_t probe;
  state.counters["storage_block_bytes"] = probe.cls->size;
}

void bm_change_and_commit(benchmark::State& state) {
  double total = 0;
  int runs = 0;
  for (auto _ : state) {
    database_t db;
    db.insert_all();
    const auto start = clock_type::now();
    db.change_all();
    const double s = seconds_since(start);
    state.SetIterationTime(s);
    total += s;
    ++runs;
  }
  report(state, total, runs);
}

void bm_undo_change(benchmark::State& state) {
  double total = 0;
  int runs = 0;
  for (auto _ : state) {
    database_t db;
    db.insert_all();
    db.change_all();
    const auto start = clock_type::now();
    db.ctx->undo();
    const double s = seconds_since(start);
    state.SetIterationTime(s);
    total += s;
    ++runs;
  }
  report(state, total, runs);
}

void bm_redo_change(benchmark::State& state) {
  double total = 0;
  int runs = 0;
  for (auto _ : state) {
    database_t db;
    db.insert_all();
    db.change_all();
    db.ctx->undo();
    const auto start = clock_type::now();
    db.ctx->redo();
    const double s = seconds_since(start);
    state.SetIterationTime(s);
    total += s;
    ++runs;
  }
  report(state, total, runs);
}

void bm_index_lookup(benchmark::State& state) {
  database_t db;
  db.insert_all();
  odb3::instance_list_t out;
  out.reserve(4);
  double total = 0;
  int runs = 0;
  for (auto _ : state) {
    const auto start = clock_type::now();
    for (int n = 0; n < instance_count; ++n) {
      out.clear();
      db.ctx->find_equal("item", "key", n, out);
      benchmark::DoNotOptimize(out.data());
    }
    const double s = seconds_since(start);
    state.SetIterationTime(s);
    total += s;
    ++runs;
  }
  report(state, total, runs);
}

}  // namespace

BENCHMARK(bm_insert_and_commit)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(bm_change_and_commit)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(bm_undo_change)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(bm_redo_change)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(bm_index_lookup)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

BENCHMARK_MAIN();
