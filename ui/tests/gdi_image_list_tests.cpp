/*
 * Writes small BMP files into an image folder, adds them to gdi::image_list_t by name and draws
 * the images back to check colours and transparency. The list remembers each name with the index
 * of its first image, or -1 when the load failed, so a name is tried only once per list. The
 * fixture sets the program folder and the path source before each test and removes the source
 * afterwards, because both are shared by the whole process.
 */
#include "gdi/hdc.h"
#include "gdi/image_list.h"

#include "plat/testkit.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>

namespace {

constexpr COLORREF red = 0x0000FF, blue = 0xFF0000, white = 0xFFFFFF, black = 0, green = 0x00FF00;

// A 24-bit bottom-up BMP of width x height, each pixel's COLORREF from `colour(x, y)` (top row 0).
void write_bmp(const std::string& path, int width, int height, const std::function<COLORREF(int, int)>& colour) {
  // Rows are padded to a multiple of 4 bytes: 4 pixels need 12 and no padding, while 3 pixels need
  // 9 and take 12.
  const int stride = (width * 3 + 3) & ~3;
  std::ofstream out(path, std::ios::binary);
  auto u32 = [&](std::uint32_t v) { out.write(reinterpret_cast<const char*>(&v), 4); };
  auto u16 = [&](std::uint16_t v) { out.write(reinterpret_cast<const char*>(&v), 2); };
  out.write("BM", 2);
  u32(54 + stride * height); u32(0); u32(54);
  u32(40); u32(width); u32(height); u16(1); u16(24); u32(0); u32(stride * height); u32(2835); u32(2835); u32(0); u32(0);
  // Rows are stored from the bottom up, so the last one is written first and colour() can count
  // from the top.
  for (int y = height - 1; y >= 0; --y) {
    // Filling the row with zeros beforehand also sets the padding bytes.
    std::string row(static_cast<std::size_t>(stride), '\0');
    for (int x = 0; x < width; ++x) {
      const COLORREF c = colour(x, y);
      row[x * 3] = static_cast<char>(GetBValue(c));
      row[x * 3 + 1] = static_cast<char>(GetGValue(c));
      row[x * 3 + 2] = static_cast<char>(GetRValue(c));
    }
    out.write(row.data(), stride);
  }
}

class gdi_image_list_test : public ::testing::Test {
protected:
  void SetUp() override {
    folder_ = kit.folder() + "/program/";
    std::filesystem::create_directories(folder_ + "icons/");
    gdi::set_program_folder(folder_);
    gdi::set_image_path_source([] { return std::vector<std::string>{"icons/"}; });
    // 4 x 4 images: a red one, a strip of blue then green, and a mask whose left half is clear.
    write_bmp(folder_ + "icons/red.bmp", 4, 4, [](int, int) { return red; });
    write_bmp(folder_ + "icons/strip.bmp", 8, 4, [](int x, int) { return x < 4 ? blue : green; });
    // In a mask, white marks the transparent pixels and black the ones that are drawn, so columns
    // 0 and 1 let the background through.
    write_bmp(folder_ + "icons/half.bmp", 4, 4, [](int x, int) { return x < 2 ? white : black; });
  }
  void TearDown() override { gdi::set_image_path_source(nullptr); }

  // The colour at (x, 0) of image `index` drawn transparently over white.
  static COLORREF drawn(const gdi::image_list_t& list, int index, int x) {
    HDC screen = GetDC(nullptr);
    HDC dc = CreateCompatibleDC(screen);
    HBITMAP bitmap = CreateCompatibleBitmap(screen, 4, 4);
    ReleaseDC(nullptr, screen);
    HGDIOBJ old = SelectObject(dc, bitmap);
    // The white ground is what a transparent pixel shows afterwards, so white as a result means
    // that the image left this pixel alone.
    PatBlt(dc, 0, 0, 4, 4, WHITENESS);
    ImageList_Draw(list.handle(), index, dc, 0, 0, ILD_TRANSPARENT);
    const COLORREF c = GetPixel(dc, x, 0) & 0xFFFFFF;
    SelectObject(dc, old);
    // The bitmap can be deleted only once the old one is selected again. The colour was read
    // before that.
    DeleteObject(bitmap);
    DeleteDC(dc);
    return c;
  }

  plat::testkit::session_t kit{[](const std::string& m) { ADD_FAILURE() << m; }};
  std::string folder_;
};

TEST_F(gdi_image_list_test, each_name_is_added_once_and_keeps_its_index) {
  // The arguments are whether the list has masks and the edge length of its square images.
  gdi::image_list_t list(false, 4);
  ASSERT_NE(list.handle(), nullptr);
  int cx = 0, cy = 0;
  ASSERT_TRUE(ImageList_GetIconSize(list.handle(), &cx, &cy));
  EXPECT_EQ(cx, 4);
  EXPECT_EQ(cy, 4);

  EXPECT_EQ(list.add("red.bmp", ""), 0);
  EXPECT_EQ(list.add("strip.bmp", ""), 1);  // two images, the name keeps the first
  EXPECT_EQ(list.add("red.bmp", ""), 0);
  // Images and names are counted apart: the strip is 8 pixels wide and splits into two images
  // under one name, which gives 3 images but 2 names. Image 2 can be reached only by its number.
  EXPECT_EQ(ImageList_GetImageCount(list.handle()), 3);
  EXPECT_EQ(list.count(), 2);
  EXPECT_EQ(drawn(list, 0, 1), red);
  EXPECT_EQ(drawn(list, 1, 1), blue);
  EXPECT_EQ(drawn(list, 2, 1), green);
}

TEST_F(gdi_image_list_test, a_masked_list_lets_the_background_through_the_mask) {
  gdi::image_list_t list(true, 4);
  // drawn() reads row 0, so x = 0 falls in the clear half of the mask and x = 3 in the solid half.
  ASSERT_EQ(list.add("red.bmp", "half.bmp"), 0);
  EXPECT_EQ(drawn(list, 0, 0), white);  // mask set: transparent
  EXPECT_EQ(drawn(list, 0, 3), red);
  // An unmasked list never reads the mask.
  gdi::image_list_t plain(false, 4);
  ASSERT_EQ(plain.add("red.bmp", "half.bmp"), 0);
  EXPECT_EQ(drawn(plain, 0, 0), red);
}

TEST_F(gdi_image_list_test, names_that_do_not_load_map_to_minus_one) {
  gdi::image_list_t list(false, 4);
  EXPECT_EQ(list.add("missing.bmp", ""), -1);
  EXPECT_EQ(list.add("../program/icons/red.bmp", ""), -1);  // outside the image folders
  write_bmp(folder_ + "icons/missing.bmp", 4, 4, [](int, int) { return red; });
  EXPECT_EQ(list.add("missing.bmp", ""), -1);  // the failure stays with the name
  // Failed names count as entries too: the missing one and the one outside the folders. Neither
  // takes an image slot, so the first name that loads still gets index 0.
  EXPECT_EQ(list.count(), 2);
  EXPECT_EQ(ImageList_GetImageCount(list.handle()), 0);
  EXPECT_EQ(list.add("red.bmp", ""), 0);

  gdi::image_list_t none(false, 0);  // the platform refuses the size: no list
  EXPECT_EQ(none.handle(), nullptr);
  // Adding to a list without a handle must report -1 even for a file that exists.
  EXPECT_EQ(none.add("red.bmp", ""), -1);
}

}  // namespace
