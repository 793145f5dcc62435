// An ordered list of folders in which the compiler looks for its data files. Folder lists may
// come from Windows-style settings: with the native separator "/", a backslash in a folder reads as "/".
#pragma once

#include <string>
#include <vector>

namespace ox {

class search_paths_t {
 public:
  // Folders in a ";"-separated list, each ending with the separator character.
  explicit search_paths_t(const std::string& list = std::string(), char separator = '/');

  // Appends the folders of a ";"-separated list in order; empty pieces are skipped.
  void add(const std::string& list);

  // Finds name in the first folder where it opens for reading and replaces it with that folder
  // plus name. Without a folder hit, an absolute name is found where it stands; a relative one is
  // not found (the working folder is no search folder). False for an empty name.
  bool file_find(std::string& name) const;

  const std::vector<std::string>& folders() const { return folders_; }

 private:
  std::vector<std::string> folders_;
  char separator_;
};

}  // namespace ox
