// GDI+ objects without pixels: start-up, encoders, matrices, brushes, pens, font families, fonts,
// string formats and paths; and the UTF-16 conversions.
#include "gdi_text.h"
#include "plat/gdiplus.h"
#include "plat/text.h"

#include <fontconfig/fontconfig.h>

#include <cairo.h>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace plat::gdiplus {

// Keeps the settings of drawing objects and turns them into cairo state only when something is
// drawn: brushes and pens through set_source, paths through build, which replays a recorded list
// of elements. Matrices are six numbers combined in a chosen order. Fonts keep a UTF-8 family
// name, checked against the alias table and fontconfig, plus a size that pixel_size converts from
// its unit. Text is UTF-16 at the interface and UTF-8 inside, with widen and narrow converting
// between them. Many of the methods answer with a Status, while constructors leave their errors in
// status_.
std::u16string widen(const std::string& s) {
  std::u16string out;
  for (size_t i = 0; i < s.size();) {
    const unsigned char c = static_cast<unsigned char>(s[i]);
    // A byte that starts no sequence, or a sequence cut off by the end of the string, becomes one
    // U+FFFD and uses up one byte. The two bytes E2 82 alone therefore give two replacement
    // characters.
    char32_t cp = 0xFFFD;
    size_t n = 1;
    // The leading bits give the length: 110 for two bytes, 1110 for three, 11110 for four. C3 A9
    // has C3 >> 5 = 6 and yields (3 << 6) | 0x29 = U+00E9.
    if (c < 0x80) cp = c;
    else if ((c >> 5) == 6 && i + 1 < s.size()) cp = ((c & 0x1F) << 6) | (s[i + 1] & 0x3F), n = 2;
    else if ((c >> 4) == 14 && i + 2 < s.size()) cp = ((c & 0x0F) << 12) | ((s[i + 1] & 0x3F) << 6) | (s[i + 2] & 0x3F), n = 3;
    else if ((c >> 3) == 30 && i + 3 < s.size())
      cp = ((c & 0x07) << 18) | ((s[i + 1] & 0x3F) << 12) | ((s[i + 2] & 0x3F) << 6) | (s[i + 3] & 0x3F), n = 4;
    i += n;
    if (cp >= 0x10000) {
      // Characters above U+FFFF need a surrogate pair. U+1F600 leaves 0xF600, whose upper bits
      // 0x3D give D83D and whose lower ten bits 0x200 give DE00.
      cp -= 0x10000;
      out += static_cast<char16_t>(0xD800 + (cp >> 10));
      out += static_cast<char16_t>(0xDC00 + (cp & 0x3FF));
    } else {
      out += static_cast<char16_t>(cp);
    }
  }
  return out;
}

// Null text gives an empty string. A negative length means the text ends at its first zero; with
// any other length exactly that many units are converted, zeros included.
std::string narrow(const WCHAR* text, int length) {
  std::string out;
  if (!text) return out;
  if (length < 0) {
    length = 0;
    while (text[length]) ++length;
  }
  for (int i = 0; i < length; ++i) {
    char32_t cp = text[i];
    // Both halves must lie within length, so a pair cut by the limit counts as a lone surrogate.
    // D83D DE00 gives 0x10000 + 0xF400 + 0x200 = U+1F600.
    if (cp >= 0xD800 && cp < 0xDC00 && i + 1 < length && text[i + 1] >= 0xDC00 && text[i + 1] < 0xE000) {
      cp = 0x10000 + ((cp - 0xD800) << 10) + (text[i + 1] - 0xDC00);
      ++i;
    } else if (cp >= 0xD800 && cp < 0xE000) {
      cp = 0xFFFD;  // a lone surrogate
    }
    plat::append_utf8(out, cp);
  }
  return out;
}

}  // namespace plat::gdiplus

