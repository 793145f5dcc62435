// Raster operations on pixels: ROP2 for shapes, ROP3 for bit-block transfers, evaluated bitwise on
// the 24 colour bits of each pixel (all 32 between two 32-bit bitmaps, whose top byte the caller
// owns); and the transfers, fills and pixel calls built on them.
#include "gdi_internal.h"

#include "plat/base.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace plat::gdi {

// For a mono surface the colour is reduced to a weighted brightness and cut at 128, giving all
// ones or zero: pure green is 255 * 59 / 100 = 150 and becomes white, pure red is 76 and becomes
// black. Otherwise red and blue change places, because a COLORREF keeps red in its lowest byte and
// a pixel keeps blue there: 0x563412 becomes 0x123456. The top byte of the result is zero in both
// cases.
std::uint32_t to_pixel(COLORREF color, bool mono) {
  const std::uint32_t r = GetRValue(color), g = GetGValue(color), b = GetBValue(color);
  if (mono) return (r * 30 + g * 59 + b * 11) / 100 >= 128 ? 0xFFFFFF : 0;
  return (r << 16) | (g << 8) | b;
}

// Ignores the top byte, so a raw pixel word can be passed in unmasked, as GetPixel does.
COLORREF from_pixel(std::uint32_t pixel) {
  return RGB(static_cast<BYTE>((pixel >> 16) & 0xFF), static_cast<BYTE>((pixel >> 8) & 0xFF),
             static_cast<BYTE>(pixel & 0xFF));
}

namespace {

// Does no bounds check and no flush. Callers keep x and y inside the bitmap (source_t::at wraps
// them, run_blit tests them against the mask's size) and flush the surface beforehand.
std::uint32_t pixel_at(const bitmap_t& b, int x, int y) {
  const auto* px = cairo_image_surface_get_data(b.surface);
  const int stride = cairo_image_surface_get_stride(b.surface);
  return reinterpret_cast<const std::uint32_t*>(px + y * stride)[x] & 0xFFFFFF;
}

// The remainder in C++ takes the sign of v, so -3 % 8 is -3 and has to be lifted to 5; otherwise a
// pattern would be read before its first pixel at negative coordinates. n must be positive.
int wrap(int v, int n) {
  const int m = v % n;
  return m < 0 ? m + n : m;
}

}  // namespace

// Coordinates are device positions, not offsets into the shape, so the tiling is anchored at
// device (0, 0) and neighbouring fills with one brush line up. In a mono pattern a clear pixel
// takes the text colour and a set pixel the background colour.
std::uint32_t source_t::at(int x, int y) const {
  if (!pattern) return solid;
  const std::uint32_t p = pixel_at(*pattern, wrap(x, pattern->width), wrap(y, pattern->height));
  if (pattern->mono()) return p ? back : fore;
  return p;
}

// The result borrows the pattern bitmap through a raw pointer, so the brush must outlive it. The
// flush is done once here because source_t::at reads the surface's memory directly for each pixel.
// The DC's colours are captured now; changing them later does not affect the returned source.
source_t brush_source(const dc_t& dc, const brush_t& brush) {
  source_t s;
  if (brush.style == BS_PATTERN && brush.pattern) {
    cairo_surface_flush(brush.pattern->surface);
    s.pattern = brush.pattern.get();
    s.fore = to_pixel(dc.text_color, dc.mono());
    s.back = to_pixel(dc.bk_color, dc.mono());
  } else {
    s.solid = to_pixel(brush.color, dc.mono());
  }
  return s;
}

source_t pen_source(const dc_t& dc, const pen_t& pen) {
  source_t s;
  s.solid = to_pixel(pen.color, dc.mono());
  return s;
}

