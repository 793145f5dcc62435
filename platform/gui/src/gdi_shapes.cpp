// Shapes: lines, Beziers, polygons, rectangles, ellipses, rounded rectangles and paths, drawn with
// the DC's pen and brush through its ROP2.
#include "gdi_internal.h"

#include "plat/base.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <utility>
#include <vector>

namespace plat::gdi {

namespace {

struct spot_t {
  double x, y;
};

// Device position of a logical point, on the pixel centre.
spot_t centre(const dc_t& d, int x, int y) {
  // The half pixel makes a line of width 1 cover one row of pixels; on a whole coordinate it would
  // straddle two.
  const device_point_t p = d.device_point(x, y);
  return {double(p.x) + 0.5, double(p.y) + 0.5};
}

// Also guarantees that d.pen is not null, so callers test this before they use set_pen, thin_solid
// or pen_source.
bool has_pen(const dc_t& d) { return d.pen && d.pen->style != PS_NULL; }
bool has_brush(const dc_t& d) { return d.brush && d.brush->style != BS_NULL; }

void set_pen(cairo_t* cr, const dc_t& d) {
  const int w = stroke_width(d, *d.pen);
  cairo_set_line_width(cr, w);
  cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
  cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
  static const double dash[] = {18, 6}, dot[] = {3, 3}, dash_dot[] = {9, 6, 3, 6}, dash_dot_dot[] = {9, 3, 3, 3, 3, 3};
  // Dash patterns apply only to pens one pixel wide; wider pens are drawn solid whatever their
  // style.
  if (w == 1) {
    switch (d.pen->style) {
      case PS_DASH: cairo_set_dash(cr, dash, 2, 0); break;
      case PS_DOT: cairo_set_dash(cr, dot, 2, 0); break;
      case PS_DASHDOT: cairo_set_dash(cr, dash_dot, 4, 0); break;
      case PS_DASHDOTDOT: cairo_set_dash(cr, dash_dot_dot, 6, 0); break;
      default: break;
    }
    // Round caps would lengthen each dash by half the line width at both ends, so a gap of 3 would
    // shrink to 2. Butt caps keep the lengths given above.
    if (d.pen->style != PS_SOLID && d.pen->style != PS_INSIDEFRAME) cairo_set_line_cap(cr, CAIRO_LINE_CAP_BUTT);
  }
}

// A one-pixel solid line from a to b, the end pixel excluded, as LineTo draws it. Each step moves
// one pixel along the longer axis; after n of L steps the shorter axis has moved
// floor((2 l n + L) / 2 L) of its l pixels. Only the steps whose long-axis pixel lies in the mask
// are taken, so the work is bounded by the mask whatever the line's length.
void mark_line(mask_t& m, device_point_t a, device_point_t b) {
  const std::int64_t dx = b.x - a.x, dy = b.y - a.y;
  const bool x_long = std::abs(dx) >= std::abs(dy);
  const std::int64_t long_steps = x_long ? std::abs(dx) : std::abs(dy), short_steps = x_long ? std::abs(dy) : std::abs(dx);
  // A line whose ends fall on the same pixel marks nothing, as its only pixel is the excluded end.
  if (long_steps == 0) return;
  const std::int64_t long_from = x_long ? a.x : a.y, short_from = x_long ? a.y : a.x;
  const int long_dir = (x_long ? dx : dy) > 0 ? 1 : -1, short_dir = (x_long ? dy : dx) > 0 ? 1 : -1;
  const std::int64_t long_lo = x_long ? m.left : m.top, long_hi = long_lo + (x_long ? m.width : m.height);  // [lo, hi)
  const std::int64_t short_lo = x_long ? m.top : m.left, short_hi = short_lo + (x_long ? m.height : m.width);
  // The steps whose long-axis pixel is inside [long_lo, long_hi).
  std::int64_t first = long_dir > 0 ? long_lo - long_from : long_from - (long_hi - 1);
  // Going left from 10 with the mask covering 0 to 7, first is 10 - 7 = 3 and last is 10 - 0 = 10,
  // before both are limited to the line's own steps.
  std::int64_t last = long_dir > 0 ? long_hi - 1 - long_from : long_from - long_lo;
  first = std::max<std::int64_t>(first, 0);
  // Stopping at long_steps - 1 is what leaves out the end pixel.
  last = std::min(last, long_steps - 1);
  if (first > last) return;
  // The short-axis offset at the first step, as quotient and remainder of the division above.
  const __int128 numerator = __int128{2} * short_steps * first + long_steps;
  // The numerator is built in 128 bits because the product of two long distances can pass 64. The
  // quotient can't exceed short_steps, so it fits again.
  const std::int64_t divisor = 2 * long_steps;
  std::int64_t offset = static_cast<std::int64_t>(numerator / divisor), rest = static_cast<std::int64_t>(numerator % divisor);
  // From (0, 0) to (5, 2) the divisor is 10 and the numerators are 5, 9, 13, 17 and 21, so the
  // offsets are 0, 0, 1, 1 and 2. Starting from the division at first gives the same pixels as
  // walking the whole line, so clipping never shifts them.
  for (std::int64_t n = first; n <= last; ++n) {
    const std::int64_t along = long_from + long_dir * n, across = short_from + short_dir * offset;
    if (across >= short_lo && across < short_hi) {
      if (x_long) m.set(static_cast<int>(along), static_cast<int>(across));
      else m.set(static_cast<int>(across), static_cast<int>(along));
    }
    rest += 2 * short_steps;
    // One subtraction is enough: each step adds 2 * short_steps, which is at most the divisor.
    if (rest >= divisor) {
      rest -= divisor;
      ++offset;
    }
  }
}

bool thin_solid(const dc_t& d) {
  return d.pen->style == PS_SOLID && stroke_width(d, *d.pen) == 1;
}

COLORREF pen_colour(const dc_t& d) { return d.pen ? d.pen->color : 0; }

// Draws a polyline of device points with the pen (the last point excluded for thin pens).
void stroke_polyline(dc_t& d, const std::vector<device_point_t>& pts) {
  if (!has_pen(d) || pts.size() < 2) return;
  path_t line;
  line.move_to(double(pts[0].x) + 0.5, double(pts[0].y) + 0.5);
  for (size_t i = 1; i < pts.size(); ++i) line.line_to(double(pts[i].x) + 0.5, double(pts[i].y) + 0.5);
  shape_t s;
  // Needed even when mark is set: paint_shape measures the shape with draw, and vector surfaces
  // use nothing else. The lambdas capture by reference, which is sound because paint_shape runs
  // before the locals go out of scope.
  s.draw = [&](cairo_t* cr) {
    set_pen(cr, d);
    line.emit(cr, path_t::use_t::stroke);
    cairo_stroke(cr);
  };
  if (thin_solid(d))
    s.mark = [&](mask_t& m) {
      // Each segment leaves out its end and the next one starts there, so joints are covered.
      // Crossings are marked twice in the mask, but the raster operation still runs once per
      // pixel.
      for (size_t i = 1; i < pts.size(); ++i) mark_line(m, pts[i - 1], pts[i]);
    };
  paint_shape(d, s, pen_source(d, *d.pen), pen_colour(d));
}

// Fills a closed outline with the brush, then strokes it with the pen; the fill leaves out the
// pen's pixels so a raster operation touches every pixel once.
void fill_and_stroke(dc_t& d, const path_t& fill_path, const path_t& stroke_path) {
  if (has_brush(d)) {
    shape_t s;
    s.draw = [&](cairo_t* cr) {
      cairo_set_fill_rule(cr, CAIRO_FILL_RULE_EVEN_ODD);
      fill_path.emit(cr, path_t::use_t::fill);
      cairo_fill(cr);
      // Only the coverage mask has the pen cut out. The recording used for measuring and vector
      // surfaces are not A8 images, so there the fill stays whole and the pen is painted over it.
      if (has_pen(d) && cairo_get_target(cr) && cairo_surface_get_type(cairo_get_target(cr)) == CAIRO_SURFACE_TYPE_IMAGE &&
          cairo_image_surface_get_format(cairo_get_target(cr)) == CAIRO_FORMAT_A8) {
        cairo_set_operator(cr, CAIRO_OPERATOR_CLEAR);
        set_pen(cr, d);
        // Dashing is turned off so that the cut covers the full pen line, gaps included.
        cairo_set_dash(cr, nullptr, 0, 0);
        stroke_path.emit(cr, path_t::use_t::stroke);
        cairo_stroke(cr);
      }
    };
    paint_shape(d, s, brush_source(d, *d.brush), d.brush->color);
  }
  if (has_pen(d)) {
    shape_t s;
    s.draw = [&](cairo_t* cr) {
      set_pen(cr, d);
      stroke_path.emit(cr, path_t::use_t::stroke);
      cairo_stroke(cr);
    };
    paint_shape(d, s, pen_source(d, *d.pen), pen_colour(d));
  }
}

void rounded_rect_path(path_t& p, double x, double y, double w, double h, double rx, double ry) {
  // Radii are limited to half the sides so that opposite corners can't overlap: a width of 30 with
  // rx = 20 uses 15, and the straight top edge shrinks to nothing. A zero radius on either axis
  // gives a plain rectangle.
  rx = std::min(rx, w / 2);
  ry = std::min(ry, h / 2);
  if (rx <= 0 || ry <= 0) {
    p.rectangle(x, y, w, h);
    return;
  }
  const double k = 0.5523;  // Bezier control distance of a quarter ellipse
  p.move_to(x + rx, y);
  p.line_to(x + w - rx, y);
  // With rx = 10 the first control point lies 5.523 past the start of the curve, and the second
  // lies as far, by the same proportion of ry, before its end. The other corners follow clockwise
  // in the same way.
  p.curve_to(x + w - rx + k * rx, y, x + w, y + ry - k * ry, x + w, y + ry);
  p.line_to(x + w, y + h - ry);
  p.curve_to(x + w, y + h - ry + k * ry, x + w - rx + k * rx, y + h, x + w - rx, y + h);
  p.line_to(x + rx, y + h);
  p.curve_to(x + rx - k * rx, y + h, x, y + h - ry + k * ry, x, y + h - ry);
  p.line_to(x, y + ry);
  p.curve_to(x, y + ry - k * ry, x + rx - k * rx, y, x + rx, y);
  p.close();
}

// The device box of two logical corners, in doubles: its sides can be as far apart as the wide
// device coordinates are.
struct box_t {
  double left, top, right, bottom;
  double width() const { return right - left; }
  double height() const { return bottom - top; }
};

box_t device_box(const dc_t& d, int l, int t, int r, int b) {
  // Corners are sorted after mapping, so the box is never inverted, whether the caller swapped
  // them or the mapping flips an axis.
  const device_point_t p0 = d.device_point(l, t), p1 = d.device_point(r, b);
  return {double(std::min(p0.x, p1.x)), double(std::min(p0.y, p1.y)), double(std::max(p0.x, p1.x)),
          double(std::max(p0.y, p1.y))};
}

}  // namespace

}  // namespace plat::gdi

