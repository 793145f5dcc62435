// Composing file paths from settings and fixed parts. Settings may or may not end in a separator
// and may use "\" (Windows-style designs): every path the compiler composes goes through here.
#pragma once

#include <initializer_list>
#include <string>

namespace ox {

// The parts joined with exactly one "/" between each two; "\" reads as "/". Separators at the
// start of the first part and at the end of the last one stay (an absolute path, a folder); empty
// parts are skipped.
std::string path_join(std::initializer_list<std::string> parts);
inline std::string path_join(const std::string& folder, const std::string& name) {
  return path_join({folder, name});
}

}  // namespace ox
