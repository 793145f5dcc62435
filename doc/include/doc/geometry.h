// Page geometry of the graphics: rectangles and points in page units (doubles), and the one place
// where they become device integers. Every conversion saturates: a huge or non-finite value gives
// the nearest 32-bit integer (0 for NaN) instead of an undefined conversion.
#pragma once

#include <cstdint>

#include "ox/gdi/dc.h"

namespace doc {

struct pointd_t {
  double x = 0, y = 0;
  bool operator==(const pointd_t&) const = default;
};

struct rectd_t {
  double left = 0, top = 0, right = 0, bottom = 0;

  void clear() { left = top = right = bottom = 0; }
  void set(double l, double t, double r, double b) {
    left = l;
    top = t;
    right = r;
    bottom = b;
  }
  double width() const { return right - left; }
  double height() const { return bottom - top; }
  // Edges included.
  bool contains(const pointd_t& p) const { return left <= p.x && p.x <= right && top <= p.y && p.y <= bottom; }
  bool contains(const rectd_t& r) const {
    return left <= r.left && r.right <= right && top <= r.top && r.bottom <= bottom;
  }
  // Overlap with positive area: rectangles that only touch do not overlap.
  bool overlaps(const rectd_t& r) const { return r.right > left && r.bottom > top && r.left < right && r.top < bottom; }
  bool operator==(const rectd_t&) const = default;
};

// Truncation toward zero, saturated.
std::int32_t saturate_int(double value);
// a + b, saturated.
std::int32_t saturate_add(std::int32_t a, std::int64_t b);

// x = left + 0.5, y = top + 0.5, width = right - left + 1.5, height = bottom - top + 1.5, each
// truncated: the width and height count both edge pixels.
ox::gdi::rect_t to_int_rect(const rectd_t& rect);
// Each value plus 0.5, truncated.
ox::gdi::rect_t round_rectf(float x, float y, float width, float height);
ox::gdi::point_t round_pointf(float x, float y);
ox::gdi::point_t truncate_point(double x, double y);

}  // namespace doc
