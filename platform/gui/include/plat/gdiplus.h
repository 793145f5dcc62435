// GDI+ of the platform layer, drawn with cairo (antialiasing, gradients, PNG) and pango (text).
// The classes keep the names and calling shapes the system's code uses; each object records the
// status of its last failing call, readable through GetLastStatus.
#pragma once

#include "plat/gdi.h"
#include "plat/types.h"

#include <memory>
#include <string>
#include <vector>

// These forward declarations keep the cairo and pango headers out of every includer. C++ allows a
// typedef to be repeated for the same type, so a source file may include cairo.h as well without a
// conflict.
typedef struct _cairo cairo_t;
typedef struct _cairo_surface cairo_surface_t;
typedef struct _cairo_pattern cairo_pattern_t;
typedef struct _PangoLayout PangoLayout;
// An incomplete type is enough here because streams are passed only by pointer; code that calls
// into one needs plat/stream.h.
struct IStream;  // plat/stream.h

namespace Gdiplus {

using REAL = float;
using ARGB = DWORD;
using PixelFormat = INT;
using UINT32 = std::uint32_t;
using LANGID = WORD;

// Ok is the single success value and is zero, so a Status used directly as a condition is true on
// failure.
enum Status {
  Ok = 0,
  GenericError = 1,
  InvalidParameter = 2,
  OutOfMemory = 3,
  ObjectBusy = 4,
  InsufficientBuffer = 5,
  NotImplemented = 6,
  Win32Error = 7,
  WrongState = 8,
  Aborted = 9,
  FileNotFound = 10,
  ValueOverflow = 11,
  AccessDenied = 12,
  UnknownImageFormat = 13,
  FontFamilyNotFound = 14,
  FontStyleNotFound = 15,
  NotTrueTypeFont = 16,
  UnsupportedGdiplusVersion = 17,
  GdiplusNotInitialized = 18,
};

// The second-lowest byte of each value is the pixel depth: 0x10 is 16, 0x18 is 24 and 0x20 is 32,
// so (format >> 8) & 0xFF yields bits per pixel. The bit 0x00040000 is set only in the two formats
// that carry alpha, and 0x00080000 only in the premultiplied one.
inline constexpr PixelFormat PixelFormat16bppRGB565 = 0x00021006;
inline constexpr PixelFormat PixelFormat24bppRGB = 0x00021808;
inline constexpr PixelFormat PixelFormat32bppRGB = 0x00022009;
inline constexpr PixelFormat PixelFormat32bppARGB = 0x0026200A;
inline constexpr PixelFormat PixelFormat32bppPARGB = 0x000E200B;

enum SmoothingMode {
  SmoothingModeInvalid = -1,
  SmoothingModeDefault = 0,
  SmoothingModeHighSpeed = 1,
  SmoothingModeHighQuality = 2,
  SmoothingModeNone = 3,
  SmoothingModeAntiAlias = 4,
};
enum InterpolationMode {
  InterpolationModeInvalid = -1,
  InterpolationModeDefault = 0,
  InterpolationModeLowQuality = 1,
  InterpolationModeHighQuality = 2,
  InterpolationModeBilinear = 3,
  InterpolationModeBicubic = 4,
  InterpolationModeNearestNeighbor = 5,
  InterpolationModeHighQualityBilinear = 6,
  InterpolationModeHighQualityBicubic = 7,
};
enum Unit { UnitWorld = 0, UnitDisplay = 1, UnitPixel = 2, UnitPoint = 3, UnitInch = 4, UnitDocument = 5, UnitMillimeter = 6 };
// Bold, italic, underline and strikeout are separate bits, so styles are combined with |, as in 1
// | 2 = 3 for bold italic. The result of such an expression is an integer, which is why Font takes
// its style as INT.
enum FontStyle {
  FontStyleRegular = 0,
  FontStyleBold = 1,
  FontStyleItalic = 2,
  FontStyleBoldItalic = 3,
  FontStyleUnderline = 4,
  FontStyleStrikeout = 8,
};
enum StringAlignment { StringAlignmentNear = 0, StringAlignmentCenter = 1, StringAlignmentFar = 2 };
// Bit flags to be combined with |; StringFormat keeps the combination as a plain INT.
enum StringFormatFlags {
  StringFormatFlagsNoFitBlackBox = 0x4,
  StringFormatFlagsNoWrap = 0x1000,
  StringFormatFlagsLineLimit = 0x2000,
  StringFormatFlagsNoClip = 0x4000,
};
enum StringTrimming { StringTrimmingNone = 0, StringTrimmingCharacter = 1, StringTrimmingWord = 2, StringTrimmingEllipsisCharacter = 3 };
// Alternate fills where a ray crosses the outline an odd number of times, winding where the signed
// crossings do not cancel. Two nested rectangles drawn in the same direction leave a hole under
// Alternate and are solid under Winding.
enum FillMode { FillModeAlternate = 0, FillModeWinding = 1 };
enum WrapMode { WrapModeTile = 0, WrapModeTileFlipX = 1, WrapModeTileFlipY = 2, WrapModeTileFlipXY = 3, WrapModeClamp = 4 };
// Exclude and Complement are mirror images: Exclude keeps the existing region minus the new one,
// Complement keeps the new region minus the existing one.
enum CombineMode {
  CombineModeReplace = 0,
  CombineModeIntersect = 1,
  CombineModeUnion = 2,
  CombineModeXor = 3,
  CombineModeExclude = 4,
  CombineModeComplement = 5,
};
// Prepend makes the new operation act on points before those already in the matrix, Append after
// them. With a scale by 2 in place, adding a translation of 10 sends x = 1 to (1 + 10) * 2 = 22
// when prepended and to 1 * 2 + 10 = 12 when appended.
enum MatrixOrder { MatrixOrderPrepend = 0, MatrixOrderAppend = 1 };
enum PenAlignment { PenAlignmentCenter = 0, PenAlignmentInset = 1 };
enum LinearGradientMode {
  LinearGradientModeHorizontal = 0,
  LinearGradientModeVertical = 1,
  LinearGradientModeForwardDiagonal = 2,
  LinearGradientModeBackwardDiagonal = 3,
};
// Values are combined with | for LockBits, so read and write access is 3. UserInputBuf means that
// the caller supplies the memory through Scan0 and Stride of the BitmapData.
enum ImageLockMode { ImageLockModeRead = 1, ImageLockModeWrite = 2, ImageLockModeUserInputBuf = 4 };
enum CompositingMode { CompositingModeSourceOver = 0, CompositingModeSourceCopy = 1 };
enum PixelOffsetMode {
  PixelOffsetModeDefault = 0,
  PixelOffsetModeHighSpeed = 1,
  PixelOffsetModeHighQuality = 2,
  PixelOffsetModeNone = 3,
  PixelOffsetModeHalf = 4,
};
enum TextRenderingHint {
  TextRenderingHintSystemDefault = 0,
  TextRenderingHintSingleBitPerPixelGridFit = 1,
  TextRenderingHintSingleBitPerPixel = 2,
  TextRenderingHintAntiAliasGridFit = 3,
  TextRenderingHintAntiAlias = 4,
  TextRenderingHintClearTypeGridFit = 5,
};
enum FlushIntention { FlushIntentionFlush = 0, FlushIntentionSync = 1 };

struct Point {
  INT X = 0, Y = 0;
  Point() = default;
  Point(INT x, INT y) : X(x), Y(y) {}
};
struct PointF {
  REAL X = 0, Y = 0;
  PointF() = default;
  PointF(REAL x, REAL y) : X(x), Y(y) {}
};
// Unlike Point, the size types have no constructor taking values and are filled by braces, as in
// Size{3, 4}, or member by member.
struct Size {
  INT Width = 0, Height = 0;
};
struct SizeF {
  REAL Width = 0, Height = 0;
};
// Stores an origin and an extent, not two corners as RECT does, so a RECT must be converted by
// subtracting left from right and top from bottom.
struct Rect {
  INT X = 0, Y = 0, Width = 0, Height = 0;
  Rect() = default;
  Rect(INT x, INT y, INT w, INT h) : X(x), Y(y), Width(w), Height(h) {}
  INT GetLeft() const { return X; }
  INT GetTop() const { return Y; }
  // The right edge is one past the last column: X = 10 and Width = 5 give 15, while the last
  // column is 14. The sum is plain INT arithmetic, so X + Width has to stay within INT range, and
  // a negative width puts the right edge left of X.
  INT GetRight() const { return X + Width; }
  INT GetBottom() const { return Y + Height; }
};
struct RectF {
  REAL X = 0, Y = 0, Width = 0, Height = 0;
  RectF() = default;
  RectF(REAL x, REAL y, REAL w, REAL h) : X(x), Y(y), Width(w), Height(h) {}
  REAL GetLeft() const { return X; }
  REAL GetTop() const { return Y; }
  REAL GetRight() const { return X + Width; }
  REAL GetBottom() const { return Y + Height; }
};

// Holds one colour as 0xAARRGGBB with the colour channels not premultiplied by alpha. COLORREF has
// red in the lowest byte and no alpha, so it must go through SetFromCOLORREF: red as a COLORREF,
// 0x000000FF, read as ARGB would be blue with zero alpha.
class Color {
public:
  Color() = default;
  Color(BYTE r, BYTE g, BYTE b) : argb_(MakeARGB(255, r, g, b)) {}
  Color(BYTE a, BYTE r, BYTE g, BYTE b) : argb_(MakeARGB(a, r, g, b)) {}
  // Left implicit so that the ARGB constants below can be passed where a Color is expected. The
  // same conversion lets any integer through, including a COLORREF, without a compiler error.
  Color(ARGB argb) : argb_(argb) {}
  // The getters shift the wanted channel to the bottom and let the cast to BYTE drop everything
  // above it. For 0xFF008000, GetG shifts by 8 to 0x00FF0080 and keeps 0x80, which is 128.
  BYTE GetA() const { return static_cast<BYTE>(argb_ >> 24); }
  BYTE GetR() const { return static_cast<BYTE>(argb_ >> 16); }
  BYTE GetG() const { return static_cast<BYTE>(argb_ >> 8); }
  BYTE GetB() const { return static_cast<BYTE>(argb_); }
  BYTE GetAlpha() const { return GetA(); }
  BYTE GetRed() const { return GetR(); }
  BYTE GetGreen() const { return GetG(); }
  BYTE GetBlue() const { return GetB(); }
  ARGB GetValue() const { return argb_; }
  void SetValue(ARGB argb) { argb_ = argb; }
  void SetFromCOLORREF(COLORREF c) { argb_ = MakeARGB(255, GetRValue(c), GetGValue(c), GetBValue(c)); }
  // Alpha is dropped here and SetFromCOLORREF sets it to 255, so a half-transparent colour comes
  // back opaque from a round trip.
  COLORREF ToCOLORREF() const { return RGB(GetR(), GetG(), GetB()); }
  // Each byte is widened to ARGB before shifting, because a BYTE would otherwise be promoted to
  // signed int and 255 << 24 does not fit in one. Example: (255, 0, 128, 0) gives 0xFF008000, the
  // Green constant.
  static ARGB MakeARGB(BYTE a, BYTE r, BYTE g, BYTE b) {
    return (static_cast<ARGB>(a) << 24) | (static_cast<ARGB>(r) << 16) | (static_cast<ARGB>(g) << 8) | b;
  }
  static constexpr ARGB Black = 0xFF000000;
  static constexpr ARGB White = 0xFFFFFFFF;
  static constexpr ARGB Red = 0xFFFF0000;
  // Half-intensity green, 0x80 rather than 0xFF, so it differs from Color(0, 255, 0).
  static constexpr ARGB Green = 0xFF008000;
  static constexpr ARGB Blue = 0xFF0000FF;
  static constexpr ARGB Magenta = 0xFFFF00FF;
  // White with zero alpha. Test GetA() == 0 to detect transparency, since comparing with this
  // constant misses other values with zero alpha, such as 0x00000000.
  static constexpr ARGB Transparent = 0x00FFFFFF;

private:
  ARGB argb_ = 0xFF000000;
};

// The default member values already form a usable request for version 1, so a caller can declare
// one and pass its address.
struct GdiplusStartupInput {
  UINT32 GdiplusVersion = 1;
  void* DebugEventCallback = nullptr;
  BOOL SuppressBackgroundThread = FALSE;
  BOOL SuppressExternalCodecs = FALSE;
};
struct GdiplusStartupOutput {
  void* NotificationHook = nullptr;
  void* NotificationUnhook = nullptr;
};
// The token is an output of startup and has to be kept, because GdiplusShutdown takes that same
// value.
Status GdiplusStartup(ULONG_PTR* token, const GdiplusStartupInput* input, GdiplusStartupOutput* output);
void GdiplusShutdown(ULONG_PTR token);

// Describes locked pixels: row y starts at Scan0 + y * Stride, with Stride in bytes. Step by
// Stride and not by width times pixel size, since rows may be padded, and keep it signed because
// GDI+ allows bottom-up rows. The PixelFormat member has the name of its own type, which is why
// the type is written fully qualified.
struct BitmapData {
  UINT Width = 0;
  UINT Height = 0;
  INT Stride = 0;
  ::Gdiplus::PixelFormat PixelFormat = 0;
  void* Scan0 = nullptr;
  UINT_PTR Reserved = 0;
};

// Clsid is the value that Image::Save takes to choose the encoder, and MimeType is what callers
// usually search by. The members have no initial values, so the pointers and numbers are
// indeterminate until the structure is filled.
struct ImageCodecInfo {
  CLSID Clsid;
  GUID FormatID;
  const WCHAR* CodecName;
  const WCHAR* DllName;
  const WCHAR* FormatDescription;
  const WCHAR* FilenameExtension;
  const WCHAR* MimeType;
  DWORD Flags;
  DWORD Version;
  DWORD SigCount;
  DWORD SigSize;
  const BYTE* SigPattern;
  const BYTE* SigMask;
};
// Only declared, so these types can be passed along as pointers but not created or examined here;
// the parameters that use them default to null.
struct EncoderParameters;
class ImageAttributes;
class FontCollection;

// The encoders: "image/bmp" and "image/png".
Status GetImageEncodersSize(UINT* count, UINT* size);
// Call GetImageEncodersSize first, allocate that many bytes, then pass both results back here. The
// size is a byte count and need not equal count * sizeof(ImageCodecInfo), so the buffer must not
// be sized from the count alone.
Status GetImageEncoders(UINT count, UINT size, ImageCodecInfo* encoders);

// An affine transform in the GDI+ element order: x' = x * m11 + y * m21 + dx and y' = x * m12 + y
// * m22 + dy. The six numbers stand in the same order as the fields of cairo_matrix_t, so they
// carry over without transposing.
class Matrix {
public:
  Matrix() = default;
  Matrix(REAL m11, REAL m12, REAL m21, REAL m22, REAL dx, REAL dy) : m_{m11, m12, m21, m22, dx, dy} {}
  Status Translate(REAL dx, REAL dy, MatrixOrder order = MatrixOrderPrepend);
  Status Scale(REAL sx, REAL sy, MatrixOrder order = MatrixOrderPrepend);
  Status Rotate(REAL degrees, MatrixOrder order = MatrixOrderPrepend);
  Status Multiply(const Matrix* other, MatrixOrder order = MatrixOrderPrepend);
  Status Reset();
  // The array passed in must have room for six values, which the pointer type cannot enforce.
  Status GetElements(REAL* out) const;
  // Overwrites the points in place; the default count transforms a single point.
  Status TransformPoints(PointF* points, INT count = 1) const;
  REAL OffsetX() const { return m_[4]; }
  REAL OffsetY() const { return m_[5]; }
  BOOL IsIdentity() const;

private:
  REAL m_[6] = {1, 0, 0, 1, 0, 0};
};

// Base of the pixel-holding classes: it keeps one cairo surface, its format and a sticky status.
// Copying is deleted because a copy would leave two objects holding the same raw surface pointer.
class Image {
public:
  // Virtual because images are handed out and deleted as Image* while the object may be a Bitmap.
  virtual ~Image();
  Image(const Image&) = delete;
  Image& operator=(const Image&) = delete;
  UINT GetWidth();
  UINT GetHeight();
  PixelFormat GetPixelFormat();
  // Reading the status does not clear it, and set_status stores failures only. After a call that
  // failed with InvalidParameter, a later success returns Ok by itself while this still reports
  // InvalidParameter.
  Status GetLastStatus() const { return status_; }
  // Saves as BMP or PNG, chosen by the encoder's class identifier.
  Status Save(const WCHAR* filename, const CLSID* encoder, const EncoderParameters* parameters = nullptr);
  // Writes the encoded image at the stream's position.
  Status Save(IStream* stream, const CLSID* encoder, const EncoderParameters* parameters = nullptr);
  // By GDI+ convention the caller deletes the returned object, and should check both for null and
  // for a failing GetLastStatus before using it.
  static Image* FromFile(const WCHAR* filename, BOOL use_embedded_colour_management = FALSE);
  static Image* FromStream(IStream* stream, BOOL use_embedded_colour_management = FALSE);

