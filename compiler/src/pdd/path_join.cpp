/*
 * Joins path parts with one slash between them, turning backslashes into slashes and skipping
 * empty parts. Leading slashes of later parts are dropped: "a/" and "/b" give "a/b".
 */
#include "ox/pdd/path_join.h"

#include <algorithm>

namespace ox {

std::string path_join(std::initializer_list<std::string> parts) {
  std::string out;
  for (std::string part : parts) {
    std::replace(part.begin(), part.end(), '\\', '/');
    if (part.empty()) continue;
    if (out.empty()) {
      out = part;
      continue;
    }
    while (out.size() > 1 && out.back() == '/') out.pop_back();
    std::size_t start = part.find_first_not_of('/');
    // A part of slashes alone adds just a trailing slash.
    if (start == std::string::npos) {
      if (out.back() != '/') out += '/';
      continue;
    }
    if (out.back() != '/') out += '/';
    out.append(part, start, std::string::npos);
  }
  return out;
}

}  // namespace ox
