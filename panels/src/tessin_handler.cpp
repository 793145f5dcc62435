// The touch-panel handlers, their registry and their idle action.
#include "panels/tessin_handler.h"

#include "panels/panel_services.h"

#include "app/settings.h"
#include "doc/viewer.h"
#include "ox/console.h"
#include "ox/exception.h"
#include "ox/files.h"
#include "plat/gdiplus.h"

#include <cstdio>
#include <set>
#include <string>
#include <vector>

namespace {

// Every touch-panel handler, for the idle action and the update dispatches.
std::set<Tessin_Handler_t*>& handler_set() {
  static std::set<Tessin_Handler_t*> set;
  return set;
}

// One update-dispatch listener for the process that tells every handler: a context has room for
// one listener, and each panel must hear the end of a dispatch.
class dispatch_forwarder_t : public odb3::interested_in_update_dispatches_t {
public:
  void begin_update_dispatch() override {
    for (Tessin_Handler_t* h : handler_set()) h->begin_update_dispatch();
  }
  void end_update_dispatch() override {
    // A copy, checked against the live set before each call, keeps the loop valid if a handler is
    // destroyed on the way.
    for (Tessin_Handler_t* h : std::vector<Tessin_Handler_t*>(handler_set().begin(), handler_set().end())) {
      if (!handler_set().count(h)) continue;
      try {
        h->end_update_dispatch();
      } catch (const std::exception& e) {
        ox::console << "Touch panel " << h->device_id() << ": " << e.what() << std::endl;
      }
    }
  }
};
dispatch_forwarder_t dispatch_forwarder;

std::int32_t touch_threshold() {
  // Read once, on the first move event; a later change of the preference has no effect in this
  // process.
  static const std::int32_t threshold = panels::preference_int("tessin_touch_delta_threshold", 5);
  return threshold;
}

bool save_images() {
  static const bool save = panels::preference_true("tessin_save_images_to_files", "false");
  return save;
}

// Shared by all panels, so one panel's numbers can have gaps: two that send in turn get 0, 2, 4
// and 1, 3, 5.
std::int32_t sequence = 0;  // the touch-panel counter

// Debug images "Image_000.bmp" to "Image_999.bmp", round and round, in panels::debug_image_folder.
class image_saver_t {
public:
  void save(Gdiplus::Bitmap* bitmap) {
    if (!started_) {
      // Set before the attempt, so a failure is reported once; the empty folder_ then keeps saving
      // off.
      started_ = true;
      find_encoder();
      try {
        folder_ = panels::debug_image_folder();
        ox::create_directories(folder_);
      } catch (const std::exception& e) {
        folder_.clear();
        ox::console << "Touch panel images are not saved: " << e.what() << std::endl;
      }
    }
    if (folder_.empty()) return;
    char name[32];
    std::snprintf(name, sizeof name, "Image_%03d.bmp", counter_);
    counter_ = (counter_ + 1) % 1000;
    const std::string path = folder_ + name;
    const std::u16string wide(path.begin(), path.end());
    bitmap->Save(wide.c_str(), &encoder_);  // a failing save leaves no trace
  }

private:
  void find_encoder() {
    UINT count = 0, size = 0;
    Gdiplus::GetImageEncodersSize(&count, &size);
    // GDI+ wants one buffer for the records and the strings they point to. The element type gives
    // the alignment, and the extra element rounds up: 100 bytes in units of 16 make 6 + 1
    // elements, 112 bytes.
    std::vector<std::max_align_t> bytes(size / sizeof(std::max_align_t) + 1);
    auto* codecs = reinterpret_cast<Gdiplus::ImageCodecInfo*>(bytes.data());
    if (size == 0 || Gdiplus::GetImageEncoders(count, size, codecs) != Gdiplus::Ok) return;
    for (UINT i = 0; i < count; ++i)
      if (codecs[i].MimeType && std::u16string(codecs[i].MimeType) == u"image/bmp") encoder_ = codecs[i].Clsid;
  }

  bool started_ = false;
  int counter_ = 0;
  std::string folder_;
  CLSID encoder_{};
};

}  // namespace

// One set for all panels: each new handler reads the preferences again and overwrites it, for the
// existing handlers too.
tessin_settings_t& tessin_settings() {
  static tessin_settings_t settings;
  return settings;
}

// ---- the handler ----------------------------------------------------------------------------

Tessin_Handler_t::Tessin_Handler_t(odb3::context_t* context, std::int32_t device_id)
    : device_id_(device_id),
      context_(context),
      writer_("TSN_Image_" + std::to_string(device_id) + "_" + panels::shared_memory_uid()),
      reader_("TSN_Touch_" + std::to_string(device_id) + "_" + panels::shared_memory_uid()) {
  tessin_settings_t& s = tessin_settings();
  s.strategy = panels::preference_int("tessin_repaint_deferral_strategy", 1);
  s.timeout_seconds = panels::preference_int("tessin_repaint_deferral_strategy_timeout_ms", 100) / 1000.0;
  s.changed_patches_only = panels::preference_true("tessin_repaint_changed_patches_only", "false");
  s.idle_handler_mode = panels::preference_true("tessin_send_dirty_rect_updates_in_idle_handler", "true");
  if (context_) context_->update_dispatch_listener = &dispatch_forwarder;
  handler_set().insert(this);
}

