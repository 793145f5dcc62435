// Private image codecs shared by GDI and GDI+: BMP files and DIBs, icon and cursor files, PNG
// through cairo. Decoders check every size and offset against the data: files come from outside.
#pragma once

#include <cairo.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace plat::gdi {

struct decoded_image_t {
  int width = 0;
  int height = 0;
  int bpp = 24;                 // bits per pixel of the file
  bool has_alpha = false;       // the pixels carry alpha (32-bit, icons, PNG)
  std::vector<std::uint32_t> argb;  // straight (not premultiplied) 0xAARRGGBB, top row first
  int hotspot_x = 0, hotspot_y = 0;
};

// A BMP file (with its file header). Throws nothing; returns false with a reason.
bool decode_bmp(const std::uint8_t* data, std::size_t size, decoded_image_t& out, std::string& error);
// A DIB: an info header, colours and bits. With icon_mask, the height is doubled and an AND mask
// follows the colour bits (icon and cursor entries).
bool decode_dib(const std::uint8_t* data, std::size_t size, bool icon_mask, decoded_image_t& out, std::string& error);
// One image of an icon or cursor file: the entry whose size is nearest to width x height (0: the
// first entry).
bool decode_icon(const std::uint8_t* data, std::size_t size, int width, int height, decoded_image_t& out,
                 std::string& error);
bool decode_png(const std::uint8_t* data, std::size_t size, decoded_image_t& out, std::string& error);

// A 24-bit (or 32-bit with alpha) bottom-up BMP file of the pixels.
std::vector<std::uint8_t> encode_bmp(const decoded_image_t& image, bool with_alpha);

bool read_file(const std::string& path, std::vector<std::uint8_t>& out, std::size_t limit);

// An ARGB32 (premultiplied) cairo surface of the image, and back.
cairo_surface_t* to_surface(const decoded_image_t& image);
decoded_image_t from_surface(cairo_surface_t* surface);

}  // namespace plat::gdi
