// The handlers' shared services.
#include "panels/panel_services.h"

#include "app/settings.h"
#include "doc/image_cache.h"
#include "doc/viewer.h"
#include "fun/event.h"
#include "fun/manager.h"
#include "odb3/instance.h"
#include "odb3/table.h"
#include "odb3/undo.h"
#include "ox/console.h"
#include "ox/exception.h"
#include "ox/gdi/dc.h"
#include "plat/gdiplus.h"
#include "plat/kernel.h"
#include "plat/window.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <cmath>
#include <limits>

namespace panels {

// Looks the function up on the first call only and keeps the outcome, found or not. A failed
// lookup therefore prints its message once, and every later call answers true at once. With a
// function, the answer is whatever it left in the event's result.
bool gesturing_query_t::ask() {
  if (!resolved_) {
    // Set before the lookup, so it means "tried" and not "found"; otherwise a failed reference
    // would be looked up, and reported, on each call.
    resolved_ = true;
    function_ = fun::resolve(reference_);
    if (!function_) ox::console << reference_ << " cannot be resolved; page images are sent without it" << std::endl;
  }
  if (!function_) return true;
  fun::event_t event;
  function_(&event);
  return event.result;
}

bool query_gesturing() {
  // One query serves all callers, so the lookup outcome is shared for the life of the process.
  static gesturing_query_t query(query_gesturing_reference);
  return query.ask();
}

namespace {

UINT_PTR poll_timer = 0;

// The tick only wakes the loop; the idle passes that follow it read the rings.
void poll_tick(HWND, UINT, UINT_PTR, DWORD) {}

}  // namespace

void keep_polling_rings() {
  // With no window the system picks the timer id and ignores the 0 passed in, so the returned id
  // is the only handle for KillTimer. The ticks arrive in the message queue of the thread that
  // made this call. If SetTimer fails it returns 0, and the next call tries again.
  if (!poll_timer) poll_timer = SetTimer(nullptr, 0, ring_poll_ms, &poll_tick);
}

void stop_polling_rings() {
  if (poll_timer) KillTimer(nullptr, poll_timer);
  // Back to 0, so that a later keep_polling_rings starts a new timer.
  poll_timer = 0;
}

namespace {

// Accepts an optional sign followed by digits and nothing else: "+7" gives 7, while "", "-", " 7"
// and "7x" fail. On failure out keeps its old value.
bool parse_decimal(const std::string& text, int& out) {
  std::size_t i = 0;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  if (i == text.size()) return false;
  long long v = 0;
  for (; i < text.size(); ++i) {
    if (text[i] < '0' || text[i] > '9') return false;
    v = v * 10 + (text[i] - '0');
    // Checked at each digit, so a long run of digits cannot overflow v. One more than the int
    // maximum is let through because the digits of -2147483648 reach 2147483648; the range test
    // after the sign is applied rejects that value when it is positive.
    if (v > static_cast<long long>(std::numeric_limits<int>::max()) + 1) return false;
  }
  if (negative) v = -v;
  if (v > std::numeric_limits<int>::max() || v < std::numeric_limits<int>::min()) return false;
  out = static_cast<int>(v);
  return true;
}

}  // namespace

int preference_int(const std::string& name, int default_value) {
  // The default goes in as text, so when it comes back it passes through the same parser as a
  // stored value.
  const std::string text = app::preferences.items().get(name, std::to_string(default_value));
  int value = default_value;
  if (!parse_decimal(text, value)) {
    ox::console << "Preference " << name << " is not a decimal integer ('" << text << "'); using " << default_value
                << std::endl;
    return default_value;
  }
  return value;
}

// Only the exact text "true" counts; "True" and "1" give false.
bool preference_true(const std::string& name, const char* default_value) {
  return app::preferences.items().get(name, default_value) == "true";
}

std::string shared_memory_uid() { return app::environment.items().get("shared_memory_uid", ""); }

// The result ends in a slash, so a file name can be appended directly. A folder named in the
// preferences is used as it stands, neither created nor checked here; the steps below apply only
// to the fallback.
std::string debug_image_folder() {
  std::string folder = app::preferences.items().get("tessin_images_folder", "");
  if (!folder.empty()) return folder.back() == '/' ? folder : folder + '/';
  // Screen contents: in the private runtime folder, in a folder of this user that no one else enters.
  folder = plat::runtime_folder() + "/Tessin_Images";
  // EEXIST is no failure: a folder left by an earlier run is used again once it passes the checks
  // below.
  if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST)
    throw ox::exception_t("cannot make " + folder + ": " + std::strerror(errno));
  struct stat st {};
  // lstat looks at the entry itself, so a symbolic link fails the directory test even when it
  // points to a directory.
  if (::lstat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::geteuid())
    throw ox::exception_t(folder + " is not a folder of this user");
  // The mode given to mkdir does not touch a folder that already existed, so group and other bits
  // are cleared here: 0750 & 077 is 050, which leads to the chmod. This comes after the owner and
  // link checks because chmod follows links.
  if ((st.st_mode & 077) != 0 && ::chmod(folder.c_str(), 0700) != 0)
    throw ox::exception_t("cannot make " + folder + " private: " + std::strerror(errno));
  return folder + '/';
}

