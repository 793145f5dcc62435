#include "ox/block_pool.h"

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <cstdint>
#include <cstring>
#include <deque>
#include <future>
#include <memory>
#include <new>
#include <random>
#include <set>
#include <thread>
#include <vector>

namespace {

struct block_t {
  unsigned char* at;
  std::size_t bytes;
  unsigned char mark;
};

void fill(const block_t& b) { std::memset(b.at, b.mark, b.bytes); }

bool intact(const block_t& b) {
  for (std::size_t i = 0; i < b.bytes; ++i)
    if (b.at[i] != b.mark) return false;
  return true;
}

block_t take(std::size_t bytes, unsigned char mark) {
  block_t b{static_cast<unsigned char*>(ox::pool_allocate(bytes)), bytes, mark};
  fill(b);
  return b;
}

// Blocks of mixed sizes, many regions' worth of some, freed in random order and taken again: no
// two live blocks overlap and each is aligned for any fundamental type.
TEST(block_pool, live_blocks_never_overlap_across_regions_and_reuse) {
  std::mt19937 random(7);
  std::vector<block_t> live;
  const std::size_t sizes[] = {1, 8, 16, 17, 48, 112, 504, 1000, ox::pool_max_block};
  for (int round = 0; round < 3; ++round) {
    for (std::size_t bytes : sizes)
      for (int n = 0; n < (bytes >= 500 ? 5000 : 2000); ++n) live.push_back(take(bytes, static_cast<unsigned char>(random())));
    for (const block_t& b : live) {
      ASSERT_EQ(0u, reinterpret_cast<std::uintptr_t>(b.at) % 16);
      ASSERT_TRUE(intact(b)) << b.bytes;
    }
    std::shuffle(live.begin(), live.end(), random);
    const std::size_t keep = live.size() / 3;
    for (std::size_t i = keep; i < live.size(); ++i) ox::pool_deallocate(live[i].at, live[i].bytes);
    live.resize(keep);
  }
  for (const block_t& b : live) {
    EXPECT_TRUE(intact(b));
    ox::pool_deallocate(b.at, b.bytes);
  }
}

TEST(block_pool, sizes_beyond_the_largest_block_are_refused) {
  EXPECT_THROW(ox::pool_allocate(ox::pool_max_block + 1), std::bad_alloc);
  ox::pool_deallocate(nullptr, 8);  // no effect
}

// Blocks made on one thread and freed on another, with every thread taking and giving back.
TEST(block_pool, threads_share_the_pool) {
  constexpr int threads = 4, per_thread = 20000;
  const std::size_t before = ox::pool_live_blocks();
  std::vector<std::vector<block_t>> made(threads);
  std::vector<std::thread> workers;
  for (int t = 0; t < threads; ++t)
    workers.emplace_back([t, &made] {
      std::mt19937 random(t);
      for (int n = 0; n < per_thread; ++n) {
        made[t].push_back(take(16 + 16 * (random() % 8), static_cast<unsigned char>(t * 31 + n)));
        if (n % 3 == 0) {
          ox::pool_deallocate(made[t].back().at, made[t].back().bytes);
          made[t].pop_back();
        }
      }
    });
  for (auto& w : workers) w.join();
  workers.clear();
  for (int t = 0; t < threads; ++t)
    workers.emplace_back([t, &made] {
      bool ok = true;
      for (const block_t& b : made[(t + 1) % threads]) {
        ok = ok && intact(b);
        ox::pool_deallocate(b.at, b.bytes);
      }
      EXPECT_TRUE(ok);
    });
  for (auto& w : workers) w.join();
  // Each block came back once, whichever thread freed it and whichever kept it for a while.
  EXPECT_EQ(before, ox::pool_live_blocks());
}

// Blocks a thread freed and keeps for its next ones are not counted as live, and go back to the
// pool when the thread ends, as do blocks freed by its thread-local objects as it ends, whether
// they were made before the thread first used the pool or after.
// The skip is the build's: a count that reads 0 in a build that counts fails below.
TEST(block_pool, a_thread_gives_back_its_blocks_when_it_ends) {
  if (!ox::pool_counts_blocks) GTEST_SKIP() << "sanitizer build: blocks come from operator new";
  struct holder_t {
    std::vector<void*> blocks;
    ~holder_t() {
      for (void* b : blocks) ox::pool_deallocate(b, 80);
    }
  };
  for (const bool holder_first : {true, false}) {
    const std::size_t before = ox::pool_live_blocks();
    std::promise<void> freed, done;
    std::thread worker([&] {
      thread_local holder_t early;
      if (holder_first) early.blocks.reserve(1);
      std::vector<void*> made;
      for (int n = 0; n < 5000; ++n) made.push_back(ox::pool_allocate(64 + n % 3 * 16));
      for (int n = 0; n < 5000; ++n) ox::pool_deallocate(made[n], 64 + n % 3 * 16);
      thread_local holder_t late;
      for (int n = 0; n < 300; ++n) (holder_first ? early : late).blocks.push_back(ox::pool_allocate(80));
      freed.set_value();
      done.get_future().wait();
    });
    freed.get_future().wait();
    EXPECT_EQ(before + 300, ox::pool_live_blocks()) << holder_first;
    done.set_value();
    worker.join();
    EXPECT_EQ(before, ox::pool_live_blocks()) << holder_first;
  }
}

// Blocks a plug-in's copy of the pool made and this copy frees go back to that copy at once, not
// into this thread's keeping: the plug-in may be unloaded while the thread runs.
TEST(block_pool, blocks_of_another_copy_go_back_to_it) {
  std::unique_ptr<void, int (*)(void*)> module(::dlopen(OX_POOL_COPY_MODULE, RTLD_NOW | RTLD_LOCAL), ::dlclose);
  ASSERT_TRUE(module) << ::dlerror();
  auto* allocate = reinterpret_cast<void* (*)(std::size_t)>(::dlsym(module.get(), "pool_copy_allocate"));
  auto* live_there = reinterpret_cast<std::size_t (*)()>(::dlsym(module.get(), "pool_copy_live_blocks"));
  ASSERT_TRUE(allocate && live_there);
  const std::size_t here = ox::pool_live_blocks(), there = live_there();
  std::vector<void*> blocks;
  for (int n = 0; n < 1000; ++n) blocks.push_back(allocate(48));
  const std::size_t made = live_there();
  for (void* b : blocks) ox::pool_deallocate(b, 48);
  if (!ox::pool_counts_blocks) GTEST_SKIP() << "sanitizer build: blocks come from operator new";
  EXPECT_EQ(there + 1000, made);
  EXPECT_EQ(there, live_there());
  EXPECT_EQ(here, ox::pool_live_blocks());
}

TEST(block_pool, allocator_serves_node_and_array_containers) {
  std::set<int, std::less<int>, ox::pool_allocator_t<int>> set;
  std::deque<std::uint64_t, ox::pool_allocator_t<std::uint64_t>> deque;
  for (int n = 0; n < 100000; ++n) {
    set.insert(n * 7 % 100003);
    deque.push_back(std::uint64_t(n) * n);
  }
  EXPECT_EQ(100000u, set.size());
  EXPECT_EQ(std::uint64_t(99999) * 99999, deque.back());
  // Requests larger than a block go to the heap and come back there.
  std::vector<char, ox::pool_allocator_t<char>> large(ox::pool_max_block * 4, 'x');
  EXPECT_EQ('x', large.back());
  while (!deque.empty()) deque.pop_front();
  set.clear();
}

}  // namespace
