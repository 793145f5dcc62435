// Helpers for the persistence tests: a private temporary folder and whole-file reads and writes.
#pragma once

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "fixture.h"
#include "plat/testkit_files.h"

namespace odb3_test {

class persist_test : public db_test {
protected:
  void SetUp() override {
    std::string pattern = (std::filesystem::temp_directory_path() / "odb3_persist_XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    dir = pattern;
  }
  void TearDown() override { std::filesystem::remove_all(dir); }

  std::string path(const std::string& name) const { return (dir / name).string(); }

  static std::string read_file(const std::string& p) {
    return plat::testkit::read_file(p);
  }
  static void write_file(const std::string& p, const std::string& bytes) {
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    out << bytes;
  }
  // Files in the folder, to show that no temporary file is left behind.
  std::size_t file_count() const {
    return static_cast<std::size_t>(std::distance(std::filesystem::directory_iterator(dir), {}));
  }

  std::filesystem::path dir;
};

}  // namespace odb3_test
