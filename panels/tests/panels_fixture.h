// Isolation for the transfer tests: a private runtime folder (named objects) per test suite, a
// unique base name per test, and the console lines a step writes.
#pragma once

#include "ox/console.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

// Reads and writes of 32-bit fields of shared memory, as a peer does them.
inline std::int32_t get32(const void* base, std::size_t offset) {
  std::int32_t v;
  std::memcpy(&v, static_cast<const char*>(base) + offset, 4);
  return v;
}
inline void put32(void* base, std::size_t offset, std::int32_t v) { std::memcpy(static_cast<char*>(base) + offset, &v, 4); }

class panels_fixture_t : public ::testing::Test {
protected:
  static void SetUpTestSuite() {
    const char* before = std::getenv("XDG_RUNTIME_DIR");
    had_before_ = before != nullptr;
    before_ = before ? before : "";
    char pattern[] = "/tmp/ox_panels_test_XXXXXX";
    folder_ = mkdtemp(pattern);
    setenv("XDG_RUNTIME_DIR", folder_.c_str(), 1);
  }
  static void TearDownTestSuite() {
    if (had_before_) setenv("XDG_RUNTIME_DIR", before_.c_str(), 1);
    else unsetenv("XDG_RUNTIME_DIR");
    std::error_code ignored;
    std::filesystem::remove_all(folder_, ignored);
  }

  // A base name no other test uses.
  static std::string unique(const std::string& stem) {
    return stem + "_" + ::testing::UnitTest::GetInstance()->current_test_info()->name();
  }

  // The console lines that `step` writes.
  template <class F>
  static std::vector<std::string> console_lines(F&& step) {
    ::testing::internal::CaptureStdout();
    try {
      step();
    } catch (...) {
      ox::console.flush();
      ::testing::internal::GetCapturedStdout();
      throw;
    }
    ox::console.flush();
    std::istringstream in(::testing::internal::GetCapturedStdout());
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  }

  static std::string folder_;
  static std::string before_;
  static bool had_before_;
};

inline std::string panels_fixture_t::folder_;
inline std::string panels_fixture_t::before_;
inline bool panels_fixture_t::had_before_ = false;
