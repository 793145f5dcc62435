// Page doubles to device integers: rounding, truncation and saturation.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "doc/geometry.h"

namespace {

constexpr double inf = std::numeric_limits<double>::infinity();
constexpr std::int32_t max_int = std::numeric_limits<std::int32_t>::max();
constexpr std::int32_t min_int = std::numeric_limits<std::int32_t>::min();

TEST(geometry, to_int_rect_counts_both_edge_pixels) {
  struct row_t {
    doc::rectd_t in;
    ox::gdi::rect_t out;
  };
  // Right and bottom name the last pixel, so 10.2 to 30.2 is 20 + 1 = 21 wide. The size comes from
  // the unrounded doubles: a NaN left gives width 0, where the converted edges would give 10 - 0 +
  // 1 = 11.
  const row_t rows[] = {
      {{10.2, 20.7, 30.2, 40.7}, {10, 21, 21, 21}},
      {{0, 0, 0, 0}, {0, 0, 1, 1}},
      {{-10.7, -0.2, -5.0, 3.0}, {-10, 0, 7, 4}},
      {{1e300, -1e300, inf, 0}, {max_int, min_int, max_int, max_int}},
      {{NAN, 0, 10, NAN}, {0, 0, 0, 0}},
  };
  for (const row_t& r : rows) {
    SCOPED_TRACE(testing::Message() << r.in.left << "," << r.in.top << "," << r.in.right << "," << r.in.bottom);
    EXPECT_EQ(r.out, doc::to_int_rect(r.in));
  }
}

TEST(geometry, rounding_adds_a_half_and_truncation_does_not) {
  // The half is added before truncating toward zero, so -2.6 becomes -2.1 and then -2, not the
  // nearest integer -3.
  EXPECT_EQ((ox::gdi::point_t{3, -2}), doc::round_pointf(2.5f, -2.6f));
  EXPECT_EQ((ox::gdi::point_t{2, -2}), doc::truncate_point(2.9, -2.9));
  EXPECT_EQ((ox::gdi::rect_t{1, 2, 3, 0}), doc::round_rectf(0.5f, 1.6f, 2.7f, 0.4f));
  EXPECT_EQ((ox::gdi::point_t{max_int, min_int}), doc::truncate_point(3e9, -inf));
  EXPECT_EQ((ox::gdi::point_t{max_int, 0}), doc::round_pointf(std::numeric_limits<float>::max(), NAN));
}

TEST(geometry, saturated_sums) {
  EXPECT_EQ(7, doc::saturate_add(5, 2));
  EXPECT_EQ(max_int, doc::saturate_add(max_int, 1));
  EXPECT_EQ(min_int, doc::saturate_add(min_int, -1));
  EXPECT_EQ(max_int, doc::saturate_add(0, std::numeric_limits<std::int64_t>::max()));
  // The exact sum does not fit in 64 bits either, so saturation cannot rely on adding first and
  // clamping afterwards.
  EXPECT_EQ(min_int, doc::saturate_add(-1, std::numeric_limits<std::int64_t>::min()));
}

TEST(geometry, rectangle_tests_tell_touching_from_overlapping) {
  // Edges belong to the rectangle for points, but two rectangles that share only the line x = 10
  // do not overlap.
  const doc::rectd_t r{0, 0, 10, 10};
  EXPECT_TRUE(r.contains(doc::pointd_t{10, 0}));
  EXPECT_FALSE(r.contains(doc::pointd_t{10.01, 0}));
  EXPECT_FALSE(r.overlaps({10, 0, 20, 10}));
  EXPECT_TRUE(r.overlaps({9.5, 9.5, 20, 20}));
  EXPECT_TRUE(r.contains(doc::rectd_t{0, 0, 10, 10}));
}

}  // namespace