  // The pixels (cairo ARGB32 premultiplied, or RGB24 for formats without alpha); internal use.
  cairo_surface_t* surface() const { return surface_; }

protected:
  Image() = default;
  // Hands its argument back so that a method can record and return in one statement. It is const,
  // with status_ mutable, so that const methods can report failures too.
  Status set_status(Status s) const {
    if (s != Ok) status_ = s;
    return s;
  }
  Status encode(const CLSID* encoder, std::vector<std::uint8_t>& bytes);
  cairo_surface_t* surface_ = nullptr;
  PixelFormat format_ = PixelFormat32bppARGB;
  mutable Status status_ = Ok;
  // Derivation alone gives Bitmap access to protected members only through Bitmap objects;
  // friendship extends that to a plain Image pointer or reference.
  friend class Bitmap;
};

class Bitmap : public Image {
public:
  // A constructor has no return value, so a failure, such as an unusable size, has to be looked
  // for in GetLastStatus.
  Bitmap(INT width, INT height, PixelFormat format = PixelFormat32bppARGB);
  Bitmap(const WCHAR* filename, BOOL use_embedded_colour_management = FALSE);
  ~Bitmap() override;
  // Reads a PNG or BMP image from the stream's position to its end.
  Bitmap(IStream* stream, BOOL use_embedded_colour_management = FALSE);
  static Bitmap* FromFile(const WCHAR* filename, BOOL use_embedded_colour_management = FALSE);
  static Bitmap* FromStream(IStream* stream, BOOL use_embedded_colour_management = FALSE);
  // The file bytes of a PNG or BMP image (the layer's form of creating a bitmap from a stream).
  static Bitmap* FromMemory(const void* data, std::size_t size);