// Both inputs must have a clear top byte: the copy and no-op cases return them unmasked, and
// paint_shape puts the destination's top byte back around the result.
std::uint32_t apply_rop2(int rop2, std::uint32_t p, std::uint32_t d) {
  switch (rop2) {
    case R2_COPYPEN: return p;
    case R2_XORPEN: return (p ^ d) & 0xFFFFFF;
    case R2_NOP: return d;
    default: break;
  }
  // The code minus one is a truth table indexed by (pen bit << 1) | destination bit.
  const unsigned table = static_cast<unsigned>(rop2 - 1) & 0xF;
  std::uint32_t r = 0;
  // Each set table bit adds the pixels bits where pen and destination have that combination.
  // R2_MASKPEN is 9, so the table is 8 (binary 1000): only i = 3 contributes and the result is p &
  // d. R2_NOT is 6, table 5 (0101): i = 0 and i = 2 contribute, which together are ~d whatever the
  // pen.
  for (unsigned i = 0; i < 4; ++i)
    if ((table >> i) & 1) r |= ((i & 2) ? p : ~p) & ((i & 1) ? d : ~d);
  return r & 0xFFFFFF;
}

// The bits argument selects which part of the word the operation yields, 24 or 32 bits. Results
// are masked by it, so the caller can merge them with the destination bits it keeps. The switch
// only shortcuts common tables; the loop below would give the same values.
std::uint32_t apply_rop3(DWORD rop, std::uint32_t p, std::uint32_t s, std::uint32_t d, std::uint32_t bits) {
  // Bits 16..23 are a truth table indexed by (pattern << 2) | (source << 1) | destination.
  const unsigned table = (rop >> 16) & 0xFF;
  switch (table) {
    case 0xCC: return s & bits;
    case 0xF0: return p & bits;
    case 0x66: return (s ^ d) & bits;
    case 0x88: return s & d & bits;
    case 0xEE: return (s | d) & bits;
    case 0x55: return ~d & bits;
    case 0x00: return 0;
    case 0xFF: return bits;
    default: break;
  }
  std::uint32_t r = 0;
  // For MERGECOPY the table is 0xC0, bits 6 and 7: the terms are p & s & ~d and p & s & d, which
  // add up to p & s.
  for (unsigned i = 0; i < 8; ++i)
    if ((table >> i) & 1) r |= ((i & 4) ? p : ~p) & ((i & 2) ? s : ~s) & ((i & 1) ? d : ~d);
  return r & bits;
}

// The source matters if flipping its index bit, worth 2, changes a table entry. The shift lines
// entry i + 2 up with entry i, and 0x33 keeps i = 0, 1, 4 and 5. PATCOPY, 0xF0: 0x3C ^ 0xF0 is
// 0xCC, and with 0x33 gives 0, so no source is needed. SRCCOPY, 0xCC: 0x33 ^ 0xCC is 0xFF, which
// leaves 0x33.
bool rop_uses_source(DWORD rop) {
  const unsigned t = (rop >> 16) & 0xFF;
  return (((t >> 2) ^ t) & 0x33) != 0;
}

// The same test for the pattern's index bit, worth 4: entries 0 to 3 are compared with entries 4
// to 7.
bool rop_uses_pattern(DWORD rop) {
  const unsigned t = (rop >> 16) & 0xFF;
  return (((t >> 4) ^ t) & 0x0F) != 0;
}

// The same test for the destination's index bit, worth 1: the entries are compared in neighbouring
// pairs. run_blit uses it to find operations that give one value for the whole box.
bool rop_uses_destination(DWORD rop) {
  const unsigned t = (rop >> 16) & 0xFF;
  return (((t >> 1) ^ t) & 0x55) != 0;
}

namespace {

// The device pixels a shape can touch, from a recording of its drawing, with a pixel to spare.
RECT shape_extents(const shape_t& shape) {
  // Null extents make the recording unbounded, so nothing is cut off before it is measured. This
  // runs shape.draw an extra time ahead of the real drawing, so the callback must be repeatable
  // and must not depend on its target's size.
  cairo_surface_t* rec = cairo_recording_surface_create(CAIRO_CONTENT_ALPHA, nullptr);
  cairo_t* cr = cairo_create(rec);
  cairo_set_antialias(cr, CAIRO_ANTIALIAS_NONE);
  shape.draw(cr);
  cairo_destroy(cr);
  double x = 0, y = 0, w = 0, h = 0;
  cairo_recording_surface_ink_extents(rec, &x, &y, &w, &h);
  cairo_surface_destroy(rec);
  if (w <= 0 || h <= 0) return {0, 0, 0, 0};
  // Coordinates can be far outside the integer range. Clamping to a thousand million keeps the
  // conversion defined and leaves room for the spare pixel added on each side.
  auto clamp = [](double v) { return static_cast<LONG>(std::clamp(v, -1e9, 1e9)); };
  return {clamp(std::floor(x)) - 1, clamp(std::floor(y)) - 1, clamp(std::ceil(x + w)) + 1, clamp(std::ceil(y + h)) + 1};
}

}  // namespace

