// What the touch-panel and mobile-display handlers share: the gesturing query, preference
// reading, the instance's shared-memory identifier, the page indicators, the mapping of a panel
// point onto a viewer and the rendering of a page into a bitmap.
#pragma once

#include "doc/geometry.h"
#include "kiv/kiv.h"
#include "odb3/context.h"
#include "win/window.h"

#include <cstdint>
#include <string>

namespace doc {
class viewer_t;
}
namespace Gdiplus {
class Bitmap;
}

namespace panels {

inline constexpr const char* query_gesturing_reference = "@DLL:base.dll:query_gesturing";

// A plug-in function asked with a fresh event, resolved at the first ask. One that cannot be
// resolved answers true, so that pages still reach the panels; that is said once on the console.
class gesturing_query_t {
public:
  explicit gesturing_query_t(std::string reference) : reference_(std::move(reference)) {}
  bool ask();

private:
  std::string reference_;
  bool resolved_ = false;
  kiv::event_func_t function_ = nullptr;
};
// The process's query of "@DLL:base.dll:query_gesturing".
bool query_gesturing();

// The preference as a decimal integer (an optional sign and digits, within int). Any other value
// gives the default, with a console line naming the preference.
int preference_int(const std::string& name, int default_value);
// True when the preference (or its default) is "true".
bool preference_true(const std::string& name, const char* default_value);

// The rings are read by the idle passes of the message loop, which runs them once its queue runs
// empty; a loop with nothing else to do would never get to touches waiting there. While a panel
// is served a thread timer ticks every ring_poll_ms, and after each tick the loop's queue is
// empty again. Started by a handler's creation (once), stopped with the handlers.
inline constexpr unsigned ring_poll_ms = 40;
void keep_polling_rings();
void stop_polling_rings();

// The environment's "shared_memory_uid".
std::string shared_memory_uid();

// Where touch-panel debug images go, ending with '/': the preference "tessin_images_folder" as
// given, else "Tessin_Images" in the private runtime folder (made 0700; one that is not a folder of
// this user throws ox::exception_t).
std::string debug_image_folder();

// Sets ctl_pos_next of every "led" control whose ruid holds "page_indicator_" and whose device
// (its parent's parent) has this device_id: true for "page_indicator_<page index>", else false,
// dispatching after each; outside any operation the user has open. True when one matched.
bool update_page_indicators(odb3::context_t* context, odb3::instance_t* page, std::int32_t device_id);

// A panel point clamped to the screen, and its window point on the viewer.
struct mapped_point_t {
  std::int32_t x, y;          // panel pixels, inside the screen
  geo::api_point_t window;  // page_to_window, truncated
};
mapped_point_t map_point(doc::viewer_t* viewer, std::int32_t x, std::int32_t y, int width, int height);
// Whether (x, y) is at least threshold away from (last_x, last_y); in 64 bits.
bool far_enough(std::int32_t last_x, std::int32_t last_y, std::int32_t x, std::int32_t y, std::int32_t threshold);

// Draws the viewer's page into the bitmap over (0, 0, width, height) for the render target, or
// only over the area, clipped to it, when one is given. The viewer's window lends its device
// context for the time of the drawing.
void render_page(doc::viewer_t* viewer, Gdiplus::Bitmap* bitmap, const doc::rectd_t* area, int target, int width,
                 int height);
// Copies the bitmap's pixels in the format (rows of stride bytes, top down) into the destination.
void copy_pixels(Gdiplus::Bitmap* bitmap, int format, unsigned char* destination, int stride, int width, int height);

}  // namespace panels
