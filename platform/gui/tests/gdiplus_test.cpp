// GDI+: bitmaps, files, locking, pens and brushes, transforms, clipping, text.
#include "gdi_test_support.h"

#include "plat/gdiplus.h"

#include <filesystem>

using namespace Gdiplus;
using gdi_test::encoder_of;
using gdi_test::pixel;
using gdi_test::canvas_t;
using gdi_test::scratch_t;
using plat::gdiplus::widen;

namespace {

// The rows of a bitmap that hold any pixel other than the background.
std::vector<int> touched_rows(Bitmap& b, ARGB background) {
  // The inner loop stops at the first differing pixel, so a row is listed once and the rows come
  // out in ascending order. Tests can compare the result directly with an expected list.
  std::vector<int> rows;
  for (UINT y = 0; y < b.GetHeight(); ++y)
    for (UINT x = 0; x < b.GetWidth(); ++x)
      if (pixel(b, static_cast<int>(x), static_cast<int>(y)) != background) {
        rows.push_back(static_cast<int>(y));
        break;
      }
  return rows;
}

}  // namespace

TEST(gdiplus_files, png_and_bmp_round_trips_keep_the_pixels) {
  scratch_t dir;
  ULONG_PTR token = 0;
  GdiplusStartupInput input;
  ASSERT_EQ(GdiplusStartup(&token, &input, nullptr), Ok);

  Bitmap argb(20, 10, PixelFormat32bppARGB);
  {
    // The Graphics ends with this scope, before the bitmap is changed directly and saved.
    Graphics g(&argb);
    g.Clear(Color(255, 10, 200, 30));
    SolidBrush half(Color(128, 255, 0, 0));
    g.FillRectangle(&half, 0, 0, 5, 5);
  }
  // A fully transparent corner shows whether the file keeps alpha. Only its alpha is compared
  // later, as the colour under zero alpha is not visible.
  argb.SetPixel(19, 9, Color(0, 0, 0, 0));
  const std::u16string png = widen(dir.file("a.png"));
  const CLSID png_id = encoder_of("image/png");
  ASSERT_EQ(argb.Save(png.c_str(), &png_id), Ok);
  std::unique_ptr<Bitmap> back(Bitmap::FromFile(png.c_str()));
  ASSERT_EQ(back->GetLastStatus(), Ok);
  EXPECT_EQ(back->GetWidth(), 20u);
  EXPECT_EQ(back->GetPixelFormat(), PixelFormat32bppARGB);
  EXPECT_EQ(pixel(*back, 10, 5), pixel(argb, 10, 5));
  EXPECT_EQ(pixel(*back, 19, 9) >> 24, 0u);
  const ARGB blended = pixel(*back, 2, 2);
  EXPECT_EQ(blended >> 24, 0xFFu);
  // Red at alpha 128 over a background red of 10 gives (255 x 128 + 10 x 127) / 255, about 133.
  // The tolerance of 2 leaves room for rounding.
  EXPECT_NEAR(static_cast<int>((blended >> 16) & 0xFF), 133, 2);

  Bitmap rgb(3, 2, PixelFormat24bppRGB);
  rgb.SetPixel(1, 1, Color(255, 1, 2, 3));
  const CLSID bmp_id = encoder_of("image/bmp");
  const std::u16string bmp = widen(dir.file("b.bmp"));
  ASSERT_EQ(rgb.Save(bmp.c_str(), &bmp_id), Ok);
  Bitmap bmp_back(bmp.c_str());
  ASSERT_EQ(bmp_back.GetLastStatus(), Ok);
  EXPECT_EQ(pixel(bmp_back, 1, 1), 0xFF010203u);
  // This pixel was never set: a new 24-bit bitmap is black, and having no alpha channel it reads
  // back as opaque.
  EXPECT_EQ(pixel(bmp_back, 0, 0), 0xFF000000u);

  // Failures: an unknown file, bytes that are no image, a folder that does not exist.
  Bitmap missing(widen(dir.file("none.png")).c_str());
  EXPECT_NE(missing.GetLastStatus(), Ok);
  const char junk[] = "not an image at all";
  // The size counts the terminating zero as well, which makes no difference to bytes that match no
  // image format.
  std::unique_ptr<Bitmap> bad(Bitmap::FromMemory(junk, sizeof junk));
  EXPECT_EQ(bad->GetLastStatus(), UnknownImageFormat);
  const std::u16string nowhere = widen(dir.file("no/such/folder.png"));
  EXPECT_NE(rgb.Save(nowhere.c_str(), &bmp_id), Ok);
}

