// Isolation for kernel tests: a private runtime folder (named objects) per test suite, handed
// down to child processes through the environment.
#pragma once

#include <gtest/gtest.h>

#include "plat/win32.h"

#include <cstdlib>
#include <filesystem>
#include <string>

class kernel_fixture_t : public ::testing::Test {
protected:
  static void SetUpTestSuite() {
    const char* before = std::getenv("XDG_RUNTIME_DIR");
    had_before_ = before != nullptr;
    before_ = before ? before : "";
    char pattern[] = "/tmp/ox_kernel_test_XXXXXX";
    folder_ = mkdtemp(pattern);
    setenv("XDG_RUNTIME_DIR", folder_.c_str(), 1);
  }
  static void TearDownTestSuite() {
    if (had_before_) {
      setenv("XDG_RUNTIME_DIR", before_.c_str(), 1);
    } else {
      unsetenv("XDG_RUNTIME_DIR");
    }
    std::error_code ignored;
    std::filesystem::remove_all(folder_, ignored);
  }
  // Names unique per test, so tests never see each other's objects.
  static std::string unique(const char* stem) {
    return std::string(stem) + "_" + ::testing::UnitTest::GetInstance()->current_test_info()->name();
  }
  static std::string folder_;
  static std::string before_;
  static bool had_before_;
};

inline std::string kernel_fixture_t::folder_;
inline std::string kernel_fixture_t::before_;
inline bool kernel_fixture_t::had_before_ = false;

// A kernel object's handle, closed when it goes.
struct handle_t {
  HANDLE h;
  explicit handle_t(HANDLE handle) : h(handle) {}
  handle_t(const handle_t&) = delete;
  handle_t& operator=(const handle_t&) = delete;
  ~handle_t() {
    if (h) CloseHandle(h);
  }
  operator HANDLE() const { return h; }
};
