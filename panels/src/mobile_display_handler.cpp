// The mobile-display handlers, their registry and their idle action.
#include "panels/mobile_display_handler.h"

#include "panels/panel_services.h"
#include "panels/screen_image.h"

#include "doc/viewer.h"
#include "odb3/context.h"
#include "ox/console.h"
#include "ox/exception.h"
#include "plat/gdiplus.h"
#include "plat/window.h"

#include <set>
#include <string>
#include <vector>

namespace {

// The handlers that the idle action walks. The set holds plain pointers and owns nothing; the
// registry owns the handlers, and each one removes itself on destruction.
std::set<MobileDisplay_Handler_t*>& handler_set() {
  static std::set<MobileDisplay_Handler_t*> set;
  return set;
}

// The preference is read once, at the first move message, so a later change has no effect in this
// run. With the default of 1, a move to the same panel pixel as the last forwarded one is dropped.
std::int32_t message_threshold() {
  static const std::int32_t threshold = panels::preference_int("mobile_display_touch_delta_threshold", 1);
  return threshold;
}

// Sets the viewer's remote-input flag for the time of one mouse call.
class remote_input_t {
public:
  explicit remote_input_t(doc::viewer_t* viewer) : viewer_(viewer) { viewer_->device_input = 1; }
  // The mouse call may have destroyed the viewer, so the flag is cleared only if the pointer is
  // still in the list of viewers.
  ~remote_input_t() {
    if (alive()) viewer_->device_input = 0;
  }
  remote_input_t(const remote_input_t&) = delete;
  remote_input_t& operator=(const remote_input_t&) = delete;

private:
  // The tool may have closed the page.
  bool alive() const {
    // Compares addresses only; the possibly dead viewer is not dereferenced.
    for (doc::viewer_t* v : doc::all_viewers())
      if (v == viewer_) return true;
    return false;
  }
  doc::viewer_t* viewer_;
};

}  // namespace

// ---- the handler ----------------------------------------------------------------------------

MobileDisplay_Handler_t::MobileDisplay_Handler_t(const MobileDisplayDimensions_t& screen, odb3::context_t* context,
                                                 std::int32_t device_id)
    : screen_(screen),
      device_id_(device_id),
      context_(context),
      reader_("MobileDisplay_Touch_" + std::to_string(device_id) + "_" + panels::shared_memory_uid()) {
  ox::console << "MobileDisplay_Handler g_repaint_deferral_strategy is " << strategy << std::endl;
  ox::console << "MobileDisplay_Handler repaint_deferral_timeout_secs is " << timeout_seconds << std::endl;
}

// Also runs when a derived constructor throws after this base is complete. The pointer is not in
// the set then, and erase does nothing.
MobileDisplay_Handler_t::~MobileDisplay_Handler_t() { handler_set().erase(this); }

// The page flag is cleared first and set again only when an indicator of this device matches the
// page, in which case a repaint of the page is requested too. A null viewer just detaches.
void MobileDisplay_Handler_t::AttachViewer(doc::viewer_t* viewer) {
  viewer_ = viewer;
  if (!viewer) return;
  viewer->mobile_page_flag_set(false);
  odb3::instance_t* page = viewer->page_info();
  if (!page) return;
  if (UpdatePageIndicators(page)) {
    viewer->mobile_page_flag_set(true);
    OnInvalidate(viewer, nullptr);
  }
  // The link indicator is looked up once per viewer and then watched. If none was found the field
  // stays null, so the next attach searches again.
  if (!viewer->link_indicator) {
    viewer->link_indicator = FindLinkIndicator(page);
    if (viewer->link_indicator) viewer->begin_watch(viewer->link_indicator);
  }
}

// The last touch is forgotten even when another viewer is attached, because the map is keyed by
// address and a new viewer could get the same one.
void MobileDisplay_Handler_t::DetachViewer(doc::viewer_t* viewer) {
  if (viewer_ == viewer) viewer_ = nullptr;
  last_touch_.erase(viewer);
}

bool MobileDisplay_Handler_t::UpdatePageIndicators(odb3::instance_t* page) {
  return panels::update_page_indicators(context_ ? context_ : page->get_context(), page, device_id_);
}