// Works in one of two ways. A vector surface gets the shape drawn directly in vector_color, and
// source and ROP2 play no part. A raster surface gets a coverage mask first, and then each covered
// pixel is combined with source through the DC's ROP2. The clip box is in device coordinates;
// dc.origin is added only when surface memory is addressed.
void paint_shape(dc_t& dc, const shape_t& shape, const source_t& source, COLORREF vector_color) {
  if (!dc.surface) return;
  RECT c = dc.device_clip();
  if (dc.raster()) {
    // Only the shape's own box is masked and scanned, not the whole surface.
    const RECT e = shape_extents(shape);
    // The intersection may come out inverted when the shape lies outside the clip; the size test
    // below treats that as nothing to draw.
    c = {std::max(c.left, e.left), std::max(c.top, e.top), std::min(c.right, e.right), std::min(c.bottom, e.bottom)};
  }
  const int w = c.right - c.left, h = c.bottom - c.top;
  if (w <= 0 || h <= 0) return;
  if (!dc.raster()) {
    cairo_t* cr = dc.create_cairo();
    cairo_set_source_rgb(cr, GetRValue(vector_color) / 255.0, GetGValue(vector_color) / 255.0,
                         GetBValue(vector_color) / 255.0);
    shape.draw(cr);
    cairo_destroy(cr);
    return;
  }
  // The shape's coverage, without antialiasing, decides which pixels the operation touches.
  cairo_surface_t* mask_surface = cairo_image_surface_create(CAIRO_FORMAT_A8, w, h);
  // The mask carries its own device position, so a mark callback can work in device coordinates,
  // while draw gets the same effect from the translation below.
  mask_t mask{cairo_image_surface_get_data(mask_surface), cairo_image_surface_get_stride(mask_surface),
              c.left, c.top, w, h};
  if (shape.mark) {
    shape.mark(mask);
    cairo_surface_mark_dirty(mask_surface);
  } else {
    cairo_t* cr = cairo_create(mask_surface);
    cairo_translate(cr, -c.left, -c.top);
    cairo_set_antialias(cr, CAIRO_ANTIALIAS_NONE);
    cairo_set_source_rgba(cr, 0, 0, 0, 1);
    shape.draw(cr);
    cairo_destroy(cr);
    cairo_surface_flush(mask_surface);
  }
  dc.before_read();
  // Cairo requires a flush before its image memory is accessed directly and a mark_dirty after it
  // is changed; without them pending drawing could be missed or cached content kept.
  cairo_surface_flush(dc.surface);
  auto* px = cairo_image_surface_get_data(dc.surface);
  const int stride = cairo_image_surface_get_stride(dc.surface);
  for (int y = 0; y < h; ++y) {
    const std::uint8_t* m = mask.data + y * mask.stride;
    // The stride counts bytes, so the row is found on the byte pointer and the column is added
    // only after the cast. The row already starts at c.left, so x indexes mask and row alike.
    auto* row = reinterpret_cast<std::uint32_t*>(px + (y + c.top + dc.origin.y) * stride) + c.left + dc.origin.x;
    for (int x = 0; x < w; ++x) {
      if (!m[x]) continue;
      const std::uint32_t d = row[x];
      // The source is sampled at the device position, which keeps patterns aligned across shapes.
      // The top byte is carried over unchanged.
      row[x] = (d & 0xFF000000u) | apply_rop2(dc.rop2, source.at(x + c.left, y + c.top), d & 0xFFFFFF);
    }
  }
  cairo_surface_mark_dirty(dc.surface);
  cairo_surface_destroy(mask_surface);
  dc.after_write();
}

