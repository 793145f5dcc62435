// GDI+ Graphics: the integer overloads of the drawing calls draw what their float overloads draw,
// and refuse what they refuse.
#include "gdi_test_support.h"

#include "plat/gdiplus.h"

#include <functional>
#include <vector>

using namespace Gdiplus;

namespace {

// The bitmap must hold what the cases draw once it is transformed. The largest coordinates used
// are x 25 and y 24, which land at 25 x 1.25 + 1.5 = 32.75 and 24 x 1.5 + 0.75 = 36.75, both below
// 40.
constexpr int side = 40;

// The pixels a call draws on a white bitmap under a scaling, antialiased transform, where any
// difference in coordinates, closing or fill rule shows.
std::vector<ARGB> render(const std::function<Status(Graphics&)>& draw, Status& status) {
  Bitmap b(side, side, PixelFormat32bppARGB);
  {
    // The inner scope ends the Graphics before GetPixel reads the bitmap below.
    Graphics g(&b);
    g.Clear(Color(Color::White));
    g.SetSmoothingMode(SmoothingModeAntiAlias);
    // Both transform calls prepend, so a point is scaled first and shifted afterwards: (12, 1)
    // lands at (16.5, 2.25). Such fractions give partly covered edge pixels, which show up small
    // differences.
    g.TranslateTransform(1.5f, 0.75f);
    g.ScaleTransform(1.25f, 1.5f);
    // The pixels are collected whatever the status is, so a refused call can be checked for having
    // left the bitmap white.
    status = draw(g);
  }
  std::vector<ARGB> pixels;
  for (int y = 0; y < side; ++y)
    for (int x = 0; x < side; ++x) {
      Color c;
      b.GetPixel(x, y, &c);
      pixels.push_back(c.GetValue());
    }
  return pixels;
}

}  // namespace

TEST(gdiplus_overloads, integer_calls_draw_as_their_float_calls) {
  Pen pen(Color(Color::Black), 2);
  SolidBrush brush{Color(255, 200, 30, 60)};
  Bitmap image(3, 2, PixelFormat32bppARGB);
  for (int x = 0; x < 3; ++x) image.SetPixel(x, x % 2, Color::Black);
  // A pentagram, whose centre only the winding rule fills.
  const Point star[] = {{12, 1}, {6, 21}, {22, 9}, {2, 9}, {18, 21}};
  // These must hold the same numbers as the integer array, or the comparison fails for a reason
  // that has nothing to do with the overloads.
  const PointF star_f[] = {{12, 1}, {6, 21}, {22, 9}, {2, 9}, {18, 21}};
  // Seven points make two joined curves, 1 + 2 x 3, with (24, 24) as the end of one and the start
  // of the next. The single bezier takes the first four.
  const Point curve[] = {{1, 1}, {25, 2}, {2, 20}, {24, 24}, {12, 2}, {3, 12}, {10, 22}};
  const PointF curve_f[] = {{1, 1}, {25, 2}, {2, 20}, {24, 24}, {12, 2}, {3, 12}, {10, 22}};
  struct case_t {
    const char* what;
    std::function<Status(Graphics&)> integer, real;
  };
  // The order matters: the check after the loop picks the two fill cases by their indexes, 4 and
  // 5.
  const case_t cases[] = {
      {"lines", [&](Graphics& g) { return g.DrawLines(&pen, star, 5); },
       [&](Graphics& g) { return g.DrawLines(&pen, star_f, 5); }},
      {"polygon", [&](Graphics& g) { return g.DrawPolygon(&pen, star, 5); },
       [&](Graphics& g) { return g.DrawPolygon(&pen, star_f, 5); }},
      {"beziers", [&](Graphics& g) { return g.DrawBeziers(&pen, curve, 7); },
       [&](Graphics& g) { return g.DrawBeziers(&pen, curve_f, 7); }},
      {"one bezier", [&](Graphics& g) { return g.DrawBezier(&pen, curve[0], curve[1], curve[2], curve[3]); },
       [&](Graphics& g) { return g.DrawBezier(&pen, curve_f[0], curve_f[1], curve_f[2], curve_f[3]); }},
      {"fill, alternate", [&](Graphics& g) { return g.FillPolygon(&brush, star, 5); },
       [&](Graphics& g) { return g.FillPolygon(&brush, star_f, 5); }},
      {"fill, winding", [&](Graphics& g) { return g.FillPolygon(&brush, star, 5, FillModeWinding); },
       [&](Graphics& g) { return g.FillPolygon(&brush, star_f, 5, FillModeWinding); }},
      {"image at a point", [&](Graphics& g) { return g.DrawImage(&image, 7, 9); },
       [&](Graphics& g) { return g.DrawImage(&image, 7.0f, 9.0f); }},
      {"image in a rectangle", [&](Graphics& g) { return g.DrawImage(&image, Rect(3, 4, 17, 11)); },
       [&](Graphics& g) { return g.DrawImage(&image, RectF(3, 4, 17, 11)); }},
  };
  const std::vector<ARGB> blank(side * side, Color::White);
  for (const auto& c : cases) {
    // Starting from an error means that an Ok can only have come from the drawing call.
    Status integer_status = GenericError, real_status = GenericError;
    const std::vector<ARGB> integer = render(c.integer, integer_status);
    const std::vector<ARGB> real = render(c.real, real_status);
    EXPECT_EQ(integer_status, Ok) << c.what;
    EXPECT_EQ(real_status, Ok) << c.what;
    // Two calls that both draw nothing would compare equal, so the float result must first differ
    // from the white bitmap.
    EXPECT_NE(real, blank) << c.what << ": nothing drawn";
    EXPECT_TRUE(integer == real) << c.what;
  }
  Status status;
  // If both rules gave the same pixels, the winding case could not tell whether the integer
  // overload passes its fill mode on.
  EXPECT_NE(render(cases[4].real, status), render(cases[5].real, status)) << "the fill rules fill alike";
}

TEST(gdiplus_overloads, integer_calls_refuse_what_float_calls_refuse) {
  Pen pen(Color(Color::Black), 1);
  SolidBrush brush{Color(Color::Black)};
  const Point two[] = {{1, 1}, {5, 5}};
  struct case_t {
    const char* what;
    std::function<Status(Graphics&)> draw;
  };
  // The null arrays are cast because a bare nullptr would fit the Point and the PointF overload
  // equally well.
  const case_t cases[] = {
      {"lines without points", [&](Graphics& g) { return g.DrawLines(&pen, static_cast<const Point*>(nullptr), 2); }},
      {"one line point", [&](Graphics& g) { return g.DrawLines(&pen, two, 1); }},
      {"negative count", [&](Graphics& g) { return g.DrawPolygon(&pen, two, -3); }},
      {"beziers of two points", [&](Graphics& g) { return g.DrawBeziers(&pen, two, 2); }},
      {"polygon without pen", [&](Graphics& g) { return g.DrawPolygon(nullptr, two, 2); }},
      {"fill without points", [&](Graphics& g) { return g.FillPolygon(&brush, static_cast<const Point*>(nullptr), 3); }},
      {"image without image", [&](Graphics& g) { return g.DrawImage(nullptr, 1, 1); }},
  };
  const std::vector<ARGB> blank(side * side, Color::White);
  for (const auto& c : cases) {
    // Starting from Ok means that the InvalidParameter expected below must come from the call
    // itself.
    Status status = Ok;
    EXPECT_EQ(render(c.draw, status), blank) << c.what;
    EXPECT_EQ(status, InvalidParameter) << c.what;
  }
}
