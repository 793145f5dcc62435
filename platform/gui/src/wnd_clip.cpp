// Sibling clipping in a top-level window's backing store. A device context clips to one rectangle,
// so a window's drawing could reach into the windows that lie above it: its higher siblings, and
// those of its ancestors, on each level where the window of that level has WS_CLIPSIBLINGS. What
// those windows show there is kept when the drawing starts and put back when it ends, so no
// window paints over one above it, whatever it draws with.
#include "wnd_internal.h"

#include <cairo.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <map>
#include <utility>
#include <vector>

namespace plat::wnd {

namespace {

// The pixels of one window above, inside the drawing's rectangle.
struct kept_t {
  HWND over = nullptr;
  RECT area{};  // store pixels
  std::vector<std::uint32_t> pixels;
  bool stale = false;  // drawn anew by another window since it was kept
};

struct guard_t {
  HWND top = nullptr;
  cairo_surface_t* store = nullptr;  // the store kept from; a resized window has a new one
  RECT clip{};
  std::vector<kept_t> kept;
};

std::map<std::uint64_t, guard_t>& guards() {
  static std::map<std::uint64_t, guard_t> open;
  return open;
}
std::uint64_t g_next_guard = 0;

// The store's pixels in a rectangle (inside the store), row by row, and back.
std::vector<std::uint32_t> read_pixels(cairo_surface_t* store, const RECT& r) {
  cairo_surface_flush(store);
  const unsigned char* data = cairo_image_surface_get_data(store);
  const int stride = cairo_image_surface_get_stride(store);
  const std::size_t width = static_cast<std::size_t>(r.right - r.left);
  std::vector<std::uint32_t> out(width * static_cast<std::size_t>(r.bottom - r.top));
  for (LONG y = r.top; y < r.bottom; ++y)
    std::memcpy(&out[static_cast<std::size_t>(y - r.top) * width],
                reinterpret_cast<const std::uint32_t*>(data + static_cast<std::ptrdiff_t>(y) * stride) + r.left,
                width * sizeof(std::uint32_t));
  return out;
}

void write_pixels(cairo_surface_t* store, const RECT& r, const std::vector<std::uint32_t>& pixels) {
  cairo_surface_flush(store);
  unsigned char* data = cairo_image_surface_get_data(store);
  const int stride = cairo_image_surface_get_stride(store);
  const std::size_t width = static_cast<std::size_t>(r.right - r.left);
  for (LONG y = r.top; y < r.bottom; ++y)
    std::memcpy(reinterpret_cast<std::uint32_t*>(data + static_cast<std::ptrdiff_t>(y) * stride) + r.left,
                &pixels[static_cast<std::size_t>(y - r.top) * width], width * sizeof(std::uint32_t));
  cairo_surface_mark_dirty_rectangle(store, r.left, r.top, r.right - r.left, r.bottom - r.top);
}

}  // namespace

std::vector<std::pair<window_t*, RECT>> windows_above_locked(const window_t* w, const RECT& store_area) {
  std::vector<std::pair<window_t*, RECT>> out;
  for (const window_t* level = w; level->parent; level = level->parent) {
    if (!(level->style & WS_CLIPSIBLINGS)) continue;
    for (window_t* s : level->parent->children) {
      if (s == level) break;  // the rest lie below
      if (!s->visible() || s->destroying) continue;
      const RECT r = rect_intersection(visible_in_store_locked(s, window_rect_screen_locked(s)), store_area);
      if (!rect_empty(r)) out.emplace_back(s, r);
    }
  }
  return out;
}

std::uint64_t keep_above_locked(window_t* w, const RECT& store_clip) {
  window_t* top = top_level_of_locked(w);
  if (!top->store) return 0;
  guard_t g{top->hwnd, top->store, store_clip, {}};
  for (const auto& [over, area] : windows_above_locked(w, store_clip))
    g.kept.push_back(kept_t{over->hwnd, area, read_pixels(top->store, area), false});
  const std::uint64_t id = ++g_next_guard;
  guards().emplace(id, std::move(g));
  return id;
}

void put_back_locked(std::uint64_t id) {
  auto found = guards().find(id);
  if (found == guards().end()) return;
  guard_t g = std::move(found->second);
  guards().erase(found);
  // What this drawing covered may have been kept by another one still open, of a window below it:
  // unless that drawing kept the same window above out of this one too, its copy is out of date.
  for (auto& [other, open] : guards()) {
    if (open.top != g.top) continue;
    for (kept_t& k : open.kept) {
      const bool kept_here = std::any_of(g.kept.begin(), g.kept.end(), [&](const kept_t& m) { return m.over == k.over; });
      if (!kept_here && !rect_empty(rect_intersection(k.area, g.clip))) k.stale = true;
    }
  }
  window_t* top = find_locked(g.top);
  if (!top || top->store != g.store) return;  // a new store is painted whole
  for (const kept_t& k : g.kept) {
    if (!k.stale) {
      write_pixels(top->store, k.area, k.pixels);
      continue;
    }
    // Its copy is out of date: the window above draws itself again instead.
    if (window_t* over = find_locked(k.over); over && visible_chain_locked(over)) {
      over->nc_dirty = true;
      invalidate_locked(over, nullptr, true, true);
    }
  }
}

}  // namespace plat::wnd
