// The test kit's file reading, and what a test leaves for review when its output differs from a
// kept file; header-only in the core so that test programs without the window system (the
// compiler's, the object database's) use the same ones; plat/testkit.h includes it.
//
// Kept files (pictures, expected outputs) are reviewed files of the repository that no test run
// writes. A test whose output differs leaves that output under test_output/ of the working
// folder (the build folder under CTest), or under $OX_TEST_OUTPUT, and says where: a person looks
// at it and, when the change is meant, copies it over the kept file by hand.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace plat::testkit {

// The whole file as bytes; empty when it cannot be read.
inline std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The folder outputs are left in for review.
inline std::filesystem::path review_folder() {
  const char* chosen = std::getenv("OX_TEST_OUTPUT");
  return chosen && *chosen ? std::filesystem::path(chosen) : std::filesystem::current_path() / "test_output";
}

// Leaves `bytes` as review_folder()/`name` (a relative path) and returns the advice for the
// failure message: where it is and which kept file it differs from.
inline std::string leave_for_review(const std::string& bytes, const std::string& name, const std::string& kept) {
  const std::filesystem::path copy = review_folder() / name;
  std::error_code ec;
  std::filesystem::create_directories(copy.parent_path(), ec);
  std::ofstream(copy, std::ios::binary | std::ios::trunc) << bytes;
  return "the output is left as " + copy.string() + "; compare it with " + kept +
         " and, if the change is meant, copy it over that file by hand";
}

}  // namespace plat::testkit
