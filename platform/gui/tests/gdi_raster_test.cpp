// Raster operations: ROP2 on shapes, ROP3 on transfers, bitwise on the pixels.
#include "gdi_test_support.h"

#include <cstdint>
#include <functional>

using gdi_test::canvas_t;

namespace {

// Gives the three channels different gradients, so an operation is tried against many destination
// values; pixel (1, 1) is RGB(7, 13, 10).
void fill_stripes(canvas_t& c, int width, int height) {
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) SetPixel(c.dc(), x, y, RGB(x * 7 % 256, y * 13 % 256, (x + y) * 5 % 256));
}

}  // namespace

TEST(gdi_raster, xor_pen_drawn_twice_restores_every_pixel) {
  canvas_t c(64, 48);
  fill_stripes(c, 64, 48);
  const auto before = c.snapshot();
  HPEN pen = CreatePen(PS_SOLID, 0, RGB(0x12, 0xF0, 0x8C));
  HGDIOBJ old_pen = SelectObject(c.dc(), pen);
  // Without the null brush the closed shapes would also combine their interiors with the brush,
  // and the test is about the pen alone.
  HGDIOBJ old_brush = SelectObject(c.dc(), GetStockObject(NULL_BRUSH));
  SetROP2(c.dc(), R2_XORPEN);
  // Shapes may cross and toggle a pixel several times. Both passes toggle it equally often, so
  // each pixel sees an even number of XORs with the same pen and returns to its old value.
  // MoveToEx makes the second pass start from the same point, as LineTo leaves the position at
  // (20, 20).
  auto feedback = [&] {
    Rectangle(c.dc(), 5, 5, 40, 30);
    Ellipse(c.dc(), 10, 8, 50, 44);
    MoveToEx(c.dc(), 0, 47, nullptr);
    LineTo(c.dc(), 63, 0);
    LineTo(c.dc(), 20, 20);
    const POINT tri[] = {{30, 2}, {60, 40}, {2, 40}};
    Polygon(c.dc(), tri, 3);
  };
  feedback();
  // Guards against passing because nothing was drawn at all.
  EXPECT_NE(c.snapshot(), before);
  feedback();
  EXPECT_EQ(c.snapshot(), before);
  SelectObject(c.dc(), old_brush);
  // SelectObject returns the pen it replaces, so the pen is out of the DC before it is deleted.
  DeleteObject(SelectObject(c.dc(), old_pen));
}

TEST(gdi_raster, all_sixteen_rop2_codes_combine_pen_and_destination_bitwise) {
  // The top bytes, 0x3C = 00111100 and 0xA5 = 10100101, already contain all four pairings of a pen
  // bit with a destination bit, so no two of the sixteen codes can give the same result.
  const std::uint32_t P = 0x3C5AF0, D = 0xA5C30F;
  struct row_t {
    int rop;
    std::function<std::uint32_t(std::uint32_t, std::uint32_t)> expect;
  };
  const row_t rows[] = {
      {R2_BLACK, [](auto, auto) { return 0u; }},
      {R2_NOTMERGEPEN, [](auto p, auto d) { return ~(p | d); }},
      {R2_MASKNOTPEN, [](auto p, auto d) { return ~p & d; }},
      {R2_NOTCOPYPEN, [](auto p, auto) { return ~p; }},
      {R2_MASKPENNOT, [](auto p, auto d) { return p & ~d; }},
      {R2_NOT, [](auto, auto d) { return ~d; }},
      {R2_XORPEN, [](auto p, auto d) { return p ^ d; }},
      {R2_NOTMASKPEN, [](auto p, auto d) { return ~(p & d); }},
      {R2_MASKPEN, [](auto p, auto d) { return p & d; }},
      {R2_NOTXORPEN, [](auto p, auto d) { return ~(p ^ d); }},
      {R2_NOP, [](auto, auto d) { return d; }},
      {R2_MERGENOTPEN, [](auto p, auto d) { return ~p | d; }},
      {R2_COPYPEN, [](auto p, auto) { return p; }},
      {R2_MERGEPENNOT, [](auto p, auto d) { return p | ~d; }},
      {R2_MERGEPEN, [](auto p, auto d) { return p | d; }},
      {R2_WHITE, [](auto, auto) { return 0xFFFFFFu; }},
  };
  // COLORREF is 0x00BBGGRR: build pen and destination from the same 24-bit words.
  auto colour = [](std::uint32_t v) { return RGB(v >> 16 & 0xFF, v >> 8 & 0xFF, v & 0xFF); };
  for (const auto& r : rows) {
    // A new canvas for each code, so a result never depends on the code before it.
    canvas_t c(4, 4, colour(D));
    HPEN pen = CreatePen(PS_SOLID, 1, colour(P));
    HGDIOBJ old = SelectObject(c.dc(), pen);
    SetROP2(c.dc(), r.rop);
    MoveToEx(c.dc(), 0, 1, nullptr);
    // LineTo leaves out its end point, so ending at x = 4 paints the whole of row 1, x from 0 to
    // 3.
    LineTo(c.dc(), 4, 1);
    // The complement also sets the unused top byte, so the result is cut to 24 bits: ~P is
    // 0xFFC3A50F and is compared as 0xC3A50F.
    EXPECT_EQ(c.at(2, 1), colour(r.expect(P, D) & 0xFFFFFF)) << "ROP2 " << r.rop;
    // The row below the one-pixel line must keep D.
    EXPECT_EQ(c.at(2, 2), colour(D)) << "ROP2 " << r.rop;
    DeleteObject(SelectObject(c.dc(), old));
  }
}