namespace Gdiplus {

using plat::gdiplus::narrow;

Status GdiplusStartup(ULONG_PTR* token, const GdiplusStartupInput* input, GdiplusStartupOutput*) {
  if (!token || !input) return InvalidParameter;
  // Only version 1 of the interface is accepted, and a refused call leaves the token unset.
  if (input->GdiplusVersion != 1) return UnsupportedGdiplusVersion;
  plat::gdi::install_font_aliases();
  *token = 1;
  return Ok;
}

// Nothing is released here: startup hands out the same constant token each time and keeps no
// record of it.
void GdiplusShutdown(ULONG_PTR) {}

namespace {

// The encoders' class identifiers are the system's own values, which callers may compare.
constexpr CLSID bmp_encoder{0x557CF400, 0x1A04, 0x11D3, {0x9A, 0x73, 0x00, 0x00, 0xF8, 0x1E, 0xF3, 0x2E}};
constexpr CLSID png_encoder{0x557CF406, 0x1A04, 0x11D3, {0x9A, 0x73, 0x00, 0x00, 0xF8, 0x1E, 0xF3, 0x2E}};

// The table is static and its strings are literals, so the pointers inside copied entries stay
// valid for the life of the program.
const ImageCodecInfo* encoders(UINT* count) {
  static const ImageCodecInfo table[] = {
      {bmp_encoder, {}, u"Built-in BMP Codec", nullptr, u"BMP", u"*.BMP;*.DIB;*.RLE", u"image/bmp", 0, 1, 0, 0, nullptr, nullptr},
      {png_encoder, {}, u"Built-in PNG Codec", nullptr, u"PNG", u"*.PNG", u"image/png", 0, 1, 0, 0, nullptr, nullptr},
  };
  *count = 2;
  return table;
}

}  // namespace

// Defined outside the unnamed namespace because gdiplus_image.cpp declares and calls both tests;
// internal linkage would break the link.
bool is_png_encoder(const CLSID& c) { return c == png_encoder; }
bool is_bmp_encoder(const CLSID& c) { return c == bmp_encoder; }

// The first of two steps: the caller allocates the size given here and then passes the same count
// and size to GetImageEncoders.
Status GetImageEncodersSize(UINT* count, UINT* size) {
  if (!count || !size) return InvalidParameter;
  encoders(count);
  *size = *count * sizeof(ImageCodecInfo);
  return Ok;
}

Status GetImageEncoders(UINT count, UINT size, ImageCodecInfo* out) {
  UINT n = 0;
  const ImageCodecInfo* table = encoders(&n);
  // A larger buffer than needed is accepted. A null out is reported with the same status as a
  // short buffer.
  if (!out || count < n || size < n * sizeof(ImageCodecInfo)) return InsufficientBuffer;
  std::copy(table, table + n, out);
  return Ok;
}

// ---- Matrix ----

namespace {

// Points are row vectors, so the product applies a first and b second. The result is built in r
// because Multiply passes m_ both as an operand and as out; writing directly would overwrite
// values still to be read.
void multiply(const REAL* a, const REAL* b, REAL* out) {  // a then b
  const REAL r[6] = {a[0] * b[0] + a[1] * b[2],        a[0] * b[1] + a[1] * b[3],
                     a[2] * b[0] + a[3] * b[2],        a[2] * b[1] + a[3] * b[3],
                     a[4] * b[0] + a[5] * b[2] + b[4], a[4] * b[1] + a[5] * b[3] + b[5]};
  std::copy(r, r + 6, out);
}

}  // namespace

Status Matrix::Multiply(const Matrix* other, MatrixOrder order) {
  if (!other) return InvalidParameter;
  // Prepend makes the other matrix act first. With a translation by 10 held here and a scale by 2
  // given, x = 1 goes to 1 * 2 + 10 = 12; appended, it goes to (1 + 10) * 2 = 22.
  if (order == MatrixOrderPrepend) multiply(other->m_, m_, m_);
  else multiply(m_, other->m_, m_);
  return Ok;
}
Status Matrix::Translate(REAL dx, REAL dy, MatrixOrder order) {
  const Matrix t(1, 0, 0, 1, dx, dy);
  return Multiply(&t, order);
}
Status Matrix::Scale(REAL sx, REAL sy, MatrixOrder order) {
  const Matrix t(sx, 0, 0, sy, 0, 0);
  return Multiply(&t, order);
}
Status Matrix::Rotate(REAL degrees, MatrixOrder order) {
  const double r = degrees * M_PI / 180.0;
  // Positive angles turn the x axis towards the y axis: 90 degrees takes (1, 0) to (0, 1), which
  // is clockwise when y points down.
  const Matrix t(static_cast<REAL>(std::cos(r)), static_cast<REAL>(std::sin(r)), static_cast<REAL>(-std::sin(r)),
                 static_cast<REAL>(std::cos(r)), 0, 0);
  return Multiply(&t, order);
}
Status Matrix::Reset() {
  *this = Matrix();
  return Ok;
}
Status Matrix::GetElements(REAL* out) const {
  if (!out) return InvalidParameter;
  std::copy(m_, m_ + 6, out);
  return Ok;
}
Status Matrix::TransformPoints(PointF* points, INT count) const {
  if (!points || count < 0) return InvalidParameter;
  for (INT i = 0; i < count; ++i) {
    // Both coordinates are saved first, since the new Y depends on the old X.
    const REAL x = points[i].X, y = points[i].Y;
    points[i].X = x * m_[0] + y * m_[2] + m_[4];
    points[i].Y = x * m_[1] + y * m_[3] + m_[5];
  }
  return Ok;
}
// The comparison is exact, so a matrix that returns to its start through rotations may fail it
// because of rounding.
BOOL Matrix::IsIdentity() const {
  return m_[0] == 1 && m_[1] == 0 && m_[2] == 0 && m_[3] == 1 && m_[4] == 0 && m_[5] == 0;
}

// ---- brushes and pens ----

namespace {

void set_colour(cairo_t* cr, const Color& c) {
  cairo_set_source_rgba(cr, c.GetR() / 255.0, c.GetG() / 255.0, c.GetB() / 255.0, c.GetA() / 255.0);
}

// Cairo has a single mirrored mode, so every wrap mode other than clamp and tile gets the same
// reflection.
cairo_extend_t extend_of(WrapMode m) { return m == WrapModeClamp ? CAIRO_EXTEND_PAD : m == WrapModeTile ? CAIRO_EXTEND_REPEAT : CAIRO_EXTEND_REFLECT; }

}  // namespace

Brush::~Brush() = default;

Status SolidBrush::GetColor(Color* color) const {
  if (!color) return status_ = InvalidParameter;
  *color = color_;
  return Ok;
}
Status SolidBrush::SetColor(const Color& color) {
  color_ = color;
  return Ok;
}
void SolidBrush::set_source(cairo_t* cr) const { set_colour(cr, color_); }

void LinearGradientBrush::build(double x1, double y1, double x2, double y2, const Color& c1, const Color& c2) {
  pattern_ = cairo_pattern_create_linear(x1, y1, x2, y2);
  cairo_pattern_add_color_stop_rgba(pattern_, 0, c1.GetR() / 255.0, c1.GetG() / 255.0, c1.GetB() / 255.0, c1.GetA() / 255.0);
  cairo_pattern_add_color_stop_rgba(pattern_, 1, c2.GetR() / 255.0, c2.GetG() / 255.0, c2.GetB() / 255.0, c2.GetA() / 255.0);
  cairo_pattern_set_extend(pattern_, extend_of(wrap_));
  // Coinciding end points are reported, but only after the pattern exists, so SetWrapMode and
  // set_source still have one to work with.
  if (x1 == x2 && y1 == y2) status_ = InvalidParameter;
}
LinearGradientBrush::LinearGradientBrush(const Point& p1, const Point& p2, const Color& c1, const Color& c2) {
  build(p1.X, p1.Y, p2.X, p2.Y, c1, c2);
}
LinearGradientBrush::LinearGradientBrush(const PointF& p1, const PointF& p2, const Color& c1, const Color& c2) {
  build(p1.X, p1.Y, p2.X, p2.Y, c1, c2);
}
LinearGradientBrush::LinearGradientBrush(const Rect& r, const Color& c1, const Color& c2, LinearGradientMode mode)
    : LinearGradientBrush(RectF(static_cast<REAL>(r.X), static_cast<REAL>(r.Y), static_cast<REAL>(r.Width),
                                static_cast<REAL>(r.Height)),
                          c1, c2, mode) {}
// The mode picks the line along which the colours change; an unlisted mode runs left to right.
// Only that line has to have length: a vertical gradient with zero width is accepted, one with
// zero height sets InvalidParameter.
LinearGradientBrush::LinearGradientBrush(const RectF& r, const Color& c1, const Color& c2, LinearGradientMode mode) {
  switch (mode) {
    case LinearGradientModeVertical: build(r.X, r.Y, r.X, r.Y + r.Height, c1, c2); break;
    case LinearGradientModeForwardDiagonal: build(r.X, r.Y, r.X + r.Width, r.Y + r.Height, c1, c2); break;
    case LinearGradientModeBackwardDiagonal: build(r.X + r.Width, r.Y, r.X, r.Y + r.Height, c1, c2); break;
    default: build(r.X, r.Y, r.X + r.Width, r.Y, c1, c2); break;
  }
}
LinearGradientBrush::~LinearGradientBrush() {
  if (pattern_) cairo_pattern_destroy(pattern_);
}
Status LinearGradientBrush::SetWrapMode(WrapMode mode) {
  wrap_ = mode;
  cairo_pattern_set_extend(pattern_, extend_of(mode));
  return Ok;
}
void LinearGradientBrush::set_source(cairo_t* cr) const { cairo_set_source(cr, pattern_); }

TextureBrush::TextureBrush(Image* image, WrapMode mode) : wrap_(mode) {
  if (!image || !image->surface()) {
    status_ = InvalidParameter;
    return;
  }
  // Takes a reference and not a copy. The image may be destroyed before the brush, and changes
  // made to its pixels in the meantime show in the texture.
  surface_ = cairo_surface_reference(image->surface());
}
TextureBrush::~TextureBrush() {
  if (surface_) cairo_surface_destroy(surface_);
}
// Only recorded here; set_source applies it the next time the brush is used.
Status TextureBrush::SetWrapMode(WrapMode mode) {
  wrap_ = mode;
  return Ok;
}
void TextureBrush::set_source(cairo_t* cr) const {
  if (!surface_) return;
  // The texture's origin is the world origin.
  cairo_set_source_surface(cr, surface_, 0, 0);
  // cairo_set_source_surface creates a new pattern with the default extend mode on each call, so
  // the wrap mode has to be set again every time.
  cairo_pattern_set_extend(cairo_get_source(cr), extend_of(wrap_));
}

// The pen stores the pointer only, so the brush must outlive the pen or be replaced through
// SetColor.
Pen::Pen(const Brush* brush, REAL width) : brush_(brush), width_(width) {
  if (!brush) status_ = InvalidParameter;
}
Status Pen::SetWidth(REAL width) {
  width_ = width;
  return Ok;
}
Status Pen::SetColor(const Color& color) {
  color_ = color;
  // set_source prefers the brush, so the new colour would have no effect while one was still
  // attached.
  brush_ = nullptr;
  return Ok;
}
Status Pen::GetColor(Color* color) const {
  if (!color) return InvalidParameter;
  *color = color_;
  return Ok;
}
Status Pen::SetAlignment(PenAlignment alignment) {
  alignment_ = alignment;
  return Ok;
}
void Pen::set_source(cairo_t* cr) const {
  if (brush_) brush_->set_source(cr);
  else set_colour(cr, color_);
}

// ---- fonts ----

namespace {

// An alias counts as installed without asking fontconfig. For other names FcFontList is used
// because it returns only fonts that match the family, whereas a font match would return the
// nearest substitute.
bool family_installed(const std::string& name) {
  if (plat::gdi::alias_of(name.c_str())) return true;
  plat::gdi::install_font_aliases();
  FcPattern* pattern = FcPatternCreate();
  FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(name.c_str()));
  FcObjectSet* objects = FcObjectSetBuild(FC_FAMILY, nullptr);
  FcFontSet* set = FcFontList(nullptr, pattern, objects);
  const bool found = set && set->nfont > 0;
  if (set) FcFontSetDestroy(set);
  FcObjectSetDestroy(objects);
  FcPatternDestroy(pattern);
  return found;
}

}  // namespace