namespace {

// The indicators are the panel's state, not the user's edit: an operation the user has open (the
// double click that opened the panel's page) does not take them, so they join no undo step and do
// not mark the document modified.
class outside_user_operation_t {
public:
  // Moving open_op out leaves it null, so changes made while this object lives find no open
  // operation.
  explicit outside_user_operation_t(odb3::context_t* context)
      : undo_(*context->undo_manager), held_(std::move(undo_.open_op)) {}
  // Runs on early returns and exceptions as well, so the held operation goes back however the
  // scope ends.
  ~outside_user_operation_t() { undo_.open_op = std::move(held_); }
  outside_user_operation_t(const outside_user_operation_t&) = delete;
  outside_user_operation_t& operator=(const outside_user_operation_t&) = delete;

private:
  // Must stay declared before held_: members are initialised in this order, and held_ is taken
  // through undo_.
  odb3::undo_manager_t& undo_;
  std::unique_ptr<odb3::op_t> held_;
};

}  // namespace

// Sets ctl_pos_next on the page indicators of one device, true for the page's own index and false
// for the others, and returns whether the page's own was found. For index 2, page_indicator_2 goes
// on and page_indicator_1 goes off. A page without an index looks for page_indicator_-1.
bool update_page_indicators(odb3::context_t* context, odb3::instance_t* page, std::int32_t device_id) {
  // A document without controls has no indicators.
  if (!context->get_table("ctl_oxcman_control", false)) return false;
  outside_user_operation_t outside(context);
  const odb3::instance_list_t controls = context->find_equal_to_string("ctl_oxcman_control", "station", "led");
  const std::int32_t index = page->has_member("index") ? page->get_int("index") : -1;
  const std::string wanted = "page_indicator_" + std::to_string(index);
  bool matched = false;
  for (odb3::instance_t* control : controls) {
    odb3::instance_t* parent = nullptr;
    odb3::instance_t* device = nullptr;
    // The device is two parents above the control. The order of the tests matters: the second
    // get_parent is reached only with a parent that is not null.
    if (!odb3::get_parent(control, parent) || !parent || !odb3::get_parent(parent, device) || !device) continue;
    const std::int32_t id = device->has_member("device_id") ? device->get_int("device_id") : -1;
    if (id != device_id || !control->has_member("ruid")) continue;
    const std::string ruid = control->get_string("ruid");
    // The prefix may stand anywhere in the ruid, but switching on needs the whole text to equal
    // wanted, so a longer ruid that contains it is switched off.
    if (ruid.find("page_indicator_") == std::string::npos) continue;
    const bool on = ruid == wanted;
    matched = matched || on;
    control->set("ctl_pos_next", odb3::value_t(on));
    // Dispatched inside the scope of outside, so the updates also run while the user's operation
    // is set aside.
    context->dispatch_updates();
  }
  return matched;
}

