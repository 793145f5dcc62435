// The test kit's file reading, kept header-only in the core so that test programs without the
// window system (the compiler's, the object database's) use the same one; plat/testkit.h
// includes it.
#pragma once

#include <fstream>
#include <iterator>
#include <string>

namespace plat::testkit {

// The whole file as bytes; empty when it cannot be read.
inline std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace plat::testkit
