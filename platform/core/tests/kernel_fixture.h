// Isolation for kernel tests: a private runtime folder (named objects) per test suite, handed
// down to child processes through the environment.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

class kernel_fixture_t : public ::testing::Test {
protected:
  static void SetUpTestSuite() {
    char pattern[] = "/tmp/ox_kernel_test_XXXXXX";
    folder_ = mkdtemp(pattern);
    setenv("XDG_RUNTIME_DIR", folder_.c_str(), 1);
  }
  static void TearDownTestSuite() {
    std::error_code ignored;
    std::filesystem::remove_all(folder_, ignored);
  }
  // Names unique per test, so tests never see each other's objects.
  static std::string unique(const char* stem) {
    return std::string(stem) + "_" + ::testing::UnitTest::GetInstance()->current_test_info()->name();
  }
  static std::string folder_;
};

inline std::string kernel_fixture_t::folder_;
