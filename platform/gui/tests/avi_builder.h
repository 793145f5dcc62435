// Builds small AVI files for the animation tests: a header list with one video stream and a movie
// list of frame chunks given as bytes, plus the two frame encodings the control plays.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace avi_test {

inline std::string u32(std::uint32_t v) {
  return std::string{static_cast<char>(v), static_cast<char>(v >> 8), static_cast<char>(v >> 16),
                     static_cast<char>(v >> 24)};
}
inline std::string u16(std::uint16_t v) { return std::string{static_cast<char>(v), static_cast<char>(v >> 8)}; }

inline std::string chunk(const std::string& id, const std::string& body) {
  return id + u32(static_cast<std::uint32_t>(body.size())) + body + (body.size() % 2 ? std::string(1, '\0') : "");
}
inline std::string list(const std::string& type, const std::string& body) { return chunk("LIST", type + body); }

struct spec_t {
  int width = 4;
  int height = 2;  // negative: uncompressed rows stored top row first
  int bit_count = 8;
  std::uint32_t compression = 0;  // 0 uncompressed, 1 RLE8
  std::uint32_t frame_us = 100000;
  std::vector<std::uint32_t> palette;  // 0x00RRGGBB
  std::vector<std::string> frames;
};

inline std::string main_header(const spec_t& s) {
  std::string h = u32(s.frame_us) + u32(0) + u32(0) + u32(0) + u32(static_cast<std::uint32_t>(s.frames.size())) +
                  u32(0) + u32(1) + u32(0) + u32(static_cast<std::uint32_t>(s.width)) +
                  u32(static_cast<std::uint32_t>(s.height < 0 ? -s.height : s.height));
  return h + std::string(16, '\0');
}

inline std::string stream_header(const spec_t& s) {
  return std::string("vids") + (s.compression ? "RLE " : "DIB ") + u32(0) + u32(0) + u32(0) + u32(s.frame_us) +
         u32(1000000) + u32(0) + u32(static_cast<std::uint32_t>(s.frames.size())) + u32(0) + u32(0xFFFFFFFF) +
         u32(0) + u16(0) + u16(0) + u16(static_cast<std::uint16_t>(s.width)) +
         u16(static_cast<std::uint16_t>(s.height < 0 ? -s.height : s.height));
}

inline std::string format(const spec_t& s) {
  std::string f = u32(40) + u32(static_cast<std::uint32_t>(s.width)) + u32(static_cast<std::uint32_t>(s.height)) +
                  u16(1) + u16(static_cast<std::uint16_t>(s.bit_count)) + u32(s.compression) + u32(0) + u32(0) +
                  u32(0) + u32(static_cast<std::uint32_t>(s.palette.size())) + u32(0);
  for (std::uint32_t c : s.palette) f += u32(c);  // RGBQUAD: blue, green, red, 0
  return f;
}

inline std::string build(const spec_t& s, const std::string& header_extra = "") {
  std::string movie;
  for (const auto& f : s.frames) movie += chunk(s.compression ? "00dc" : "00db", f);
  const std::string body = "AVI " +
                           list("hdrl", chunk("avih", main_header(s)) +
                                            list("strl", chunk("strh", stream_header(s)) + chunk("strf", format(s))) +
                                            header_extra) +
                           list("movi", movie);
  return chunk("RIFF", body);
}

// An uncompressed 8-bit frame of palette indices, rows given top first, stored bottom-up and
// padded to four bytes.
inline std::string raw8(const std::vector<std::string>& rows) {
  std::string out;
  for (auto row = rows.rbegin(); row != rows.rend(); ++row) {
    std::string r = *row;
    r.resize((r.size() + 3) / 4 * 4, '\0');
    out += r;
  }
  return out;
}

// The same rows as RLE8 runs, bottom row first, each row closed by an end of line and the frame
// by an end of bitmap.
inline std::string rle8(const std::vector<std::string>& rows) {
  std::string out;
  for (auto row = rows.rbegin(); row != rows.rend(); ++row) {
    for (std::size_t x = 0; x < row->size();) {
      std::size_t n = 1;
      while (x + n < row->size() && (*row)[x + n] == (*row)[x] && n < 255) ++n;
      out += static_cast<char>(n);
      out += (*row)[x];
      x += n;
    }
    out += std::string("\0\0", 2);
  }
  out.resize(out.size() - 2);
  return out + std::string("\0\1", 2);
}

}  // namespace avi_test
