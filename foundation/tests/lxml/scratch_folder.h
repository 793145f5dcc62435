// A private temporary folder for one test, removed with everything in it afterwards.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include "plat/testkit_files.h"

namespace ox_test {

// Ties the folder's life to the object: the constructor makes it and the destructor removes it.
// Copying is deleted because a copy's destructor would remove a folder the other object still
// uses.
class scratch_folder_t {
public:
  scratch_folder_t() {
    // mkdtemp writes the final name over the six X characters, so it needs a writable string.
    std::string pattern = (std::filesystem::temp_directory_path() / "ox_test_XXXXXX").string();
    path_ = mkdtemp(pattern.data());
  }
  ~scratch_folder_t() {
    // The error_code overload reports a failed removal here instead of throwing out of the
    // destructor.
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  scratch_folder_t(const scratch_folder_t&) = delete;
  scratch_folder_t& operator=(const scratch_folder_t&) = delete;

  std::string path() const { return path_.string(); }
  std::string file(const std::string& name) const { return (path_ / name).string(); }

private:
  std::filesystem::path path_;
};

inline std::string read_bytes(const std::string& path) { return plat::testkit::read_file(path); }

inline void write_bytes(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

}  // namespace ox_test
