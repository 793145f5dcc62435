// Path helpers of the plug-in.
#include "project/folders.h"

#include <cctype>
#include <vector>

namespace project {
namespace {

// Rewrites paths as text, without asking the file system; '/' and '\' both separate, and '/' is
// what gets added. name_start marks where the last component begins, which keeps folder names out
// of the case change and the extension search.
bool is_separator(char c) { return c == '/' || c == '\\'; }

std::size_t name_start(const std::string& path) {
  const std::size_t slash = path.find_last_of("/\\");
  return slash == std::string::npos ? 0 : slash + 1;
}

}  // namespace

// A name with any lower-case letter is kept as it is: "/A/PLAN.X" gives "/A/plan.x", "/A/Plan.X"
// stays.
std::string path_make_pretty(const std::string& path) {
  const std::size_t start = name_start(path);
  bool upper = false;
  for (std::size_t i = start; i < path.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(path[i]);
    if (std::islower(c)) return path;
    if (std::isupper(c)) upper = true;
  }
  if (!upper) return path;
  std::string pretty = path;
  for (std::size_t i = start; i < pretty.size(); ++i)
    pretty[i] = static_cast<char>(std::tolower(static_cast<unsigned char>(pretty[i])));
  return pretty;
}

std::string path_add_backslash(const std::string& path) {
  if (!path.empty() && is_separator(path.back())) return path;
  return path + "/";
}

std::string path_extension(const std::string& path) {
  const std::size_t start = name_start(path);
  const std::size_t dot = path.rfind('.');
  // A dot in a folder name starts no extension: "/a.b/c" has none.
  if (dot == std::string::npos || dot < start) return {};
  return path.substr(dot);
}

std::string path_without_extension(const std::string& path) {
  const std::string pretty = path_make_pretty(path);
  // The name comes back in lower case if it was all capitals: "/a/PLAN.X" gives "/a/plan".
  return pretty.substr(0, pretty.size() - path_extension(pretty).size());
}

std::string absolute_path(const std::string& base, const std::string& path) {
  const std::string full = !path.empty() && is_separator(path.front()) ? path : path_add_backslash(base) + path;
  std::vector<std::string> parts;
  std::string part;
  auto flush = [&] {
    if (part == "..") {
      // A ".." above the root is dropped: "../../b" from "/a" gives "/b".
      if (!parts.empty()) parts.pop_back();
    } else if (!part.empty() && part != ".") {
      parts.push_back(part);
    }
    part.clear();
  };
  for (char c : full) {
    if (is_separator(c))
      flush();
    else
      part += c;
  }
  flush();
  std::string result(1, '/');
  for (std::size_t i = 0; i < parts.size(); ++i) {
    if (i > 0) result.push_back('/');
    result.append(parts[i]);
  }
  // A folder path keeps its trailing separator.
  if (!parts.empty() && is_separator(full.back())) result.push_back('/');
  return result;
}

}  // namespace project