TEST(gdiplus_bitmap, lock_bits_copies_into_the_callers_buffer_with_its_stride) {
  // Five pixels of two bytes make rows of 10 bytes. Marking the first and the last pixel shows up
  // a wrong row offset.
  Bitmap b(5, 3, PixelFormat16bppRGB565);
  b.SetPixel(0, 0, Color(255, 255, 0, 0));
  b.SetPixel(4, 2, Color(255, 0, 0, 255));
  b.SetPixel(2, 1, Color(255, 0x10, 0x80, 0xFF));  // every channel truncated

  // The 0xCD filler marks the bytes that the lock must leave alone.
  std::vector<BYTE> buffer(16 * 3, 0xCD);  // stride 16: six bytes of padding per row
  BitmapData data;
  data.Stride = 16;
  data.Scan0 = buffer.data();
  Rect all(0, 0, 5, 3);
  // With ImageLockModeUserInputBuf the caller sets Stride and Scan0 beforehand, and LockBits
  // writes the pixels there instead of providing a buffer of its own.
  ASSERT_EQ(b.LockBits(&all, ImageLockModeRead | ImageLockModeUserInputBuf, PixelFormat16bppRGB565, &data), Ok);
  EXPECT_EQ(data.Stride, 16);
  EXPECT_EQ(buffer[0] | (buffer[1] << 8), 0xF800);
  // Pixel (4, 2) starts at 2 x 16 + 4 x 2 = 40, low byte first. Blue fills the lowest five bits,
  // 0x001F.
  EXPECT_EQ(buffer[2 * 16 + 8] | (buffer[2 * 16 + 9] << 8), 0x001F);
  // Red 0x10 >> 3 = 2, green 0x80 >> 2 = 32 and blue 0xFF >> 3 = 31, packed as 2 << 11 | 32 << 5 |
  // 31 = 0x141F.
  EXPECT_EQ(buffer[16 + 4] | (buffer[16 + 5] << 8), 0x141F);
  EXPECT_EQ(buffer[10], 0xCD);  // padding untouched
  EXPECT_EQ(buffer[15], 0xCD);
  BitmapData again;
  // A bitmap takes one lock at a time, so this fails until the first is released below.
  EXPECT_EQ(b.LockBits(&all, ImageLockModeRead, PixelFormat16bppRGB565, &again), WrongState);
  ASSERT_EQ(b.UnlockBits(&data), Ok);

  // 24-bit with a stride of exactly width x 3 (not a multiple of four), blue first.
  Bitmap c(5, 2, PixelFormat24bppRGB);
  c.SetPixel(1, 1, Color(255, 10, 20, 30));
  std::vector<BYTE> rgb(15 * 2);
  BitmapData d;
  d.Stride = 15;
  d.Scan0 = rgb.data();
  // A null rectangle locks the whole bitmap.
  ASSERT_EQ(c.LockBits(nullptr, ImageLockModeRead | ImageLockModeUserInputBuf, PixelFormat24bppRGB, &d), Ok);
  // Pixel (1, 1) starts at 1 x 15 + 1 x 3 = 18. A stride rounded up to 16 would put it one byte
  // later.
  EXPECT_EQ(rgb[15 + 3], 30);
  EXPECT_EQ(rgb[15 + 4], 20);
  EXPECT_EQ(rgb[15 + 5], 10);
  c.UnlockBits(&d);

  // Writing through a lock changes the pixels on unlock; a rectangle outside the bitmap fails.
  Rect one(2, 0, 1, 1);
  BitmapData w;
  // Without a user buffer LockBits provides the memory and sets Scan0. The format asked for
  // differs from the bitmap's 24 bits, so the pixel is converted on the way back.
  ASSERT_EQ(c.LockBits(&one, ImageLockModeWrite, PixelFormat32bppARGB, &w), Ok);
  *static_cast<std::uint32_t*>(w.Scan0) = 0xFF112233;
  c.UnlockBits(&w);
  EXPECT_EQ(pixel(c, 2, 0), 0xFF112233u);
  // The rectangle ends at x 6 and y 3, past the bitmap's 5 x 2.
  Rect outside(4, 1, 2, 2);
  EXPECT_EQ(c.LockBits(&outside, ImageLockModeRead, PixelFormat24bppRGB, &w), InvalidParameter);
  Rect huge(1, 0, 0x7FFFFFFF, 1);  // its right edge does not fit in an int
  EXPECT_EQ(c.LockBits(&huge, ImageLockModeRead, PixelFormat24bppRGB, &w), InvalidParameter);
  std::vector<BYTE> small(4);
  BitmapData s;
  s.Stride = 4;  // narrower than a row
  s.Scan0 = small.data();
  // A row needs 5 x 3 = 15 bytes. The call must refuse before it writes, since the buffer holds
  // only four.
  EXPECT_EQ(c.LockBits(nullptr, ImageLockModeRead | ImageLockModeUserInputBuf, PixelFormat24bppRGB, &s), InvalidParameter);
}

