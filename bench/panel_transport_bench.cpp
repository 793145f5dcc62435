// The panel transfer against its references, in one run:
// - 12-byte records through a ring in a named mapping, a writer and a reader thread, against
//   boost::lockfree::spsc_queue of the same record with capacity 20 (within 2x);
// - publishing a 1024 x 768 24-bit image through the triple buffer, against a memcpy of its bytes
//   into a shared mapping (within 1.2x), and FlipAndSwapRGB of it (within 2x of that memcpy).
// Run with --benchmark_enable_random_interleaving=true --benchmark_repetitions=N so that the
// figures alternate and share the machine's load.
#include "bench_smoke.h"
#include "panels/image_transfer_buffer.h"
#include "panels/ring_buffer.h"
#include "panels/screen_image.h"

#include <benchmark/benchmark.h>
#include <boost/lockfree/spsc_queue.hpp>
#include <unistd.h>

#include <atomic>
#include <cstring>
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

void BM_ring_in_named_mapping(benchmark::State& state) {
  const std::string base = unique("ring");
  InterProcessLockFreeRingBufferReader_T<TessinTouchEventInfo_t> ring(base);
  ring_writer_t writer(base);
  for (auto _ : state) {
    std::thread producer([&] {
      for (int i = 0; i < records_per_batch; ++i) writer.push({3, i, i});
    });
    long long sum = 0;
    for (int got = 0; got < records_per_batch;) {
      const int n = ring.count();
      for (int k = 0; k < n; ++k) {
        TessinTouchEventInfo_t r;
        ring.pop(r);
        sum += r.x;
      }
      got += n;
    }
    producer.join();
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(state.iterations() * records_per_batch);
}

void BM_spsc_queue_reference(benchmark::State& state) {
  boost::lockfree::spsc_queue<TessinTouchEventInfo_t, boost::lockfree::capacity<20>> queue;
  for (auto _ : state) {
    std::thread producer([&] {
      for (int i = 0; i < records_per_batch; ++i)
        while (!queue.push(TessinTouchEventInfo_t{3, i, i})) {
        }
    });
    long long sum = 0;
    for (int got = 0; got < records_per_batch;) {
      TessinTouchEventInfo_t r;
      while (queue.pop(r)) {
        sum += r.x;
        ++got;
      }
    }
    producer.join();
    benchmark::DoNotOptimize(sum);
  }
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
void BM_publish_1024x768(benchmark::State& state) {
  mobile_display::ImageWriter_T<image_bytes> writer(unique("image"));
  const auto& image = page_image();
  std::int32_t sequence = 0;
  for (auto _ : state) {
    auto* slot = writer.acquire_slot();
    slot->descriptor.writing = 1;
    std::memcpy(slot->data, image.data(), image_bytes);
    slot->descriptor.sequence = sequence++;
    slot->descriptor.page_index = 0;
    slot->descriptor.writing = 0;
    writer.publish();
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(state.iterations() * image_bytes);
}

// The reference: the image's bytes copied into a shared mapping, taking turns between two places
// as the writer does while a reader holds the third slot.
void BM_memcpy_into_mapping_reference(benchmark::State& state) {
  NewOrExistingSharedMemoryRegion_t region(unique("copy"), 2 * image_bytes);
  auto* base = static_cast<unsigned char*>(region.base());
  const auto& image = page_image();
  int turn = 0;
  for (auto _ : state) {
    std::memcpy(base + (turn ^= 1) * image_bytes, image.data(), image_bytes);
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(state.iterations() * image_bytes);
}

void BM_flip_and_swap_1024x768(benchmark::State& state) {
  const MobileDisplayDimensions_IPad_1024x768_Landscape_t screen;
  NewOrExistingSharedMemoryRegion_t region(unique("flip"), image_bytes);
  auto* buffer = static_cast<unsigned char*>(region.base());
  std::memcpy(buffer, page_image().data(), image_bytes);
  for (auto _ : state) {
    FlipAndSwapRGB(screen, buffer);
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(state.iterations() * image_bytes);
}

}  // namespace

BENCHMARK(BM_ring_in_named_mapping)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_spsc_queue_reference)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_publish_1024x768)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_memcpy_into_mapping_reference)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_flip_and_swap_1024x768)->Unit(benchmark::kMicrosecond);
BENCHMARK_MAIN();
