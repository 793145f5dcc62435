// BMP, DIB, icon and cursor decoding, BMP encoding, PNG decoding through cairo.
#include "gdi_codec.h"

#include <algorithm>
#include <cstring>
#include <fstream>

namespace plat::gdi {

namespace {

// Assembles little-endian bytes at any alignment. The top byte is widened to unsigned first, as
// shifting it as an int could reach the sign bit.
std::uint32_t u32(const std::uint8_t* p) { return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<std::uint32_t>(p[3]) << 24); }
std::uint16_t u16(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] | (p[1] << 8)); }
void put32(std::vector<std::uint8_t>& v, std::uint32_t x) {
  for (int i = 0; i < 4; ++i) v.push_back(static_cast<std::uint8_t>(x >> (8 * i)));
}
void put16(std::vector<std::uint8_t>& v, std::uint16_t x) {
  v.push_back(static_cast<std::uint8_t>(x));
  v.push_back(static_cast<std::uint8_t>(x >> 8));
}

// 67,108,864 pixels, for example 8192 x 8192. It bounds the pixel buffer that a header can ask
// for.
constexpr long long max_pixels = 1LL << 26;

// Position of the lowest set bit: 0x7C00 gives 10. The test for a zero mask ends the loop, which
// would otherwise never finish.
int mask_shift(std::uint32_t mask) {
  int s = 0;
  while (mask && !(mask & 1)) mask >>= 1, ++s;
  return s;
}
// Length of the run of ones starting at the lowest set bit: 0x3E0 gives 5. Bits above a gap are
// not counted.
int mask_bits(std::uint32_t mask) {
  mask >>= mask_shift(mask);
  int n = 0;
  while (mask & 1) mask >>= 1, ++n;
  return n;
}
// Extracts one channel and scales it to 0..255. Wider channels drop their low bits; narrower ones
// are scaled with rounding, so 16 in 5 bits gives (4080 + 15) / 31 = 132. A zero mask returns
// early, since its 0 bits would make the divisor zero.
std::uint32_t channel(std::uint32_t v, std::uint32_t mask) {
  if (!mask) return 0;
  const int bits = mask_bits(mask);
  const std::uint32_t c = (v & mask) >> mask_shift(mask);
  return bits >= 8 ? c >> (bits - 8) : (c * 255 + ((1u << bits) - 1) / 2) / ((1u << bits) - 1);
}

}  // namespace