TEST(gdiplus_graphics, thin_pens_draw_one_device_pixel_and_fills_cover_whole_pixels) {
  Bitmap b(20, 20, PixelFormat32bppARGB);
  Graphics g(&b);
  g.Clear(Color::White);
  // Without antialiasing a pixel is either drawn or left alone, so the rows and counts below can
  // be exact.
  g.SetSmoothingMode(SmoothingModeHighSpeed);
  Pen zero(Color(255, 0, 0, 0), 0);
  g.DrawLine(&zero, 2, 5, 17, 5);
  EXPECT_EQ(touched_rows(b, Color::White), std::vector<int>{5});

  // Under a scale of 4 a width-0 pen still draws one device pixel.
  g.Clear(Color::White);
  // World y 2 becomes device row 2 x 4 = 8. A pen whose width scaled too would touch more than
  // that one row.
  g.ScaleTransform(4, 4);
  g.DrawLine(&zero, 0, 2, 4, 2);
  EXPECT_EQ(touched_rows(b, Color::White), std::vector<int>{8});
  g.ResetTransform();

  g.Clear(Color::White);
  SolidBrush black(Color::Black);
  g.FillRectangle(&black, 3, 4, 5, 6);
  int n = 0;
  for (int y = 0; y < 20; ++y)
    for (int x = 0; x < 20; ++x) n += pixel(b, x, y) == Color::Black;
  // The fill covers 5 x 6 = 30 pixels. Its right edge at 3 + 5 = 8 is exclusive, so column 8 stays
  // white.
  EXPECT_EQ(n, 30);
  EXPECT_EQ(pixel(b, 3, 4), Color::Black);
  EXPECT_EQ(pixel(b, 8, 4), Color::White);
}

TEST(gdiplus_graphics, an_inset_pen_stays_inside_its_rectangle) {
  for (const auto alignment : {PenAlignmentCenter, PenAlignmentInset}) {
    Bitmap b(30, 30, PixelFormat24bppRGB);
    Graphics g(&b);
    g.Clear(Color::White);
    Pen pen(Color::Black, 4);
    pen.SetAlignment(alignment);
    g.DrawRectangle(&pen, 10, 10, 10, 10);
    // The left side lies at x 10 with a pen 4 wide. Centred it covers columns 8 to 11, inset 10 to
    // 13, so column 8 is drawn only by the first and column 13 only by the second.
    const bool outside = pixel(b, 8, 15) != Color::White;
    const bool deep_inside = pixel(b, 13, 15) != Color::White;
    EXPECT_EQ(outside, alignment == PenAlignmentCenter);
    EXPECT_EQ(deep_inside, alignment == PenAlignmentInset);
  }
}

