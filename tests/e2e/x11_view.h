// Where a viewer's page lies in its program's top-level window, what a headless start-up drew
// there, and what the pixels read there show: for pointing the X client at page points found by a
// headless start-up, and for waiting until the program under X has drawn what that start-up drew.
#pragma once

#include "x11_client.h"

#include "doc/viewer.h"
#include "plat/wnd_system.h"

#include <cairo.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace e2e {

// Window point = origin + scale * page point.
struct view_t {
  double x0 = 0, y0 = 0, scale = 0;
  RECT shown{};  // the viewer's client area
  POINT at(double x, double y) const {
    const POINT p{static_cast<LONG>(std::lround(x0 + scale * x)), static_cast<LONG>(std::lround(y0 + scale * y))};
    EXPECT_TRUE(p.x >= shown.left && p.x < shown.right && p.y >= shown.top && p.y < shown.bottom)
        << x << "," << y << " is not shown";
    return p;
  }
  // A small rectangle of the window around a page point, for waiting on its pixels.
  RECT around(double x, double y, int half = 3) const {
    const POINT p = at(x, y);
    return {p.x - half, p.y - half, p.x + half + 1, p.y + half + 1};
  }
};

inline view_t view_of(doc::viewer_t* v) {
  view_t out;
  const doc::pointd_t a = v->page_to_window({0, 0}), b = v->page_to_window({100, 100});
  const POINT origin = within_top_level(v->hwnd(), {0, 0});
  out.scale = (b.x - a.x) / 100;
  out.x0 = origin.x + a.x;
  out.y0 = origin.y + a.y;
  RECT client{};
  GetClientRect(v->hwnd(), &client);
  const POINT far = within_top_level(v->hwnd(), {client.right, client.bottom});
  out.shown = {origin.x, origin.y, far.x, far.y};
  return out;
}

// A top-level window's picture as this process drew it (a headless start-up's backing store).
struct picture_t {
  int width = 0, height = 0;
  std::vector<std::uint32_t> pixels;  // 0xRRGGBB, row by row

  // The pixels of a rectangle, row by row, as x11_client_t::pixels reads them from an X window of
  // the same size; empty when the rectangle does not lie within the picture.
  std::vector<std::uint32_t> of(const RECT& r) const {
    std::vector<std::uint32_t> out;
    if (r.left < 0 || r.top < 0 || r.right > width || r.bottom > height || r.left >= r.right ||
        r.top >= r.bottom)
      return out;
    for (LONG y = r.top; y < r.bottom; ++y)
      out.insert(out.end(), pixels.begin() + y * width + r.left, pixels.begin() + y * width + r.right);
    return out;
  }
  // The colour at a point.
  std::uint32_t at(POINT p) const {
    const bool inside = p.x >= 0 && p.y >= 0 && p.x < width && p.y < height;
    EXPECT_TRUE(inside) << p.x << "," << p.y << " is not in the picture";
    return inside ? pixels[static_cast<std::size_t>(p.y) * width + p.x] : 0;
  }
};

inline picture_t picture_of(HWND top_level) {
  picture_t out;
  cairo_surface_t* s = plat::wnd::backing_store(top_level);
  if (!s) return out;
  cairo_surface_flush(s);
  out.width = cairo_image_surface_get_width(s);
  out.height = cairo_image_surface_get_height(s);
  const unsigned char* data = cairo_image_surface_get_data(s);
  const int stride = cairo_image_surface_get_stride(s);
  for (int y = 0; y < out.height; ++y) {
    const auto* row = reinterpret_cast<const std::uint32_t*>(data + static_cast<std::ptrdiff_t>(y) * stride);
    for (int x = 0; x < out.width; ++x) out.pixels.push_back(row[x] & 0xFFFFFF);
  }
  return out;
}

// More than one colour: text or a picture drawn there. A window is presented whole after each
// paint, so a menu or a status cell that shows this has been drawn; it says nothing of which
// state it shows, so a result is compared with what was shown before.
inline bool varied(const std::vector<std::uint32_t>& pixels) {
  return std::adjacent_find(pixels.begin(), pixels.end(), std::not_equal_to<>()) != pixels.end();
}

// The colours of pixels, the most frequent first, as "#rrggbb xN": what a failed wait saw.
inline std::string describe(const std::vector<std::uint32_t>& pixels) {
  if (pixels.empty()) return "nothing (no window there)";
  std::map<std::uint32_t, int> counts;
  for (std::uint32_t p : pixels) ++counts[p];
  std::vector<std::pair<int, std::uint32_t>> order;
  for (const auto& [colour, n] : counts) order.emplace_back(n, colour);
  std::sort(order.rbegin(), order.rend());
  std::string out;
  char text[24];
  for (std::size_t i = 0; i < order.size() && i < 6; ++i) {
    std::snprintf(text, sizeof text, "#%06x x%d ", order[i].second, order[i].first);
    out += text;
  }
  return out + (order.size() > 6 ? "..." : "");
}

// Waits until the colour that most of the pixels had before (a device's fill) is gone from the
// rectangle: a selection mark or a menu over it is not the device gone.
inline bool fill_gone(x11_client_t& x, Window w, const RECT& r, const std::vector<std::uint32_t>& before) {
  std::map<std::uint32_t, int> counts;
  for (std::uint32_t c : before) ++counts[c];
  if (counts.empty()) return false;
  const std::uint32_t fill =
      std::max_element(counts.begin(), counts.end(), [](const auto& a, const auto& b) { return a.second < b.second; })
          ->first;
  return wait_for(
      [&] {
        const std::vector<std::uint32_t> now = x.pixels(w, r);
        return !now.empty() && std::find(now.begin(), now.end(), fill) == now.end();
      },
      60);
}

}  // namespace e2e