// Turns a header, optional masks or palette, and pixel rows into top-down ARGB that is not
// premultiplied. With icon_mask set, a 1-bit transparency mask must follow the colour rows. On
// failure it sets error and returns false before touching out.
bool decode_dib(const std::uint8_t* data, std::size_t size, bool icon_mask, decoded_image_t& out, std::string& error) {
  if (size < 40 || u32(data) < 40 || u32(data) > size) {
    error = "bad bitmap header";
    return false;
  }
  const std::uint32_t header = u32(data);
  const std::int32_t width = static_cast<std::int32_t>(u32(data + 4));
  std::int32_t height = static_cast<std::int32_t>(u32(data + 8));
  const int bpp = u16(data + 14);
  const std::uint32_t compression = u32(data + 16);
  std::uint32_t used = u32(data + 32);
  const bool top_down = height < 0;
  // An icon's stored height covers the colour rows and the mask together: 64 means a 32-row image.
  if (icon_mask) height /= 2;
  height = std::abs(height);
  // The product is taken in 64 bits, so large dimensions cannot overflow before the limit is
  // applied.
  if (width <= 0 || height <= 0 || static_cast<long long>(width) * height > max_pixels) {
    error = "bad bitmap size";
    return false;
  }
  if (compression != 0 && !(compression == 3 && (bpp == 16 || bpp == 32))) {
    error = "compressed bitmaps are not supported";
    return false;
  }
  if (bpp != 1 && bpp != 4 && bpp != 8 && bpp != 16 && bpp != 24 && bpp != 32) {
    error = "unsupported bit count";
    return false;
  }
  std::size_t pos = header;
  std::uint32_t rmask = 0xFF0000, gmask = 0xFF00, bmask = 0xFF, amask = 0xFF000000;
  // 16-bit pixels default to 5 bits per channel and no alpha; explicit masks below can replace
  // this.
  if (bpp == 16) rmask = 0x7C00, gmask = 0x3E0, bmask = 0x1F, amask = 0;
  if (compression == 3) {
    // With a 40-byte header the three masks sit between header and pixels, so pos must move past
    // them. Longer headers hold the masks inside themselves, and pos already lies beyond them.
    if (header == 40) {
      if (size < pos + 12) {
        error = "truncated colour masks";
        return false;
      }
      rmask = u32(data + pos), gmask = u32(data + pos + 4), bmask = u32(data + pos + 8);
      pos += 12;
      amask = 0;
    } else if (header >= 56) {
      rmask = u32(data + 40), gmask = u32(data + 44), bmask = u32(data + 48), amask = u32(data + 52);
    }
  }
  std::vector<std::uint32_t> palette;
  if (bpp <= 8) {
    // A count of 0 means a full palette, for example 16 entries at 4 bits. Larger counts are cut
    // to what the depth can address.
    if (used == 0 || used > (1u << bpp)) used = 1u << bpp;
    if (size < pos + used * 4) {
      error = "truncated palette";
      return false;
    }
    // The fourth byte of an entry is not alpha; it is replaced so that palette colours are opaque.
    for (std::uint32_t i = 0; i < used; ++i) palette.push_back(0xFF000000u | (u32(data + pos + i * 4) & 0xFFFFFF));
    pos += used * 4;
  }
  // Rows are padded to 4 bytes: 5 pixels at 24 bits are 120 bits, which take 16 bytes.
  const std::size_t stride = ((static_cast<std::size_t>(width) * bpp + 31) / 32) * 4;
  const std::size_t mask_stride = ((static_cast<std::size_t>(width) + 31) / 32) * 4;
  // This one check covers every row read below, including the mask rows, so the loops do no bounds
  // checks of their own.
  if (size < pos + stride * height + (icon_mask ? mask_stride * height : 0)) {
    error = "truncated pixel data";
    return false;
  }
  out.width = width;
  out.height = height;
  out.bpp = bpp;
  out.argb.assign(static_cast<std::size_t>(width) * height, 0);
  bool any_alpha = false;
  for (int y = 0; y < height; ++y) {
    // A positive stored height means bottom-up rows, so output row 0 comes from the last stored
    // row.
    const std::uint8_t* row = data + pos + stride * (top_down ? y : height - 1 - y);
    std::uint32_t* o = out.argb.data() + static_cast<std::size_t>(y) * width;
    for (int x = 0; x < width; ++x) {
      std::uint32_t v = 0;
      switch (bpp) {
        // The leftmost pixel is in the highest bit. The index is clamped to the last entry because
        // a palette may be shorter than the depth allows.
        case 1: v = palette[std::min<std::size_t>((row[x / 8] >> (7 - x % 8)) & 1, palette.size() - 1)]; break;
        case 4: v = palette[std::min<std::size_t>((row[x / 2] >> (x % 2 ? 0 : 4)) & 0xF, palette.size() - 1)]; break;
        case 8: v = palette[std::min<std::size_t>(row[x], palette.size() - 1)]; break;
        case 16: {
          const std::uint32_t p = u16(row + x * 2);
          v = 0xFF000000u | (channel(p, rmask) << 16) | (channel(p, gmask) << 8) | channel(p, bmask);
          break;
        }
        case 24: v = 0xFF000000u | row[x * 3] | (row[x * 3 + 1] << 8) | (row[x * 3 + 2] << 16); break;
        case 32: {
          const std::uint32_t p = u32(row + x * 4);
          // Without an alpha mask every pixel gets alpha 0 here, and the pass after the loop makes
          // the image opaque.
          const std::uint32_t a = amask ? channel(p, amask) : 0;
          any_alpha |= a != 0;
          v = (a << 24) | (channel(p, rmask) << 16) | (channel(p, gmask) << 8) | channel(p, bmask);
          break;
        }
      }
      o[x] = v;
    }
  }
  if (bpp == 32 && !any_alpha)
    for (auto& p : out.argb) p |= 0xFF000000u;  // an all-zero alpha channel means no alpha
  out.has_alpha = bpp == 32 && any_alpha;
  if (icon_mask) {
    // The mask follows the colour rows and runs in the same vertical direction, with its own
    // stride.
    const std::uint8_t* mask = data + pos + stride * height;
    for (int y = 0; y < height; ++y) {
      const std::uint8_t* row = mask + mask_stride * (top_down ? y : height - 1 - y);
      // A set bit makes the pixel transparent and keeps its colour. A clear bit leaves real
      // per-pixel alpha alone.
      for (int x = 0; x < width; ++x)
        if ((row[x / 8] >> (7 - x % 8)) & 1) out.argb[static_cast<std::size_t>(y) * width + x] &= 0x00FFFFFF;
        else if (!out.has_alpha) out.argb[static_cast<std::size_t>(y) * width + x] |= 0xFF000000u;
    }
    // Set only after the loop, which still needs to know whether the colour data had alpha of its
    // own.
    out.has_alpha = true;
  }
  return true;
}

