// The raw-pixel routines.
#include "panels/screen_image.h"

#include "ox/exception.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <climits>
#include <functional>
#include <numeric>
#include <vector>

namespace {

using bytes_t = std::vector<unsigned char>;

// The last value is the bytes per pixel, 3 here and 2 below; it decides the row size and so the
// buffer length the routines expect.
MobileDisplayDimensions_t screen24(int width, int height) { return {-1, "test", width, height, 3}; }
MobileDisplayDimensions_t screen16(int width, int height) { return {-1, "test", width, height, 2}; }

// Bytes run 1, 2, 3 and so on, and wrap from 255 to 0 in larger images.
bytes_t counting(std::size_t n) {
  bytes_t b(n);
  std::iota(b.begin(), b.end(), static_cast<unsigned char>(1));
  return b;
}

// Gives the text of an ox::exception_t, or an empty string when the step went through.
std::string verify_text(const std::function<void()>& step) {
  try {
    step();
  } catch (const ox::exception_t& e) {
    return e.what();
  }
  return "";
}

TEST(screen_image, rgb565_conversions) {
  const auto s = screen24(4, 1);
  bytes_t b = {0xFF, 0x80, 0x10, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0x07, 0x03, 0x07};
  ConvertToRGB565(s, b.data(), static_cast<int>(b.size()));
  // The third byte gives the top five bits, the second the middle six and the first the low five.
  // For FF 80 10 these are 2, 32 and 31, so the word is 0x1000 + 0x400 + 0x1F = 0x141F, stored low
  // byte first.
  EXPECT_EQ(b[0] | b[1] << 8, 0x141F);
  EXPECT_EQ(b[2] | b[3] << 8, 0x0000);
  EXPECT_EQ(b[4] | b[5] << 8, 0xFFFF);
  EXPECT_EQ(b[6] | b[7] << 8, 0x0000);  // the low bits are cut off

  // The words are 0xFFFF, 0x141F, 0xF800 and 0x07E0. Expanding shifts the bits back and leaves the
  // low ones zero, so full white returns as F8 FC F8. The pixels grow from two bytes to three in
  // the same buffer, so a pass from the front would overwrite words not yet read.
  bytes_t w = {0xFF, 0xFF, 0x1F, 0x14, 0x00, 0xF8, 0xE0, 0x07, 0, 0, 0, 0};
  ExpandRGB565(s, w.data(), static_cast<int>(w.size()));
  EXPECT_THAT(w, testing::ElementsAre(0xF8, 0xFC, 0xF8, 0xF8, 0x80, 0x10, 0x00, 0x00, 0xF8, 0x00, 0xFC, 0x00));

  // Four pixels need 12 bytes. With 11 both routines must refuse before they write anything, which
  // the last check shows.
  bytes_t short_buffer(11, 0x33);
  EXPECT_EQ(verify_text([&] { ConvertToRGB565(s, short_buffer.data(), 11); }), "verify failed");
  EXPECT_EQ(verify_text([&] { ExpandRGB565(s, short_buffer.data(), 11); }), "verify failed");
  EXPECT_EQ(short_buffer, bytes_t(11, 0x33));
}

// The plain definition: rows turned upside down, first and third byte exchanged.
bytes_t flipped_and_swapped(const bytes_t& in, int width, int height) {
  // Works into a second buffer, so no pixel is overwritten before it is read. In a 4 x 2 image the
  // first pixel goes to byte (1 * 4 + 0) * 3 = 12, and 1, 2, 3 becomes 3, 2, 1.
  bytes_t out(in.size());
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      const unsigned char* p = &in[(static_cast<std::size_t>(y) * width + x) * 3];
      unsigned char* q = &out[(static_cast<std::size_t>(height - 1 - y) * width + x) * 3];
      q[0] = p[2], q[1] = p[1], q[2] = p[0];
    }
  return out;
}

