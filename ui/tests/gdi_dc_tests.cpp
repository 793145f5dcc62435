/*
 * Draws through dc_t into in-memory bitmaps and checks the result by pixel, by the bounding box of
 * the ink or against a kept picture. page_t owns the bitmap and hands out contexts on it, while
 * folders_t tells the image functions where to search. The image cache is shared across tests, so
 * the image tests flush it before and after use. Colours come in two byte orders: COLORREF has red
 * in the low byte, GDI+ ARGB has blue there, so 0xFF0000FF in a PNG reads back as 0xFF0000.
 */
#include "ox/gdi/dc.h"

#include "plat/testkit.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace {

using namespace ox::gdi;
using Gdiplus::Bitmap;
using Gdiplus::Color;
using Gdiplus::PixelFormat32bppARGB;

// A white 32-bit bitmap that a drawing context draws into, read back pixel by pixel.
class page_t {
public:
  page_t(int width, int height) : bitmap_(width, height, PixelFormat32bppARGB) {
    // The context lives only for this constructor. Starting from white matters because ink()
    // counts every other colour as drawn.
    dc_t dc(nullptr, {0, 0, width, height}, &bitmap_, nullptr);
    dc.clear(0xFFFFFF);
  }
  Bitmap* bitmap() { return &bitmap_; }
  // COLORREF of the pixel, alpha dropped.
  COLORREF at(int x, int y) {
    Color c;
    bitmap_.GetPixel(x, y, &c);
    return c.ToCOLORREF();
  }
  // The context draws into bitmap_ through a plain pointer, so the page must outlive it. In the
  // tests the page is declared first, or the context is a temporary that ends with its statement.
  std::unique_ptr<dc_t> dc(image_cache_abc* cache = nullptr) {
    return std::make_unique<dc_t>(nullptr, rect_t{0, 0, int(bitmap_.GetWidth()), int(bitmap_.GetHeight())},
                                  &bitmap_, cache);
  }
  // The box of pixels that are not white.
  rect_t ink() {
    // The start values are chosen so that the first inked pixel replaces all four. If r is still
    // -1 at the end, no pixel was inked and the result is the zero rectangle.
    int l = 1 << 30, t = 1 << 30, r = -1, b = -1;
    for (int y = 0; y < int(bitmap_.GetHeight()); ++y)
      for (int x = 0; x < int(bitmap_.GetWidth()); ++x)
        if (at(x, y) != 0xFFFFFF) {
          l = std::min(l, x), t = std::min(t, y), r = std::max(r, x), b = std::max(b, y);
        }
    // r and b are the last inked column and row, hence the + 1: ink in columns 3 to 5 gives a
    // width of 3.
    return r < 0 ? rect_t{} : rect_t{l, t, r - l + 1, b - t + 1};
  }

private:
  Bitmap bitmap_;
};

class gdi_dc_test : public ::testing::Test {
protected:
  // Problems reported by the session become test failures through this callback. The session also
  // supplies the folder for the image files.
  plat::testkit::session_t kit{[](const std::string& m) { ADD_FAILURE() << m; }};
};

TEST(gdi_dc_geometry, star_points_start_on_the_inner_radius) {
  point_list_t points;
  dc_t::star_points(points, 0, 0, 100, 100, 0.5, 5, 0);
  ASSERT_EQ(points.size(), 20u);
  // Five points give 20 list entries, four per point. The inner radius is 0.5 * 50 = 25 and phi
  // about 0.251, so the first entry is (56, 74) after rounding.
  const double phi = 0.4 * 3.14159 / 5;
  EXPECT_EQ(points[0], (point_t{int(50 + 25 * std::sin(phi) + 0.5), int(50 + 25 * std::cos(phi) + 0.5)}));
  point_list_t none;
  // Zero points must leave the list empty; the angle step divides by the number of points.
  dc_t::star_points(none, 0, 0, 100, 100, 0.5, 0, 0);
  EXPECT_TRUE(none.empty());
}