namespace {

// One transfer request, shared by the public calls below. Its pointers are borrowed, so the caller
// keeps the objects alive until run_blit returns. A negative width or height is allowed and
// mirrors the transfer.
struct blit_t {
  dc_t* dest = nullptr;
  std::int64_t x = 0, y = 0, width = 0, height = 0;  // logical; wide, as a rectangle's sides can be
  dc_t* source = nullptr;
  std::int64_t sx = 0, sy = 0, swidth = 0, sheight = 0;  // logical, of the source
  // Bits 16 to 23 hold the operation. With a mask these apply where the mask is set, and bits 24
  // to 31 hold the operation for the rest.
  DWORD rop = SRCCOPY;
  const bitmap_t* mask = nullptr;
  // Position in the mask, in its own pixels, that falls on the top left device pixel of the
  // destination box.
  int mx = 0, my = 0;
  const brush_t* brush = nullptr;  // the pattern; the DC's brush when null
};

// Copies the source pixels out first, so a transfer within one surface reads unchanged pixels.
struct source_pixels_t {
  // Rows from top to bottom, width entries each; left and top give the source device position of
  // the first entry. Call at only for positions that valid accepts, as it does no check itself.
  std::vector<std::uint32_t> pixels;
  int left = 0, top = 0, width = 0, height = 0;
  bool valid(std::int64_t x, std::int64_t y) const {
    return x >= left && y >= top && x < std::int64_t{left} + width && y < std::int64_t{top} + height;
  }
  std::uint32_t at(std::int64_t x, std::int64_t y) const { return pixels[(y - top) * width + (x - left)]; }
};

// A memory DC with a 32-bit bitmap: its pixels' top byte is data.
bool has_top_byte(const dc_t& dc) { return dc.dc_kind == dc_kind_t::memory && dc.bitmap && dc.bitmap->bpp == 32; }

// The part of the device box from p0 to p1 inside the clip; empty (right <= left) when none is.
RECT clipped_box(device_point_t p0, device_point_t p1, const RECT& c) {
  // The corners are ordered first, so mirrored boxes work, and then both ends are clamped. A box
  // from 50 to 80 against a clip of 0 to 40 becomes 40 to 40, which is empty.
  return {static_cast<LONG>(std::clamp<std::int64_t>(std::min(p0.x, p1.x), c.left, c.right)),
          static_cast<LONG>(std::clamp<std::int64_t>(std::min(p0.y, p1.y), c.top, c.bottom)),
          static_cast<LONG>(std::clamp<std::int64_t>(std::max(p0.x, p1.x), c.left, c.right)),
          static_cast<LONG>(std::clamp<std::int64_t>(std::max(p0.y, p1.y), c.top, c.bottom))};
}

// Only the part of the source inside its own clip is copied. A source wholly outside it still
// returns true with no pixels, and valid then refuses every position. False means that the source
// is not a raster surface.
bool read_source(const dc_t& s, device_point_t p0, device_point_t p1, source_pixels_t& out, std::uint32_t bits) {
  if (!s.raster()) return false;
  s.before_read();
  cairo_surface_flush(s.surface);
  const RECT box = clipped_box(p0, p1, s.device_clip());
  out.left = box.left;
  out.top = box.top;
  out.width = std::max(0, box.right - box.left);
  out.height = std::max(0, box.bottom - box.top);
  out.pixels.resize(static_cast<size_t>(out.width) * out.height);
  const auto* px = cairo_image_surface_get_data(s.surface);
  const int stride = cairo_image_surface_get_stride(s.surface);
  for (int y = 0; y < out.height; ++y) {
    const auto* row = reinterpret_cast<const std::uint32_t*>(px + (y + out.top + s.origin.y) * stride) +
                      out.left + s.origin.x;
    for (int x = 0; x < out.width; ++x) out.pixels[y * out.width + x] = row[x] & bits;
  }
  return true;
}

// Maps both rectangles to device pixels, copies the source out, then computes each destination
// pixel inside the clip. TRUE is also returned when nothing is drawn because a box is empty or
// clipped away.
BOOL run_blit(const blit_t& b) {
  dc_t& d = *b.dest;
  if (!d.surface) return FALSE;
  // With a mask the background operation counts too: it may read the source even when the
  // foreground one does not.
  const bool uses_source = rop_uses_source(b.rop) || (b.mask && rop_uses_source(b.rop >> 8));
  if (uses_source && !b.source) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  // Both corners are mapped and sizes are taken from their differences, so scaling and mirroring
  // by either DC need no cases of their own. The sums are 64 bits wide and cannot overflow for int
  // inputs.
  const device_point_t d0 = d.device_point(b.x, b.y), d1 = d.device_point(b.x + b.width, b.y + b.height);
  device_point_t s0{0, 0}, s1{0, 0};
  if (uses_source) {
    s0 = b.source->device_point(b.sx, b.sy);
    s1 = b.source->device_point(b.sx + b.swidth, b.sy + b.sheight);
  }
  if (d0.x == d1.x || d0.y == d1.y || (uses_source && (s0.x == s1.x || s0.y == s1.y))) return TRUE;  // nothing to move
  const brush_t* brush = b.brush ? b.brush : d.brush.get();
  const source_t pattern = brush && brush->style != BS_NULL ? brush_source(d, *brush) : source_t{};

  if (!d.raster()) {
    // Vector surfaces (printer, metafile) take copies and pattern fills; other operations are
    // drawn as their nearest copy.
    cairo_t* cr = d.create_cairo();
    const double x = double(std::min(d0.x, d1.x)), y = double(std::min(d0.y, d1.y));
    const double w = double(std::abs(d1.x - d0.x)), h = double(std::abs(d1.y - d0.y));
    if (!box_within_guard(cr, x, y, w, h)) {
      cairo_destroy(cr);
      return TRUE;
    }
    path_t area;
    area.rectangle(x, y, w, h);
    area.emit(cr, path_t::use_t::fill);
    if (uses_source && b.source->raster()) {
      b.source->before_read();
      // Source pixels per destination pixel, with a sign when mirrored. A source 100 wide drawn
      // 200 wide gives 0.5, so the scale below is 2. The early return above rules out a zero,
      // which the division needs.
      const double fx = double(s1.x - s0.x) / double(d1.x - d0.x ? d1.x - d0.x : 1);
      const double fy = double(s1.y - s0.y) / double(d1.y - d0.y ? d1.y - d0.y : 1);
      // The area was added to the path before this transform and stays where it is. The source
      // surface is attached after it, so the transform moves only the image: source point s0 lands
      // on d0.
      cairo_translate(cr, double(d0.x), double(d0.y));
      cairo_scale(cr, 1 / fx, 1 / fy);
      cairo_set_source_surface(cr, b.source->surface, -double(s0.x) - b.source->origin.x,
                               -double(s0.y) - b.source->origin.y);
      cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_NEAREST);
    } else {
      // The destination can't be read back, so it is taken as white and a pattern is reduced to
      // its pixel at (0, 0). DSTINVERT therefore paints black.
      const std::uint32_t p = apply_rop3(b.rop, pattern.at(0, 0), 0, 0xFFFFFF);
      cairo_set_source_rgb(cr, ((p >> 16) & 0xFF) / 255.0, ((p >> 8) & 0xFF) / 255.0, (p & 0xFF) / 255.0);
    }
    cairo_fill(cr);
    cairo_destroy(cr);
    return TRUE;
  }