// Checks the 14-byte file header, then hands a repacked copy to decode_dib, which does the
// remaining format checks.
bool decode_bmp(const std::uint8_t* data, std::size_t size, decoded_image_t& out, std::string& error) {
  if (size < 14 + 40 || data[0] != 'B' || data[1] != 'M') {
    error = "not a BMP file";
    return false;
  }
  const std::uint32_t offset = u32(data + 10);
  if (offset < 14 + 40 || offset > size) {
    error = "bad pixel offset";
    return false;
  }
  // The DIB decoder expects the bits right after the header and palette; rebuild that layout.
  const std::uint32_t header = u32(data + 14);
  if (header < 40 || 14 + static_cast<std::size_t>(header) > size) {
    error = "bad bitmap header";
    return false;
  }
  const std::uint8_t* info = data + 14;
  const int bpp = u16(info + 14);
  std::uint32_t used = u32(info + 32);
  // Must match the palette count rule in decode_dib, which works out the start of the pixels from
  // it.
  if (bpp <= 8 && (used == 0 || used > (1u << bpp))) used = 1u << bpp;
  std::size_t extra = bpp <= 8 ? used * 4 : 0;
  if (u32(info + 16) == 3 && header == 40) extra = 12;
  // As offset is already known to lie within the file, this also keeps the header and palette copy
  // in bounds.
  if (14 + header + extra > offset) {
    error = "bad pixel offset";
    return false;
  }
  // Drops any gap before the pixels. A 40-byte header with 256 colours ends at 14 + 40 + 1024 =
  // 1078; with pixels at 1080, two bytes are skipped.
  std::vector<std::uint8_t> dib(info, info + header + extra);
  dib.insert(dib.end(), data + offset, data + size);
  return decode_dib(dib.data(), dib.size(), false, out, error);
}

bool decode_png(const std::uint8_t* data, std::size_t size, decoded_image_t& out, std::string& error) {
  struct reader_t {
    const std::uint8_t* data;
    std::size_t size, pos;
  } reader{data, size, 0};
  cairo_surface_t* s = cairo_image_surface_create_from_png_stream(
      [](void* closure, unsigned char* buffer, unsigned int length) {
        auto* r = static_cast<reader_t*>(closure);
        // pos never passes size, so the subtraction cannot wrap. A short remainder is an error,
        // not a partial read.
        if (r->size - r->pos < length) return CAIRO_STATUS_READ_ERROR;
        std::memcpy(buffer, r->data + r->pos, length);
        r->pos += length;
        return CAIRO_STATUS_SUCCESS;
      },
      &reader);
  // Cairo reports failure through an error surface rather than null, and that surface is released
  // like any other.
  if (cairo_surface_status(s) != CAIRO_STATUS_SUCCESS) {
    cairo_surface_destroy(s);
    error = "not a PNG file";
    return false;
  }
  out = from_surface(s);
  // from_surface fills in only size and pixels, so depth and alpha are set here, while the surface
  // still exists.
  out.bpp = cairo_image_surface_get_format(s) == CAIRO_FORMAT_ARGB32 ? 32 : 24;
  out.has_alpha = out.bpp == 32;
  cairo_surface_destroy(s);
  return true;
}

