// Bitmaps loaded with their greys mapped to the 3-D system colours.
#include "plat/gdi.h"
#include "plat/window.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

void put16(std::vector<BYTE>& v, unsigned x) {
  v.push_back(x & 0xFF);
  v.push_back((x >> 8) & 0xFF);
}
void put32(std::vector<BYTE>& v, unsigned x) {
  put16(v, x & 0xFFFF);
  put16(v, x >> 16);
}

// The art's greys (dark, mid, light) and one other colour, left to right in a 4 x 1 bitmap.
const COLORREF art[] = {RGB(128, 128, 128), RGB(192, 192, 192), RGB(223, 223, 223), RGB(0x11, 0x22, 0x33)};

// A BMP file of `art` with a four-entry colour table (4 bits a pixel) or in 24 bits.
std::vector<BYTE> art_bmp(int bpp) {
  const unsigned colours = bpp == 4 ? 4 : 0;
  const unsigned row = bpp == 4 ? 4 : 12;
  const unsigned offset = 54 + colours * 4;
  std::vector<BYTE> v{'B', 'M'};
  put32(v, offset + row);
  put32(v, 0);
  put32(v, offset);
  put32(v, 40);
  put32(v, 4);
  put32(v, 1);
  put16(v, 1);
  put16(v, static_cast<unsigned>(bpp));
  put32(v, 0);
  put32(v, row);
  put32(v, 0);
  put32(v, 0);
  put32(v, colours);
  put32(v, 0);
  if (bpp == 4) {
    for (COLORREF c : art) put32(v, (GetRValue(c) << 16) | (GetGValue(c) << 8) | GetBValue(c));
    const BYTE bits[] = {0x01, 0x23, 0, 0};
    v.insert(v.end(), std::begin(bits), std::end(bits));
  } else {
    for (COLORREF c : art) {
      v.push_back(GetBValue(c));
      v.push_back(GetGValue(c));
      v.push_back(GetRValue(c));
    }
  }
  return v;
}

std::vector<COLORREF> pixels(HBITMAP bmp) {
  HDC dc = CreateCompatibleDC(nullptr);
  HGDIOBJ old = SelectObject(dc, bmp);
  std::vector<COLORREF> out;
  for (int x = 0; x < 4; ++x) out.push_back(GetPixel(dc, x, 0));
  SelectObject(dc, old);
  DeleteDC(dc);
  return out;
}

TEST(gdi_images, map_3d_colours_turns_the_greys_of_a_colour_table_bitmap_into_the_3d_system_colours) {
  const std::vector<COLORREF> as_drawn(std::begin(art), std::end(art));
  const std::vector<COLORREF> mapped{GetSysColor(COLOR_3DSHADOW), GetSysColor(COLOR_3DFACE),
                                     GetSysColor(COLOR_3DLIGHT), art[3]};
  ASSERT_NE(mapped, as_drawn);  // the look's face and light differ from the art's greys
  struct case_t {
    int bpp;
    UINT flags;
    const std::vector<COLORREF>& expected;
  };
  const case_t cases[] = {
      {4, LR_LOADMAP3DCOLORS, mapped},
      {4, LR_LOADMAP3DCOLORS | LR_CREATEDIBSECTION, mapped},
      {4, 0, as_drawn},
      {24, LR_LOADMAP3DCOLORS, as_drawn},  // true-colour art has no colour table to map
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.bpp << " bits, flags " << c.flags);
    auto bytes = art_bmp(c.bpp);
    auto bmp = static_cast<HBITMAP>(plat::gdi::load_image(bytes.data(), bytes.size(), IMAGE_BITMAP, 0, 0, c.flags));
    ASSERT_NE(bmp, nullptr);
    EXPECT_EQ(pixels(bmp), c.expected);
    DeleteObject(bmp);
  }
}

}  // namespace
