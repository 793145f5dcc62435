// Small image files written by the tests: 32-bit icons and 24-bit bitmaps from a pixel function.
#pragma once

#include <cstdint>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

namespace shell_test {

// argb(x, y): alpha in the top byte; pixels with alpha below 128 are transparent.
using pixel_fn = std::function<std::uint32_t(int x, int y)>;

namespace detail {
// Appends the low byte first and drops bits above the sixteenth: 0x1234 becomes 34 12.
inline void put16(std::vector<std::uint8_t>& out, unsigned v) {
  out.push_back(static_cast<std::uint8_t>(v));
  out.push_back(static_cast<std::uint8_t>(v >> 8));
}
// Sends the low half through put16 before the high half, so 54 becomes 36 00 00 00.
inline void put32(std::vector<std::uint8_t>& out, std::uint32_t v) {
  put16(out, v & 0xFFFF);
  put16(out, v >> 16);
}
// The fields add up to the 40 bytes announced in the first one. The height is written as given, so
// the icon writer has to pass its doubled value itself.
inline void info_header(std::vector<std::uint8_t>& out, int w, int h, int bpp, std::uint32_t bits) {
  put32(out, 40);
  put32(out, static_cast<std::uint32_t>(w));
  put32(out, static_cast<std::uint32_t>(h));
  put16(out, 1);
  put16(out, static_cast<unsigned>(bpp));
  put32(out, 0);
  put32(out, bits);
  for (int i = 0; i < 4; ++i) put32(out, 0);
}
}  // namespace detail

// Builds the image part first, because the directory entry in front of it must hold its size.
inline void write_icon(const std::string& path, int w, int h, const pixel_fn& argb) {
  using namespace detail;
  std::vector<std::uint8_t> image;
  // The mask has one bit per pixel, and its rows are padded to 4 bytes: a width of 16 gives 4
  // bytes, 33 gives 8.
  const int mask_stride = ((w + 31) / 32) * 4;
  const auto bits = static_cast<std::uint32_t>(w * h * 4 + mask_stride * h);
  // An icon's header counts the colour rows and the mask rows together, hence twice the height.
  info_header(image, w, 2 * h, 32, bits);
  // Rows are stored bottom up, as a positive height requires.
  for (int y = h - 1; y >= 0; --y)
    for (int x = 0; x < w; ++x) put32(image, argb(x, y));
  for (int y = h - 1; y >= 0; --y) {
    std::vector<std::uint8_t> row(static_cast<std::size_t>(mask_stride), 0);
    // A set bit means transparent, with the leftmost pixel in the high bit: x = 10 sets 0x20 in
    // byte 1.
    for (int x = 0; x < w; ++x)
      if ((argb(x, y) >> 24) < 128) row[static_cast<std::size_t>(x / 8)] |= static_cast<std::uint8_t>(0x80 >> (x % 8));
    image.insert(image.end(), row.begin(), row.end());
  }
  std::vector<std::uint8_t> file;
  put16(file, 0);
  put16(file, 1);
  put16(file, 1);
  // Width and height get one byte each, so 256 is stored as 0, which the icon format reads as 256.
  file.push_back(static_cast<std::uint8_t>(w));
  file.push_back(static_cast<std::uint8_t>(h));
  file.push_back(0);
  file.push_back(0);
  put16(file, 1);
  put16(file, 32);
  put32(file, static_cast<std::uint32_t>(image.size()));
  // The image starts after the 6-byte header and one 16-byte entry.
  put32(file, 22);
  file.insert(file.end(), image.begin(), image.end());
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(file.data()),
                                               static_cast<std::streamsize>(file.size()));
}

inline void write_bitmap(const std::string& path, int w, int h, const pixel_fn& rgb) {
  using namespace detail;
  // Rows are padded to 4 bytes: a width of 5 has 15 bytes of colour and a stride of 16.
  const int stride = ((w * 3 + 3) / 4) * 4;
  std::vector<std::uint8_t> file{'B', 'M'};
  // 54 is the 14-byte file header plus the 40-byte info header.
  put32(file, static_cast<std::uint32_t>(54 + stride * h));
  put32(file, 0);
  put32(file, 54);
  info_header(file, w, h, 24, static_cast<std::uint32_t>(stride * h));
  for (int y = h - 1; y >= 0; --y) {
    for (int x = 0; x < w; ++x) {
      // Blue goes out first, then green and red; the alpha byte is dropped.
      const std::uint32_t c = rgb(x, y);
      file.push_back(static_cast<std::uint8_t>(c));
      file.push_back(static_cast<std::uint8_t>(c >> 8));
      file.push_back(static_cast<std::uint8_t>(c >> 16));
    }
    for (int i = w * 3; i < stride; ++i) file.push_back(0);
  }
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(file.data()),
                                               static_cast<std::streamsize>(file.size()));
}

}  // namespace shell_test