Tessin_Handler_t::~Tessin_Handler_t() {
  handler_set().erase(this);
  // Only the last handler takes the listener off, and only while it is still the forwarder, so
  // another listener set since then stays.
  if (context_ && handler_set().empty() && context_->update_dispatch_listener == &dispatch_forwarder)
    context_->update_dispatch_listener = nullptr;
}

// Makes the viewer the panel's source of images, or clears it on null. viewer_ is set first
// because OnInvalidate ignores a viewer that is not the current one. The page flag ends up true
// only if there is a page and UpdatePageIndicators returns true.
void Tessin_Handler_t::AttachViewer(doc::viewer_t* viewer) {
  viewer_ = viewer;
  if (!viewer) return;
  viewer->tessin_page_flag_set(false);
  odb3::instance_t* page = viewer->page_info();
  if (page && UpdatePageIndicators(page)) {
    OnInvalidate(viewer, nullptr);
    viewer->tessin_page_flag_set(true);
  }
}

// last_touch_ is erased even for a viewer that is no longer current; HandleTouchEvent takes the
// missing entry as the sign that the viewer has gone.
void Tessin_Handler_t::DetachViewer(doc::viewer_t* viewer) {
  if (viewer_ == viewer) viewer_ = nullptr;
  last_touch_.erase(viewer);
}

bool Tessin_Handler_t::UpdatePageIndicators(odb3::instance_t* page) {
  return panels::update_page_indicators(context_ ? context_ : page->get_context(), page, device_id_);
}

// Takes in a repaint, null meaning the whole page. In idle mode it only collects, and
// FlushDirtyRect sends later; otherwise the strategy picks between sending now and counting for
// end_update_dispatch.
void Tessin_Handler_t::OnInvalidate(doc::viewer_t* viewer, const doc::rectd_t* rect) {
  if (viewer != viewer_ || !viewer) return;
  const tessin_settings_t& s = tessin_settings();
  if (s.idle_handler_mode) {
    if (!rect) {
      full_pending_ = true;
    } else if (dirty_empty_) {
      dirty_rect_ = *rect;
      dirty_empty_ = false;
    } else {
      // Grows to the box round both: 10 to 20 joined with 30 to 40 gives 10 to 40, the gap
      // included.
      dirty_rect_.left = std::min(dirty_rect_.left, rect->left);
      dirty_rect_.top = std::min(dirty_rect_.top, rect->top);
      dirty_rect_.right = std::max(dirty_rect_.right, rect->right);
      dirty_rect_.bottom = std::max(dirty_rect_.bottom, rect->bottom);
    }
    return;
  }
  if (!panels::query_gesturing()) return;
  if (!rect) {
    SendImage(nullptr);
    return;
  }
  switch (s.strategy) {
  case 1:
    SendImage(rect);
    break;
  case 2:
    // Only the count is kept, not the rectangle, so the end of the dispatch sends the whole page.
    ++deferred_count_;
    break;
  case 3:
    // Soon after an image the repaint waits for the end of the dispatch: with a timeout of 0.1 s,
    // one that comes after 0.04 s is counted and one after 0.2 s is sent at once.
    if (last_send_.elapsed_seconds() < s.timeout_seconds) ++deferred_count_;
    else SendImage(nullptr);
    break;
  default:
    break;
  }
}

void Tessin_Handler_t::begin_update_dispatch() { deferred_count_ = 0; }

void Tessin_Handler_t::end_update_dispatch() {
  const int strategy = tessin_settings().strategy;
  if (deferred_count_ != 0 && (strategy == 2 || strategy == 3)) SendImage(nullptr);
}

// One pass: touches first, then the image, so a full repaint that a refresh event asks for goes
// out in the same pass. Without gesturing the touches are dropped, while a pending repaint stays
// until gesturing is back.
void Tessin_Handler_t::on_idle(bool gesturing) {
  if (!gesturing) {
    reader_.discard_all();
    return;
  }
  refreshed_ = false;
  // Only what waits now: a server that keeps writing cannot hold the GUI thread.
  for (int n = reader_.count(); n > 0; --n) {
    TessinTouchEventInfo_t record;
    reader_.pop(record);
    HandleTouchEvent(record);
  }
  if (tessin_settings().idle_handler_mode) FlushDirtyRect();
}

void Tessin_Handler_t::FlushDirtyRect() {
  // Each flag changes after its send, so a send that throws is tried again in the next pass.
  if (full_pending_) {
    SendImage(nullptr);
    full_pending_ = false;
  } else if (!dirty_empty_) {
    SendImage(&dirty_rect_);
    dirty_empty_ = true;
  }
}