// Picks the directory entry closest to the wanted size and decodes its image. With width and
// height both 0 the search is skipped and the first entry is used.
bool decode_icon(const std::uint8_t* data, std::size_t size, int width, int height, decoded_image_t& out,
                 std::string& error) {
  if (size < 6 || u16(data) != 0 || (u16(data + 2) != 1 && u16(data + 2) != 2)) {
    error = "not an icon or cursor file";
    return false;
  }
  const bool cursor = u16(data + 2) == 2;
  const int count = u16(data + 4);
  if (count == 0 || size < 6 + static_cast<std::size_t>(count) * 16) {
    error = "bad icon directory";
    return false;
  }
  int best = 0;
  long best_score = -1;
  for (int i = 0; i < count && (width || height); ++i) {
    const std::uint8_t* e = data + 6 + i * 16;
    // The size fields are single bytes, where 0 stands for 256.
    const int w = e[0] ? e[0] : 256, h = e[1] ? e[1] : 256;
    const long score = std::abs(w - width) + std::abs(h - height);
    // The strict comparison keeps the earlier entry on a tie: for 32 x 32, entries of 48 x 48 and
    // 16 x 16 both score 32.
    if (best_score < 0 || score < best_score) best = i, best_score = score;
  }
  const std::uint8_t* e = data + 6 + best * 16;
  const std::uint32_t bytes = u32(e + 8), offset = u32(e + 12);
  // Comparing with the remaining size avoids the overflow that offset + bytes could have.
  if (offset > size || bytes > size - offset) {
    error = "icon image outside the file";
    return false;
  }
  const std::uint8_t* image = data + offset;
  // An entry holds either a whole PNG file or a DIB without a file header, told apart by the
  // leading bytes.
  const bool ok = bytes >= 8 && std::memcmp(image, "\x89PNG", 4) == 0 ? decode_png(image, bytes, out, error)
                                                                      : decode_dib(image, bytes, true, out, error);
  // Only cursor entries keep a hotspot in these two fields; icon entries use them for other data.
  if (ok && cursor) {
    out.hotspot_x = u16(e + 4);
    out.hotspot_y = u16(e + 6);
  }
  return ok;
}

// Writes a 14-byte file header, a 40-byte info header and uncompressed rows. Without with_alpha
// the alpha byte is dropped and the colours are not blended.
std::vector<std::uint8_t> encode_bmp(const decoded_image_t& image, bool with_alpha) {
  const int bpp = with_alpha ? 32 : 24;
  const std::size_t stride = ((static_cast<std::size_t>(image.width) * bpp + 31) / 32) * 4;
  const std::uint32_t bits = static_cast<std::uint32_t>(stride * image.height);
  std::vector<std::uint8_t> v;
  v.reserve(54 + bits);
  v.push_back('B');
  v.push_back('M');
  put32(v, 54 + bits);
  put32(v, 0);
  put32(v, 54);
  put32(v, 40);
  put32(v, static_cast<std::uint32_t>(image.width));
  // A positive height declares bottom-up rows, which is why the pixel loop starts at the last row.
  put32(v, static_cast<std::uint32_t>(image.height));
  put16(v, 1);
  put16(v, static_cast<std::uint16_t>(bpp));
  put32(v, 0);
  put32(v, bits);
  put32(v, 3780);  // 96 dots per inch
  put32(v, 3780);
  put32(v, 0);
  put32(v, 0);
  for (int y = image.height - 1; y >= 0; --y) {
    const std::size_t start = v.size();
    for (int x = 0; x < image.width; ++x) {
      const std::uint32_t p = image.argb[static_cast<std::size_t>(y) * image.width + x];
      v.push_back(p & 0xFF);
      v.push_back((p >> 8) & 0xFF);
      v.push_back((p >> 16) & 0xFF);
      if (with_alpha) v.push_back(p >> 24);
    }
    // Zero-fills the row to its stride: 5 pixels at 24 bits write 15 bytes and get 1 of padding.
    v.resize(start + stride, 0);
  }
  return v;
}

