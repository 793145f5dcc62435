// GDI+ Graphics: drawing on a DC or an image with cairo, in world coordinates under a world
// transform, with GDI+'s pixel placement (pixel centres on integer coordinates).
#include "gdi_internal.h"
#include "gdi_text.h"
#include "plat/gdiplus.h"

#include <cairo.h>
#include <pango/pangocairo.h>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace Gdiplus {

namespace {

// Draws lines, shapes, text and images for a GDI+ Graphics object through one cairo context.
// Setters store the world matrix, the modes and the clip list without touching cairo; drawing
// calls check their arguments, have prepare load that state, add a path or source, paint, and
// finish with after_draw so that a DC over a DIB learns of the change. Coordinates pass from world
// to page space, where the clip rectangles are kept, and then through the base matrix to the
// device. Text goes through text_layout for both measuring and drawing, so the two agree.
cairo_matrix_t to_cairo(const double* m) { return {m[0], m[1], m[2], m[3], m[4], m[5]}; }
// The six values are kept as xx, yx, xy, yy, x0, y0, which is also the order of GDI+ matrix
// elements, so arrays can be copied across without reordering.
void from_cairo(const cairo_matrix_t& c, double* m) {
  m[0] = c.xx, m[1] = c.yx, m[2] = c.xy, m[3] = c.yy, m[4] = c.x0, m[5] = c.y0;
}

// Applies op to the world matrix: prepended ops act on points first.
void compose(double* world, const cairo_matrix_t& op, MatrixOrder order) {
  cairo_matrix_t w = to_cairo(world), r;
  // cairo_matrix_multiply applies its first operand first. With a world that scales by 2 and an op
  // that moves by 10, x = 1 goes to 11 and then 22 when prepended, but to 2 and then 12 when
  // appended.
  if (order == MatrixOrderPrepend) cairo_matrix_multiply(&r, &op, &w);
  else cairo_matrix_multiply(&r, &w, &op);
  from_cairo(r, world);
}

// Decides both cairo's antialiasing in prepare and whether fills get the half pixel shift.
bool antialiased(SmoothingMode m) { return m == SmoothingModeHighQuality || m == SmoothingModeAntiAlias; }

using plat::gdi::path_t;
constexpr path_t::use_t stroke_use = path_t::use_t::stroke, fill_use = path_t::use_t::fill;

}  // namespace

// What text_layout hands to DrawString and MeasureString, in world units.
struct Graphics::text_t {
  double x = 0, y = 0;             // where the layout is drawn
  double width = 0, height = 0;    // measured, padding included
  // Space kept on each side of the text, zero for typographic formats. x already lies past it, so
  // MeasureString subtracts it again.
  double pad = 0;
  RectF box;
  bool clip = false;
  int lines = 0;
  int characters = 0;
};

// Binds to a DC. When the DC or its surface is missing, cr_ is not created and status_ records the
// failure, which is why drawing calls test cr_ first.
Graphics::Graphics(HDC dc) : dc_(dc) {
  auto d = plat::gdi::get<plat::gdi::dc_t>(dc);
  if (!d || !d->surface) {
    status_ = InvalidParameter;
    return;
  }
  d->before_read();
  // Remembers whether the pixels live in a DIB, the case in which after_draw must report changes.
  dib_target_ = d->bitmap && d->bitmap->dib;
  cr_ = d->create_cairo();
  const RECT c = d->device_clip();
  double unit = 1;
  if (d->dc_kind == plat::gdi::dc_kind_t::printer) {
    // On a printer one world unit is a screen pixel (1/96 inch), so pages print at screen size.
    unit = d->units_per_point * 72.0 / 96.0;
    cairo_scale(cr_, unit, unit);
  }
  cairo_matrix_t m;
  // Taken after the printer scale, so base_ includes it and it survives each time prepare replaces
  // cairo's matrix.
  cairo_get_matrix(cr_, &m);
  from_cairo(m, base_);
  // The device clip is divided by the unit because apply_clip draws it under the base matrix,
  // which multiplies it back: 5000 device units at 6.25 become 800.
  bound_[0] = c.left / unit, bound_[1] = c.top / unit;
  bound_[2] = (c.right - c.left) / unit, bound_[3] = (c.bottom - c.top) / unit;
}

// Draws straight on the image's surface, with the image's size as bounds. cairo_create takes its
// own reference to the surface.
Graphics::Graphics(Image* image) {
  if (!image || !image->surface()) {
    status_ = InvalidParameter;
    return;
  }
  cr_ = cairo_create(image->surface());
  bound_[2] = image->GetWidth();
  bound_[3] = image->GetHeight();
}

// after_draw uses cr_, so it has to run before the context is destroyed. The layout exists only if
// text was laid out.
Graphics::~Graphics() {
  if (layout_) g_object_unref(layout_);
  if (cr_) {
    after_draw();
    cairo_destroy(cr_);
  }
}

// Remembers the failure and returns it, so callers can write "return fail(...)". Passing Ok leaves
// an earlier failure in place.
Status Graphics::fail(Status s) const {
  if (s != Ok) status_ = s;
  return s;
}

// The flush comes first so that cairo's pending drawing has reached the pixels when after_write
// runs. The DC is looked up by handle each time and skipped if it is not found.
void Graphics::after_draw() {
  if (!dib_target_) return;
  cairo_surface_flush(cairo_get_target(cr_));
  if (auto d = plat::gdi::get<plat::gdi::dc_t>(dc_)) d->after_write();
}

