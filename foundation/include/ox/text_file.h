// Whole-file text reading and writing with the CR LF rules of a text-mode file, and a search for a
// file along a list of folders.
#pragma once

#include <string>
#include <vector>

namespace ox {

// Appends the file's text with CR LF read as LF; the earlier content of text stays in front.
// Nothing is added that the file did not hold. False when the file cannot be opened or read.
bool read_text_file(const std::string& path, std::string& text);
// Creates or replaces the file with LF written as CR LF, through plat::save_file: a failure never
// leaves a half-written file and a read-only file is never replaced. False with the layer's last
// error set.
bool write_text_file(const std::string& path, const std::string& text);
// The first folder + name that exists and may be read (folders end with a separator).
bool find_on_path(const std::string& name, const std::vector<std::string>& folders, std::string& path);

}  // namespace ox
