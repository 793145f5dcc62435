// Device contexts: memory and target DCs, the attribute state and the mapping from logical to
// device coordinates.
#include "gdi_internal.h"

#include "plat/base.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <utility>

namespace plat::gdi {

namespace {

// Device coordinates are kept within +-2^52: exact in a double, and a difference of two of them
// is far inside the 64-bit range.
constexpr std::int64_t device_limit = std::int64_t{1} << 52;

// std::clamp would pass a NaN through and llround has no defined result for it, so it becomes 0.
// Clamping comes before rounding, so the result fits 64 bits.
std::int64_t clamp_device(double v) {
  if (std::isnan(v)) return 0;
  return std::llround(std::clamp(v, -double(device_limit), double(device_limit)));
}

// Multiplies then divides with rounding half away from zero, as coordinate scaling does.
std::int64_t mul_div(std::int64_t v, LONG num, LONG den) {
  // A divisor of 0 can happen: adjust_isotropic may round a viewport extent down to 0, and
  // to_logical divides by it. The value then comes back unscaled instead of infinite.
  if (den == 0) return v;
  // The product is formed in double because a 64-bit one could overflow. For example, -5 * 1 / 2
  // gives -2.5 and comes back as -3.
  return clamp_device(static_cast<double>(v) * num / den);
}

// Sets only what the member initialisers of dc_t cannot: the three selected objects. They are the
// shared stock objects, so a DC must not change them in place.
void init_defaults(dc_t& d) {
  d.pen = stock_pen(BLACK_PEN);
  d.brush = stock_brush(WHITE_BRUSH);
  d.font = stock_font(SYSTEM_FONT);
}

}  // namespace

dc_t::~dc_t() {
  // selected_in is a raw pointer and the bitmap can outlive its DC. If it stayed set, it would
  // dangle and SelectObject would refuse the bitmap to other DCs.
  if (bitmap && bitmap->selected_in == this) bitmap->selected_in = nullptr;
  // A memory DC borrows the surface of its bitmap. Only a DC with owns_surface set drops a
  // reference here, such as the one create_target_dc takes.
  if (owns_surface && surface) cairo_surface_destroy(surface);
}

bool dc_t::raster() const {
  return surface && cairo_surface_get_type(surface) == CAIRO_SURFACE_TYPE_IMAGE;
}

int dc_t::device_width() const {
  if (dc_kind == dc_kind_t::memory) return bitmap ? bitmap->width : 0;
  // Points times units per point, with the fraction cut off: 612 points at 4 units each are 2448
  // device units.
  if (dc_kind == dc_kind_t::printer) return static_cast<int>(page_width_pt * units_per_point);
  if (dc_kind == dc_kind_t::metafile) return frame.right - frame.left;
  // The clip is in surface pixels, so taking off the origin gives a device coordinate. With
  // clip.right 300 and origin.x 100 the width is 200, counted from device 0 and not from the left
  // edge of the clip.
  return has_clip ? clip.right - origin.x : cairo_image_surface_get_width(surface) - origin.x;
}

int dc_t::device_height() const {
  if (dc_kind == dc_kind_t::memory) return bitmap ? bitmap->height : 0;
  if (dc_kind == dc_kind_t::printer) return static_cast<int>(page_height_pt * units_per_point);
  if (dc_kind == dc_kind_t::metafile) return frame.bottom - frame.top;
  return has_clip ? clip.bottom - origin.y : cairo_image_surface_get_height(surface) - origin.y;
}

RECT dc_t::device_clip() const {
  RECT r{0, 0, device_width(), device_height()};
  // A frame need not start at (0, 0), so the rectangle built from width and height does not fit a
  // metafile.
  if (dc_kind == dc_kind_t::metafile) r = frame;
  if (dc_kind == dc_kind_t::target) {
    const int sw = cairo_image_surface_get_width(surface), sh = cairo_image_surface_get_height(surface);
    // The surface edges seen from the DC: on a surface 400 wide with origin.x 100 they are -100
    // and 300. The clip is moved by the same origin and can only shrink this rectangle.
    r = {-origin.x, -origin.y, sw - origin.x, sh - origin.y};
    if (has_clip) {
      r.left = std::max(r.left, clip.left - origin.x);
      r.top = std::max(r.top, clip.top - origin.y);
      r.right = std::min(r.right, clip.right - origin.x);
      r.bottom = std::min(r.bottom, clip.bottom - origin.y);
    }
  }
  // When clip and surface do not meet, the edges cross. The rectangle is made empty, because
  // create_cairo takes right minus left as a width and cairo would fill a negative one too.
  if (r.right < r.left) r.right = r.left;
  if (r.bottom < r.top) r.bottom = r.top;
  return r;
}

int saturate(std::int64_t v) {
  return static_cast<int>(std::clamp<std::int64_t>(v, std::numeric_limits<int>::min(), std::numeric_limits<int>::max()));
}

int saturate(double v) {
  // Converting NaN to int is undefined. Other values lose their fraction in the cast, so callers
  // that want rounding do it first, as device_length_x does.
  if (std::isnan(v)) return 0;
  return static_cast<int>(std::clamp(v, double(std::numeric_limits<int>::min()), double(std::numeric_limits<int>::max())));
}

device_point_t dc_t::device_point(std::int64_t x, std::int64_t y) const {
  // With the input limited first, subtracting and adding the origins below cannot overflow 64
  // bits.
  x = std::clamp(x, -device_limit, device_limit);
  y = std::clamp(y, -device_limit, device_limit);
  if (map_mode == MM_TEXT)
    return {clamp_device(double(x - window_org.x + viewport_org.x)), clamp_device(double(y - window_org.y + viewport_org.y))};
  // For window origin 10 and extent 100, viewport origin 5 and extent 200, x = 60 gives 50 * 200 /
  // 100 + 5 = 105. The outer clamp is needed because adding the viewport origin can step past the
  // limit again.
  return {std::clamp(mul_div(x - window_org.x, viewport_ext.cx, window_ext.cx) + viewport_org.x, -device_limit, device_limit),
          std::clamp(mul_div(y - window_org.y, viewport_ext.cy, window_ext.cy) + viewport_org.y, -device_limit, device_limit)};
}

POINT dc_t::to_device(int x, int y) const {
  const device_point_t p = device_point(x, y);
  return {saturate(p.x), saturate(p.y)};
}

POINT dc_t::to_logical(int x, int y) const {
  // Widened before the subtraction, since the difference of two ints can leave the int range.
  const std::int64_t dx = std::int64_t{x} - viewport_org.x, dy = std::int64_t{y} - viewport_org.y;
  if (map_mode == MM_TEXT) return {saturate(dx + window_org.x), saturate(dy + window_org.y)};
  // The inverse of device_point, with the extents swapped: 105 in the example there gives 100 *
  // 100 / 200 + 10 = 60. Both ways round, so a shrinking mapping does not return every point
  // exactly.
  return {saturate(mul_div(dx, window_ext.cx, viewport_ext.cx) + window_org.x),
          saturate(mul_div(dy, window_ext.cy, viewport_ext.cy) + window_org.y)};
}

double dc_t::scale_x() const {
  // The sign is kept, so a flipped axis has a negative scale. The divisor is not 0 because
  // SetWindowExtEx refuses zero extents.
  return map_mode == MM_TEXT ? 1.0 : static_cast<double>(viewport_ext.cx) / window_ext.cx;
}
double dc_t::scale_y() const {
  return map_mode == MM_TEXT ? 1.0 : static_cast<double>(viewport_ext.cy) / window_ext.cy;
}
// A length has no direction, so the sign of the scale is dropped: 3 logical units at a scale of
// -1.5 are 4.5, rounded to 5.
int dc_t::device_length_x(int logical) const { return saturate(std::round(logical * std::fabs(scale_x()))); }
int dc_t::device_length_y(int logical) const { return saturate(std::round(logical * std::fabs(scale_y()))); }

cairo_t* dc_t::create_cairo() const {
  // Set as soon as a context is handed out, even if the caller then paints nothing.
  drew = true;
  cairo_t* cr = cairo_create(surface);
  // The scale must come before the translation and the clip, so that both are measured in device
  // units and not in points.
  if (dc_kind == dc_kind_t::printer) cairo_scale(cr, 1.0 / units_per_point, 1.0 / units_per_point);
  cairo_translate(cr, origin.x, origin.y);
  const RECT c = device_clip();
  cairo_rectangle(cr, c.left, c.top, c.right - c.left, c.bottom - c.top);
  // cairo_clip also clears the current path, so the caller starts with an empty one.
  cairo_clip(cr);
  return cr;
}

void dc_t::before_read() const {
  // Picks up what the program wrote straight into the bits of a DIB section. For other bitmaps
  // sync_in returns at once.
  if (bitmap) bitmap->sync_in();
}

void dc_t::after_write() const {
  drew = true;
  // Must follow each change of the surface: otherwise the next before_read would copy the old DIB
  // bits over the new drawing.
  if (bitmap) bitmap->sync_out();
}

HDC create_target_dc(const target_t& target) {
  // Only image surfaces are accepted, because device_width, device_height and device_clip ask a
  // target for its image size.
  if (!target.surface || cairo_surface_get_type(target.surface) != CAIRO_SURFACE_TYPE_IMAGE) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  auto d = std::make_shared<dc_t>();
  d->dc_kind = dc_kind_t::target;
  // The DC takes its own reference, so the surface stays alive if the caller drops its reference
  // first. ~dc_t gives it back.
  d->surface = cairo_surface_reference(target.surface);
  d->owns_surface = true;
  d->origin = target.origin;
  d->has_clip = true;
  d->clip = target.clip;
  d->hwnd = target.hwnd;
  init_defaults(*d);
  return static_cast<HDC>(insert_object(d));
}

bool target_dc_drew(HDC dc) {
  auto d = get<dc_t>(dc);
  return d && d->dc_kind == dc_kind_t::target && d->drew;
}

void release_target_dc(HDC dc) {
  auto d = get<dc_t>(dc);
  // Target DCs leave the table here, since DeleteDC refuses them. Code that still holds a shared
  // pointer to the DC keeps it alive until it is done.
  if (d && d->dc_kind == dc_kind_t::target) erase_object(dc);
}

int stroke_width(const dc_t& dc, const pen_t& pen) {
  if (pen.width <= 1) return 1;  // width 0 and 1 are one device pixel whatever the mapping
  // Wider than the guard box reaches past any surface, it would only cover everything anyway.
  return std::clamp(dc.device_length_x(pen.width), 1, int(guard_reach / 2));
}

}  // namespace plat::gdi