FontFamily::FontFamily(const WCHAR* name, const FontCollection*) {
  name_ = narrow(name);
  available_ = !name_.empty() && family_installed(name_);
  if (!available_) status_ = FontFamilyNotFound;
}

// Built on first use and shared by all callers, who must not delete it. The same holds for the two
// families below.
const FontFamily* FontFamily::GenericSansSerif() {
  static const FontFamily f(u"Microsoft Sans Serif");
  return &f;
}
const FontFamily* FontFamily::GenericSerif() {
  static const FontFamily f(u"Times New Roman");
  return &f;
}
const FontFamily* FontFamily::GenericMonospace() {
  static const FontFamily f(u"Courier New");
  return &f;
}

Status FontFamily::GetFamilyName(WCHAR name[LF_FACESIZE_W], LANGID) const {
  if (!name) return InvalidParameter;
  const std::u16string w = plat::gdiplus::widen(name_);
  // Longer names are cut so that the terminating zero still fits in the LF_FACESIZE_W units.
  const size_t n = std::min<size_t>(w.size(), LF_FACESIZE_W - 1);
  std::copy(w.begin(), w.begin() + static_cast<std::ptrdiff_t>(n), name);
  name[n] = 0;
  return Ok;
}

FontFamily* FontFamily::Clone() const { return new FontFamily(*this); }

