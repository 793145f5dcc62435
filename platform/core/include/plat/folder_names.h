// The names in a folder held open by a descriptor. Header only, as plat/unique_fd.h, for the
// walks over folders that hold them by descriptor (a removal, an archive packed or unpacked).
#pragma once

#include "plat/unique_fd.h"

#include <dirent.h>
#include <unistd.h>

#include <cstring>
#include <optional>
#include <string>
#include <vector>

namespace plat {

// The names in the folder open as `fd`, "." and ".." left out, in the order the system lists
// them; `fd` stays open. None, with errno telling why, when the folder cannot be listed.
inline std::optional<std::vector<std::string>> folder_names(int fd) {
  unique_fd_t listing(::dup(fd));
  DIR* dir = listing ? ::fdopendir(listing.get()) : nullptr;
  if (!dir) return std::nullopt;  // errno survives the listing's close
  listing.release();  // closed with the listing
  std::vector<std::string> names;
  while (const dirent* entry = ::readdir(dir))
    if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0)
      names.emplace_back(entry->d_name);
  ::closedir(dir);
  return names;
}

}  // namespace plat
