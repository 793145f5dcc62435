/*
 * Writes one line to the console, flushed by std::endl.
 */
#include "quorin/windows/named_pipe.h"

#include "ox/console.h"

namespace quorin::windows {

void log_pipe_line(const std::string& line) { ox::console << line << std::endl; }

}  // namespace quorin::windows