using namespace plat::gdi;

BOOL MoveToEx(HDC dc, int x, int y, POINT* previous) {
  auto d = dc_of(dc);
  if (!d) return FALSE;
  if (previous) *previous = d->position;
  // The position is kept in logical units and mapped on use, so a later change of mapping affects
  // where the next line starts. Points in an open path are mapped at once and stay put.
  d->position = {x, y};
  if (d->path_open) {
    const spot_t p = centre(*d, x, y);
    d->path.move_to(p.x, p.y);
  }
  return TRUE;
}

BOOL LineTo(HDC dc, int x, int y) {
  auto d = dc_of(dc);
  if (!d) return FALSE;
  const POINT from = d->position;
  d->position = {x, y};
  if (d->path_open) {
    const spot_t a = centre(*d, from.x, from.y), b = centre(*d, x, y);
    // A path that begins with LineTo starts at the position held before this call.
    if (d->path.empty()) d->path.move_to(a.x, a.y);
    d->path.line_to(b.x, b.y);
    return TRUE;
  }
  // The end pixel is left out for thin solid pens and becomes the first pixel of the next LineTo,
  // so a chain drawn with R2_XORPEN does not touch its joints twice.
  stroke_polyline(*d, {d->device_point(from.x, from.y), d->device_point(x, y)});
  return TRUE;
}