TEST(screen_image, flip_and_swap) {
  bytes_t image = counting(24);  // 4 x 2: row 0 is 1..12, row 1 is 13..24
  FlipAndSwapRGB(screen24(4, 2), image.data());
  EXPECT_THAT(image, testing::ElementsAre(15, 14, 13, 18, 17, 16, 21, 20, 19, 24, 23, 22,  //
                                          3, 2, 1, 6, 5, 4, 9, 8, 7, 12, 11, 10));
  // Widths that take the eight-pixel path and its tail; an odd height's middle row is swapped too.
  for (int width : {8, 12, 20, 1024})
    for (int height : {1, 2, 3, 6}) {
      bytes_t in = counting(static_cast<std::size_t>(width) * height * 3);
      // The routines work in place, so the input is kept apart for the plain definition.
      bytes_t out = in;
      FlipAndSwapRGB(screen24(width, height), out.data());
      EXPECT_EQ(out, flipped_and_swapped(in, width, height)) << width << " x " << height;
      // One row of all the pixels, turned upside down, is only swapped.
      bytes_t swapped = in;
      SwapRedBlue(screen24(width, height), swapped.data());
      // Taken as a single row, the image has nothing to turn over, so the same definition gives
      // the swap alone.
      EXPECT_EQ(swapped, flipped_and_swapped(in, width * height, 1)) << width << " x " << height;
    }
}

TEST(screen_image, flip_rows_16_and_expand) {
  const auto s = screen16(2, 3);
  bytes_t rows = counting(12);
  // Rows are 2 * 2 = 4 bytes long. The outer two change places and the middle one stays.
  FlipRows16(rows.data(), s);
  EXPECT_THAT(rows, testing::ElementsAre(9, 10, 11, 12, 5, 6, 7, 8, 1, 2, 3, 4));

  bytes_t words(18, 0);  // 2 x 3 words, room for 24-bit pixels
  words[0] = 0x1F;       // top-left blue
  words[11] = 0xF8;      // bottom-right red
  ExpandFlipped16(s, words.data(), 18);
  // Rows are turned over while the words grow. The blue word of row 0 lands in row 2 as pixel 4,
  // byte 12. The red word 5 lands in row 0 as pixel 1, whose third byte is byte 5.
  EXPECT_THAT(words, testing::ElementsAre(0, 0, 0, 0, 0, 0xF8, 0, 0, 0, 0, 0, 0, 0xF8, 0, 0, 0, 0, 0));
  bytes_t unchanged = counting(17);
  EXPECT_EQ(verify_text([&] { ExpandFlipped16(s, unchanged.data(), 17); }), "verify failed");
  EXPECT_EQ(unchanged, counting(17));
  ExpandFlipped16(screen24(2, 3), unchanged.data(), 17);  // not a 16-bit screen: nothing
  EXPECT_EQ(unchanged, counting(17));
}

