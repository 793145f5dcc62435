#include "ox/pdd/search_paths.h"

#include <algorithm>
#include <cstdio>

namespace ox {

namespace {

bool opens_for_reading(const std::string& path) {
  std::FILE* file = std::fopen(path.c_str(), "r");
  if (!file) return false;
  std::fclose(file);
  return true;
}

}  // namespace

search_paths_t::search_paths_t(const std::string& list, char separator) : separator_(separator) {
  add(list);
}

void search_paths_t::add(const std::string& list) {
  std::size_t start = 0;
  while (start <= list.size()) {
    std::size_t end = list.find(';', start);
    if (end == std::string::npos) end = list.size();
    std::string folder = list.substr(start, end - start);
    start = end + 1;
    if (folder.empty()) continue;
    if (separator_ == '/') std::replace(folder.begin(), folder.end(), '\\', '/');
    if (folder.back() != separator_) folder += separator_;
    folders_.push_back(folder);
  }
}

bool search_paths_t::file_find(std::string& name) const {
  if (name.empty()) return false;
  for (const auto& folder : folders_) {
    std::string path = folder + name;
    if (opens_for_reading(path)) {
      name = path;
      return true;
    }
  }
  // A relative name is never looked up in the working folder: what the compiler reads and runs
  // comes from the folders it was given.
  return name.front() == '/' && opens_for_reading(name);
}

}  // namespace ox
