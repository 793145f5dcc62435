// Image lists: strips cut into images, indices, drawing by index, stale handles.
#include "plat/commctrl.h"
#include "plat/gdi.h"
#include "wnd_fixture.h"

#include <cstdint>
#include <vector>

namespace {

class imagelist_test : public wnd_test::window_test {
protected:
  // A bitmap of `colors.size()` blocks of 16x16, each filled with its colour.
  HBITMAP strip(const std::vector<COLORREF>& colors) {
    HDC screen = GetDC(nullptr);
    HBITMAP b = CreateCompatibleBitmap(screen, 16 * static_cast<int>(colors.size()), 16);
    HDC dc = CreateCompatibleDC(screen);
    HGDIOBJ old = SelectObject(dc, b);
    for (std::size_t i = 0; i < colors.size(); ++i) {
      HBRUSH brush = CreateSolidBrush(colors[i]);
      RECT r{static_cast<LONG>(16 * i), 0, static_cast<LONG>(16 * i + 16), 16};
      FillRect(dc, &r, brush);
      DeleteObject(brush);
    }
    SelectObject(dc, old);
    DeleteDC(dc);
    ReleaseDC(nullptr, screen);
    return b;
  }
};

TEST_F(imagelist_test, strips_are_cut_at_the_list_width_and_images_draw_by_index) {
  HIMAGELIST list = ImageList_Create(16, 16, ILC_COLOR32 | ILC_MASK, 8, 3);
  ASSERT_NE(list, nullptr);
  HBITMAP three = strip({RGB(255, 0, 0), RGB(0, 255, 0), RGB(0, 0, 255)});
  HBITMAP one = strip({RGB(9, 9, 9)});
  EXPECT_EQ(ImageList_Add(list, three, nullptr), 0);
  EXPECT_EQ(ImageList_Add(list, one, nullptr), 3);
  EXPECT_EQ(ImageList_GetImageCount(list), 4);
  DeleteObject(three);  // the list keeps its own copies
  DeleteObject(one);

  HDC screen = GetDC(nullptr);
  HBITMAP target = CreateCompatibleBitmap(screen, 40, 20);
  HDC dc = CreateCompatibleDC(screen);
  HGDIOBJ old = SelectObject(dc, target);
  ASSERT_TRUE(ImageList_Draw(list, 1, dc, 4, 2, ILD_NORMAL));
  ASSERT_TRUE(ImageList_Draw(list, 3, dc, 22, 2, ILD_TRANSPARENT));
  EXPECT_EQ(GetPixel(dc, 10, 10), RGB(0, 255, 0));
  EXPECT_EQ(GetPixel(dc, 30, 10), RGB(9, 9, 9));
  EXPECT_FALSE(ImageList_Draw(list, 4, dc, 0, 0, ILD_NORMAL));
  SelectObject(dc, old);
  DeleteDC(dc);
  DeleteObject(target);
  ReleaseDC(nullptr, screen);

  int cx = 0, cy = 0;
  EXPECT_TRUE(ImageList_GetIconSize(list, &cx, &cy));
  EXPECT_EQ(cx, 16);
  EXPECT_TRUE(ImageList_Destroy(list));
  EXPECT_FALSE(ImageList_Destroy(list));
  EXPECT_EQ(ImageList_Add(list, nullptr, nullptr), -1);
  EXPECT_EQ(ImageList_GetImageCount(list), 0);
  EXPECT_EQ(ImageList_Create(0, 16, ILC_COLOR32, 1, 1), nullptr);
}

// A 40x20 target filled with one colour, selected into a memory DC while the object lives.
struct canvas_t {
  HDC screen = GetDC(nullptr);
  HBITMAP bitmap = CreateCompatibleBitmap(screen, 40, 20);
  HDC dc = CreateCompatibleDC(screen);
  HGDIOBJ old = SelectObject(dc, bitmap);
  explicit canvas_t(COLORREF fill) {
    HBRUSH b = CreateSolidBrush(fill);
    RECT r{0, 0, 40, 20};
    FillRect(dc, &r, b);
    DeleteObject(b);
  }
  ~canvas_t() {
    SelectObject(dc, old);
    DeleteDC(dc);
    DeleteObject(bitmap);
    ReleaseDC(nullptr, screen);
  }
};

// A 32x16 monochrome mask whose left half of each 16x16 image is set (transparent).
HBITMAP left_half_mask() {
  std::vector<std::uint16_t> rows(16 * 2);  // 32 bits per row, rows word-aligned
  for (int y = 0; y < 16; ++y) {
    auto* bytes = reinterpret_cast<std::uint8_t*>(&rows[static_cast<std::size_t>(y) * 2]);
    bytes[0] = 0xFF;  // x 0..7 of the first image
    bytes[2] = 0xFF;  // x 16..23 of the second
  }
  return CreateBitmap(32, 16, 1, 1, rows.data());
}

TEST_F(imagelist_test, masked_images_let_the_target_show_where_the_mask_is_set) {
  HIMAGELIST list = ImageList_Create(16, 16, ILC_COLOR32 | ILC_MASK, 8, 3);
  HBITMAP two = strip({RGB(255, 0, 0), RGB(0, 255, 0)});
  HBITMAP mask = left_half_mask();
  ASSERT_EQ(ImageList_Add(list, two, mask), 0);
  DeleteObject(mask);
  HBITMAP keyed = strip({RGB(255, 0, 255)});
  {  // a key-coloured frame around a yellow centre
    HDC dc = CreateCompatibleDC(nullptr);
    HGDIOBJ old = SelectObject(dc, keyed);
    HBRUSH yellow = CreateSolidBrush(RGB(255, 255, 0));
    RECT centre{4, 4, 12, 12};
    FillRect(dc, &centre, yellow);
    DeleteObject(yellow);
    SelectObject(dc, old);
    DeleteDC(dc);
  }
  ASSERT_EQ(ImageList_AddMasked(list, keyed, RGB(255, 0, 255)), 2);
  ASSERT_EQ(ImageList_Add(list, two, nullptr), 3);  // no mask given: opaque
  DeleteObject(two);
  DeleteObject(keyed);

  struct case_t {
    int index;
    UINT style;
    COLORREF background;
    POINT at;
    COLORREF expected;
  } cases[] = {
      {0, ILD_NORMAL, CLR_NONE, {2, 8}, RGB(0, 0, 255)},          // masked: the target shows
      {0, ILD_NORMAL, CLR_NONE, {12, 8}, RGB(255, 0, 0)},         // unmasked half: the image
      {1, ILD_TRANSPARENT, CLR_NONE, {3, 3}, RGB(0, 0, 255)},
      {1, ILD_TRANSPARENT, CLR_NONE, {10, 3}, RGB(0, 255, 0)},
      {2, ILD_NORMAL, CLR_NONE, {1, 1}, RGB(0, 0, 255)},          // key colour became the mask
      {2, ILD_NORMAL, CLR_NONE, {8, 8}, RGB(255, 255, 0)},
      {2, ILD_IMAGE, CLR_NONE, {1, 1}, RGB(0, 0, 0)},             // ...and black in the image
      {2, ILD_MASK, CLR_NONE, {1, 1}, RGB(255, 255, 255)},
      {2, ILD_MASK, CLR_NONE, {8, 8}, RGB(0, 0, 0)},
      {0, ILD_NORMAL, RGB(9, 9, 9), {2, 8}, RGB(9, 9, 9)},        // a background colour fills it
      {0, ILD_TRANSPARENT, RGB(9, 9, 9), {2, 8}, RGB(0, 0, 255)},
      {3, ILD_NORMAL, CLR_NONE, {2, 8}, RGB(255, 0, 0)},
  };
  for (const auto& c : cases) {
    canvas_t canvas(RGB(0, 0, 255));
    ImageList_SetBkColor(list, c.background);
    ASSERT_TRUE(ImageList_Draw(list, c.index, canvas.dc, 0, 0, c.style));
    EXPECT_EQ(GetPixel(canvas.dc, c.at.x, c.at.y), c.expected)
        << "image " << c.index << " style " << c.style << " at " << c.at.x << "," << c.at.y;
  }

  HICON icon = ImageList_GetIcon(list, 2, ILD_NORMAL);
  ASSERT_NE(icon, nullptr);
  canvas_t canvas(RGB(0, 0, 255));
  ASSERT_TRUE(DrawIconEx(canvas.dc, 0, 0, icon, 16, 16, 0, nullptr, DI_NORMAL));
  EXPECT_EQ(GetPixel(canvas.dc, 1, 1), RGB(0, 0, 255));
  EXPECT_EQ(GetPixel(canvas.dc, 8, 8), RGB(255, 255, 0));
  DestroyIcon(icon);
  EXPECT_EQ(ImageList_GetIcon(list, 5, 0), nullptr);
  ImageList_Destroy(list);
}

}  // namespace
