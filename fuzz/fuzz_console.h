// The console of a fuzz target: what the code under test reports goes to a buffer, not the terminal.
#pragma once

#include "ox/console.h"

#include <sstream>

namespace fuzz {

// Points the console at a buffer and gives it, for a target that empties it between inputs. The
// buffer is never destroyed: the console, destroyed last, flushes into it at exit.
inline std::stringbuf& quiet_console() {
  static std::stringbuf& sink = *new std::stringbuf;
  ox::console.rdbuf(&sink);
  return sink;
}

}  // namespace fuzz