Status Graphics::Flush(FlushIntention) {
  if (!cr_) return fail(InvalidParameter);
  // Flushed here directly because after_draw returns early for targets that are not DIBs.
  cairo_surface_flush(cairo_get_target(cr_));
  after_draw();
  return Ok;
}

// A cairo clip can only be narrowed, so any change means resetting it and rebuilding from the
// bounds and the stored rectangles. Both are in page space and therefore emitted under the base
// matrix alone.
void Graphics::apply_clip() const {
  cairo_identity_matrix(cr_);
  cairo_reset_clip(cr_);
  const cairo_matrix_t base = to_cairo(base_);
  cairo_set_matrix(cr_, &base);
  cairo_rectangle(cr_, bound_[0], bound_[1], bound_[2], bound_[3]);
  cairo_clip(cr_);
  if (clip_set_) {
    path_t area;
    // The list holds four numbers per rectangle: x, y, width and height.
    for (size_t i = 0; i + 3 < clip_.size(); i += 4) area.rectangle(clip_[i], clip_[i + 1], clip_[i + 2], clip_[i + 3]);
    // A clip that is set but has no rectangles hides everything. The zero-sized rectangle stands
    // for that case.
    if (clip_.empty()) area.rectangle(0, 0, 0, 0);
    area.emit(cr_, fill_use);
    cairo_clip(cr_);
  }
  clip_dirty_ = false;
}

// Brings cairo in line with the stored state and must run before a path is added, because cairo
// transforms points by the matrix in force when they are added. offset asks for the half pixel
// shift.
void Graphics::prepare(bool offset) const {
  // Has to come before the matrix is set below, since apply_clip leaves the base matrix in place.
  if (clip_dirty_) apply_clip();
  // GDI+ puts pixel centres on integer coordinates; cairo puts pixel edges there.
  cairo_matrix_t m = to_cairo(world_), base = to_cairo(base_), half, r;
  // The shift comes after the world matrix, so a world scale does not enlarge it. A one pixel wide
  // horizontal line at y = 3 then covers 3 to 4 instead of straddling two rows from 2.5 to 3.5.
  // The Half and HighQuality modes ask for coordinates on pixel edges and go without it.
  if (offset && pixel_offset_ != PixelOffsetModeHalf && pixel_offset_ != PixelOffsetModeHighQuality) {
    cairo_matrix_init_translate(&half, 0.5, 0.5);
    cairo_matrix_multiply(&r, &m, &half);
    m = r;
  }
  cairo_matrix_multiply(&r, &m, &base);
  cairo_set_matrix(cr_, &r);
  cairo_set_antialias(cr_, antialiased(smoothing_) ? CAIRO_ANTIALIAS_DEFAULT : CAIRO_ANTIALIAS_NONE);
  cairo_set_operator(cr_, compositing_ == CompositingModeSourceCopy ? CAIRO_OPERATOR_SOURCE : CAIRO_OPERATOR_OVER);
}

// Strokes the path already in the context and consumes it. The unnamed flag has no effect.
void Graphics::stroke(const Pen* pen, bool) const {
  pen->set_source(cr_);
  // Pens narrower than a device pixel, width 0 included, draw one device pixel wide.
  double w = pen->GetWidth(), ux = 1, uy = 0;
  // The length of a transformed horizontal unit vector serves as the scale from world units to
  // device pixels.
  cairo_user_to_device_distance(cr_, &ux, &uy);
  const double scale = std::hypot(ux, uy);
  // With a world scale of 0.25 a pen of width 2 would cover half a pixel, so it is widened to 4
  // units, one pixel.
  if (w * scale < 1) w = 1 / scale;
  // Wider than the guard box reaches past any surface, it would only cover everything anyway.
  w = std::min(w, plat::gdi::guard_reach / 2 / scale);
  cairo_set_line_width(cr_, w);
  cairo_set_line_cap(cr_, CAIRO_LINE_CAP_BUTT);
  cairo_set_line_join(cr_, CAIRO_LINE_JOIN_MITER);
  cairo_stroke(cr_);
}

void Graphics::fill(const Brush* brush, FillMode mode) const {
  brush->set_source(cr_);
  // The context keeps the last fill rule, so it is set on every fill.
  cairo_set_fill_rule(cr_, mode == FillModeWinding ? CAIRO_FILL_RULE_WINDING : CAIRO_FILL_RULE_EVEN_ODD);
  cairo_fill(cr_);
}

// Replaces everything inside the current clip, not the whole surface if a clip is set.
Status Graphics::Clear(const Color& color) {
  if (!cr_) return fail(InvalidParameter);
  prepare(false);
  cairo_save(cr_);
  // SOURCE overwrites alpha as well, so a transparent colour erases; OVER would leave the old
  // pixels showing.
  cairo_set_operator(cr_, CAIRO_OPERATOR_SOURCE);
  cairo_set_source_rgba(cr_, color.GetR() / 255.0, color.GetG() / 255.0, color.GetB() / 255.0, color.GetA() / 255.0);
  cairo_paint(cr_);
  cairo_restore(cr_);
  after_draw();
  return Ok;
}

// These setters store the mode and nothing else. Later drawing calls read it, so a mode can be
// changed at any time without a valid context.
#define OX_SET_MODE(method, type, field) \
  Status Graphics::method(type mode) {   \
    field = mode;                        \
    return Ok;                           \
  }
