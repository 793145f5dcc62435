// Image lists: strips cut into images, indices, drawing by index, stale handles.
#include "plat/commctrl.h"
#include "plat/gdi.h"
#include "wnd_fixture.h"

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

}  // namespace
