// The standard toolbar images (cut, copy, paste, ... print) as our own drawings: simple shapes on
// a 16-unit grid, scaled to the asked size and drawn without antialiasing so that the key colour
// around them stays exact and becomes the mask.
#include "commctrl_internal.h"

#include <cmath>
#include <algorithm>
#include <initializer_list>
#include <optional>
#include <vector>

namespace plat::commctrl {

namespace {

// Builds one bitmap holding a horizontal row of square images, each drawn from filled shapes and
// lines. standard_images paints the whole strip in the key colour, then gives every cell its own
// painter_t and calls draw, which picks the shapes by image index. The painter turns grid units
// into strip pixels and wraps each GDI call in selecting and releasing a pen and brush. Filling
// must come first, since whatever the shapes leave uncovered has to keep the key colour.
constexpr COLORREF ink = RGB(48, 48, 48);
constexpr COLORREF paper = RGB(255, 255, 255);
constexpr COLORREF blue = RGB(30, 90, 170);
constexpr COLORREF light_blue = RGB(170, 210, 240);
constexpr COLORREF red = RGB(200, 30, 30);
constexpr COLORREF yellow = RGB(250, 205, 70);
constexpr COLORREF dark_yellow = RGB(205, 150, 30);
constexpr COLORREF grey = RGB(150, 150, 150);
constexpr COLORREF brown = RGB(170, 120, 60);
constexpr COLORREF green = RGB(20, 160, 60);

// Draws on one image of the strip in grid units.
class painter_t {
public:
  // The scale is pixels per grid unit: a 24-pixel image gives 1.5, and image 2 of that strip
  // starts at left 48.
  painter_t(HDC dc, int left, int size) : dc_(dc), left_(left), scale_(size / 16.0) {}

  // Rectangle leaves out the right and bottom edge, so at size 16 a box from 1 to 15 covers pixels
  // 1 to 14.
  void rect(double l, double t, double r, double b, COLORREF fill, COLORREF outline) {
    with(fill, outline, 1, [&] { Rectangle(dc_, x(l), y(t), x(r), y(b)); });
  }
  // Without a fill the inside keeps what was drawn before, as the rings of STD_CUT need.
  void ellipse(double l, double t, double r, double b, std::optional<COLORREF> fill, COLORREF outline, double width) {
    with(fill, outline, width, [&] { Ellipse(dc_, x(l), y(t), x(r), y(b)); });
  }
  // Polygon joins the last point to the first itself, so callers don't repeat the starting point.
  void polygon(std::initializer_list<POINT> grid, COLORREF fill, COLORREF outline) {
    auto pts = scaled(grid);
    with(fill, outline, 1, [&] { Polygon(dc_, pts.data(), static_cast<int>(pts.size())); });
  }
  // The path stays open, and POINT holds integers, so corners can lie only on whole grid units.
  void line(std::initializer_list<POINT> grid, COLORREF colour, double width) {
    auto pts = scaled(grid);
    with(std::nullopt, colour, width, [&] { Polyline(dc_, pts.data(), static_cast<int>(pts.size())); });
  }
  // Text lines on a page: short strokes one unit apart.
  void text_lines(double l, double r, std::initializer_list<double> rows) {
    for (double row : rows) rect(l, row, r, row + 1, grey, grey);
  }

private:
  // The offset is added after rounding, so a shape gets the same pixels in whichever cell it
  // stands. At size 24 in image 2, grid 5 becomes 48 + round(7.5) = 56.
  int x(double v) const { return left_ + static_cast<int>(std::lround(v * scale_)); }
  int y(double v) const { return static_cast<int>(std::lround(v * scale_)); }
  std::vector<POINT> scaled(std::initializer_list<POINT> grid) const {
    std::vector<POINT> out;
    for (POINT p : grid) out.push_back(POINT{x(p.x), y(p.y)});
    return out;
  }
  template <typename F>
  void with(std::optional<COLORREF> fill, COLORREF outline, double width, F draw) {
    // Pen widths scale with the image but never drop below one pixel: 2.5 units at size 24 give
    // round(3.75) = 4.
    const int w = std::max(1, static_cast<int>(std::lround(width * scale_)));
    HPEN pen = CreatePen(PS_SOLID, w, outline);
    HBRUSH brush = fill ? CreateSolidBrush(*fill) : nullptr;
    HGDIOBJ old_pen = SelectObject(dc_, pen);
    // The null brush is a stock object, which is why only a brush created here is deleted below.
    HGDIOBJ old_brush = SelectObject(dc_, brush ? static_cast<HGDIOBJ>(brush) : GetStockObject(NULL_BRUSH));
    draw();
    // The old objects go back before the deletes, because GDI objects must not be deleted while
    // selected into a device context.
    SelectObject(dc_, old_pen);
    SelectObject(dc_, old_brush);
    DeleteObject(pen);
    if (brush) DeleteObject(brush);
  }

