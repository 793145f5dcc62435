// Cases that act as another user (make its files, run a child as nobody) need root. CI runs the
// suite as root (CI=true): there a run without root is a fault of the run and such a case fails;
// elsewhere it is skipped with its reason, never passed. The CMake rules put these cases in a CTest
// entry of their own (ox_tests' APART), so that their skip never hides the other cases' results.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

namespace test_main {

// Whether a case that needs root must fail without it: CI=true.
inline bool root_required() {
  const char* ci = std::getenv("CI");
  return ci && std::strcmp(ci, "true") == 0;
}

}  // namespace test_main

// In a test body or SetUp: ends the case unless the process is root, failed under CI=true, else
// skipped; `why` says what the case needed root for.
#define OX_REQUIRE_ROOT(why)                                                     \
  do {                                                                           \
    if (::geteuid() != 0) {                                                      \
      if (::test_main::root_required())                                          \
        FAIL() << (why) << " (uid " << ::geteuid() << "; CI=true runs as root)"; \
      GTEST_SKIP() << (why) << " (uid " << ::geteuid() << ")";                   \
    }                                                                            \
  } while (false)
