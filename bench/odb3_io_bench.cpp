// Object database files: the 100,000-instance, eight-member database of the in-memory benchmark
// stored to and restored from the binary format, each against plain buffered file I/O of the same
// number of bytes in the same run. Counters: MB/s of the database path and of plain I/O, and their
// time ratio. Storing includes the sync and rename that make a save safe; plain_sync_MBps shows
// plain writing with the same sync, for comparison. Restoring also reports the ratio of thread CPU
// times, which a busy machine disturbs less than the wall-clock ratio.
#include <benchmark/benchmark.h>

#include <time.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "odb3/class.h"
#include "odb3/context.h"
#include "odb3/instance.h"
#include "odb3/restore.h"
#include "odb3/store.h"
#include "odb3/table.h"
#include "odb3_item_schema.h"

namespace {

constexpr int instance_count = 100000;
using clock_type = std::chrono::steady_clock;

double seconds_since(clock_type::time_point start) {
  return std::chrono::duration<double>(clock_type::now() - start).count();
}

double thread_cpu_seconds() {
  timespec ts;
  ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return double(ts.tv_sec) + double(ts.tv_nsec) / 1e9;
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

// Has glibc merge the blocks freed so far (it does at a large request), outside any timing.
void settle_allocator() {
  std::vector<char> large(1 << 16);
  benchmark::DoNotOptimize(large.data());
}

double plain_read(const std::string& file, std::size_t size) {
  const auto start = clock_type::now();
  std::FILE* f = std::fopen(file.c_str(), "rb");
  std::vector<char> buffer(32768);
  std::size_t total = 0;
  for (std::size_t got; (got = std::fread(buffer.data(), 1, buffer.size(), f)) > 0;) total += got;
  std::fclose(f);
  benchmark::DoNotOptimize(total);
  if (total != size) throw std::runtime_error("short read");
  return seconds_since(start);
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
    settle_allocator();  // the writer's freed id map is not the plain write's cost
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
  double db_seconds = 0, plain_seconds = 0, db_cpu = 0, plain_cpu = 0;
  int runs = 0;
  for (auto _ : state) {
    odb3::instance_set_t out;
    const double cpu_start = thread_cpu_seconds();
    const auto start = clock_type::now();
    {
      odb3::restore_bin_t reader(db.ctx.get(), file);
      reader.set_root(db.ctx->root);
      reader.load();
      reader.get_instances(out);
    }
    const double s = seconds_since(start);
    db_cpu += thread_cpu_seconds() - cpu_start;
    state.SetIterationTime(s);
    db_seconds += s;
    if (out.size() != static_cast<std::size_t>(instance_count)) throw std::runtime_error("lost instances");
    // The set is freed after the plain read: glibc merges freed small blocks at the next large
    // request, which would otherwise be the read's buffer, charging the read for the database's
    // cleanup. The next restore, whose buffer is that request, pays for it instead.
    const double plain_cpu_start = thread_cpu_seconds();
    plain_seconds += plain_read(file, size);
    plain_cpu += thread_cpu_seconds() - plain_cpu_start;
    for (auto* i : out) delete i;
    ++runs;
  }
  report(state, double(size), db_seconds, plain_seconds, runs);
  state.counters["cpu_ratio"] = db_cpu / plain_cpu;
}

}  // namespace

BENCHMARK(bm_store)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(bm_restore)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

BENCHMARK_MAIN();
