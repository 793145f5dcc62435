// A save's record as any bytes at its name make it (another program, another hand, a disk that lost
// part of it): the reader refuses them, saying why, or reads a record with a time after the epoch
// whose text reads back as the same record; the same bytes in a file at a folder's record name read
// the same.
#include "project/save_record.h"

#include "fuzz_sandbox.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace {

namespace fs = std::filesystem;

const fs::path& sandbox() {
  static const fuzz::sandbox_t sandbox("save_record_fuzz");
  return sandbox.path();
}

// What the file holds, read as a folder's record is.
project::record_read_t read_from_file(const std::string& text) {
  const fs::path folder = sandbox() / "p.1";
  fs::create_directories(folder);
  const fs::path at = project::save_record_path(folder.string() + "/");
  fs::remove(at);
  std::ofstream(at, std::ios::binary).write(text.data(), static_cast<std::streamsize>(text.size()));
  return project::read_save_record(folder.string() + "/");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  const project::record_read_t read = project::parse_save_record(text);
  switch (read.shape) {
    case project::record_shape_t::none:
      std::abort();  // bytes are never nothing
    case project::record_shape_t::untrusted:
      if (read.odd.empty()) std::abort();
      break;
    case project::record_shape_t::record: {
      if (read.record.began <= 0 || !read.odd.empty()) std::abort();
      const project::record_read_t again = project::parse_save_record(project::save_record_text(read.record));
      if (again.shape != project::record_shape_t::record || !(again.record == read.record)) std::abort();
      break;
    }
  }
  // A file longer than a record may be is refused before it is read.
  if (size > 64u << 10) return 0;
  const project::record_read_t filed = read_from_file(text);
  if (filed.shape != read.shape || !(filed.record == read.record) || filed.odd != read.odd || filed.moved != read.moved)
    std::abort();
  return 0;
}
