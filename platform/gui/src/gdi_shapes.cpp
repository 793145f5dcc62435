// Shapes: lines, Beziers, polygons, rectangles, ellipses, rounded rectangles and paths, drawn with
// the DC's pen and brush through its ROP2.
#include "gdi_internal.h"

#include "plat/base.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <vector>

namespace plat::gdi {

namespace {

struct dpoint_t {
  double x, y;
};

// Device position of a logical point, on the pixel centre.
dpoint_t centre(const dc_t& d, int x, int y) {
  const POINT p = d.to_device(x, y);
  return {p.x + 0.5, p.y + 0.5};
}

bool has_pen(const dc_t& d) { return d.pen && d.pen->style != PS_NULL; }
bool has_brush(const dc_t& d) { return d.brush && d.brush->style != BS_NULL; }

void set_pen(cairo_t* cr, const dc_t& d) {
  const int w = stroke_width(d, *d.pen);
  cairo_set_line_width(cr, w);
  cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
  cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
  static const double dash[] = {18, 6}, dot[] = {3, 3}, dash_dot[] = {9, 6, 3, 6}, dash_dot_dot[] = {9, 3, 3, 3, 3, 3};
  if (w == 1) {
    switch (d.pen->style) {
      case PS_DASH: cairo_set_dash(cr, dash, 2, 0); break;
      case PS_DOT: cairo_set_dash(cr, dot, 2, 0); break;
      case PS_DASHDOT: cairo_set_dash(cr, dash_dot, 4, 0); break;
      case PS_DASHDOTDOT: cairo_set_dash(cr, dash_dot_dot, 6, 0); break;
      default: break;
    }
    if (d.pen->style != PS_SOLID && d.pen->style != PS_INSIDEFRAME) cairo_set_line_cap(cr, CAIRO_LINE_CAP_BUTT);
  }
}

// A one-pixel solid line from a to b, the end pixel excluded, as LineTo draws it.
void mark_line(mask_t& m, POINT a, POINT b) {
  int x = a.x, y = a.y;
  const int dx = std::abs(b.x - a.x), dy = -std::abs(b.y - a.y);
  const int sx = a.x < b.x ? 1 : -1, sy = a.y < b.y ? 1 : -1;
  int err = dx + dy;
  while (x != b.x || y != b.y) {
    m.set(x, y);
    const int e2 = 2 * err;
    if (e2 >= dy) {
      err += dy;
      x += sx;
    }
    if (e2 <= dx) {
      err += dx;
      y += sy;
    }
  }
}

bool thin_solid(const dc_t& d) {
  return d.pen->style == PS_SOLID && stroke_width(d, *d.pen) == 1;
}

COLORREF pen_colour(const dc_t& d) { return d.pen ? d.pen->color : 0; }

// Draws a polyline of device points with the pen (the last point excluded for thin pens).
void stroke_polyline(dc_t& d, const std::vector<POINT>& pts) {
  if (!has_pen(d) || pts.size() < 2) return;
  shape_t s;
  s.draw = [&](cairo_t* cr) {
    set_pen(cr, d);
    cairo_move_to(cr, pts[0].x + 0.5, pts[0].y + 0.5);
    for (size_t i = 1; i < pts.size(); ++i) cairo_line_to(cr, pts[i].x + 0.5, pts[i].y + 0.5);
    cairo_stroke(cr);
  };
  if (thin_solid(d))
    s.mark = [&](mask_t& m) {
      for (size_t i = 1; i < pts.size(); ++i) mark_line(m, pts[i - 1], pts[i]);
    };
  paint_shape(d, s, pen_source(d, *d.pen), pen_colour(d));
}

// Fills a closed outline with the brush, then strokes it with the pen; the fill leaves out the
// pen's pixels so a raster operation touches every pixel once.
void fill_and_stroke(dc_t& d, const std::function<void(cairo_t*)>& fill_path,
                     const std::function<void(cairo_t*)>& stroke_path) {
  if (has_brush(d)) {
    shape_t s;
    s.draw = [&](cairo_t* cr) {
      cairo_set_fill_rule(cr, CAIRO_FILL_RULE_EVEN_ODD);
      fill_path(cr);
      cairo_fill(cr);
      if (has_pen(d) && cairo_get_target(cr) && cairo_surface_get_type(cairo_get_target(cr)) == CAIRO_SURFACE_TYPE_IMAGE &&
          cairo_image_surface_get_format(cairo_get_target(cr)) == CAIRO_FORMAT_A8) {
        cairo_set_operator(cr, CAIRO_OPERATOR_CLEAR);
        set_pen(cr, d);
        cairo_set_dash(cr, nullptr, 0, 0);
        stroke_path(cr);
        cairo_stroke(cr);
      }
    };
    paint_shape(d, s, brush_source(d, *d.brush), d.brush->color);
  }
  if (has_pen(d)) {
    shape_t s;
    s.draw = [&](cairo_t* cr) {
      set_pen(cr, d);
      stroke_path(cr);
      cairo_stroke(cr);
    };
    paint_shape(d, s, pen_source(d, *d.pen), pen_colour(d));
  }
}

void rounded_rect_path(cairo_t* cr, double x, double y, double w, double h, double rx, double ry) {
  rx = std::min(rx, w / 2);
  ry = std::min(ry, h / 2);
  if (rx <= 0 || ry <= 0) {
    cairo_rectangle(cr, x, y, w, h);
    return;
  }
  const double k = 0.5523;  // Bezier control distance of a quarter ellipse
  cairo_new_sub_path(cr);
  cairo_move_to(cr, x + rx, y);
  cairo_line_to(cr, x + w - rx, y);
  cairo_curve_to(cr, x + w - rx + k * rx, y, x + w, y + ry - k * ry, x + w, y + ry);
  cairo_line_to(cr, x + w, y + h - ry);
  cairo_curve_to(cr, x + w, y + h - ry + k * ry, x + w - rx + k * rx, y + h, x + w - rx, y + h);
  cairo_line_to(cr, x + rx, y + h);
  cairo_curve_to(cr, x + rx - k * rx, y + h, x, y + h - ry + k * ry, x, y + h - ry);
  cairo_line_to(cr, x, y + ry);
  cairo_curve_to(cr, x, y + ry - k * ry, x + rx - k * rx, y, x + rx, y);
  cairo_close_path(cr);
}

void ellipse_path(cairo_t* cr, double cx, double cy, double rx, double ry) {
  if (rx <= 0 || ry <= 0) return;
  cairo_save(cr);
  cairo_translate(cr, cx, cy);
  cairo_scale(cr, rx, ry);
  cairo_new_sub_path(cr);
  cairo_arc(cr, 0, 0, 1, 0, 2 * M_PI);
  cairo_close_path(cr);
  cairo_restore(cr);
}

RECT device_box(const dc_t& d, int l, int t, int r, int b) {
  const POINT p0 = d.to_device(l, t), p1 = d.to_device(r, b);
  return {std::min(p0.x, p1.x), std::min(p0.y, p1.y), std::max(p0.x, p1.x), std::max(p0.y, p1.y)};
}

}  // namespace

}  // namespace plat::gdi