TEST(gdi_dc_geometry, round_rect_of_radius_zero_is_the_outline_rectangle) {
  const point_list_t p = dc_t::round_rect_points({10, 20, 30, 40}, 0, 0);
  ASSERT_EQ(p.size(), 25u);
  // Edges are the last pixels inside the rectangle: x = 10 with width 30 ends at 39, y = 20 with
  // height 40 at 59. With no radius every point falls on a corner.
  for (auto pt : p) {
    EXPECT_TRUE(pt.x == 10 || pt.x == 39);
    EXPECT_TRUE(pt.y == 20 || pt.y == 59);
  }
  EXPECT_EQ(p.front(), p.back());
  EXPECT_EQ(dc_t::round_rect_points({0, 0, 21, 11}, 5.7, 2.2)[2], (point_t{14, 0}));  // 20 - 5.7
}

TEST(gdi_dc_geometry, colour_conversion) {
  EXPECT_EQ(to_argb(0x00332211), 0xFF112233u);
  // Only the low byte of the alpha argument counts: 0x180 becomes 0x80. Red and blue swap places
  // on the way from COLORREF to ARGB.
  EXPECT_EQ(to_argb(0x00332211, 0x180), 0x80112233u);
}

TEST_F(gdi_dc_test, vertical_gradient_paints_every_row) {
  page_t page(10, 4);
  page.dc()->fill_vertical_gradient({0, 0, 10, 4}, 0x000000, 0x0000FF /* red 255 */);
  // The step is row / height, so the rows hold 0, 63, 127 and 191 and the end colour itself is not
  // reached. Red sits in the low byte, so the number can be compared directly.
  for (int row = 0; row < 4; ++row) EXPECT_EQ(page.at(5, row), COLORREF(row * 255 / 4)) << row;
}

TEST_F(gdi_dc_test, noise_repeats_for_a_seed) {
  page_t a(4, 16), b(4, 16), c(4, 16);
  a.dc()->draw_noise({0, 0, 4, 16}, 0x000000, 0x0000FF, 7);
  b.dc()->draw_noise({0, 0, 4, 16}, 0x000000, 0x0000FF, 7);
  c.dc()->draw_noise({0, 0, 4, 16}, 0x000000, 0x0000FF, 8);
  int same = 0, grey_rows = 0;
  for (int y = 0; y < 16; ++y) {
    EXPECT_EQ(a.at(1, y), b.at(1, y));
    // One column is enough to compare the pictures row by row. Single rows may agree by chance
    // between two seeds, so the test only demands that not all 16 do.
    same += a.at(1, y) == c.at(1, y);
    const COLORREF px = a.at(1, y);
    grey_rows += GetRValue(px) == GetGValue(px) && GetGValue(px) == GetBValue(px);
  }
  EXPECT_LT(same, 16);
  EXPECT_EQ(grey_rows, 16);  // one target value for all three channels
}

TEST_F(gdi_dc_test, shading_rings_fade_inward) {
  page_t page(20, 20);
  auto dc = page.dc();
  // A size of 0 means no rings, so the page must stay untouched even at full strength.
  dc->draw_shading({0, 0, 20, 20}, 0, 1.0, false, false);
  EXPECT_EQ(page.ink(), rect_t{});
  dc->draw_shading({0, 0, 20, 20}, 2, 2.0, false, false);  // strength clamped: outer ring opaque
  EXPECT_EQ(page.at(19, 10), 0x000000u);
  EXPECT_EQ(page.at(10, 19), 0x000000u);
  EXPECT_EQ(page.at(0, 10), 0xFFFFFFu);    // no light edges without bevel
  // The second ring from the edge has half the opacity: black at one half over white gives about
  // 128, with 2 levels left for rounding.
  const COLORREF inner = page.at(18, 10);  // half as opaque
  EXPECT_NEAR(GetRValue(inner), 128, 2);
}

