/*
 * Tests the colour arithmetic and the palette's state without opening a window. The colour half
 * covers conversions between RGB, HSV and the two packed byte orders, together with clamping and
 * hue rotation. The palette half sets colours or clicks at coordinates and then checks the
 * selected hue and shade; synchronise() is called before the selection is compared with a colour
 * that did not come from a hue click.
 */
#include "lwin/colour.h"
#include "lwin/palette.h"

#include <gtest/gtest.h>

namespace {

TEST(colour, rgb_hsv_round_trips_through_every_sector) {
  struct case_t { COLORREF color; double hue; };
  // A hue of -1 means that only the round trip is checked. Pure red is expected at 1.0 and not 0,
  // while grey, which has no hue, gives 0.
  const case_t cases[] = {
      {RGB(255, 0, 0), 1.0},        {RGB(255, 255, 0), 1 / 6.0}, {RGB(0, 255, 0), 2 / 6.0},
      {RGB(0, 255, 255), 3 / 6.0},  {RGB(0, 0, 255), 4 / 6.0},   {RGB(255, 0, 255), 5 / 6.0},
      {RGB(200, 120, 40), -1},      {RGB(10, 60, 200), -1},      {RGB(128, 128, 128), 0.0},
  };
  for (const auto& c : cases) {
    const lwin::color_t color(c.color);
    if (c.hue >= 0) {
      EXPECT_NEAR(color.hue(), c.hue, 1e-9) << std::hex << c.color;
    }
    const lwin::rgb_t rgb = lwin::hsv_to_rgb(color.hue(), color.saturation(), color.value());
    // Truncation to bytes may lose at most one step.
    const COLORREF back = lwin::to_colorref(rgb.red + 1e-9, rgb.green + 1e-9, rgb.blue + 1e-9);
    EXPECT_EQ(back, c.color) << std::hex << c.color;
  }
}

// ARGB keeps red in bits 16 to 23 and blue in the low byte; COLORREF has the two the other way
// round.
TEST(colour, argb_and_colorref_put_the_bytes_in_their_own_order) {
  EXPECT_EQ(lwin::hsv_to_argb(0, 1, 1), 0xFFFF0000u);
  EXPECT_EQ(lwin::hsv_to_argb(4 / 6.0, 1, 1), 0xFF0000FFu);
  EXPECT_EQ(lwin::to_colorref(1, 0, 0), 0x0000FFu);
  EXPECT_EQ(lwin::to_colorref(0, 0, 1), 0xFF0000u);
  const lwin::hsv_t hsv = lwin::argb_to_hsv(0xFF00FF00);
  EXPECT_NEAR(hsv.hue, 1 / 3.0, 1e-9);
  EXPECT_EQ(hsv.saturation, 1.0);
}

// Rotation therefore has to bring a hue back into range before converting it, as a negative one
// would turn black.
TEST(colour, negative_hue_gives_black_and_full_turn_gives_red) {
  const lwin::rgb_t black = lwin::hsv_to_rgb(-0.25, 1, 1);
  EXPECT_EQ(lwin::to_colorref(black.red, black.green, black.blue), 0u);
  const lwin::rgb_t red = lwin::hsv_to_rgb(1.0, 1, 1);
  EXPECT_EQ(lwin::to_colorref(red.red, red.green, red.blue), RGB(255, 0, 0));
}

// The first four arguments are the corner values: the fifth moves from the first to the second,
// the sixth from the first to the third.
TEST(colour, bilerp_reaches_each_corner) {
  EXPECT_EQ(lwin::bilerp(1, 2, 3, 4, 0, 0), 1.0f);
  EXPECT_EQ(lwin::bilerp(1, 2, 3, 4, 1, 0), 2.0f);
  EXPECT_EQ(lwin::bilerp(1, 2, 3, 4, 0, 1), 3.0f);
  EXPECT_EQ(lwin::bilerp(1, 2, 3, 4, 1, 1), 4.0f);
  EXPECT_EQ(lwin::bilerp(0, 1, 0, 1, 0.5f, 0.5f), 0.5f);
}

TEST(colour, adjustments_clamp_and_leave_the_record_alone) {
  const lwin::color_t red(RGB(128, 0, 0));
  EXPECT_EQ(red.adjust_value(2.0), RGB(255, 0, 0));   // clamped to 1: value 1
  EXPECT_EQ(red.adjust_value(-1.0), RGB(0, 0, 0));
  // Without saturation all channels take the value of the strongest one, here 128.
  EXPECT_EQ(red.adjust_saturation(-1.0), RGB(128, 128, 128));
  EXPECT_NEAR(red.value(), 128 / 255.0, 1e-12);
}

// Cyan has hue 0.5, so turning by -0.75 gives -0.25, which wraps to 0.75, halfway between blue at
// 4/6 and magenta at 5/6.
TEST(colour, rotate_hue_wraps_round_in_both_directions) {
  const lwin::color_t cyan(RGB(0, 255, 255));  // hue 0.5
  struct case_t { double amount; COLORREF expected; };
  const case_t cases[] = {
      {-0.5, RGB(255, 0, 0)},  // a backward turn wraps round instead of giving black
      {-0.75, RGB(127, 0, 255)},
      {0.5, RGB(255, 0, 0)},
      {1.0 / 6, RGB(0, 0, 255)},
      {-2.0 / 6 + 1e-12, RGB(255, 255, 0)},
  };
  // The mask drops the low four bits of each channel, so small rounding differences there do not
  // count.
  for (const auto& c : cases) EXPECT_EQ(cyan.rotate_hue(c.amount) & 0xF0F0F0, c.expected & 0xF0F0F0) << c.amount;
}

// Lays the swatches out on a grid of 10-pixel cells, hue swatches on row 0, shades from row 1.
lwin::palette_state_t laid_out_palette() {
  lwin::palette_state_t p;
  for (int i = 0; i < lwin::palette_state_t::hue_count; ++i) p.hues()[i].rect = {i * 10, 0, i * 10 + 10, 10};
  for (int j = 0; j < lwin::palette_state_t::shade_count; ++j) {
    // Six shades to a row: shade 8 falls in row 2, column 2 and gets the rectangle from (20, 20)
    // to (30, 30).
    const int r = j / 6 + 1, c = j % 6;
    p.shades()[j].rect = {c * 10, r * 10, c * 10 + 10, r * 10 + 10};
  }
  return p;
}

// The indices are the corners of a 6 by 6 grid counted row by row, so 30 is the first cell of the
// last row and 35 its last.
TEST(palette, shade_grid_runs_from_pure_hue_to_white_black_and_grey) {
  lwin::palette_state_t p;
  struct corner_t { int index; double saturation, value; };
  for (const corner_t c : {corner_t{0, 1, 1}, {5, 0, 1}, {30, 0, 0}, {35, 0, 0.5}}) {
    EXPECT_FLOAT_EQ(p.shades()[c.index].saturation, c.saturation) << c.index;
    EXPECT_FLOAT_EQ(p.shades()[c.index].value, c.value) << c.index;
  }
  EXPECT_EQ(p.hues()[6].color, 0xFF00FF00u);
}

// The hues divide the circle into 18 steps: blue at 4/6 gives 12. The exact colour is kept even
// where the selected swatches only come near it, as for RGB(255, 0, 30).
TEST(palette, colours_set_from_outside_select_the_nearest_hue_and_shade) {
  struct case_t { COLORREF color; int hue, shade; };
  const case_t cases[] = {
      {RGB(255, 0, 0), 0, 0},     // pure red: first hue, top-left shade
      {RGB(255, 255, 255), 0, 5}, // white: top-right shade
      {RGB(255, 0, 30), 0, 0},    // hue rounds to 18, which wraps to 0
      {RGB(0, 0, 255), 12, 0},
  };
  for (const auto& c : cases) {
    lwin::palette_state_t p;
    p.set_color(c.color);
    p.synchronise();
    EXPECT_EQ(p.selected_hue(), c.hue) << std::hex << c.color;
    EXPECT_EQ(p.selected_shade(), c.shade) << std::hex << c.color;
    EXPECT_EQ(p.get_color(), c.color);
  }
}

TEST(palette, clicks_hit_swatches_only_strictly_inside) {
  lwin::palette_state_t p = laid_out_palette();
  p.set_color(RGB(255, 255, 255));
  // x = 10 is the right edge of one swatch and the left edge of the next, and belongs to neither.
  EXPECT_FALSE(p.click(10, 5));    // the edge between hue swatches 0 and 1
  EXPECT_FALSE(p.click(500, 500));
  EXPECT_EQ(p.get_color(), RGB(255, 255, 255));

  ASSERT_TRUE(p.click(65, 5));     // hue 6: green; the shade stays at index 0 (full)
  EXPECT_EQ(p.selected_hue(), 6);
  EXPECT_EQ(p.current_color(), 0xFF00FF00u);
  EXPECT_EQ(p.current_swatch().color, 0xFF00FF00u);

  // The point lies in column 5 of the first shade row, which is shade 5.
  ASSERT_TRUE(p.click(55, 15));    // top-right shade: white, which has no hue
  EXPECT_EQ(p.current_color(), 0xFFFFFFFFu);
  // White carries no hue of its own, so synchronising moves the selection from hue 6 back to 0.
  p.synchronise();
  EXPECT_EQ(p.selected_hue(), 0);
}

// The current swatch keeps the blue that was set, while current_color() already reports the picked
// colour, the same one the next swatch shows.
TEST(palette, with_next_shown_only_the_next_swatch_follows_picks) {
  lwin::palette_state_t p = laid_out_palette();
  p.set_show_next(true);
  p.set_color(RGB(0, 0, 255));
  ASSERT_TRUE(p.click(5, 5));
  EXPECT_EQ(p.next_swatch().color, p.current_color());
  EXPECT_EQ(p.current_swatch().color, 0xFF0000FFu);
  EXPECT_NE(p.current_color(), 0xFF0000FFu);
}

}  // namespace
