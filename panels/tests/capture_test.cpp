// Grabbing a headless window and memory device contexts into panel images.
#include "panels/screen_image.h"

#include "ox/exception.h"
#include "plat/gdi.h"
#include "plat/testkit.h"
#include "plat/window.h"

#include <cairo.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <vector>

namespace {

using bytes_t = std::vector<unsigned char>;

// A page as a panel shows it: white, a red bar, a blue disc, a caption.
void paint_page(HDC dc) {
  RECT all{0, 0, 480, 320};
  HBRUSH white = CreateSolidBrush(RGB(255, 255, 255));
  FillRect(dc, &all, white);
  DeleteObject(white);
  // FillRect leaves out the right and bottom edges, so the bar covers x 10 to 109 and y 10 to 39;
  // the test below probes both sides of the right edge.
  RECT bar{10, 10, 110, 40};
  HBRUSH red = CreateSolidBrush(RGB(255, 0, 0));
  FillRect(dc, &bar, red);
  DeleteObject(red);
  HBRUSH blue = CreateSolidBrush(RGB(0, 0, 255));
  HGDIOBJ old = SelectObject(dc, blue);
  Ellipse(dc, 300, 150, 400, 250);
  SelectObject(dc, old);
  DeleteObject(blue);
  TextOutA(dc, 20, 280, "Panel page 3", 12);
}

// Paints the same page for WM_PAINT and for WM_PRINTCLIENT, where wparam carries the device
// context, so a grab gives the same picture whichever message it uses.
LRESULT page_proc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
  switch (message) {
    case WM_PAINT: {
      PAINTSTRUCT ps;
      HDC dc = BeginPaint(hwnd, &ps);
      paint_page(dc);
      EndPaint(hwnd, &ps);
      return 0;
    }
    case WM_PRINTCLIENT:
      paint_page(reinterpret_cast<HDC>(wparam));
      return 0;
    default:
      return DefWindowProcA(hwnd, message, wparam, lparam);
  }
}

// A top-down red-green-blue image as PNG.
bool write_png(const bytes_t& rgb, int width, int height, const std::string& path) {
  cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_RGB24, width, height);
  auto* px = cairo_image_surface_get_data(s);
  const int stride = cairo_image_surface_get_stride(s);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      const unsigned char* p = &rgb[(static_cast<std::size_t>(y) * width + x) * 3];
      // RGB24 takes 32-bit words with red in bits 16 to 23: 255, 0, 0 becomes 0xFF0000.
      reinterpret_cast<std::uint32_t*>(px + y * stride)[x] = (p[0] << 16) | (p[1] << 8) | p[2];
    }
  // cairo must be told of pixels written behind its back before it uses the surface again.
  cairo_surface_mark_dirty(s);
  const bool ok = cairo_surface_write_to_png(s, path.c_str()) == CAIRO_STATUS_SUCCESS;
  cairo_surface_destroy(s);
  return ok;
}