// Neither reads nor moves the current position.
BOOL Polyline(HDC dc, const POINT* points, int count) {
  auto d = dc_of(dc);
  if (!d || !points || count < 2) return FALSE;
  std::vector<device_point_t> pts;
  for (int i = 0; i < count; ++i) pts.push_back(d->device_point(points[i].x, points[i].y));
  stroke_polyline(*d, pts);
  return TRUE;
}

BOOL PolyBezier(HDC dc, const POINT* points, DWORD count) {
  auto d = dc_of(dc);
  // One start point is followed by three points per curve, so valid counts are 4, 7, 10 and so on.
  if (!d || !points || count < 4 || (count - 1) % 3 != 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  std::vector<spot_t> pts;
  for (DWORD i = 0; i < count; ++i) pts.push_back(centre(*d, points[i].x, points[i].y));
  path_t curve;
  curve.move_to(pts[0].x, pts[0].y);
  // Each curve starts where the last one ended. Seven points give i = 1 and i = 4.
  for (size_t i = 1; i + 2 < pts.size(); i += 3)
    curve.curve_to(pts[i].x, pts[i].y, pts[i + 1].x, pts[i + 1].y, pts[i + 2].x, pts[i + 2].y);
  if (d->path_open) {
    d->path.append(curve);
    return TRUE;
  }
  if (!has_pen(*d)) return TRUE;
  shape_t s;
  s.draw = [&](cairo_t* cr) {
    set_pen(cr, *d);
    curve.emit(cr, path_t::use_t::stroke);
    cairo_stroke(cr);
  };
  paint_shape(*d, s, pen_source(*d, *d->pen), d->pen->color);
  return TRUE;
}

BOOL Polygon(HDC dc, const POINT* points, int count) {
  auto d = dc_of(dc);
  if (!d || !points || count < 2) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  path_t outline;
  for (int i = 0; i < count; ++i) {
    const spot_t p = centre(*d, points[i].x, points[i].y);
    if (i == 0) outline.move_to(p.x, p.y);
    else outline.line_to(p.x, p.y);
  }
  // Closing joins the last point to the first, so callers need not repeat the first point, and the
  // pen draws that side too.
  outline.close();
  if (d->path_open) {
    d->path.append(outline);
    return TRUE;
  }
  fill_and_stroke(*d, outline, outline);
  return TRUE;
}

BOOL Rectangle(HDC dc, int left, int top, int right, int bottom) {
  auto d = dc_of(dc);
  if (!d) return FALSE;
  const box_t r = device_box(*d, left, top, right, bottom);
  const double w = r.width(), h = r.height();
  if (w <= 0 || h <= 0) return TRUE;
  path_t outline;
  // Right and bottom are exclusive. A box from 0 to 10 gets an outline from 0.5 to 9.5, so a thin
  // pen covers pixels 0 and 9 and stays inside.
  outline.rectangle(r.left + 0.5, r.top + 0.5, w - 1, h - 1);
  if (d->path_open) {
    d->path.append(outline);
    return TRUE;
  }
  // Without a pen the filled area is one pixel narrower and shorter, as on Windows.
  const double shrink = has_pen(*d) ? 0 : 1;
  path_t area;
  // For the same box the fill covers pixels 0 to 9 with a pen, whose line is then cut out of it,
  // and 0 to 8 without one.
  area.rectangle(r.left, r.top, w - shrink, h - shrink);
  fill_and_stroke(*d, area, outline);
  return TRUE;
}

BOOL Ellipse(HDC dc, int left, int top, int right, int bottom) {
  auto d = dc_of(dc);
  if (!d) return FALSE;
  const box_t r = device_box(*d, left, top, right, bottom);
  const double cx = (r.left + r.right) / 2, cy = (r.top + r.bottom) / 2;
  const double rx = r.width() / 2, ry = r.height() / 2;
  path_t outline;
  // The pen runs half a pixel inside the box: for 0 to 10 the centre is 5 and the radius 4.5, so a
  // thin line passes through the centres of pixels 0 and 9. The filled area below uses the full
  // radius of 5.
  outline.ellipse(cx, cy, rx - 0.5, ry - 0.5);
  if (d->path_open) {
    d->path.append(outline);
    return TRUE;
  }
  path_t area;
  area.ellipse(cx, cy, rx, ry);
  fill_and_stroke(*d, area, outline);
  return TRUE;
}

BOOL RoundRect(HDC dc, int left, int top, int right, int bottom, int width, int height) {
  auto d = dc_of(dc);
  if (!d) return FALSE;
  const box_t r = device_box(*d, left, top, right, bottom);
  const double w = r.width(), h = r.height();
  // Width and height are the full axes of the corner ellipse, hence the halving.
  const double rx = d->device_length_x(width) / 2.0, ry = d->device_length_y(height) / 2.0;
  if (w <= 0 || h <= 0) return TRUE;
  path_t area, outline;
  rounded_rect_path(area, r.left, r.top, w, h, rx, ry);
  rounded_rect_path(outline, r.left + 0.5, r.top + 0.5, w - 1, h - 1, rx, ry);
  fill_and_stroke(*d, area, outline);
  return TRUE;
}

BOOL BeginPath(HDC dc) {
  auto d = dc_of(dc);
  if (!d) return FALSE;
  // Drops whatever path was there, even one still open.
  d->path = {};
  d->path_open = true;
  return TRUE;
}

BOOL EndPath(HDC dc) {
  auto d = dc_of(dc);
  if (!d || !d->path_open) return FALSE;
  // The points stay in d->path, where finish_path picks them up.
  d->path_open = false;
  return TRUE;
}

BOOL AbortPath(HDC dc) {
  auto d = dc_of(dc);
  if (!d) return FALSE;
  d->path_open = false;
  d->path = {};
  return TRUE;
}

namespace {

BOOL finish_path(HDC dc, bool fill, bool stroke) {
  auto d = dc_of(dc);
  // The path must have been closed with EndPath and hold something; a second stroke or fill fails
  // because the first one used it up.
  if (!d || d->path_open || d->path.empty()) return FALSE;
  // The path is taken out of the DC before drawing, so it is consumed even when there is no pen or
  // brush to draw it with.
  const path_t figures = std::exchange(d->path, {});
  // The combined call keeps the fill off the pen's pixels. FillPath alone fills right up to the
  // outline.
  if (fill && stroke) fill_and_stroke(*d, figures, figures);
  else if (fill && has_brush(*d)) {
    shape_t s;
    s.draw = [&](cairo_t* cr) {
      cairo_set_fill_rule(cr, CAIRO_FILL_RULE_EVEN_ODD);
      figures.emit(cr, path_t::use_t::fill);
      cairo_fill(cr);
    };
    paint_shape(*d, s, brush_source(*d, *d->brush), d->brush->color);
  } else if (stroke && has_pen(*d)) {
    shape_t s;
    s.draw = [&](cairo_t* cr) {
      set_pen(cr, *d);
      figures.emit(cr, path_t::use_t::stroke);
      cairo_stroke(cr);
    };
    paint_shape(*d, s, pen_source(*d, *d->pen), d->pen->color);
  }
  return TRUE;
}

}  // namespace

BOOL StrokePath(HDC dc) { return finish_path(dc, false, true); }
BOOL FillPath(HDC dc) { return finish_path(dc, true, false); }
BOOL StrokeAndFillPath(HDC dc) { return finish_path(dc, true, true); }
