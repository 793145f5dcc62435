// Colour forms of the toolkit and the conversions between them: RGB and HSV triples of doubles in
// 0..1, COLORREF (0x00BBGGRR) for messages and dialog items, ARGB (0xAARRGGBB) for GDI+ drawing.
#pragma once

#include "plat/types.h"

#include <cstdint>

namespace lwin {

using argb_t = std::uint32_t;

struct rgb_t {
  double red = 0, green = 0, blue = 0;
};

struct hsv_t {
  double hue = 0, saturation = 0, value = 0;
};

// Hue 0 is red and turns through yellow, green, cyan, blue and magenta toward 1; grey has hue 0
// and saturation 0; pure red gives hue 1.
hsv_t rgb_to_hsv(double red, double green, double blue);
// A hue below 0 gives black; a hue of 1 counts as 0.
rgb_t hsv_to_rgb(double hue, double saturation, double value);
// Always opaque.
argb_t hsv_to_argb(double hue, double saturation, double value);
hsv_t argb_to_hsv(argb_t argb);
COLORREF to_colorref(double red, double green, double blue);
// Bilinear interpolation in single precision: a and b the top corners, c and d the bottom ones,
// x the horizontal and y the vertical fraction.
float bilerp(float a, float b, float c, float d, float x, float y);

// A colour with its HSV form, for deriving lighter, paler or shifted colours. The adjustments
// return the new colour and leave the record as it is.
class color_t {
public:
  explicit color_t(COLORREF color);

  // amount in -1..1 (clamped): positive moves toward 1, negative toward 0.
  COLORREF adjust_value(double amount) const;
  COLORREF adjust_saturation(double amount) const;
  // The hue turns by amount and wraps into 0..1 in either direction.
  COLORREF rotate_hue(double amount) const;

  double red() const { return red_; }
  double green() const { return green_; }
  double blue() const { return blue_; }
  double hue() const { return hue_; }
  double saturation() const { return saturation_; }
  double value() const { return value_; }

private:
  double red_, green_, blue_;
  double hue_, saturation_, value_;
};

}  // namespace lwin