OX_SET_MODE(SetSmoothingMode, SmoothingMode, smoothing_)
OX_SET_MODE(SetInterpolationMode, InterpolationMode, interpolation_)
OX_SET_MODE(SetPixelOffsetMode, PixelOffsetMode, pixel_offset_)
OX_SET_MODE(SetCompositingMode, CompositingMode, compositing_)
OX_SET_MODE(SetTextRenderingHint, TextRenderingHint, text_hint_)
#undef OX_SET_MODE

Status Graphics::SetPageUnit(Unit unit) {
  // World units are pixels throughout, so only the two units treated as pixels are accepted.
  return unit == UnitPixel || unit == UnitDisplay ? Ok : fail(NotImplemented);
}

// Like the other transform calls, changes world_ alone: the next prepare picks it up, and clip
// rectangles already set stay where they are.
Status Graphics::TranslateTransform(REAL dx, REAL dy, MatrixOrder order) {
  cairo_matrix_t op;
  cairo_matrix_init_translate(&op, dx, dy);
  compose(world_, op, order);
  return Ok;
}
Status Graphics::ScaleTransform(REAL sx, REAL sy, MatrixOrder order) {
  // A zero factor would make the matrix singular; cairo rejects such a matrix and GetClipBounds
  // could not invert it.
  if (sx == 0 || sy == 0) return fail(InvalidParameter);
  cairo_matrix_t op;
  cairo_matrix_init_scale(&op, sx, sy);
  compose(world_, op, order);
  return Ok;
}
Status Graphics::RotateTransform(REAL degrees, MatrixOrder order) {
  cairo_matrix_t op;
  // Degrees become radians. With y running down, positive angles turn clockwise: 90 takes (1, 0)
  // to (0, 1).
  cairo_matrix_init_rotate(&op, degrees * M_PI / 180.0);
  compose(world_, op, order);
  return Ok;
}
Status Graphics::MultiplyTransform(const Matrix* matrix, MatrixOrder order) {
  if (!matrix) return fail(InvalidParameter);
  REAL e[6];
  matrix->GetElements(e);
  const cairo_matrix_t op{e[0], e[1], e[2], e[3], e[4], e[5]};
  compose(world_, op, order);
  return Ok;
}
Status Graphics::ResetTransform() {
  const double identity[6] = {1, 0, 0, 1, 0, 0};
  std::copy(identity, identity + 6, world_);
  return Ok;
}
// Replaces the world matrix outright, where MultiplyTransform combines with it.
Status Graphics::SetTransform(const Matrix* matrix) {
  if (!matrix) return fail(InvalidParameter);
  REAL e[6];
  matrix->GetElements(e);
  std::copy(e, e + 6, world_);
  return Ok;
}
Status Graphics::GetTransform(Matrix* matrix) const {
  if (!matrix) return fail(InvalidParameter);
  *matrix = Matrix(static_cast<REAL>(world_[0]), static_cast<REAL>(world_[1]), static_cast<REAL>(world_[2]),
                   static_cast<REAL>(world_[3]), static_cast<REAL>(world_[4]), static_cast<REAL>(world_[5]));
  return Ok;
}

// ---- clipping: a union of rectangles in page space (under the world transform) ----

namespace {

// Transforms all four corners and returns the upright box around them as x, y, width and height.
// Under rotation the box is larger than the shape: a 10 by 10 square turned by 45 degrees gives
// about 14.14 by 14.14.
void world_box(const double* world, const RectF& r, double* out) {
  const cairo_matrix_t m = to_cairo(world);
  double xs[4] = {r.X, r.X + r.Width, r.X, r.X + r.Width}, ys[4] = {r.Y, r.Y, r.Y + r.Height, r.Y + r.Height};
  for (int i = 0; i < 4; ++i) cairo_matrix_transform_point(&m, &xs[i], &ys[i]);
  const double x0 = *std::min_element(xs, xs + 4), x1 = *std::max_element(xs, xs + 4);
  const double y0 = *std::min_element(ys, ys + 4), y1 = *std::max_element(ys, ys + 4);
  out[0] = x0, out[1] = y0, out[2] = x1 - x0, out[3] = y1 - y0;
}

}  // namespace

Status Graphics::SetClip(const Rect& rect, CombineMode mode) {
  return SetClip(RectF(static_cast<REAL>(rect.X), static_cast<REAL>(rect.Y), static_cast<REAL>(rect.Width),
                       static_cast<REAL>(rect.Height)),
                 mode);
}

// The rectangle is mapped through the world transform in force now, so later transform changes do
// not move the clip. Unsupported modes leave the old clip untouched.
Status Graphics::SetClip(const RectF& rect, CombineMode mode) {
  double b[4];
  world_box(world_, rect, b);
  if (b[2] < 0 || b[3] < 0) return fail(InvalidParameter);
  switch (mode) {
    case CombineModeReplace: clip_.assign(b, b + 4); break;
    case CombineModeUnion:
      if (!clip_set_) return Ok;  // the infinite clip stays infinite
      clip_.insert(clip_.end(), b, b + 4);
      break;
    case CombineModeIntersect: {
      // Intersecting with the infinite clip gives the new rectangle itself.
      if (!clip_set_) {
        clip_.assign(b, b + 4);
        break;
      }
      std::vector<double> out;
      for (size_t i = 0; i + 3 < clip_.size(); i += 4) {
        // Each stored rectangle is cut against the new one: (0, 0, 10, 10) and (5, 5, 10, 10)
        // leave (5, 5, 5, 5). Pairs that do not overlap are dropped; if none remain, the list is
        // empty with clip_set_ true, which means nothing is visible.
        const double x0 = std::max(clip_[i], b[0]), y0 = std::max(clip_[i + 1], b[1]);
        const double x1 = std::min(clip_[i] + clip_[i + 2], b[0] + b[2]), y1 = std::min(clip_[i + 1] + clip_[i + 3], b[1] + b[3]);
        if (x1 > x0 && y1 > y0) out.insert(out.end(), {x0, y0, x1 - x0, y1 - y0});
      }
      clip_ = out;
      break;
    }
    default: return fail(NotImplemented);
  }
  clip_set_ = true;
  // cairo's own clip is rebuilt at the next prepare, so several clip changes in a row cost one
  // rebuild.
  clip_dirty_ = true;
  return Ok;
}