// Grabs a window of known shapes and checks it three ways: single pixels, the testkit's own
// snapshot of the same window, and a kept picture. Then come the 16-bit layout and a buffer that
// is too small.
TEST(capture, a_headless_window_is_grabbed_as_it_draws_itself) {
  plat::testkit::session_t session;
  WNDCLASSA wc{};
  wc.lpfnWndProc = page_proc;
  wc.lpszClassName = "panels_capture_page";
  RegisterClassA(&wc);
  HWND page = CreateWindowExA(0, "panels_capture_page", "", WS_POPUP | WS_VISIBLE, 0, 0, 480, 320, nullptr, nullptr,
                              nullptr, nullptr);
  ASSERT_NE(page, nullptr);
  session.pump_until_idle();

  const MobileDisplayDimensions_IPhone_480x320_Landscape_t screen;
  bytes_t rgb(static_cast<std::size_t>(screen.length));
  ASSERT_TRUE(CaptureWindow(page, screen, rgb.data(), screen.length));
  // Three bytes a pixel with row 0 at the top: (10, 10) is at (10 * 480 + 10) * 3 = 14430.
  auto pixel = [&](int x, int y) {
    const unsigned char* p = &rgb[(static_cast<std::size_t>(y) * 480 + x) * 3];
    return RGB(p[0], p[1], p[2]);
  };
  // Top-down rows of red, green, blue.
  EXPECT_EQ(pixel(0, 0), RGB(255, 255, 255));
  EXPECT_EQ(pixel(10, 10), RGB(255, 0, 0));
  EXPECT_EQ(pixel(109, 39), RGB(255, 0, 0));
  EXPECT_EQ(pixel(110, 39), RGB(255, 255, 255));
  EXPECT_EQ(pixel(350, 200), RGB(0, 0, 255));
  EXPECT_EQ(pixel(479, 319), RGB(255, 255, 255));

  const std::string actual = session.folder() + "/capture_window.png";
  const std::string own = session.folder() + "/capture_window_own.png";
  ASSERT_TRUE(write_png(rgb, 480, 320, actual));
  ASSERT_TRUE(plat::testkit::snapshot(page, own));
  EXPECT_EQ(plat::testkit::compare_png(actual, own, 0).differing(), 0);
  const auto kept = plat::testkit::compare_with_kept(actual, OX_TEST_SOURCE_DIR "/fixtures/capture_window.png", 8, 99);
  EXPECT_TRUE(kept.same) << kept.message;

  // Two bytes a pixel: RGB565 words of the bottom-up rows.
  const MobileDisplayDimensions_t screen16(-1, "16", 480, 320, 2);
  bytes_t words(static_cast<std::size_t>(screen16.length));
  ASSERT_TRUE(CaptureWindow(page, screen16, words.data(), screen16.length));
  // Row 319 comes first and the low byte leads: (10, 10) is in stored row 309, at (309 * 480 + 10)
  // * 2 = 296660.
  auto word = [&](int x, int y) {
    const std::size_t at = (static_cast<std::size_t>(319 - y) * 480 + x) * 2;
    return words[at] | words[at + 1] << 8;
  };
  // RGB565 has red in the top five bits, green in the middle six and blue in the low five, so pure
  // red is 0xF800 and pure blue 0x001F.
  EXPECT_EQ(word(10, 10), 0xF800);
  EXPECT_EQ(word(350, 200), 0x001F);
  EXPECT_EQ(word(0, 319), 0xFFFF);

  // A buffer one byte short has to throw, not receive a cut image.
  bytes_t too_small(static_cast<std::size_t>(screen.length) - 1);
  EXPECT_THROW(CaptureWindow(page, screen, too_small.data(), screen.length - 1), ox::exception_t);
  DestroyWindow(page);
}

// Each screen size keeps its own surface: a smaller first screen does not cut a larger one short.
TEST(capture, screens_of_different_sizes_keep_their_own_surfaces) {
  plat::testkit::session_t session;
  struct case_t {
    int width, height;
    COLORREF colour;
  };
  // Small, large, then small again: the third case finds a size already used, and its new colour
  // would show up stale pixels.
  for (const case_t& c : {case_t{320, 240, RGB(10, 20, 30)}, case_t{1024, 768, RGB(200, 100, 50)},
                          case_t{320, 240, RGB(1, 2, 3)}}) {
    HDC dc = CreateCompatibleDC(nullptr);
    HBITMAP bitmap = CreateBitmap(c.width, c.height, 1, 24, nullptr);
    HGDIOBJ old = SelectObject(dc, bitmap);
    RECT all{0, 0, c.width, c.height};
    HBRUSH brush = CreateSolidBrush(c.colour);
    FillRect(dc, &all, brush);
    DeleteObject(brush);
    SetPixel(dc, 0, c.height - 1, RGB(255, 0, 0));  // bottom-left marker
    const MobileDisplayDimensions_t screen(-1, "s", c.width, c.height, 3);
    bytes_t rgb(static_cast<std::size_t>(screen.length));
    ASSERT_TRUE(CaptureFromDC(dc, screen, rgb.data(), screen.length));
    EXPECT_EQ(RGB(rgb[0], rgb[1], rgb[2]), c.colour) << c.width;
    const std::size_t last = rgb.size() - 3;
    EXPECT_EQ(RGB(rgb[last], rgb[last + 1], rgb[last + 2]), c.colour) << c.width;
    // Start of the last row: for 320 by 240 it is 239 * 320 * 3 = 229440. An upside-down image
    // would put the marker at 0 and fail the first check as well.
    const std::size_t marker = static_cast<std::size_t>(c.height - 1) * c.width * 3;
    EXPECT_EQ(RGB(rgb[marker], rgb[marker + 1], rgb[marker + 2]), RGB(255, 0, 0)) << c.width;
    // The old bitmap goes back first, since a bitmap should not be deleted while it is selected
    // into a device context.
    SelectObject(dc, old);
    DeleteObject(bitmap);
    DeleteDC(dc);
  }
  const MobileDisplayDimensions_t odd(-1, "odd", 30, 20, 3);
  bytes_t out(static_cast<std::size_t>(odd.length));
  // A null device context has to throw as well, even with a buffer of the right size.
  EXPECT_THROW(CaptureFromDC(nullptr, odd, out.data(), odd.length), ox::exception_t);
}

}  // namespace
