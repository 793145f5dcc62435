// One dialog with every kind of standard control, drawn headless and compared with the kept
// picture (reviewed; a picture that differs is left for review).
#include "dialog_fixture.h"

#include <cstdlib>
#include <filesystem>

using namespace dlg_test;

// Builds one dialog template in memory, creates the dialog from it, fills the controls while
// WM_INITDIALOG is handled, paints everything at once and compares the resulting picture with the
// kept one. The order matters: the handler has to be in place before creation, and all text,
// selections and scroll positions have to be set before the snapshot is taken. A change to any
// item, style or position here changes the picture too.
TEST_F(dialog_test, every_control_kind_draws_as_the_kept_picture) {
  // Everything has to fit in 250 x 150 dialog units. The rightmost control ends at 232 + 10 = 242
  // and the lowest buttons at 130 + 14 = 144.
  template_writer_t t("All controls", system_dialog_style, 250, 150);
  t.item(0x80, "", WS_CHILD | WS_VISIBLE | BS_GROUPBOX, 4, 4, 110, 74, 100, "Group");
  t.item(0x80, "", WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_AUTOCHECKBOX, 10, 14, 90, 10, 101, "Check box");
  t.item(0x80, "", WS_CHILD | WS_VISIBLE | BS_AUTO3STATE, 10, 26, 90, 10, 102, "Three states");
  // WS_GROUP starts the radio group here, so this button and the next one belong together.
  t.item(0x80, "", WS_CHILD | WS_VISIBLE | BS_AUTORADIOBUTTON | WS_GROUP, 10, 38, 90, 10, 103, "Radio one");
  t.item(0x80, "", WS_CHILD | WS_VISIBLE | BS_AUTORADIOBUTTON, 10, 50, 90, 10, 104, "Radio two");
  t.item(0x80, "", WS_CHILD | WS_VISIBLE | BS_OWNERDRAW, 10, 62, 20, 12, 105, "");
  t.item(0x82, "", WS_CHILD | WS_VISIBLE | SS_RIGHT, 120, 6, 40, 8, 0xFFFF, "&Gain:");
  t.item(0x81, "", WS_CHILD | WS_VISIBLE | WS_TABSTOP | WS_BORDER | ES_AUTOHSCROLL, 164, 4, 60, 12, 106, "");
  t.item(0x81, "", WS_CHILD | WS_VISIBLE | WS_BORDER | ES_PASSWORD, 164, 20, 60, 12, 107, "");
  t.item(0x82, "", WS_CHILD | WS_VISIBLE | SS_CENTER, 120, 36, 104, 8, 0xFFFF, "Centred text");
  t.item(0x83, "", WS_CHILD | WS_VISIBLE | WS_BORDER | LBS_NOTIFY, 120, 48, 50, 40, 108, "");
  t.item(0x85, "", WS_CHILD | WS_VISIBLE | CBS_DROPDOWNLIST, 174, 48, 50, 80, 109, "");
  t.item(0x81, "", WS_CHILD | WS_VISIBLE | WS_BORDER | ES_MULTILINE | ES_READONLY, 4, 84, 110, 30, 110, "");
  t.item(0x84, "", WS_CHILD | WS_VISIBLE | SBS_HORZ, 4, 118, 110, 10, 111, "");
  t.item(0x84, "", WS_CHILD | WS_VISIBLE | SBS_VERT, 232, 4, 10, 122, 112, "");
  t.item(0x85, "", WS_CHILD | WS_VISIBLE | WS_TABSTOP | CBS_SIMPLE, 174, 66, 50, 58, 113, "");
  t.item(0x80, "", WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_DEFPUSHBUTTON, 120, 130, 50, 14, IDOK, "OK");
  t.item(0x80, "", WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_PUSHBUTTON, 174, 130, 50, 14, IDCANCEL, "Cancel");
  // The handler holds this brush by reference and paints with it, so it may be deleted only after
  // the dialog is destroyed.
  HBRUSH swatch = CreateSolidBrush(RGB(0, 128, 255));
  handler() = [&](HWND d, UINT m, WPARAM, LPARAM l) -> std::optional<INT_PTR> {
    if (m == WM_INITDIALOG) {
      CheckDlgButton(d, 101, BST_CHECKED);
      CheckDlgButton(d, 102, BST_INDETERMINATE);
      // CheckDlgButton sets one button and clears no others. Radio one starts unchecked, so
      // exactly one of the pair is marked.
      CheckDlgButton(d, 104, BST_CHECKED);
      SetDlgItemTextA(d, 106, "-12.5");
      SetDlgItemTextA(d, 107, "secret");
      SetDlgItemTextA(d, 110, "Two lines\r\nof read-only text");
      for (const char* s : {"first", "second", "third"}) SendDlgItemMessageA(d, 108, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(s));
      // Indices count from 0, so 1 selects "second".
      SendDlgItemMessageA(d, 108, LB_SETCURSEL, 1, 0);
      for (const char* s : {"low", "high"}) SendDlgItemMessageA(d, 109, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(s));
      SendDlgItemMessageA(d, 109, CB_SETCURSEL, 1, 0);
      // With a page of 20 the last reachable position is 100 - 20 + 1 = 81, so 30 leaves the thumb
      // between the ends.
      SCROLLINFO horizontal{sizeof horizontal, SIF_ALL, 0, 100, 20, 30, 0};
      SetScrollInfo(GetDlgItem(d, 111), SB_CTL, &horizontal, TRUE);
      // The page is 0 and the position equals the maximum of 9, which covers a thumb without a
      // proportional size at the far end.
      SCROLLINFO vertical{sizeof vertical, SIF_ALL, 0, 9, 0, 9, 0};
      SetScrollInfo(GetDlgItem(d, 112), SB_CTL, &vertical, TRUE);
      for (const char* s : {"alpha", "beta", "gamma"}) SendDlgItemMessageA(d, 113, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(s));
      SendDlgItemMessageA(d, 113, CB_SETCURSEL, 2, 0);
      return FALSE;  // the focus stays where it is, so no focus frame depends on timing
    }
    // Control 105 is the one owner-drawn item in the template, so the control id needs no check.
    if (m == WM_DRAWITEM) {
      auto* di = reinterpret_cast<DRAWITEMSTRUCT*>(l);
      FillRect(di->hDC, &di->rcItem, swatch);
      return TRUE;
    }
    return std::nullopt;
  };
  HWND d = CreateDialogIndirectParamA(nullptr, t.get(), nullptr, test_dlg_proc, 0);
  ASSERT_NE(d, nullptr);
  SetFocus(nullptr);
  // RDW_UPDATENOW paints before the call returns, and RDW_FRAME and RDW_ALLCHILDREN bring in
  // borders and child windows.
  RedrawWindow(d, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN | RDW_FRAME | RDW_UPDATENOW);
  kit.pump_until_idle();
  std::string actual = kit.folder() + "/dialog_controls.png";
  ASSERT_TRUE(plat::testkit::snapshot(d, actual));
  const auto kept = plat::testkit::compare_with_kept(actual, OX_TEST_SOURCE_DIR "/fixtures/dialog_controls.png", 8, 199);
  EXPECT_TRUE(kept.same) << kept.message;
  DestroyWindow(d);
  DeleteObject(swatch);
}