Font::Font(const WCHAR* family, REAL size, INT style, Unit unit, const FontCollection*)
    : family_(narrow(family)), size_(size), style_(style), unit_(unit) {
  // A family that is not installed falls back to the generic sans serif.
  if (family_.empty() || !family_installed(family_)) family_ = FontFamily::GenericSansSerif()->name();
  if (size <= 0 || unit == UnitDisplay) status_ = InvalidParameter;
}

// Unlike the constructor taking a name, a missing family is an error here. The fallback name is
// still stored, so family_ is never left empty by it.
Font::Font(const FontFamily* family, REAL size, INT style, Unit unit) : size_(size), style_(style), unit_(unit) {
  if (!family || !family->IsAvailable()) {
    status_ = InvalidParameter;
    family_ = FontFamily::GenericSansSerif()->name();
  } else {
    family_ = family->name();
  }
  if (size <= 0) status_ = InvalidParameter;
}

Font::Font(HDC, const LOGFONTA* log) : unit_(UnitPixel) { from_log(log); }

Font::Font(HDC, HFONT font) : unit_(UnitPixel) {
  LOGFONTA log{};
  // GetObjectA returns the number of bytes it stored. Anything but a full LOGFONTA is passed on as
  // null, which from_log turns into InvalidParameter.
  from_log(GetObjectA(font, sizeof log, &log) == static_cast<int>(sizeof log) ? &log : nullptr);
}

