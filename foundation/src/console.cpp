#include "ox/console.h"

#include "plat/debug.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace ox {

console_streambuf_t::console_streambuf_t(int fd) : fd_(fd) {}

console_streambuf_t::~console_streambuf_t() { sync(); }

void console_streambuf_t::send(const char* text, std::size_t count) {
  if (fd_ >= 0 && ::fcntl(fd_, F_GETFD) != -1) {
    // One write; what it does not take is dropped, as write failures are.
    ssize_t ignored = ::write(fd_, text, count);
    (void)ignored;
    return;
  }
  char buffer[1024];
  std::size_t n = count < sizeof buffer - 1 ? count : sizeof buffer - 1;
  std::memcpy(buffer, text, n);
  buffer[n] = '\0';
  OutputDebugStringA(buffer);
}

// A full area is sent once more text comes, and that character alone after it.
void console_streambuf_t::append_locked(const char* text, std::size_t count) {
  while (count > 0) {
    if (used_ == area_size) {
      send_locked();
      send(text, 1);
      ++text;
      --count;
      continue;
    }
    const std::size_t n = std::min(count, area_size - used_);
    std::memcpy(area_ + used_, text, n);
    used_ += n;
    text += n;
    count -= n;
  }
}

void console_streambuf_t::send_locked() {
  send(area_, used_);
  used_ = 0;
}

int console_streambuf_t::sync() {
  std::lock_guard lock(mutex_);
  send_locked();
  return 0;
}

console_streambuf_t::int_type console_streambuf_t::overflow(int_type c) {
  if (traits_type::eq_int_type(c, traits_type::eof())) return traits_type::not_eof(c);
  const char one = traits_type::to_char_type(c);
  std::lock_guard lock(mutex_);
  append_locked(&one, 1);
  return c;
}

std::streamsize console_streambuf_t::xsputn(const char* text, std::streamsize count) {
  if (count <= 0) return 0;
  std::lock_guard lock(mutex_);
  append_locked(text, static_cast<std::size_t>(count));
  return count;
}

console_t::console_t(int fd) : std::iostream(nullptr), buffer_(fd) { rdbuf(&buffer_); }

console_t::~console_t() { flush(); }

// Constructed ahead of every ordinary static object of the program, so their constructors and
// destructors may write to it.
__attribute__((init_priority(101))) console_t console;

}  // namespace ox