// Copies the page space rectangles as they are; neither object's world transform is applied.
Status Graphics::SetClip(const Graphics* other, CombineMode mode) {
  if (!other) return fail(InvalidParameter);
  if (mode != CombineModeReplace) return fail(NotImplemented);
  clip_set_ = other->clip_set_;
  clip_ = other->clip_;
  clip_dirty_ = true;
  return Ok;
}

// Back to the infinite clip. Drawing is still held to bound_, which apply_clip puts in place
// first.
Status Graphics::ResetClip() {
  clip_set_ = false;
  clip_.clear();
  clip_dirty_ = true;
  return Ok;
}

// Intersects the target's bounds with the box around all clip rectangles, then maps the result
// back through the inverse world matrix. Gaps between the rectangles are not visible in the
// answer.
Status Graphics::GetClipBounds(RectF* rect) const {
  if (!rect) return fail(InvalidParameter);
  double x0 = bound_[0], y0 = bound_[1], x1 = bound_[0] + bound_[2], y1 = bound_[1] + bound_[3];
  if (clip_set_) {
    // Starting from inverted extremes makes an empty list end with x1 below x0, which the test
    // below reports as an empty rectangle and Ok.
    double cx0 = 1e300, cy0 = 1e300, cx1 = -1e300, cy1 = -1e300;
    for (size_t i = 0; i + 3 < clip_.size(); i += 4) {
      cx0 = std::min(cx0, clip_[i]), cy0 = std::min(cy0, clip_[i + 1]);
      cx1 = std::max(cx1, clip_[i] + clip_[i + 2]), cy1 = std::max(cy1, clip_[i + 1] + clip_[i + 3]);
    }
    x0 = std::max(x0, cx0), y0 = std::max(y0, cy0), x1 = std::min(x1, cx1), y1 = std::min(y1, cy1);
  }
  if (x1 <= x0 || y1 <= y0) {
    *rect = RectF();
    return Ok;
  }
  // Back into world coordinates.
  cairo_matrix_t inv = to_cairo(world_);
  // A world matrix set directly may be singular, and then no world rectangle corresponds to the
  // clip.
  if (cairo_matrix_invert(&inv) != CAIRO_STATUS_SUCCESS) return fail(GenericError);
  double inverse[6];
  from_cairo(inv, inverse);
  double b[4];
  world_box(inverse, RectF(static_cast<REAL>(x0), static_cast<REAL>(y0), static_cast<REAL>(x1 - x0), static_cast<REAL>(y1 - y0)), b);
  *rect = RectF(static_cast<REAL>(b[0]), static_cast<REAL>(b[1]), static_cast<REAL>(b[2]), static_cast<REAL>(b[3]));
  return Ok;
}

Status Graphics::GetClipBounds(Rect* rect) const {
  if (!rect) return fail(InvalidParameter);
  RectF f;
  // The origin is rounded down and the far edge up, so the integer rectangle contains the float
  // one: X 0.5 with width 2 gives x 0 and width 3.
  const Status s = GetClipBounds(&f);
  // A world transform that shrinks a lot puts the bounds beyond the int range: they saturate.
  const double x = std::floor(f.X), y = std::floor(f.Y);
  *rect = Rect(plat::gdi::saturate(x), plat::gdi::saturate(y), plat::gdi::saturate(std::ceil(double(f.X) + f.Width) - x),
               plat::gdi::saturate(std::ceil(double(f.Y) + f.Height) - y));
  return s;
}

BOOL Graphics::IsClipEmpty() const {
  RectF f;
  GetClipBounds(&f);
  return f.Width <= 0 || f.Height <= 0;
}

// ---- lines and shapes ----

#define OX_NEED(cond)                               \
  do {                                              \
    if (!cr_) return fail(InvalidParameter);        \
    if (!(cond)) return fail(InvalidParameter);     \
  } while (0)

Status Graphics::DrawLine(const Pen* pen, INT x1, INT y1, INT x2, INT y2) {
  return DrawLine(pen, static_cast<REAL>(x1), static_cast<REAL>(y1), static_cast<REAL>(x2), static_cast<REAL>(y2));
}

// The pattern the outline calls share: check, prepare with the half pixel shift, emit the path,
// stroke, then after_draw.
Status Graphics::DrawLine(const Pen* pen, REAL x1, REAL y1, REAL x2, REAL y2) {
  OX_NEED(pen);
  prepare(true);
  plat::gdi::path_t line;
  line.move_to(x1, y1);
  line.line_to(x2, y2);
  line.emit(cr_, stroke_use);
  stroke(pen, false);
  after_draw();
  return Ok;
}

