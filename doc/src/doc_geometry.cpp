/*
 * Converts floating-point coordinates to 32-bit integers for drawing. All conversions end in
 * saturate_int, so a huge or undefined coordinate gives a limit or 0.
 */
#include "doc/geometry.h"

#include <cmath>
#include <limits>

namespace doc {

// The limits are tested before the cast, because casting an out-of-range double is undefined
// behaviour.
std::int32_t saturate_int(double value) {
  if (std::isnan(value)) return 0;
  if (value >= 2147483647.0) return std::numeric_limits<std::int32_t>::max();
  if (value <= -2147483648.0) return std::numeric_limits<std::int32_t>::min();
  return static_cast<std::int32_t>(value);
}

std::int32_t saturate_add(std::int32_t a, std::int64_t b) {
  constexpr std::int64_t lo = std::numeric_limits<std::int32_t>::min();
  constexpr std::int64_t hi = std::numeric_limits<std::int32_t>::max();
  // Bounding b to the width of the 32-bit range keeps the 64-bit sum from overflowing. The result
  // is unchanged, as a larger b saturates from any a.
  if (b > hi - lo) b = hi - lo;
  if (b < lo - hi) b = lo - hi;
  const std::int64_t sum = static_cast<std::int64_t>(a) + b;
  return static_cast<std::int32_t>(sum < lo ? lo : sum > hi ? hi : sum);
}

// The last column and row count as inside: left 10 and right 19 give 9 + 1.5 = 10.5, a width of
// 10.
ox::gdi::rect_t to_int_rect(const rectd_t& r) {
  return {saturate_int(r.left + 0.5), saturate_int(r.top + 0.5), saturate_int(r.right - r.left + 1.5),
          saturate_int(r.bottom - r.top + 1.5)};
}

ox::gdi::rect_t round_rectf(float x, float y, float width, float height) {
  return {saturate_int(x + 0.5), saturate_int(y + 0.5), saturate_int(width + 0.5), saturate_int(height + 0.5)};
}

ox::gdi::point_t round_pointf(float x, float y) { return {saturate_int(x + 0.5), saturate_int(y + 0.5)}; }

ox::gdi::point_t truncate_point(double x, double y) { return {saturate_int(x), saturate_int(y)}; }

}  // namespace doc
