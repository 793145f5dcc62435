// The page viewers' seam: each call reaches the device's handler, made on first use, and no
// failure goes back into the viewer.
#include "panels/device_handlers.h"

#include "panels/mobile_display_handler.h"
#include "panels/panel_services.h"
#include "panels/tessin_handler.h"

#include "ox/console.h"

#include <exception>
#include <limits>

namespace panels {

namespace {

// Runs the call and turns an exception into one console line that begins with the given label. The
// second handler catches what does not derive from std::exception, so that too stops here.
template <class F>
void guarded(const char* what, F&& call) {
  try {
    call();
  } catch (const std::exception& e) {
    ox::console << what << ": " << e.what() << std::endl;
  } catch (...) {
    ox::console << what << ": unknown exception" << std::endl;
  }
}

}  // namespace

void device_handlers_t::tessin_attach(odb3::instance_t* device, doc::viewer_t* viewer) {
  guarded("Touch panel", [&] { GetTessinHandlers().GetHandler(device)->AttachViewer(viewer); });
}

// The device is not used: every existing handler is asked to let go of the viewer, so detaching
// never creates a handler.
void device_handlers_t::tessin_detach(odb3::instance_t*, doc::viewer_t* viewer) {
  guarded("Touch panel", [&] { GetTessinHandlers().DetachViewer(viewer); });
}

void device_handlers_t::tessin_invalidate(odb3::instance_t* device, doc::viewer_t* viewer, const doc::rectd_t* rect) {
  guarded("Touch panel", [&] { GetTessinHandlers().GetHandler(device)->OnInvalidate(viewer, rect); });
}

void device_handlers_t::mobile_attach(odb3::instance_t* device, doc::viewer_t* viewer) {
  guarded("Mobile display", [&] { GetMobileDisplayHandlers().AttachViewer(device, viewer); });
}

void device_handlers_t::mobile_detach(odb3::instance_t*, doc::viewer_t* viewer) {
  guarded("Mobile display", [&] { GetMobileDisplayHandlers().DetachViewer(viewer); });
}

doc::rectd_t device_handlers_t::mobile_screen_rect(odb3::instance_t* device) {
  // Without a handler nothing overlaps the bounds: every comparison with NaN is false.
  const double none = std::numeric_limits<double>::quiet_NaN();
  doc::rectd_t bounds{none, none, none, none};
  // The assignment happens only when PageBounds returns. If making the handler throws, bounds
  // keeps its NaN values and the caller still gets a rectangle.
  guarded("Mobile display", [&] { bounds = GetMobileDisplayHandlers().PageBounds(device); });
  return bounds;
}

void device_handlers_t::mobile_invalidate(odb3::instance_t* device, doc::viewer_t* viewer, const doc::rectd_t* rect) {
  guarded("Mobile display", [&] { GetMobileDisplayHandlers().OnInvalidate(device, viewer, rect); });
}

void install_device_handlers() {
  // Static, because the viewers' side is given a pointer that has to stay valid after this
  // function returns.
  static device_handlers_t handlers;
  doc::set_device_handlers(&handlers);
}

// Destroys the handlers of both registries, then stops the timer that served their rings. The
// registries themselves remain, so a later call through the seam makes new handlers, and making a
// mobile one starts the polling again.
void reset_device_handlers() {
  GetTessinHandlers().clear();
  GetMobileDisplayHandlers().clear();
  stop_polling_rings();
}

}  // namespace panels
