// Where the database writes the one-line reports of failures it catches (observers, actions, the
// unique-id commit). The console by default; a test may redirect it.
#pragma once

#include <functional>
#include <string>

namespace odb3 {

using log_sink_t = std::function<void(const std::string& line)>;

// Installs a sink and returns the previous one; an empty sink restores the console.
log_sink_t set_log_sink(log_sink_t sink);
void log_line(const std::string& line);

}  // namespace odb3
