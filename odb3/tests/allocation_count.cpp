#include "allocation_count.h"

#include <ox/block_pool.h>

#include <atomic>
#include <cstdlib>
#include <new>

namespace {

std::atomic<long> live{0};

}  // namespace

// Instances, their storage and set nodes come from the block pool, which is counted with the heap.
long odb3_test::live_allocations() { return live.load() + static_cast<long>(ox::pool_live_blocks()); }

// The array and nothrow forms call these, so every block allocated by new is counted.
void* operator new(std::size_t size) {
  if (void* block = std::malloc(size ? size : 1)) {
    ++live;
    return block;
  }
  throw std::bad_alloc();
}

void operator delete(void* block) noexcept {
  if (!block) return;
  --live;
  std::free(block);
}

void operator delete(void* block, std::size_t) noexcept { operator delete(block); }
