// A test kit session's folders: made under the program's temporary folder, named by the
// environment while the session lives, and gone, with the environment as it was, when it ends.
#include "plat/testkit.h"
#include "plat/testkit_env.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

namespace {

namespace fs = std::filesystem;

TEST(testkit_session, its_folders_are_under_the_temporary_folder_and_go_with_the_session) {
  std::string outer = (fs::temp_directory_path() / "session-XXXXXX").string();
  ASSERT_NE(::mkdtemp(outer.data()), nullptr);
  plat::testkit::environment_t env;
  env.set("TMPDIR", outer).unset("XDG_RUNTIME_DIR");
  std::string folder;
  {
    plat::testkit::session_t kit;
    folder = kit.folder();
    EXPECT_EQ(folder.rfind(outer + "/plat-test-", 0), 0u) << folder;
    for (const char* name : {"TMPDIR", "XDG_RUNTIME_DIR", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME"}) {
      const char* value = std::getenv(name);
      ASSERT_NE(value, nullptr) << name;
      EXPECT_EQ(std::string(value).rfind(folder + "/", 0), 0u) << name << "=" << value;
    }
  }
  EXPECT_FALSE(fs::exists(folder)) << folder;
  EXPECT_EQ(std::getenv("TMPDIR"), outer);
  EXPECT_EQ(std::getenv("XDG_RUNTIME_DIR"), nullptr);
  env.restore();
  std::error_code ignored;
  fs::remove_all(outer, ignored);
}

}  // namespace
