// Where the entries of each distinct value begin in an ordered index, and how many there are,
// found by hashing the value: an equal lookup takes one probe instead of a descent of the ordered
// entries. The index keeps it current on every insertion and erasure.
#pragma once

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <iterator>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

namespace odb3::detail {

template <class T>
bool key_less(const T& a, const T& b);

// A value's slot among 2^bits: its hash times the golden ratio, the top bits of the product
// (Fibonacci hashing), so that dense integer keys (indexes, serial numbers) spread evenly over the
// table and neither form one long run of occupied slots, which every erasure (backward shift) and
// every miss would walk to its end, quadratic over a document, nor collide. Integers keep their
// lowest three bits below the spread part, so that eight neighbouring keys share a few cache lines
// and a walk over dense keys in order reads the slots in blocks.
template <class T>
inline constexpr unsigned kept_bits = std::is_integral_v<T> ? 3 : 0;

template <class T>
std::uint64_t value_hash(const T& v) {
  if constexpr (std::is_integral_v<T>)
    return static_cast<std::uint64_t>(static_cast<std::int64_t>(v)) >> kept_bits<T>;
  else if constexpr (std::is_floating_point_v<T>)
    return std::hash<T>()(v == T(0) ? T(0) : v);  // -0 and +0 are one key
  else if constexpr (std::is_same_v<T, std::string>)
    return std::hash<std::string>()(v);
  else
    return static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(v)) >> 4;
}

// bits: at least kept_bits<T> + 1.
template <class T>
std::size_t value_slot(const T& v, unsigned bits) {
  constexpr unsigned kept = kept_bits<T>;
  const std::size_t spread = static_cast<std::size_t>((value_hash(v) * 0x9E3779B97F4A7C15ull) >> (64 - (bits - kept)));
  if constexpr (kept != 0)
    return spread << kept | (static_cast<std::size_t>(v) & ((std::size_t{1} << kept) - 1));
  else
    return spread;
}

// Groups of equal values of an ordered set of items with a `value` member. Iter is the set's
// iterator, which stays valid until its own entry is erased. Hashed, never more than half full.
template <class T, class Iter>
class value_groups_T {
public:
  using payload_t = decltype(std::declval<Iter>()->instance);
  // Small plain values are copied into their group, so that a probe reads no entry of the set.
  static constexpr bool key_in_slot = std::is_trivially_copyable_v<T> && sizeof(T) <= sizeof(void*);

  // A group of a key kept in the slot holds either its single entry's instance, which a look-up
  // returns without visiting the entry, or the first of its several entries: an integer key's
  // slot takes 16 bytes, four to a cache line.
  struct keyed_group_t {
    union ref_u {
      Iter first;
      payload_t single;
      ref_u() noexcept : single() {}
    } ref;
    std::uint32_t count = 0;  // 0: a free slot
    T key{};

    const T& value() const { return key; }
    payload_t single_instance() const { return ref.single; }  // count 1
    Iter first_entry() const { return ref.first; }            // count 2 and more
    void set_single(Iter at) { ref.single = at->instance; }
    void set_first(Iter at) { ref.first = at; }
  };
  // Any other group holds its first entry, where the value is, and that entry's instance.
  struct entry_group_t {
    Iter first;
    payload_t instance{};
    std::uint32_t count = 0;  // 0: a free slot

    const T& value() const { return first->value; }
    payload_t single_instance() const { return instance; }
    Iter first_entry() const { return first; }
    void set_single(Iter at) { set_first(at); }
    void set_first(Iter at) {
      first = at;
      instance = at->instance;
    }
  };
  using group_t = std::conditional_t<key_in_slot, keyed_group_t, entry_group_t>;

  const group_t* find(const T& x) const {
    if (used_ == 0) return nullptr;
    const group_t* const slots = slots_.data();
    if constexpr (can_be_direct) {
      if (direct_) {
        const std::uint64_t at = static_cast<std::uint64_t>(std::int64_t(x) - base_);
        return at <= mask_ && slots[at].count ? &slots[at] : nullptr;
      }
    }
    for (std::size_t i = value_slot(x, bits_); slots[i].count; i = (i + 1) & mask_)
      if (same(slots[i].value(), x)) return &slots[i];
    return nullptr;
  }