// Limits the point to the page first, then maps it to the window, so both results describe the
// same spot: x = 800 on a width of 800 becomes 799 before mapping. Width and height must be at
// least 1, since std::clamp needs its lower bound not to exceed the upper.
mapped_point_t map_point(doc::viewer_t* viewer, std::int32_t x, std::int32_t y, int width, int height) {
  mapped_point_t m;
  m.x = std::clamp<std::int32_t>(x, 0, width - 1);
  m.y = std::clamp<std::int32_t>(y, 0, height - 1);
  const doc::pointd_t w = viewer->page_to_window({double(m.x), double(m.y)});
  const ox::gdi::point_t t = doc::truncate_point(w.x, w.y);
  m.window.x = t.x;
  m.window.y = t.y;
  return m;
}

// Compares squared distances, which needs no root, and subtracts in 64 bits because the difference
// of two 32-bit values may not fit in 32. A move of exactly the threshold counts: from (0, 0) to
// (3, 4) with threshold 5 compares 25 with 25 and gives true.
bool far_enough(std::int32_t last_x, std::int32_t last_y, std::int32_t x, std::int32_t y, std::int32_t threshold) {
  const std::int64_t dx = std::int64_t(last_x) - x, dy = std::int64_t(last_y) - y, t = threshold;
  return dx * dx + dy * dy >= t * t;
}

namespace {

// The viewer window's device context, released at the end of the scope.
class window_dc_t {
public:
  explicit window_dc_t(HWND window)
      : window_(window), dc_(GetDCEx(window, nullptr, DCX_CACHE | DCX_CLIPCHILDREN | DCX_CLIPSIBLINGS | DCX_VALIDATE)) {}
  ~window_dc_t() {
    if (dc_) ReleaseDC(window_, dc_);
  }
  window_dc_t(const window_dc_t&) = delete;
  window_dc_t& operator=(const window_dc_t&) = delete;
  HDC get() const { return dc_; }

private:
  HWND window_;
  HDC dc_;
};

}  // namespace

// Draws the page into the bitmap, limited to area when one is given; a null area, or one with a
// coordinate that is not finite, means the whole screen. On an 800 by 600 screen, an area of -5.5,
// 10.7, 2000, 300.2 becomes 0, 10, 800, 300.
void render_page(doc::viewer_t* viewer, Gdiplus::Bitmap* bitmap, const doc::rectd_t* area, int target, int width,
                 int height) {
  // This and the cache are declared before dc, which uses them, so they are destroyed after it.
  window_dc_t window_dc(viewer->hwnd());
  image_cache_t cache;
  doc::rectd_t R{0, 0, double(width), double(height)};
  if (area && !(std::isfinite(area->left) && std::isfinite(area->top) && std::isfinite(area->right) &&
                std::isfinite(area->bottom)))
    area = nullptr;
  // Only the screen is ever drawn, so the area is cut to it before it is taken to integers.
  if (area)
    R = {std::trunc(std::clamp(area->left, 0.0, R.right)), std::trunc(std::clamp(area->top, 0.0, R.bottom)),
         std::trunc(std::clamp(area->right, 0.0, R.right)), std::trunc(std::clamp(area->bottom, 0.0, R.bottom))};
  ox::gdi::dc_t dc(window_dc.get(), doc::to_int_rect(R), bitmap, &cache);
  if (area) dc.set_clip_rect(doc::to_int_rect(R));
  const RECT r{LONG(R.left), LONG(R.top), LONG(R.right), LONG(R.bottom)};
  viewer->draw_page_background(dc, r, R, false, target);
}

// With ImageLockModeUserInputBuf, LockBits itself writes the pixels, converted to format, into the
// buffer described by Scan0 and Stride. The destination must hold stride times height bytes.
// UnlockBits then only ends the lock, as nothing is written back after a read.
void copy_pixels(Gdiplus::Bitmap* bitmap, int format, unsigned char* destination, int stride, int width, int height) {
  Gdiplus::BitmapData data;
  data.Width = static_cast<UINT>(width);
  data.Height = static_cast<UINT>(height);
  data.Stride = stride;
  data.PixelFormat = format;
  data.Scan0 = destination;
  const Gdiplus::Rect all(0, 0, width, height);
  if (bitmap->LockBits(&all, Gdiplus::ImageLockModeRead | Gdiplus::ImageLockModeUserInputBuf, format, &data) !=
      Gdiplus::Ok)
    throw ox::exception_t("DoCaptureScreen : LockBits failed");
  bitmap->UnlockBits(&data);
}

}  // namespace panels
