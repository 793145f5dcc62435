/*
 * Provides two allocators that reuse freed memory through lists threaded inside the free blocks
 * themselves. arena_t rounds small requests to a granule, serves them from a free list per size or
 * from a chunk, and frees its chunks together on destruction; bigger or over-aligned requests go
 * straight to operator new. slot_pool_t hands out numbered, equal-sized slots: take reserves one,
 * put marks it live, and release unmarks and recycles it. The live bits let find turn an address
 * back into a slot number.
 */
#include "ox/lxml/arena.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace ox::lxml {

namespace {
constexpr std::size_t largest_chunk = 256 * 1024;
constexpr std::uint32_t largest_slot_chunk = 4096;
}  // namespace

arena_t::~arena_t() {
  while (last_chunk_) {
    // Read before the delete, as the link lives inside the chunk.
    chunk_t* previous = last_chunk_->previous;
    ::operator delete(last_chunk_);
    last_chunk_ = previous;
  }
}

void* arena_t::carve(std::size_t bytes) {
  if (static_cast<std::size_t>(end_ - cursor_) < bytes) {
    // The rest of the current chunk is left unused; chunks double up to a cap.
    const std::size_t size = std::max(next_chunk_bytes_, sizeof(chunk_t) + bytes);
    auto* chunk = static_cast<chunk_t*>(::operator new(size));
    chunk->previous = last_chunk_;
    last_chunk_ = chunk;
    cursor_ = reinterpret_cast<std::byte*>(chunk) + sizeof(chunk_t);
    end_ = reinterpret_cast<std::byte*>(chunk) + size;
    next_chunk_bytes_ = std::min(next_chunk_bytes_ * 2, largest_chunk);
  }
  void* block = cursor_;
  cursor_ += bytes;
  return block;
}

void* arena_t::do_allocate(std::size_t bytes, std::size_t alignment) {
  // do_deallocate repeats this test and the rounding below, so callers must pass back the same
  // size and alignment.
  if (alignment > granule || bytes > largest_small) return ::operator new(bytes, std::align_val_t(alignment));
  // With a granule of 16, 20 bytes would round to 32 and use list 2; zero bytes still takes one
  // granule.
  const std::size_t rounded = bytes == 0 ? granule : (bytes + granule - 1) / granule * granule;
  free_block_t*& head = free_[rounded / granule];
  if (head) {
    free_block_t* block = head;
    head = block->next;
    return block;
  }
  return carve(rounded);
}

void arena_t::do_deallocate(void* block, std::size_t bytes, std::size_t alignment) {
  if (alignment > granule || bytes > largest_small) {
    ::operator delete(block, std::align_val_t(alignment));
    return;
  }
  if (releasing_) return;
  const std::size_t rounded = bytes == 0 ? granule : (bytes + granule - 1) / granule * granule;
  auto* freed = ::new (block) free_block_t{free_[rounded / granule]};
  free_[rounded / granule] = freed;
}

// Each slot must hold a 32-bit free link, and rounding keeps the bitmap behind the slots aligned:
// with 8-byte alignment, 1 becomes 8 and 20 becomes 24.
slot_pool_t::slot_pool_t(std::size_t slot_size)
    : slot_size_((std::max(slot_size, sizeof(std::uint32_t)) + alignof(std::uint64_t) - 1) / alignof(std::uint64_t) *
                 alignof(std::uint64_t)) {}

slot_pool_t::~slot_pool_t() {
  for (const chunk_t& c : chunks_) ::operator delete(reinterpret_cast<void*>(c.begin));
}

// The number must come from take. chunks_ is ordered by first, so the chunk wanted is the one
// before the first that starts beyond number.
const slot_pool_t::chunk_t& slot_pool_t::chunk_of(std::uint32_t number) const {
  auto c = std::upper_bound(chunks_.begin(), chunks_.end(), number,
                            [](std::uint32_t n, const chunk_t& chunk) { return n < chunk.first; });
  return *--c;
}

void* slot_pool_t::slot_of(std::uint32_t number) const {
  const chunk_t& c = chunk_of(number);
  return reinterpret_cast<void*>(c.begin + std::uintptr_t(number - c.first) * slot_size_);
}

void* slot_pool_t::take(std::uint32_t& number) {
  if (free_head_ != none) {
    number = free_head_;
    void* storage = slot_of(number);
    // A free slot's first four bytes hold the number of the next free one.
    std::memcpy(&free_head_, storage, sizeof free_head_);
    return storage;
  }
  if (chunks_.empty() || next_number_ == chunks_.back().first + chunks_.back().count) {
    // Chunks hold 16, 32, 64 slots and so on up to 4096.
    const std::uint32_t count =
        chunks_.empty() ? 16 : std::min<std::uint32_t>(chunks_.back().count * 2, largest_slot_chunk);
    const std::size_t slots_bytes = std::size_t(count) * slot_size_;
    void* block = ::operator new(slots_bytes + words(count) * sizeof(std::uint64_t));
    const chunk_t chunk{reinterpret_cast<std::uintptr_t>(block),
                        reinterpret_cast<std::uint64_t*>(static_cast<std::byte*>(block) + slots_bytes), next_number_,
                        count};
    // Fresh memory is uninitialised, and find would take stray bits for live slots.
    std::fill_n(chunk.live, words(count), std::uint64_t(0));
    try {
      chunks_.push_back(chunk);
      by_address_.insert(std::upper_bound(by_address_.begin(), by_address_.end(), chunk,
                                          [](const chunk_t& a, const chunk_t& b) { return a.begin < b.begin; }),
                         chunk);
    } catch (...) {
      // If the insert threw, chunks_ already has the new entry; removing it keeps both vectors in
      // step.
      if (!chunks_.empty() && chunks_.back().begin == chunk.begin) chunks_.pop_back();
      ::operator delete(block);
      throw;
    }
  }
  const chunk_t& last = chunks_.back();
  number = next_number_++;
  return reinterpret_cast<void*>(last.begin + std::uintptr_t(number - last.first) * slot_size_);
}

void slot_pool_t::put(std::uint32_t number) {
  const chunk_t& c = chunk_of(number);
  const std::uint32_t index = number - c.first;
  c.live[index / 64] |= std::uint64_t(1) << (index % 64);
  ++live_count_;
}

void slot_pool_t::give_back(std::uint32_t number) {
  std::memcpy(slot_of(number), &free_head_, sizeof free_head_);
  free_head_ = number;
}

std::int64_t slot_pool_t::find(const void* object) const {
  const auto address = reinterpret_cast<std::uintptr_t>(object);
  auto c = std::upper_bound(by_address_.begin(), by_address_.end(), address,
                            [](std::uintptr_t a, const chunk_t& chunk) { return a < chunk.begin; });
  if (c == by_address_.begin()) return -1;
  --c;
  const std::uintptr_t offset = address - c->begin;
  // With 24-byte slots, offset 48 is slot 2, but 50 points inside a slot and gives -1.
  if (offset >= std::uintptr_t(c->count) * slot_size_ || offset % slot_size_ != 0) return -1;
  const auto index = static_cast<std::uint32_t>(offset / slot_size_);
  if (!(c->live[index / 64] >> (index % 64) & 1)) return -1;
  return std::int64_t(c->first) + index;
}

void slot_pool_t::release(std::uint32_t number) {
  const chunk_t& c = chunk_of(number);
  const std::uint32_t index = number - c.first;
  c.live[index / 64] &= ~(std::uint64_t(1) << (index % 64));
  --live_count_;
  // Overwrites the start of the slot, so the object there must be finished with by now.
  give_back(number);
}

}  // namespace ox::lxml
