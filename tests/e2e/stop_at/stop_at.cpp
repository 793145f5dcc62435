// Preloaded into the shipped program by the scenarios that kill it with kill -9 at one moment of a
// save (or of a kept design's removal), or look at it stopped at one moment of its start: it stops
// the process (SIGSTOP) there, so that the moment is the test's choice and never a race. OX_STOP_AT
// names it as "<when>:<suffix>[#<n>]": <when> one of "before-rename", "after-rename" and
// "after-link", of the first (or n-th) rename or link whose new name ends with <suffix>;
// "after-unlink" and "after-rmdir", of the first (or n-th) file or folder removed by a name that
// ends so; "before-unlinkat", of a name in a folder removed by its descriptor (as a folder tree is
// emptied); or "after-write", of the first (or n-th) write whose bytes begin with <suffix> (a line
// the program prints). Nothing is changed of what the calls do.
#include <dlfcn.h>
#include <errno.h>
#include <signal.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <atomic>

namespace {

std::atomic<bool> stopped{false};
std::atomic<long> seen{0};

// The text OX_STOP_AT names for the moment `when` (its length in `size`), and which of the calls
// that meet it is the moment; null when it names another moment.
const char* wanted_for(const char* when, size_t& size, long& nth) {
  const char* wanted = getenv("OX_STOP_AT");
  if (!wanted || stopped.load()) return nullptr;
  const size_t length = strlen(when);
  if (strncmp(wanted, when, length) != 0 || wanted[length] != ':') return nullptr;
  const char* text = wanted + length + 1;
  size = strlen(text);
  nth = 1;
  if (const char* hash = strrchr(text, '#')) {
    char* end = nullptr;
    const long n = strtol(hash + 1, &end, 10);
    if (end != hash + 1 && *end == '\0' && n > 0) {
      nth = n;
      size = static_cast<size_t>(hash - text);
    }
  }
  return text;
}

// A name (a rename's or link's new one, or one removed) that ends with the suffix named.
bool is_the_moment(const char* when, const char* target) {
  size_t s = 0;
  long nth = 1;
  const char* suffix = wanted_for(when, s, nth);
  if (!suffix || !target) return false;
  const size_t t = strlen(target);
  return t >= s && strncmp(target + t - s, suffix, s) == 0 && ++seen == nth;
}

// Bytes written that begin with the text named.
bool is_the_moment(const char* when, const void* bytes, size_t count) {
  size_t s = 0;
  long nth = 1;
  const char* start = wanted_for(when, s, nth);
  return start && bytes && count >= s && memcmp(bytes, start, s) == 0 && ++seen == nth;
}

void stop_here() {
  bool expected = false;
  if (stopped.compare_exchange_strong(expected, true)) raise(SIGSTOP);
}

template <class F>
F next(const char* name) {
  return reinterpret_cast<F>(dlsym(RTLD_NEXT, name));
}

}  // namespace

extern "C" int rename(const char* from, const char* to) noexcept {
  static const auto real = next<int (*)(const char*, const char*)>("rename");
  if (is_the_moment("before-rename", to)) stop_here();
  const int result = real(from, to);
  const int error = errno;
  if (result == 0 && is_the_moment("after-rename", to)) stop_here();
  errno = error;
  return result;
}

extern "C" int link(const char* from, const char* to) noexcept {
  static const auto real = next<int (*)(const char*, const char*)>("link");
  const int result = real(from, to);
  const int error = errno;
  if (result == 0 && is_the_moment("after-link", to)) stop_here();
  errno = error;
  return result;
}

extern "C" ssize_t write(int fd, const void* bytes, size_t count) {
  static const auto real = next<ssize_t (*)(int, const void*, size_t)>("write");
  const ssize_t result = real(fd, bytes, count);
  const int error = errno;
  if (result > 0 && is_the_moment("after-write", bytes, static_cast<size_t>(result))) stop_here();
  errno = error;
  return result;
}

extern "C" int unlink(const char* path) noexcept {
  static const auto real = next<int (*)(const char*)>("unlink");
  const int result = real(path);
  const int error = errno;
  if (result == 0 && is_the_moment("after-unlink", path)) stop_here();
  errno = error;
  return result;
}

extern "C" int rmdir(const char* path) noexcept {
  static const auto real = next<int (*)(const char*)>("rmdir");
  const int result = real(path);
  const int error = errno;
  if (result == 0 && is_the_moment("after-rmdir", path)) stop_here();
  errno = error;
  return result;
}

extern "C" int unlinkat(int folder, const char* path, int flags) noexcept {
  static const auto real = next<int (*)(int, const char*, int)>("unlinkat");
  if (is_the_moment("before-unlinkat", path)) stop_here();
  return real(folder, path, flags);
}
