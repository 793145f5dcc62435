// Owner of one run-time library file stream. Text mode (a mode without 'b') writes CR LF line
// ends, as the files look on Windows.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

namespace ox {

class file_t {
public:
  file_t() = default;
  explicit file_t(const std::string& path) { open(path, "wt"); }
  file_t(const std::string& path, const std::string& mode) { open(path, mode); }
  ~file_t() { close(); }
  file_t(const file_t&) = delete;
  file_t& operator=(const file_t&) = delete;

  // Throws ox::wapi::exception_t "error opening file".
  void open(const std::string& path, const std::string& mode);
  void close();
  bool is_open() const { return stream_ != nullptr; }
  // Throw ox::wapi::exception_t "file not open" without a stream.
  void set_position(std::int64_t position);
  // Writes at the position, or where the stream is for -1. In text mode a line feed is written
  // as CR LF, and CR LF stays CR LF.
  void write(const char* characters, std::size_t length, std::int64_t position = -1);
  // The text and one CR LF.
  void write_line(const std::string& text);

private:
  std::FILE* stream_ = nullptr;
  bool text_mode_ = false;
  bool last_was_cr_ = false;
};

}  // namespace ox