  // Pair each successful call with UnlockBits before locking again, because lock_ has room for one
  // lock. The memory behind Scan0 is to be used only between the two calls, and changes made under
  // a write lock are complete only after the unlock.
  Status LockBits(const Rect* rect, UINT flags, PixelFormat format, BitmapData* data);
  Status UnlockBits(BitmapData* data);
  // GDI+ colours are not premultiplied whereas the surface is, so values are converted on the way.
  // Red 255 at alpha 128 is held as 128, and at alpha 0 the colour channels are lost, so a written
  // colour may not read back exactly.
  Status GetPixel(INT x, INT y, Color* color);
  Status SetPixel(INT x, INT y, const Color& color);
  // A GDI bitmap handle has no dependable alpha, hence the background colour to blend transparent
  // pixels against. The handle is separate from this object and is released by the caller with
  // DeleteObject.
  Status GetHBITMAP(const Color& background, HBITMAP* out);

private:
  // Private, so an empty bitmap without a surface can be made only inside the class, as a starting
  // point to be filled.
  Bitmap() = default;
  bool load(const std::vector<BYTE>& bytes);
  // Remembers the area, access flags and pixel format of the current lock along with a byte
  // buffer, which allows the caller to work in a format other than that of the surface.
  struct lock_t {
    bool active = false;
    Rect rect;
    UINT flags = 0;
    PixelFormat format = 0;
    std::vector<BYTE> buffer;
  } lock_;
};

class Graphics;

// Holds its own surface pointer for repeated drawing through Graphics::DrawCachedBitmap. The
// pointer starts null, so check GetLastStatus after construction.
class CachedBitmap {
public:
  CachedBitmap(Bitmap* bitmap, Graphics* graphics);
  ~CachedBitmap();
  CachedBitmap(const CachedBitmap&) = delete;
  CachedBitmap& operator=(const CachedBitmap&) = delete;
  Status GetLastStatus() const { return status_; }
  cairo_surface_t* surface() const { return surface_; }

private:
  cairo_surface_t* surface_ = nullptr;
  Status status_ = Ok;
};

// Drawing code sees only this interface and lets each brush install itself as the cairo source. As
// set_source is const and returns nothing, status_ is mutable to leave a place for recording an
// error.
class Brush {
public:
  virtual ~Brush();
  Brush(const Brush&) = delete;
  Brush& operator=(const Brush&) = delete;
  Status GetLastStatus() const { return status_; }
  // Makes the brush the source of the cairo context, in its current user space.
  virtual void set_source(cairo_t* cr) const = 0;

protected:
  Brush() = default;
  mutable Status status_ = Ok;
};

class SolidBrush : public Brush {
public:
  explicit SolidBrush(const Color& color) : color_(color) {}
  Status GetColor(Color* color) const;
  Status SetColor(const Color& color);
  void set_source(cairo_t* cr) const override;

private:
  Color color_;
};

// The colours and the axis are not kept as members, only the finished pattern and the wrap mode.
// Changing a colour or an end point therefore means building a new pattern.
class LinearGradientBrush : public Brush {
public:
  LinearGradientBrush(const Point& p1, const Point& p2, const Color& c1, const Color& c2);
  LinearGradientBrush(const PointF& p1, const PointF& p2, const Color& c1, const Color& c2);
  LinearGradientBrush(const Rect& rect, const Color& c1, const Color& c2, LinearGradientMode mode);
  LinearGradientBrush(const RectF& rect, const Color& c1, const Color& c2, LinearGradientMode mode);
  ~LinearGradientBrush() override;
  Status SetWrapMode(WrapMode mode);
  WrapMode GetWrapMode() const { return wrap_; }
  void set_source(cairo_t* cr) const override;

private:
  // Takes the axis as two points, so a rectangle with a LinearGradientMode has to be reduced to
  // such a pair before the call.
  void build(double x1, double y1, double x2, double y2, const Color& c1, const Color& c2);
  cairo_pattern_t* pattern_ = nullptr;
  WrapMode wrap_ = WrapModeTile;
};

class TextureBrush : public Brush {
public:
  explicit TextureBrush(Image* image, WrapMode mode = WrapModeTile);
  ~TextureBrush() override;
  Status SetWrapMode(WrapMode mode);
  WrapMode GetWrapMode() const { return wrap_; }
  void set_source(cairo_t* cr) const override;

private:
  // The brush keeps a surface and not the Image pointer, so size and format have to be obtained
  // from the surface later on.
  cairo_surface_t* surface_ = nullptr;
  WrapMode wrap_ = WrapModeTile;
};

// Strokes with either a plain colour or a brush; brush_ stays null for the colour form. Pen is not
// a Brush, yet offers the same set_source step for the stroking code.
class Pen {
public:
  Pen(const Color& color, REAL width = 1.0f) : color_(color), width_(width) {}
  Pen(const Brush* brush, REAL width = 1.0f);
  Pen(const Pen&) = delete;
  Pen& operator=(const Pen&) = delete;
  Status SetWidth(REAL width);
  REAL GetWidth() const { return width_; }
  Status SetColor(const Color& color);
  Status GetColor(Color* color) const;
  Status SetAlignment(PenAlignment alignment);
  PenAlignment GetAlignment() const { return alignment_; }
  Status GetLastStatus() const { return status_; }
  void set_source(cairo_t* cr) const;

private:
  Color color_;
  // Pen declares no destructor and so does not free this pointer. The brush remains the caller's
  // and must live as long as the pen uses it.
  const Brush* brush_ = nullptr;
  REAL width_ = 1;
  PenAlignment alignment_ = PenAlignmentCenter;
  Status status_ = Ok;
};

// Counts the terminating zero, which leaves 31 characters for the name itself.
inline constexpr int LF_FACESIZE_W = 32;

class FontFamily {
public:
  // Leaves the name empty and the family unavailable while the status is Ok, so IsAvailable is the
  // test for an unfilled object. This form serves as the output argument of Font::GetFamily.
  FontFamily() = default;
  FontFamily(const WCHAR* name, const FontCollection* collection = nullptr);
  // The generic families are returned as const pointers to shared objects, which callers must not
  // delete; the result of Clone, in contrast, belongs to the caller.
  static const FontFamily* GenericSansSerif();
  static const FontFamily* GenericSerif();
  static const FontFamily* GenericMonospace();
  // The array parameter is really a pointer, so the compiler does not check its length; the caller
  // must supply LF_FACESIZE_W characters.
  Status GetFamilyName(WCHAR name[LF_FACESIZE_W], LANGID language = 0) const;
  BOOL IsAvailable() const { return available_; }
  Status GetLastStatus() const { return status_; }
  FontFamily* Clone() const;
  const std::string& name() const { return name_; }  // UTF-8

private:
  std::string name_;
  bool available_ = false;
  Status status_ = Ok;
};

// Describes a font by family name, size, style and unit. GetSize returns the number in the unit it
// was given in, so layout code must use pixel_size: at 96 dpi, 12 points are 12 * 96 / 72 = 16
// pixels.
class Font {
public:
  Font(const WCHAR* family, REAL size, INT style = FontStyleRegular, Unit unit = UnitPoint,
       const FontCollection* collection = nullptr);
  Font(const FontFamily* family, REAL size, INT style = FontStyleRegular, Unit unit = UnitPoint);
  Font(HDC dc, const LOGFONTA* log);
  Font(HDC dc, HFONT font);
  Font(const Font&) = delete;
  Font& operator=(const Font&) = delete;
  Status GetFamily(FontFamily* family) const;
  REAL GetSize() const { return size_; }
  INT GetStyle() const { return style_; }
  Unit GetUnit() const { return unit_; }
  // A constant answer that does not consult family_; FontFamily::IsAvailable is the one that
  // returns a stored flag.
  BOOL IsAvailable() const { return TRUE; }
  Status GetLastStatus() const { return status_; }
  Font* Clone() const;

