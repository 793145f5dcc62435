// The memory-cost files of the data set are what the stand-in assembler counts in the objects the
// build makes from their sources: costing and linking see the same words.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

#include "driver_fixture.h"
#include "plat/testkit_files.h"

namespace {

namespace fs = std::filesystem;

using plat::testkit::read_file;

std::set<std::string> names_in(const fs::path& folder) {
  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) names.insert(entry.path().filename().string());
  return names;
}

TEST(object_costs, every_algorithm_object_costs_what_its_file_says) {
  const fs::path data = fs::path(OX_COMPILER_DATA) / "devices" / "imp" / "cost_mem";
  const fs::path built = OX_OBJECT_COSTS;
  EXPECT_EQ(names_in(built), names_in(data));
  for (const std::string& name : names_in(data))
    EXPECT_EQ(read_file(built / name), read_file(data / name)) << name;
}

// The library object the mixers reference lives in the vendor's "funcs.lib".
TEST(object_costs, the_referenced_library_object_costs_what_its_file_says) {
  pdd_test::temp_folder_t folder;
  const std::string source = std::string(OX_COMPILER_DATA) + "/../../tools/dsp_toolchain/vendor/funcs/mixcore.asm";
  const std::string command = "'" + std::string(OX_DSP_TOOLS_DIR) + "/a21000' -adsp21060 '" + source + "' -o '" +
                              folder.path("mixcore.obj") + "' -segs '" + folder.path("mixcore.segs.xml") + "'";
  ASSERT_EQ(std::system(command.c_str()), 0);
  EXPECT_EQ(folder.read("mixcore.segs.xml"), read_file(fs::path(OX_COMPILER_DATA) / "base" / "dsp" / "mixcore.segs.xml"));
}

}  // namespace
