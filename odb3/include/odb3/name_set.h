// A few member names that an observer tests the names it is told of against (those that place a
// graphic, say). An update is mostly of a member that is none of them: a name of a length none of
// them has is refused by one bit test, any other compared as two words with the names of its
// length only, with no library call.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <set>
#include <string>
#include <vector>

#include "odb3/names.h"

namespace odb3 {

class name_set_t {
public:
  name_set_t(std::initializer_list<std::string> names) : name_set_t(names.begin(), names.end()) {}
  template <class iterator_T>
  name_set_t(iterator_T first, iterator_T last) {
    std::vector<std::string> shorts;
    for (; first != last; ++first) {
      const std::string& name = *first;
      (name.size() <= 16 ? shorts : long_).push_back(name);
      if (name.size() < 64) lengths_ |= std::uint64_t(1) << name.size();
    }
    std::stable_sort(shorts.begin(), shorts.end(), [](const std::string& a, const std::string& b) {
      return a.size() < b.size();
    });
    for (const std::string& name : shorts) words_.push_back(detail::short_name_words(name.data(), name.size()));
    for (std::size_t n = 0, at = 0; n < starts_.size(); ++n) {
      while (at < shorts.size() && shorts[at].size() < n) ++at;
      starts_[n] = static_cast<std::uint32_t>(at);
    }
  }

  [[gnu::always_inline]] bool contains(const std::string& name) const {
    const std::size_t n = name.size();
    if (n < 64 && !((lengths_ >> n) & 1)) return false;
    if (n > 16) {
      for (const std::string& l : long_)
        if (l == name) return true;
      return false;
    }
    const detail::name_words_t words = detail::short_name_words(name.data(), n);
    for (std::uint32_t at = starts_[n]; at < starts_[n + 1]; ++at)
      if (words_[at] == words) return true;
    return false;
  }

  // One of `members` is one of these names. An update mostly names one member: that one is tested
  // without stepping through the tree, which takes a library call.
  [[gnu::always_inline]] bool any_of(const std::set<std::string>& members) const {
    if (members.size() == 1) return contains(*members.begin());
    for (const std::string& m : members)
      if (contains(m)) return true;
    return false;
  }

private:
  std::uint64_t lengths_ = 0;  // bit n: a name of n characters, n below 64
  // The names of at most 16 characters as words, by length: those of n characters from
  // starts_[n] up to starts_[n + 1].
  std::vector<detail::name_words_t> words_;
  std::array<std::uint32_t, 18> starts_{};
  std::vector<std::string> long_;
};

}  // namespace odb3