void Font::from_log(const LOGFONTA* log) {
  if (!log) {
    status_ = InvalidParameter;
    family_ = "MS Shell Dlg";
    return;
  }
  // The name may fill its array without a terminator, so its length is bounded by LF_FACESIZE. An
  // empty name selects the default dialog face.
  family_ = log->lfFaceName[0] ? std::string(log->lfFaceName, strnlen(log->lfFaceName, LF_FACESIZE)) : "MS Shell Dlg";
  // The sign of the height is dropped, so -16 and 16 both give size 16, and 0 gives 12. The unit
  // is pixels, as both calling constructors set it.
  size_ = static_cast<REAL>(log->lfHeight ? std::abs(log->lfHeight) : 12);
  // Weights are reduced to two: FW_BOLD and above become bold, and anything lighter becomes
  // regular.
  style_ = (log->lfWeight >= FW_BOLD ? FontStyleBold : 0) | (log->lfItalic ? FontStyleItalic : 0) |
           (log->lfUnderline ? FontStyleUnderline : 0) | (log->lfStrikeOut ? FontStyleStrikeout : 0);
}

Status Font::GetFamily(FontFamily* family) const {
  if (!family) return InvalidParameter;
  *family = FontFamily(plat::gdiplus::widen(family_).c_str());
  return Ok;
}