  const std::string& family() const { return family_; }  // UTF-8, as the text layout takes it
  double pixel_size() const;                             // the em size in world units

private:
  // In a LOGFONT a negative height is the em size and a positive one the cell height, which
  // includes internal leading, so the same number with opposite signs means two different font
  // sizes.
  void from_log(const LOGFONTA* log);
  std::string family_;
  REAL size_ = 12;
  INT style_ = FontStyleRegular;
  Unit unit_ = UnitPoint;
  Status status_ = Ok;
};

class StringFormat {
public:
  // The language is accepted for the GDI+ calling shape and discarded; the cast to void only
  // silences the unused-parameter warning.
  explicit StringFormat(INT flags = 0, LANGID language = 0) : flags_(flags) { (void)language; }
  Status SetAlignment(StringAlignment a);
  StringAlignment GetAlignment() const { return align_; }
  // Places the block of lines vertically, Near being the top, while SetAlignment works along each
  // line.
  Status SetLineAlignment(StringAlignment a);
  StringAlignment GetLineAlignment() const { return line_align_; }
  Status SetFormatFlags(INT flags);
  INT GetFormatFlags() const { return flags_; }
  Status SetTrimming(StringTrimming trimming);
  StringTrimming GetTrimming() const { return trimming_; }
  Status GetLastStatus() const { return Ok; }
  static const StringFormat* GenericDefault();
  static const StringFormat* GenericTypographic();
  // There is no setter: a format built with the public constructor answers false, and copying a
  // typographic format keeps the answer true.
  bool typographic() const { return typographic_; }

private:
  INT flags_ = 0;
  StringAlignment align_ = StringAlignmentNear;
  StringAlignment line_align_ = StringAlignmentNear;
  StringTrimming trimming_ = StringTrimmingCharacter;
  bool typographic_ = false;
};

// Records drawing operations in its own list instead of in a cairo context, and build replays
// them. The same path can thus be filled, stroked or drawn under different transforms without
// being rebuilt.
class GraphicsPath {
public:
  explicit GraphicsPath(FillMode mode = FillModeAlternate) : fill_mode_(mode) {}
  // Arguments must be all INT or all REAL: a mixed call such as AddLine(0, 0, 1.5f, 2) matches
  // neither overload better and does not compile. The same holds for the paired overloads in
  // Graphics.
  Status AddLine(INT x1, INT y1, INT x2, INT y2);
  Status AddLine(REAL x1, REAL y1, REAL x2, REAL y2);
  Status AddLine(const Point& a, const Point& b) { return AddLine(a.X, a.Y, b.X, b.Y); }
  Status AddLines(const Point* points, INT count);
  Status AddLines(const PointF* points, INT count);
  Status AddBezier(const Point& p1, const Point& p2, const Point& p3, const Point& p4);
  // The count must be 4, 7, 10 and so on: one starting point, then three per curve, as each curve
  // starts at the end of the one before.
  Status AddBeziers(const Point* points, INT count);
  Status AddBeziers(const PointF* points, INT count);
  Status AddPolygon(const Point* points, INT count);
  Status AddPolygon(const PointF* points, INT count);
  Status AddRectangle(const Rect& rect);
  Status AddRectangle(const RectF& rect);
  Status AddEllipse(const Rect& rect);
  Status AddEllipse(const RectF& rect);
  // Begins a new figure without closing the current one, whereas CloseFigure joins the end back to
  // the start. Without either, added lines connect to the figure in progress.
  Status StartFigure();
  Status CloseFigure();
  Status Reset();
  Status SetFillMode(FillMode mode);
  FillMode GetFillMode() const { return fill_mode_; }
  INT GetPointCount() const;
  Status GetLastStatus() const { return status_; }
  // Appends the figures to cr's path, cut to what cairo can hold when they reach far outside any
  // surface; a path to be filled has its open figures cut as closed ones.
  void build(cairo_t* cr, bool fill) const;

private:
  enum class op_t { move, line, curve, close, rect, ellipse };
  struct element_t {
    op_t op;
    // Six values are enough for the largest case, a curve's two control points and end point; the
    // other operations use fewer, so how many are meaningful depends on op.
    double v[6];
  };
  void line_to(double x, double y);
  std::vector<element_t> elements_;
  bool figure_open_ = false;
  FillMode fill_mode_;
  Status status_ = Ok;
};

// Draws onto a device context or an image through one cairo context. The transforms, clip and
// quality modes are kept here, and prepare transfers matrix, antialiasing and clip to cairo ahead
// of a stroke or fill. Text measuring is const, so the state it touches is mutable.
class Graphics {
public:
  explicit Graphics(HDC dc);
  explicit Graphics(Image* image);
  ~Graphics();
  Graphics(const Graphics&) = delete;
  Graphics& operator=(const Graphics&) = delete;
  // The caller deletes the result. Plain new does not return null, so a failure shows up in
  // GetLastStatus and not in the pointer.
  static Graphics* FromHDC(HDC dc) { return new Graphics(dc); }
  static Graphics* FromImage(Image* image) { return new Graphics(image); }