using namespace plat::gdi;

BOOL MoveToEx(HDC dc, int x, int y, POINT* previous) {
  auto d = dc_of(dc);
  if (!d) return FALSE;
  if (previous) *previous = d->position;
  d->position = {x, y};
  if (d->path_open) {
    const dpoint_t p = centre(*d, x, y);
    d->path.push_back([p](cairo_t* cr) { cairo_move_to(cr, p.x, p.y); });
  }
  return TRUE;
}

BOOL LineTo(HDC dc, int x, int y) {
  auto d = dc_of(dc);
  if (!d) return FALSE;
  const POINT from = d->position;
  d->position = {x, y};
  if (d->path_open) {
    const dpoint_t a = centre(*d, from.x, from.y), b = centre(*d, x, y);
    d->path.push_back([a, b](cairo_t* cr) {
      if (!cairo_has_current_point(cr)) cairo_move_to(cr, a.x, a.y);
      cairo_line_to(cr, b.x, b.y);
    });
    return TRUE;
  }
  stroke_polyline(*d, {d->to_device(from.x, from.y), d->to_device(x, y)});
  return TRUE;
}

BOOL Polyline(HDC dc, const POINT* points, int count) {
  auto d = dc_of(dc);
  if (!d || !points || count < 2) return FALSE;
  std::vector<POINT> pts;
  for (int i = 0; i < count; ++i) pts.push_back(d->to_device(points[i].x, points[i].y));
  stroke_polyline(*d, pts);
  return TRUE;
}

