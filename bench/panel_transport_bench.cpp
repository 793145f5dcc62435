// The panel transfer against its references, in one run:
// - 12-byte records through a ring in a named mapping, a writer and a reader thread, against
//   boost::lockfree::spsc_queue of the same record with capacity 20 (within 2x);
// - publishing a 1024 x 768 24-bit image through the triple buffer, against a memcpy of its bytes
//   into a shared mapping (within 1.2x), and FlipAndSwapRGB of it (within 2x of that memcpy).
// The ratios come from the *_ratio benchmarks, which alternate each side with its reference in
// rounds (`ring_vs_spsc`, `publish_vs_memcpy`, `flip_vs_memcpy`); the others time each side alone.
#include "bench_rounds.h"
#include "bench_smoke.h"
#include "panels/image_transfer_buffer.h"
#include "panels/ring_buffer.h"
#include "panels/screen_image.h"

#include <benchmark/benchmark.h>
#include <boost/lockfree/spsc_queue.hpp>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace {

const int records_per_batch = bench::sized(100000, 1000);
constexpr std::int32_t image_bytes = 2359296;

std::string unique(const char* stem) { return std::string(stem) + "_bench_" + std::to_string(getpid()); }

// The peer's half of the ring protocol: fill entry W, then publish W + 1 (mod 21). It keeps its
// own index and looks at the reader's again only when the last one it saw leaves no room.
class ring_writer_t {
public:
  explicit ring_writer_t(const std::string& base) : region_(base + "_sharedRegion", 272) {
    base_ = static_cast<unsigned char*>(region_.base());
  }
  void push(const TessinTouchEventInfo_t& record) {
    const std::int32_t next = (write_ + 1) % 21;
    while (next == seen_read_) seen_read_ = read_index();
    std::memcpy(base_ + 12 * write_, &record, 12);
    field(256).store(next, std::memory_order_release);
    write_ = next;
  }

private:
  std::atomic_ref<std::int32_t> field(std::size_t at) { return std::atomic_ref<std::int32_t>(*reinterpret_cast<std::int32_t*>(base_ + at)); }
  std::int32_t read_index() {
    const std::int32_t r = field(260).load(std::memory_order_acquire);
    return r == 21 ? 0 : r;
  }
  NewOrExistingSharedMemoryRegion_t region_;
  unsigned char* base_;
  std::int32_t write_ = 0;
  std::int32_t seen_read_ = 0;
};

// A batch of records through the ring in a named mapping, a writer thread and this one reading.
class ring_side_t {
public:
  ring_side_t() : base_(unique("ring")), ring_(base_), writer_(base_) {}
  void step() {
    std::thread producer([&] {
      for (int i = 0; i < records_per_batch; ++i) writer_.push({3, i, i});
    });
    long long sum = 0;
    for (int got = 0; got < records_per_batch;) {
      const int n = ring_.count();
      for (int k = 0; k < n; ++k) {
        TessinTouchEventInfo_t r;
        ring_.pop(r);
        sum += r.x;
      }
      got += n;
    }
    producer.join();
    benchmark::DoNotOptimize(sum);
  }

private:
  std::string base_;
  InterProcessLockFreeRingBufferReader_T<TessinTouchEventInfo_t> ring_;
  ring_writer_t writer_;
};

// The same batch through the reference queue.
class spsc_side_t {
public:
  void step() {
    std::thread producer([&] {
      for (int i = 0; i < records_per_batch; ++i)
        while (!queue_.push(TessinTouchEventInfo_t{3, i, i})) {
        }
    });
    long long sum = 0;
    for (int got = 0; got < records_per_batch;) {
      TessinTouchEventInfo_t r;
      while (queue_.pop(r)) {
        sum += r.x;
        ++got;
      }
    }
    producer.join();
    benchmark::DoNotOptimize(sum);
  }

private:
  boost::lockfree::spsc_queue<TessinTouchEventInfo_t, boost::lockfree::capacity<20>> queue_;
};

// One side alone, for its own rate: each step moves range(0) records or range(1) bytes.
template <class Side>
void BM_alone(benchmark::State& state) {
  Side side;
  for (auto _ : state) side.step();
  if (state.range(0)) state.SetItemsProcessed(state.iterations() * state.range(0));
  if (state.range(1)) state.SetBytesProcessed(state.iterations() * state.range(1));
}