TEST(gdi_raster, ternary_codes_evaluate_pattern_source_and_destination) {
  // The top bytes 0x0F, 0x33 and 0x5A together hold all eight combinations of pattern, source and
  // destination bits, so a wrong entry in a code's truth table changes the result.
  const std::uint32_t P = 0x0FF0AA, S = 0x3355CC, D = 0x5A69F0;
  auto colour = [](std::uint32_t v) { return RGB(v >> 16 & 0xFF, v >> 8 & 0xFF, v & 0xFF); };
  struct row_t {
    DWORD rop;
    std::uint32_t expect;
  };
  // Bits 16 to 23 of a code are its truth table, indexed by pattern * 4 + source * 2 +
  // destination. 0xB8 has bits 3, 4, 5 and 7 set: where the source bit is 1 the destination stays,
  // and where it is 0 the pattern is taken.
  const row_t rows[] = {
      {SRCCOPY, S},          {SRCINVERT, S ^ D},           {SRCAND, S & D},
      {SRCPAINT, S | D},     {NOTSRCCOPY, ~S},             {DSTINVERT, ~D},
      {PATCOPY, P},          {PATINVERT, P ^ D},           {MERGECOPY, P & S},
      {BLACKNESS, 0},        {WHITENESS, 0xFFFFFF},
      // the codes of the disabled-image synthesis
      {0x30032A, P & ~S},    {0xB8074A, ((D ^ P) & S) ^ P}, {0x220326, D & ~S},
  };
  for (const auto& r : rows) {
    canvas_t src(3, 3, colour(S));
    canvas_t dst(3, 3, colour(D));
    // The pattern operand is the brush selected into the destination DC, not the source's.
    HBRUSH brush = CreateSolidBrush(colour(P));
    HGDIOBJ old = SelectObject(dst.dc(), brush);
    EXPECT_TRUE(BitBlt(dst.dc(), 1, 1, 1, 1, src.dc(), 0, 0, r.rop));
    EXPECT_EQ(dst.at(1, 1), colour(r.expect & 0xFFFFFF)) << std::hex << r.rop;
    // Only the single pixel at (1, 1) is transferred, so the corner must still hold D.
    EXPECT_EQ(dst.at(0, 0), colour(D)) << std::hex << r.rop;
    DeleteObject(SelectObject(dst.dc(), old));
  }
}

TEST(gdi_raster, a_source_operation_without_source_fails) {
  canvas_t c(2, 2);
  // SRCCOPY needs a source and must fail without one. BLACKNESS uses neither source nor pattern,
  // so the same call succeeds with a null DC.
  EXPECT_FALSE(BitBlt(c.dc(), 0, 0, 1, 1, nullptr, 0, 0, SRCCOPY));
  EXPECT_TRUE(BitBlt(c.dc(), 0, 0, 1, 1, nullptr, 0, 0, BLACKNESS));
  EXPECT_EQ(c.at(0, 0), RGB(0, 0, 0));
  // An empty source moves nothing, on pixels and on a recording alike.
  canvas_t src(2, 2, RGB(9, 9, 9));
  // A source width of 0 counts as success, yet (1, 1) keeps the canvas's initial white.
  EXPECT_TRUE(StretchBlt(c.dc(), 0, 0, 2, 2, src.dc(), 0, 0, 0, 2, SRCCOPY));
  EXPECT_EQ(c.at(1, 1), RGB(255, 255, 255));
  HDC rec = CreateEnhMetaFileA(nullptr, nullptr, nullptr, nullptr);
  EXPECT_TRUE(StretchBlt(rec, 0, 0, 2, 2, src.dc(), 0, 0, 2, 0, SRCCOPY));
  // The recording DC can only be ended by closing it, and the metafile that returns is then
  // deleted.
  DeleteEnhMetaFile(CloseEnhMetaFile(rec));
}

