// Drawing at coordinates far beyond the surface, out to the ends of the int range: each call draws
// exactly the part that shows. Cairo holds coordinates in 24.8 fixed point, where INT_MIN and
// 2^30 wrap to 0, so a shape that reached it whole would land on the surface in the wrong place.
#include "gdi_test_support.h"

#include <climits>
#include <cmath>
#include <functional>

using gdi_test::canvas_t;
using gdi_test::pixel;

namespace {

constexpr int width = 64, height = 48;
// The distance from lo to hi is 2^32 - 1 and doesn't fit in an int, so differences have to be
// taken in a wider type.
constexpr int lo = INT_MIN, hi = INT_MAX;
const COLORREF red = RGB(255, 0, 0), white = RGB(255, 255, 255);

// A thin line's pixels: for each step along its longer axis within [a, b) the one pixel nearest
// the true line, and nothing else.
void expect_thin_line(const canvas_t& c, long double ax, long double ay, long double bx, long double by) {
  // Walks along the axis on which the line is longer, x on a tie. Only there does a thin line have
  // one pixel per step.
  const bool x_long = std::fabs(bx - ax) >= std::fabs(by - ay);
  const long double a_along = x_long ? ax : ay, b_along = x_long ? bx : by;
  const long double a_across = x_long ? ay : ax, b_across = x_long ? by : bx;
  // Position of the true line at a given step, by linear interpolation. For the line from (lo, 0)
  // to (hi, 40) it gives about 20 at x = 32. The ends must differ, or the divisor would be 0.
  auto ideal = [&](long double along) { return a_across + (along - a_along) * (b_across - a_across) / (b_along - a_along); };
  // Includes the first end and excludes the last, in either direction. From lo to 30, step 29
  // belongs to the line and 30 doesn't; from 40 towards lo, 40 belongs and 41 doesn't.
  auto on_segment = [&](long double along) {
    return (along - a_along) * (b_along - a_along) >= 0 && std::fabs(along - a_along) < std::fabs(b_along - a_along);
  };
  const int along_size = x_long ? width : height, across_size = x_long ? height : width;
  for (int along = 0; along < along_size; ++along) {
    int ink = 0;
    for (int across = 0; across < across_size; ++across) {
      // Swaps the pair back, since at() takes x first.
      if ((x_long ? c.at(along, across) : c.at(across, along)) != red) continue;
      ++ink;
      EXPECT_TRUE(on_segment(along)) << "pixel at " << along << " beyond the ends";
      EXPECT_LE(std::fabs(across - ideal(along)), 0.5L) << "pixel " << across << " off the line at " << along;
    }
    // Exactly one pixel is demanded only where rounding can't push it off the surface: with 48
    // rows, for an ideal position from 0.5 to 46.5. Nearer to the border or outside it, one pixel
    // or none is accepted.
    const bool crossed = on_segment(along) && ideal(along) >= 0.5L && ideal(along) <= across_size - 1.5L;
    if (crossed) EXPECT_EQ(ink, 1) << "at " << along;
    else EXPECT_LE(ink, 1) << "at " << along;
  }
}

// A line in logical coordinates and the mapping it is drawn through. The defaults map each point
// to itself.
struct line_case_t {
  const char* name;
  POINT a, b;
  // The mapping: device = (logical - origin) * viewport / window, rounded half away from zero.
  POINT origin = {0, 0};
  int window = 1, viewport = 1;

  // Computes the expected device coordinate apart from the drawing code, in long double so that
  // large products don't overflow. In the wire case the near end gives (148 - 120) * 3 / 2 = 42
  // and (115 - 90) * 3 / 2 = 37.5, rounded to 38. The far end's x becomes 1157628006, beyond 2^30
  // although the logical value is below it.
  long double device(long v, long o) const { return std::llround(static_cast<long double>(v - o) * viewport / window); }
};

}  // namespace