Font* Font::Clone() const {
  auto* f = new Font(plat::gdiplus::widen(family_).c_str(), size_, style_, unit_);
  // The constructor swaps a family that is not installed for the generic one, but fonts made from
  // a LOGFONT keep their name unchecked. Restoring it keeps the copy equal to the original.
  f->family_ = family_;
  return f;
}

double Font::pixel_size() const {
  switch (unit_) {
    case UnitPoint: return size_ * 96.0 / 72.0;
    case UnitInch: return size_ * 96.0;
    case UnitDocument: return size_ * 96.0 / 300.0;
    case UnitMillimeter: return size_ * 96.0 / 25.4;
    default: return size_;  // world and pixel units
  }
}

// ---- string formats ----

Status StringFormat::SetAlignment(StringAlignment a) {
  align_ = a;
  return Ok;
}
Status StringFormat::SetLineAlignment(StringAlignment a) {
  line_align_ = a;
  return Ok;
}
Status StringFormat::SetFormatFlags(INT flags) {
  flags_ = flags;
  return Ok;
}
Status StringFormat::SetTrimming(StringTrimming trimming) {
  trimming_ = trimming;
  return Ok;
}
const StringFormat* StringFormat::GenericDefault() {
  static const StringFormat f;
  return &f;
}
const StringFormat* StringFormat::GenericTypographic() {
  // The lambda sets the private fields once, on first use; afterwards the shared object is
  // constant.
  static const StringFormat f = [] {
    StringFormat s(StringFormatFlagsNoClip);
    s.typographic_ = true;
    s.trimming_ = StringTrimmingNone;
    return s;
  }();
  return &f;
}

// ---- paths ----

void GraphicsPath::line_to(double x, double y) {
  // The first point of a figure becomes a move and later ones become lines. Two AddLine calls in a
  // row therefore give a move and three lines, the middle one joining the end of the first to the
  // start of the second.
  if (!figure_open_) {
    elements_.push_back({op_t::move, {x, y}});
    figure_open_ = true;
  } else {
    elements_.push_back({op_t::line, {x, y}});
  }
}

