// Equality of short names (tables, members) without a library call: the names a look-up
// compares are a few characters long.
#pragma once

#include <cstddef>
#include <cstring>
#include <string>

namespace odb3::detail {

inline bool same_name(const std::string& a, const std::string& b) {
  const std::size_t n = a.size();
  if (n != b.size()) return false;
  if (n > 16) return std::memcmp(a.data(), b.data(), n) == 0;
  const char* p = a.data();
  const char* q = b.data();
  for (std::size_t i = 0; i < n; ++i)
    if (p[i] != q[i]) return false;
  return true;
}

}  // namespace odb3::detail