  HDC dc_;
  int left_;
  double scale_;
};

void page(painter_t& p, double l, double t, double r, double b) { p.rect(l, t, r, b, paper, ink); }

// Later shapes cover earlier ones, so the order of calls within a case is part of the picture.
void draw(painter_t& p, int image) {
  switch (image) {
    case STD_CUT:
      p.line({{5, 1}, {10, 10}}, grey, 1.5);
      p.line({{11, 1}, {6, 10}}, grey, 1.5);
      p.ellipse(2, 9, 7, 14, std::nullopt, blue, 1.5);
      p.ellipse(9, 9, 14, 14, std::nullopt, blue, 1.5);
      break;
    case STD_COPY:
      page(p, 2, 1, 10, 11);
      p.text_lines(4, 8, {3, 5});
      // The front page hides the part of the back page, and of its text, that lies right of 6 and
      // below 5.
      page(p, 6, 5, 14, 15);
      p.text_lines(8, 12, {7, 9, 11});
      break;
    case STD_PASTE:
      p.rect(2, 2, 12, 15, brown, ink);
      p.rect(5, 1, 9, 4, grey, ink);
      page(p, 7, 6, 15, 15);
      p.text_lines(9, 13, {8, 10, 12});
      break;
    case STD_UNDO:
      // The shaft ends at (6, 7), the middle of the arrowhead's base, so the two join without a
      // gap.
      p.line({{13, 13}, {13, 9}, {11, 7}, {6, 7}}, blue, 2);
      p.polygon({{2, 7}, {6, 3}, {6, 11}}, blue, blue);
      break;
    case STD_REDOW:
      // Mirror image of STD_UNDO: each x becomes 16 - x, so the tip moves from 2 to 14.
      p.line({{3, 13}, {3, 9}, {5, 7}, {10, 7}}, blue, 2);
      p.polygon({{14, 7}, {10, 3}, {10, 11}}, blue, blue);
      break;
    case STD_DELETE:
      p.line({{3, 3}, {13, 13}}, red, 2.5);
      p.line({{13, 3}, {3, 13}}, red, 2.5);
      break;
    case STD_FILENEW:
      p.polygon({{3, 1}, {10, 1}, {13, 4}, {13, 15}, {3, 15}}, paper, ink);
      p.line({{10, 1}, {10, 4}, {13, 4}}, ink, 1);
      break;
    case STD_FILEOPEN:
      p.polygon({{1, 3}, {6, 3}, {7, 4}, {13, 4}, {13, 14}, {1, 14}}, dark_yellow, ink);
      p.polygon({{4, 7}, {15, 7}, {13, 14}, {1, 14}}, yellow, ink);
      break;
    case STD_FILESAVE:
      p.rect(1, 1, 15, 15, blue, ink);
      p.rect(4, 1, 12, 7, paper, ink);
      p.rect(5, 10, 11, 15, grey, ink);
      break;
    case STD_PRINTPRE:
      page(p, 2, 1, 11, 14);
      p.text_lines(4, 9, {3, 5});
      p.line({{11, 11}, {15, 15}}, ink, 2);
      // Drawn after the handle so that the lens covers the handle's inner end.
      p.ellipse(6, 6, 13, 13, light_blue, ink, 1);
      break;
    case STD_PROPERTIES:
      page(p, 3, 1, 13, 15);
      for (double row : {4.0, 7.0, 10.0}) {
        p.rect(5, row, 7, row + 2, blue, blue);
        p.rect(8, row + 0.5, 11, row + 1.5, grey, grey);
      }
      break;
    case STD_HELP:
      p.line({{5, 5}, {5, 3}, {7, 1}, {10, 1}, {12, 3}, {12, 5}, {9, 8}, {9, 11}}, blue, 2);
      p.rect(8, 13, 10, 15, blue, blue);
      break;
    case STD_FIND:
      p.line({{10, 10}, {15, 15}}, ink, 3);
      p.ellipse(1, 1, 12, 12, light_blue, ink, 1.5);
      break;
    case STD_REPLACE:
      page(p, 8, 6, 15, 15);
      p.text_lines(10, 13, {8, 10, 12});
      p.line({{6, 6}, {9, 9}}, ink, 2);
      p.ellipse(1, 1, 8, 8, light_blue, ink, 1);
      break;
    case STD_PRINT:
      p.rect(4, 2, 12, 8, paper, ink);
      p.rect(1, 7, 15, 13, grey, ink);
      p.rect(4, 11, 12, 15, paper, ink);
      p.rect(12, 8, 14, 10, green, green);
      break;
    // An index without a case leaves its cell entirely in the key colour.
    default: break;
  }
}

}  // namespace

// The caller owns the returned bitmap. A shape colour equal to the key would be masked out along
// with the background.
HBITMAP standard_images(int size, COLORREF key) {
  HDC screen = GetDC(nullptr);
  // Made from the screen's context: a fresh memory context holds a monochrome bitmap, and a strip
  // compatible with that would lose its colours.
  HBITMAP strip = CreateCompatibleBitmap(screen, size * standard_image_count, size);
  ReleaseDC(nullptr, screen);
  HDC dc = CreateCompatibleDC(nullptr);
  HGDIOBJ old = SelectObject(dc, strip);
  HBRUSH background = CreateSolidBrush(key);
  RECT all{0, 0, size * standard_image_count, size};
  FillRect(dc, &all, background);
  DeleteObject(background);
  for (int i = 0; i < standard_image_count; ++i) {
    painter_t p(dc, i * size, size);
    draw(p, i);
  }
  // Takes the strip out of the context, since a bitmap can be selected into only one at a time and
  // the caller will want to use it.
  SelectObject(dc, old);
  DeleteDC(dc);
  return strip;
}

}  // namespace plat::commctrl
