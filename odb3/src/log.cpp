/*
 * Sends log lines to a replaceable sink, or to the console while none is set.
 */
#include "odb3/log.h"

#include <ox/console.h>

namespace odb3 {
namespace {
log_sink_t& sink() {
  // Built on first use, so static initialisers elsewhere can log.
  static log_sink_t s;
  return s;
}
}  // namespace

log_sink_t set_log_sink(log_sink_t s) {
  log_sink_t previous = std::move(sink());
  sink() = std::move(s);
  return previous;
}

void log_line(const std::string& line) {
  if (sink()) {
    sink()(line);
    return;
  }
  ox::console << line << std::endl;
}

}  // namespace odb3