using namespace plat::gdi;

HDC CreateCompatibleDC(HDC dc) {
  // The given DC is only checked, nothing is copied from it. A null handle is accepted.
  if (dc && !dc_of(dc)) return nullptr;
  auto d = std::make_shared<dc_t>();
  d->dc_kind = dc_kind_t::memory;
  init_defaults(*d);
  // A new memory DC holds a 1 x 1 monochrome bitmap until the caller selects its own.
  auto b = make_bitmap(1, 1, 1);
  // It needs a table entry because SelectObject returns its handle, and the caller selects it back
  // through that handle.
  insert_object(b);
  b->stock = true;  // callers cannot delete it; it goes with its DC
  // This second reference keeps the bitmap alive while the caller's own bitmap is selected.
  d->default_bitmap = b;
  d->bitmap = b;
  b->selected_in = d.get();
  d->surface = b->surface;
  return static_cast<HDC>(insert_object(d));
}

BOOL DeleteDC(HDC dc) {
  auto d = dc_of(dc);
  if (!d) return FALSE;
  if (d->dc_kind == dc_kind_t::target) {
    SetLastError(ERROR_INVALID_HANDLE);  // window DCs go back through ReleaseDC
    return FALSE;
  }
  // Ends an open document while the handle is still in the table, since EndDoc is called with that
  // handle.
  if (d->dc_kind == dc_kind_t::printer && d->doc_started) EndDoc(dc);
  // Comes before the next test: if the default bitmap is the selected one, it counts as free only
  // once this pointer is cleared.
  if (d->bitmap && d->bitmap->selected_in == d.get()) d->bitmap->selected_in = nullptr;
  if (d->default_bitmap && !d->default_bitmap->selected_in) erase_object(d->default_bitmap.get());
  return erase_object(dc) ? TRUE : FALSE;
}

