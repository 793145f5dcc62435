// The AVI reader: frames of every kind the control plays, RLE8 escapes and delta frames, and a
// table of damaged files with the reason each gives.
#include "avi_builder.h"
#include "plat/avi.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>

namespace {

using namespace avi_test;

// Keeps embedded zero bytes, and turns a negative char into its unsigned value, so 0xFF in a
// string stays 0xFF.
std::vector<std::uint8_t> bytes_of(const std::string& s) { return std::vector<std::uint8_t>(s.begin(), s.end()); }

// Reads a file that must be accepted. An ASSERT needs a void function, so a failure is only
// recorded, with the reader's reason, and the test goes on with whatever the clip then holds.
plat::avi::clip_t read(const std::string& file) {
  plat::avi::clip_t clip;
  std::string error;
  EXPECT_TRUE(plat::avi::read_clip(bytes_of(file), clip, error)) << error;
  return clip;
}

// Colours are 0x00RRGGBB, the form that both the palette and the decoded pixels use. Written by
// u32, one becomes the bytes blue, green, red, 0.
constexpr std::uint32_t red = 0xFF0000, green = 0x00FF00, blue = 0x0000FF, white = 0xFFFFFF;
// The order matters: the frames below name these colours by index, 0 red to 3 white.
const std::vector<std::uint32_t> four{red, green, blue, white};

TEST(avi_reader, uncompressed_frames_of_every_depth_read_top_row_first) {
  struct case_t {
    const char* what;
    int bit_count, height;
    std::vector<std::uint32_t> palette;
    std::string frame;  // 2 x 2: red green / blue white
  };
  // Bottom-up cases store blue and white first. A 16-bit pixel has five bits a colour: 0x7C00 is
  // red, 0x03E0 green, 0x001F blue. A 24-bit row is 2 x 3 = 6 bytes, padded to 8. Strings holding
  // zero bytes need their length given, since a plain literal would end at the first zero.
  const case_t cases[] = {
      {"8 bits", 8, 2, four, raw8({std::string("\0\1", 2), "\2\3"})},
      {"16 bits", 16, 2, {}, u16(0x001F) + u16(0x7FFF) + u16(0x7C00) + u16(0x03E0)},
      {"24 bits", 24, 2, {}, std::string("\xFF\0\0\xFF\xFF\xFF\0\0", 8) + std::string("\0\0\xFF\0\xFF\0\0\0", 8)},
      {"24 bits top-down", 24, -2, {}, std::string("\0\0\xFF\0\xFF\0\0\0", 8) + std::string("\xFF\0\0\xFF\xFF\xFF\0\0", 8)},
      {"32 bits", 32, 2, {}, u32(blue) + u32(white) + u32(red) + u32(green)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    spec_t s;
    s.width = 2;
    s.height = c.height;
    s.bit_count = c.bit_count;
    s.palette = c.palette;
    s.frames = {c.frame};
    plat::avi::clip_t clip = read(build(s));
    EXPECT_EQ(clip.width, 2);
    // Holds for the top-down case too: the sign of -2 tells the row order and is not kept in the
    // clip's height.
    EXPECT_EQ(clip.height, 2);
    EXPECT_EQ(clip.frame_us, 100000u);
    plat::avi::decoder_t decoder(clip);
    EXPECT_EQ(decoder.frame(0), (std::vector<std::uint32_t>{red, green, blue, white}));
  }
}

TEST(avi_reader, rle8_frames_draw_over_the_frame_before_and_seek_back_from_the_start) {
  spec_t s;
  s.compression = 1;
  s.palette = four;
  s.frames = {
      rle8({"\1\1\1\1", std::string(4, '\0')}),
      // bottom row: move right 1 and up 1, copy three indices (padded), end of bitmap
      std::string("\0\2\1\1\0\3\2\3\2\0\0\1", 12),
      "",  // an empty frame repeats the last
      // a run past the width and an absolute run cut short by the end of the data
      std::string("\6\3\0\0\0\5\2", 7),
  };
  plat::avi::clip_t clip = read(build(s));
  // The empty chunk has to count as a frame, or the frame numbers below would shift.
  ASSERT_EQ(clip.frames.size(), 4u);
  plat::avi::decoder_t decoder(clip);
  const std::vector<std::uint32_t> first{green, green, green, green, red, red, red, red};
  // The move from the bottom-left corner lands at column 1 of the top row, where 2, 3, 2 draw
  // blue, white, blue. The pixels skipped keep the first frame's green and red.
  const std::vector<std::uint32_t> second{green, blue, white, blue, red, red, red, red};
  EXPECT_EQ(decoder.frame(0), first);
  EXPECT_EQ(decoder.frame(1), second);
  EXPECT_EQ(decoder.frame(2), second);
  // The run of 6 fills the 4 white pixels of the bottom row and drops the rest. After the end of
  // line, the absolute run promises 5 indices but holds one, so just the top row's first pixel
  // turns blue.
  EXPECT_EQ(decoder.frame(3), (std::vector<std::uint32_t>{blue, blue, white, blue, white, white, white, white}));
  // Going back must not draw over frame 3. Frame 0 paints every pixel, so frame 2 can then be
  // rebuilt through frame 1.
  EXPECT_EQ(decoder.frame(0), first);
  EXPECT_EQ(decoder.frame(2), second);
  EXPECT_EQ(decoder.frame(99), decoder.frame(3));  // past the end: the last frame
}

TEST(avi_reader, frame_rate_comes_from_the_main_header_or_else_the_stream) {
  spec_t s;
  s.palette = four;
  s.frames = {raw8({std::string(4, '\0'), std::string(4, '\0')})};
  s.frame_us = 0;  // the stream header then says scale 0 per 1000000: no rate at all
  std::string file = build(s);
  plat::avi::clip_t clip;
  std::string error;
  EXPECT_FALSE(plat::avi::read_clip(bytes_of(file), clip, error));
  EXPECT_EQ(error, "no frame rate");
  // The stream's scale and rate alone: 1 / 15 s.
  const std::size_t scale = file.find("vids") + 20;
  // Past "vids", the handler and three 32-bit fields (4 + 4 + 12 = 20 bytes) lie scale and rate.
  // 1000000 x 1 / 15 is 66666.67, cut to 66666.
  file.replace(scale, 8, u32(1) + u32(15));
  EXPECT_EQ(read(file).frame_us, 66666u);
}

TEST(avi_reader, damaged_files_are_refused_with_their_reason) {
  spec_t good;
  good.palette = four;
  good.frames = {raw8({std::string(4, '\1'), std::string(4, '\2')})};
  const std::string file = build(good);
  // Overwrites bytes in place, so all other sizes stay as built. The offset counts from the first
  // match of the id, which must occur in the file: 4 is the chunk's size, 8 the start of its body.
  auto patched = [&](const char* at, std::size_t offset, const std::string& bytes) {
    std::string f = file;
    f.replace(f.find(at) + offset, bytes.size(), bytes);
    return f;
  };
  // Rebuilds the file from a changed copy of the spec, so the chunk sizes agree and the changed
  // field alone is at fault.
  auto with = [](spec_t s, auto change) {
    change(s);
    return build(s);
  };
  struct case_t {
    const char* what;
    std::string bytes;
    const char* reason;
  };
  // In the palette cases, 8 + 32 reaches the colour count in the format chunk, which holds 4
  // entries: 200 runs past the chunk, and 257 is also over what 8 bits can index.
  const case_t cases[] = {
      {"empty", "", "not an AVI file"},
      {"a wave file", patched("AVI ", 0, "WAVE"), "not an AVI file"},
      {"truncated", file.substr(0, file.size() - 1), "the file is shorter than its header says"},
      {"RIFF size below its type", patched("RIFF", 4, u32(3)), "the file is shorter than its header says"},
      {"chunk past its list", patched("avih", 4, u32(0x7FFFFFF0)), "a chunk runs past the list that holds it"},
      {"short main header", patched("avih", 4, u32(8)) , "main header too short"},
      {"short stream header", patched("strh", 4, u32(20)), "stream header too short"},
      {"no video stream", patched("vids", 0, "auds"), "no video stream"},
      {"short format", patched("strf", 4, u32(20)), "video format too short"},
      {"format size beyond its chunk", patched("strf", 8, u32(4000)), "video format size out of range"},
      {"zero width", with(good, [](spec_t& s) { s.width = 0; }), "frame size out of range"},
      {"huge height", with(good, [](spec_t& s) { s.height = 1 << 20; }), "frame size out of range"},
      {"too many pixels", with(good, [](spec_t& s) { s.width = s.height = 4096; }), "frame size out of range"},
      {"4 bits", with(good, [](spec_t& s) { s.bit_count = 4; }), "unsupported bits per pixel"},
      {"RLE4", with(good, [](spec_t& s) { s.compression = 2; }), "unsupported compression"},
      {"RLE8 top-down", with(good, [](spec_t& s) { s.compression = 1; s.height = -2; }),
       "RLE8 frames need 8 bits and bottom-up rows"},
      {"palette past the format", patched("strf", 8 + 32, u32(200)), "palette out of range"},
      {"more than 256 colours", patched("strf", 8 + 32, u32(257)), "palette out of range"},
      {"no frames", with(good, [](spec_t& s) { s.frames.clear(); }), "no frames"},
      {"short uncompressed frame", with(good, [](spec_t& s) { s.frames = {"\1\2\3"}; }),
       "a frame is shorter than the frame size"},
      {"frames before the header", chunk("RIFF", "AVI " + list("movi", chunk("00db", std::string(8, '\0')))),
       "no video stream"},
  };
  for (const auto& c : cases) {
    plat::avi::clip_t clip;
    std::string error;
    EXPECT_FALSE(plat::avi::read_clip(bytes_of(c.bytes), clip, error)) << c.what;
    EXPECT_EQ(error, c.reason) << c.what;
    // A refusal must leave no half-read frames or data behind.
    EXPECT_TRUE(clip.frames.empty() && clip.data.empty()) << c.what;
  }
}

TEST(avi_reader, files_are_read_only_up_to_the_size_limit) {
  // The process id keeps test runs at the same time out of each other's folder.
  const auto folder = std::filesystem::temp_directory_path() / ("avi_reader_" + std::to_string(::getpid()));
  std::filesystem::create_directories(folder);
  const std::string big = (folder / "big.avi").string();
  const int fd = ::open(big.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  ASSERT_GE(fd, 0);
  // One byte over the limit is the smallest size to refuse. Setting the length writes no data, so
  // the file costs almost no disk space.
  ASSERT_EQ(::ftruncate(fd, static_cast<off_t>(plat::avi::max_file_size) + 1), 0);  // sparse
  ::close(fd);
  plat::avi::clip_t clip;
  std::string error;
  EXPECT_FALSE(plat::avi::read_clip_file(big, clip, error));
  EXPECT_EQ(error, "file too large");
  // A folder can be opened for reading on Linux, so a successful open does not prove that the path
  // is a file.
  EXPECT_FALSE(plat::avi::read_clip_file(folder.string(), clip, error));
  EXPECT_EQ(error, "not a file");
  EXPECT_FALSE(plat::avi::read_clip_file((folder / "none.avi").string(), clip, error));
  std::filesystem::remove_all(folder);
}

}  // namespace