bool read_file(const std::string& path, std::vector<std::uint8_t>& out, std::size_t limit) {
  std::ifstream f(path, std::ios::binary);
  if (!f) return false;
  f.seekg(0, std::ios::end);
  const auto n = f.tellg();
  // tellg gives -1 on failure. The limit is checked before the buffer grows, and out is unchanged
  // on this path.
  if (n < 0 || static_cast<std::size_t>(n) > limit) return false;
  f.seekg(0);
  out.resize(static_cast<std::size_t>(n));
  // An empty file counts as success and leaves out empty.
  return static_cast<bool>(f.read(reinterpret_cast<char*>(out.data()), n)) || n == 0;
}

// Returns a new surface that the caller must release with cairo_surface_destroy.
cairo_surface_t* to_surface(const decoded_image_t& image) {
  cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, image.width, image.height);
  auto* px = cairo_image_surface_get_data(s);
  // Cairo chooses the row stride, so rows are addressed through it and not through the width.
  const int stride = cairo_image_surface_get_stride(s);
  for (int y = 0; y < image.height; ++y) {
    auto* row = reinterpret_cast<std::uint32_t*>(px + y * stride);
    for (int x = 0; x < image.width; ++x) {
      const std::uint32_t p = image.argb[static_cast<std::size_t>(y) * image.width + x];
      const std::uint32_t a = p >> 24;
      // Cairo's ARGB32 holds premultiplied colour: 200 at alpha 128 becomes (25600 + 127) / 255 =
      // 100.
      auto pre = [a](std::uint32_t c) { return (c * a + 127) / 255; };
      row[x] = (a << 24) | (pre((p >> 16) & 0xFF) << 16) | (pre((p >> 8) & 0xFF) << 8) | pre(p & 0xFF);
    }
  }
  // The pixels were written behind cairo's back, so it must be told before it uses the surface
  // again.
  cairo_surface_mark_dirty(s);
  return s;
}

// The inverse of to_surface. The surface stays the caller's, and flushing first completes pending
// drawing before the memory is read.
decoded_image_t from_surface(cairo_surface_t* s) {
  cairo_surface_flush(s);
  decoded_image_t out;
  out.width = cairo_image_surface_get_width(s);
  out.height = cairo_image_surface_get_height(s);
  const bool alpha = cairo_image_surface_get_format(s) == CAIRO_FORMAT_ARGB32;
  out.argb.resize(static_cast<std::size_t>(out.width) * out.height);
  const auto* px = cairo_image_surface_get_data(s);
  const int stride = cairo_image_surface_get_stride(s);
  for (int y = 0; y < out.height; ++y) {
    const auto* row = reinterpret_cast<const std::uint32_t*>(px + y * stride);
    for (int x = 0; x < out.width; ++x) {
      const std::uint32_t p = row[x];
      // Without an alpha channel the top byte is undefined, so it is ignored and the pixel is
      // opaque.
      const std::uint32_t a = alpha ? p >> 24 : 255;
      // Undoes the premultiplication with rounding: 100 at alpha 128 gives 25564 / 128 = 199, so a
      // round trip can lose a step. Alpha 0 yields 0 instead of dividing by zero, and the cap
      // handles colours larger than their alpha.
      auto un = [a](std::uint32_t c) { return a ? std::min<std::uint32_t>(255, (c * 255 + a / 2) / a) : 0; };
      out.argb[static_cast<std::size_t>(y) * out.width + x] =
          (a << 24) | (un((p >> 16) & 0xFF) << 16) | (un((p >> 8) & 0xFF) << 8) | un(p & 0xFF);
    }
  }
  return out;
}

}  // namespace plat::gdi
