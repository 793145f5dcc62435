/*
 * Draws shapes, text and images through GDI+ for a device context, a back buffer or a caller's
 * bitmap. Both constructors start GDI+ and end in init, which sets default tools; the set_ methods
 * then replace the pen, brush or font that later drawing calls use. Integer points and rectangles
 * are converted by the gp helpers just before each GDI+ call. With a back buffer nothing reaches
 * the device context until flush. The measuring functions stand apart and work on the screen's
 * device context.
 */
#include "ox/gdi/dc.h"

#include "gdi/hdc.h"

#include "plat/crt.h"
#include "plat/window.h"

#include <algorithm>
#include <cmath>

namespace ox::gdi {

using namespace Gdiplus;

namespace {

constexpr double pi_approx = 3.14159;

int truncate(double v) { return static_cast<int>(v); }
// Halves go up for values from zero on: 2.5 gives 3 and 2.4 gives 2.
int round_half(double v) { return truncate(v + 0.5); }
// The trip through float drops the digits beyond single precision, so 7.4999999999 becomes 7.5 and
// round_half then gives 8, not 7.
double single(double v) { return static_cast<float>(v); }

Point gp(point_t p) { return Point(p.x, p.y); }
Rect gp(const rect_t& r) { return Rect(r.x, r.y, r.width, r.height); }

std::vector<Point> gp(const point_list_t& points) {
  std::vector<Point> out;
  out.reserve(points.size());
  for (auto p : points) out.push_back(gp(p));
  return out;
}

void start_gdiplus() {
  // The static initialiser runs once even when several threads arrive together. A failed start is
  // remembered as well and is not tried again.
  static const bool started = [] {
    ULONG_PTR token = 0;
    GdiplusStartupInput input;
    return GdiplusStartup(&token, &input, nullptr) == Ok;
  }();
  (void)started;
}

}  // namespace

std::uint32_t to_argb(COLORREF color) { return to_argb(color, 0xFF); }

std::uint32_t to_argb(COLORREF color, int alpha) {
  // COLORREF keeps red in the lowest byte while GDI+ wants it above green and blue, so 0x0000FF
  // with alpha 255 becomes 0xFFFF0000. Only the low eight bits of alpha count: 256 would give 0.
  return (static_cast<std::uint32_t>(alpha & 0xFF) << 24) | (GetRValue(color) << 16) |
         (GetGValue(color) << 8) | GetBValue(color);
}

// ---- construction

dc_t::dc_t(HDC dc, const rect_t& rect, bool double_buffer, image_cache_abc* cache)
    : rect_(rect), dc_(dc), cache_(cache) {
  // Has to come before the first GDI+ object is made, since GDI+ calls fail until startup has run.
  start_gdiplus();
  if (double_buffer) {
    // The buffer is only as large as the rectangle and its own origin is (0, 0); flush adds the
    // rectangle's position.
    back_buffer_ = std::make_unique<Bitmap>(rect.width, rect.height, PixelFormat32bppPARGB);
    graphics_ = std::make_unique<Graphics>(back_buffer_.get());
  } else {
    graphics_ = std::make_unique<Graphics>(dc);
  }
  init();
}

dc_t::dc_t(HDC dc, const rect_t& rect, Bitmap* bitmap, image_cache_abc* cache)
    : rect_(rect), dc_(dc), cache_(cache) {
  start_gdiplus();
  // back_buffer_ stays null here, so flush does nothing and the drawing is already in the caller's
  // bitmap, which has to outlive this object.
  graphics_ = std::make_unique<Graphics>(static_cast<Image*>(bitmap));
  init();
}

dc_t::~dc_t() = default;

void dc_t::init() {
  pen_ = std::make_unique<Pen>(Color(0xFF000000), 0.0f);
  brush_ = std::make_unique<SolidBrush>(Color(0xFF008000));
  // This default size is in points, whereas set_font takes pixels.
  font_ = std::make_unique<Font>(u"Courier", 12.0f, FontStyleRegular, UnitPoint);
  graphics_->SetSmoothingMode(SmoothingModeHighQuality);
  graphics_->SetInterpolationMode(InterpolationModeHighQualityBilinear);
}

int dc_t::flush() {
  if (!back_buffer_) return 0;
  // A fresh Graphics has neither the transform nor the clip set on graphics_, so the buffer is not
  // moved or scaled a second time. Buffer pixels that are still transparent leave the device
  // context as it was.
  Graphics target(dc_);
  target.DrawImage(back_buffer_.get(), rect_.x, rect_.y);
  return 0;
}

// ---- transform and clipping

void dc_t::transform(point_t a, point_t b, double factor) {
  // GDI+ puts each new step in front of the earlier ones, so the calls stand in reverse: a point
  // is first moved by -b, then scaled, then moved by -a. With a.x 10, b.x 100 and factor 2, x 140
  // becomes 40, then 20, then 10. The factor must not be zero, and a second call builds on the
  // first instead of replacing it.
  graphics_->TranslateTransform(static_cast<REAL>(-a.x), static_cast<REAL>(-a.y));
  const REAL scale = static_cast<REAL>(1.0 / factor);
  graphics_->ScaleTransform(scale, scale);
  graphics_->TranslateTransform(static_cast<REAL>(-b.x), static_cast<REAL>(-b.y));
}

void dc_t::set_clip_rect(const rect_t& rect) { graphics_->SetClip(gp(rect), CombineModeReplace); }
// A union can only widen the clip. While no clip is set the region is unbounded and stays so,
// which means set_clip_rect has to come first for this to have an effect.
void dc_t::add_clip_rect(const rect_t& rect) { graphics_->SetClip(gp(rect), CombineModeUnion); }
void dc_t::reset_clip() { graphics_->ResetClip(); }

rect_t dc_t::get_clip_bounds() const {
  Rect r;
  // A failed query yields an empty rectangle at the origin.
  if (graphics_->GetClipBounds(&r) != Ok) return {};
  return {r.X, r.Y, r.Width, r.Height};
}

void dc_t::clear(COLORREF color) { graphics_->Clear(Color(to_argb(color))); }

// ---- pens, brushes, fonts

void dc_t::set_pen(COLORREF color, float width) { set_pen_alpha(color, width, 0xFF); }

void dc_t::set_pen_alpha(COLORREF color, float width, int alpha) {
  pen_ = std::make_unique<Pen>(Color(to_argb(color, alpha)), width);
  // On closed shapes an inset pen puts its whole width inside the outline, so a wide border does
  // not spill over the rectangle given.
  pen_->SetAlignment(PenAlignmentInset);
}

void dc_t::set_brush(COLORREF color) { set_brush_alpha(color, 0xFF); }

void dc_t::set_brush_alpha(COLORREF color, int alpha) {
  brush_color_ = to_argb(color, alpha);
  brush_ = std::make_unique<SolidBrush>(Color(brush_color_));
}

void dc_t::set_brush_gradient(point_t p1, point_t p2, COLORREF c1, COLORREF c2) {
  set_brush_gradient_alpha(p1, p2, c1, 0xFF, c2, 0xFF);
}

void dc_t::set_brush_gradient_alpha(point_t p1, point_t p2, COLORREF c1, int a1, COLORREF c2,
                                    int a2) {
  // A gradient has two colours, but brush_color reports just the first one.
  brush_color_ = to_argb(c1, a1);
  auto brush = std::make_unique<LinearGradientBrush>(gp(p1), gp(p2), Color(brush_color_),
                                                     Color(to_argb(c2, a2)));
  // Beyond p2 the gradient starts again from c1 instead of holding c2.
  brush->SetWrapMode(WrapModeTile);
  brush_ = std::move(brush);
}

void dc_t::set_font(const std::string& face, double size, int style) {
  const std::u16string name = plat::gdiplus::widen(face);
  FontFamily family(reinterpret_cast<const WCHAR*>(name.c_str()));
  // An unknown face falls back to the generic sans serif family, which belongs to GDI+ and must
  // not be deleted here.
  const FontFamily* use = family.IsAvailable() ? &family : FontFamily::GenericSansSerif();
  font_ = std::make_unique<Font>(use, static_cast<REAL>(size), style, UnitPixel);
}

// ---- shapes

void dc_t::draw_line(point_t p1, point_t p2) { graphics_->DrawLine(pen_.get(), gp(p1), gp(p2)); }

void dc_t::draw_bezier(point_t p1, point_t p2, point_t p3, point_t p4) {
  graphics_->DrawBezier(pen_.get(), gp(p1), gp(p2), gp(p3), gp(p4));
}

void dc_t::draw_lines(const point_list_t& points) {
  if (points.empty()) return;
  const auto p = gp(points);
  graphics_->DrawLines(pen_.get(), p.data(), static_cast<INT>(p.size()));
}

void dc_t::draw_beziers(const point_list_t& points) {
  if (points.empty()) return;
  // GDI+ expects 3n + 1 points: a start, then two control points and an end for each curve, each
  // end serving as the next start.
  const auto p = gp(points);
  graphics_->DrawBeziers(pen_.get(), p.data(), static_cast<INT>(p.size()));
}

void dc_t::draw_polygon(const point_list_t& points) {
  if (points.empty()) return;
  const auto p = gp(points);
  graphics_->DrawPolygon(pen_.get(), p.data(), static_cast<INT>(p.size()));
}

void dc_t::fill_polygon(const point_list_t& points) {
  if (points.empty()) return;
  const auto p = gp(points);
  graphics_->FillPolygon(brush_.get(), p.data(), static_cast<INT>(p.size()), FillModeAlternate);
}

void dc_t::fill_beziers(const point_list_t& points) {
  if (points.empty()) return;
  const auto p = gp(points);
  // Alternate mode leaves areas enclosed twice unfilled. An open path needs no closing step, since
  // filling joins its last point to the first.
  GraphicsPath path(FillModeAlternate);
  path.AddBeziers(p.data(), static_cast<INT>(p.size()));
  graphics_->FillPath(brush_.get(), &path);
}

void dc_t::draw_ellipse(const rect_t& r) {
  // GDI+ outlines include the far edge, so one is taken off: a width of 10 at x 0 draws columns 0
  // to 9, the same ones a fill covers.
  graphics_->DrawEllipse(pen_.get(), Rect(r.x, r.y, r.width - 1, r.height - 1));
}

void dc_t::draw_rect(const rect_t& r) {
  graphics_->DrawRectangle(pen_.get(), Rect(r.x, r.y, r.width - 1, r.height - 1));
}

void dc_t::draw_rect(const rect_t& r, double, double) { draw_rect(r); }

void dc_t::fill_ellipse(const rect_t& r) { graphics_->FillEllipse(brush_.get(), gp(r)); }

void dc_t::fill_rect(const rect_t& r) {
  // Without smoothing, edges that a scaled transform puts between pixels stay hard, so adjoining
  // fills do not blend into a seam. The second call goes back to the mode set in init, which the
  // other shapes rely on.
  graphics_->SetSmoothingMode(SmoothingModeHighSpeed);
  graphics_->FillRectangle(brush_.get(), gp(r));
  graphics_->SetSmoothingMode(SmoothingModeHighQuality);
}

void dc_t::highlight_rect(const rect_t& r) {
  // White at about half opacity, from a local brush, so the current brush and brush_color stay as
  // they are.
  SolidBrush white(Color(0x80FFFFFF));
  graphics_->FillRectangle(&white, gp(r));
}

point_list_t dc_t::round_rect_points(const rect_t& r, double rx, double ry) {
  const int x = r.x, y = r.y, right = r.x + r.width - 1, bottom = r.y + r.height - 1;
  // The points where straight edges meet corners. For x 0, width 100 and rx 10, right is 99, xl is
  // 10 and xr is 89.
  const int xl = truncate(x + rx), xr = truncate(right - rx);
  const int yt = truncate(y + ry), yb = truncate(bottom - ry);
  // One start point and eight curves of three points each, 25 in all, alternating a straight edge
  // and a corner, clockwise from the top left. An edge is a curve whose control points lie on its
  // ends; a corner has both control points on the rectangle's corner, so it bulges further out
  // than a circular arc.
  return {{xl, y},     {xl, y},         {xr, y},         {xr, y},     {right, y},
          {right, y},  {right, yt},     {right, yt},     {right, yb}, {right, yb},
          {right, bottom}, {right, bottom}, {xr, bottom}, {xr, bottom}, {xl, bottom},
          {xl, bottom}, {x, bottom},    {x, bottom},     {x, yb},     {x, yb},
          {x, yt},     {x, yt},         {x, y},          {x, y},      {xl, y}};
}

void dc_t::draw_round_rect(const rect_t& r, double rx, double ry) {
  const auto p = gp(round_rect_points(r, rx, ry));
  graphics_->DrawBeziers(pen_.get(), p.data(), static_cast<INT>(p.size()));
}

void dc_t::fill_round_rect(const rect_t& r, double rx, double ry) {
  const auto p = gp(round_rect_points(r, rx, ry));
  GraphicsPath path(FillModeAlternate);
  path.AddBeziers(p.data(), static_cast<INT>(p.size()));
  graphics_->FillPath(brush_.get(), &path);
}

void dc_t::star_points(point_list_t& out, int x, int y, int width, int height, double ratio,
                       unsigned count, double start_angle) {
  if (count == 0) return;
  // Halving drops the odd pixel: a width of 9 gives a radius of 4 and a centre at x + 4.
  const int rx = width / 2, ry = height / 2;
  const int cx = x + rx, cy = y + ry;
  const int irx = round_half(single(rx * ratio)), iry = round_half(single(ry * ratio));
  // Each point of the star takes two steps of the circle, one for the outer part and one for the
  // inner. With count 4 a step is about 0.785 and a flank, the slanted side, about 0.157.
  const double step = pi_approx / count;
  const double flank = 0.2 * step;
  // Starting half an inner stretch later centres the gap between two points on start_angle. Angle
  // 0 looks down the screen, as sine drives x and cosine drives y.
  double angle = start_angle + (step - flank) / 2;
  auto at = [&](int r_x, int r_y, double phi) {
    out.push_back({round_half(single(cx + r_x * std::sin(phi))),
                   round_half(single(cy + r_y * std::cos(phi)))});
  };
  for (unsigned i = 0; i < count; ++i) {
    at(irx, iry, angle);
    at(rx, ry, angle + flank);
    at(rx, ry, angle + step);
    at(irx, iry, angle + step + flank);
    angle += 2 * step;
  }
}

void dc_t::draw_star(const rect_t& r, double ratio, unsigned count, double start_angle) {
  point_list_t points;
  // One pixel less each way, so the outline stays within the rectangle. The fill goes first
  // because the outline has to lie on top of it.
  star_points(points, r.x, r.y, r.width - 1, r.height - 1, ratio, count, start_angle);
  fill_polygon(points);
  draw_polygon(points);
}

void dc_t::fill_star(const rect_t& r, double ratio, unsigned count, double start_angle) {
  point_list_t points;
  star_points(points, r.x, r.y, r.width, r.height, ratio, count, start_angle);
  fill_polygon(points);
}

void dc_t::draw_shading(const rect_t& r, int count, double strength, bool bevel, bool inset) {
  const double a = std::clamp(255.0 * strength, 0.0, 255.0);
  for (int i = 0; i < count; ++i) {
    // The outermost ring is strongest and the rest fade inwards: count 4 and strength 0.5 give
    // alphas 127, 95, 63 and 31. A count of zero never gets to the division.
    const std::uint32_t alpha = static_cast<std::uint32_t>(truncate((count - i) * a / count)) & 0xFF;
    Pen light(Color((alpha << 24) | 0xFFFFFF), 1.0f);
    Pen dark(Color(alpha << 24), 1.0f);
    const int l = r.x + i, t = r.y + i, rr = r.x + r.width - 1 - i, bb = r.y + r.height - 1 - i;
    // Bevel lights one pair of sides and darkens the other, with inset swapping them. Without
    // bevel there is only a dark pair: left and top when inset, otherwise bottom and right.
    const Pen* left_top = bevel ? (inset ? &dark : &light) : (inset ? &dark : nullptr);
    const Pen* bottom_right = inset ? (bevel ? &light : nullptr) : &dark;
    if (left_top) {
      graphics_->DrawLine(left_top, l, bb, l, t);
      graphics_->DrawLine(left_top, l, t, rr, t);
    }
    if (bottom_right) {
      graphics_->DrawLine(bottom_right, l, bb, rr, bb);
      graphics_->DrawLine(bottom_right, rr, bb, rr, t);
    }
  }
}

void dc_t::line_row(std::uint32_t argb, int x, int y, int width) {
  Pen pen(Color(argb), 1.0f);
  // DrawLine includes its end point, hence the minus one.
  graphics_->DrawLine(&pen, x, y, x + width - 1, y);
}

void dc_t::fill_vertical_gradient(const rect_t& r, COLORREF top, COLORREF bottom) {
  if (r.height <= 0) return;
  const double a[3] = {double(GetRValue(top)), double(GetGValue(top)), double(GetBValue(top))};
  const double b[3] = {double(GetRValue(bottom)), double(GetGValue(bottom)),
                       double(GetBValue(bottom))};
  double d[3];
  // Divided by the height, not by height - 1, so the last row stops one step short of the bottom
  // colour: from 0 to 100 over 4 rows gives 0, 25, 50 and 75.
  for (int c = 0; c < 3; ++c) d[c] = (b[c] - a[c]) / r.height;
  for (int i = 0; i < r.height; ++i) {  // every row, so no background shows between them
    std::uint32_t argb = 0xFF000000;
    for (int c = 0; c < 3; ++c)
      argb |= (static_cast<std::uint32_t>(truncate(d[c] * i + a[c])) & 0xFF) << (16 - 8 * c);
    line_row(argb, r.x, r.y + i, r.width);
  }
}

void dc_t::draw_noise(const rect_t& r, COLORREF color, COLORREF second, unsigned seed) {
  const double a[3] = {double(GetRValue(color)), double(GetGValue(color)),
                       double(GetBValue(color))};
  const double target = GetRValue(second);
  plat::win_srand(seed);
  for (int i = 0; i < r.height; ++i) {
    // One random factor serves a whole row, so the noise appears as horizontal streaks. A draw of
    // 0 keeps the row at color.
    const double f = plat::win_rand() / 32767.0;
    std::uint32_t argb = 0xFF000000;
    for (int c = 0; c < 3; ++c)
      argb |= (static_cast<std::uint32_t>(truncate((target - a[c]) * f + a[c])) & 0xFF)
              << (16 - 8 * c);
    line_row(argb, r.x, r.y + i, r.width);
  }
}

// ---- text

void dc_t::draw_text(const std::string& text, const rect_t& r, int horizontal, int vertical,
                     bool fit, bool wrap) {
  const std::u16string wide = plat::gdiplus::widen(text);
  const auto* w = reinterpret_cast<const WCHAR*>(wide.c_str());
  const INT length = static_cast<INT>(wide.size());
  StringFormat format;
  format.SetAlignment(static_cast<StringAlignment>(horizontal));
  format.SetLineAlignment(static_cast<StringAlignment>(vertical));
  const RectF layout(static_cast<REAL>(r.x), static_cast<REAL>(r.y), static_cast<REAL>(r.width),
                     static_cast<REAL>(r.height));
  if (fit) {
    // Fitting works on unwrapped lines and takes no notice of wrap.
    format.SetFormatFlags(StringFormatFlagsNoWrap);
    RectF measured;
    graphics_->MeasureString(w, length, font_.get(), PointF(0, 0), &format, &measured);
    // The smaller ratio of the overflowing sides, so the text fits both ways.
    double scale = 1;
    // Scale starts at 1, so text is shrunk but never enlarged. Text of 200 by 20 in a 100 by 15
    // rectangle has ratios 0.5 and 0.75, and 0.5 is used.
    if (measured.Width > r.width && measured.Width > 0) scale = std::min(scale, r.width / double(measured.Width));
    if (measured.Height > r.height && measured.Height > 0)
      scale = std::min(scale, r.height / double(measured.Height));
    FontFamily family;
    font_->GetFamily(&family);
    Font scaled(&family, static_cast<REAL>(font_->GetSize() * scale), font_->GetStyle(), UnitPixel);
    graphics_->DrawString(w, length, &scaled, layout, &format, brush_.get());
    return;
  }
  if (!wrap) format.SetFormatFlags(StringFormatFlagsNoWrap);
  graphics_->DrawString(w, length, font_.get(), layout, &format, brush_.get());
}

rect_t measure_text(const std::string& text, const std::string& face, double size, int style) {
  start_gdiplus();
  HDC screen = GetDC(nullptr);
  rect_t out;
  {
    // The inner block ends the Graphics before ReleaseDC gives back the device context it draws
    // on.
    Graphics graphics(screen);
    const std::u16string name = plat::gdiplus::widen(face);
    Font font(reinterpret_cast<const WCHAR*>(name.c_str()), static_cast<REAL>(size), style,
              UnitPixel);
    const std::u16string wide = plat::gdiplus::widen(text);
    RectF bounds;
    graphics.MeasureString(reinterpret_cast<const WCHAR*>(wide.c_str()),
                           static_cast<INT>(wide.size()), &font, PointF(0, 0), &bounds);
    out = {round_half(bounds.X), round_half(bounds.Y), round_half(bounds.Width),
           round_half(bounds.Height)};
  }
  ReleaseDC(nullptr, screen);
  return out;
}

rect_t measure_text_gdi(const std::string& text, const std::string& face, double size,
                        const rect_t& rect) {
  ::gdi::font_t font(face, truncate(size));
  HDC screen = GetDC(nullptr);
  HGDIOBJ old = SelectObject(screen, font.handle());
  RECT r{rect.x, rect.y, rect.x + rect.width, rect.y + rect.height};
  // DT_CALCRECT draws nothing and rewrites r: the bottom follows from the wrapped lines, so the
  // height passed in has no influence.
  DrawTextA(screen, text.c_str(), -1, &r, DT_NOPREFIX | DT_CALCRECT | DT_WORDBREAK);
  // The font has to be out of the device context before its holder goes away at the end of the
  // function.
  SelectObject(screen, old);
  ReleaseDC(nullptr, screen);
  return {r.left, r.top, r.right - r.left + 1, r.bottom - r.top + 1};
}

// ---- images

void dc_t::draw_image(const std::string& name, const rect_t& rect) {
  // The temporary shared pointer keeps the image alive until draw returns, even if the map is
  // flushed meanwhile.
  find_image(name, cache_)->draw(*graphics_, rect, cache_scaled_images);
}

void dc_t::fill_rect_texture(const std::string& name, const rect_t& rect) {
  auto image = find_image(name, cache_);
  if (!image->bitmap()) return;
  // The tiles are anchored at the drawing origin, not at the rectangle's corner, so neighbouring
  // rectangles continue one pattern.
  TextureBrush texture(image->bitmap(), WrapModeTile);
  graphics_->FillRectangle(&texture, gp(rect));
}

}  // namespace ox::gdi
