#include "ox/console.h"

#include "plat/debug.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace ox {

console_streambuf_t::console_streambuf_t(int fd) : fd_(fd) { setp(area_, area_ + area_size); }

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

int console_streambuf_t::sync() {
  send(pbase(), static_cast<std::size_t>(pptr() - pbase()));
  setp(area_, area_ + area_size);
  return 0;
}

console_streambuf_t::int_type console_streambuf_t::overflow(int_type c) {
  sync();
  if (!traits_type::eq_int_type(c, traits_type::eof())) {
    char one = traits_type::to_char_type(c);
    send(&one, 1);
  }
  return 0;
}

console_t::console_t(int fd) : std::iostream(nullptr), buffer_(fd) { rdbuf(&buffer_); }

console_t::~console_t() { flush(); }

// Constructed ahead of every ordinary static object of the program, so their constructors and
// destructors may write to it.
__attribute__((init_priority(101))) console_t console;

}  // namespace ox