// Finds the "led" control whose ruid is "link" and whose parent's parent is the device that the
// page belongs to. The first match wins; null means that there is none.
odb3::instance_t* MobileDisplay_Handler_t::FindLinkIndicator(odb3::instance_t* page) {
  odb3::context_t* context = context_ ? context_ : page->get_context();
  odb3::instance_t* device = nullptr;
  odb3::get_parent(page, device);
  if (device && context->get_table("ctl_oxcman_control", false)) {
    for (odb3::instance_t* control : context->find_equal_to_string("ctl_oxcman_control", "station", "led")) {
      odb3::instance_t* parent = nullptr;
      odb3::instance_t* owner = nullptr;
      if (!control->has_member("ruid") || control->get_string("ruid") != "link") continue;
      if (!odb3::get_parent(control, parent) || !parent || !odb3::get_parent(parent, owner) || owner != device) continue;
      ox::console << "Found link, value is " << control->get_string("ctl_str") << " / " << control->get_string("ctl_pos")
                  << std::endl;
      return control;
    }
  }
  ox::console << "Failed to find active link indicator on mobile display device" << std::endl;
  return nullptr;
}

// The rectangle is ignored, as a send always covers the whole page. Requests that come too soon
// after the last send are only counted, and on_idle answers them with a single image: with a
// time-out of 0.1 s, requests at 0.03 s and 0.07 s give one send in the first idle pass from 0.1 s
// on. While the gesturing query answers false, a request is dropped, not deferred.
void MobileDisplay_Handler_t::OnInvalidate(doc::viewer_t* viewer, const doc::rectd_t*) {
  if (viewer != viewer_ || !viewer) return;
  if (!panels::query_gesturing()) return;
  if (last_send_.elapsed_seconds() < timeout_seconds) ++deferred_count_;
  else SendImage(nullptr);
}

void MobileDisplay_Handler_t::on_idle() {
  if (viewer_ && deferred_count_ != 0 && last_send_.elapsed_seconds() >= timeout_seconds) {
    SendImage(nullptr);
    // Reset after the send, so if SendImage throws the count remains and a later pass tries again.
    deferred_count_ = 0;
  }
  // Forgets which attach, reset and stop steps the previous pass has done, so each pass can do
  // them anew.
  pass_ = {};
  // Only what waits now; a move is skipped when the next of those is a move too.
  for (int n = reader_.count(); n > 0; --n) {
    MobileDisplayMessageInfo_t record;
    reader_.pop(record);
    MobileDisplayMessageInfo_t next;
    // For waiting types 4, 4, 4, 3 the first two moves are skipped, then the third move and the
    // release are handled. The n > 1 test keeps the comparison within the records counted at the
    // start, so the last of them is handled even if another move has arrived since.
    if (record.type == 4 && n > 1 && reader_.try_peek(next) && next.type == 4) continue;
    HandleMessage(record);
  }
}

// Turns one record into a mouse call on the attached viewer or into an attach or reset step.
// Without a viewer the record is lost, as on_idle has already taken it from the ring.
void MobileDisplay_Handler_t::HandleMessage(const MobileDisplayMessageInfo_t& record) {
  doc::viewer_t* viewer = viewer_;
  if (!viewer) return;
  point_t& last = last_touch_[viewer];
  const panels::mapped_point_t p = panels::map_point(viewer, record.x, record.y, screen_.width, screen_.height);
  switch (record.type) {
  case 1:
    // Several refresh messages in one idle pass attach, and so repaint, only once.
    if (!pass_.attached) AttachViewer(viewer);
    pass_.attached = true;
    break;
  case 2: {
    remote_input_t remote(viewer);
    viewer->on_left_down(0, p.window);
    break;
  }
  case 3: {
    remote_input_t remote(viewer);
    viewer->on_left_up(0, p.window);
    break;
  }
  case 4:
    // The distance is measured in clamped panel pixels from the last move that was forwarded, not
    // the last one received, so small steps add up. With a threshold of 3 and a last x of 10, a
    // move to 12 is dropped and a following one to 13 goes through.
    if (!panels::far_enough(last.x, last.y, p.x, p.y, message_threshold())) break;
    {
      remote_input_t remote(viewer);
      viewer->on_mouse_move(0, p.window);
    }
    // Looked up again instead of using the reference taken above: the mouse call may have detached
    // the viewer, which erases its entry and would leave that reference dangling.
    if (last_touch_.count(viewer)) last_touch_[viewer] = {p.x, p.y};
    break;
  case 5:
  case 6:
  case 7:
    reset_viewer(record.type == 7);
    break;
  default:
    break;
  }
}