BOOL PolyBezier(HDC dc, const POINT* points, DWORD count) {
  auto d = dc_of(dc);
  if (!d || !points || count < 4 || (count - 1) % 3 != 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  std::vector<dpoint_t> pts;
  for (DWORD i = 0; i < count; ++i) pts.push_back(centre(*d, points[i].x, points[i].y));
  auto build = [pts](cairo_t* cr) {
    cairo_move_to(cr, pts[0].x, pts[0].y);
    for (size_t i = 1; i + 2 < pts.size(); i += 3)
      cairo_curve_to(cr, pts[i].x, pts[i].y, pts[i + 1].x, pts[i + 1].y, pts[i + 2].x, pts[i + 2].y);
  };
  if (d->path_open) {
    d->path.push_back(build);
    return TRUE;
  }
  if (!has_pen(*d)) return TRUE;
  shape_t s;
  s.draw = [&](cairo_t* cr) {
    set_pen(cr, *d);
    build(cr);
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
  std::vector<dpoint_t> pts;
  for (int i = 0; i < count; ++i) pts.push_back(centre(*d, points[i].x, points[i].y));
  auto build = [pts](cairo_t* cr) {
    cairo_move_to(cr, pts[0].x, pts[0].y);
    for (size_t i = 1; i < pts.size(); ++i) cairo_line_to(cr, pts[i].x, pts[i].y);
    cairo_close_path(cr);
  };
  if (d->path_open) {
    d->path.push_back(build);
    return TRUE;
  }
  fill_and_stroke(*d, build, build);
  return TRUE;
}

BOOL Rectangle(HDC dc, int left, int top, int right, int bottom) {
  auto d = dc_of(dc);
  if (!d) return FALSE;
  const RECT r = device_box(*d, left, top, right, bottom);
  const double w = r.right - r.left, h = r.bottom - r.top;
  if (w <= 0 || h <= 0) return TRUE;
  if (d->path_open) {
    d->path.push_back([r, w, h](cairo_t* cr) {
      cairo_rectangle(cr, r.left + 0.5, r.top + 0.5, w - 1, h - 1);
    });
    return TRUE;
  }
  // Without a pen the filled area is one pixel narrower and shorter, as on Windows.
  const double shrink = has_pen(*d) ? 0 : 1;
  fill_and_stroke(
      *d, [&](cairo_t* cr) { cairo_rectangle(cr, r.left, r.top, w - shrink, h - shrink); },
      [&](cairo_t* cr) { cairo_rectangle(cr, r.left + 0.5, r.top + 0.5, w - 1, h - 1); });
  return TRUE;
}

BOOL Ellipse(HDC dc, int left, int top, int right, int bottom) {
  auto d = dc_of(dc);
  if (!d) return FALSE;
  const RECT r = device_box(*d, left, top, right, bottom);
  const double cx = (r.left + r.right) / 2.0, cy = (r.top + r.bottom) / 2.0;
  const double rx = (r.right - r.left) / 2.0, ry = (r.bottom - r.top) / 2.0;
  if (d->path_open) {
    d->path.push_back([=](cairo_t* cr) { ellipse_path(cr, cx, cy, rx - 0.5, ry - 0.5); });
    return TRUE;
  }
  fill_and_stroke(
      *d, [&](cairo_t* cr) { ellipse_path(cr, cx, cy, rx, ry); },
      [&](cairo_t* cr) { ellipse_path(cr, cx, cy, rx - 0.5, ry - 0.5); });
  return TRUE;
}

BOOL RoundRect(HDC dc, int left, int top, int right, int bottom, int width, int height) {
  auto d = dc_of(dc);
  if (!d) return FALSE;
  const RECT r = device_box(*d, left, top, right, bottom);
  const double w = r.right - r.left, h = r.bottom - r.top;
  const double rx = d->device_length_x(width) / 2.0, ry = d->device_length_y(height) / 2.0;
  if (w <= 0 || h <= 0) return TRUE;
  fill_and_stroke(
      *d, [&](cairo_t* cr) { rounded_rect_path(cr, r.left, r.top, w, h, rx, ry); },
      [&](cairo_t* cr) { rounded_rect_path(cr, r.left + 0.5, r.top + 0.5, w - 1, h - 1, rx, ry); });
  return TRUE;
}

BOOL BeginPath(HDC dc) {
  auto d = dc_of(dc);
  if (!d) return FALSE;
  d->path.clear();
  d->path_open = true;
  return TRUE;
}

BOOL EndPath(HDC dc) {
  auto d = dc_of(dc);
  if (!d || !d->path_open) return FALSE;
  d->path_open = false;
  return TRUE;
}

BOOL AbortPath(HDC dc) {
  auto d = dc_of(dc);
  if (!d) return FALSE;
  d->path_open = false;
  d->path.clear();
  return TRUE;
}

namespace {

BOOL finish_path(HDC dc, bool fill, bool stroke) {
  auto d = dc_of(dc);
  if (!d || d->path_open || d->path.empty()) return FALSE;
  const auto figures = std::move(d->path);
  d->path.clear();
  auto build = [&](cairo_t* cr) {
    for (const auto& f : figures) f(cr);
  };
  if (fill && stroke) fill_and_stroke(*d, build, build);
  else if (fill && has_brush(*d)) {
    shape_t s;
    s.draw = [&](cairo_t* cr) {
      cairo_set_fill_rule(cr, CAIRO_FILL_RULE_EVEN_ODD);
      build(cr);
      cairo_fill(cr);
    };
    paint_shape(*d, s, brush_source(*d, *d->brush), d->brush->color);
  } else if (stroke && has_pen(*d)) {
    shape_t s;
    s.draw = [&](cairo_t* cr) {
      set_pen(cr, *d);
      build(cr);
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