TEST(gdi_raster, monochrome_bitmaps_map_to_text_and_background_colours) {
  // 8 x 2 monochrome: row 0 = 0xF0 (left half white), row 1 = 0x0F.
  const WORD rows[] = {0x00F0, 0x000F};
  HBITMAP mono = CreateBitmap(8, 2, 1, 1, rows);
  HDC mdc = CreateCompatibleDC(nullptr);
  HGDIOBJ old = SelectObject(mdc, mono);
  canvas_t c(8, 2);
  SetTextColor(c.dc(), RGB(255, 0, 0));
  SetBkColor(c.dc(), RGB(0, 0, 255));
  // The colours come from the destination DC, so they have to be set on c before the transfer.
  BitBlt(c.dc(), 0, 0, 8, 2, mdc, 0, 0, SRCCOPY);
  EXPECT_EQ(c.at(0, 0), RGB(0, 0, 255));  // 1 bits take the background colour
  EXPECT_EQ(c.at(7, 0), RGB(255, 0, 0));  // 0 bits the text colour
  EXPECT_EQ(c.at(0, 1), RGB(255, 0, 0));

  // Colour to monochrome: the source's background colour becomes white, all else black.
  SetBkColor(c.dc(), RGB(0, 0, 255));
  // The canvas now has blue where the bits were 1 and red where they were 0, so with blue as the
  // source's background colour the copy brings back the original bits.
  BitBlt(mdc, 0, 0, 8, 2, c.dc(), 0, 0, SRCCOPY);
  EXPECT_EQ(GetPixel(mdc, 0, 0), RGB(255, 255, 255));
  EXPECT_EQ(GetPixel(mdc, 7, 0), RGB(0, 0, 0));
  // Puts the old bitmap back first, since a bitmap should not be deleted while it is selected into
  // a DC.
  SelectObject(mdc, old);
  DeleteObject(mono);
  DeleteDC(mdc);
}

TEST(gdi_raster, mask_blit_uses_foreground_code_where_the_mask_is_set) {
  const WORD mask_rows[] = {0x00C0};  // first two pixels set
  HBITMAP mask = CreateBitmap(4, 1, 1, 1, mask_rows);
  canvas_t src(4, 1, RGB(10, 20, 30));
  canvas_t dst(4, 1, RGB(200, 200, 200));
  // MAKEROP4 takes the foreground code first. Mask byte 0xC0 = 11000000 selects SRCCOPY for pixels
  // 0 and 1; the others use the code that returns the destination, so they stay at 200.
  EXPECT_TRUE(MaskBlt(dst.dc(), 0, 0, 4, 1, src.dc(), 0, 0, mask, 0, 0, MAKEROP4(SRCCOPY, 0x00AA0029 /* D */)));
  EXPECT_EQ(dst.at(0, 0), RGB(10, 20, 30));
  EXPECT_EQ(dst.at(1, 0), RGB(10, 20, 30));
  EXPECT_EQ(dst.at(2, 0), RGB(200, 200, 200));
  DeleteObject(mask);
}

TEST(gdi_raster, monochrome_pattern_brush_paints_text_and_background_colours) {
  // 0xAA = 10101010 starts with a set bit and 0x55 = 01010101 with a clear one, which makes a
  // checkerboard. Set bits take the background colour, so (0, 0) is yellow and (1, 0) black.
  const WORD rows[] = {0xAA, 0x55, 0xAA, 0x55, 0xAA, 0x55, 0xAA, 0x55};
  HBITMAP pattern = CreateBitmap(8, 8, 1, 1, rows);
  HBRUSH brush = CreatePatternBrush(pattern);
  DeleteObject(pattern);  // the brush keeps its own copy
  canvas_t c(8, 8);
  SetTextColor(c.dc(), RGB(0, 0, 0));
  SetBkColor(c.dc(), RGB(255, 255, 0));
  RECT r{0, 0, 8, 8};
  FillRect(c.dc(), &r, brush);
  EXPECT_EQ(c.at(0, 0), RGB(255, 255, 0));
  EXPECT_EQ(c.at(1, 0), RGB(0, 0, 0));
  EXPECT_EQ(c.at(0, 1), RGB(0, 0, 0));
  EXPECT_EQ(c.at(1, 1), RGB(255, 255, 0));
  DeleteObject(brush);
}

