// GDI+ images: bitmaps in the pixel formats the system uses, loading, saving, locking and cached
// copies.
#include "gdi_codec.h"
#include "gdi_internal.h"
#include "plat/gdiplus.h"
#include "plat/stream.h"

#include <cairo.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>

namespace Gdiplus {

// Holds each picture as a cairo image surface: premultiplied ARGB32 when the pixel format carries
// alpha, RGB24 otherwise, with format_ keeping the format told to callers. Loading decodes a
// complete byte buffer into that surface, and saving encodes the complete surface into memory
// before any output is written. Direct pixel access converts between surface words and the
// caller's format: LockBits copies pixels out and records the lock in lock_, and UnlockBits uses
// that record to copy them back and then clears it. Code that touches surface memory flushes cairo
// first and marks the surface dirty after writing. Constructors report failure through status_.
bool is_png_encoder(const CLSID& c);
bool is_bmp_encoder(const CLSID& c);

namespace {

// This is 268,435,456 bytes. The file constructor hands it to read_file as the limit, and the
// stream constructor tests it before each append.
constexpr std::size_t max_image_file = 256u << 20;

// Besides describing the format, this picks the kind of surface a new Bitmap gets and tells the
// BMP encoder whether to treat the image as having alpha.
bool has_alpha(PixelFormat f) { return f == PixelFormat32bppARGB || f == PixelFormat32bppPARGB; }
bool supported(PixelFormat f) {
  return f == PixelFormat32bppARGB || f == PixelFormat32bppPARGB || f == PixelFormat24bppRGB ||
         f == PixelFormat16bppRGB565 || f == PixelFormat32bppRGB;
}
// Anything that is not 16 or 24 bits counts as 4 bytes, so the answer only means something for a
// format that supported() accepts.
int bytes_per_pixel(PixelFormat f) { return f == PixelFormat16bppRGB565 ? 2 : f == PixelFormat24bppRGB ? 3 : 4; }

// The stride is in bytes, so it is applied before the cast to 32-bit words; the result can then be
// indexed by x. y is not checked here.
std::uint32_t* row_of(cairo_surface_t* s, int y) {
  return reinterpret_cast<std::uint32_t*>(cairo_image_surface_get_data(s) + y * cairo_image_surface_get_stride(s));
}

// Adding a / 2 rounds to nearest: alpha 128 with colour 64 gives (16320 + 64) / 128 = 128. The cap
// at 255 covers a colour larger than its alpha, such as 200 with alpha 128, which would give 398.
// Alpha 0 returns early because the division would be by zero, and its colour is lost.
std::uint32_t unpremultiply(std::uint32_t p) {
  const std::uint32_t a = p >> 24;
  if (a == 255) return p;
  if (a == 0) return 0;
  auto un = [a](std::uint32_t c) { return std::min<std::uint32_t>(255, (c * 255 + a / 2) / a); };
  return (a << 24) | (un((p >> 16) & 0xFF) << 16) | (un((p >> 8) & 0xFF) << 8) | un(p & 0xFF);
}

// The added 127 rounds the division by 255: colour 128 at alpha 128 gives (16384 + 127) / 255 =
// 64, which unpremultiply turns back into 128. Alpha 0 needs no special case, since every channel
// then becomes 0.
std::uint32_t premultiply(std::uint32_t p) {
  const std::uint32_t a = p >> 24;
  if (a == 255) return p;
  auto pre = [a](std::uint32_t c) { return (c * a + 127) / 255; };
  return (a << 24) | (pre((p >> 16) & 0xFF) << 16) | (pre((p >> 8) & 0xFF) << 8) | pre(p & 0xFF);
}

// One surface word (premultiplied ARGB, or xRGB without alpha) into a pixel of the format.
void store(PixelFormat f, std::uint32_t word, bool surface_alpha, BYTE* out) {
  // The top byte of an RGB24 surface word carries no meaning, so it is set to 255 here. Left at 0,
  // it would be taken for alpha and unpremultiply would return black.
  const std::uint32_t opaque = surface_alpha ? word : (word | 0xFF000000u);
  switch (f) {
    case PixelFormat32bppARGB: {
      const std::uint32_t v = unpremultiply(opaque);
      std::memcpy(out, &v, 4);
      break;
    }
    case PixelFormat32bppPARGB: std::memcpy(out, &opaque, 4); break;
    case PixelFormat32bppRGB: {
      // The last byte is forced to 255 after the division, so a fully transparent pixel comes out
      // as opaque black.
      const std::uint32_t v = unpremultiply(opaque) | 0xFF000000u;
      std::memcpy(out, &v, 4);
      break;
    }
    case PixelFormat24bppRGB: {
      const std::uint32_t v = unpremultiply(opaque);
      out[0] = v & 0xFF, out[1] = (v >> 8) & 0xFF, out[2] = (v >> 16) & 0xFF;
      break;
    }
    case PixelFormat16bppRGB565: {
      const std::uint32_t v = unpremultiply(opaque);
      // Keeps the top 5, 6 and 5 bits of red, green and blue. For 0xFF8040 that is 31, 32 and 8,
      // packed as 0xFC08.
      const std::uint16_t p = static_cast<std::uint16_t>((((v >> 16) & 0xFF) >> 3) << 11 | (((v >> 8) & 0xFF) >> 2) << 5 | ((v & 0xFF) >> 3));
      std::memcpy(out, &p, 2);
      break;
    }
  }
}

// A row of an opaque surface (xRGB words) into the packed formats, without the per-pixel
// dispatch; what store gives for each word. False for the other formats.
bool store_opaque_row(PixelFormat f, const std::uint32_t* in, BYTE* out, INT n) {
  // The top byte of each word is never read here, so its undefined content does not matter and no
  // division by alpha is needed.
  if (f == PixelFormat24bppRGB) {
    for (INT x = 0; x < n; ++x, out += 3) {
      const std::uint32_t v = in[x];
      out[0] = static_cast<BYTE>(v), out[1] = static_cast<BYTE>(v >> 8), out[2] = static_cast<BYTE>(v >> 16);
    }
    return true;
  }
  if (f == PixelFormat16bppRGB565) {
    for (INT x = 0; x < n; ++x, out += 2) {
      const std::uint32_t v = in[x];
      // Each channel is shifted straight to its place and masked, instead of being extracted
      // first. 0xFF8040 gives 0xF800, 0x0400 and 0x0008, the same 0xFC08 as in store.
      const std::uint16_t p = static_cast<std::uint16_t>((v >> 8 & 0xF800) | (v >> 5 & 0x07E0) | (v >> 3 & 0x001F));
      std::memcpy(out, &p, 2);
    }
    return true;
  }
  return false;
}

// The reverse of store: returns a premultiplied word, with alpha 255 for the formats that have
// none. 32bppPARGB input is taken as already premultiplied and is copied unchanged.
std::uint32_t load_pixel(PixelFormat f, const BYTE* in) {
  std::uint32_t v = 0;
  switch (f) {
    case PixelFormat32bppARGB: std::memcpy(&v, in, 4); return premultiply(v);
    case PixelFormat32bppPARGB: std::memcpy(&v, in, 4); return v;
    case PixelFormat32bppRGB: std::memcpy(&v, in, 4); return v | 0xFF000000u;
    case PixelFormat24bppRGB: return 0xFF000000u | in[0] | (in[1] << 8) | (in[2] << 16);
    case PixelFormat16bppRGB565: {
      std::uint16_t p;
      std::memcpy(&p, in, 2);
      const std::uint32_t r = (p >> 11) & 0x1F, g = (p >> 5) & 0x3F, b = p & 0x1F;
      // The high bits of each channel are repeated in the low ones so the full range is reached:
      // 31 becomes 248 | 7 = 255, 16 becomes 128 | 4 = 132, and 0 stays 0.
      return 0xFF000000u | (((r << 3) | (r >> 2)) << 16) | (((g << 2) | (g >> 4)) << 8) | ((b << 3) | (b >> 2));
    }
  }
  return v;
}

}  // namespace

Image::~Image() {
  if (surface_) cairo_surface_destroy(surface_);
}

// An image whose construction failed has no surface and reports a size of 0 by 0.
UINT Image::GetWidth() { return surface_ ? static_cast<UINT>(cairo_image_surface_get_width(surface_)) : 0; }
UINT Image::GetHeight() { return surface_ ? static_cast<UINT>(cairo_image_surface_get_height(surface_)) : 0; }
PixelFormat Image::GetPixelFormat() { return format_; }

Image* Image::FromFile(const WCHAR* filename, BOOL) { return Bitmap::FromFile(filename); }

// Shared by both Save overloads. An encoder other than the PNG and BMP ones is refused with
// InvalidParameter, and bytes is then left as it was.
Status Image::encode(const CLSID* encoder, std::vector<std::uint8_t>& bytes) {
  if (!encoder || !surface_) return set_status(InvalidParameter);
  if (is_png_encoder(*encoder)) {
    cairo_surface_flush(surface_);
    const cairo_status_t st = cairo_surface_write_to_png_stream(
        surface_,
        [](void* closure, const unsigned char* data, unsigned int length) {
          // Cairo delivers the PNG in pieces, so each call appends. The lambda captures nothing,
          // as it must to convert to a C function pointer; the vector arrives through closure
          // instead.
          auto* v = static_cast<std::vector<std::uint8_t>*>(closure);
          v->insert(v->end(), data, data + length);
          return CAIRO_STATUS_SUCCESS;
        },
        &bytes);
    if (st != CAIRO_STATUS_SUCCESS) return set_status(GenericError);
  } else if (is_bmp_encoder(*encoder)) {
    bytes = plat::gdi::encode_bmp(plat::gdi::from_surface(surface_), has_alpha(format_));
  } else {
    return set_status(InvalidParameter);
  }
  return Ok;
}

Status Image::Save(const WCHAR* filename, const CLSID* encoder, const EncoderParameters*) {
  if (!filename) return set_status(InvalidParameter);
  std::vector<std::uint8_t> bytes;
  // Encoding comes before save_file, so an unknown encoder or a failed encoding leaves the
  // destination file untouched.
  if (Status st = encode(encoder, bytes); st != Ok) return st;
  const std::string_view data(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  if (!plat::save_file(plat::gdiplus::narrow(filename), data)) return set_status(Win32Error);
  return Ok;
}

Status Image::Save(IStream* stream, const CLSID* encoder, const EncoderParameters*) {
  if (!stream) return set_status(InvalidParameter);
  std::vector<std::uint8_t> bytes;
  if (Status st = encode(encoder, bytes); st != Ok) return st;
  // Encoded in full first, so an encoding failure writes nothing; a stream that refuses part of
  // the bytes is reported, with what it took left to its owner.
  for (std::size_t at = 0; at < bytes.size();) {
    // Write takes a ULONG count, which may be narrower than size_t, so each request is held to 1
    // GiB.
    const ULONG chunk = static_cast<ULONG>(std::min<std::size_t>(bytes.size() - at, 1u << 30));
    ULONG written = 0;
    // A successful call that takes no bytes is treated as an error; otherwise the loop would never
    // advance.
    if (FAILED(stream->Write(bytes.data() + at, chunk, &written)) || written == 0) return set_status(Win32Error);
    at += written;
  }
  return Ok;
}

Image* Image::FromStream(IStream* stream, BOOL) { return Bitmap::FromStream(stream); }

Bitmap::Bitmap(INT width, INT height, PixelFormat format) {
  format_ = format;
  // The product is formed in 64 bits so that large sides cannot overflow. The limit is 268,435,456
  // pixels: 16384 by 16384 just fits.
  if (width <= 0 || height <= 0 || static_cast<long long>(width) * height > (1LL << 28) || !supported(format)) {
    status_ = InvalidParameter;
    return;
  }
  // The 16-bit and 24-bit formats also use a surface with 4 bytes per pixel. Reduction to 565
  // happens only when pixels are copied out in that format.
  surface_ = cairo_image_surface_create(has_alpha(format) ? CAIRO_FORMAT_ARGB32 : CAIRO_FORMAT_RGB24, width, height);
  // Cairo reports failure through an error surface and not a null pointer, so the status has to be
  // asked for. Clearing surface_ lets the other methods detect the failure by a null test.
  if (cairo_surface_status(surface_) != CAIRO_STATUS_SUCCESS) {
    cairo_surface_destroy(surface_);
    surface_ = nullptr;
    status_ = OutOfMemory;
  }
}

Bitmap::Bitmap(const WCHAR* filename, BOOL) {
  std::vector<std::uint8_t> bytes;
  if (!filename || !plat::gdi::read_file(plat::gdiplus::narrow(filename), bytes, max_image_file)) {
    status_ = filename ? Win32Error : InvalidParameter;
    return;
  }
  if (!load(bytes)) status_ = UnknownImageFormat;
}

Bitmap::Bitmap(IStream* stream, BOOL) {
  if (!stream) {
    status_ = InvalidParameter;
    return;
  }
  std::vector<std::uint8_t> bytes;
  // Reads may be short, and reaching the end can still be a success code, so only a read of zero
  // bytes ends the loop.
  for (;;) {
    std::uint8_t chunk[64 * 1024];
    ULONG got = 0;
    if (FAILED(stream->Read(chunk, sizeof chunk, &got))) {
      status_ = Win32Error;
      return;
    }
    if (got == 0) break;
    if (bytes.size() + got > max_image_file) {
      status_ = OutOfMemory;
      return;
    }
    bytes.insert(bytes.end(), chunk, chunk + got);
  }
  if (!load(bytes)) status_ = UnknownImageFormat;
}

Bitmap::~Bitmap() = default;

// The caller owns the result and gets an object even when loading fails, so the status has to be
// checked instead of testing for null.
Bitmap* Bitmap::FromStream(IStream* stream, BOOL) { return new Bitmap(stream); }

Bitmap* Bitmap::FromFile(const WCHAR* filename, BOOL) { return new Bitmap(filename); }

Bitmap* Bitmap::FromMemory(const void* data, std::size_t size) {
  auto* b = new Bitmap();
  const auto* p = static_cast<const std::uint8_t*>(data);
  // The null test comes first, so p + size is never formed from a null pointer. It also selects
  // the error: InvalidParameter for no data, UnknownImageFormat for data that does not decode.
  if (!data || !b->load(std::vector<std::uint8_t>(p, p + size))) b->status_ = data ? UnknownImageFormat : InvalidParameter;
  return b;
}

bool Bitmap::load(const std::vector<BYTE>& bytes) {
  plat::gdi::decoded_image_t img;
  std::string error;
  // Anything that does not start with the PNG signature is tried as a BMP, whose decoder then
  // decides whether the data is valid.
  const bool png = bytes.size() >= 8 && std::memcmp(bytes.data(), "\x89PNG", 4) == 0;
  if (png ? !plat::gdi::decode_png(bytes.data(), bytes.size(), img, error)
          : !plat::gdi::decode_bmp(bytes.data(), bytes.size(), img, error))
    return false;
  if (img.has_alpha) {
    surface_ = plat::gdi::to_surface(img);
    format_ = PixelFormat32bppARGB;
  } else {
    surface_ = cairo_image_surface_create(CAIRO_FORMAT_RGB24, img.width, img.height);
    // The decoded pixels are packed without gaps while surface rows follow cairo's stride, so the
    // copy goes row by row.
    for (int y = 0; y < img.height; ++y)
      std::copy(img.argb.begin() + static_cast<std::ptrdiff_t>(y) * img.width,
                img.argb.begin() + static_cast<std::ptrdiff_t>(y + 1) * img.width, row_of(surface_, y));
    cairo_surface_mark_dirty(surface_);
    format_ = img.bpp == 32 ? PixelFormat32bppRGB : PixelFormat24bppRGB;
  }
  return true;
}

Status Bitmap::LockBits(const Rect* rect, UINT flags, PixelFormat format, BitmapData* data) {
  if (!surface_ || !data || !supported(format)) return set_status(InvalidParameter);
  // Only one lock can be held at a time, because lock_ has room for a single rectangle, format and
  // buffer.
  if (lock_.active) return set_status(WrongState);
  const INT w = static_cast<INT>(GetWidth()), h = static_cast<INT>(GetHeight());
  const Rect r = rect ? *rect : Rect(0, 0, w, h);
  // The rectangle must be non-empty and lie wholly inside the image. The sums are made in 64 bits
  // so that a huge X or Width cannot wrap round and pass.
  if (r.X < 0 || r.Y < 0 || r.Width <= 0 || r.Height <= 0 || static_cast<long long>(r.X) + r.Width > w ||
      static_cast<long long>(r.Y) + r.Height > h)
    return set_status(InvalidParameter);
  const int bpp = bytes_per_pixel(format);
  BYTE* scan0;
  INT stride;
  if (flags & ImageLockModeUserInputBuf) {
    // A caller's stride may be negative for rows stored bottom-up, so its magnitude is compared
    // with the row size. Scan0 is still the first row of the rectangle.
    if (!data->Scan0 || std::llabs(data->Stride) < static_cast<long long>(r.Width) * bpp) return set_status(InvalidParameter);
    scan0 = static_cast<BYTE*>(data->Scan0);
    stride = data->Stride;
  } else {
    // Rows are padded to a multiple of 4 bytes: 5 pixels at 24 bits need 15 bytes and get 16.
    stride = (r.Width * bpp + 3) & ~3;
    // The buffer starts as zeros, and without the read flag it stays so. UnlockBits writes back
    // the whole rectangle, so a write-only caller has to fill every pixel.
    lock_.buffer.assign(static_cast<std::size_t>(stride) * r.Height, 0);
    scan0 = lock_.buffer.data();
  }
  if (flags & ImageLockModeRead) {
    cairo_surface_flush(surface_);
    const bool alpha = cairo_image_surface_get_format(surface_) == CAIRO_FORMAT_ARGB32;
    for (INT y = 0; y < r.Height; ++y) {
      const std::uint32_t* in = row_of(surface_, r.Y + y) + r.X;
      BYTE* out = scan0 + static_cast<std::ptrdiff_t>(y) * stride;
      if (!alpha && store_opaque_row(format, in, out, r.Width)) continue;
      for (INT x = 0; x < r.Width; ++x) store(format, in[x], alpha, out + x * bpp);
    }
  }
  data->Width = static_cast<UINT>(r.Width);
  data->Height = static_cast<UINT>(r.Height);
  data->Stride = stride;
  data->PixelFormat = format;
  data->Scan0 = scan0;
  lock_.active = true;
  lock_.rect = r;
  lock_.flags = flags;
  lock_.format = format;
  return Ok;
}

Status Bitmap::UnlockBits(BitmapData* data) {
  if (!data) return set_status(InvalidParameter);
  if (!lock_.active) return set_status(WrongState);
  if (lock_.flags & ImageLockModeWrite) {
    const bool alpha = cairo_image_surface_get_format(surface_) == CAIRO_FORMAT_ARGB32;
    const int bpp = bytes_per_pixel(lock_.format);
    cairo_surface_flush(surface_);
    for (INT y = 0; y < lock_.rect.Height; ++y) {
      std::uint32_t* out = row_of(surface_, lock_.rect.Y + y) + lock_.rect.X;
      // Address and stride come from the caller's data, but rectangle and format come from lock_.
      // The caller must therefore pass the values LockBits filled in.
      const BYTE* in = static_cast<const BYTE*>(data->Scan0) + static_cast<std::ptrdiff_t>(y) * data->Stride;
      for (INT x = 0; x < lock_.rect.Width; ++x) {
        const std::uint32_t v = load_pixel(lock_.format, in + x * bpp);
        out[x] = alpha ? v : (v & 0xFFFFFF);
      }
    }
    cairo_surface_mark_dirty(surface_);
  }
  // Ends the lock and drops its buffer, so a Scan0 that pointed into it must not be used
  // afterwards.
  lock_ = {};
  return Ok;
}

Status Bitmap::GetPixel(INT x, INT y, Color* color) {
  if (!surface_ || !color || x < 0 || y < 0 || x >= static_cast<INT>(GetWidth()) || y >= static_cast<INT>(GetHeight()))
    return set_status(InvalidParameter);
  cairo_surface_flush(surface_);
  BYTE out[4];
  store(PixelFormat32bppARGB, row_of(surface_, y)[x], cairo_image_surface_get_format(surface_) == CAIRO_FORMAT_ARGB32, out);
  std::uint32_t v;
  std::memcpy(&v, out, 4);
  color->SetValue(v);
  return Ok;
}

Status Bitmap::SetPixel(INT x, INT y, const Color& color) {
  if (!surface_ || x < 0 || y < 0 || x >= static_cast<INT>(GetWidth()) || y >= static_cast<INT>(GetHeight()))
    return set_status(InvalidParameter);
  cairo_surface_flush(surface_);
  const bool alpha = cairo_image_surface_get_format(surface_) == CAIRO_FORMAT_ARGB32;
  // Eight-bit premultiplied storage loses precision at low alpha: colour 200 with alpha 1 is
  // stored as 1, and GetPixel reads it back as 255.
  row_of(surface_, y)[x] = alpha ? premultiply(color.GetValue()) : (color.GetValue() & 0xFFFFFF);
  cairo_surface_mark_dirty(surface_);
  return Ok;
}

Status Bitmap::GetHBITMAP(const Color& background, HBITMAP* out) {
  if (!surface_ || !out) return set_status(InvalidParameter);
  const INT w = static_cast<INT>(GetWidth()), h = static_cast<INT>(GetHeight());
  *out = CreateBitmap(w, h, 1, 24, nullptr);
  auto b = plat::gdi::get<plat::gdi::bitmap_t>(*out);
  if (!b) return set_status(OutOfMemory);
  cairo_t* cr = cairo_create(b->surface);
  // The background is painted first and the image is then blended over it, so translucent pixels
  // end up mixed with this colour. The background's own alpha is ignored.
  cairo_set_source_rgb(cr, background.GetR() / 255.0, background.GetG() / 255.0, background.GetB() / 255.0);
  cairo_paint(cr);
  cairo_set_source_surface(cr, surface_, 0, 0);
  cairo_paint(cr);
  cairo_destroy(cr);
  return Ok;
}

// Makes a separate copy, so later changes to the bitmap do not show in it. The graphics object is
// only tested for null.
CachedBitmap::CachedBitmap(Bitmap* bitmap, Graphics* graphics) {
  if (!bitmap || !graphics || !bitmap->surface()) {
    status_ = InvalidParameter;
    return;
  }
  cairo_surface_t* src = bitmap->surface();
  cairo_surface_flush(src);
  surface_ = cairo_image_surface_create(cairo_image_surface_get_format(src), cairo_image_surface_get_width(src),
                                        cairo_image_surface_get_height(src));
  cairo_t* cr = cairo_create(surface_);
  // SOURCE replaces the target's pixels, alpha included, instead of blending with them.
  cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
  cairo_set_source_surface(cr, src, 0, 0);
  cairo_paint(cr);
  cairo_destroy(cr);
}

CachedBitmap::~CachedBitmap() {
  if (surface_) cairo_surface_destroy(surface_);
}

}  // namespace Gdiplus
