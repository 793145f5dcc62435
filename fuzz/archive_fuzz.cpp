// Unpacking arbitrary bytes as a project archive into a fresh folder of a private sandbox: the
// archive is refused with ox::archive_exception_t or unpacked, and either way nothing appears in
// the sandbox outside the target folder, and the target folder holds folders and regular files
// only.
#include "ox/archive.h"

#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace {

namespace fs = std::filesystem;

const fs::path& sandbox() {
  static const fs::path path = [] {
    char pattern[] = "/tmp/archive_fuzz-XXXXXX";
    if (!mkdtemp(pattern)) std::abort();
    return fs::path(pattern);
  }();
  return path;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const fs::path archive = sandbox() / "input.zip";
  const fs::path out = sandbox() / "box" / "out";
  fs::remove_all(sandbox() / "box");
  fs::create_directories(out);
  std::ofstream(archive, std::ios::binary).write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  try {
    ox::unpack_archive(archive.string(), out.string() + "/");
  } catch (const ox::archive_exception_t&) {
  }
  // Only the target folder below "box", and nothing but folders and regular files in it.
  for (const auto& entry : fs::directory_iterator(sandbox() / "box"))
    if (entry.path() != out) std::abort();
  for (const auto& entry : fs::recursive_directory_iterator(out)) {
    if (entry.is_symlink() || !(entry.is_directory() || entry.is_regular_file())) std::abort();
    const std::string relative = fs::relative(entry.path(), out).generic_string();
    if (relative.empty() || relative == ".." || relative.rfind("../", 0) == 0) std::abort();
  }
  for (const auto& entry : fs::directory_iterator(sandbox()))
    if (entry.path() != archive && entry.path() != sandbox() / "box") std::abort();
  return 0;
}