  source_pixels_t src;
  const bool from_mono = uses_source && b.source->mono();
  // Between two 32-bit bitmaps the operation covers the top byte too; elsewhere it keeps the
  // destination's.
  const bool all_bits = has_top_byte(d) && (!uses_source || has_top_byte(*b.source));
  const std::uint32_t bits = all_bits ? 0xFFFFFFFFu : 0xFFFFFFu;
  const std::uint32_t mono_fore = to_pixel(d.text_color, d.mono()), mono_back = to_pixel(d.bk_color, d.mono());
  // Colour to mono: pixels equal to the source DC's background colour become white and all others
  // black. In the other direction, set pixels take the destination's background colour and clear
  // ones its text colour.
  const std::uint32_t source_bk = uses_source ? to_pixel(b.source->bk_color, b.source->mono()) : 0;
  // The copy has to be complete before the first destination write, since both DCs may share a
  // surface.
  if (uses_source && !read_source(*b.source, s0, s1, src, bits)) return FALSE;
  if (b.mask) cairo_surface_flush(b.mask->surface);

  const RECT box = clipped_box(d0, d1, d.device_clip());
  const int left = box.left, right = box.right, top = box.top, bottom = box.bottom;
  if (left >= right || top >= bottom) return TRUE;
  const double fx = d1.x != d0.x ? double(s1.x - s0.x) / double(d1.x - d0.x) : 0;
  const double fy = d1.y != d0.y ? double(s1.y - s0.y) / double(d1.y - d0.y) : 0;
  // The source pixel under a destination position, as a wide coordinate (the mapping may reach
  // far past the source's pixels, which src.valid then refuses).
  auto source_at = [](std::int64_t from, double offset) {
    // The offset is limited before the conversion, because converting a double outside the
    // integer's range is undefined.
    return from + static_cast<std::int64_t>(std::clamp(std::floor(offset), -0x1p62, 0x1p62));
  };
  // Halftone shrinking averages the source pixels under each destination pixel; other modes and
  // enlarging take the nearest one.
  const bool average = uses_source && d.stretch_mode == HALFTONE && !from_mono && !d.mono() &&
                       (std::fabs(fx) > 1 || std::fabs(fy) > 1);
  // The run of source pixels under one destination pixel, kept to the pixels read.
  auto span = [](double a, double b, int lo, int count, int& from, int& to) {
    // A run holds at least one pixel, which matters when only the other axis shrinks: a range of
    // 1.0 to 1.5 gives 1 to 2. A range of 2.5 to 5.0 gives 2 to 5, so partly covered pixels count
    // in full.
    const double first = std::floor(std::min(a, b)), end = std::max(first + 1, std::ceil(std::max(a, b)));
    from = static_cast<int>(std::clamp(first, double(lo), double(lo) + count));
    to = static_cast<int>(std::clamp(end, double(lo), double(lo) + count));
  };
  auto area = [&](int x, int y, std::uint32_t& out) {
    const double ax = double(s0.x) + double(x - d0.x) * fx, bx = double(s0.x) + double(x - d0.x + 1) * fx;
    const double ay = double(s0.y) + double(y - d0.y) * fy, by = double(s0.y) + double(y - d0.y + 1) * fy;
    int x0, x1, y0, y1;
    span(ax, bx, src.left, src.width, x0, x1);
    span(ay, by, src.top, src.height, y0, y1);
    unsigned sums[4] = {}, n = 0;
    for (int sy = y0; sy < y1; ++sy)
      for (int sx = x0; sx < x1; ++sx)
        if (src.valid(sx, sy)) {
          const std::uint32_t p = src.at(sx, sy);
          for (int k = 0; k < 4; ++k) sums[k] += (p >> (8 * k)) & 0xFF;
          ++n;
        }
    // No source pixel lies under this one; the caller then leaves the destination as it is.
    if (!n) return false;
    out = 0;
    // Adding n / 2 rounds to the nearest value: a sum of 5 over 2 pixels gives (5 + 1) / 2 = 3.
    for (int k = 0; k < 4; ++k) out |= ((sums[k] + n / 2) / n) << (8 * k);
    out &= bits;
    return true;
  };

