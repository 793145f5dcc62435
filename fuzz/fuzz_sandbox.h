// A fuzz target's private folder: made under $TMPDIR, which is the program's own folder
// (fuzz_folders.cpp), and removed when the program exits normally, as a run of a set number of
// inputs or time does; a crash leaves it for a look.
#pragma once

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

namespace fuzz {

class sandbox_t {
public:
  explicit sandbox_t(const std::string& name) {
    const char* temp = std::getenv("TMPDIR");
    std::string pattern = std::string(temp && *temp == '/' ? temp : "/tmp") + "/" + name + "-XXXXXX";
    if (!::mkdtemp(pattern.data())) std::abort();
    path_ = pattern;
  }
  ~sandbox_t() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  sandbox_t(const sandbox_t&) = delete;
  sandbox_t& operator=(const sandbox_t&) = delete;

  const std::filesystem::path& path() const { return path_; }

private:
  std::filesystem::path path_;
};

}  // namespace fuzz
