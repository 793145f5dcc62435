#include "ox/block_pool.h"

#include <sys/mman.h>

#include <atomic>
#include <cstdint>
#include <new>
#include <thread>

namespace ox {

#ifdef OX_POOL_PASS_THROUGH

void* pool_allocate(std::size_t bytes) {
  if (bytes > pool_max_block) throw std::bad_alloc();  // the same contract as the pool's
  return ::operator new(bytes ? bytes : 1);
}
void pool_deallocate(void* block, std::size_t) noexcept { ::operator delete(block); }
std::size_t pool_live_blocks() noexcept { return 0; }

#else

namespace {

constexpr std::size_t region_bytes = std::size_t{2} << 20;
constexpr std::size_t granule = 16;
constexpr std::size_t class_count = pool_max_block / granule;
// Empty regions kept for reuse, all sizes together: reopening a large design then takes no page
// faults and no zeroing; beyond this an emptied region goes back to the system.
constexpr std::size_t kept_empty_limit = 16;
std::atomic<std::size_t> kept_empty{0};
// Blocks move between the regions and the threads' caches a batch of this many bytes at a time.
constexpr std::size_t batch_bytes = 4096;

// A free block; the first of a full batch in a region also links the next such batch.
struct free_block_t {
  free_block_t* next;
  free_block_t* next_batch;
};

struct size_class_t;

// The head of every region; blocks follow it. A block finds its region by masking its address.
// Its free blocks lie in whole batches, each a list, and one partial batch: a thread's cache takes
// a batch without walking it, as the blocks of a batch freed a while ago are no longer in the
// processor's cache and walking them would wait on each in turn.
struct alignas(64) region_t {
  size_class_t* owner;
  region_t* prev;  // among the owner's regions with room
  region_t* next;
  free_block_t* free;  // the partial batch
  std::size_t free_count;  // its blocks
  free_block_t* batches;  // the whole ones
  char* bump;  // start of the never-used tail
  char* end;
  std::size_t live;
  bool listed;
  bool kept_empty;  // counted in kept_empty
};

class spin_lock_t {
public:
  void lock() noexcept {
    while (taken_.exchange(true, std::memory_order_acquire))
      while (taken_.load(std::memory_order_relaxed)) std::this_thread::yield();
  }
  void unlock() noexcept { taken_.store(false, std::memory_order_release); }

private:
  std::atomic<bool> taken_{false};
};

struct size_class_t {
  spin_lock_t lock;
  std::size_t block = 0;
  std::size_t batch = 0;  // blocks in a batch
  region_t* with_room = nullptr;
  std::size_t regions = 0;
  std::size_t live = 0;  // taken from the regions, the threads' caches included

