// The page viewers' seam to the touch-panel and mobile-display handlers. Start-up installs it;
// every call is guarded, so a failing handler writes one console line and never leaves a paint,
// a focus change or a destructor (the next call tries again).
#pragma once

#include "doc/viewer.h"

#include <string>

namespace panels {

class device_handlers_t : public doc::device_handlers_if {
public:
  void tessin_attach(odb3::instance_t* device, doc::viewer_t* viewer) override;
  // A dying viewer may outlive its device (freed with the rest of a replaced document): every
  // handler lets go of it, and the device is not looked at.
  void tessin_detach(odb3::instance_t* device, doc::viewer_t* viewer) override;
  void tessin_invalidate(odb3::instance_t* device, doc::viewer_t* viewer, const doc::rectd_t* rect) override;
  void mobile_attach(odb3::instance_t* device, doc::viewer_t* viewer) override;
  void mobile_detach(odb3::instance_t* device, doc::viewer_t* viewer) override;  // as tessin_detach
  // A rectangle that meets nothing when the handler cannot be made.
  doc::rectd_t mobile_screen_rect(odb3::instance_t* device) override;
  void mobile_invalidate(odb3::instance_t* device, doc::viewer_t* viewer, const doc::rectd_t* rect) override;
};

// Installs the process's seam into the page viewers.
void install_device_handlers();
// Drops every touch-panel and mobile-display handler.
void reset_device_handlers();

}  // namespace panels