  Status GetLastStatus() const { return status_; }
  Status Flush(FlushIntention intention = FlushIntentionFlush);
  Status Clear(const Color& color);

  Status SetSmoothingMode(SmoothingMode mode);
  SmoothingMode GetSmoothingMode() const { return smoothing_; }
  Status SetInterpolationMode(InterpolationMode mode);
  InterpolationMode GetInterpolationMode() const { return interpolation_; }
  Status SetPixelOffsetMode(PixelOffsetMode mode);
  PixelOffsetMode GetPixelOffsetMode() const { return pixel_offset_; }
  Status SetCompositingMode(CompositingMode mode);
  CompositingMode GetCompositingMode() const { return compositing_; }
  Status SetTextRenderingHint(TextRenderingHint hint);
  TextRenderingHint GetTextRenderingHint() const { return text_hint_; }
  Status SetPageUnit(Unit unit);
  // Fixed at pixels, whatever was passed to SetPageUnit.
  Unit GetPageUnit() const { return UnitPixel; }
  // A constant, independent of the target, so one inch is 96 units and one point is 96 / 72 of a
  // unit.
  REAL GetDpiX() const { return 96; }
  REAL GetDpiY() const { return 96; }

  // With the default order, the latest call acts first on the points: TranslateTransform(100, 50)
  // followed by RotateTransform(90) rotates about the point (100, 50), not about the origin.
  Status TranslateTransform(REAL dx, REAL dy, MatrixOrder order = MatrixOrderPrepend);
  Status ScaleTransform(REAL sx, REAL sy, MatrixOrder order = MatrixOrderPrepend);
  Status RotateTransform(REAL degrees, MatrixOrder order = MatrixOrderPrepend);
  Status MultiplyTransform(const Matrix* matrix, MatrixOrder order = MatrixOrderPrepend);
  Status ResetTransform();
  Status SetTransform(const Matrix* matrix);
  Status GetTransform(Matrix* matrix) const;

