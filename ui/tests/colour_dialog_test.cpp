/*
 * Tests the modal colour dialog through choose_color, which reports whether OK was pressed and
 * changes the caller's colour only then. Since that call blocks, each test first queues an idle
 * callback that finds the open dialog, works its palette and closes it.
 */
#include "lwin/colour_dialog.h"
#include "lwin/palette_window.h"

#include "plat/testkit.h"

#include <gtest/gtest.h>

namespace {

class colour_dialog_test : public ::testing::Test {
protected:
  void SetUp() override {
    lwin::register_classes(lwin::get_instance());
  }
  // Gives null when no colour dialog is open, which the callbacks check before using the result.
  static lwin::palette_dialog_t* open_dialog() {
    HWND w = FindWindowA("lwin::palette_dialog_classname", nullptr);
    return w ? static_cast<lwin::palette_dialog_t*>(lwin::find_window(w)) : nullptr;
  }

  plat::testkit::session_t kit{[](const std::string& m) { ADD_FAILURE() << m; }};
};

TEST_F(colour_dialog_test, escape_leaves_the_colour_unchanged) {
  COLORREF color = RGB(10, 20, 30);
  bool seen = false;
  kit.when_idle([&] {
    lwin::palette_dialog_t* dialog = open_dialog();
    ASSERT_NE(dialog, nullptr);
    // Only noted here and checked after the dialog has closed; it also proves that the callback
    // ran.
    seen = lwin::palette_get_color(dialog->palette()) == RGB(10, 20, 30);
    SendMessageA(dialog->hwnd(), WM_KEYDOWN, VK_ESCAPE, 0);
  });
  EXPECT_FALSE(lwin::choose_color(nullptr, color, {40, 40}));
  EXPECT_TRUE(seen);
  EXPECT_EQ(color, RGB(10, 20, 30));
}

TEST_F(colour_dialog_test, ok_takes_the_palette_colour) {
  COLORREF color = RGB(10, 20, 30);
  kit.when_idle([&] {
    lwin::palette_dialog_t* dialog = open_dialog();
    ASSERT_NE(dialog, nullptr);
    // Changes the palette alone; the caller's variable follows when OK is pressed.
    lwin::palette_set_color(dialog->palette(), RGB(0, 0, 255));
    // The palette's own notification (no control handle) is not OK.
    SendMessageA(dialog->hwnd(), WM_COMMAND, 0, 0);
    SendMessageA(dialog->hwnd(), WM_COMMAND, 0, reinterpret_cast<LPARAM>(dialog->ok_button()));
  });
  EXPECT_TRUE(lwin::choose_color(nullptr, color, {40, 40}));
  EXPECT_EQ(color, RGB(0, 0, 255));
}

}  // namespace
