// The memory of one document: its attributes, child lists and attribute sets come from chunks that
// the document frees at once, and its elements live in numbered slots that also tell, from the
// address alone, whether a pointer is one of the document's live elements.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory_resource>
#include <vector>

namespace ox::lxml {

// Small blocks are carved from chunks and, when freed, kept for the next block of their size;
// large or over-aligned blocks go to the heap. Nothing returns to the heap before the arena dies.
class arena_t final : public std::pmr::memory_resource {
public:
  arena_t() = default;
  ~arena_t() override;
  arena_t(const arena_t&) = delete;
  arena_t& operator=(const arena_t&) = delete;

  // From now on freed blocks are dropped: the whole arena is about to go.
  void releasing() { releasing_ = true; }

private:
  static constexpr std::size_t granule = 8;
  static constexpr std::size_t largest_small = 512;

  void* do_allocate(std::size_t bytes, std::size_t alignment) override;
  void do_deallocate(void* block, std::size_t bytes, std::size_t alignment) override;
  bool do_is_equal(const std::pmr::memory_resource& other) const noexcept override { return this == &other; }
  void* carve(std::size_t bytes);

  struct free_block_t {
    free_block_t* next;
  };
  struct chunk_t {
    chunk_t* previous;
  };
  free_block_t* free_[largest_small / granule + 1] = {};
  std::byte* cursor_ = nullptr;
  std::byte* end_ = nullptr;
  chunk_t* last_chunk_ = nullptr;
  std::size_t next_chunk_bytes_ = 2048;
  bool releasing_ = false;
};

// Fixed-size slots numbered in order of creation, in chunks of growing size; each chunk keeps a
// bitmap of its live slots. A slot is live from put to release; freed slots are used again first,
// linked through their own storage, so the pool holds no per-slot record beyond one bit.
class slot_pool_t {
public:
  explicit slot_pool_t(std::size_t slot_size);
  ~slot_pool_t();
  slot_pool_t(const slot_pool_t&) = delete;
  slot_pool_t& operator=(const slot_pool_t&) = delete;

  // Storage for one object; its number goes to `number`. The slot is not live yet.
  void* take(std::uint32_t& number);
  // Makes a taken slot live (once the object in it is built) or gives it back.
  void put(std::uint32_t number);
  void give_back(std::uint32_t number);
  // The number of the live slot holding `object`, or -1 for any other pointer (never read).
  std::int64_t find(const void* object) const;
  // Ends a live slot; its storage is used again by a later take.
  void release(std::uint32_t number);

  std::size_t live_count() const { return live_count_; }
  // Live objects in slot order (for the owner's teardown).
  template <class F>
  void for_each_live(F&& visit) const {
    for (const chunk_t& c : chunks_)
      for (std::uint32_t word = 0; word < words(c.count); ++word)
        for (std::uint64_t bits = c.live[word]; bits; bits &= bits - 1) {
          const auto index = word * 64u + static_cast<std::uint32_t>(__builtin_ctzll(bits));
          visit(reinterpret_cast<void*>(c.begin + std::uintptr_t(index) * slot_size_));
        }
  }

private:
  struct chunk_t {
    std::uintptr_t begin;
    std::uint64_t* live;  // one bit per slot, after the slots in the same block
    std::uint32_t first;  // number of its first slot
    std::uint32_t count;
  };
  static std::uint32_t words(std::uint32_t count) { return (count + 63) / 64; }
  const chunk_t& chunk_of(std::uint32_t number) const;
  void* slot_of(std::uint32_t number) const;

  static constexpr std::uint32_t none = ~std::uint32_t(0);
  std::size_t slot_size_;
  std::vector<chunk_t> chunks_;      // in order of creation, so ascending `first`
  std::vector<chunk_t> by_address_;  // the same, ascending `begin`
  std::uint32_t next_number_ = 0;    // slots ever taken from chunks
  std::uint32_t free_head_ = none;   // freed slots, each holding the number of the next
  std::size_t live_count_ = 0;
};

}  // namespace ox::lxml
