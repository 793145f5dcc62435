// Small blocks of fixed sizes carved from 2 MB regions, for objects made by the hundred thousand
// (database instances and their storage, set nodes, undo records). A region after the first of a
// size asks the kernel for huge pages, so filling a large design takes a handful of page faults
// instead of one per 4 KB. Emptied regions are kept for reuse up to 32 MB in all (a design opened
// again takes no page faults); the rest go back to the system. Thread-safe: each thread keeps a
// few kilobytes of blocks of each size it uses, taken and given back a batch at a time under the
// size's lock, so that making or freeing a block takes no lock; a block freed is reused at once by
// the thread's next of its size, and a thread's blocks go back when it ends.
// Sanitizer builds use operator new instead, so that misuse of a block stays detectable.
#pragma once

#include <cstddef>
#include <memory>

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define OX_POOL_PASS_THROUGH 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer) || __has_feature(memory_sanitizer)
#define OX_POOL_PASS_THROUGH 1
#endif
#endif

namespace ox {

inline constexpr std::size_t pool_max_block = 1024;
// Whether this build keeps its own blocks and counts them: not a sanitizer build, known when it
// is compiled.
#ifdef OX_POOL_PASS_THROUGH
inline constexpr bool pool_counts_blocks = false;
#else
inline constexpr bool pool_counts_blocks = true;
#endif

// A block of at least `bytes` (at most pool_max_block), aligned to 16; throws std::bad_alloc.
void* pool_allocate(std::size_t bytes);
// Returns a block with the size it was asked with.
void pool_deallocate(void* block, std::size_t bytes) noexcept;
// Blocks taken and not yet returned, all sizes together (for leak checks); 0 in sanitizer builds,
// where every block is an operator new allocation.
std::size_t pool_live_blocks() noexcept;

// Standard allocator over the pool; larger requests go to std::allocator.
template <class T>
struct pool_allocator_t {
  using value_type = T;

  pool_allocator_t() noexcept = default;
  template <class U>
  pool_allocator_t(const pool_allocator_t<U>&) noexcept {}

  static constexpr bool pooled(std::size_t n) noexcept {
    return alignof(T) <= 16 && n <= pool_max_block / sizeof(T);
  }
  T* allocate(std::size_t n) {
    if (pooled(n)) return static_cast<T*>(pool_allocate(n * sizeof(T)));
    return std::allocator<T>().allocate(n);
  }
  void deallocate(T* p, std::size_t n) noexcept {
    if (pooled(n))
      pool_deallocate(p, n * sizeof(T));
    else
      std::allocator<T>().deallocate(p, n);
  }

  template <class U>
  bool operator==(const pool_allocator_t<U>&) const noexcept {
    return true;
  }
};

}  // namespace ox
