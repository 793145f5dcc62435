// Equality and hashing of names (tables, members) without a library call: the names a look-up
// compares are a few characters long.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

namespace odb3::detail {

template <class T>
T load_bytes(const char* p) {
  T v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

// All bytes of a name of at most 16 characters as two words, read by two loads of the largest
// size that fits (overlapping unless the length is twice that size): names of one length are
// equal when their words are.
struct name_words_t {
  std::uint64_t first = 0, last = 0;
  bool operator==(const name_words_t&) const = default;
};

[[gnu::always_inline]] inline name_words_t short_name_words(const char* p, std::size_t n) {
  if (n >= 8) return {load_bytes<std::uint64_t>(p), load_bytes<std::uint64_t>(p + n - 8)};
  if (n >= 4) return {load_bytes<std::uint32_t>(p), load_bytes<std::uint32_t>(p + n - 4)};
  if (n >= 2) return {load_bytes<std::uint16_t>(p), load_bytes<std::uint16_t>(p + n - 2)};
  return {n ? static_cast<unsigned char>(*p) : 0u, 0};
}

inline std::uint64_t words_hash(const name_words_t& w, std::size_t n) {
  const std::uint64_t h = (w.first * 0x9E3779B97F4A7C15ull) ^ ((w.last + n) * 0xC2B2AE3D27D4EB4Full);
  return h ^ (h >> 29);
}

// Two loads of a word size that together cover all n bytes (n from that size to twice it).
template <class T>
bool same_words(const char* p, const char* q, std::size_t n) {
  return load_bytes<T>(p) == load_bytes<T>(q) && load_bytes<T>(p + n - sizeof(T)) == load_bytes<T>(q + n - sizeof(T));
}

// Equal names of at most 16 characters; false for any longer name. Inlined into a look-up's
// common case, it needs no call and so no registers saved: forced, as the compiler stops inlining
// it on its own where many callers in one unit use it.
[[gnu::always_inline]] inline bool same_short_name(const std::string& a, const std::string& b) {
  const std::size_t n = a.size();
  if (n != b.size() || n > 16) return false;
  const char* p = a.data();
  const char* q = b.data();
  if (n >= 8) return same_words<std::uint64_t>(p, q, n);
  if (n >= 4) return same_words<std::uint32_t>(p, q, n);
  if (n >= 2) return same_words<std::uint16_t>(p, q, n);
  return n == 0 || *p == *q;
}

inline bool same_name(const std::string& a, const std::string& b) {
  if (a.size() > 16) return a == b;
  return same_short_name(a, b);
}

// A hash of any name: the words of a short one, every word of a longer one.
inline std::uint64_t name_hash(const std::string& name) {
  const std::size_t n = name.size();
  const char* p = name.data();
  if (n <= 16) return words_hash(short_name_words(p, n), n);
  std::uint64_t h = n;
  for (; p + 16 < name.data() + n; p += 8) h = (h ^ load_bytes<std::uint64_t>(p)) * 0x9E3779B97F4A7C15ull;
  return words_hash({load_bytes<std::uint64_t>(p) ^ h, load_bytes<std::uint64_t>(name.data() + n - 8)}, n);
}

}  // namespace odb3::detail