namespace {

// Reads points[0] without a check, so callers must have established that there is at least one
// point.
path_t polyline(const PointF* points, INT count, bool close) {
  path_t p;
  p.move_to(points[0].X, points[0].Y);
  for (INT i = 1; i < count; ++i) p.line_to(points[i].X, points[i].Y);
  if (close) p.close();
  return p;
}

path_t beziers(const PointF* points, INT count) {
  path_t p;
  p.move_to(points[0].X, points[0].Y);
  // Each curve starts where the last one ended and takes three more points: 7 points make two
  // curves.
  for (INT i = 1; i + 2 < count; i += 3)
    p.curve_to(points[i].X, points[i].Y, points[i + 1].X, points[i + 1].Y, points[i + 2].X, points[i + 2].Y);
  return p;
}

path_t ellipse(const RectF& r) {
  path_t p;
  // A path ellipse takes centre and radii. The sum is done in double to keep precision at large
  // coordinates.
  p.ellipse(double(r.X) + r.Width / 2.0, double(r.Y) + r.Height / 2.0, r.Width / 2.0, r.Height / 2.0);
  return p;
}

path_t rectangle(double x, double y, double w, double h) {
  path_t p;
  p.rectangle(x, y, w, h);
  return p;
}

// An inset pen draws inside the shape: the outline moves in by half the pen width.
RectF inset(const Pen* pen, RectF r) {
  // A pen of width 4 turns (0, 0, 20, 10) into (2, 2, 16, 6), so its outer edge meets the original
  // box. Pens up to width 1 stay on the outline, and a pen wider than the shape leaves a size of 0
  // instead of a negative one.
  if (pen->GetAlignment() != PenAlignmentInset || pen->GetWidth() <= 1) return r;
  const REAL h = pen->GetWidth() / 2;
  return RectF(r.X + h, r.Y + h, std::max<REAL>(0, r.Width - pen->GetWidth()), std::max<REAL>(0, r.Height - pen->GetWidth()));
}

RectF to_f(const Rect& r) {
  return RectF(static_cast<REAL>(r.X), static_cast<REAL>(r.Y), static_cast<REAL>(r.Width), static_cast<REAL>(r.Height));
}

// Integer points as float points, converted as the other integer overloads convert their
// coordinates. A null list stays null and a count below one converts nothing, so the float
// overload refuses them as before.
class points_f_t {
public:
  points_f_t(const Point* points, INT count) : null_(!points) {
    if (!points || count <= 0) return;
    points_.reserve(static_cast<std::size_t>(count));
    for (INT i = 0; i < count; ++i) points_.emplace_back(static_cast<REAL>(points[i].X), static_cast<REAL>(points[i].Y));
  }
  // The pointer belongs to this object. The overloads below build it as a temporary in the call
  // expression, which keeps it alive until the float overload returns.
  const PointF* data() const { return null_ ? nullptr : points_.data(); }

private:
  // Kept apart from the vector because data() of an empty vector may or may not be null.
  bool null_;
  std::vector<PointF> points_;
};

}  // namespace

Status Graphics::DrawLines(const Pen* pen, const Point* points, INT count) {
  return DrawLines(pen, points_f_t(points, count).data(), count);
}
Status Graphics::DrawLines(const Pen* pen, const PointF* points, INT count) {
  OX_NEED(pen && points && count >= 2);
  prepare(true);
  polyline(points, count, false).emit(cr_, stroke_use);
  stroke(pen, false);
  after_draw();
  return Ok;
}
Status Graphics::DrawBezier(const Pen* pen, const Point& p1, const Point& p2, const Point& p3, const Point& p4) {
  const Point p[] = {p1, p2, p3, p4};
  return DrawBeziers(pen, p, 4);
}
Status Graphics::DrawBezier(const Pen* pen, const PointF& p1, const PointF& p2, const PointF& p3, const PointF& p4) {
  const PointF p[] = {p1, p2, p3, p4};
  return DrawBeziers(pen, p, 4);
}
Status Graphics::DrawBeziers(const Pen* pen, const Point* points, INT count) {
  return DrawBeziers(pen, points_f_t(points, count).data(), count);
}
Status Graphics::DrawBeziers(const Pen* pen, const PointF* points, INT count) {
  // One start point plus three per curve: 4, 7, 10 and so on.
  OX_NEED(pen && points && count >= 4 && (count - 1) % 3 == 0);
  prepare(true);
  beziers(points, count).emit(cr_, stroke_use);
  stroke(pen, false);
  after_draw();
  return Ok;
}
Status Graphics::DrawPolygon(const Pen* pen, const Point* points, INT count) {
  return DrawPolygon(pen, points_f_t(points, count).data(), count);
}
Status Graphics::DrawPolygon(const Pen* pen, const PointF* points, INT count) {
  // Two points are enough: the path runs to the second and closes back to the first.
  OX_NEED(pen && points && count >= 2);
  prepare(true);
  polyline(points, count, true).emit(cr_, stroke_use);
  stroke(pen, true);
  after_draw();
  return Ok;
}
Status Graphics::DrawRectangle(const Pen* pen, const Rect& rect) { return DrawRectangle(pen, to_f(rect)); }
Status Graphics::DrawRectangle(const Pen* pen, const RectF& rect) {
  OX_NEED(pen);
  // The inset is worked out in world units before the transform, as the pen width is.
  const RectF r = inset(pen, rect);
  prepare(true);
  rectangle(r.X, r.Y, r.Width, r.Height).emit(cr_, stroke_use);
  stroke(pen, true);
  after_draw();
  return Ok;
}
Status Graphics::DrawEllipse(const Pen* pen, const Rect& rect) { return DrawEllipse(pen, to_f(rect)); }
Status Graphics::DrawEllipse(const Pen* pen, const RectF& rect) {
  OX_NEED(pen);
  const RectF r = inset(pen, rect);
  prepare(true);
  ellipse(r).emit(cr_, stroke_use);
  stroke(pen, true);
  after_draw();
  return Ok;
}
Status Graphics::DrawPath(const Pen* pen, const GraphicsPath* path) {
  OX_NEED(pen && path);
  prepare(true);
  path->build(cr_, false);
  stroke(pen, false);
  after_draw();
  return Ok;
}