TEST(gdi_raster, stretch_blt_scales_and_invert_rect_inverts) {
  canvas_t src(2, 1);
  SetPixel(src.dc(), 0, 0, RGB(255, 0, 0));
  SetPixel(src.dc(), 1, 0, RGB(0, 0, 255));
  canvas_t dst(4, 2);
  // Each source pixel becomes a 2 x 2 block: columns 0 and 1 are red, 2 and 3 blue.
  EXPECT_TRUE(StretchBlt(dst.dc(), 0, 0, 4, 2, src.dc(), 0, 0, 2, 1, SRCCOPY));
  EXPECT_EQ(dst.at(1, 1), RGB(255, 0, 0));
  EXPECT_EQ(dst.at(2, 0), RGB(0, 0, 255));
  // Halftone shrinking averages; the default mode drops pixels.
  canvas_t half(1, 1);
  SetStretchBltMode(half.dc(), HALFTONE);
  StretchBlt(half.dc(), 0, 0, 1, 1, src.dc(), 0, 0, 2, 1, SRCCOPY);
  // The mean of 255 and 0 is 127.5, expected to round up to 128 in both red and blue.
  EXPECT_EQ(half.at(0, 0), RGB(128, 0, 128));
  canvas_t dropped(1, 1);
  StretchBlt(dropped.dc(), 0, 0, 1, 1, src.dc(), 0, 0, 2, 1, SRCCOPY);
  // Which pixel survives is left open; what matters is that the two are not blended.
  EXPECT_TRUE(dropped.at(0, 0) == RGB(255, 0, 0) || dropped.at(0, 0) == RGB(0, 0, 255));

  // Covers only the first two pixels of row 0. Red there turns to cyan, while (0, 1) in the next
  // row stays red.
  RECT r{0, 0, 2, 1};
  InvertRect(dst.dc(), &r);
  EXPECT_EQ(dst.at(0, 0), RGB(0, 255, 255));
  EXPECT_EQ(dst.at(0, 1), RGB(255, 0, 0));
}

TEST(gdi_raster, dib_section_bits_follow_drawing_and_drawing_follows_bits) {
  canvas_t c(3, 2, RGB(0, 0, 0));
  SetPixel(c.dc(), 0, 0, RGB(1, 2, 3));
  EXPECT_EQ(c.at(0, 0), RGB(1, 2, 3));  // bottom-up: top row is the last in memory
  BITMAP bm{};
  ASSERT_EQ(GetObjectA(c.bitmap(), sizeof bm, &bm), static_cast<int>(sizeof bm));
  EXPECT_EQ(bm.bmWidth, 3);
  EXPECT_EQ(bm.bmBitsPixel, 24);
  // Three pixels take 9 bytes, and rows are padded to a multiple of four.
  EXPECT_EQ(bm.bmWidthBytes, 12);
  auto* bits = static_cast<BYTE*>(bm.bmBits);
  // Memory starts with the bottom row, so in a bitmap two rows high byte 0 belongs to (0, 1). The
  // write goes around GDI, and GetPixel has to see it.
  bits[0] = 9, bits[1] = 8, bits[2] = 7;  // bottom-left pixel, blue first
  EXPECT_EQ(GetPixel(c.dc(), 0, 1), RGB(7, 8, 9));
}