// Reset and stopped messages; within one idle pass each step is done once.
void MobileDisplay_Handler_t::reset_viewer(bool stopped) {
  doc::viewer_t* viewer = viewer_;
  if (!pass_.attached) AttachViewer(viewer);
  pass_.attached = true;
  // A stop has its own flag, so it still takes effect after a reset in the same pass, while a
  // second reset or a reset after a stop returns here. For types 5, 6, 7 the first and the last go
  // on and the 6 does not.
  if ((pass_.reset && !stopped) || (pass_.stopped && stopped) || !viewer_) return;
  pass_.reset = true;
  viewer->cancel_tool();
  if (stopped) {
    pass_.stopped = true;
    ox::console << "STOPPED - SETTING LINK ACTIVE TO FALSE" << std::endl;
    if (odb3::instance_t* link = viewer->link_indicator) {
      link->set("ctl_str", odb3::value_t("false"));
      link->set("ctl_pos", odb3::value_t(0.0));
      (context_ ? context_ : link->get_context())->dispatch_updates();
    }
  }
  // The viewer may have been detached by the calls above, so its window is used only while it is
  // still the attached one. UpdateWindow then has the invalidated window painted at once instead
  // of when the message loop gets to it.
  if (viewer_ == viewer) {
    InvalidateRect(viewer->hwnd(), nullptr, TRUE);
    UpdateWindow(viewer->hwnd());
  }
}

void MobileDisplay_Handler_t::DoCaptureScreen(doc::viewer_t* viewer, unsigned char* destination, int length,
                                              const doc::rectd_t* rect) {
  const doc::rectd_t* area = rect;
  if (!bitmap_) {
    bitmap_ = std::make_unique<Gdiplus::Bitmap>(screen_.width, screen_.height, Gdiplus::PixelFormat24bppRGB);
    // A new bitmap holds no earlier picture for a partial drawing to build on, so the first
    // capture draws the whole page.
    area = nullptr;
  }
  panels::render_page(viewer, bitmap_.get(), area, 2, screen_.width, screen_.height);
  // Checked before anything is copied: the image takes width x 3 x height bytes, for example 480 x
  // 3 x 320 = 460800.
  if (length < screen_.width * 3 * screen_.height) throw ox::exception_t("DoCaptureScreen : image buffer too small");
  panels::copy_pixels(bitmap_.get(), Gdiplus::PixelFormat24bppRGB, destination, screen_.width * 3, screen_.width,
                      screen_.height);
  // The copied rows are top down in blue, green, red order; this leaves the slot with bottom-up
  // rows in red, green, blue order.
  FlipAndSwapRGB(screen_, destination);
}

template <class Screen, std::int32_t N>
MobileDisplay_Handler_T<Screen, N>::MobileDisplay_Handler_T(odb3::context_t* context, std::int32_t device_id)
    : MobileDisplay_Handler_t(Screen(), context, device_id),
      writer_("MobileDisplay_Image_" + std::to_string(device_id) + "_" + panels::shared_memory_uid()) {}

// Renders the attached page into a free slot and publishes it. The descriptor's writing field is 1
// while the pixels, sequence number and page index are being filled in, and goes back to 0 before
// the slot is published.
template <class Screen, std::int32_t N>
void MobileDisplay_Handler_T<Screen, N>::SendImage(const doc::rectd_t* rect) {
  if (!viewer_) return;
  auto* slot = writer_.acquire_slot();
  slot->descriptor.writing = 1;
  // The length is the slot's own, never what the shared header says now: the server may write it.
  DoCaptureScreen(viewer_, slot->data, N, rect);
  slot->descriptor.sequence = sequence++;
  slot->descriptor.page_index = viewer_->device_page_index();
  slot->descriptor.writing = 0;
  writer_.publish();
  sent();
}

// The template members are defined in this source file, so other sources can link only against the
// screens instantiated here. A new screen needs a line here and a branch in GetHandler.
template class MobileDisplay_Handler_T<MobileDisplayDimensions_IPad_1024x768_Landscape_t,
                                       MobileDisplayDimensions_IPad_1024x768_Landscape_t::N>;
template class MobileDisplay_Handler_T<MobileDisplayDimensions_IPad_768x1024_Portrait_t,
                                       MobileDisplayDimensions_IPad_768x1024_Portrait_t::N>;
template class MobileDisplay_Handler_T<MobileDisplayDimensions_IPhone_480x320_Landscape_t,
                                       MobileDisplayDimensions_IPhone_480x320_Landscape_t::N>;
template class MobileDisplay_Handler_T<MobileDisplayDimensions_IPhone_320x480_Portrait_t,
                                       MobileDisplayDimensions_IPhone_320x480_Portrait_t::N>;

// ---- the registry and the idle action ------------------------------------------------------------

