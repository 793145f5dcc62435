// Enhanced metafiles on the per-user clipboard. Another process of the user may have written
// anything into the store, so the stored form is data only: the picture rendered to pixels, kept
// as a PNG with its bounds, read back with limits on every size before anything is decoded.
//
// Stored form (integers little-endian):
//   offset  size  field
//        0     8  magic "OXEMF\x02\r\n" (the 0x02 is the format's version)
//        8    16  bounds: left, top, right, bottom as int32, device pixels at 96 per inch
//       24     8  image width, height as uint32: the PNG's size, up to twice the bounds' (for
//                 a sharper picture played larger) and within max_image_side and max_image_pixels
//       32     8  payload length, uint64
//       40     n  payload: a PNG of the picture (8-bit RGBA), its IHDR size equal to the above
// Anything else (an earlier version, a size out of bounds, a PNG that does not decode to exactly
// that size) is refused.
#include "clipboard_emf.h"
#include "gdi_internal.h"

#include "plat/clipboard.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace plat::gdi {

namespace {

constexpr char magic[8] = {'O', 'X', 'E', 'M', 'F', 0x02, '\r', '\n'};
constexpr std::size_t header_size = 40;
constexpr std::size_t png_signature_size = 8;
constexpr double oversampling = 2.0;

template <class T>
void put(std::string& out, T value) {
  for (std::size_t i = 0; i < sizeof(T); ++i) out.push_back(static_cast<char>((static_cast<std::uint64_t>(value) >> (8 * i)) & 0xFF));
}

template <class T>
T take(const std::string& in, std::size_t at) {
  std::uint64_t v = 0;
  for (std::size_t i = 0; i < sizeof(T); ++i) v |= static_cast<std::uint64_t>(static_cast<unsigned char>(in[at + i])) << (8 * i);
  return static_cast<T>(v);
}

std::uint32_t big_endian(const std::string& in, std::size_t at) {
  std::uint32_t v = 0;
  for (std::size_t i = 0; i < 4; ++i) v = (v << 8) | static_cast<unsigned char>(in[at + i]);
  return v;
}

bool sane(const RECT& r) {
  return r.left > -max_extent && r.top > -max_extent && r.right < max_extent && r.bottom < max_extent &&
         r.right > r.left && r.bottom > r.top;
}

bool image_size_allowed(std::uint64_t width, std::uint64_t height) {
  return width >= 1 && height >= 1 && width <= max_image_side && height <= max_image_side &&
         width * height <= max_image_pixels;
}

// The PNG's own header says the size agreed in ours, before libpng sees a byte.
bool png_header_matches(const std::string& png, std::uint32_t width, std::uint32_t height) {
  static const unsigned char signature[png_signature_size] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  return png.size() >= png_signature_size + 8 + 13 && std::memcmp(png.data(), signature, png_signature_size) == 0 &&
         big_endian(png, 8) == 13 && png.compare(12, 4, "IHDR") == 0 && big_endian(png, 16) == width &&
         big_endian(png, 20) == height;
}

cairo_status_t append(void* closure, const unsigned char* data, unsigned int length) {
  static_cast<std::string*>(closure)->append(reinterpret_cast<const char*>(data), length);
  return CAIRO_STATUS_SUCCESS;
}

struct reader_t {
  const char* data;
  std::size_t left;
};

cairo_status_t read_bytes(void* closure, unsigned char* data, unsigned int length) {
  auto* r = static_cast<reader_t*>(closure);
  if (length > r->left) return CAIRO_STATUS_READ_ERROR;
  std::memcpy(data, r->data, length);
  r->data += length;
  r->left -= length;
  return CAIRO_STATUS_SUCCESS;
}

}  // namespace

