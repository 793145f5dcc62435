// Whole-file reading and all-or-nothing writing for the tools.
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace dsp_tools {

// The file's bytes; throws error_t(who, line, "cannot read 'path': reason"), or with line 0 and
// the path itself as who when who is empty.
std::string file_read(const std::string& path, const std::string& who = "", int line = 0);

// Writes every (path, content) pair to a temporary file beside its target, then renames them
// into place. On failure no target is left half-written and the temporary files are removed;
// throws error_t naming the path.
void files_write(const std::vector<std::pair<std::string, std::string>>& outputs);

}  // namespace dsp_tools