// Draws each case through its mapping and checks the pixels against the line between the mapped
// end points. LineTo must report success even where nothing shows.
TEST(gdi_far_coordinates, thin_lines_draw_the_pixels_of_their_visible_part) {
  const line_case_t cases[] = {
      {"horizontal over the whole int range", {lo, 5}, {hi, 5}},
      {"vertical over the whole int range", {3, lo}, {3, hi}},
      {"diagonal from end to end", {lo, lo}, {hi, hi}},
      {"shallow, crossing the surface", {lo, 0}, {hi, 40}},
      {"steep, drawn upwards", {20, hi}, {10, lo}},
      {"from far away to an end on the surface", {lo, 10}, {30, 10}},
      {"from the surface to far away", {40, 30}, {lo, hi}},
      {"passing beside the surface", {lo, -100}, {hi, -90}},
      // The wire tool's rubber band from a wire end far out, scrolled and zoomed as a page viewer
      // maps it: the document fuzzer's find.
      {"wire feedback from 771752124 on a zoomed page", {771752124, 107}, {148, 115}, {120, 90}, 2, 3},
      {"mapped a thousandfold beyond the int range", {0, 0}, {hi, hi / 2}, {0, 0}, 1, 1000},
  };
  for (const line_case_t& t : cases) {
    SCOPED_TRACE(t.name);
    canvas_t c(width, height);
    // A pen of width 0 stays one pixel wide under any mapping, so the thousandfold scale doesn't
    // thicken the line.
    HPEN pen = CreatePen(PS_SOLID, 0, red);
    HGDIOBJ old = SelectObject(c.dc(), pen);
    // This mode takes both extents as given, without fitting one axis to the other.
    SetMapMode(c.dc(), MM_ANISOTROPIC);
    SetWindowOrgEx(c.dc(), t.origin.x, t.origin.y, nullptr);
    SetWindowExtEx(c.dc(), t.window, t.window, nullptr);
    SetViewportExtEx(c.dc(), t.viewport, t.viewport, nullptr);
    MoveToEx(c.dc(), t.a.x, t.a.y, nullptr);
    EXPECT_TRUE(LineTo(c.dc(), t.b.x, t.b.y));
    expect_thin_line(c, t.device(t.a.x, t.origin.x), t.device(t.a.y, t.origin.y), t.device(t.b.x, t.origin.x),
                     t.device(t.b.y, t.origin.y));
    // Selecting the old pen back returns the red one, which is then free to be deleted.
    DeleteObject(SelectObject(c.dc(), old));
  }
}

namespace {

// A drawing step and a function that says what each pixel should be. Where the exact edge is a
// matter of rounding the function returns -1 and the pixel isn't checked.
struct shape_case_t {
  const char* name;
  std::function<void(HDC)> draw;
  std::function<int(int x, int y)> expect;  // 1 ink, 0 background, -1 either (on an edge)
};

int everywhere(int, int) { return 1; }
int nowhere(int, int) { return 0; }
// Ink from row `from` to row `to` inclusive, either on the rows beside them.
std::function<int(int, int)> rows(int from, int to) {
  // rows(20, height) wants ink on rows 20 to 47, accepts either on row 19 and wants background
  // above it. The bottom edge lies off the surface.
  return [=](int, int y) { return y >= from && y <= to ? 1 : y == from - 1 || y == to + 1 ? -1 : 0; };
}
// Ink below the diagonal y = x, either next to it.
int below_diagonal(int x, int y) { return y > x + 1 ? 1 : y < x - 1 ? 0 : -1; }

// The pen is selected only while draw runs, then taken out and deleted, so the caller's pen is
// back afterwards.
void with_pen(HDC dc, int width, const std::function<void()>& draw) {
  HPEN pen = CreatePen(PS_SOLID, width, red);
  HGDIOBJ old = SelectObject(dc, pen);
  draw();
  DeleteObject(SelectObject(dc, old));
}

}  // namespace

