// A hash map from pointers to values in one array: open addressing with linear probing, never more
// than half full, erasure by moving later entries back, so no slot is left as a tombstone. A probe
// reads one or two neighbouring slots where a node-based map follows a pointer per probe. Any
// insertion or erasure may move entries: pointers to values last until the next one.
#pragma once

#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

namespace odb3::detail {

template <class K, class V>
class pointer_map_T {
public:
  std::size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }

  V* find(const K* key) {
    if (size_ == 0) return nullptr;
    for (std::size_t k = slot_of(key);; k = (k + 1) & mask_) {
      slot_t& slot = slots_[k];
      if (slot.key == key) return &slot.value;
      if (!slot.key) return nullptr;
    }
  }
  const V* find(const K* key) const { return const_cast<pointer_map_T*>(this)->find(key); }
  // Asks for the key's slot to be brought into the cache, for a find a little later.
  void prefetch(const K* key) const {
    if (size_ != 0) __builtin_prefetch(&slots_[slot_of(key)]);
  }

  // The value of the key, made with V() when absent. The key must not be null.
  V& operator[](K* key) {
    if (2 * (size_ + 1) > slots_.size()) grow();
    std::size_t k = slot_of(key);
    for (; slots_[k].key; k = (k + 1) & mask_)
      if (slots_[k].key == key) return slots_[k].value;
    slots_[k].key = key;
    ++size_;
    return slots_[k].value;
  }

  bool erase(const K* key) {
    if (size_ == 0) return false;
    std::size_t hole = slot_of(key);
    while (slots_[hole].key != key) {
      if (!slots_[hole].key) return false;
      hole = (hole + 1) & mask_;
    }
    // Later entries of the run move back into the hole unless their own slot lies after it.
    for (std::size_t k = (hole + 1) & mask_; slots_[k].key; k = (k + 1) & mask_) {
      const std::size_t home = slot_of(slots_[k].key);
      if (((k - home) & mask_) >= ((k - hole) & mask_)) {
        slots_[hole] = std::move(slots_[k]);
        hole = k;
      }
    }
    slots_[hole] = slot_t();
    --size_;
    return true;
  }

  // Room for `count` entries without growing, for a map about to take that many.
  void reserve(std::size_t count) {
    if (2 * count <= slots_.size()) return;
    std::size_t capacity = 16;
    while (capacity < 2 * count) capacity *= 2;
    rehash(capacity);
  }

  // Empties the map, keeping its array.
  void clear() {
    if (size_ == 0) return;
    for (slot_t& slot : slots_) slot = slot_t();
    size_ = 0;
  }

  // Calls f(key, value) for every entry, in no particular order; f must not insert or erase.
  template <class F>
  void for_each(F f) {
    for (slot_t& slot : slots_)
      if (slot.key) f(slot.key, slot.value);
  }

private:
  struct slot_t {
    K* key = nullptr;
    V value{};
  };

  // Objects made one after another (blocks of one pool) land in neighbouring slots, so that work
  // over them in order walks the array in order; the high bits are folded in.
  std::size_t slot_of(const K* key) const {
    std::uint64_t x = static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(key)) >> 4;
    x ^= (x >> 21) ^ (x >> 42);
    return static_cast<std::size_t>(x) & mask_;
  }

  void grow() { rehash(slots_.empty() ? 16 : 2 * slots_.size()); }

  void rehash(std::size_t capacity) {
    std::vector<slot_t> old = std::move(slots_);
    slots_ = std::vector<slot_t>(capacity);
    mask_ = capacity - 1;
    for (slot_t& slot : old) {
      if (!slot.key) continue;
      std::size_t k = slot_of(slot.key);
      while (slots_[k].key) k = (k + 1) & mask_;
      slots_[k] = std::move(slot);
    }
  }

  std::vector<slot_t> slots_;
  std::size_t size_ = 0;
  std::size_t mask_ = 0;
};

}  // namespace odb3::detail
