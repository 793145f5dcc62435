// Cases of every outcome, for the test of the shared main: run only by that test, with a filter.
#include "needs_root.h"
#include "plat/testkit_child.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>

TEST(cases, passes) {}
TEST(cases, skips) { GTEST_SKIP() << "skipped on purpose"; }
TEST(cases, fails) { ADD_FAILURE() << "failed on purpose"; }
TEST(cases, needs_root) { OX_REQUIRE_ROOT("root needed on purpose"); }

// Prints the folders the program has ("NAME=value" lines) and writes into each; a forked child
// that exits leaves them to the program.
TEST(cases, folders) {
  for (const char* name : {"TMPDIR", "XDG_RUNTIME_DIR", "XDG_CONFIG_HOME", "XDG_DATA_HOME"}) {
    const char* value = std::getenv(name);
    ASSERT_TRUE(value && *value) << name;
    std::printf("%s=%s\n", name, value);
    std::ofstream(std::filesystem::path(value) / "written") << "x";
  }
  struct stat runtime{};
  ASSERT_EQ(::stat(std::getenv("XDG_RUNTIME_DIR"), &runtime), 0);
  EXPECT_EQ(runtime.st_mode & 077, 0u);
  std::fflush(stdout);
  plat::testkit::child_t child = plat::testkit::child_t::fork([] { std::exit(0); });
  EXPECT_EQ(child.wait(), 0);
  EXPECT_TRUE(std::filesystem::is_directory(std::getenv("XDG_RUNTIME_DIR")));
}
