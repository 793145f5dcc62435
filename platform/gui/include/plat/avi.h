// The AVI clips that the animation control plays: one video stream of uncompressed (8, 16, 24 or
// 32 bits) or RLE8 frames. Clip files come from outside, so the reader checks every size and
// offset against the data and bounds what a header may claim.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace plat::avi {

inline constexpr std::size_t max_file_size = 64u << 20;
inline constexpr int max_side = 4096;
inline constexpr long max_pixels = 4L << 20;
// ACM_PLAY addresses frames by 16-bit numbers, 0xFFFF meaning the last.
inline constexpr std::size_t max_frames = 0xFFFF;

struct clip_t {
  int width = 0;
  int height = 0;
  int bit_count = 0;
  bool rle8 = false;
  bool top_down = false;                // uncompressed rows stored top row first
  std::uint32_t frame_us = 0;           // time from one frame to the next, in microseconds
  std::vector<std::uint32_t> palette;   // 0x00RRGGBB, for 8-bit frames
  struct span_t {
    std::size_t offset, size;
  };
  std::vector<span_t> frames;           // each frame's bytes in data; an empty frame repeats the last
  std::vector<std::uint8_t> data;       // the file
};

// Reads the bytes of an AVI file. False with a reason for anything it cannot play.
bool read_clip(std::vector<std::uint8_t> bytes, clip_t& out, std::string& error);
bool read_clip_file(const std::string& path, clip_t& out, std::string& error);

// Turns frames into pixels (0x00RRGGBB, top row first). RLE frames draw over the frame before
// them, so the decoder keeps the last frame and goes back to the first when asked for an earlier
// one. Damaged RLE data draws what it can: runs are clipped to the frame, and the frame ends where
// its data does.
class decoder_t {
public:
  explicit decoder_t(const clip_t& clip);
  const std::vector<std::uint32_t>& frame(std::size_t index);

private:
  void apply(std::size_t index);
  void apply_rle8(const std::uint8_t* data, std::size_t size);
  void apply_rgb(const std::uint8_t* data, std::size_t size);

  const clip_t& clip_;
  std::vector<std::uint8_t> indices_;   // 8-bit frames: palette indices, bottom row first
  std::vector<std::uint32_t> pixels_;
  std::size_t current_ = SIZE_MAX;      // the frame the buffers hold
};

}  // namespace plat::avi