  d.before_read();
  cairo_surface_flush(d.surface);
  auto* px = cairo_image_surface_get_data(d.surface);
  const int stride = cairo_image_surface_get_stride(d.surface);
  // One value for every pixel (a fill of one colour, which backgrounds are): the operation reads
  // neither source nor destination, and the pattern is solid.
  if (!uses_source && !b.mask && !pattern.pattern && !rop_uses_destination(b.rop)) {
    const std::uint32_t value = apply_rop3(b.rop, pattern.solid, 0, 0, bits);
    for (int y = top; y < bottom; ++y) {
      auto* row = reinterpret_cast<std::uint32_t*>(px + (y + d.origin.y) * stride) + d.origin.x;
      // On a 32-bit memory bitmap bits covers the whole word, so PATCOPY with a solid brush also
      // writes zero to the top byte. Elsewhere the top byte stays.
      for (int x = left; x < right; ++x) row[x] = (row[x] & ~bits) | value;
    }
    cairo_surface_mark_dirty(d.surface);
    d.after_write();
    return TRUE;
  }
  for (int y = top; y < bottom; ++y) {
    auto* row = reinterpret_cast<std::uint32_t*>(px + (y + d.origin.y) * stride) + d.origin.x;
    // Half a pixel is added so that the centre of the destination pixel is mapped. Shrinking 4
    // pixels to 2 picks source pixels 1 and 3. It also makes mirroring exact: with d0.x = 10, s0.x
    // = 0 and fx = -1, x = 9 gives 0.5 and so pixel 0, where the left edge would give pixel 1.
    const std::int64_t sy = source_at(s0.y, (double(y - d0.y) + 0.5) * fy);
    for (int x = left; x < right; ++x) {
      DWORD rop = b.rop;
      if (b.mask) {
        // The mask is neither scaled nor mirrored with the transfer. Positions outside it count as
        // clear and get the background operation.
        const std::int64_t mx = b.mx + (x - std::min(d0.x, d1.x)), my = b.my + (y - std::min(d0.y, d1.y));
        const bool fore = mx >= 0 && my >= 0 && mx < b.mask->width && my < b.mask->height &&
                          pixel_at(*b.mask, static_cast<int>(mx), static_cast<int>(my));
        // Moves the background operation to where apply_rop3 looks for it: 0xAACC0020 becomes
        // 0xAA0000, whose table leaves the destination unchanged.
        if (!fore) rop = (rop >> 8) & 0xFF0000;
      }
      std::uint32_t s = 0;
      if (average) {
        if (!area(x, y, s)) continue;
      } else if (uses_source) {
        const std::int64_t sx = source_at(s0.x, (double(x - d0.x) + 0.5) * fx);
        // Destination pixels without a source pixel behind them are left alone, not filled.
        if (!src.valid(sx, sy)) continue;
        s = src.at(sx, sy);
        if (from_mono && !d.mono()) s = s ? mono_back : mono_fore;
        else if (!from_mono && d.mono()) s = s == source_bk ? 0xFFFFFF : 0;
      }
      const std::uint32_t dest = row[x];
      row[x] = (dest & ~bits) | apply_rop3(rop, pattern.at(x, y), s, dest & bits, bits);
    }
  }
  cairo_surface_mark_dirty(d.surface);
  d.after_write();
  return TRUE;
}

}  // namespace

}  // namespace plat::gdi