void BM_ring_to_spsc_ratio(benchmark::State& state) {
  ring_side_t ring;
  spsc_side_t queue;
  ring.step();  // the mapping's pages and the threads' first start outside the timings
  queue.step();
  bench::rounds_t rounds;
  bench::alternate(state, rounds, "ring",
                   {[&](bench::rounds_t& r) { r.time("ring", [&] { ring.step(); }); },
                    [&](bench::rounds_t& r) { r.time("spsc", [&] { queue.step(); }); }});
  rounds.report_ratio(state, "ring_vs_spsc", "ring", "spsc");
  state.SetItemsProcessed(state.iterations() * records_per_batch);
}

const std::vector<unsigned char>& page_image() {
  static const std::vector<unsigned char> image = [] {
    std::vector<unsigned char> v(image_bytes);
    for (std::size_t i = 0; i < v.size(); ++i) v[i] = static_cast<unsigned char>(i * 7 + (i >> 12));
    return v;
  }();
  return image;
}

// A send as the mobile-display handler makes it, with the image already rendered.
class publish_side_t {
public:
  void step() {
    auto* slot = writer_.acquire_slot();
    slot->descriptor.writing = 1;
    std::memcpy(slot->data, page_image().data(), image_bytes);
    slot->descriptor.sequence = sequence_++;
    slot->descriptor.page_index = 0;
    slot->descriptor.writing = 0;
    writer_.publish();
    benchmark::ClobberMemory();
  }

private:
  mobile_display::ImageWriter_T<image_bytes> writer_{unique("image")};
  std::int32_t sequence_ = 0;
};

// The reference: the image's bytes copied into a shared mapping, taking turns between two places
// as the writer does while a reader holds the third slot.
class memcpy_side_t {
public:
  void step() {
    std::memcpy(static_cast<unsigned char*>(region_.base()) + (turn_ ^= 1) * image_bytes, page_image().data(), image_bytes);
    benchmark::ClobberMemory();
  }

private:
  NewOrExistingSharedMemoryRegion_t region_{unique("copy"), 2 * image_bytes};
  int turn_ = 0;
};

class flip_side_t {
public:
  flip_side_t() { std::memcpy(region_.base(), page_image().data(), image_bytes); }
  void step() {
    FlipAndSwapRGB(screen_, static_cast<unsigned char*>(region_.base()));
    benchmark::ClobberMemory();
  }

private:
  const MobileDisplayDimensions_IPad_1024x768_Landscape_t screen_;
  NewOrExistingSharedMemoryRegion_t region_{unique("flip"), image_bytes};
};

// Publishing and the colour swap against the copy, alternated in rounds of a few images each.
void BM_image_to_memcpy_ratio(benchmark::State& state) {
  const int per_round = bench::sized(20, 1);
  publish_side_t publish;
  memcpy_side_t copy;
  flip_side_t flip;
  auto repeat = [per_round](auto& side) {
    return [&side, per_round] {
      for (int i = 0; i < per_round; ++i) side.step();
    };
  };
  publish.step();  // the mappings' pages touched outside the timings
  copy.step();
  copy.step();
  flip.step();
  bench::rounds_t rounds;
  bench::alternate(state, rounds, "publish",
                   {[&](bench::rounds_t& r) { r.time("publish", repeat(publish)); },
                    [&](bench::rounds_t& r) { r.time("memcpy", repeat(copy)); },
                    [&](bench::rounds_t& r) { r.time("flip", repeat(flip)); }});
  rounds.report_ratio(state, "publish_vs_memcpy", "publish", "memcpy");
  rounds.report_ratio(state, "flip_vs_memcpy", "flip", "memcpy");
  state.SetBytesProcessed(state.iterations() * per_round * image_bytes);
}

}  // namespace

BENCHMARK_TEMPLATE(BM_alone, ring_side_t)->Args({records_per_batch, 0})->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_TEMPLATE(BM_alone, spsc_side_t)->Args({records_per_batch, 0})->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_TEMPLATE(BM_alone, publish_side_t)->Args({0, image_bytes})->Unit(benchmark::kMicrosecond);
BENCHMARK_TEMPLATE(BM_alone, memcpy_side_t)->Args({0, image_bytes})->Unit(benchmark::kMicrosecond);
BENCHMARK_TEMPLATE(BM_alone, flip_side_t)->Args({0, image_bytes})->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ring_to_spsc_ratio)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(bench::iterations(30));
BENCHMARK(BM_image_to_memcpy_ratio)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(bench::iterations(30));
BENCHMARK_MAIN();