  // Room for a group of x, so that `added` cannot fail after the set has changed.
  void make_room(const T& x) {
    if constexpr (can_be_direct) {
      const std::int64_t k = x;
      if (direct_ && static_cast<std::uint64_t>(k - base_) <= mask_) return;
      const std::int64_t lo = used_ ? std::min(lo_, k) : k;
      const std::int64_t hi = used_ ? std::max(hi_, k) : k;
      if (hi - lo < dense_span(used_ + 1)) return make_direct(lo, hi);
      if (direct_) return make_hashed(4 * (used_ + 1));
    }
    if (2 * (used_ + 1) > slots_.size()) make_hashed(2 * slots_.size());
  }
  // An entry of value x was inserted at `at`; `first` when no equal entry precedes it.
  void added(const T& x, Iter at, bool first) {
    std::size_t i = slot_of(x);
    for (; slots_[i].count; i = (i + 1) & mask_) {
      group_t& g = slots_[i];
      if (same(g.value(), x)) {
        // The entries of one value lie together: a single one is next to the new one.
        if (g.count == 1)
          g.set_first(first ? at : std::prev(at));
        else if (first)
          g.set_first(at);
        ++g.count;
        return;
      }
    }
    if constexpr (key_in_slot) slots_[i].key = x;
    slots_[i].set_single(at);
    slots_[i].count = 1;
    if constexpr (can_be_direct) {
      lo_ = used_ ? std::min<std::int64_t>(lo_, x) : x;
      hi_ = used_ ? std::max<std::int64_t>(hi_, x) : x;
    }
    ++used_;
  }
  // The entry at `at`, of value x, is about to be erased; `next` follows it in the set.
  void erasing(const T& x, Iter at, Iter next) {
    std::size_t i = slot_of(x);
    while (!same(slots_[i].value(), x)) i = (i + 1) & mask_;
    group_t& g = slots_[i];
    if (g.count == 1) {
      vacate(i);
      return;
    }
    const bool was_first = g.first_entry() == at;
    if (--g.count == 1)
      g.set_single(was_first ? next : g.first_entry());
    else if (was_first)
      g.set_first(next);
  }
  template <class Set>
  void rebuild(const Set& items) {
    clear();
    for (auto it = items.begin(); it != items.end(); ++it) {
      if (is_key(it->value)) {
        make_room(it->value);
        added(it->value, it, false);
      }
    }
    // `added` keeps the first entry of each value it met, which iteration order makes the lowest.
  }
  void clear() {
    slots_.clear();
    mask_ = 0;
    bits_ = 0;
    used_ = 0;
    direct_ = false;
  }

  // NaN equals nothing, so it never forms a group.
  static bool is_key(const T& v) {
    if constexpr (std::is_floating_point_v<T>) return v == v;
    return true;
  }

private:
  // Integer keys whose values lie close together (indexes, serial numbers) are kept without
  // hashing, each in the slot its distance from a base value names: a look-up is one slot, keys
  // in order read the slots in order, and an erasure moves nothing. While the keys present span
  // at most about twice their number; otherwise they are hashed.
  static constexpr bool can_be_direct = std::is_integral_v<T> && !std::is_same_v<T, bool> && sizeof(T) <= 4;
  static std::int64_t dense_span(std::size_t groups) { return 2 * static_cast<std::int64_t>(groups) + 16; }

  static bool same(const T& a, const T& b) { return !key_less(a, b) && !key_less(b, a); }

  std::size_t slot_of(const T& x) const {
    if constexpr (can_be_direct)
      if (direct_) return static_cast<std::size_t>(std::int64_t(x) - base_);
    return value_slot(x, bits_);
  }

  // Direct slots for the keys from lo to hi, with room for half as many again around them.
  void make_direct(std::int64_t lo, std::int64_t hi) {
    const std::uint64_t span = static_cast<std::uint64_t>(hi - lo) + 1;
    std::vector<group_t> old(std::bit_ceil(std::max<std::uint64_t>(16, span + span / 2)));
    old.swap(slots_);
    mask_ = slots_.size() - 1;
    bits_ = static_cast<unsigned>(std::countr_zero(slots_.size()));
    base_ = lo - static_cast<std::int64_t>((slots_.size() - span) / 2);
    direct_ = true;
    for (const group_t& g : old)
      if (g.count) slots_[slot_of(g.value())] = g;
  }
  // value_slot needs more slots than the kept bits alone address: some bits must be spread.
  static constexpr std::size_t min_hashed = std::max<std::size_t>(16, std::size_t{2} << kept_bits<T>);

  void make_hashed(std::size_t size) {
    std::vector<group_t> old(std::bit_ceil(std::max(size, min_hashed)));
    old.swap(slots_);
    mask_ = slots_.size() - 1;
    bits_ = static_cast<unsigned>(std::countr_zero(slots_.size()));
    direct_ = false;
    for (const group_t& g : old) {
      if (!g.count) continue;
      std::size_t i = value_slot(g.value(), bits_);
      while (slots_[i].count) i = (i + 1) & mask_;
      slots_[i] = g;
    }
  }
  // Backward-shift deletion: later members of the probe run move up over the freed slot. A
  // direct slot is only emptied.
  void vacate(std::size_t hole) {
    const std::size_t mask = mask_;
    if (!direct_) {
      for (std::size_t j = (hole + 1) & mask; slots_[j].count; j = (j + 1) & mask) {
        const std::size_t home = value_slot(slots_[j].value(), bits_);
        // Move j into the hole unless its home lies cyclically in (hole, j].
        const bool stays = hole <= j ? (home > hole && home <= j) : (home > hole || home <= j);
        if (!stays) {
          slots_[hole] = slots_[j];
          hole = j;
        }
      }
    }
    slots_[hole].count = 0;
    --used_;
  }

  std::vector<group_t> slots_;
  std::size_t mask_ = 0;  // slots_.size() - 1, once there are slots
  unsigned bits_ = 0;     // log2 of slots_.size(), once there are slots
  std::size_t used_ = 0;
  bool direct_ = false;     // see can_be_direct
  std::int64_t base_ = 0;   // direct: the key of slot 0
  std::int64_t lo_ = 0;     // the least and the greatest key a group was made for since the
  std::int64_t hi_ = 0;     // table was last empty (erasures do not narrow them)
};

}  // namespace odb3::detail