Status Graphics::FillRectangle(const Brush* brush, const Rect& rect) { return FillRectangle(brush, to_f(rect)); }
Status Graphics::FillRectangle(const Brush* brush, const RectF& rect) {
  OX_NEED(brush);
  // Without antialiasing cairo fills a pixel when its centre is inside, so an integer rectangle of
  // 10 by 5 covers 10 by 5 pixels unshifted. With antialiasing the shift applies and edges at
  // integer coordinates run through pixel centres.
  prepare(antialiased(smoothing_));
  rectangle(rect.X, rect.Y, rect.Width, rect.Height).emit(cr_, fill_use);
  // The fill mode makes no difference to a single rectangle, as its outline does not cross itself.
  fill(brush, FillModeAlternate);
  after_draw();
  return Ok;
}
Status Graphics::FillEllipse(const Brush* brush, const Rect& rect) { return FillEllipse(brush, to_f(rect)); }
Status Graphics::FillEllipse(const Brush* brush, const RectF& rect) {
  OX_NEED(brush);
  prepare(antialiased(smoothing_));
  ellipse(rect).emit(cr_, fill_use);
  fill(brush, FillModeAlternate);
  after_draw();
  return Ok;
}
Status Graphics::FillPolygon(const Brush* brush, const Point* points, INT count, FillMode mode) {
  return FillPolygon(brush, points_f_t(points, count).data(), count, mode);
}
Status Graphics::FillPolygon(const Brush* brush, const PointF* points, INT count, FillMode mode) {
  OX_NEED(brush && points && count >= 2);
  prepare(antialiased(smoothing_));
  polyline(points, count, true).emit(cr_, fill_use);
  fill(brush, mode);
  after_draw();
  return Ok;
}
Status Graphics::FillPath(const Brush* brush, const GraphicsPath* path) {
  OX_NEED(brush && path);
  prepare(antialiased(smoothing_));
  path->build(cr_, true);
  // The path carries its own fill mode, whereas FillPolygon gets it as an argument.
  fill(brush, path->GetFillMode());
  after_draw();
  return Ok;
}

// ---- text ----

