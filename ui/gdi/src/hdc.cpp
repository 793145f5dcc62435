/*
 * Wraps a GDI device context so that what is changed through it is put back when the wrapper ends.
 * select records each replaced object on a stack, the set_ methods remember the first previous
 * value, and the destructor undoes both before a window's context is released. The drawing methods
 * use whichever pen, brush and modes are current, and some, such as draw_text and draw_box, change
 * them for the rest of the wrapper's life. The font and brush constructors at the end create GDI
 * objects that they own.
 */
#include "gdi/hdc.h"

#include "plat/window.h"

#include <cmath>

namespace gdi {

namespace {

// Keeps the state from before the first change.
template <class V>
void keep_first(std::int64_t& saved, V previous) {
  // -1 stands for nothing saved yet. Later calls leave the value alone, so after black is changed
  // to red and then blue, black is what the destructor restores. The 64-bit type keeps a COLORREF
  // of 0xFFFFFFFF distinct from -1.
  if (saved == -1) saved = static_cast<std::int64_t>(previous);
}

}  // namespace

hdc_t::hdc_t(HWND window) : window_(window), dc_(GetDC(window)) {}
hdc_t::hdc_t(HDC dc) : dc_(dc) {}
// Shares only the handle. Selections and saved modes stay with the original, which remains
// responsible for undoing them.
hdc_t::hdc_t(const hdc_t& other) : dc_(other.dc_) {}

hdc_t::~hdc_t() {
  // Undone newest first, since each entry holds the object that was current before it. With pens A
  // and then B selected, the first pass puts A back and deletes B, the second puts the initial pen
  // back and deletes A. Deleting has to follow deselecting, as GDI does not delete a pen or brush
  // still in use.
  while (!selections_.empty()) {
    const saved_selection_t& top = selections_.back();
    HGDIOBJ ours = SelectObject(dc_, top.previous);
    if (top.owns && ours) DeleteObject(ours);
    selections_.pop_back();
  }
  if (saved_rop_ != -1) SetROP2(dc_, static_cast<int>(saved_rop_));
  if (saved_bk_ != -1) SetBkColor(dc_, static_cast<COLORREF>(saved_bk_));
  if (saved_text_ != -1) SetTextColor(dc_, static_cast<COLORREF>(saved_text_));
  if (saved_bk_mode_ != -1) SetBkMode(dc_, static_cast<int>(saved_bk_mode_));
  if (saved_stretch_ != -1) SetStretchBltMode(dc_, static_cast<int>(saved_stretch_));
  if (window_) ReleaseDC(window_, dc_);
}

void hdc_t::select(object_t& object) {
  const bool owns = object.owns();
  // Ownership moves to the selection stack, so the caller's holder is null afterwards and cannot
  // be selected a second time.
  HGDIOBJ handle = object.release();
  selections_.push_back({SelectObject(dc_, handle), owns});
}

int hdc_t::set_rop2(int value) {
  const int previous = SetROP2(dc_, value);
  keep_first(saved_rop_, previous);
  return previous;
}

COLORREF hdc_t::set_text_color(COLORREF value) {
  const COLORREF previous = SetTextColor(dc_, value);
  keep_first(saved_text_, previous);
  return previous;
}

COLORREF hdc_t::set_bk_color(COLORREF value) {
  const COLORREF previous = SetBkColor(dc_, value);
  keep_first(saved_bk_, previous);
  return previous;
}

int hdc_t::set_bk_mode(int value) {
  const int previous = SetBkMode(dc_, value);
  keep_first(saved_bk_mode_, previous);
  return previous;
}

int hdc_t::set_stretch_blt_mode(int value) {
  const int previous = SetStretchBltMode(dc_, value);
  keep_first(saved_stretch_, previous);
  return previous;
}

void hdc_t::rectangle(int left, int top, int right, int bottom) {
  Rectangle(dc_, left, top, right, bottom);
}

void hdc_t::ellipse(int left, int top, int right, int bottom) {
  Ellipse(dc_, left, top, right, bottom);
}

void hdc_t::round_rect(int left, int top, int right, int bottom, int corner_width,
                       int corner_height) {
  RoundRect(dc_, left, top, right, bottom, corner_width, corner_height);
}

void hdc_t::invert_rect(const RECT& rect) { InvertRect(dc_, &rect); }
void hdc_t::move_to(POINT point) { MoveToEx(dc_, point.x, point.y, nullptr); }
void hdc_t::line_to(POINT point) { LineTo(dc_, point.x, point.y); }

void hdc_t::poly_bezier(const POINT* points, int count) {
  // One curve takes four points, so shorter input draws nothing; the signed test also stops a
  // negative count before the cast.
  if (count > 3) PolyBezier(dc_, points, static_cast<DWORD>(count));
}

void hdc_t::poly_bezier(const std::vector<POINT>& points) {
  if (points.size() >= 4) PolyBezier(dc_, points.data(), static_cast<DWORD>(points.size()));
}

void hdc_t::polygon(const std::vector<POINT>& points) {
  if (points.size() >= 2) Polygon(dc_, points.data(), static_cast<int>(points.size()));
}

void hdc_t::fill_bezier_path(const std::vector<POINT>& points) {
  // Between BeginPath and EndPath the curves are recorded, not drawn. StrokeAndFillPath then
  // closes open figures and paints them with the current pen and brush.
  BeginPath(dc_);
  poly_bezier(points);
  EndPath(dc_);
  StrokeAndFillPath(dc_);
}

void hdc_t::bit_blt(const hdc_t& source, int left, int top, int right, int bottom, POINT from,
                    DWORD rop) {
  BitBlt(dc_, left, top, right - left, bottom - top, source.dc_, from.x, from.y, rop);
}

void hdc_t::mask_blt(const hdc_t& source, int left, int top, int right, int bottom, POINT from,
                     HBITMAP mask, POINT mask_from, DWORD rop) {
  MaskBlt(dc_, left, top, right - left, bottom - top, source.dc_, from.x, from.y, mask,
          mask_from.x, mask_from.y, rop);
}

int hdc_t::draw_text(const std::string& text, const RECT& rect, int align) {
  set_bk_mode(TRANSPARENT);
  RECT measured = rect;
  // First pass only measures: it wraps at the rectangle's width and leaves the size of the text in
  // measured.
  DrawTextA(dc_, text.c_str(), -1, &measured, DT_NOPREFIX | DT_CALCRECT | DT_WORDBREAK);
  const int w = measured.right - measured.left;
  const int h = measured.bottom - measured.top;

  RECT out = rect;
  UINT format = 0;
  // Bit 1 centres across and wins over bit 2, right; bit 4 centres down and wins over bit 8,
  // bottom. Text 40 wide in a rectangle from 0 to 100 gets an inset of 30 and is drawn from 30 to
  // 70.
  if (align & 1) {
    const int in = ((rect.right - rect.left) - w) / 2;
    out.left = rect.left + in;
    out.right = rect.right - in;
    format = DT_CENTER;
  } else if (align & 2) {
    out.left = rect.right - w;
    format = DT_RIGHT;
  } else {
    out.right = rect.left + w;
  }
  // The box itself has to carry the vertical position, because DrawText honours DT_VCENTER and
  // DT_BOTTOM only for single-line text. Text taller than the rectangle gives a negative inset and
  // sticks out evenly above and below.
  if (align & 4) {
    const int in = ((rect.bottom - rect.top) - h) / 2;
    out.top = rect.top + in;
    out.bottom = rect.bottom - in;
    format |= DT_VCENTER;
  } else if (align & 8) {
    out.top = rect.bottom - h;
    format |= DT_BOTTOM;
  } else {
    out.bottom = rect.top + h;
  }
  return DrawTextA(dc_, text.c_str(), -1, &out, format | DT_NOPREFIX | DT_WORDBREAK);
}

void hdc_t::draw_bitmap(const bitmap_t& bitmap, const RECT& rect) {
  bitmap.stretch_to(*this, rect.left, rect.top, rect.right, rect.bottom);
}

void hdc_t::draw_gear(const RECT& rect, double ratio, unsigned count, double start_angle) {
  if (count == 0) return;  // no teeth, no outline
  const int hx = (rect.right - rect.left) / 2;
  const int hy = (rect.bottom - rect.top) / 2;
  const double cx = rect.left + hx, cy = rect.top + hy;
  const double ix = hx * ratio, iy = hy * ratio;
  const double step = 3.14159 / count;
  const double flank = 0.2 * step;
  // Centres a gap on start_angle. For count 8 a step is about 0.393 and a flank 0.079, so the
  // first point lies about 0.157 further on.
  double angle = start_angle + (step - flank) / 2;
  std::vector<POINT> points;
  points.reserve(4 * static_cast<std::size_t>(count));
  auto at = [&](double rx, double ry, double phi) {
    // The cast drops the fraction, unlike dc_t::star_points, which rounds, so the two can differ
    // by a pixel.
    points.push_back({static_cast<LONG>(cx + rx * std::sin(phi)),
                      static_cast<LONG>(cy + ry * std::cos(phi))});
  };
  for (unsigned i = 0; i < count; ++i) {
    at(ix, iy, angle);
    at(hx, hy, angle + flank);
    at(hx, hy, angle + step);
    at(ix, iy, angle + step + flank);
    angle += 2 * step;
  }
  Polygon(dc_, points.data(), static_cast<int>(points.size()));
}

void hdc_t::draw_box(const RECT& rect, int flags, int width) {
  // With a null pen Rectangle paints only the interior with the current brush, leaving the edges
  // to the lines below.
  object_t null_pen = object_t::create_pen(PS_NULL, 0, 0);
  select(null_pen);
  rectangle(rect.left, rect.top, rect.right, rect.bottom);

  const COLORREF white = 0xFFFFFF, black = 0;
  // Bit 4 makes the left and top edges white and the other two black; bit 8 alone gives the
  // reverse. A pen that is not selected is deleted by its holder on return.
  object_t pen_a = object_t::create_pen(PS_SOLID, width, (flags & 4) ? white : black);
  object_t pen_b = object_t::create_pen(PS_SOLID, width, (flags & 4) ? black : white);
  const bool shaded = (flags & (4 | 8)) != 0;
  if (flags & 1) {
    if (shaded) select(pen_a);
    // LineTo leaves out its end point, so starting at bottom - 1 and running to right covers
    // exactly the rectangle's pixels.
    move_to({rect.left, rect.bottom - 1});
    line_to({rect.left, rect.top});
    line_to({rect.right, rect.top});
  }
  if (flags & 2) {
    if (shaded) select(pen_b);
    move_to({rect.right - 1, rect.top});
    line_to({rect.right - 1, rect.bottom - 1});
    line_to({rect.left, rect.bottom - 1});
  }
}

// ---- owned objects

font_t::font_t(const std::string& face, int size) {
  LOGFONTA font{};
  // A negative height asks for the size of the characters themselves, without the internal leading
  // that a positive one includes.
  font.lfHeight = -size;
  font.lfWeight = FW_NORMAL;
  font.lfCharSet = ANSI_CHARSET;
  font.lfOutPrecision = OUT_TT_PRECIS;
  font.lfClipPrecision = CLIP_DEFAULT_PRECIS;
  font.lfQuality = PROOF_QUALITY;
  font.lfPitchAndFamily = DEFAULT_PITCH;
  // At most 31 characters are copied, and the zeroed structure supplies the terminator.
  face.copy(font.lfFaceName, sizeof font.lfFaceName - 1);
  handle_ = CreateFontIndirectA(&font);
  owns_ = true;
}

pattern_brush_t::pattern_brush_t(const WORD (&rows)[8]) {
  // Rows of a one-bit bitmap are aligned to 16 bits, so each 8-pixel row takes one WORD.
  HBITMAP pattern = CreateBitmap(8, 8, 1, 1, rows);
  handle_ = CreatePatternBrush(pattern);
  owns_ = true;
  // The brush does not depend on the bitmap once created, so it can go at once.
  DeleteObject(pattern);
}

}  // namespace gdi
