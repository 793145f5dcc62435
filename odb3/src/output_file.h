// A file written beside its target and renamed over it on commit, so a failed or interrupted write
// never destroys the previous version. Every write is checked.
#pragma once

#include <cstddef>
#include <cstdio>
#include <string>

namespace odb3::detail {

class output_file_t {
public:
  // Creates the temporary file; throws "cannot create file", after logging "fopen failed on
  // <path>" unless told to be quiet.
  explicit output_file_t(const std::string& path, bool text_mode = false, bool log_open_failure = true);
  // Without a commit the temporary file is removed and the target is left as it was.
  ~output_file_t();
  output_file_t(const output_file_t&) = delete;
  output_file_t& operator=(const output_file_t&) = delete;

  // Logs "fwrite failed" and throws "file write failure" when the piece is not taken whole.
  void write(const void* data, std::size_t size);
  // In text mode each '\n' goes to disk as CR LF.
  void write_text(const std::string& text);
  // Flushes, syncs and renames the temporary file over the target; throws on any failure.
  void commit();

  const std::string& path() const { return path_; }

private:
  [[noreturn]] void fail();
  void discard() noexcept;

  std::string path_;
  std::string temp_path_;
  std::FILE* file_ = nullptr;
  bool text_mode_;
  std::string line_;  // scratch for line-end conversion
  // Pieces are gathered here and reach the stream in large writes.
  std::string pending_;
  static constexpr std::size_t pending_limit = 1 << 16;
  void flush_pending();
};

}  // namespace odb3::detail
