// The mobile-display handlers: like the touch panel's, one per mobile-display device, chosen by
// the device's screen type. 24-bit images stored bottom-up in red-green-blue order, a fixed
// deferral of 100 ms, a seven-kind message set with runs of moves reduced to their last, and the
// device's link indicator switched off when the display stops. GUI thread only.
#pragma once

#include "panels/image_transfer_buffer.h"
#include "panels/mobile_display_dimensions.h"
#include "panels/panel_records.h"
#include "panels/ring_buffer.h"

#include "doc/geometry.h"
#include "odb3/instance.h"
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

class MobileDisplay_Handler_t {
public:
  // Opens "MobileDisplay_Touch_<id>_<uid>" and writes the deferral settings to the console.
  MobileDisplay_Handler_t(const MobileDisplayDimensions_t& screen, odb3::context_t* context, std::int32_t device_id);
  virtual ~MobileDisplay_Handler_t();
  MobileDisplay_Handler_t(const MobileDisplay_Handler_t&) = delete;
  MobileDisplay_Handler_t& operator=(const MobileDisplay_Handler_t&) = delete;

  virtual void SendImage(const doc::rectd_t* rect) = 0;

  void AttachViewer(doc::viewer_t* viewer);
  void DetachViewer(doc::viewer_t* viewer);
  bool UpdatePageIndicators(odb3::instance_t* page);
  // The first "led" control "link" of the page's device, or null; one console line either way.
  odb3::instance_t* FindLinkIndicator(odb3::instance_t* page);
  void OnInvalidate(doc::viewer_t* viewer, const doc::rectd_t* rect);

  // One idle pass: a deferred image once 100 ms have passed, then the messages waiting when it
  // began.
  void on_idle();
  void HandleMessage(const MobileDisplayMessageInfo_t& record);
  // Renders the viewer's page into the destination as bottom-up red-green-blue rows.
  void DoCaptureScreen(doc::viewer_t* viewer, unsigned char* destination, int length, const doc::rectd_t* rect);

  const MobileDisplayDimensions_t& screen() const { return screen_; }
  doc::viewer_t* viewer() const { return viewer_; }
  std::int32_t device_id() const { return device_id_; }
  int deferred_count() const { return deferred_count_; }
  bool has_last_touch(doc::viewer_t* viewer) const { return last_touch_.count(viewer) != 0; }

  static constexpr int strategy = 3;
  static constexpr double timeout_seconds = 0.1;

protected:
  void sent() { last_send_.restart(); }

  MobileDisplayDimensions_t screen_;
  int deferred_count_ = 0;
  ox::stopwatch_t last_send_;
  doc::viewer_t* viewer_ = nullptr;
  std::int32_t device_id_;
  odb3::context_t* context_;

private:
  struct point_t {
    std::int32_t x = 0, y = 0;
  };
  // What the reset-type messages of the current idle pass have done already.
  struct pass_t {
    bool attached = false;
    bool reset = false;
    bool stopped = false;
  };
  void reset_viewer(bool stopped);

  std::map<doc::viewer_t*, point_t> last_touch_;
  InterProcessLockFreeRingBufferReader_T<MobileDisplayMessageInfo_t> reader_;
  std::unique_ptr<Gdiplus::Bitmap> bitmap_;
  pass_t pass_;
};

// One screen variant: its image buffer "MobileDisplay_Image_<id>_<uid>" and its own counter.
template <class Screen, std::int32_t N>
class MobileDisplay_Handler_T : public MobileDisplay_Handler_t {
public:
  MobileDisplay_Handler_T(odb3::context_t* context, std::int32_t device_id);

  void SendImage(const doc::rectd_t* rect) override;

  static inline std::int32_t sequence = 0;

private:
  mobile_display::ImageWriter_T<N> writer_;
};

class MobileDisplayHandlers_t {
public:
  // The device's handler, made from its "device_id" and its "device_type" argument when missing;
  // ox::exception_t "Failed to create handler for mobile display device" for an unknown type.
  MobileDisplay_Handler_t* GetHandler(odb3::instance_t* device);
  // (0, 0)-(width - 1, height - 1) of the device's screen.
  doc::rectd_t PageBounds(odb3::instance_t* device);
  void AttachViewer(odb3::instance_t* device, doc::viewer_t* viewer);
  void OnInvalidate(odb3::instance_t* device, doc::viewer_t* viewer, const doc::rectd_t* rect);
  // Every handler lets go of the viewer.
  void DetachViewer(doc::viewer_t* viewer);
  // Drops every handler (the end of the run, and tests).
  void clear();

private:
  std::map<std::uint32_t, std::unique_ptr<MobileDisplay_Handler_t>> handlers_;
};

MobileDisplayHandlers_t& GetMobileDisplayHandlers();

class MobileDisplay_IdleHandler_t : public win::idle_action_t {
public:
  void on_idle() override;
};