Status GraphicsPath::AddLine(INT x1, INT y1, INT x2, INT y2) {
  return AddLine(static_cast<REAL>(x1), static_cast<REAL>(y1), static_cast<REAL>(x2), static_cast<REAL>(y2));
}
Status GraphicsPath::AddLine(REAL x1, REAL y1, REAL x2, REAL y2) {
  line_to(x1, y1);
  line_to(x2, y2);
  return Ok;
}
Status GraphicsPath::AddLines(const Point* p, INT n) {
  if (!p || n < 2) return status_ = InvalidParameter;
  for (INT i = 0; i < n; ++i) line_to(p[i].X, p[i].Y);
  return Ok;
}
Status GraphicsPath::AddLines(const PointF* p, INT n) {
  if (!p || n < 2) return status_ = InvalidParameter;
  for (INT i = 0; i < n; ++i) line_to(p[i].X, p[i].Y);
  return Ok;
}
Status GraphicsPath::AddBezier(const Point& p1, const Point& p2, const Point& p3, const Point& p4) {
  const Point pts[] = {p1, p2, p3, p4};
  return AddBeziers(pts, 4);
}
Status GraphicsPath::AddBeziers(const Point* p, INT n) {
  // A chain has one start point and three more per curve, so 4, 7 or 10 points are valid. Each
  // curve starts where the previous one ended.
  if (!p || n < 4 || (n - 1) % 3) return status_ = InvalidParameter;
  line_to(p[0].X, p[0].Y);
  for (INT i = 1; i + 2 < n; i += 3)
    elements_.push_back({op_t::curve, {double(p[i].X), double(p[i].Y), double(p[i + 1].X), double(p[i + 1].Y),
                                       double(p[i + 2].X), double(p[i + 2].Y)}});
  return Ok;
}
Status GraphicsPath::AddBeziers(const PointF* p, INT n) {
  if (!p || n < 4 || (n - 1) % 3) return status_ = InvalidParameter;
  line_to(p[0].X, p[0].Y);
  for (INT i = 1; i + 2 < n; i += 3)
    elements_.push_back({op_t::curve, {p[i].X, p[i].Y, p[i + 1].X, p[i + 1].Y, p[i + 2].X, p[i + 2].Y}});
  return Ok;
}
Status GraphicsPath::AddPolygon(const Point* p, INT n) {
  if (!p || n < 3) return status_ = InvalidParameter;
  // Without this the first corner would be joined by a line to whatever figure was still open.
  StartFigure();
  for (INT i = 0; i < n; ++i) line_to(p[i].X, p[i].Y);
  return CloseFigure();
}
Status GraphicsPath::AddPolygon(const PointF* p, INT n) {
  if (!p || n < 3) return status_ = InvalidParameter;
  StartFigure();
  for (INT i = 0; i < n; ++i) line_to(p[i].X, p[i].Y);
  return CloseFigure();
}
Status GraphicsPath::AddRectangle(const Rect& r) {
  return AddRectangle(RectF(static_cast<REAL>(r.X), static_cast<REAL>(r.Y), static_cast<REAL>(r.Width), static_cast<REAL>(r.Height)));
}
Status GraphicsPath::AddRectangle(const RectF& r) {
  // A rectangle is a complete element of its own. The open figure ends without being closed, and
  // the next line starts a new one.
  figure_open_ = false;
  elements_.push_back({op_t::rect, {r.X, r.Y, r.Width, r.Height}});
  return Ok;
}
Status GraphicsPath::AddEllipse(const Rect& r) {
  return AddEllipse(RectF(static_cast<REAL>(r.X), static_cast<REAL>(r.Y), static_cast<REAL>(r.Width), static_cast<REAL>(r.Height)));
}
Status GraphicsPath::AddEllipse(const RectF& r) {
  figure_open_ = false;
  elements_.push_back({op_t::ellipse, {r.X, r.Y, r.Width, r.Height}});
  return Ok;
}
Status GraphicsPath::StartFigure() {
  figure_open_ = false;
  return Ok;
}
Status GraphicsPath::CloseFigure() {
  // With no open figure nothing is added, so a repeated call is harmless.
  if (figure_open_) elements_.push_back({op_t::close, {}});
  figure_open_ = false;
  return Ok;
}
// Empties the path but leaves the fill mode as it was set.
Status GraphicsPath::Reset() {
  elements_.clear();
  figure_open_ = false;
  return Ok;
}
Status GraphicsPath::SetFillMode(FillMode mode) {
  fill_mode_ = mode;
  return Ok;
}
INT GraphicsPath::GetPointCount() const {
  INT n = 0;
  // An ellipse counts as four curves, 1 + 4 * 3 = 13 points, and a close adds none. A triangle
  // from AddPolygon is one move and two lines, so 3.
  for (const auto& e : elements_) n += e.op == op_t::curve ? 3 : e.op == op_t::rect ? 4 : e.op == op_t::ellipse ? 13 : e.op == op_t::close ? 0 : 1;
  return n;
}

// Replays the elements in the order they were added, into a temporary path that is emitted as a
// whole for filling or stroking. fill_mode_ plays no part here.
void GraphicsPath::build(cairo_t* cr, bool fill) const {
  plat::gdi::path_t path;
  for (const auto& e : elements_) {
    const double* v = e.v;
    switch (e.op) {
      case op_t::move: path.move_to(v[0], v[1]); break;
      case op_t::line: path.line_to(v[0], v[1]); break;
      case op_t::curve: path.curve_to(v[0], v[1], v[2], v[3], v[4], v[5]); break;
      case op_t::close: path.close(); break;
      case op_t::rect: path.rectangle(v[0], v[1], v[2], v[3]); break;
      // The element holds a bounding box while the path wants centre and radii: a box at (10, 20)
      // sized 40 by 30 gives centre (30, 35) and radii 20 and 15.
      case op_t::ellipse: path.ellipse(v[0] + v[2] / 2, v[1] + v[3] / 2, v[2] / 2, v[3] / 2); break;
    }
  }
  path.emit(cr, fill ? plat::gdi::path_t::use_t::fill : plat::gdi::path_t::use_t::stroke);
}

}  // namespace Gdiplus
