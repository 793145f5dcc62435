// Joining a folder from configuration to a name. Configured folders may or may not end in a
// separator ("images" or "images/"); the join adds "/" only where one is missing, so that the
// name never runs into the folder's last word.
#pragma once

#include <string>

namespace ox {

inline std::string join_path(const std::string& folder, const std::string& name) {
  if (folder.empty() || folder.back() == '/' || folder.back() == '\\') return folder + name;
  return folder + "/" + name;
}

}  // namespace ox
