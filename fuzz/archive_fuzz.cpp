// Unpacking arbitrary bytes as a project archive into a fresh folder of a private sandbox: the
// archive is refused with ox::archive_exception_t or unpacked, and either way nothing appears in
// the sandbox outside the target folder, and the target folder holds folders and regular files
// only. The layout reader also gets the bytes directly, whether libzip would open them or not.
#include "ox/archive.h"
#include "ox/zip_layout.h"

#include "fuzz_sandbox.h"

#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

namespace {

namespace fs = std::filesystem;

const fs::path& sandbox() {
  static const fuzz::sandbox_t sandbox("archive_fuzz");
  return sandbox.path();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  try {
    const ox::zip_reader_t read = [&](std::uint64_t offset, void* buffer, std::size_t count) -> std::size_t {
      if (offset >= size) return 0;
      const std::size_t n = std::min<std::size_t>(count, size - static_cast<std::size_t>(offset));
      std::memcpy(buffer, data + offset, n);
      return n;
    };
    const std::vector<ox::zip_extent_t> extents = ox::zip_extents(read, size, 10000);
    for (const ox::zip_extent_t& e : extents)
      if (e.begin >= e.end || e.end > size) std::abort();
    ox::zip_overlap(extents);
  } catch (const ox::exception_t&) {
  }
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