TEST_F(gdi_dc_test, fitted_text_fits_both_ways) {
  // The boxes limit the width, the height and then both, so the text has to shrink from size 40
  // for a different reason each time.
  struct case_t {
    rect_t box;
  } cases[] = {{{10, 10, 60, 200}}, {{10, 10, 400, 12}}, {{10, 10, 60, 12}}};
  for (const auto& c : cases) {
    // The page is larger than every box, so text that runs over an edge leaves ink outside the box
    // instead of being cut off unseen.
    page_t page(420, 220);
    auto dc = page.dc();
    dc->set_font("Liberation Sans", 40, 0);
    dc->set_brush(0);
    dc->draw_text("Wide text", c.box, 0, 0, true, false);
    const rect_t ink = page.ink();
    // Without this check a context that draws nothing would pass, because an empty ink box fits
    // anywhere. The limits below allow one pixel for smoothed glyph edges.
    ASSERT_GT(ink.width, 0);
    EXPECT_GE(ink.x, c.box.x - 1);
    EXPECT_LE(ink.x + ink.width, c.box.x + c.box.width + 1) << c.box.width;
    EXPECT_LE(ink.y + ink.height, c.box.y + c.box.height + 1) << c.box.height;
  }
}

struct folders_t : image_cache_abc {
  std::vector<std::string> list;
  void get_image_folders(std::vector<std::string>& out) override { out = list; }
};

// Writes a PNG of width x height in one colour.
void write_png(const std::string& path, int width, int height, Gdiplus::ARGB argb) {
  Bitmap b(width, height, PixelFormat32bppARGB);
  {
    // The inner block ends the Graphics before the bitmap is saved, so no drawing is pending on
    // it.
    Gdiplus::Graphics g(static_cast<Gdiplus::Image*>(&b));
    g.Clear(Color(argb));
  }
  UINT count = 0, size = 0;
  Gdiplus::GetImageEncodersSize(&count, &size);
  // The size is in bytes and exceeds count structures, since the strings they point to, such as
  // MimeType, lie in the same buffer. The buffer must therefore live as long as codecs is used.
  std::vector<BYTE> buffer(size);
  auto* codecs = reinterpret_cast<Gdiplus::ImageCodecInfo*>(buffer.data());
  Gdiplus::GetImageEncoders(count, size, codecs);
  for (UINT i = 0; i < count; ++i)
    if (plat::gdiplus::narrow(codecs[i].MimeType) == "image/png") {
      const auto wide = plat::gdiplus::widen(path);
      // A failed ASSERT leaves only this helper; the calling test carries on and fails later on
      // the absent image.
      ASSERT_EQ(b.Save(reinterpret_cast<const WCHAR*>(wide.c_str()), &codecs[i].Clsid), Gdiplus::Ok);
      return;
    }
  FAIL() << "no PNG encoder";
}

TEST_F(gdi_dc_test, images_come_from_the_folders_or_show_a_placeholder) {
  namespace fs = std::filesystem;
  folders_t folders;
  folders.list = {kit.folder() + "/a/", kit.folder() + "/b/"};
  fs::create_directories(folders.list[0]);
  fs::create_directories(folders.list[1]);
  // The file is only in the second folder, so the search has to go past the first. outside.png
  // lies one level above both, where "../outside.png" would reach it.
  write_png(folders.list[1] + "blue.png", 4, 4, 0xFF0000FF);
  write_png(kit.folder() + "/outside.png", 4, 4, 0xFF00FF00);
  // Entries left by an earlier test would answer before the folders are searched.
  flush_image_cache();

  auto blue = find_image("blue.png", &folders);
  EXPECT_FALSE(blue->placeholder());
  point_t size;
  ASSERT_TRUE(get_image_size("blue.png", size, &folders));
  EXPECT_EQ(size, (point_t{4, 4}));
  EXPECT_EQ(find_image("blue.png", nullptr), blue);  // the map answers first

  for (const std::string name : {"missing.png", "../outside.png"}) {
    auto image = find_image(name, &folders);
    EXPECT_TRUE(image->placeholder()) << name;
    // A placeholder has a size of its own, so callers can draw it like a loaded image.
    EXPECT_EQ(image->width(), 200u);
  }

  page_t page(40, 40);
  {
    auto dc = page.dc(&folders);
    // The 4 x 4 image is stretched to the 20 x 20 target, so its centre must be blue too.
    dc->draw_image("blue.png", {0, 0, 20, 20});
    dc->draw_image("missing.png", {20, 20, 20, 20});
  }
  EXPECT_EQ(page.at(10, 10), 0xFF0000u);
  EXPECT_EQ(page.at(21, 21), 0xFF00FFu);  // magenta placeholder
  flush_image_cache();
  // After a flush the same name is loaded afresh and yields another object than the one held in
  // blue.
  EXPECT_NE(find_image("blue.png", &folders), blue);
  flush_image_cache();
}