void Tessin_Handler_t::HandleTouchEvent(const TessinTouchEventInfo_t& record) {
  doc::viewer_t* viewer = viewer_;
  if (!viewer) return;
  point_t& last = last_touch_[viewer];
  const panels::mapped_point_t p = panels::map_point(viewer, record.x, record.y, tessin_width, tessin_height);
  switch (record.type) {
  case 6:
    // One refresh a pass: a flood of them gives one attach and one image.
    if (refreshed_) break;
    refreshed_ = true;
    AttachViewer(viewer);
    break;
  case 2:
    viewer->on_left_down(0, p.window);
    break;
  case 4:
    viewer->on_left_up(0, p.window);
    break;
  case 3:
    // Measured from the last move passed on, not the last received, so small steps add up until
    // they reach the threshold.
    if (panels::far_enough(last.x, last.y, p.x, p.y, touch_threshold())) {
      viewer->on_mouse_move(0, p.window);
      // The viewer may be gone once its tool has run.
      if (last_touch_.count(viewer)) last_touch_[viewer] = {p.x, p.y};
    }
    break;
  default:
    break;
  }
}

// Fills a slot of the image buffer and publishes it. writing stays 1 until pixels, sequence and
// page index are all in, and publish() comes after that, so a reader that heeds them does not take
// a half-filled slot. Restarting last_send_ begins the timeout of strategy 3.
void Tessin_Handler_t::SendImage(const doc::rectd_t* rect) {
  if (!viewer_) return;
  auto* slot = writer_.acquire_slot();
  slot->descriptor.writing = 1;
  DoCaptureScreen(viewer_, slot->data, tessin_image_bytes, rect);
  slot->descriptor.sequence = sequence++;
  slot->descriptor.page_index = viewer_->device_page_index();
  slot->descriptor.writing = 0;
  writer_.publish();
  last_send_.restart();
}

void Tessin_Handler_t::DoCaptureScreen(doc::viewer_t* viewer, unsigned char* destination, int length,
                                       const doc::rectd_t* rect) {
  // The bitmap keeps the previous image, so drawing just the changed part can be enough; a new
  // bitmap has no previous image and needs the whole page.
  const doc::rectd_t* area = tessin_settings().changed_patches_only ? rect : nullptr;
  constexpr int format = tessin_bytes_per_pixel == 2 ? Gdiplus::PixelFormat16bppRGB565 : Gdiplus::PixelFormat24bppRGB;
  if (!bitmap_) {
    bitmap_ = std::make_unique<Gdiplus::Bitmap>(tessin_width, tessin_height, format);
    area = nullptr;
  }
  panels::render_page(viewer, bitmap_.get(), area, 1, tessin_width, tessin_height);
  if (length < tessin_width * tessin_bytes_per_pixel * tessin_height)
    throw ox::exception_t("DoCaptureScreen : image buffer too small");
  panels::copy_pixels(bitmap_.get(), format, destination, tessin_width * tessin_bytes_per_pixel, tessin_width,
                      tessin_height);
  if (save_images()) {
    static image_saver_t saver;
    saver.save(bitmap_.get());
  }
}

// ---- the registry and the idle action ------------------------------------------------------------

Tessin_Handler_t* TessinHandlers_t::GetHandler(odb3::instance_t* device) {
  // Handlers are made on first request and found again by the device's serial. The map owns them;
  // the pointer is good until clear().
  auto found = handlers_.find(device->serial);
  if (found != handlers_.end()) return found->second.get();
  auto handler = std::make_unique<Tessin_Handler_t>(device->get_context(), device->get_int("device_id"));
  panels::keep_polling_rings();
  return handlers_.emplace(device->serial, std::move(handler)).first->second.get();
}

void TessinHandlers_t::DetachViewer(doc::viewer_t* viewer) {
  for (auto& entry : handlers_) entry.second->DetachViewer(viewer);
}

void TessinHandlers_t::clear() { handlers_.clear(); }

TessinHandlers_t& GetTessinHandlers() {
  // The idle handler is made along with the registry on the first call. The registry is never
  // deleted, so its handlers are not torn down during static destruction at exit.
  static TessinHandlers_t* registry = [] {
    static Tessin_IdleHandler_t idle;
    return new TessinHandlers_t;
  }();
  return *registry;
}

void Tessin_IdleHandler_t::on_idle() {
  // If the query throws, the pass goes on as if gesturing were on, so touches are not discarded.
  bool gesturing = true;
  try {
    gesturing = panels::query_gesturing();
  } catch (const std::exception& e) {
    ox::console << panels::query_gesturing_reference << ": " << e.what() << std::endl;
  }
  for (Tessin_Handler_t* h : std::vector<Tessin_Handler_t*>(handler_set().begin(), handler_set().end())) {
    if (!handler_set().count(h)) continue;
    try {
      h->on_idle(gesturing);
    } catch (const std::exception& e) {
      ox::console << "Touch panel " << h->device_id() << ": " << e.what() << std::endl;
    }
  }
}
