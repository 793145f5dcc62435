// Preloaded into the shipped program by the scenarios that kill it with kill -9 at one moment of a
// save (or of a kept design's removal): it stops the process (SIGSTOP) there, so that the moment is
// the test's choice and never a race. OX_STOP_AT names it as "<when>:<suffix>[#<n>]": <when> one of
// "before-rename", "after-rename" and "after-link", of the first (or n-th) rename or link whose new
// name ends with <suffix>, or "after-unlink" and "after-rmdir", of the first (or n-th) file or
// folder removed by a name that ends so, or "before-unlinkat", of a name in a folder removed by
// its descriptor (as a folder tree is emptied). Nothing is changed of what the calls do.
#include <dlfcn.h>
#include <errno.h>
#include <signal.h>
#include <stdlib.h>
#include <string.h>

#include <atomic>

namespace {

std::atomic<bool> stopped{false};
std::atomic<long> seen{0};

bool is_the_moment(const char* when, const char* target) {
  const char* wanted = getenv("OX_STOP_AT");
  if (!wanted || !target || stopped.load()) return false;
  const size_t length = strlen(when);
  if (strncmp(wanted, when, length) != 0 || wanted[length] != ':') return false;
  const char* suffix = wanted + length + 1;
  size_t s = strlen(suffix);
  long nth = 1;
  if (const char* hash = strrchr(suffix, '#')) {
    char* end = nullptr;
    const long n = strtol(hash + 1, &end, 10);
    if (end != hash + 1 && *end == '\0' && n > 0) {
      nth = n;
      s = static_cast<size_t>(hash - suffix);
    }
  }
  const size_t t = strlen(target);
  return t >= s && strncmp(target + t - s, suffix, s) == 0 && ++seen == nth;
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