TEST_F(gdi_dc_test, scaled_copies_of_different_sizes_stay_apart) {
  namespace fs = std::filesystem;
  folders_t folders;
  folders.list = {kit.folder() + "/img/"};
  fs::create_directories(folders.list[0]);
  // Top half red, bottom half blue: a tall thin copy and a short wide one look different.
  {
    Bitmap b(2, 2, PixelFormat32bppARGB);
    b.SetPixel(0, 0, Color(0xFFFF0000));
    b.SetPixel(1, 0, Color(0xFFFF0000));
    b.SetPixel(0, 1, Color(0xFF0000FF));
    b.SetPixel(1, 1, Color(0xFF0000FF));
    UINT count = 0, size = 0;
    Gdiplus::GetImageEncodersSize(&count, &size);
    std::vector<BYTE> buffer(size);
    auto* codecs = reinterpret_cast<Gdiplus::ImageCodecInfo*>(buffer.data());
    Gdiplus::GetImageEncoders(count, size, codecs);
    for (UINT i = 0; i < count; ++i)
      if (plat::gdiplus::narrow(codecs[i].MimeType) == "image/png") {
        const auto wide = plat::gdiplus::widen(folders.list[0] + "split.png");
        b.Save(reinterpret_cast<const WCHAR*>(wide.c_str()), &codecs[i].Clsid);
      }
  }
  flush_image_cache();
  // (1, 4097) and (2, 1) share the key 8193 when the sizes are packed into one number.
  page_t tall(4, 4200), wide(4, 4);
  {
    auto dc = tall.dc(&folders);
    // Both contexts must ask for cached copies; otherwise each draw scales afresh and the sizes
    // could not be mixed up.
    dc->cache_scaled_images = true;
    dc->draw_image("split.png", {0, 0, 1, 4097});
  }
  {
    auto dc = wide.dc(&folders);
    dc->cache_scaled_images = true;
    dc->draw_image("split.png", {0, 0, 2, 1});
  }
  // Row 4000 is past the middle of the 4097 rows and so shows the lower half. A copy of the wrong
  // size would leave this pixel white.
  EXPECT_EQ(tall.at(0, 4000), 0xFF0000u);  // blue half
  EXPECT_EQ(wide.at(1, 1), 0xFFFFFFu);     // the copy is one row high
  flush_image_cache();
}

