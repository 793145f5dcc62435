#include "oxcman/link_shared.h"

#include "ox/pproc/sync.h"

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

void request_repaint() {
  ox::pproc::named_critical_section_t::lock_t lock(repaint().lock);
  repaint().requested = true;
}

bool take_repaint_request() {
  ox::pproc::named_critical_section_t::lock_t lock(repaint().lock);
  const bool requested = repaint().requested;
  repaint().requested = false;
  return requested;
}

}  // namespace oxcman
