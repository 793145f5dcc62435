#include "ox/block_pool.h"

#include <sys/mman.h>

#include <atomic>
#include <cstdint>
#include <new>
#include <thread>

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define OX_POOL_PASS_THROUGH 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer) || __has_feature(memory_sanitizer)
#define OX_POOL_PASS_THROUGH 1
#endif
#endif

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

struct free_block_t {
  free_block_t* next;
};

struct size_class_t;

// The head of every region; blocks follow it. A block finds its region by masking its address.
struct alignas(64) region_t {
  size_class_t* owner;
  region_t* prev;  // among the owner's regions with room
  region_t* next;
  free_block_t* free;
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
  region_t* with_room = nullptr;
  std::size_t regions = 0;
  std::size_t live = 0;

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

}  // namespace

void* pool_allocate(std::size_t bytes) {
  const std::size_t index = bytes ? (bytes - 1) / granule : 0;
  if (index >= class_count) throw std::bad_alloc();
  size_class_t& sc = classes[index];
  guard_t guard(sc.lock);
  if (!sc.block) sc.block = (index + 1) * granule;
  region_t* r = sc.with_room ? sc.with_room : map_region(sc);
  void* out;
  if (r->free) {
    out = r->free;
    r->free = r->free->next;
  } else {
    out = r->bump;
    r->bump += sc.block;
  }
  if (r->kept_empty) {
    r->kept_empty = false;
    kept_empty.fetch_sub(1, std::memory_order_relaxed);
  }
  ++r->live;
  ++sc.live;
  if (!r->free && r->bump + sc.block > r->end) sc.unlink(r);
  return out;
}

void pool_deallocate(void* block, std::size_t) noexcept {
  if (!block) return;
  auto* r = reinterpret_cast<region_t*>(reinterpret_cast<std::uintptr_t>(block) & ~(region_bytes - 1));
  size_class_t& sc = *r->owner;
  guard_t guard(sc.lock);
  auto* f = static_cast<free_block_t*>(block);
  f->next = r->free;
  r->free = f;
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

std::size_t pool_live_blocks() noexcept {
  std::size_t total = 0;
  for (size_class_t& sc : classes) {
    guard_t guard(sc.lock);
    total += sc.live;
  }
  return total;
}

#endif

}  // namespace ox