Status Graphics::text_layout(const WCHAR* text, INT length, const Font* font, const RectF& box,
                             const StringFormat* format, text_t& out) const {
  if (!text || !font) return fail(InvalidParameter);
  // One layout is created on first use and reused for later strings, so settings from an earlier
  // call persist until they are overwritten.
  if (!layout_) layout_ = pango_layout_new(plat::gdi::text_context());
  const double em = font->pixel_size();
  // Font and attributes are rebuilt only when family, size or style differ from the last call. The
  // newlines keep the three parts apart.
  const std::string key = font->family() + '\n' + std::to_string(em) + '\n' + std::to_string(font->GetStyle());
  if (key != layout_font_) {
    PangoFontDescription* desc = pango_font_description_new();
    pango_font_description_set_family(desc, font->family().c_str());
    pango_font_description_set_absolute_size(desc, std::max(1.0, em) * PANGO_SCALE);
    pango_font_description_set_weight(desc, (font->GetStyle() & FontStyleBold) ? PANGO_WEIGHT_BOLD : PANGO_WEIGHT_NORMAL);
    pango_font_description_set_style(desc, (font->GetStyle() & FontStyleItalic) ? PANGO_STYLE_ITALIC : PANGO_STYLE_NORMAL);
    pango_layout_set_font_description(layout_, desc);
    pango_font_description_free(desc);
    PangoAttrList* attrs = pango_attr_list_new();
    if (font->GetStyle() & FontStyleUnderline) pango_attr_list_insert(attrs, pango_attr_underline_new(PANGO_UNDERLINE_SINGLE));
    if (font->GetStyle() & FontStyleStrikeout) pango_attr_list_insert(attrs, pango_attr_strikethrough_new(TRUE));
    // Set even when the list is empty, to clear an underline or strikeout left by the previous
    // font.
    pango_layout_set_attributes(layout_, attrs);
    pango_attr_list_unref(attrs);
    layout_font_ = key;
  }
  const std::string utf8 = plat::gdiplus::narrow(text, length);
  pango_layout_set_text(layout_, utf8.data(), static_cast<int>(utf8.size()));

  const INT flags = format ? format->GetFormatFlags() : 0;
  const bool typographic = format && format->typographic();
  const StringAlignment align = format ? format->GetAlignment() : StringAlignmentNear;
  const StringAlignment line_align = format ? format->GetLineAlignment() : StringAlignmentNear;
  // An em of 12 gives 2 on each side.
  out.pad = typographic ? 0 : em / 6;  // GDI+ keeps a sixth of the em on either side
  const bool wrap = box.Width > 0 && !(flags & StringFormatFlagsNoWrap);
  if (wrap) {
    // The text gets the box less both paddings, at least one pixel. The upper limit of 2^20 keeps
    // the product with PANGO_SCALE within an int.
    pango_layout_set_width(layout_, static_cast<int>(std::clamp(box.Width - 2 * out.pad, 1.0, 1048576.0) * PANGO_SCALE));
    pango_layout_set_wrap(layout_, PANGO_WRAP_WORD_CHAR);
  } else {
    // -1 removes a width that an earlier wrapped string left on the shared layout.
    pango_layout_set_width(layout_, -1);
  }
  pango_layout_set_alignment(layout_, align == StringAlignmentCenter ? PANGO_ALIGN_CENTER
                                      : align == StringAlignmentFar  ? PANGO_ALIGN_RIGHT
                                                                     : PANGO_ALIGN_LEFT);
  PangoRectangle logical;
  pango_layout_get_extents(layout_, nullptr, &logical);
  double text_w = 0;
  for (GSList* l = pango_layout_get_lines_readonly(layout_); l; l = l->next) {
    PangoRectangle line;
    pango_layout_line_get_extents(static_cast<PangoLayoutLine*>(l->data), nullptr, &line);
    text_w = std::max(text_w, line.width / double(PANGO_SCALE));
  }
  // Pango reports one line's height for empty text; here empty text measures zero in both
  // directions.
  const double text_h = utf8.empty() ? 0 : logical.height / double(PANGO_SCALE);
  out.lines = pango_layout_get_line_count(layout_);
  // Counts Unicode characters, not UTF-8 bytes.
  out.characters = static_cast<int>(g_utf8_strlen(utf8.data(), static_cast<gssize>(utf8.size())));
  out.width = utf8.empty() ? 0 : text_w + 2 * out.pad;
  out.height = text_h;
  if (wrap) out.width = std::min<double>(out.width, box.Width);

  // Where the layout goes: pango aligns wrapped lines inside the box width itself.
  if (wrap) {
    out.x = box.X + out.pad;
  } else if (box.Width > 0) {
    // For a box at 0 of width 100, text 40 wide and a padding of 2, x is 2 for near, 30 for centre
    // and 58 for far.
    out.x = align == StringAlignmentCenter ? box.X + (box.Width - text_w) / 2
            : align == StringAlignmentFar  ? box.X + box.Width - out.pad - text_w
                                           : box.X + out.pad;
  } else {
    // Without a width, box.X is an anchor: the text starts at it, is centred on it or ends at it.
    out.x = align == StringAlignmentCenter ? box.X - text_w / 2
            : align == StringAlignmentFar  ? box.X - text_w - out.pad
                                           : box.X + out.pad;
  }
  if (box.Height > 0) {
    out.y = line_align == StringAlignmentCenter ? box.Y + (box.Height - text_h) / 2
            : line_align == StringAlignmentFar  ? box.Y + box.Height - text_h
                                                : box.Y;
  } else {
    out.y = line_align == StringAlignmentCenter ? box.Y - text_h / 2 : line_align == StringAlignmentFar ? box.Y - text_h : box.Y;
  }
  out.box = box;
  // Clipping needs a box with both a width and a height, so strings drawn at a point are not
  // clipped.
  out.clip = box.Width > 0 && box.Height > 0 && !(flags & StringFormatFlagsNoClip);
  return Ok;
}

Status Graphics::DrawString(const WCHAR* text, INT length, const Font* font, const RectF& layout,
                            const StringFormat* format, const Brush* brush) {
  OX_NEED(brush);
  text_t t;
  if (const Status s = text_layout(text, length, font, layout, format, t); s != Ok) return s;
  // Text is placed without the half pixel shift. The guard test below uses the context's matrix,
  // so prepare has to come first.
  prepare(false);
  // Text wholly outside the guard box cannot show; what is drawn stays within cairo's coordinates.
  if (!plat::gdi::box_within_guard(cr_, t.x, t.y, t.width, t.height)) return Ok;
  if (t.clip) {
    // Saved so that the text box narrows the clip for this string alone; clip_dirty_ stays false
    // and the next prepare would not rebuild it.
    cairo_save(cr_);
    rectangle(t.box.X, t.box.Y, t.box.Width, t.box.Height).emit(cr_, fill_use);
    cairo_clip(cr_);
  }
  brush->set_source(cr_);
  cairo_move_to(cr_, t.x, t.y);
  pango_cairo_show_layout(cr_, layout_);
  if (t.clip) cairo_restore(cr_);
  after_draw();
  return Ok;
}

Status Graphics::DrawString(const WCHAR* text, INT length, const Font* font, const PointF& origin, const Brush* brush) {
  // A box without size makes the origin an anchor, with no wrapping and no clipping.
  return DrawString(text, length, font, RectF(origin.X, origin.Y, 0, 0), nullptr, brush);
}

Status Graphics::DrawString(const WCHAR* text, INT length, const Font* font, const PointF& origin,
                            const StringFormat* format, const Brush* brush) {
  return DrawString(text, length, font, RectF(origin.X, origin.Y, 0, 0), format, brush);
}

Status Graphics::MeasureString(const WCHAR* text, INT length, const Font* font, const RectF& layout,
                               const StringFormat* format, RectF* bounds, INT* characters, INT* lines) const {
  if (!bounds) return fail(InvalidParameter);
  text_t t;
  // Needs no cairo context, since the layout alone supplies the sizes. bounds then starts at x
  // less the padding, which for near alignment is the edge of the box.
  if (const Status s = text_layout(text, length, font, layout, format, t); s != Ok) return s;
  *bounds = RectF(static_cast<REAL>(t.x - t.pad), static_cast<REAL>(t.y), static_cast<REAL>(t.width), static_cast<REAL>(t.height));
  if (characters) *characters = t.characters;
  if (lines) *lines = t.lines;
  return Ok;
}

