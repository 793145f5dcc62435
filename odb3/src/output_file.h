// A file saved whole on commit through the platform's shared save (plat::file_save_t), so a failed
// or interrupted write never destroys the previous version and a read-only file is never
// replaced. Every write is checked.
#pragma once

#include <cstddef>
#include <string>

#include "plat/save_file.h"

namespace odb3::detail {

class output_file_t {
public:
  // Starts the save; throws "cannot create file", after logging "fopen failed on <path>" unless
  // told to be quiet.
  explicit output_file_t(const std::string& path, bool text_mode = false, bool log_open_failure = true);
  // Without a commit the target is left as it was.
  ~output_file_t() = default;
  output_file_t(const output_file_t&) = delete;
  output_file_t& operator=(const output_file_t&) = delete;

  // Logs "fwrite failed" and throws "file write failure" when the piece is not taken whole.
  void write(const void* data, std::size_t size);
  // In text mode each '\n' goes to disk as CR LF.
  void write_text(const std::string& text);
  // Syncs and puts the file in place; throws on any failure.
  void commit();

  const std::string& path() const { return path_; }

private:
  [[noreturn]] void fail();

  std::string path_;
  plat::file_save_t file_;
  bool text_mode_;
  std::string line_;  // scratch for line-end conversion
};

}  // namespace odb3::detail