// Opens a GDI call: declares d, or returns the given failure value after dc_of has set the last
// error. The shared pointer d keeps the DC alive until the call returns.
#define OX_DC_OR(fail) \
  auto d = dc_of(dc);  \
  if (!d) return fail

int SetROP2(HDC dc, int rop2) {
  OX_DC_OR(0);
  if (rop2 < R2_BLACK || rop2 > R2_WHITE) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  return std::exchange(d->rop2, rop2);
}
int GetROP2(HDC dc) {
  OX_DC_OR(0);
  return d->rop2;
}
COLORREF SetTextColor(HDC dc, COLORREF color) {
  OX_DC_OR(CLR_INVALID);
  // Only the 24 colour bits are stored, so a stored colour cannot be mistaken for CLR_INVALID,
  // which has all 32 bits set.
  return std::exchange(d->text_color, color & 0xFFFFFF);
}
COLORREF GetTextColor(HDC dc) {
  OX_DC_OR(CLR_INVALID);
  return d->text_color;
}
COLORREF SetBkColor(HDC dc, COLORREF color) {
  OX_DC_OR(CLR_INVALID);
  return std::exchange(d->bk_color, color & 0xFFFFFF);
}
COLORREF GetBkColor(HDC dc) {
  OX_DC_OR(CLR_INVALID);
  return d->bk_color;
}
int SetBkMode(HDC dc, int mode) {
  OX_DC_OR(0);
  if (mode != TRANSPARENT && mode != OPAQUE) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  return std::exchange(d->bk_mode, mode);
}
int GetBkMode(HDC dc) {
  OX_DC_OR(0);
  return d->bk_mode;
}
int SetStretchBltMode(HDC dc, int mode) {
  OX_DC_OR(0);
  if (mode < BLACKONWHITE || mode > HALFTONE) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  return std::exchange(d->stretch_mode, mode);
}
int GetStretchBltMode(HDC dc) {
  OX_DC_OR(0);
  return d->stretch_mode;
}

