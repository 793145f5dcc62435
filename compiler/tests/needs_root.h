// Cases that make files of another user need root. CI runs the suite as root (CI=true): there a
// run without root is a fault of the run; elsewhere such a case is skipped with its reason, never
// passed.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

namespace compiler_test {

inline bool root_required() {
  const char* ci = std::getenv("CI");
  return ci && std::strcmp(ci, "true") == 0;
}

}  // namespace compiler_test

// In a test body: ends the case unless the process is root, failed under CI=true, else skipped.
#define OX_REQUIRE_ROOT(why)                                                         \
  do {                                                                               \
    if (::geteuid() != 0) {                                                          \
      if (::compiler_test::root_required()) FAIL() << (why) << " (CI=true runs as root)"; \
      GTEST_SKIP() << (why);                                                         \
    }                                                                                \
  } while (false)
