// Where the entries of each distinct value begin in an ordered index, and how many there are,
// found by hashing the value: an equal lookup takes one probe instead of a descent of the ordered
// entries. The index keeps it current on every insertion and erasure.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

namespace odb3::detail {

template <class T>
bool key_less(const T& a, const T& b);

// Keys are mixed before their low bits pick a slot: dense integer keys (indexes, serial numbers)
// kept in order would form one run of occupied slots, which every erasure (backward shift) and
// every miss walks to its end, quadratic over a document. Integers keep their lowest three bits,
// so that eight neighbouring keys share a few cache lines and a walk over dense keys in order
// reads the slots in blocks; the runs stay a few blocks long.
template <class T>
std::uint64_t value_hash(const T& v) {
  constexpr unsigned kept = std::is_integral_v<T> ? 3 : 0;
  std::uint64_t h;
  if constexpr (std::is_integral_v<T>)
    h = static_cast<std::uint64_t>(static_cast<std::int64_t>(v)) >> kept;
  else if constexpr (std::is_floating_point_v<T>)
    h = std::hash<T>()(v == T(0) ? T(0) : v);  // -0 and +0 are one key
  else if constexpr (std::is_same_v<T, std::string>)
    h = std::hash<std::string>()(v);
  else
    h = static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(v)) >> 4;
  h *= 0x9E3779B97F4A7C15ull;
  h ^= h >> 32;
  if constexpr (kept != 0) h = h << kept | (static_cast<std::uint64_t>(v) & ((1u << kept) - 1));
  return h;
}

// Groups of equal values of an ordered set of items with a `value` member. Iter is the set's
// iterator, which stays valid until its own entry is erased. Never more than half full.
template <class T, class Iter>
class value_groups_T {
public:
  using payload_t = decltype(std::declval<Iter>()->instance);
  // Small plain values are copied into their group, so that a probe reads no entry of the set.
  static constexpr bool key_in_slot = std::is_trivially_copyable_v<T> && sizeof(T) <= sizeof(void*);
  struct empty_t {};
  struct group_t {
    Iter first;
    payload_t instance{};      // the first entry's, so that a single entry needs no visit
    std::uint32_t count = 0;   // 0: a free slot
    [[no_unique_address]] std::conditional_t<key_in_slot, T, empty_t> key{};
    const T& value() const {
      if constexpr (key_in_slot)
        return key;
      else
        return first->value;
    }
  };

  const group_t* find(const T& x) const {
    if (used_ == 0) return nullptr;
    const group_t* const slots = slots_.data();
    for (std::size_t i = value_hash(x) & mask_; slots[i].count; i = (i + 1) & mask_)
      if (same(slots[i].value(), x)) return &slots[i];
    return nullptr;
  }

  // Room for one more group, so that `added` cannot fail after the set has changed.
  void make_room() {
    if (2 * (used_ + 1) > slots_.size()) regrow(slots_.empty() ? 16 : 2 * slots_.size());
  }
  // An entry of value x was inserted at `at`; `first` when no equal entry precedes it.
  void added(const T& x, Iter at, bool first) {
    const std::size_t mask = mask_;
    std::size_t i = value_hash(x) & mask;
    for (; slots_[i].count; i = (i + 1) & mask) {
      if (same(slots_[i].value(), x)) {
        ++slots_[i].count;
        if (first) {
          slots_[i].first = at;
          slots_[i].instance = at->instance;
        }
        return;
      }
    }
    slots_[i].first = at;
    slots_[i].instance = at->instance;
    slots_[i].count = 1;
    if constexpr (key_in_slot) slots_[i].key = x;
    ++used_;
  }
  // The entry at `at`, of value x, is about to be erased; `next` follows it in the set.
  void erasing(const T& x, Iter at, Iter next) {
    const std::size_t mask = mask_;
    std::size_t i = value_hash(x) & mask;
    while (!same(slots_[i].value(), x)) i = (i + 1) & mask;
    group_t& g = slots_[i];
    if (--g.count == 0) {
      vacate(i);
      return;
    }
    if (g.first == at) {
      g.first = next;
      g.instance = next->instance;
    }
  }
  template <class Set>
  void rebuild(const Set& items) {
    for (group_t& g : slots_) g.count = 0;
    used_ = 0;
    for (auto it = items.begin(); it != items.end(); ++it) {
      if (is_key(it->value)) {
        make_room();
        added(it->value, it, false);
      }
    }
    // `added` keeps the first entry of each value it met, which iteration order makes the lowest.
  }
  void clear() {
    slots_.clear();
    mask_ = 0;
    used_ = 0;
  }

  // NaN equals nothing, so it never forms a group.
  static bool is_key(const T& v) {
    if constexpr (std::is_floating_point_v<T>) return v == v;
    return true;
  }

private:
  static bool same(const T& a, const T& b) { return !key_less(a, b) && !key_less(b, a); }

  void regrow(std::size_t size) {
    std::vector<group_t> old(size);
    old.swap(slots_);
    mask_ = slots_.size() - 1;
    const std::size_t mask = mask_;
    for (const group_t& g : old) {
      if (!g.count) continue;
      std::size_t i = value_hash(g.value()) & mask;
      while (slots_[i].count) i = (i + 1) & mask;
      slots_[i] = g;
    }
  }
  // Backward-shift deletion: later members of the probe run move up over the freed slot.
  void vacate(std::size_t hole) {
    const std::size_t mask = mask_;
    for (std::size_t j = (hole + 1) & mask; slots_[j].count; j = (j + 1) & mask) {
      const std::size_t home = value_hash(slots_[j].value()) & mask;
      // Move j into the hole unless its home lies cyclically in (hole, j].
      const bool stays = hole <= j ? (home > hole && home <= j) : (home > hole || home <= j);
      if (!stays) {
        slots_[hole] = slots_[j];
        hole = j;
      }
    }
    slots_[hole].count = 0;
    --used_;
  }

  std::vector<group_t> slots_;
  std::size_t mask_ = 0;  // slots_.size() - 1, once there are slots
  std::size_t used_ = 0;
};

}  // namespace odb3::detail
