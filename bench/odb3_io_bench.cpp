// Object database files: the 100,000-instance, eight-member database of the in-memory benchmark
// stored to and restored from the binary format. Storing runs against plain buffered writing of
// the same bytes in the same run (MB/s of both and their time ratio); it includes the sync and
// rename that make a save safe, and plain_sync_MBps shows plain writing with the same sync.
// Restoring runs against one fread of the whole file in alternating rounds (bench_rounds.h), with
// the median ratios of wall-clock and thread processor times (target: within 8x), and the page
// faults of a restore (none once the process has made and freed its first).
#include <benchmark/benchmark.h>

#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "bench_rounds.h"
#include "bench_smoke.h"
#include "odb3/class.h"
#include "odb3/context.h"
#include "odb3/instance.h"
#include "odb3/restore.h"
#include "odb3/store.h"
#include "odb3/table.h"
#include "odb3_item_schema.h"

namespace {

const int instance_count = bench::sized(100000, 2000);
using clock_type = std::chrono::steady_clock;

// Page faults of this thread so far: a restore into memory the process has not touched yet pays
// one per page.
long minor_faults() {
  rusage usage;
  ::getrusage(RUSAGE_THREAD, &usage);
  return usage.ru_minflt;
}

double seconds_since(clock_type::time_point start) {
  return std::chrono::duration<double>(clock_type::now() - start).count();
}

struct database_t {
  std::unique_ptr<odb3::context_t> ctx = std::make_unique<odb3::context_t>();
  odb3::class_t* cls = nullptr;
  odb3::instance_set_t items;

  database_t() {
    cls = create_item_class(*ctx);
    ctx->begin_operation("Insert");
    odb3::instance_t* previous = ctx->root;
    for (int n = 0; n < instance_count; ++n) {
      auto* i = insert_item(*ctx, cls, n, previous);
      items.insert(i);
      previous = i;
    }
    ctx->commit_operation();
  }
};

struct folder_t {
  std::filesystem::path path;
  folder_t() {
    std::string pattern = (std::filesystem::temp_directory_path() / "odb3_io_bench_XXXXXX").string();
    if (!::mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp");
    path = pattern;
  }
  ~folder_t() { std::filesystem::remove_all(path); }
};

database_t& database() {
  static database_t db;
  return db;
}

void store(const std::string& file) {
  database_t& db = database();
  odb3::store_bin_t writer(db.ctx.get(), file);
  writer.set_root(db.ctx->root);
  writer.add_instances(db.items);
  writer.store();
}

// Plain buffered writing of the bytes, in pieces of the sizes the store writes (a few bytes each).
double plain_write(const std::string& file, const std::string& bytes, bool sync) {
  const auto start = clock_type::now();
  std::FILE* f = std::fopen(file.c_str(), "wb");
  for (std::size_t at = 0; at < bytes.size(); at += 8) std::fwrite(bytes.data() + at, 1, std::min<std::size_t>(8, bytes.size() - at), f);
  std::fflush(f);
  if (sync) ::fsync(::fileno(f));
  std::fclose(f);
  return seconds_since(start);
}

// One fread of the whole file into a buffer of its size, allocated and touched beforehand so that
// the figure is the read alone.
void plain_read(const std::string& file, std::vector<char>& buffer) {
  const std::size_t size = buffer.size();
  std::FILE* f = std::fopen(file.c_str(), "rb");
  const std::size_t total = std::fread(buffer.data(), 1, size, f);
  std::fclose(f);
  benchmark::DoNotOptimize(buffer.data());
  if (total != size) throw std::runtime_error("short read");
}

std::string slurp(const std::string& file) {
  std::FILE* f = std::fopen(file.c_str(), "rb");
  std::string out;
  std::vector<char> buffer(32768);
  for (std::size_t got; (got = std::fread(buffer.data(), 1, buffer.size(), f)) > 0;) out.append(buffer.data(), got);
  std::fclose(f);
  return out;
}

void report(benchmark::State& state, double bytes, double db_seconds, double plain_seconds, int runs) {
  const double mb = bytes * runs / 1e6;
  state.counters["file_MB"] = bytes / 1e6;
  state.counters["odb3_MBps"] = mb / db_seconds;
  state.counters["plain_MBps"] = mb / plain_seconds;
  state.counters["time_ratio"] = db_seconds / plain_seconds;
  state.SetBytesProcessed(static_cast<std::int64_t>(bytes * runs));
}

void bm_store(benchmark::State& state) {
  database();
  folder_t folder;
  const std::string file = (folder.path / "doc").string();
  const std::string plain = (folder.path / "plain").string();
  double db_seconds = 0, plain_seconds = 0, plain_sync_seconds = 0;
  int runs = 0;
  std::string bytes;
  for (auto _ : state) {
    const auto start = clock_type::now();
    store(file);
    const double s = seconds_since(start);
    state.SetIterationTime(s);
    db_seconds += s;
    if (bytes.empty()) bytes = slurp(file);
    bench::settle_allocator();  // the writer's freed id map is not the plain write's cost
    plain_seconds += plain_write(plain, bytes, false);
    plain_sync_seconds += plain_write(plain, bytes, true);
    ++runs;
  }
  report(state, double(bytes.size()), db_seconds, plain_seconds, runs);
  state.counters["plain_sync_MBps"] = double(bytes.size()) * runs / 1e6 / plain_sync_seconds;
}

void bm_restore(benchmark::State& state) {
  database_t& db = database();
  folder_t folder;
  const std::string file = (folder.path / "doc").string();
  store(file);
  const std::size_t size = std::filesystem::file_size(file);
  std::vector<char> buffer(size, 1);
  bench::rounds_t rounds;
  auto restore_side = [&](bench::rounds_t& r) {
    odb3::instance_set_t out;
    const long faults = minor_faults();
    r.time("odb3", [&] {
      odb3::restore_bin_t reader(db.ctx.get(), file);
      reader.set_root(db.ctx->root);
      reader.load();
      reader.get_instances(out);
    });
    r.note("faults", double(minor_faults() - faults));
    if (out.size() != static_cast<std::size_t>(instance_count)) throw std::runtime_error("lost instances");
    for (auto* i : out) delete i;
  };
  auto read_side = [&](bench::rounds_t& r) {
    r.time("fread", [&] { plain_read(file, buffer); });
  };
  bench::alternate(state, rounds, "odb3", {restore_side, read_side});
  rounds.report_ratio(state, "vs_fread", "odb3", "fread");
  state.counters["file_MB"] = double(size) / 1e6;
  state.counters["faults_per_restore"] = rounds.median_note("faults");
  state.counters["odb3_MBps"] = double(size) / 1e3 / rounds.median_ms("odb3");
  state.counters["fread_MBps"] = double(size) / 1e3 / rounds.median_ms("fread");
}

}  // namespace

BENCHMARK(bm_store)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(bench::iterations(5));
BENCHMARK(bm_restore)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(bench::iterations(11));

BENCHMARK_MAIN();