TEST(screen_image, marker_pixels_and_discs) {
  const auto s = screen24(4, 3);
  bytes_t b(36, 0xEE);
  FillWithMarker(s, b.data(), RGB(0x11, 0x22, 0x33));
  // The first pixel holds the marker bytes 0, 1, 2 instead of the colour; the fill starts at the
  // second pixel.
  EXPECT_THAT(bytes_t(b.begin(), b.begin() + 6), testing::ElementsAre(0, 1, 2, 0x11, 0x22, 0x33));
  EXPECT_THAT(bytes_t(b.end() - 3, b.end()), testing::ElementsAre(0x11, 0x22, 0x33));

  // (0, 0) is the first pixel of the last row in memory; (3, 2) the last pixel of the first.
  bytes_t p(36, 0);
  // Rows are stored bottom up, so y 0 is at 2 * 12 = byte 24, and (3, 2) is at 0 + 3 * 3 = byte 9.
  PutPixel(RGB(1, 2, 3), s, 0, 0, p.data());
  PutPixel(RGB(4, 5, 6), s, 3, 2, p.data());
  // Each point is outside in one coordinate and must write nothing. (4, 0) matters most: without a
  // check on x it would run past its row.
  for (auto [x, y] : {std::pair{-1, 0}, {4, 0}, {0, -1}, {0, 3}, {INT_MIN, 1}, {1, INT_MAX}})
    PutPixel(RGB(9, 9, 9), s, x, y, p.data());
  bytes_t expected(36, 0);
  expected[24] = 1, expected[25] = 2, expected[26] = 3;
  expected[9] = 4, expected[10] = 5, expected[11] = 6;
  EXPECT_EQ(p, expected);

  // A disc of radius 1 is a plus sign; radius 0 one point; a negative radius nothing.
  const auto big = screen24(8, 8);
  // Draws on an empty screen and reads the set pixels back as points, undoing the bottom-up order.
  // Points are listed by y, then x, and the expected lists must follow that order.
  auto plotted = [&](int cx, int cy, int r) {
    bytes_t d(big.length, 0);
    FillDisc(cx, big, r, d.data(), cy, RGB(0xFF, 0xFF, 0xFF));
    std::vector<std::pair<int, int>> points;
    for (int y = 0; y < 8; ++y)
      for (int x = 0; x < 8; ++x)
        if (d[static_cast<std::size_t>((7 - y) * big.row_bytes + 3 * x)]) points.emplace_back(x, y);
    return points;
  };
  using points_t = std::vector<std::pair<int, int>>;
  EXPECT_EQ(plotted(3, 3, 1), (points_t{{3, 2}, {2, 3}, {3, 3}, {4, 3}, {3, 4}}));
  EXPECT_EQ(plotted(5, 6, 0), (points_t{{5, 6}}));
  EXPECT_EQ(plotted(0, 0, 1), (points_t{{0, 0}, {1, 0}, {0, 1}}));  // clipped at the edges
  EXPECT_TRUE(plotted(3, 3, -2).empty());
  EXPECT_TRUE(plotted(-1, 3, 0).empty());
  // The centre plus this radius does not fit in an int, nor does its square, so the edges and
  // distances need wider arithmetic or clipping first.
  EXPECT_EQ(plotted(3, 3, INT_MAX).size(), 64u);  // the screen only: no endless loop
}

TEST(screen_image, wrapped_rectangles) {
  struct case_t {
    WrappedRect_t in;
    std::vector<WrappedRect_t> out;
  };
  // The first rectangle passes the right edge by 20 and the bottom by 10, so it gives four pieces:
  // the main one, the part wrapped in x, the part wrapped in y and the corner. A start outside the
  // screen is wrapped first: x -10 becomes 310 and x 330 becomes 10. A rectangle that just fits
  // gives no empty pieces.
  const case_t cases[] = {
      {{300, 230, 40, 20}, {{300, 230, 20, 10}, {0, 230, 20, 10}, {300, 0, 20, 10}, {0, 0, 20, 10}}},
      {{10, 20, 30, 40}, {{10, 20, 30, 40}}},
      {{310, 20, 30, 40}, {{310, 20, 10, 40}, {0, 20, 20, 40}}},
      {{10, 220, 30, 40}, {{10, 220, 30, 20}, {10, 0, 30, 20}}},
      {{-10, 0, 20, 240}, {{310, 0, 10, 240}, {0, 0, 10, 240}}},
      {{330, 250, 10, 10}, {{10, 10, 10, 10}}},
      {{0, 0, 320, 240}, {{0, 0, 320, 240}}},
  };
  for (const auto& c : cases) {
    WrappedRect_t out[4];
    int n = 0;
    SplitWrappedRect(c.in, 320, 240, out, n);
    // Only the first n pieces are compared, so both their number and their order must match.
    EXPECT_EQ(std::vector<WrappedRect_t>(out, out + n), c.out) << c.in.x << " " << c.in.y;
  }
}

}  // namespace