bool metafile_to_bytes(HENHMETAFILE handle, std::string& bytes) {
  auto m = get<metafile_t>(handle);
  if (!m || !m->recording || !sane(m->bounds)) return false;
  const double width = m->bounds.right - m->bounds.left, height = m->bounds.bottom - m->bounds.top;
  const double scale = std::min({oversampling, max_image_side / width, max_image_side / height,
                                 std::sqrt(static_cast<double>(max_image_pixels) / (width * height))});
  const auto image_width = static_cast<std::uint32_t>(std::max(1.0, std::floor(width * scale)));
  const auto image_height = static_cast<std::uint32_t>(std::max(1.0, std::floor(height * scale)));
  cairo_surface_t* image =
      cairo_image_surface_create(CAIRO_FORMAT_ARGB32, static_cast<int>(image_width), static_cast<int>(image_height));
  cairo_t* cr = cairo_create(image);
  cairo_scale(cr, image_width / width, image_height / height);
  cairo_set_source_surface(cr, m->recording, -m->bounds.left, -m->bounds.top);
  cairo_paint(cr);
  cairo_destroy(cr);
  std::string png;
  const cairo_status_t status = cairo_surface_write_to_png_stream(image, append, &png);
  cairo_surface_destroy(image);
  if (status != CAIRO_STATUS_SUCCESS || png.size() + header_size > plat::clipboard::max_format_bytes) return false;

  bytes.assign(magic, sizeof magic);
  put<std::int32_t>(bytes, m->bounds.left);
  put<std::int32_t>(bytes, m->bounds.top);
  put<std::int32_t>(bytes, m->bounds.right);
  put<std::int32_t>(bytes, m->bounds.bottom);
  put<std::uint32_t>(bytes, image_width);
  put<std::uint32_t>(bytes, image_height);
  put<std::uint64_t>(bytes, png.size());
  bytes += png;
  return true;
}

HENHMETAFILE metafile_from_bytes(const std::string& bytes) {
  if (bytes.size() < header_size || bytes.size() > plat::clipboard::max_format_bytes ||
      std::memcmp(bytes.data(), magic, sizeof magic) != 0)
    return nullptr;
  const RECT bounds{take<std::int32_t>(bytes, 8), take<std::int32_t>(bytes, 12), take<std::int32_t>(bytes, 16),
                    take<std::int32_t>(bytes, 20)};
  const auto width = take<std::uint32_t>(bytes, 24), height = take<std::uint32_t>(bytes, 28);
  const auto length = take<std::uint64_t>(bytes, 32);
  if (!sane(bounds) || !image_size_allowed(width, height) || length != bytes.size() - header_size) return nullptr;
  const std::string png = bytes.substr(header_size);
  if (!png_header_matches(png, width, height)) return nullptr;

  reader_t reader{png.data(), png.size()};
  cairo_surface_t* image = cairo_image_surface_create_from_png_stream(read_bytes, &reader);
  if (cairo_surface_status(image) != CAIRO_STATUS_SUCCESS ||
      static_cast<std::uint32_t>(cairo_image_surface_get_width(image)) != width ||
      static_cast<std::uint32_t>(cairo_image_surface_get_height(image)) != height) {
    cairo_surface_destroy(image);
    return nullptr;
  }
  // A recording in device pixels again, the picture drawn over its bounds.
  const double w = bounds.right - bounds.left, h = bounds.bottom - bounds.top;
  const cairo_rectangle_t extents{static_cast<double>(bounds.left), static_cast<double>(bounds.top), w, h};
  cairo_surface_t* recording = cairo_recording_surface_create(CAIRO_CONTENT_COLOR_ALPHA, &extents);
  cairo_t* cr = cairo_create(recording);
  cairo_translate(cr, bounds.left, bounds.top);
  cairo_scale(cr, w / width, h / height);
  cairo_set_source_surface(cr, image, 0, 0);
  cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_BILINEAR);
  cairo_paint(cr);
  cairo_destroy(cr);
  cairo_surface_destroy(image);
  if (cairo_surface_status(recording) != CAIRO_STATUS_SUCCESS) {
    cairo_surface_destroy(recording);
    return nullptr;
  }
  auto m = std::make_shared<metafile_t>();
  m->recording = recording;
  m->bounds = bounds;
  return static_cast<HENHMETAFILE>(insert_object(m));
}

namespace {

// Every process that links the GUI layer can put metafiles on the clipboard and take them off.
[[maybe_unused]] const bool registered = [] {
  plat::clipboard::register_converter(
      CF_ENHMETAFILE, {[](HANDLE h, std::string& bytes) { return metafile_to_bytes(static_cast<HENHMETAFILE>(h), bytes); },
                       [](const std::string& bytes) -> HANDLE { return metafile_from_bytes(bytes); },
                       [](HANDLE h) { DeleteEnhMetaFile(static_cast<HENHMETAFILE>(h)); }});
  return true;
}();

}  // namespace

}  // namespace plat::gdi
