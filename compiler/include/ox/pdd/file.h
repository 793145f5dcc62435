// The compiler's file owner: the foundation's file stream with the compiler's own failure texts,
// each an ox::exception_t with exactly "error opening file", "file not open" or "position
// operation failed". A mode without 'b' writes CR LF line ends, as on Windows.
#pragma once

#include "ox/file.h"

#include <cstdint>
#include <string>

namespace ox::pdd {

class file_t {
 public:
  // Closes a file that is open first.
  void open(const std::string& path, const std::string& mode);
  // Writes length bytes at the byte offset from the start, or at the current position for -1.
  // A write the system refuses throws the foundation's writing error.
  void write(const char* data, std::size_t length, std::int32_t offset = -1);
  void close() { file_.close(); }
  bool is_open() const { return file_.is_open(); }

 private:
  ox::file_t file_;
};

}  // namespace ox::pdd
