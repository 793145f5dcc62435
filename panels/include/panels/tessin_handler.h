// The touch-panel handlers: for each touch-panel device, the focused page rendered into the
// panel's image buffer when it changes, the panel's touches turned into mouse input on that page's
// viewer, and the page indicators lit. GUI thread only; the panel server is another process.
#pragma once

#include "panels/image_transfer_buffer.h"
#include "panels/panel_records.h"
#include "panels/ring_buffer.h"

#include "doc/geometry.h"
#include "odb3/context.h"
#include "ox/stopwatch.h"
#include "win/idle.h"

#include <cstdint>
#include <map>
#include <memory>
#include <string>

namespace doc {
class viewer_t;
}
namespace Gdiplus {
class Bitmap;
}

// Panel image: 320 x 240 RGB565.
inline constexpr int tessin_width = 320;
inline constexpr int tessin_height = 240;
inline constexpr int tessin_bytes_per_pixel = 2;
inline constexpr int tessin_image_bytes = tessin_width * tessin_height * tessin_bytes_per_pixel;

// The settings every touch-panel handler shares; each constructor reads the first four again.
struct tessin_settings_t {
  int strategy = 1;              // 1 send at once, 2 at the end of the update dispatch, 3 within a time-out
  double timeout_seconds = 0.1;  // strategy 3
  bool changed_patches_only = false;
  bool idle_handler_mode = true;  // collect repaint requests, send them from the idle action
};
tessin_settings_t& tessin_settings();

class Tessin_Handler_t : public odb3::interested_in_update_dispatches_t {
public:
  // Opens "TSN_Image_<id>_<uid>" and "TSN_Touch_<id>_<uid>", reads the settings.
  Tessin_Handler_t(odb3::context_t* context, std::int32_t device_id);
  ~Tessin_Handler_t() override;

  // Makes the viewer the one on the panel; lights the indicators and sends the page when one of
  // them matches its page (then sets the viewer's touch-panel flag). Null detaches.
  void AttachViewer(doc::viewer_t* viewer);
  // A dying viewer: let go of it when it is the attached one, and forget its last touch.
  void DetachViewer(doc::viewer_t* viewer);
  // Sets each "led" page indicator of this device on or off; true when one matched the page.
  bool UpdatePageIndicators(odb3::instance_t* page);
  // A repaint request of the viewer; null means the whole page.
  void OnInvalidate(doc::viewer_t* viewer, const doc::rectd_t* rect);

  void begin_update_dispatch() override;
  void end_update_dispatch() override;

  // One idle pass: the touches waiting when it began, then the collected repaints.
  void on_idle(bool gesturing);
  void FlushDirtyRect();
  void HandleTouchEvent(const TessinTouchEventInfo_t& record);
  void SendImage(const doc::rectd_t* rect);
  // Renders the viewer's page into the destination (RGB565, rows of 640 bytes).
  void DoCaptureScreen(doc::viewer_t* viewer, unsigned char* destination, int length, const doc::rectd_t* rect);

  doc::viewer_t* viewer() const { return viewer_; }
  std::int32_t device_id() const { return device_id_; }
  int deferred_count() const { return deferred_count_; }
  bool dirty_empty() const { return dirty_empty_; }
  const doc::rectd_t& dirty_rect() const { return dirty_rect_; }
  bool full_pending() const { return full_pending_; }
  bool has_last_touch(doc::viewer_t* viewer) const { return last_touch_.count(viewer) != 0; }

private:
  struct point_t {
    std::int32_t x = 0, y = 0;
  };

  int deferred_count_ = 0;
  ox::stopwatch_t last_send_;
  doc::viewer_t* viewer_ = nullptr;
  std::int32_t device_id_;
  odb3::context_t* context_;
  tessin::ImageWriter_T<tessin_image_bytes> writer_;
  std::map<doc::viewer_t*, point_t> last_touch_;
  InterProcessLockFreeRingBufferReader_T<TessinTouchEventInfo_t> reader_;
  std::unique_ptr<Gdiplus::Bitmap> bitmap_;
  doc::rectd_t dirty_rect_;
  bool dirty_empty_ = true;
  bool full_pending_ = false;
  bool refreshed_ = false;  // a refresh record was handled in the current idle pass
};

// The registry: one handler per touch-panel device, made on demand and kept.
class TessinHandlers_t {
public:
  // The device's handler, made with its "device_id" when missing. A failing constructor leaves
  // nothing behind, so the next call tries again.
  Tessin_Handler_t* GetHandler(odb3::instance_t* device);
  // Every handler lets go of the viewer.
  void DetachViewer(doc::viewer_t* viewer);
  // Drops every handler (the end of the run, and tests).
  void clear();

private:
  // By the device's creation serial: a device's address may be reused, its serial never is.
  std::map<std::uint32_t, std::unique_ptr<Tessin_Handler_t>> handlers_;
};

// The registry, made with the idle action on first use.
TessinHandlers_t& GetTessinHandlers();

class Tessin_IdleHandler_t : public win::idle_action_t {
public:
  void on_idle() override;
};
