// The "Page Properties" dialog answered by script: the style enables the image items, an enabled
// image list needs an image, OK stores the background in one operation, Cancel changes nothing.
#include "doc/viewer_properties.h"
#include "odb3/context.h"
#include "plat/controls.h"
#include "viewer_fixture.h"

namespace doc_test {
namespace {

// Opens the page properties dialog on a viewer and works its controls from a prepared answer.
// show_page_properties does not return until the dialog closes, so expect_modal must come first,
// and the answer must end the dialog with OK or Cancel. The helpers find controls by class, order
// and text. Results are read from the page and the undo history after the call returns.
class viewer_properties_test : public viewer_fixture_t {
protected:
  // The dialog's combo boxes in template order: style, then images.
  static std::vector<HWND> combos(HWND dialog) {
    std::vector<HWND> out;
    // Passing the last found window back in continues the search behind it; the loop ends when no
    // further combo box is found.
    for (HWND c = FindWindowExA(dialog, nullptr, "COMBOBOX", nullptr); c; c = FindWindowExA(dialog, c, "COMBOBOX", nullptr))
      out.push_back(c);
    return out;
  }
  static HWND button(HWND dialog, const char* text) { return FindWindowExA(dialog, nullptr, "BUTTON", text); }
  static void choose(HWND dialog, HWND combo, int index) {
    // CB_SETCURSEL does not notify the parent, so the dialog would not learn of the change without
    // the CBN_SELCHANGE message sent next.
    SendMessageA(combo, CB_SETCURSEL, index, 0);
    SendMessageA(dialog, WM_COMMAND, MAKEWPARAM(GetDlgCtrlID(combo), CBN_SELCHANGE), reinterpret_cast<LPARAM>(combo));
  }
};

TEST_F(viewer_properties_test, none_disables_the_image_items_and_ok_stores_the_choice) {
  set(page, "image", odb3::value_t(std::string("tile.png")));
  set(page, "draw_style", odb3::value_t(2));
  doc::viewer_t* v = open();
  // Each flag starts at the opposite of the expected value, so the test fails if the answer never
  // runs.
  bool enabled_before = false, enabled_after = true;
  plat::wnd::modal_answer_t answer;
  answer.action = [&](HWND dialog) {
    const std::vector<HWND> c = combos(dialog);
    ASSERT_EQ(c.size(), 2u);
    enabled_before = IsWindowEnabled(c[1]) && IsWindowEnabled(button(dialog, "Import"));
    choose(dialog, c[0], 0);  // None
    // Joined with "or": a single image item left enabled is enough to fail.
    enabled_after = IsWindowEnabled(c[1]) || IsWindowEnabled(button(dialog, "Import"));
    SendMessageA(dialog, WM_COMMAND, IDOK, 0);
  };
  kit.expect_modal("dialog", "^Page Properties$", "", answer);
  doc::show_page_properties(v);
  EXPECT_TRUE(enabled_before);
  EXPECT_FALSE(enabled_after);
  EXPECT_EQ(page->get_int("draw_style"), 0);
  // Style None keeps the stored image name; it just stops being used.
  EXPECT_EQ(page->get_string("image"), "tile.png");
  EXPECT_EQ(db.get_undo_description(), "Set Window Properties");
}

TEST_F(viewer_properties_test, an_enabled_image_list_without_image_does_not_validate_and_cancel_keeps_the_page) {
  set(page, "draw_style", odb3::value_t(1));
  doc::viewer_t* v = open();
  bool still_open = false;
  plat::wnd::modal_answer_t answer;
  answer.action = [&](HWND dialog) {
    SendMessageA(dialog, WM_COMMAND, IDOK, 0);  // no image chosen: refused
    still_open = IsWindow(dialog) && IsWindowVisible(dialog);
    // The refused OK left the dialog open, so it has to be ended here.
    SendMessageA(dialog, WM_COMMAND, IDCANCEL, 0);
  };
  kit.expect_modal("dialog", "^Page Properties$", "", answer);
  // Setting the style above was an undoable change itself; flushing it makes can_undo below speak
  // for the dialog alone.
  db.flush_undo();
  doc::show_page_properties(v);
  EXPECT_TRUE(still_open);
  EXPECT_EQ(page->get_int("draw_style"), 1);
  EXPECT_FALSE(db.can_undo());
}

TEST_F(viewer_properties_test, import_refills_the_list_with_the_new_image_chosen) {
  set(page, "draw_style", odb3::value_t(1));
  doc::viewer_t* v = open();
  plat::wnd::modal_answer_t answer;
  answer.action = [&](HWND dialog) {
    // A button press reaches the dialog as WM_COMMAND with the button's id and BN_CLICKED, so that
    // is sent directly.
    SendMessageA(dialog, WM_COMMAND, MAKEWPARAM(GetDlgCtrlID(button(dialog, "Import")), BN_CLICKED),
                 reinterpret_cast<LPARAM>(button(dialog, "Import")));
    SendMessageA(dialog, WM_COMMAND, IDOK, 0);
  };
  kit.expect_modal("dialog", "^Page Properties$", "", answer);
  doc::show_page_properties(v);
  // The answer picked nothing in the list, so the stored name shows that the import also selected
  // its new image.
  EXPECT_EQ(page->get_string("image"), "new.png");
  EXPECT_EQ(page->get_int("draw_style"), 1);
}

}  // namespace
}  // namespace doc_test
