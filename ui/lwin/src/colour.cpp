/*
 * Converts colours between RGB, HSV and the two packed integer forms, and derives changed colours
 * through HSV. A color_t computes its HSV form once; each adjustment changes one HSV component and
 * goes back through hsv_to_rgb and to_colorref. Components are expected in 0..1, since packing
 * keeps just the low byte.
 */
#include "lwin/colour.h"

#include <algorithm>
#include <cmath>

namespace lwin {

namespace {

// Truncates toward zero and keeps the low byte, as a cast to an unsigned byte would.
std::uint32_t byte_of(double component) {
  // 0.5 gives 127 (from 127.5) and 1.0 gives 255.
  return static_cast<std::uint32_t>(static_cast<std::int64_t>(component * 255.0)) & 0xFFu;
}

double adjusted(double component, double amount) {
  amount = std::clamp(amount, -1.0, 1.0);
  // Moves by a share of the room left, so a component in 0..1 stays there: 0.4 becomes 0.7 with
  // amount 0.5 and 0.2 with -0.5.
  return amount > 0 ? component + amount * (1.0 - component) : component * (1.0 + amount);
}

COLORREF colorref_of(double hue, double saturation, double value) {
  const rgb_t rgb = hsv_to_rgb(hue, saturation, value);
  return to_colorref(rgb.red, rgb.green, rgb.blue);
}

}  // namespace

hsv_t rgb_to_hsv(double red, double green, double blue) {
  const double max = std::max({red, green, blue});
  const double min = std::min({red, green, blue});
  hsv_t hsv;
  hsv.value = max;
  // Grey leaves here, before the divisions by d and max; black would make both zero.
  if (max == min) return hsv;
  const double d = max - min;
  // The smallest component picks a third of the circle. Pure green has red smallest: (3 - 1) / 6 =
  // 1/3.
  if (red == min)
    hsv.hue = (3.0 - (green - blue) / d) / 6.0;
  else if (green != min)
    hsv.hue = (1.0 - (red - green) / d) / 6.0;
  else
    hsv.hue = (5.0 - (blue - red) / d) / 6.0;
  hsv.saturation = d / max;
  return hsv;
}

rgb_t hsv_to_rgb(double h, double s, double v) {
  if (s == 0) return {v, v, v};
  double t = h * 6.0;
  if (t >= 6.0) t = 0;
  // A negative hue truncates to 0 or below; only whole sectors 0..5 name a colour.
  if (t < 0) return {0, 0, 0};
  const int i = static_cast<int>(t);
  const double f = t - i;
  // Hue 0.25 at full saturation and value gives t = 1.5, sector 1 and f = 0.5, so the result is
  // {0.5, 1, 0}.
  const double p = v * (1 - s), q = v * (1 - s * f), u = v * (1 - s * (1 - f));
  switch (i) {
    case 0: return {v, u, p};
    case 1: return {q, v, p};
    case 2: return {p, v, u};
    case 3: return {p, q, v};
    case 4: return {u, p, v};
    case 5: return {v, p, q};
    default: return {0, 0, 0};
  }
}

argb_t hsv_to_argb(double h, double s, double v) {
  const rgb_t c = hsv_to_rgb(h, s, v);
  return 0xFF000000u | byte_of(c.red) << 16 | byte_of(c.green) << 8 | byte_of(c.blue);
}

hsv_t argb_to_hsv(argb_t argb) {
  return rgb_to_hsv(((argb >> 16) & 0xFF) / 255.0, ((argb >> 8) & 0xFF) / 255.0, (argb & 0xFF) / 255.0);
}

COLORREF to_colorref(double r, double g, double b) {
  return byte_of(r) | byte_of(g) << 8 | byte_of(b) << 16;
}

float bilerp(float a, float b, float c, float d, float x, float y) {
  return (a + (b - a) * x) * (1.0f - y) + y * (c + x * (d - c));
}

color_t::color_t(COLORREF color)
    : red_((color & 0xFF) / 255.0),
      green_(((color >> 8) & 0xFF) / 255.0),
      blue_(((color >> 16) & 0xFF) / 255.0) {
  const hsv_t hsv = rgb_to_hsv(red_, green_, blue_);
  hue_ = hsv.hue;
  saturation_ = hsv.saturation;
  value_ = hsv.value;
}

COLORREF color_t::adjust_value(double amount) const {
  return colorref_of(hue_, saturation_, adjusted(value_, amount));
}

COLORREF color_t::adjust_saturation(double amount) const {
  return colorref_of(hue_, adjusted(saturation_, amount), value_);
}

COLORREF color_t::rotate_hue(double amount) const {
  // fmod keeps the sign: hue 0.1 turned by -0.3 gives -0.2, which the next line makes 0.8.
  double hue = std::fmod(hue_ + amount, 1.0);
  if (hue < 0) hue += 1.0;  // a backward turn wraps round instead of leaving the colour circle
  return colorref_of(hue, saturation_, value_);
}

}  // namespace lwin