TEST(gdiplus_graphics, page_transform_and_clip_bounds) {
  Bitmap b(100, 100, PixelFormat32bppPARGB);
  Graphics g(&b);
  g.Clear(Color::White);
  // Page to device: translate(-a), scale(1/factor), translate(-b), each prepended.
  g.TranslateTransform(-10, -20);
  g.ScaleTransform(0.5f, 0.5f);
  g.TranslateTransform(-40, -60);
  SolidBrush black(Color::Black);
  g.FillRectangle(&black, 80, 100, 20, 20);  // lands at (80-40)/2-10 = 10, (100-60)/2-20 = 0
  // The scale of 0.5 turns 20 x 20 into 10 x 10 pixels, columns 10 to 19 and rows 0 to 9. The four
  // checks sit on those edges.
  EXPECT_EQ(pixel(b, 10, 0), Color::Black);
  EXPECT_EQ(pixel(b, 19, 9), Color::Black);
  EXPECT_EQ(pixel(b, 20, 9), Color::White);
  EXPECT_EQ(pixel(b, 9, 0), Color::White);

  // The clip is given in world units and its bounds come back in world units, so the same numbers
  // return although the transform is still set.
  g.SetClip(Rect(100, 100, 40, 20));
  Rect bounds;
  g.GetClipBounds(&bounds);
  EXPECT_EQ(bounds.X, 100);
  EXPECT_EQ(bounds.Y, 100);
  EXPECT_EQ(bounds.Width, 40);
  EXPECT_EQ(bounds.Height, 20);
  g.SetClip(Rect(200, 100, 10, 10), CombineModeUnion);
  g.GetClipBounds(&bounds);
  // The bounds enclose both rectangles, from x 100 to 210, including the gap between them.
  EXPECT_EQ(bounds.Width, 110);

  // From here on world units are device pixels again, so the next clip can be compared directly
  // with pixel positions.
  g.ResetTransform();
  g.SetClip(Rect(50, 50, 10, 10));
  g.Clear(Color::Black);  // clipped
  EXPECT_EQ(pixel(b, 55, 55), Color::Black);
  EXPECT_EQ(pixel(b, 61, 55), Color::White);
  g.ResetClip();
  g.GetClipBounds(&bounds);
  // With the clip removed the bounds are those of the bitmap, 100 wide, and not an unlimited area.
  EXPECT_EQ(bounds.Width, 100);
}

TEST(gdiplus_graphics, brushes_fill_with_gradients_and_tiles_from_the_world_origin) {
  Bitmap b(64, 8, PixelFormat32bppARGB);
  Graphics g(&b);
  // The ramp runs from red at x 0 to blue at x 32, and the 64 wide fill holds it twice.
  LinearGradientBrush ramp(Point(0, 0), Point(32, 0), Color(255, 255, 0, 0), Color(255, 0, 0, 255));
  ramp.SetWrapMode(WrapModeTile);
  g.FillRectangle(&ramp, 0, 0, 64, 8);
  // Red is read from bits 16 to 23 and blue from the lowest eight. The limits are loose because a
  // pixel may be sampled anywhere within its width.
  EXPECT_GT((pixel(b, 0, 4) >> 16) & 0xFF, 240u);
  EXPECT_GT(pixel(b, 31, 4) & 0xFF, 230u);
  EXPECT_GT((pixel(b, 32, 4) >> 16) & 0xFF, 240u);  // the tile starts again

  Bitmap tile(2, 1, PixelFormat32bppARGB);
  tile.SetPixel(0, 0, Color::Black);
  tile.SetPixel(1, 0, Color::White);
  TextureBrush texture(&tile);
  // The fill starts at an odd x on purpose: a tile laid from the rectangle's corner would begin
  // with black there.
  g.FillRectangle(&texture, 5, 0, 4, 1);
  EXPECT_EQ(pixel(b, 5, 0), Color::White);  // odd x: the tile's second pixel
  EXPECT_EQ(pixel(b, 6, 0), Color::Black);
}