  // The region is stored in device pixels, so a later change of the world transform does not move
  // it. Under a translation of 10, a clip from x = 0 to 20 is held as 10 to 30 and stays there
  // after ResetTransform.
  Status SetClip(const Rect& rect, CombineMode mode = CombineModeReplace);
  Status SetClip(const RectF& rect, CombineMode mode = CombineModeReplace);
  Status SetClip(const Graphics* other, CombineMode mode = CombineModeReplace);
  Status IntersectClip(const Rect& rect) { return SetClip(rect, CombineModeIntersect); }
  Status ResetClip();
  Status GetClipBounds(Rect* rect) const;
  Status GetClipBounds(RectF* rect) const;
  BOOL IsClipEmpty() const;

  Status DrawLine(const Pen* pen, INT x1, INT y1, INT x2, INT y2);
  Status DrawLine(const Pen* pen, REAL x1, REAL y1, REAL x2, REAL y2);
  Status DrawLine(const Pen* pen, const Point& a, const Point& b) { return DrawLine(pen, a.X, a.Y, b.X, b.Y); }
  Status DrawLine(const Pen* pen, const PointF& a, const PointF& b) { return DrawLine(pen, a.X, a.Y, b.X, b.Y); }
  Status DrawLines(const Pen* pen, const Point* points, INT count);
  Status DrawLines(const Pen* pen, const PointF* points, INT count);
  Status DrawBezier(const Pen* pen, const Point& p1, const Point& p2, const Point& p3, const Point& p4);
  Status DrawBezier(const Pen* pen, const PointF& p1, const PointF& p2, const PointF& p3, const PointF& p4);
  Status DrawBeziers(const Pen* pen, const Point* points, INT count);
  Status DrawBeziers(const Pen* pen, const PointF* points, INT count);
  Status DrawPolygon(const Pen* pen, const Point* points, INT count);
  Status DrawPolygon(const Pen* pen, const PointF* points, INT count);
  Status DrawRectangle(const Pen* pen, const Rect& rect);
  Status DrawRectangle(const Pen* pen, const RectF& rect);
  Status DrawRectangle(const Pen* pen, INT x, INT y, INT width, INT height) { return DrawRectangle(pen, Rect(x, y, width, height)); }
  Status DrawRectangle(const Pen* pen, REAL x, REAL y, REAL width, REAL height) { return DrawRectangle(pen, RectF(x, y, width, height)); }
  Status DrawEllipse(const Pen* pen, const Rect& rect);
  Status DrawEllipse(const Pen* pen, const RectF& rect);
  Status DrawEllipse(const Pen* pen, INT x, INT y, INT width, INT height) { return DrawEllipse(pen, Rect(x, y, width, height)); }
  Status DrawEllipse(const Pen* pen, REAL x, REAL y, REAL width, REAL height) { return DrawEllipse(pen, RectF(x, y, width, height)); }
  Status DrawPath(const Pen* pen, const GraphicsPath* path);

