/*
 * Wraps a C stream so that text mode writes Windows line ends. Opening sets the mode and forgets
 * earlier line state; failed operations throw after setting the last error from errno.
 */
#include "ox/file.h"

#include "ox/wapi.h"
#include "plat/base.h"
#include "plat/files.h"

#include <cerrno>

namespace ox {

namespace {

[[noreturn]] void fail(const char* what, int error) {
  SetLastError(plat::error_from_errno(error));
  throw wapi::exception_t(what);
}

}  // namespace

void file_t::open(const std::string& path, const std::string& mode) {
  close();
  // Windows opens in text mode unless the mode says 'b'; the C library here has no 't'.
  std::string native_mode;
  // The C library would not know 't', so it is dropped; text mode is handled in write instead.
  for (char c : mode)
    if (c != 't') native_mode += c;
  native_mode += 'e';  // close-on-exec: child processes never inherit it
  text_mode_ = mode.find('b') == std::string::npos;
  last_was_cr_ = false;
  stream_ = std::fopen(plat::native_path(path.c_str()).c_str(), native_mode.c_str());
  if (!stream_) fail("error opening file", errno);
}

void file_t::close() {
  if (stream_) std::fclose(stream_);
  stream_ = nullptr;
}

void file_t::set_position(std::int64_t position) {
  if (!stream_) fail("file not open", EBADF);
  if (::fseeko(stream_, static_cast<off_t>(position), SEEK_SET) != 0) fail("error seeking file", errno);
  // The character before the new position is unknown, so a newline written next gets its own '\r'.
  last_was_cr_ = false;
}

// A position of -1 writes at the current place.
void file_t::write(const char* characters, std::size_t length, std::int64_t position) {
  if (!stream_) fail("file not open", EBADF);
  if (position != -1) set_position(position);
  if (!text_mode_) {
    if (std::fwrite(characters, 1, length, stream_) != length) fail("error writing file", errno);
    return;
  }
  std::string out;
  out.reserve(length + length / 8);
  for (std::size_t i = 0; i < length; ++i) {
    char c = characters[i];
    // "a\nb" becomes "a\r\nb", while "\r\n" stays as it is, even when its two characters come in
    // separate calls.
    if (c == '\n' && !last_was_cr_) out += '\r';
    out += c;
    last_was_cr_ = c == '\r';
  }
  if (std::fwrite(out.data(), 1, out.size(), stream_) != out.size()) fail("error writing file", errno);
}

void file_t::write_line(const std::string& text) {
  // Holds the '\r' already, so both modes write the same bytes.
  std::string line = text + "\r\n";
  write(line.data(), line.size());
}

}  // namespace ox