namespace {

template <class Screen>
std::unique_ptr<MobileDisplay_Handler_t> make_handler(odb3::context_t* context, std::int32_t device_id) {
  return std::make_unique<MobileDisplay_Handler_T<Screen, Screen::N>>(context, device_id);
}

}  // namespace

// Returns the device's handler, choosing the screen class by the device's "device_type" argument
// when it has to be made. An unknown type throws before anything is stored, so the next call tries
// again.
MobileDisplay_Handler_t* MobileDisplayHandlers_t::GetHandler(odb3::instance_t* device) {
  auto found = handlers_.find(device->serial);
  if (found != handlers_.end()) return found->second.get();
  const std::int32_t device_id = device->get_int("device_id");
  odb3::context_t* context = device->get_context();
  const std::string type = odb3::find_child_value(device, "device_argument", "ruid", "device_type", "value").get_string();
  std::unique_ptr<MobileDisplay_Handler_t> handler;
  if (type == MobileDisplayDimensions_IPad_1024x768_Landscape_t().name)
    handler = make_handler<MobileDisplayDimensions_IPad_1024x768_Landscape_t>(context, device_id);
  else if (type == MobileDisplayDimensions_IPad_768x1024_Portrait_t().name)
    handler = make_handler<MobileDisplayDimensions_IPad_768x1024_Portrait_t>(context, device_id);
  else if (type == MobileDisplayDimensions_IPhone_480x320_Landscape_t().name)
    handler = make_handler<MobileDisplayDimensions_IPhone_480x320_Landscape_t>(context, device_id);
  else if (type == MobileDisplayDimensions_IPhone_320x480_Portrait_t().name)
    handler = make_handler<MobileDisplayDimensions_IPhone_320x480_Portrait_t>(context, device_id);
  else
    throw ox::exception_t("Failed to create handler for mobile display device");
  // Only a handler that is whole joins the set the idle action walks.
  handler_set().insert(handler.get());
  // If this or the insertion below throws, the local owner destroys the handler, whose destructor
  // takes it out of the set again.
  panels::keep_polling_rings();
  return handlers_.emplace(device->serial, std::move(handler)).first->second.get();
}

doc::rectd_t MobileDisplayHandlers_t::PageBounds(odb3::instance_t* device) {
  const MobileDisplayDimensions_t& s = GetHandler(device)->screen();
  // The right and bottom edges are the last pixel, not the size: a 1024 x 768 screen gives 0, 0,
  // 1023, 767.
  return {0, 0, double(s.width - 1), double(s.height - 1)};
}

void MobileDisplayHandlers_t::AttachViewer(odb3::instance_t* device, doc::viewer_t* viewer) {
  GetHandler(device)->AttachViewer(viewer);
}

void MobileDisplayHandlers_t::OnInvalidate(odb3::instance_t* device, doc::viewer_t* viewer, const doc::rectd_t* rect) {
  GetHandler(device)->OnInvalidate(viewer, rect);
}

void MobileDisplayHandlers_t::DetachViewer(doc::viewer_t* viewer) {
  for (auto& entry : handlers_) entry.second->DetachViewer(viewer);
}

// Each handler's destructor also removes it from the idle action's set, so later idle passes do
// not meet a dead pointer.
void MobileDisplayHandlers_t::clear() { handlers_.clear(); }

MobileDisplayHandlers_t& GetMobileDisplayHandlers() {
  // Made on first use together with the idle action. The registry is never deleted, so at process
  // exit no handler destructor can reach a handler set that is already gone; handlers are
  // destroyed through clear.
  static MobileDisplayHandlers_t* registry = [] {
    static MobileDisplay_IdleHandler_t idle;
    return new MobileDisplayHandlers_t;
  }();
  return *registry;
}

void MobileDisplay_IdleHandler_t::on_idle() {
  try {
    panels::query_gesturing();  // asked on every pass; its answer does not hold messages back
  } catch (const std::exception& e) {
    ox::console << panels::query_gesturing_reference << ": " << e.what() << std::endl;
  }
  // Walks a copy, because handling a message can run code that destroys handlers and so changes
  // the set. The check below skips those that went away during this pass.
  for (MobileDisplay_Handler_t* h : std::vector<MobileDisplay_Handler_t*>(handler_set().begin(), handler_set().end())) {
    if (!handler_set().count(h)) continue;
    // Caught per handler, so a failure on one display does not keep the others from their turn.
    try {
      h->on_idle();
    } catch (const std::exception& e) {
      ox::console << "Mobile display " << h->device_id() << ": " << e.what() << std::endl;
    }
  }
}