  Status FillRectangle(const Brush* brush, const Rect& rect);
  Status FillRectangle(const Brush* brush, const RectF& rect);
  Status FillRectangle(const Brush* brush, INT x, INT y, INT width, INT height) { return FillRectangle(brush, Rect(x, y, width, height)); }
  Status FillRectangle(const Brush* brush, REAL x, REAL y, REAL width, REAL height) { return FillRectangle(brush, RectF(x, y, width, height)); }
  Status FillEllipse(const Brush* brush, const Rect& rect);
  Status FillEllipse(const Brush* brush, const RectF& rect);
  Status FillEllipse(const Brush* brush, INT x, INT y, INT width, INT height) { return FillEllipse(brush, Rect(x, y, width, height)); }
  Status FillEllipse(const Brush* brush, REAL x, REAL y, REAL width, REAL height) { return FillEllipse(brush, RectF(x, y, width, height)); }
  // The mode matters only where the outline crosses or overlaps itself: a five-pointed star drawn
  // in one stroke has an empty centre under Alternate and a filled one under Winding.
  Status FillPolygon(const Brush* brush, const Point* points, INT count, FillMode mode = FillModeAlternate);
  Status FillPolygon(const Brush* brush, const PointF* points, INT count, FillMode mode = FillModeAlternate);
  // Takes no mode because the path carries its own.
  Status FillPath(const Brush* brush, const GraphicsPath* path);