using namespace plat::gdi;

// The sizes are equal in logical units only. If the two DCs map them to different device sizes,
// the transfer still stretches.
BOOL BitBlt(HDC dest, int x, int y, int width, int height, HDC source, int sx, int sy, DWORD rop) {
  return StretchBlt(dest, x, y, width, height, source, sx, sy, width, height, rop);
}

BOOL StretchBlt(HDC dest, int x, int y, int width, int height, HDC source, int sx, int sy, int source_width,
                int source_height, DWORD rop) {
  auto d = dc_of(dest);
  auto s = source ? dc_of(source) : nullptr;
  // A null source is accepted here, while a handle that fails to resolve is not. run_blit then
  // rejects the null only if the operation reads a source.
  if (!d || (source && !s)) return FALSE;
  blit_t b;
  b.dest = d.get();
  b.x = x, b.y = y, b.width = width, b.height = height;
  b.source = s.get();
  b.sx = sx, b.sy = sy, b.swidth = source_width, b.sheight = source_height;
  b.rop = rop;
  return run_blit(b);
}

BOOL MaskBlt(HDC dest, int x, int y, int width, int height, HDC source, int sx, int sy, HBITMAP mask, int mx,
             int my, DWORD rop) {
  auto d = dc_of(dest);
  auto s = source ? dc_of(source) : nullptr;
  auto m = mask ? get<bitmap_t>(mask) : nullptr;
  if (!d || (source && !s) || (mask && (!m || !m->mono()))) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  if (m) m->sync_in();
  blit_t b;
  b.dest = d.get();
  b.x = x, b.y = y, b.width = width, b.height = height;
  b.source = s.get();
  b.sx = sx, b.sy = sy, b.swidth = width, b.sheight = height;
  // Without a mask only the foreground operation applies, so the background byte is dropped.
  b.rop = m ? rop : (rop & 0xFFFFFF);
  b.mask = m.get();
  b.mx = mx, b.my = my;
  return run_blit(b);
}