// Draws each shape on a fresh canvas with a red brush and no pen, then compares all pixels with
// the expectation.
TEST(gdi_far_coordinates, shapes_reaching_far_past_the_surface_fill_what_shows) {
  // Ellipses with this radius look flat here: 32 pixels to the side of the top, the edge has
  // dropped by only about a millionth of a pixel. That is why the ellipse case can be expected as
  // full rows.
  constexpr int quarter = 1 << 29;
  const shape_case_t cases[] = {
      {"rectangle over the whole int range", [](HDC dc) { Rectangle(dc, lo, lo, hi, hi); }, everywhere},
      {"rectangle from row 20 down", [](HDC dc) { Rectangle(dc, lo, 20, hi, hi); }, rows(20, height)},
      {"rectangle wholly beside the surface", [](HDC dc) { Rectangle(dc, lo, lo, -10, hi); }, nowhere},
      {"ellipse around the surface", [](HDC dc) { Ellipse(dc, lo / 2, lo / 2, hi / 2, hi / 2); }, everywhere},
      {"ellipse whose top crosses row 24",
       [](HDC dc) { Ellipse(dc, 32 - quarter, 24, 32 + quarter, 24 + 2 * quarter); }, rows(25, height)},
      {"polygon with corners at the ends of the range",
       [](HDC dc) {
         // The edge from (lo, lo) to (hi, hi) is the diagonal y = x. The third corner lies at the
         // lower left, so the ink is where y is greater than x.
         const POINT corners[] = {{lo, lo}, {hi, hi}, {lo, hi}};
         Polygon(dc, corners, 3);
       },
       below_diagonal},
      {"rounded rectangle over the whole int range", [](HDC dc) { RoundRect(dc, lo, lo, hi, hi, 100, 100); }, everywhere},
      {"path of far corners, filled",
       [](HDC dc) {
         BeginPath(dc);
         // Only three sides are drawn. FillPath closes the figure with the fourth, from (lo, hi)
         // back to (lo, lo).
         MoveToEx(dc, lo, lo, nullptr);
         LineTo(dc, hi, lo);
         LineTo(dc, hi, hi);
         LineTo(dc, lo, hi);
         EndPath(dc);
         FillPath(dc);
       },
       everywhere},
      {"filled rectangle over the whole int range",
       [](HDC dc) {
         const RECT all{lo, lo, hi, hi};
         // FillRect takes its brush as an argument and doesn't use the selected one, so this case
         // makes its own.
         HBRUSH brush = CreateSolidBrush(red);
         FillRect(dc, &all, brush);
         DeleteObject(brush);
       },
       everywhere},
      {"wide pen across row 30", [](HDC dc) { with_pen(dc, 5, [dc] { MoveToEx(dc, lo, 30, nullptr), LineTo(dc, hi, 30); }); },
       rows(28, 32)},
      {"wide pen along a straight curve across row 30",
       [](HDC dc) {
         with_pen(dc, 5, [dc] {
           // All four points lie on y = 30, so the curve is a straight line, and a pen 5 wide
           // covers rows 28 to 32.
           const POINT curve[] = {{lo, 30}, {lo / 2, 30}, {hi / 2, 30}, {hi, 30}};
           PolyBezier(dc, curve, 4);
         });
       },
       rows(28, 32)},
  };
  for (const shape_case_t& t : cases) {
    SCOPED_TRACE(t.name);
    canvas_t c(width, height);
    HBRUSH brush = CreateSolidBrush(red);
    HGDIOBJ old_brush = SelectObject(c.dc(), brush);
    // Without an outline only the filling is tested. The pixel that a rectangle loses without a
    // pen falls outside the surface in these cases. The pen cases select their own pen over this
    // one.
    HGDIOBJ old_pen = SelectObject(c.dc(), GetStockObject(NULL_PEN));
    t.draw(c.dc());
    int wrong = 0;
    for (int y = 0; y < height; ++y)
      for (int x = 0; x < width; ++x) {
        const int want = t.expect(x, y);
        // Counts each wrong pixel but reports only the first three, so a shape in the wrong place
        // doesn't flood the log with 64 * 48 messages.
        if (want >= 0 && (c.at(x, y) == red) != (want == 1) && ++wrong <= 3)
          ADD_FAILURE() << "pixel (" << x << ", " << y << ") should be " << (want ? "ink" : "background");
      }
    EXPECT_EQ(wrong, 0);
    SelectObject(c.dc(), old_pen);
    DeleteObject(SelectObject(c.dc(), old_brush));
  }
}

// Text placed far outside must succeed without touching a pixel, and measuring it near INT_MAX
// must not overflow.
TEST(gdi_far_coordinates, text_far_away_leaves_the_surface_alone) {
  canvas_t c(width, height);
  const auto before = c.snapshot();
  // An opaque blue background makes a misplaced text cell visible even where it has no ink.
  SetBkMode(c.dc(), OPAQUE);
  SetBkColor(c.dc(), RGB(0, 0, 255));
  // Covers the left end, a start so near the right end that the text runs past INT_MAX, the top
  // end, and 2^30, which wraps to 0 in fixed point.
  for (const POINT at : {POINT{lo, 10}, POINT{hi - 5, 10}, POINT{10, lo}, POINT{1 << 30, 1 << 30}})
    EXPECT_TRUE(TextOutA(c.dc(), at.x, at.y, "far text", 8));
  RECT everything{lo, lo, hi, hi};
  DrawTextA(c.dc(), "far text", -1, &everything, DT_SINGLELINE | DT_LEFT | DT_TOP);
  EXPECT_TRUE(c.snapshot() == before) << "far text drew on the surface";
  // Its measure saturates instead of wrapping.
  RECT measured{hi - 5, hi - 5, hi, hi};
  // The text starts 5 units before INT_MAX, so adding its width or height would overflow; both
  // edges have to stop at hi.
  EXPECT_GT(DrawTextA(c.dc(), "far text", -1, &measured, DT_SINGLELINE | DT_CALCRECT), 0);
  EXPECT_EQ(measured.right, hi);
  EXPECT_EQ(measured.bottom, hi);
}