  // By GDI+ convention a length of -1 means that the text ends at its terminator, and a layout
  // width or height of 0 sets no limit in that direction.
  Status DrawString(const WCHAR* text, INT length, const Font* font, const RectF& layout, const StringFormat* format,
                    const Brush* brush);
  Status DrawString(const WCHAR* text, INT length, const Font* font, const PointF& origin, const Brush* brush);
  Status DrawString(const WCHAR* text, INT length, const Font* font, const PointF& origin, const StringFormat* format,
                    const Brush* brush);
  // The two counts report how many characters and lines fitted the layout, and may be null when
  // not wanted.
  Status MeasureString(const WCHAR* text, INT length, const Font* font, const RectF& layout, const StringFormat* format,
                       RectF* bounds, INT* characters = nullptr, INT* lines = nullptr) const;
  Status MeasureString(const WCHAR* text, INT length, const Font* font, const PointF& origin, const StringFormat* format,
                       RectF* bounds) const;
  Status MeasureString(const WCHAR* text, INT length, const Font* font, const PointF& origin, RectF* bounds) const;

  Status DrawImage(Image* image, INT x, INT y);
  Status DrawImage(Image* image, REAL x, REAL y);
  Status DrawImage(Image* image, const Rect& rect);
  Status DrawImage(Image* image, const RectF& rect);
  Status DrawImage(Image* image, INT x, INT y, INT width, INT height) { return DrawImage(image, Rect(x, y, width, height)); }
  Status DrawImage(Image* image, REAL x, REAL y, REAL width, REAL height) { return DrawImage(image, RectF(x, y, width, height)); }
  // Source and destination sizes are independent; when they differ the image is scaled, and the
  // interpolation mode decides how the pixels between are computed.
  Status DrawImage(Image* image, const Rect& dest, INT sx, INT sy, INT swidth, INT sheight, Unit unit,
                   const ImageAttributes* attributes = nullptr);
  Status DrawCachedBitmap(CachedBitmap* bitmap, INT x, INT y);

private:
  friend class CachedBitmap;
  // Defined with the implementation, so that the pango details of a laid-out text stay out of this
  // header.
  struct text_t;
  Status fail(Status s) const;
  // Has to run before the path is painted, since a setting changed in this object does not by
  // itself reach cr_. The flag separates fills from strokes.
  void prepare(bool fill) const;  // matrix, antialiasing, clip
  void apply_clip() const;
  void stroke(const Pen* pen, bool closed_shape) const;
  void fill(const Brush* brush, FillMode mode) const;
  Status text_layout(const WCHAR* text, INT length, const Font* font, const RectF& layout, const StringFormat* format,
                     text_t& out) const;
  void after_draw();
  Status draw_image_rect(Image* image, double x, double y, double w, double h);

  cairo_t* cr_ = nullptr;
  HDC dc_ = nullptr;
  bool dib_target_ = false;
  // Points go through world_ first and base_ second: with world_ scaling by 2 and base_ moving by
  // 5, x = 10 lands at 25. ResetTransform must clear only world_, or drawing would lose its device
  // offset.
  double base_[6] = {1, 0, 0, 1, 0, 0};   // device setup under the world transform
  double world_[6] = {1, 0, 0, 1, 0, 0};  // the world transform
  double bound_[4] = {0, 0, 0, 0};        // the drawable area in device pixels: x, y, w, h
  // Separates no clip at all from an empty one. Testing clip_.empty() alone would confuse an
  // unrestricted target with one where nothing may be drawn.
  bool clip_set_ = false;
  std::vector<double> clip_;  // device rectangles (x, y, w, h)...; empty with clip_set_ = nothing
  // Starts true because the clip has not yet been given to cr_, and is mutable because apply_clip
  // is const. Code that alters clip_ or clip_set_ must set it again.
  mutable bool clip_dirty_ = true;
  SmoothingMode smoothing_ = SmoothingModeNone;
  InterpolationMode interpolation_ = InterpolationModeBilinear;
  PixelOffsetMode pixel_offset_ = PixelOffsetModeDefault;
  CompositingMode compositing_ = CompositingModeSourceOver;
  TextRenderingHint text_hint_ = TextRenderingHintSystemDefault;
  // A pango object, so it is released with g_object_unref and not with delete.
  mutable PangoLayout* layout_ = nullptr;  // reused between strings
  mutable std::string layout_font_;
  mutable Status status_ = Ok;
};

}  // namespace Gdiplus

namespace plat::gdiplus {

// UTF-8 and UTF-16 conversions for the wide strings GDI+ takes.
std::u16string widen(const std::string& utf8);
// The length counts UTF-16 units, not characters or bytes: a character outside the basic plane
// takes two units, and a length that ends between them splits it. The default of -1 reads up to
// the terminator.
std::string narrow(const WCHAR* text, int length = -1);

}  // namespace plat::gdiplus
