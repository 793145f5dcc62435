/*
 * Sends debug text to a replaceable sink, or to standard error when none is set.
 */
#include "plat/debug.h"

#include <cstring>
#include <mutex>
#include <unistd.h>

namespace {

std::mutex sink_mutex;
plat::debug_sink_t& sink() {
  static plat::debug_sink_t instance;
  return instance;
}

}  // namespace

namespace plat {

debug_sink_t set_debug_sink(debug_sink_t next) {
  std::lock_guard lock(sink_mutex);
  debug_sink_t previous = std::move(sink());
  sink() = std::move(next);
  return previous;
}

}  // namespace plat

void OutputDebugStringA(LPCSTR text) {
  if (!text) return;
  plat::debug_sink_t current;
  {
    std::lock_guard lock(sink_mutex);
    // Copied out so that the sink runs without the lock and may itself call set_debug_sink or
    // OutputDebugStringA.
    current = sink();
  }
  if (current) {
    current(text);
    return;
  }
  std::size_t length = std::strlen(text);
  while (length > 0) {
    ssize_t n = ::write(2, text, length);
    if (n <= 0) break;
    text += n;
    length -= static_cast<std::size_t>(n);
  }
}
