/*
 * Formats exception messages printf-style; text beyond 511 characters is cut, and a formatting
 * error gives an empty message.
 */
#include "ox/exception.h"

#include <cstdarg>
#include <cstdio>

namespace ox {

std::string exception_t::format_message(const char* format, ...) {
  char buffer[512];
  va_list args;
  va_start(args, format);
  int n = std::vsnprintf(buffer, sizeof buffer, format, args);
  va_end(args);
  if (n < 0) return std::string();
  return std::string(buffer);
}

}  // namespace ox