TEST(gdi_raster, one_bit_dib_section_holds_its_pixels_as_bits) {
  // BITMAPINFO declares room for one colour only, so this struct lays two table entries directly
  // behind the header and is passed in its place.
  struct {
    BITMAPINFOHEADER header;
    RGBQUAD colours[2];
  } info{};
  info.header.biSize = sizeof(BITMAPINFOHEADER);
  info.header.biWidth = 10;
  info.header.biHeight = -2;  // top-down
  info.header.biPlanes = 1;
  info.header.biBitCount = 1;
  // Entry 0 stays black from the zero initialisation, so a set bit means white.
  info.colours[1] = {255, 255, 255, 0};
  BYTE* bits = nullptr;
  HDC dc = CreateCompatibleDC(nullptr);
  HBITMAP dib = CreateDIBSection(dc, reinterpret_cast<BITMAPINFO*>(&info), DIB_RGB_COLORS,
                                 reinterpret_cast<void**>(&bits), nullptr, 0);
  ASSERT_NE(dib, nullptr);
  HGDIOBJ old = SelectObject(dc, dib);
  RECT r{0, 0, 3, 1};
  FillRect(dc, &r, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
  SetPixel(dc, 9, 1, RGB(250, 250, 250));  // near white: a set bit
  // Three white pixels from the left are 11100000, the highest bit being x = 0.
  EXPECT_EQ(bits[0], 0xE0);
  // The second row starts at byte 4. Pixel 9 is in that row's byte 1, second bit from the top,
  // which is 0x40.
  EXPECT_EQ(bits[4 + 1], 0x40);  // rows are padded to four bytes
  EXPECT_EQ(GetPixel(dc, 1, 0), RGB(255, 255, 255));
  EXPECT_EQ(GetPixel(dc, 3, 0), RGB(0, 0, 0));
  SelectObject(dc, old);
  DeleteObject(dib);
  DeleteDC(dc);
}

namespace {

// A memory DC with a top-down 32-bit DIB section whose words the test reads and writes.
struct dib32_t {
  // The negative height makes the section top-down, and 32-bit pixels need no row padding.
  // Together these let at() find a pixel at y * width + x.
  dib32_t(int width, int height) : width(width) {
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    info.bmiHeader.biWidth = width;
    info.bmiHeader.biHeight = -height;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    dc = CreateCompatibleDC(nullptr);
    bitmap = CreateDIBSection(dc, &info, DIB_RGB_COLORS, reinterpret_cast<void**>(&bits), nullptr, 0);
    old = SelectObject(dc, bitmap);
  }
  // The bitmap must leave the DC before it is deleted, so the old one is selected back first.
  ~dib32_t() {
    SelectObject(dc, old);
    DeleteObject(bitmap);
    DeleteDC(dc);
  }
  // Returns a reference into the section's memory, so tests can set a word, top byte included,
  // without going through GDI.
  std::uint32_t& at(int x, int y) { return bits[y * width + x]; }

  int width;
  HDC dc = nullptr;
  HBITMAP bitmap = nullptr;
  HGDIOBJ old = nullptr;
  // Points at memory owned by the DIB section, valid only until the bitmap is deleted.
  std::uint32_t* bits = nullptr;
};

}  // namespace

TEST(gdi_raster, copies_between_32_bit_dib_sections_keep_the_top_byte) {
  dib32_t source(4, 2), dest(8, 4);
  // Tags each pixel with its own top byte, from 0x11 at (0, 0) to 0x88 at (3, 1), over the same
  // colour, so a lost or misplaced top byte shows up.
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 4; ++x) source.at(x, y) = 0x11000000u * static_cast<std::uint32_t>(x + 4 * y + 1) + 0x00102030u;
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 8; ++x) dest.at(x, y) = 0x5A0F0F0Fu;

  ASSERT_TRUE(BitBlt(dest.dc, 0, 0, 4, 2, source.dc, 0, 0, SRCCOPY));
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 4; ++x) EXPECT_EQ(dest.at(x, y), source.at(x, y)) << x << "," << y;
  EXPECT_EQ(dest.at(5, 0), 0x5A0F0F0Fu) << "outside the copy the caller's top byte stays";

  // Goes to columns 4 to 7, which the first copy left untouched. The XOR covers all 32 bits:
  // 0x11102030 ^ 0x5A0F0F0F = 0x4B1F2F3F.
  ASSERT_TRUE(BitBlt(dest.dc, 4, 0, 4, 2, source.dc, 0, 0, SRCINVERT));
  EXPECT_EQ(dest.at(4, 0), (source.at(0, 0) ^ 0x5A0F0F0Fu));
  EXPECT_EQ(dest.at(7, 1), (source.at(3, 1) ^ 0x5A0F0F0Fu));

  // Only source row 0 is read, and it fills destination rows 2 and 3, so column x comes from
  // source column x / 2 in both.
  ASSERT_TRUE(StretchBlt(dest.dc, 0, 2, 8, 2, source.dc, 0, 0, 4, 1, SRCCOPY));  // twice as wide and tall
  for (int x = 0; x < 8; ++x) {
    EXPECT_EQ(dest.at(x, 2), source.at(x / 2, 0)) << x;
    EXPECT_EQ(dest.at(x, 3), source.at(x / 2, 0)) << x;
  }

  // Drawing elsewhere in the bitmap leaves the top byte of the pixels it does not touch.
  dest.at(7, 3) = 0xC3123456u;
  RECT corner{0, 0, 1, 1};
  FillRect(dest.dc, &corner, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));
  EXPECT_EQ(dest.at(7, 3), 0xC3123456u);
  // Still the stretched pixel from source column 6 / 2 = 3, with its top byte 0x44.
  EXPECT_EQ(dest.at(6, 3), source.at(3, 0));
}