namespace {

// In the isotropic mode one unit is as long on both axes: the viewport extent of the axis with
// the larger scale shrinks, keeping its sign.
void adjust_isotropic(dc_t& d) {
  // With a window of 100 x 100 and a viewport of 200 x 100 the scales are 2 and 1, so the viewport
  // width becomes 1 * 100 = 100. Equal scales change nothing.
  if (d.map_mode != MM_ISOTROPIC) return;
  const double sx = std::fabs(static_cast<double>(d.viewport_ext.cx) / d.window_ext.cx);
  const double sy = std::fabs(static_cast<double>(d.viewport_ext.cy) / d.window_ext.cy);
  auto sign = [](LONG v) { return v < 0 ? -1 : 1; };
  if (sx < sy)
    d.viewport_ext.cy = sign(d.viewport_ext.cy) * static_cast<LONG>(std::lround(sx * std::abs(d.window_ext.cy)));
  else if (sy < sx)
    d.viewport_ext.cx = sign(d.viewport_ext.cx) * static_cast<LONG>(std::lround(sy * std::abs(d.window_ext.cx)));
}

}  // namespace

int SetMapMode(HDC dc, int mode) {
  OX_DC_OR(0);
  // Only these three modes are supported. Any other is refused and the current mode stays.
  if (mode != MM_TEXT && mode != MM_ISOTROPIC && mode != MM_ANISOTROPIC) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  const int previous = std::exchange(d->map_mode, mode);
  if (mode == MM_TEXT) {
    // Only the extents are reset; the origins survive the switch and still shift text mode
    // coordinates.
    d->window_ext = {1, 1};
    d->viewport_ext = {1, 1};
  }
  adjust_isotropic(*d);
  return previous;
}
int GetMapMode(HDC dc) {
  OX_DC_OR(0);
  return d->map_mode;
}
BOOL SetWindowOrgEx(HDC dc, int x, int y, POINT* previous) {
  OX_DC_OR(FALSE);
  if (previous) *previous = d->window_org;
  d->window_org = {x, y};
  return TRUE;
}
BOOL SetViewportOrgEx(HDC dc, int x, int y, POINT* previous) {
  OX_DC_OR(FALSE);
  if (previous) *previous = d->viewport_org;
  d->viewport_org = {x, y};
  return TRUE;
}
BOOL SetWindowExtEx(HDC dc, int x, int y, SIZE* previous) {
  OX_DC_OR(FALSE);
  if (previous) *previous = d->window_ext;
  // Reported as success with the extent unchanged. The old extent has been handed out by then, as
  // it also is when the call fails on a zero.
  if (d->map_mode == MM_TEXT) return TRUE;  // fixed in the text mode
  if (x == 0 || y == 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  d->window_ext = {x, y};
  adjust_isotropic(*d);
  return TRUE;
}
BOOL SetViewportExtEx(HDC dc, int x, int y, SIZE* previous) {
  OX_DC_OR(FALSE);
  if (previous) *previous = d->viewport_ext;
  if (d->map_mode == MM_TEXT) return TRUE;
  if (x == 0 || y == 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  d->viewport_ext = {x, y};
  // In isotropic mode the order of calls matters. From 1 x 1 extents, window 400 x 100 then
  // viewport 200 x 100 ends with a viewport of 200 x 50. Viewport first is cut to 100 x 100 at
  // once, then to 100 x 25 by the window call.
  adjust_isotropic(*d);
  return TRUE;
}
BOOL GetWindowOrgEx(HDC dc, POINT* point) {
  OX_DC_OR(FALSE);
  if (point) *point = d->window_org;
  return TRUE;
}
BOOL GetWindowExtEx(HDC dc, SIZE* size) {
  OX_DC_OR(FALSE);
  if (size) *size = d->window_ext;
  return TRUE;
}
BOOL GetViewportOrgEx(HDC dc, POINT* point) {
  OX_DC_OR(FALSE);
  if (point) *point = d->viewport_org;
  return TRUE;
}
BOOL GetViewportExtEx(HDC dc, SIZE* size) {
  OX_DC_OR(FALSE);
  if (size) *size = d->viewport_ext;
  return TRUE;
}
BOOL LPtoDP(HDC dc, POINT* points, int count) {
  OX_DC_OR(FALSE);
  // Points are converted in place and saturated to the int range. A null array converts nothing
  // and still succeeds.
  for (int i = 0; points && i < count; ++i) points[i] = d->to_device(points[i].x, points[i].y);
  return TRUE;
}
BOOL DPtoLP(HDC dc, POINT* points, int count) {
  OX_DC_OR(FALSE);
  for (int i = 0; points && i < count; ++i) points[i] = d->to_logical(points[i].x, points[i].y);
  return TRUE;
}
BOOL GetCurrentPositionEx(HDC dc, POINT* point) {
  OX_DC_OR(FALSE);
  if (point) *point = d->position;
  return TRUE;
}