// The same checks through the GDI+ classes, with float coordinates and a clip. GDI+ has to be
// started before the first object is made and shut down after the last is gone, so the objects
// live inside the loop and the drawing steps.
TEST(gdi_far_coordinates, gdiplus_shapes_and_clips_reaching_far_draw_what_shows) {
  ULONG_PTR token = 0;
  Gdiplus::GdiplusStartupInput input;
  ASSERT_EQ(Gdiplus::GdiplusStartup(&token, &input, nullptr), Gdiplus::Ok);
  using namespace Gdiplus;
  // A power of two, which a float holds exactly.
  constexpr REAL far = 1 << 30;  // wraps to 0 in cairo's fixed point
  const ARGB ink = 0xFFFF0000, paper = 0xFFFFFFFF;
  struct case_t {
    const char* name;
    std::function<void(Graphics&)> draw;
    std::function<int(int x, int y)> expect;
  };
  const case_t cases[] = {
      {"filled rectangle around the surface",
       [&](Graphics& g) {
         SolidBrush b{Color(ink)};
         // RectF takes a position and a size, not two corners, so a width of 2 * far reaches from
         // -far to far.
         g.FillRectangle(&b, RectF(-far, -far, 2 * far, 2 * far));
       },
       everywhere},
      {"line across row 20",
       [&](Graphics& g) {
         Pen p(Color(ink), 1);
         g.DrawLine(&p, -far, 20.0f, far, 20.0f);
       },
       rows(20, 20)},
      {"ellipse whose top crosses row 24",
       [&](Graphics& g) {
         SolidBrush b{Color(ink)};
         // The circle's centre is at x = 32 and its top touches y = 24, with a radius so large
         // that the edge is flat across the surface.
         g.FillEllipse(&b, RectF(32 - far / 2, 24, far, far));
       },
       rows(25, height)},
      {"polygon with far corners",
       [&](Graphics& g) {
         SolidBrush b{Color(ink)};
         const PointF corners[] = {{-far, -far}, {far, far}, {-far, far}};
         g.FillPolygon(&b, corners, 3);
       },
       below_diagonal},
      {"clip from row 20 to far below",
       [&](Graphics& g) {
         // The fill covers the whole surface, so only the clip can keep rows 0 to 18 clear.
         g.SetClip(RectF(-far, 20, 2 * far, far));
         SolidBrush b{Color(ink)};
         g.FillRectangle(&b, RectF(0, 0, width, height));
       },
       rows(20, height)},
      {"text far away",
       [&](Graphics& g) {
         Font font(u"Arial", 12);
         SolidBrush b{Color(ink)};
         for (const PointF at : {PointF(far + 10, 10), PointF(-far + 10, 10), PointF(10, far + 10)})
           g.DrawString(u"far text", 8, &font, at, &b);
       },
       nowhere},
  };
  for (const case_t& t : cases) {
    SCOPED_TRACE(t.name);
    Bitmap bitmap(width, height, PixelFormat32bppARGB);
    {
      // The inner block ends the Graphics object before the pixels of its bitmap are read.
      Graphics g(&bitmap);
      g.Clear(Color(paper));
      // Without smoothing no blended colours arise, which the exact comparison with ink depends
      // on.
      g.SetSmoothingMode(SmoothingModeNone);
      t.draw(g);
    }
    int wrong = 0;
    for (int y = 0; y < height; ++y)
      for (int x = 0; x < width; ++x) {
        const int want = t.expect(x, y);
        if (want >= 0 && (pixel(bitmap, x, y) == ink) != (want == 1) && ++wrong <= 3)
          ADD_FAILURE() << "pixel (" << x << ", " << y << ") should be " << (want ? "ink" : "paper");
      }
    EXPECT_EQ(wrong, 0);
  }
  GdiplusShutdown(token);
}
