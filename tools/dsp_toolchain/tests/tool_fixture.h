// Shared helpers of the tool-chain tests: a private temporary folder, whole files, and the
// outcome of a call that should fail.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>

#include "dsp_tools/diagnostic.h"

namespace dsp_test {

// A folder under $TMPDIR removed with everything in it.
class temp_dir_t {
public:
  temp_dir_t() {
    std::string pattern = (std::filesystem::temp_directory_path() / "dsp_tools_XXXXXX").string();
    if (!::mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
  }
  ~temp_dir_t() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  temp_dir_t(const temp_dir_t&) = delete;
  temp_dir_t& operator=(const temp_dir_t&) = delete;

  std::string operator/(const std::string& name) const { return (path_ / name).string(); }
  const std::filesystem::path& path() const { return path_; }

private:
  std::filesystem::path path_;
};

inline void write(const std::string& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary);
  out << text;
  if (!out) throw std::runtime_error("cannot write " + path);
}

inline std::string read(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// The text of the error_t that call throws, or a note that it threw none.
inline std::string error_of(const std::function<void()>& call) {
  try {
    call();
  } catch (const dsp_tools::error_t& e) {
    return e.what();
  }
  return "(no error)";
}

}  // namespace dsp_test