Status Graphics::MeasureString(const WCHAR* text, INT length, const Font* font, const PointF& origin,
                               const StringFormat* format, RectF* bounds) const {
  return MeasureString(text, length, font, RectF(origin.X, origin.Y, 0, 0), format, bounds);
}

Status Graphics::MeasureString(const WCHAR* text, INT length, const Font* font, const PointF& origin, RectF* bounds) const {
  return MeasureString(text, length, font, RectF(origin.X, origin.Y, 0, 0), nullptr, bounds);
}

// ---- images ----

Status Graphics::draw_image_rect(Image* image, double x, double y, double w, double h) {
  OX_NEED(image && image->surface());
  const double iw = image->GetWidth(), ih = image->GetHeight();
  prepare(false);
  cairo_save(cr_);
  // Moves and scales so that the image can be drawn in its own pixel coordinates: a 20 by 10 image
  // in a 40 by 40 box gets factors 2 and 4.
  cairo_translate(cr_, x, y);
  cairo_scale(cr_, w / iw, h / ih);
  cairo_set_source_surface(cr_, image->surface(), 0, 0);
  // The filter and the extend mode belong to the pattern made by cairo_set_source_surface, so they
  // must be set after it.
  cairo_pattern_set_filter(cairo_get_source(cr_), interpolation_ == InterpolationModeNearestNeighbor ? CAIRO_FILTER_NEAREST
                                                  : (interpolation_ == InterpolationModeHighQualityBicubic ||
                                                     interpolation_ == InterpolationModeHighQuality)
                                                      ? CAIRO_FILTER_BEST
                                                      : CAIRO_FILTER_BILINEAR);
  // Repeats the edge pixels outward; otherwise filtering would blend the borders with transparent
  // surroundings.
  cairo_pattern_set_extend(cairo_get_source(cr_), CAIRO_EXTEND_PAD);
  if (plat::gdi::box_within_guard(cr_, 0, 0, iw, ih)) {
    rectangle(0, 0, iw, ih).emit(cr_, fill_use);
    cairo_fill(cr_);
  }
  cairo_restore(cr_);
  after_draw();
  return Ok;
}

Status Graphics::DrawImage(Image* image, INT x, INT y) {
  return DrawImage(image, static_cast<REAL>(x), static_cast<REAL>(y));
}
Status Graphics::DrawImage(Image* image, REAL x, REAL y) {
  // The null test comes first because the image is asked for its size to draw it at one world unit
  // per pixel.
  return image ? draw_image_rect(image, x, y, image->GetWidth(), image->GetHeight()) : fail(InvalidParameter);
}
Status Graphics::DrawImage(Image* image, const Rect& r) { return DrawImage(image, to_f(r)); }
Status Graphics::DrawImage(Image* image, const RectF& r) { return draw_image_rect(image, r.X, r.Y, r.Width, r.Height); }

// Draws the part (sx, sy, sw, sh) of the image into dest. The clip confines the result to dest, so
// the whole surface can be the source.
Status Graphics::DrawImage(Image* image, const Rect& dest, INT sx, INT sy, INT sw, INT sh, Unit unit, const ImageAttributes*) {
  OX_NEED(image && image->surface() && sw > 0 && sh > 0 && unit == UnitPixel);
  prepare(false);
  if (!plat::gdi::box_within_guard(cr_, dest.X, dest.Y, dest.Width, dest.Height)) return Ok;
  cairo_save(cr_);
  rectangle(dest.X, dest.Y, dest.Width, dest.Height).emit(cr_, fill_use);
  cairo_clip(cr_);
  cairo_translate(cr_, dest.X, dest.Y);
  cairo_scale(cr_, static_cast<double>(dest.Width) / sw, static_cast<double>(dest.Height) / sh);
  // The offset is in source pixels and brings (sx, sy) to the corner of dest. With sx 16, sw 16
  // and a dest width of 32, source columns 16 to 32 fill dest at twice their size.
  cairo_set_source_surface(cr_, image->surface(), -sx, -sy);
  cairo_pattern_set_filter(cairo_get_source(cr_), interpolation_ == InterpolationModeNearestNeighbor ? CAIRO_FILTER_NEAREST : CAIRO_FILTER_BILINEAR);
  cairo_pattern_set_extend(cairo_get_source(cr_), CAIRO_EXTEND_PAD);
  cairo_paint(cr_);
  cairo_restore(cr_);
  after_draw();
  return Ok;
}

Status Graphics::DrawCachedBitmap(CachedBitmap* bitmap, INT x, INT y) {
  OX_NEED(bitmap && bitmap->surface());
  prepare(false);
  // A cached bitmap is drawn unscaled: only the translation of the transform applies.
  double dx = x, dy = y;
  // The position is mapped before the matrix is reset to identity. With a world scale of 2, (10,
  // 5) lands on (20, 10), while the bitmap keeps its size.
  cairo_user_to_device(cr_, &dx, &dy);
  cairo_save(cr_);
  cairo_identity_matrix(cr_);
  if (plat::gdi::box_within_guard(cr_, dx, dy, cairo_image_surface_get_width(bitmap->surface()),
                                  cairo_image_surface_get_height(bitmap->surface()))) {
    // Whole device pixels let the bitmap be copied one to one, without the blur of resampling.
    cairo_set_source_surface(cr_, bitmap->surface(), std::round(dx), std::round(dy));
    cairo_paint(cr_);
  }
  cairo_restore(cr_);
  after_draw();
  return Ok;
}

}  // namespace Gdiplus