TEST(gdiplus_graphics, images_stretch_and_cached_bitmaps_ignore_scaling) {
  Bitmap src(2, 2, PixelFormat32bppARGB);
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 2; ++x) src.SetPixel(x, y, x == y ? Color::Black : Color::White);
  Bitmap dst(12, 12, PixelFormat32bppARGB);
  Graphics g(&dst);
  g.Clear(Color(255, 0, 255, 0));
  // Nearest neighbour copies source pixels without mixing them, so the enlarged image has only
  // exact black and white.
  g.SetInterpolationMode(InterpolationModeNearestNeighbor);
  g.DrawImage(&src, Rect(0, 0, 4, 4));
  // Doubled in size, source pixel (0, 0) covers columns and rows 0 to 1, and column 2 comes from
  // source pixel (1, 0). Pixel (4, 4) is just past the image and keeps the green.
  EXPECT_EQ(pixel(dst, 1, 1), Color::Black);
  EXPECT_EQ(pixel(dst, 2, 1), Color::White);
  EXPECT_EQ(pixel(dst, 4, 4), 0xFF00FF00u);

  CachedBitmap cached(&src, &g);
  ASSERT_EQ(cached.GetLastStatus(), Ok);
  g.TranslateTransform(3, 3);
  g.ScaleTransform(3, 3);
  g.DrawCachedBitmap(&cached, 2, 2);  // at device (3 + 2 x 3, 3 + 2 x 3), 2 x 2 pixels
  // The copy covers 9 to 10 both ways. Scaled by 3 it would have covered 9 to 14.
  EXPECT_EQ(pixel(dst, 9, 9), Color::Black);
  EXPECT_EQ(pixel(dst, 10, 9), Color::White);
  EXPECT_EQ(pixel(dst, 10, 10), Color::Black);
  EXPECT_EQ(pixel(dst, 11, 11), 0xFF00FF00u);  // a scaled copy would have reached here
}

TEST(gdiplus_text, families_fall_back_and_measured_text_is_stable) {
  FontFamily arial(u"Arial");
  EXPECT_TRUE(arial.IsAvailable());
  FontFamily none(u"No Such Family");
  EXPECT_FALSE(none.IsAvailable());
  EXPECT_EQ(none.GetLastStatus(), FontFamilyNotFound);
  EXPECT_TRUE(FontFamily::GenericSansSerif()->IsAvailable());
  // The casts choose the constructor that takes a device context and a GDI font. The stock font
  // must be usable without a context, and its size is reported in pixels.
  Font gui(static_cast<HDC>(nullptr), static_cast<HFONT>(GetStockObject(DEFAULT_GUI_FONT)));
  EXPECT_EQ(gui.GetLastStatus(), Ok);
  EXPECT_EQ(gui.family(), "MS Shell Dlg");
  EXPECT_EQ(gui.GetSize(), 11);
  EXPECT_EQ(gui.GetUnit(), UnitPixel);

  Bitmap b(200, 60, PixelFormat32bppARGB);
  Graphics g(&b);
  Font font(u"Arial", 12, FontStyleRegular, UnitPixel);
  RectF first, second;
  // A length of -1 measures up to the terminating zero.
  ASSERT_EQ(g.MeasureString(u"Level meter", -1, &font, PointF(0, 0), &first), Ok);
  g.MeasureString(u"Level meter", -1, &font, PointF(0, 0), &second);
  // The widths must match exactly, so a measurement may not depend on what was measured before it.
  EXPECT_EQ(first.Width, second.Width);
  EXPECT_GT(first.Width, 50);
  EXPECT_LT(first.Width, 80);
  EXPECT_NEAR(first.Height, 14, 1.5);

  // Points are 96/72 of a pixel; wrapped text grows in lines, not width.
  Font points(u"Arial", 9, FontStyleRegular, UnitPoint);
  RectF p;
  g.MeasureString(u"Level meter", -1, &points, PointF(0, 0), &p);
  // 9 points are 9 x 96 / 72 = 12 pixels, the size of the first font, so the widths should nearly
  // agree.
  EXPECT_NEAR(p.Width, first.Width, 2);
  RectF wrapped;
  INT lines = 0;
  // The layout height of 0 sets no limit, so the text can take as many lines as the width of 50
  // forces.
  g.MeasureString(u"one two three four five six", -1, &font, RectF(0, 0, 50, 0), nullptr, &wrapped, nullptr, &lines);
  EXPECT_GE(lines, 3);
  EXPECT_LE(wrapped.Width, 50);

  // Centred text in a rectangle draws symmetrically.
  g.Clear(Color::White);
  StringFormat centred;
  // SetAlignment centres along the line and SetLineAlignment centres the lines in the height. Only
  // the horizontal part is measured below.
  centred.SetAlignment(StringAlignmentCenter);
  centred.SetLineAlignment(StringAlignmentCenter);
  SolidBrush black(Color::Black);
  g.SetTextRenderingHint(TextRenderingHintAntiAlias);
  ASSERT_EQ(g.DrawString(u"MMMM", -1, &font, RectF(0, 0, 200, 60), &centred, &black), Ok);
  // These start outside the bitmap on opposite sides. If nothing is drawn, right stays at -1 and
  // the assertion after the loops stops the test.
  int left = 200, right = -1;
  for (int y = 0; y < 60; ++y)
    for (int x = 0; x < 200; ++x)
      if (pixel(b, x, y) != Color::White) left = std::min(left, x), right = std::max(right, x);
  ASSERT_GE(right, 0);
  // The free columns are left on one side and 199 - right on the other. A few pixels of difference
  // are allowed, since glyphs carry uneven space at their sides.
  EXPECT_NEAR(left, 199 - right, 3);
  EXPECT_EQ(g.DrawString(nullptr, 0, &font, RectF(0, 0, 10, 10), nullptr, &black), InvalidParameter);
}