// Every shape kind on one page, compared with the kept (reviewed) picture.
TEST_F(gdi_dc_test, shape_page_matches_the_fixture) {
  page_t page(320, 240);
  {
    auto dc = page.dc();
    // Pen and brush stay selected until they are replaced, so the order of these calls is part of
    // the picture: moving a set_brush changes every fill after it, and the fixture no longer
    // matches.
    dc->set_pen(0x000000, 1);
    dc->set_brush(0x3080E0);
    dc->draw_line({10, 10}, {60, 40});
    dc->draw_lines({{70, 10}, {90, 40}, {110, 10}});
    dc->draw_bezier({120, 40}, {130, 0}, {150, 60}, {160, 10});
    dc->fill_rect({170, 10, 40, 30});
    dc->draw_rect({220, 10, 40, 30});
    dc->fill_ellipse({270, 10, 40, 30});
    dc->draw_ellipse({10, 60, 40, 30});
    dc->fill_round_rect({60, 60, 50, 30}, 8, 8);
    dc->draw_round_rect({120, 60, 50, 30}, 8, 8);
    dc->fill_polygon({{180, 90}, {200, 60}, {220, 90}});
    dc->draw_polygon({{230, 90}, {250, 60}, {270, 90}});
    dc->draw_star({10, 110, 50, 50}, 0.5, 5, 0);
    dc->fill_star({70, 110, 50, 50}, 0.8, 8, 0);
    dc->fill_beziers({{130, 160}, {140, 100}, {170, 100}, {180, 160}});
    dc->set_brush_gradient({190, 110}, {250, 110}, 0x0000FF, 0xFF0000);
    dc->fill_rect({190, 110, 60, 50});
    dc->highlight_rect({200, 120, 20, 20});
    // Replaces the gradient brush, which would otherwise fill this rectangle as well. The white
    // ground lets the shading show.
    dc->set_brush(0xFFFFFF);
    dc->fill_rect({260, 110, 50, 50});
    dc->draw_shading({260, 110, 50, 50}, 4, 0.8, true, false);
    dc->fill_vertical_gradient({10, 180, 90, 50}, 0x00FF00, 0x004000);
    dc->draw_noise({110, 180, 90, 50}, 0x202020, 0xC0, 3);
    dc->set_brush(0x000000);
    dc->set_font("Liberation Sans", 14, 1);
    dc->draw_text("Shapes", {210, 180, 100, 50}, 1, 1, true, false);
  }
  // The page is saved only after the drawing context has gone out of scope.
  const std::string actual = kit.folder() + "/shapes.png";
  const auto wide = plat::gdiplus::widen(actual);
  UINT count = 0, size = 0;
  Gdiplus::GetImageEncodersSize(&count, &size);
  std::vector<BYTE> buffer(size);
  auto* codecs = reinterpret_cast<Gdiplus::ImageCodecInfo*>(buffer.data());
  Gdiplus::GetImageEncoders(count, size, codecs);
  for (UINT i = 0; i < count; ++i) {
    if (plat::gdiplus::narrow(codecs[i].MimeType) == "image/png") {
      ASSERT_EQ(page.bitmap()->Save(reinterpret_cast<const WCHAR*>(wide.c_str()), &codecs[i].Clsid),
                Gdiplus::Ok);
    }
  }
  // The picture is kept in the source tree; a deliberate change to a shape above needs a new
  // fixture along with it.
  const auto kept = plat::testkit::compare_with_kept(actual, OX_TEST_SOURCE_DIR "/fixtures/gdi_shapes.png", 8, 49);
  EXPECT_TRUE(kept.same) << kept.message;

  // A few pixels that name the shapes.
  EXPECT_EQ(page.at(190, 25), 0x3080E0u);  // filled rectangle in the brush colour
  EXPECT_EQ(page.at(35, 135), 0x3080E0u);  // star centre filled
  EXPECT_EQ(page.at(240, 25), 0xFFFFFFu);  // outlined rectangle stays empty inside
}

}  // namespace

namespace {

TEST_F(gdi_dc_test, text_measures_grow_with_the_font_and_wrap_in_the_width) {
  const rect_t small = measure_text("Measure me", "Liberation Sans", 12, 0);
  const rect_t large = measure_text("Measure me", "Liberation Sans", 24, 0);
  EXPECT_GT(small.width, 0);
  // Doubling the font size need not double the width exactly, because glyph widths are rounded, so
  // one and a half times is enough.
  EXPECT_GT(large.width, small.width * 3 / 2);
  EXPECT_GT(large.height, small.height);

  const rect_t line = measure_text_gdi("one two three four", "Liberation Sans", 14, {5, 5, 1000, 10});
  // A width of 50 forces line breaks: the result gets narrower and taller. The given height of 10
  // does not limit the measured one.
  const rect_t wrapped = measure_text_gdi("one two three four", "Liberation Sans", 14, {5, 5, 50, 10});
  EXPECT_EQ(line.x, 5);
  EXPECT_GT(line.width, wrapped.width);
  EXPECT_GT(wrapped.height, line.height);
}

}  // namespace
