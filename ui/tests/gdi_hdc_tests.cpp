/*
 * Draws on a memory canvas through gdi::hdc_t and checks pixels and handle states with plain GDI
 * calls. The holder puts the DC back in its destructor, so the tests give it an inner block and
 * inspect the canvas after it. Selecting an owning object_t moves its handle into the holder,
 * which deletes it at the end. Bitmaps are looked up below a program folder and a list of image
 * folders, both set for the whole process, so that test sets them first and clears the list and
 * the loaded bitmaps at the end.
 */
#include "gdi/hdc.h"

#include "plat/testkit.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>

namespace {

constexpr COLORREF white = 0xFFFFFF, black = 0, grey = 0x808080;

// A memory DC over a bitmap compatible with the screen, filled white.
class canvas_t {
public:
  canvas_t(int width, int height) : width_(width), height_(height) {
    HDC screen = GetDC(nullptr);
    dc_ = CreateCompatibleDC(screen);
    // The bitmap is made from the screen DC because a new memory DC holds a monochrome bitmap, and
    // one compatible with that would have no colours.
    bitmap_ = CreateCompatibleBitmap(screen, width, height);
    ReleaseDC(nullptr, screen);
    old_ = SelectObject(dc_, bitmap_);
    fill(white);
  }
  ~canvas_t() {
    // The first bitmap goes back in before ours is deleted, since a bitmap still selected into a
    // DC cannot be deleted. The DC goes last.
    SelectObject(dc_, old_);
    DeleteObject(bitmap_);
    DeleteDC(dc_);
  }
  void fill(COLORREF color) {
    HBRUSH brush = CreateSolidBrush(color);
    RECT all{0, 0, width_, height_};
    FillRect(dc_, &all, brush);
    DeleteObject(brush);
  }
  HDC dc() const { return dc_; }
  // GetPixel returns 0xFFFFFFFF for a point outside the canvas, which the mask turns into white.
  // Coordinates in the tests must therefore stay inside to mean anything.
  COLORREF at(int x, int y) const { return GetPixel(dc_, x, y) & 0xFFFFFF; }
  int count_not(COLORREF c) const {
    int n = 0;
    for (int y = 0; y < height_; ++y)
      for (int x = 0; x < width_; ++x) n += at(x, y) != c;
    return n;
  }

private:
  int width_, height_;
  HDC dc_;
  HBITMAP bitmap_;
  HGDIOBJ old_;
};

class gdi_test : public ::testing::Test {
protected:
  plat::testkit::session_t kit{[](const std::string& m) { ADD_FAILURE() << m; }};
};

TEST_F(gdi_test, holder_restores_selections_in_reverse_and_deletes_owned_objects) {
  canvas_t canvas(20, 20);
  HGDIOBJ original = GetCurrentObject(canvas.dc(), OBJ_PEN);
  HGDIOBJ first_handle = nullptr, second_handle = nullptr;
  HPEN kept = CreatePen(PS_SOLID, 1, grey);
  {
    gdi::hdc_t dc(canvas.dc());
    auto first = gdi::object_t::create_pen(PS_SOLID, 1, black);
    auto second = gdi::object_t::create_pen(PS_SOLID, 2, black);
    gdi::object_t borrowed(kept, false);
    // The handles are noted now because select empties the owning objects, and the checks after
    // the block need the old values.
    first_handle = first.handle();
    second_handle = second.handle();
    dc.select(first);
    dc.select(second);
    dc.select(borrowed);
    EXPECT_EQ(first.handle(), nullptr);  // the holder took it
    EXPECT_EQ(GetCurrentObject(canvas.dc(), OBJ_PEN), kept);
    // set_rop2 returns the previous mode. The mode changes three times here, yet the holder must
    // bring back the very first one, not the one before the last change.
    EXPECT_EQ(dc.set_rop2(R2_XORPEN), R2_COPYPEN);
    dc.set_rop2(R2_NOT);
    dc.set_rop2(R2_BLACK);
  }
  EXPECT_EQ(GetCurrentObject(canvas.dc(), OBJ_PEN), original);
  EXPECT_EQ(GetROP2(canvas.dc()), R2_COPYPEN);
  LOGPEN info{};
  // GetObjectA returns 0 for a handle that no longer exists, which shows that the holder deleted
  // both pens, including the one that was replaced by a later select.
  EXPECT_EQ(GetObjectA(first_handle, sizeof info, &info), 0);
  EXPECT_EQ(GetObjectA(second_handle, sizeof info, &info), 0);
  EXPECT_NE(GetObjectA(kept, sizeof info, &info), 0);  // not owned: left alone
  DeleteObject(kept);
}

TEST_F(gdi_test, box_edges_follow_the_flags) {
  // Flag 1 draws the top-left edge, 2 the bottom-right, 4 makes the box raised and 8 sunken. The
  // last case leaves out 1, so its top-left pixels show the grey fill.
  struct case_t {
    int flags;
    COLORREF top_left, bottom_right;
  } cases[] = {
      // Null pen: only the fill, which a pen-less rectangle keeps off the right and bottom edge.
      {1 | 2, grey, 0x0000FF},
      {1 | 2 | 4, white, black},      // raised
      {1 | 2 | 8, black, white},      // sunken
      {2 | 4, grey, black},           // bottom-right edge only
  };
  for (const auto& c : cases) {
    canvas_t canvas(30, 30);
    canvas.fill(0x0000FF);
    {
      gdi::hdc_t dc(canvas.dc());
      gdi::object_t brush(CreateSolidBrush(grey), true);
      dc.select(brush);
      // Right and bottom of a RECT are exclusive, so the box covers 5 to 24 and its far edges are
      // read at 24. The red ground shows where nothing was drawn.
      dc.draw_box(RECT{5, 5, 25, 25}, c.flags, 1);
    }
    EXPECT_EQ(canvas.at(5, 15), c.top_left) << c.flags;
    EXPECT_EQ(canvas.at(15, 5), c.top_left) << c.flags;
    EXPECT_EQ(canvas.at(24, 15), c.bottom_right) << c.flags;
    EXPECT_EQ(canvas.at(15, 24), c.bottom_right) << c.flags;
    EXPECT_EQ(canvas.at(15, 15), grey) << c.flags;
    EXPECT_EQ(canvas.at(2, 2), 0x0000FFu) << c.flags;
  }
}

TEST_F(gdi_test, degenerate_shapes_draw_nothing) {
  canvas_t canvas(40, 40);
  {
    gdi::hdc_t dc(canvas.dc());
    gdi::object_t brush(CreateSolidBrush(black), true);
    dc.select(brush);
    // A Bezier path needs 3n + 1 points, so three points make no curve, by pointer or by vector. A
    // one-point polygon and a gear without teeth must draw nothing either.
    const std::vector<POINT> three{{0, 0}, {10, 30}, {30, 10}};
    dc.poly_bezier(three.data(), 3);
    dc.poly_bezier(three);
    dc.polygon({{5, 5}});
    dc.draw_gear(RECT{0, 0, 40, 40}, 0.5, 0, 0);
  }
  EXPECT_EQ(canvas.count_not(white), 0);

  {
    gdi::hdc_t dc(canvas.dc());
    gdi::object_t brush(CreateSolidBrush(black), true);
    dc.select(brush);
    // The same canvas is used again: it was just shown to be blank, so all ink counted below
    // belongs to this gear.
    dc.draw_gear(RECT{0, 0, 40, 40}, 0.5, 5, 0);
  }
  EXPECT_EQ(canvas.at(20, 20), black);   // the hub is filled
  EXPECT_EQ(canvas.at(0, 0), white);     // the corners stay outside
  EXPECT_GT(canvas.count_not(white), 100);
}

TEST_F(gdi_test, centred_text_wider_than_its_box_overflows_both_sides_equally) {
  canvas_t canvas(200, 40);
  gdi::font_t font("Liberation Sans", 16);
  {
    gdi::hdc_t dc(canvas.dc());
    dc.select(font);
    // The box is only 20 wide and sits in the middle of the canvas, which leaves 90 pixels on each
    // side for the overflow.
    dc.draw_text("MMMMMMMMMM", RECT{90, 10, 110, 30}, 1 | 4);
  }
  int left = 200, right = -1;
  for (int y = 0; y < 40; ++y)
    for (int x = 0; x < 200; ++x)
      if (canvas.at(x, y) != white) {
        left = std::min(left, x);
        right = std::max(right, x);
      }
  // Shows first that the text really is wider than the box; otherwise the comparison of both sides
  // would say nothing. The 4 pixels allow for the blank margins of the outer glyphs.
  ASSERT_LT(left, 90);
  EXPECT_GT(right, 110);
  EXPECT_NEAR(90 - left, right - 110, 4);
}

// A 2 x 2, 24-bit bottom-up BMP: red, green / blue, white from the top.
void write_bmp(const std::string& path) {
  // Pixels are stored blue, green, red, and each row is padded to a multiple of 4: two pixels take
  // 6 bytes plus 2 of padding.
  const std::uint8_t rows[2][8] = {{255, 0, 0, 255, 255, 255, 0, 0},   // bottom: blue, white
                                   {0, 0, 255, 0, 255, 0, 0, 0}};      // top: red, green
  std::ofstream out(path, std::ios::binary);
  auto u32 = [&](std::uint32_t v) { out.write(reinterpret_cast<const char*>(&v), 4); };
  auto u16 = [&](std::uint16_t v) { out.write(reinterpret_cast<const char*>(&v), 2); };
  out.write("BM", 2);
  // The pixel data starts at 54, behind the 14-byte file header and the 40-byte info header; 16
  // bytes of rows make a file of 70 bytes.
  u32(54 + 16); u32(0); u32(54);
  u32(40); u32(2); u32(2); u16(1); u16(24); u32(0); u32(16); u32(2835); u32(2835); u32(0); u32(0);
  out.write(reinterpret_cast<const char*>(rows), sizeof rows);
}

TEST_F(gdi_test, bitmaps_come_only_from_image_folders_and_fill_the_target) {
  namespace fs = std::filesystem;
  const std::string program = kit.folder() + "/program/";
  fs::create_directories(program + "images/");
  fs::create_directories(program + "more/");
  gdi::set_program_folder(program);
  gdi::set_image_path_source([] { return std::vector<std::string>{"images/", "more/"}; });
  gdi::free_bitmaps();

  // Not there yet: an empty entry, loaded on a later call once the file exists.
  const gdi::bitmap_t& late = gdi::get_bitmap("quad.bmp", LR_LOADFROMFILE);
  EXPECT_EQ(late.handle(), nullptr);
  write_bmp(program + "more/quad.bmp");
  const gdi::bitmap_t& found = gdi::get_bitmap("quad.bmp", LR_LOADFROMFILE);
  EXPECT_EQ(&found, &late);
  ASSERT_NE(found.handle(), nullptr);
  EXPECT_EQ(found.width(), 2);
  EXPECT_EQ(found.height(), 2);

  canvas_t canvas(30, 30);
  {
    gdi::hdc_t dc(canvas.dc());
    // Each source pixel becomes a 5 x 5 block. The target ends before 20, so column and row 19
    // must still be painted and (20, 20) must not.
    dc.draw_bitmap(found, RECT{10, 10, 20, 20});
  }
  EXPECT_EQ(canvas.at(10, 10), 0x0000FFu);  // red
  EXPECT_EQ(canvas.at(19, 10), 0x00FF00u);  // green reaches the last column
  EXPECT_EQ(canvas.at(10, 19), 0xFF0000u);  // blue reaches the last row
  EXPECT_EQ(canvas.at(20, 20), white);

  // Names that would leave the folders load nothing, even when the file exists.
  write_bmp(kit.folder() + "/outside.bmp");
  // Relative, absolute and backslash forms all lead to a file that exists, so a null handle comes
  // from refusing the name and not from a missing file.
  for (const std::string& name : std::vector<std::string>{"../../outside.bmp", kit.folder() + "/outside.bmp",
                                  std::string("images\\..\\..\\..\\outside.bmp")}) {
    EXPECT_FALSE(gdi::is_safe_image_name(name)) << name;
    EXPECT_EQ(gdi::bitmap_t(name, LR_LOADFROMFILE).handle(), nullptr) << name;
  }
  // Two dots inside a file name are no step to the parent folder, and subfolders are allowed.
  EXPECT_TRUE(gdi::is_safe_image_name("toolbar/open..bmp"));
  gdi::free_bitmaps();
  gdi::set_image_path_source(nullptr);
}

}  // namespace