TEST(gdiplus_graphics, drawing_on_a_dc_reaches_its_dib_section) {
  canvas_t c(20, 20);
  {
    // The Graphics ends before the canvas is read, so the drawing has reached its pixels by then.
    Graphics g(c.dc());
    ASSERT_EQ(g.GetLastStatus(), Ok);
    SolidBrush red(Color(255, 255, 0, 0));
    g.FillRectangle(&red, 2, 2, 4, 4);
  }
  EXPECT_EQ(c.at(3, 3), RGB(255, 0, 0));
  // The fill covers 2 to 5 both ways, so (6, 6) is the first pixel beyond its corner and keeps the
  // white background.
  EXPECT_EQ(c.at(6, 6), RGB(255, 255, 255));
  Graphics bad(static_cast<HDC>(nullptr));
  EXPECT_EQ(bad.GetLastStatus(), InvalidParameter);
  Pen pen(Color::Black);
  // An object that failed to construct stays failed: drawing on it reports an error although the
  // pen and the coordinates are valid.
  EXPECT_EQ(bad.DrawLine(&pen, 0, 0, 1, 1), InvalidParameter);
}

TEST(gdiplus_graphics, pages_print_and_record_through_graphics_on_printer_and_metafile_dcs) {
  scratch_t dir;
  const std::string out = dir.file("print.pdf");
  HDC printer = plat::gdi::create_pdf_printer_dc(out.c_str(), 210, 297, 600);
  // The first field must hold the size of the structure.
  DOCINFOA info{sizeof(DOCINFOA), "page", nullptr, nullptr, 0};
  ASSERT_GT(StartDocA(printer, &info), 0);
  StartPage(printer);
  {
    // The calls nest: the document and its page are open before the Graphics draws, and the
    // Graphics is gone before the page and the document are closed.
    Graphics g(printer);
    ASSERT_EQ(g.GetLastStatus(), Ok);
    SolidBrush black(Color::Black);
    Font font(u"Arial", 16, FontStyleBold, UnitPixel);
    EXPECT_EQ(g.FillRectangle(&black, 10, 10, 200, 100), Ok);
    EXPECT_EQ(g.DrawString(u"Page 1", -1, &font, PointF(20, 150), &black), Ok);
  }
  EndPage(printer);
  ASSERT_GT(EndDoc(printer), 0);
  DeleteDC(printer);
  // The size is only a lower limit. It shows that output was written, not what the page looks
  // like.
  EXPECT_GT(std::filesystem::file_size(out), 500u);

  // The frame is in hundredths of a millimetre: 26.46 mm is about 100 pixels at 96 per inch.
  const RECT frame{0, 0, 2646, 2646};
  HDC rec = CreateEnhMetaFileA(nullptr, nullptr, &frame, nullptr);
  {
    Graphics g(rec);
    SolidBrush red(Color(255, 255, 0, 0));
    g.FillRectangle(&red, 0, 0, 50, 100);
  }
  // Closing ends the recording context and returns a metafile handle that the test must delete, so
  // the Graphics has to be finished first.
  HENHMETAFILE emf = CloseEnhMetaFile(rec);
  canvas_t c(100, 100);
  RECT into{0, 0, 100, 100};
  // Playing fits the recorded frame to the 100 x 100 rectangle. The fill took the left half of the
  // frame, so x 25 is red and x 75 keeps the background.
  ASSERT_TRUE(PlayEnhMetaFile(c.dc(), emf, &into));
  EXPECT_EQ(c.at(25, 50), RGB(255, 0, 0));
  EXPECT_EQ(c.at(75, 50), RGB(255, 255, 255));
  DeleteEnhMetaFile(emf);
}
