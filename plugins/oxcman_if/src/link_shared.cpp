/*
 * Gives the link's threads two shared services: console lines written one at a time, and a repaint
 * flag set by request and cleared when taken.
 */
#include "oxcman/link_shared.h"

#include "ox/console.h"
#include "ox/pproc/sync.h"

#include <mutex>

namespace oxcman {

namespace {

struct repaint_t {
  ox::pproc::named_critical_section_t lock;
  bool requested = false;
};

repaint_t& repaint() {
  static repaint_t r;
  return r;
}

}  // namespace

void console_line(const std::string& text) {
  static std::mutex mutex;
  std::lock_guard lock(mutex);
  ox::console << text << std::endl;
}

void request_repaint() {
  ox::pproc::named_critical_section_t::lock_t lock(repaint().lock);
  repaint().requested = true;
}

// Reads and clears under one lock: several requests merge into one, and none is lost between the
// two steps.
bool take_repaint_request() {
  ox::pproc::named_critical_section_t::lock_t lock(repaint().lock);
  const bool requested = repaint().requested;
  repaint().requested = false;
  return requested;
}

}  // namespace oxcman
