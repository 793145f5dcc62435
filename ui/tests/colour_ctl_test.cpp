/*
 * Tests the colour swatch button: its initial fields, its drawing into a memory bitmap, and its
 * use inside a dialog. The last test nests two modal loops, with the outer dialog's action
 * pressing the swatch and an idle callback operating the colour dialog that this opens. Pixels are
 * read back from the screen to show that the drawn colour agrees with the stored one.
 */
#include "lwin/color_ctl.h"
#include "lwin/colour_dialog.h"
#include "lwin/palette_window.h"

#include "ox/dlg/dialog.h"
#include "plat/controls.h"
#include "plat/dialog.h"
#include "plat/gdi.h"
#include "plat/testkit.h"

#include <gtest/gtest.h>

namespace {

class colour_ctl_test : public ::testing::Test {
protected:
  void SetUp() override { lwin::register_classes(lwin::get_instance()); }

  // Samples the middle of the client area, away from the outline that the swatch draws along its
  // edge.
  static COLORREF centre_pixel(HWND control) {
    RECT r{};
    GetClientRect(control, &r);
    HDC dc = GetDC(control);
    const COLORREF c = GetPixel(dc, r.right / 2, r.bottom / 2);
    ReleaseDC(control, dc);
    return c;
  }

  // Reports a problem found by the test kit as a failure of the running test.
  plat::testkit::session_t kit{[](const std::string& m) { ADD_FAILURE() << m; }};
};

TEST_F(colour_ctl_test, is_an_owner_drawn_button) {
  lwin::color_ctl_t swatch(RGB(1, 2, 3), 400);
  EXPECT_EQ(swatch.style_, 0x5001000Bu);
  EXPECT_EQ(swatch.atom_, 0x80);
  EXPECT_EQ(swatch.id_, 400);
  EXPECT_EQ(swatch.caption_, "");
  EXPECT_EQ(swatch.color_, RGB(1, 2, 3));
}

TEST_F(colour_ctl_test, draws_its_colour_with_the_current_pen_and_restores_the_brush) {
  HDC dc = CreateCompatibleDC(nullptr);
  HBITMAP bitmap = CreateBitmap(20, 20, 1, 32, nullptr);
  // A new memory device context holds only a 1 by 1 monochrome bitmap, so a real one must be
  // selected before drawing in colour.
  HGDIOBJ old_bitmap = SelectObject(dc, bitmap);
  const HGDIOBJ brush_before = GetCurrentObject(dc, OBJ_BRUSH);
  lwin::color_ctl_t swatch(RGB(200, 40, 10), 400);
  DRAWITEMSTRUCT draw{};
  draw.CtlType = ODT_BUTTON;
  draw.hDC = dc;
  draw.rcItem = {2, 2, 18, 18};
  swatch.on_draw_item(&draw);
  EXPECT_EQ(GetPixel(dc, 10, 10), RGB(200, 40, 10));
  EXPECT_EQ(GetPixel(dc, 2, 10), RGB(0, 0, 0));  // outline of the default black pen
  EXPECT_EQ(GetCurrentObject(dc, OBJ_BRUSH), brush_before);
  swatch.on_draw_item(nullptr);  // nothing to draw on
  // A bitmap cannot be deleted while it is selected, so the old one goes back first.
  SelectObject(dc, old_bitmap);
  DeleteObject(bitmap);
  DeleteDC(dc);
}

// Pressing the swatch inside a dialog opens the colour dialog; only OK there changes the colour.
TEST_F(colour_ctl_test, pressing_it_chooses_a_colour_that_only_ok_keeps) {
  for (bool accept : {true, false}) {
    SCOPED_TRACE(accept ? "OK" : "Escape");
    ox::dlg::dialog_t d(false);
    d.width_ = 100;
    d.height_ = 40;
    auto* swatch = d.add(new lwin::color_ctl_t(RGB(10, 20, 30), 400));
    COLORREF offered = 0, shown_before = 0, shown_after = 0;
    plat::wnd::modal_answer_t answer;
    answer.action = [&](HWND dialog) {
      // Must be set up before the click below, because that call does not return until the colour
      // dialog has closed.
      kit.when_idle([&] {
        HWND w = FindWindowA("lwin::palette_dialog_classname", nullptr);
        ASSERT_NE(w, nullptr);
        auto* colours = static_cast<lwin::palette_dialog_t*>(lwin::find_window(w));
        // Read before the new colour is set, to show that the palette opened with the swatch's own
        // colour.
        offered = lwin::palette_get_color(colours->palette());
        lwin::palette_set_color(colours->palette(), RGB(0, 0, 255));
        if (accept)
          SendMessageA(w, WM_COMMAND, 0, reinterpret_cast<LPARAM>(colours->ok_button()));
        else
          SendMessageA(w, WM_KEYDOWN, VK_ESCAPE, 0);
      });
      // The button asks its dialog to draw it, which hands the request to the item.
      UpdateWindow(swatch->control_);
      shown_before = centre_pixel(swatch->control_);
      SendMessageA(dialog, WM_COMMAND, MAKEWPARAM(400, BN_CLICKED), reinterpret_cast<LPARAM>(swatch->control_));
      // Carries out the pending repaint at once; otherwise the pixel could still show the old
      // colour.
      UpdateWindow(swatch->control_);
      shown_after = centre_pixel(swatch->control_);
      // Ends the outer dialog, so that show_modal returns and the checks below can run.
      EndDialog(dialog, IDOK);
    };
    kit.expect_modal("dialog", "", "", answer);
    d.show_modal(nullptr, "Swatch", false);
    EXPECT_EQ(offered, RGB(10, 20, 30));
    EXPECT_EQ(swatch->color_, accept ? RGB(0, 0, 255) : RGB(10, 20, 30));
    EXPECT_EQ(shown_before, RGB(10, 20, 30));
    EXPECT_EQ(shown_after, swatch->color_);
  }
}

}  // namespace