  void link(region_t* r) noexcept {
    r->prev = nullptr;
    r->next = with_room;
    if (with_room) with_room->prev = r;
    with_room = r;
    r->listed = true;
  }
  void unlink(region_t* r) noexcept {
    if (r->prev)
      r->prev->next = r->next;
    else
      with_room = r->next;
    if (r->next) r->next->prev = r->prev;
    r->prev = r->next = nullptr;
    r->listed = false;
  }
};

// Constant-initialised, so that it is usable from other objects' static constructors.
size_class_t classes[class_count];

region_t* map_region(size_class_t& sc) {
  // Twice the size, then the unaligned ends given back, leaves one aligned region.
  void* raw = ::mmap(nullptr, 2 * region_bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (raw == MAP_FAILED) throw std::bad_alloc();
  const auto start = reinterpret_cast<std::uintptr_t>(raw);
  const std::uintptr_t aligned = (start + region_bytes - 1) & ~(region_bytes - 1);
  if (aligned > start) ::munmap(raw, aligned - start);
  const std::uintptr_t tail = aligned + region_bytes;
  if (start + 2 * region_bytes > tail) ::munmap(reinterpret_cast<void*>(tail), start + 2 * region_bytes - tail);
  // The first region of a size stays in small pages, so that a program with few objects does not
  // hold 2 MB per size it uses.
  if (sc.regions > 0) ::madvise(reinterpret_cast<void*>(aligned), region_bytes, MADV_HUGEPAGE);
  auto* r = new (reinterpret_cast<void*>(aligned)) region_t();
  r->owner = &sc;
  r->bump = reinterpret_cast<char*>(aligned) + sizeof(region_t);
  r->end = reinterpret_cast<char*>(aligned) + region_bytes;
  ++sc.regions;
  sc.link(r);
  return r;
}

struct guard_t {
  explicit guard_t(spin_lock_t& l) : lock(l) { lock.lock(); }
  ~guard_t() { lock.unlock(); }
  spin_lock_t& lock;
};

region_t* region_of(void* block) noexcept {
  return reinterpret_cast<region_t*>(reinterpret_cast<std::uintptr_t>(block) & ~(region_bytes - 1));
}

// Up to a batch of blocks of the size as a list, its lock held: a whole batch of a region's if it
// has one, else its partial batch, else blocks from its never-used tail. Returns the count.
std::size_t take_locked(size_class_t& sc, free_block_t*& list) {
  region_t* r = sc.with_room ? sc.with_room : map_region(sc);
  std::size_t count;
  if (r->batches) {
    list = r->batches;
    r->batches = list->next_batch;
    count = sc.batch;
  } else if (r->free) {
    list = r->free;
    count = r->free_count;
    r->free = nullptr;
    r->free_count = 0;
  } else {
    // Fresh blocks, in address order.
    const std::size_t room = static_cast<std::size_t>(r->end - r->bump) / sc.block;
    count = room < sc.batch ? room : sc.batch;
    list = reinterpret_cast<free_block_t*>(r->bump);
    for (std::size_t n = 1; n < count; ++n, r->bump += sc.block)
      reinterpret_cast<free_block_t*>(r->bump)->next = reinterpret_cast<free_block_t*>(r->bump + sc.block);
    reinterpret_cast<free_block_t*>(r->bump)->next = nullptr;
    r->bump += sc.block;
  }
  if (r->kept_empty) {
    r->kept_empty = false;
    kept_empty.fetch_sub(1, std::memory_order_relaxed);
  }
  r->live += count;
  sc.live += count;
  if (!r->batches && !r->free && r->bump + sc.block > r->end) sc.unlink(r);
  return count;
}

// Gives a block back to its region, the owner's lock held.
void give_back_locked(size_class_t& sc, region_t* r, void* block) noexcept {
  if (r->free_count == sc.batch) {
    r->free->next_batch = r->batches;
    r->batches = r->free;
    r->free = nullptr;
    r->free_count = 0;
  }
  auto* f = static_cast<free_block_t*>(block);
  f->next = r->free;
  r->free = f;
  ++r->free_count;
  --r->live;
  --sc.live;
  if (!r->listed) sc.link(r);
  if (r->live == 0) {
    if (sc.regions > 1 && kept_empty.load(std::memory_order_relaxed) >= kept_empty_limit) {
      sc.unlink(r);
      --sc.regions;
      ::munmap(r, region_bytes);
    } else {
      r->kept_empty = true;
      kept_empty.fetch_add(1, std::memory_order_relaxed);
    }
  }
}

// Gives back a list of blocks of the size, each to its region.
void give_back_list(size_class_t& sc, free_block_t* list) noexcept {
  if (!list) return;
  guard_t guard(sc.lock);
  while (list) {
    free_block_t* next = list->next;
    give_back_locked(sc, region_of(list), list);
    list = next;
  }
}

// Blocks a thread keeps for itself, per size, so that a thread making or freeing many blocks of a
// size (a restore, an undo) takes the size's lock once per batch instead of once per block. It
// keeps fewer than two batches of a size, all from this copy of the pool (a plug-in links its own,
// which its blocks go back to); what it keeps goes back when the thread ends.
struct cached_size_t {
  free_block_t* free = nullptr;
  // Blocks on the list; read by pool_live_blocks from other threads.
  std::atomic<std::size_t> count{0};
};

enum class cache_state_t : unsigned char {
  fresh,  // not used yet
  active,  // enlisted, and its release due at thread exit
  retired,  // the thread is ending: blocks go straight to their regions
};

struct thread_cache_t {
  cached_size_t sizes[class_count];
  thread_cache_t* prev = nullptr;  // among the active caches
  thread_cache_t* next = nullptr;
  cache_state_t state = cache_state_t::fresh;

  bool activate() noexcept;
  void retire() noexcept;
};

// The caches of running threads, for pool_live_blocks.
spin_lock_t caches_lock;
thread_cache_t* caches = nullptr;

// Constant-initialised and trivially destroyed, so usable in any static constructor or
// destructor; its blocks go back through `cache_release`, whose destructor runs at thread exit.
constinit thread_local thread_cache_t cache;

struct cache_release_t {
  bool armed = false;
  ~cache_release_t() { cache.retire(); }
};
thread_local cache_release_t cache_release;

// Whether the cache may be used; enlists a fresh one.
bool thread_cache_t::activate() noexcept {
  if (state == cache_state_t::fresh) {
    cache_release.armed = true;  // registers its destructor with this thread's exit
    guard_t guard(caches_lock);
    next = caches;
    if (caches) caches->prev = this;
    caches = this;
    state = cache_state_t::active;
  }
  return state == cache_state_t::active;
}

void thread_cache_t::retire() noexcept {
  if (state != cache_state_t::active) return;
  state = cache_state_t::retired;
  for (std::size_t index = 0; index < class_count; ++index) {
    cached_size_t& c = sizes[index];
    free_block_t* list = c.free;
    c.free = nullptr;
    c.count.store(0, std::memory_order_relaxed);
    give_back_list(classes[index], list);
  }
  guard_t guard(caches_lock);
  (prev ? prev->next : caches) = next;
  if (next) next->prev = prev;
}

// A block of the size when the thread's cache has none: the rest of a batch go to the cache while
// it is in use, or back to the region when the thread is ending.
[[gnu::noinline]] void* take(std::size_t index) {
  size_class_t& sc = classes[index];
  const bool cached = cache.activate();
  free_block_t* list;
  std::size_t count;
  {
    guard_t guard(sc.lock);
    if (!sc.block) {
      sc.block = (index + 1) * granule;
      sc.batch = batch_bytes / sc.block;
    }
    count = take_locked(sc, list);
  }
  free_block_t* rest = list->next;
  if (!cached) {
    give_back_list(sc, rest);
  } else {
    cached_size_t& c = cache.sizes[index];
    c.free = rest;
    c.count.store(count - 1, std::memory_order_relaxed);
  }
  return list;
}

// Keeps the newest batch of a cache that has grown to two and gives the older one back, oldest
// first, so that the region hands its blocks out in the order they were freed in, newest first.
[[gnu::noinline]] void trim(size_class_t& sc, cached_size_t& c) noexcept {
  const std::size_t batch = sc.batch;
  free_block_t* last_kept = c.free;
  for (std::size_t n = 1; n < batch; ++n) last_kept = last_kept->next;
  free_block_t* rest = last_kept->next;
  last_kept->next = nullptr;
  c.count.store(batch, std::memory_order_relaxed);
  free_block_t* oldest_first = nullptr;
  while (rest) {
    free_block_t* next = rest->next;
    rest->next = oldest_first;
    oldest_first = rest;
    rest = next;
  }
  give_back_list(sc, oldest_first);
}

}  // namespace

void* pool_allocate(std::size_t bytes) {
  const std::size_t index = bytes ? (bytes - 1) / granule : 0;
  if (index >= class_count) throw std::bad_alloc();
  cached_size_t& c = cache.sizes[index];
  if (free_block_t* b = c.free) {
    c.free = b->next;
    c.count.store(c.count.load(std::memory_order_relaxed) - 1, std::memory_order_relaxed);
    return b;
  }
  return take(index);
}

void pool_deallocate(void* block, std::size_t) noexcept {
  if (!block) return;
  region_t* r = region_of(block);
  size_class_t& sc = *r->owner;
  const std::size_t index = sc.block / granule - 1;
  // A block of another copy of the pool goes straight back to it: that copy may be unloaded with
  // its plug-in while this thread still runs.
  if (&classes[index] == &sc && (cache.state == cache_state_t::active || cache.activate())) {
    cached_size_t& c = cache.sizes[index];
    auto* f = static_cast<free_block_t*>(block);
    f->next = c.free;
    c.free = f;
    const std::size_t count = c.count.load(std::memory_order_relaxed) + 1;
    c.count.store(count, std::memory_order_relaxed);
    if (count >= 2 * sc.batch) trim(sc, c);
    return;
  }
  guard_t guard(sc.lock);
  give_back_locked(sc, r, block);
}

std::size_t pool_live_blocks() noexcept {
  std::ptrdiff_t total = 0;
  for (size_class_t& sc : classes) {
    guard_t guard(sc.lock);
    total += static_cast<std::ptrdiff_t>(sc.live);
  }
  // Blocks kept in threads' caches are taken from the regions but not in use. While other threads
  // allocate the sum is only a glimpse, which may not go below nothing.
  guard_t guard(caches_lock);
  for (const thread_cache_t* t = caches; t; t = t->next)
    for (const cached_size_t& c : t->sizes) total -= static_cast<std::ptrdiff_t>(c.count.load(std::memory_order_relaxed));
  return total > 0 ? static_cast<std::size_t>(total) : 0;
}

#endif

}  // namespace ox