BOOL PatBlt(HDC dc, int x, int y, int width, int height, DWORD rop) {
  auto d = dc_of(dc);
  if (!d) return FALSE;
  // A code that depends on a source is refused here, since PatBlt has none to give. The pattern
  // comes from the DC's own brush.
  if (rop_uses_source(rop)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  blit_t b;
  b.dest = d.get();
  b.x = x, b.y = y, b.width = width, b.height = height;
  b.rop = rop;
  return run_blit(b);
}

BOOL InvertRect(HDC dc, const RECT* rect) {
  auto d = dc_of(dc);
  if (!d || !rect) return FALSE;
  blit_t b;
  b.dest = d.get();
  // The sides are subtracted in 64 bits, as the difference of two extreme coordinates does not fit
  // an int.
  b.x = rect->left, b.y = rect->top, b.width = std::int64_t{rect->right} - rect->left;
  b.height = std::int64_t{rect->bottom} - rect->top;
  b.rop = DSTINVERT;
  return run_blit(b);
}

int FillRect(HDC dc, const RECT* rect, HBRUSH brush) {
  auto d = dc_of(dc);
  auto br = get<brush_t>(brush);
  if (!d || !rect || !br) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  // A null brush counts as success with nothing drawn.
  if (br->style == BS_NULL) return 1;
  blit_t b;
  b.dest = d.get();
  b.x = rect->left, b.y = rect->top, b.width = std::int64_t{rect->right} - rect->left;
  b.height = std::int64_t{rect->bottom} - rect->top;
  b.rop = PATCOPY;
  b.brush = br.get();
  // A rectangle with its sides reversed is not treated as empty: run_blit orders the corners and
  // fills the area between them.
  return run_blit(b);
}

int FrameRect(HDC dc, const RECT* rect, HBRUSH brush) {
  if (!rect) return 0;
  // Empty or reversed rectangles are stopped here, because FillRect would paint the edges built
  // from them.
  if (rect->right <= rect->left || rect->bottom <= rect->top) return 1;
  // Edges are one logical unit thick and overlap at the corners. That is harmless because FillRect
  // copies the brush without reading the destination.
  const RECT edges[4] = {{rect->left, rect->top, rect->right, rect->top + 1},
                         {rect->left, rect->bottom - 1, rect->right, rect->bottom},
                         {rect->left, rect->top, rect->left + 1, rect->bottom},
                         {rect->right - 1, rect->top, rect->right, rect->bottom}};
  for (const RECT& e : edges)
    if (!FillRect(dc, &e, brush)) return 0;
  return 1;
}

// Writes the colour directly, without the DC's ROP2. The return value is the colour stored, so a
// mono surface reports black or white, not the colour asked for.
COLORREF SetPixel(HDC dc, int x, int y, COLORREF color) {
  auto d = dc_of(dc);
  if (!d || !d->raster()) return CLR_INVALID;
  const POINT p = d->to_device(x, y);
  const RECT c = d->device_clip();
  // The clip's right and bottom are exclusive, and this test also keeps the address below inside
  // the clipped area.
  if (p.x < c.left || p.y < c.top || p.x >= c.right || p.y >= c.bottom) return CLR_INVALID;
  d->before_read();
  cairo_surface_flush(d->surface);
  auto* px = cairo_image_surface_get_data(d->surface);
  auto* word = reinterpret_cast<std::uint32_t*>(px + (p.y + d->origin.y) * cairo_image_surface_get_stride(d->surface)) +
               p.x + d->origin.x;
  const std::uint32_t v = to_pixel(color, d->mono());
  *word = (*word & 0xFF000000u) | v;
  cairo_surface_mark_dirty(d->surface);
  d->after_write();
  return from_pixel(v);
}

COLORREF GetPixel(HDC dc, int x, int y) {
  auto d = dc_of(dc);
  if (!d || !d->raster()) return CLR_INVALID;
  const POINT p = d->to_device(x, y);
  const RECT c = d->device_clip();
  if (p.x < c.left || p.y < c.top || p.x >= c.right || p.y >= c.bottom) return CLR_INVALID;
  d->before_read();
  cairo_surface_flush(d->surface);
  const auto* px = cairo_image_surface_get_data(d->surface);
  const auto word = reinterpret_cast<const std::uint32_t*>(px + (p.y + d->origin.y) *
                                                                   cairo_image_surface_get_stride(d->surface))[p.x + d->origin.x];
  return from_pixel(word);
}
