#include "ox/lxml/arena.h"

#include <algorithm>
#include <new>

namespace ox::lxml {

namespace {
constexpr std::size_t largest_chunk = 256 * 1024;
constexpr std::uint32_t largest_slot_chunk = 4096;
}  // namespace

arena_t::~arena_t() {
  while (last_chunk_) {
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
  if (alignment > granule || bytes > largest_small) return ::operator new(bytes, std::align_val_t(alignment));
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

slot_pool_t::~slot_pool_t() {
  for (const chunk_t& c : chunks_) ::operator delete(reinterpret_cast<void*>(c.begin));
}

void* slot_pool_t::take(std::uint32_t& number) {
  if (!free_.empty()) {
    number = free_.back();
    free_.pop_back();
    auto c = std::upper_bound(chunks_.begin(), chunks_.end(), number,
                              [](std::uint32_t n, const chunk_t& chunk) { return n < chunk.first; });
    --c;
    return reinterpret_cast<void*>(c->begin + (number - c->first) * slot_size_);
  }
  if (unused_in_last_ == 0) {
    const std::uint32_t count =
        chunks_.empty() ? 16 : std::min<std::uint32_t>(chunks_.back().count * 2, largest_slot_chunk);
    const chunk_t chunk{reinterpret_cast<std::uintptr_t>(::operator new(count * slot_size_)),
                        static_cast<std::uint32_t>(live_.size()), count};
    try {
      live_.reserve(live_.size() + count);
      free_.reserve(live_.capacity());  // so that releasing a slot never allocates
      chunks_.push_back(chunk);
      by_address_.insert(std::upper_bound(by_address_.begin(), by_address_.end(), chunk,
                                          [](const chunk_t& a, const chunk_t& b) { return a.begin < b.begin; }),
                         chunk);
    } catch (...) {
      if (!chunks_.empty() && chunks_.back().begin == chunk.begin) chunks_.pop_back();
      ::operator delete(reinterpret_cast<void*>(chunk.begin));
      throw;
    }
    unused_in_last_ = count;
  }
  const chunk_t& last = chunks_.back();
  number = static_cast<std::uint32_t>(live_.size());
  live_.push_back(nullptr);  // within the reserved room
  --unused_in_last_;
  return reinterpret_cast<void*>(last.begin + (number - last.first) * slot_size_);
}

std::int64_t slot_pool_t::find(const void* object) const {
  const auto address = reinterpret_cast<std::uintptr_t>(object);
  auto c = std::upper_bound(by_address_.begin(), by_address_.end(), address,
                            [](std::uintptr_t a, const chunk_t& chunk) { return a < chunk.begin; });
  if (c == by_address_.begin()) return -1;
  --c;
  const std::uintptr_t offset = address - c->begin;
  if (offset >= std::uintptr_t(c->count) * slot_size_ || offset % slot_size_ != 0) return -1;
  const std::uint32_t number = c->first + static_cast<std::uint32_t>(offset / slot_size_);
  return number < live_.size() && live_[number] == object ? std::int64_t(number) : -1;
}

void slot_pool_t::release(std::uint32_t number) {
  live_[number] = nullptr;
  --live_count_;
  free_.push_back(number);
}

}  // namespace ox::lxml
