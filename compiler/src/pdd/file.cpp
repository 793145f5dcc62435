/*
 * Opens and writes a file, passing failures to open or to set the position on to verify with a
 * short message.
 */
#include "ox/pdd/file.h"

#include "ox/pdd/verify.h"
#include "ox/wapi.h"

namespace ox::pdd {

void file_t::open(const std::string& path, const std::string& mode) {
  try {
    file_.open(path, mode);
  } catch (const ox::wapi::exception_t&) {
    verify(false, "error opening file");
  }
}

void file_t::write(const char* data, std::size_t length, std::int32_t offset) {
  verify(file_.is_open(), "file not open");
  // An offset of -1 writes at the current position; other values move there first.
  if (offset != -1) {
    try {
      file_.set_position(offset);
    } catch (const ox::wapi::exception_t&) {
      verify(false, "position operation failed");
    }
  }
  file_.write(data, length);
}

}  // namespace ox::pdd
