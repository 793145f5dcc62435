// Modal dialogs driven through the test kit: values in and out, Enter, Escape, Tab order,
// validation, routing to the dialog procedure, message boxes and the help pop-up.
#include "dialog_fixture.h"

#include "plat/gdi.h"

#include <filesystem>

using namespace dlg_test;

namespace {

// The ids start at 100 so that none meets IDOK or IDCANCEL, which test_dlg_proc answers by closing
// the dialog. The tests compare them with GetDlgCtrlID, so they also serve to name the control
// that holds the focus.
enum : WORD { id_group = 100, id_check = 101, id_edit = 102, id_list = 103, id_combo = 104, id_radio1 = 105, id_radio2 = 106, id_swatch = 107 };

// Group box first, as the system's dialogs render it, then the controls inside it, then OK and Cancel.
template_writer_t form() {
  // The writer is returned by value and owns the bytes that get() points into. In a call such as
  // DialogBoxIndirectParamA(nullptr, form().get(), ...) the temporary lives until the whole call
  // returns, so the template stays valid while the dialog runs. A pointer kept from form().get()
  // past its statement would dangle.
  template_writer_t t("Form");
  // The group box has no WS_TABSTOP, so Tab and the initial focus pass it by although it is the
  // first item.
  t.item(0x80, "", WS_CHILD | WS_VISIBLE | BS_GROUPBOX, 4, 4, 192, 90, id_group, "Values");
  t.item(0x80, "", WS_CHILD | WS_VISIBLE | WS_TABSTOP | WS_GROUP | BS_AUTOCHECKBOX, 10, 14, 80, 10, id_check, "Enabled");
  t.item(0x81, "", WS_CHILD | WS_VISIBLE | WS_TABSTOP | WS_GROUP | WS_BORDER | ES_AUTOHSCROLL, 10, 28, 60, 12, id_edit, "");
  t.item(0x83, "", WS_CHILD | WS_VISIBLE | WS_TABSTOP | WS_GROUP | LBS_NOTIFY | WS_BORDER, 10, 44, 60, 40, id_list, "");
  t.item(0x85, "", WS_CHILD | WS_VISIBLE | WS_TABSTOP | WS_GROUP | CBS_DROPDOWNLIST, 80, 28, 80, 100, id_combo, "");
  // WS_GROUP on the first button opens the radio group and the second button carries none, so the
  // two belong together. WS_TABSTOP is on the first one alone, which makes the group a single stop
  // in the Tab order.
  t.item(0x80, "", WS_CHILD | WS_VISIBLE | WS_TABSTOP | WS_GROUP | BS_AUTORADIOBUTTON, 80, 50, 50, 10, id_radio1, "Left");
  t.item(0x80, "", WS_CHILD | WS_VISIBLE | BS_AUTORADIOBUTTON, 80, 62, 50, 10, id_radio2, "Right");
  // WS_GROUP here ends the radio group; without it the arrow keys would go on from "Right" to the
  // swatch. It is no tab stop, and BS_OWNERDRAW makes it ask the dialog procedure for its picture
  // with WM_DRAWITEM.
  t.item(0x80, "", WS_CHILD | WS_VISIBLE | WS_GROUP | BS_OWNERDRAW, 140, 50, 20, 20, id_swatch, "");
  t.item(0x80, "", WS_CHILD | WS_VISIBLE | WS_TABSTOP | WS_GROUP | BS_DEFPUSHBUTTON, 90, 100, 50, 14, IDOK, "OK");
  t.item(0x80, "", WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_PUSHBUTTON, 145, 100, 50, 14, IDCANCEL, "Cancel");
  return t;
}

// Holds what an accepted OK read from the form. The starting values differ from what the fill-in
// test expects, and -1 is also what a list or combo box reports for no selection, so a handler
// that never stored anything is noticed.
struct values_t {
  bool checked = false;
  int number = 0;
  BOOL translated = FALSE;
  int list = -1;
  LPARAM list_data = 0;
  int combo = -1;
  bool right = false;
};

// Fills the lists on WM_INITDIALOG and reads every value back on OK; a negative number is refused.
handler_t form_handler(values_t& v, int& refusals) {
  // Both references are kept inside handler(), so the caller's variables must outlive the dialog.
  // Install the handler before the dialog is created, because WM_INITDIALOG arrives during
  // creation.
  return [&v, &refusals](HWND d, UINT m, WPARAM w, LPARAM) -> std::optional<INT_PTR> {
    if (m == WM_INITDIALOG) {
      // The list has no sorting style, so the strings keep this order and "beta" is index 1, the
      // item that gets the data on the next line. The combo box is filled the same way, which puts
      // "high" at index 2.
      for (const char* s : {"alpha", "beta", "gamma"}) SendDlgItemMessageA(d, id_list, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(s));
      SendDlgItemMessageA(d, id_list, LB_SETITEMDATA, 1, 0xBEEF);
      for (const char* s : {"low", "mid", "high"}) SendDlgItemMessageA(d, id_combo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(s));
      // A valid starting number lets OK succeed in tests that never touch the edit.
      SetDlgItemInt(d, id_edit, 5, TRUE);
      return TRUE;
    }
    if (m == WM_COMMAND && LOWORD(w) == IDOK) {
      BOOL ok = FALSE;
      // GetDlgItemInt returns 0 for text it cannot translate, so only `ok` tells an empty edit
      // from a real 0. "-3" does translate, giving ok TRUE and n -3, and is refused by the sign
      // check instead.
      int n = static_cast<int>(GetDlgItemInt(d, id_edit, &ok, TRUE));
      if (!ok || n < 0) {
        ++refusals;
        MessageBeep(0xFFFFFFFF);
        SetFocus(GetDlgItem(d, id_edit));
        // Returning nullopt here would let test_dlg_proc go on to its own IDOK case and end the
        // dialog.
        return TRUE;  // stays open
      }
      v.checked = IsDlgButtonChecked(d, id_check) == BST_CHECKED;
      v.number = n;
      v.translated = ok;
      v.list = static_cast<int>(SendDlgItemMessageA(d, id_list, LB_GETCURSEL, 0, 0));
      // Uses the selection read just before, so the order of these two lines matters. With nothing
      // selected the index is -1 and list_data holds no item's value.
      v.list_data = SendDlgItemMessageA(d, id_list, LB_GETITEMDATA, static_cast<WPARAM>(v.list), 0);
      v.combo = static_cast<int>(SendDlgItemMessageA(d, id_combo, CB_GETCURSEL, 0, 0));
      v.right = IsDlgButtonChecked(d, id_radio2) == BST_CHECKED;
      EndDialog(d, IDOK);
      return TRUE;
    }
    // Cancel also ends up here: test_dlg_proc closes the dialog with IDCANCEL and the values stay
    // as they were.
    return std::nullopt;
  };
}

}  // namespace

TEST_F(dialog_test, a_modal_dialog_is_filled_in_and_confirmed) {
  values_t v;
  int refusals = 0;
  handler() = form_handler(v, refusals);
  // The expectation must be registered first, since DialogBoxIndirectParamA does not return until
  // the dialog ends. The callback works on the open dialog, and the results are checked after the
  // call.
  kit.expect_modal("dialog", "^Form$", "", {0, {}, [&](HWND d) {
                     EXPECT_FALSE(IsWindowEnabled(owner()));  // modal: the owner is disabled
                     // the group box lies over these controls, so they are worked from the keyboard
                     SetFocus(GetDlgItem(d, id_check));
                     kit.press(VK_SPACE);
                     // Removes the 5 set on WM_INITDIALOG, so the typed digits are the whole text
                     // and read back as 42.
                     SetDlgItemTextA(d, id_edit, "");
                     kit.press(VK_TAB);
                     dialog_pump(d);  // input goes to the focus of the moment it is made
                     kit.type_text("42");
                     kit.press(VK_TAB);
                     dialog_pump(d);
                     // Nothing is selected at first; two Downs end on index 1, "beta", whose item
                     // data is 0xBEEF.
                     kit.press(VK_DOWN);
                     kit.press(VK_DOWN);
                     dialog_pump(d);
                     SendDlgItemMessageA(d, id_combo, CB_SETCURSEL, 2, 0);
                     SetFocus(GetDlgItem(d, id_radio2));
                     kit.press(VK_SPACE);
                     // The Space and this click are still queued when the callback returns. The
                     // dialog's own loop handles them in order, so the radio button is checked
                     // before OK reads the values.
                     kit.click(GetDlgItem(d, IDOK), POINT{5, 5});
                   }});
  INT_PTR r = DialogBoxIndirectParamA(nullptr, form().get(), owner(), test_dlg_proc, 0);
  EXPECT_EQ(r, IDOK);
  EXPECT_TRUE(v.checked);
  EXPECT_EQ(v.number, 42);
  EXPECT_EQ(v.list, 1);
  EXPECT_EQ(v.list_data, 0xBEEF);
  EXPECT_EQ(v.combo, 2);
  EXPECT_TRUE(v.right);
  EXPECT_EQ(refusals, 0);
  EXPECT_TRUE(IsWindowEnabled(owner()));
  // The dialog must be destroyed by the time the call returns, not merely hidden.
  EXPECT_EQ(FindWindowA("#32770", "Form"), nullptr);
  EXPECT_TRUE(kit.unused_answers().empty());
}

TEST_F(dialog_test, enter_presses_the_default_button_and_escape_cancels) {
  struct case_t {
    int key;
    INT_PTR expected;
  };
  // Each pass has its own values_t and counter, so the handler has to be installed again; the
  // previous one refers to variables that are gone.
  for (auto c : {case_t{VK_RETURN, IDOK}, case_t{VK_ESCAPE, IDCANCEL}}) {
    SCOPED_TRACE(c.key);
    values_t v;
    int refusals = 0;
    handler() = form_handler(v, refusals);
    kit.expect_modal("dialog", "Form", "", {0, {}, [&](HWND d) {
                       SetFocus(GetDlgItem(d, id_edit));  // Enter in a single-line edit goes to the default button
                       kit.press(c.key);
                     }});
    EXPECT_EQ(DialogBoxIndirectParamA(nullptr, form().get(), owner(), test_dlg_proc, 0), c.expected);
  }
}

TEST_F(dialog_test, enter_on_a_focused_push_button_presses_that_button) {
  // No handler is set, so test_dlg_proc alone answers. The default button is OK, hence a result of
  // IDCANCEL shows that the focused button took the Enter.
  kit.expect_modal("dialog", "Form", "", {0, {}, [&](HWND d) {
                     SetFocus(GetDlgItem(d, IDCANCEL));
                     kit.press(VK_RETURN);
                   }});
  EXPECT_EQ(DialogBoxIndirectParamA(nullptr, form().get(), owner(), test_dlg_proc, 0), IDCANCEL);
}

TEST_F(dialog_test, tab_visits_the_tab_stops_in_template_order_and_shift_tab_goes_back) {
  std::vector<int> forward, backward;
  kit.expect_modal("dialog", "Form", "", {0, {}, [&](HWND d) {
                     EXPECT_EQ(GetDlgCtrlID(GetFocus()), id_check);  // the first tab stop; the group box is none
                     // The form has seven tab stops, so the seventh Tab wraps round to the check
                     // box where the walk began. Pumping after each key lets the focus move before
                     // it is recorded.
                     for (int i = 0; i < 7; ++i) {
                       kit.press(VK_TAB);
                       dialog_pump(d);
                       forward.push_back(GetDlgCtrlID(GetFocus()));
                     }
                     // Shift stays down until both Tabs have been pumped. Going back from the
                     // check box wraps to Cancel, then reaches OK.
                     kit.key_down(VK_SHIFT);
                     for (int i = 0; i < 2; ++i) {
                       kit.press(VK_TAB);
                       dialog_pump(d);
                       backward.push_back(GetDlgCtrlID(GetFocus()));
                     }
                     kit.key_up(VK_SHIFT);
                     // A value that belongs to no button shows that the number given to EndDialog
                     // comes back from the modal call unchanged.
                     EndDialog(d, 7);
                   }});
  EXPECT_EQ(DialogBoxIndirectParamA(nullptr, form().get(), owner(), test_dlg_proc, 0), 7);
  EXPECT_EQ(forward, (std::vector<int>{id_edit, id_list, id_combo, id_radio1, IDOK, IDCANCEL, id_check}));
  EXPECT_EQ(backward, (std::vector<int>{IDCANCEL, IDOK}));
}

// Before the dialog is shown, navigation goes by the controls' own styles: a control that is
// not visible only because its dialog is not shown yet still takes the focus.
TEST_F(dialog_test, navigation_works_during_init_dialog_by_the_controls_own_styles) {
  // The handler runs inside CreateDialogIndirectParamA, before `d` below has a value, so it stores
  // what it sees and the comparisons follow once the call has returned.
  HWND offered = nullptr, first = nullptr, after_check = nullptr, after_disabled = nullptr, in_group = nullptr;
  HWND last = nullptr;
  handler() = [&](HWND d, UINT m, WPARAM w, LPARAM) -> std::optional<INT_PTR> {
    if (m != WM_INITDIALOG) return std::nullopt;
    // The template style includes WS_VISIBLE, yet the dialog is not shown until WM_INITDIALOG has
    // been handled.
    EXPECT_FALSE(IsWindowVisible(d));
    offered = reinterpret_cast<HWND>(w);
    first = GetNextDlgTabItem(d, nullptr, FALSE);
    last = GetNextDlgTabItem(d, nullptr, TRUE);
    after_check = GetNextDlgTabItem(d, GetDlgItem(d, id_check), FALSE);
    in_group = GetNextDlgGroupItem(d, GetDlgItem(d, id_radio1), FALSE);
    // Done after the first queries, so the same question gets a second answer: from the check box
    // the next stop was the edit, and with the edit disabled and the list hidden it is the combo
    // box.
    EnableWindow(GetDlgItem(d, id_edit), FALSE);
    ShowWindow(GetDlgItem(d, id_list), SW_HIDE);
    after_disabled = GetNextDlgTabItem(d, GetDlgItem(d, id_check), FALSE);
    // TRUE accepts the offered control, which is why the check box has the focus below.
    return TRUE;
  };
  HWND d = CreateDialogIndirectParamA(nullptr, form().get(), owner(), test_dlg_proc, 0);
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(offered, GetDlgItem(d, id_check)) << "WM_INITDIALOG offers the first tab stop";
  EXPECT_EQ(first, GetDlgItem(d, id_check));
  EXPECT_EQ(last, GetDlgItem(d, IDCANCEL));
  EXPECT_EQ(after_check, GetDlgItem(d, id_edit));
  EXPECT_EQ(in_group, GetDlgItem(d, id_radio2));
  EXPECT_EQ(after_disabled, GetDlgItem(d, id_combo)) << "a disabled or hidden control is passed over";
  EXPECT_EQ(GetFocus(), GetDlgItem(d, id_check));
  DestroyWindow(d);
}

TEST_F(dialog_test, arrows_move_within_a_radio_group_and_check_automatic_buttons) {
  kit.expect_modal("dialog", "Form", "", {0, {}, [&](HWND d) {
                     SetFocus(GetDlgItem(d, id_radio1));
                     kit.press(VK_DOWN);
                     dialog_pump(d);
                     EXPECT_EQ(GetDlgCtrlID(GetFocus()), id_radio2);
                     EXPECT_EQ(IsDlgButtonChecked(d, id_radio2), BST_CHECKED);
                     kit.press(VK_DOWN);  // wraps within the group, skipping the next group
                     dialog_pump(d);
                     EXPECT_EQ(GetDlgCtrlID(GetFocus()), id_radio1);
                     EXPECT_EQ(IsDlgButtonChecked(d, id_radio1), BST_CHECKED);
                     EXPECT_EQ(IsDlgButtonChecked(d, id_radio2), BST_UNCHECKED);
                     EndDialog(d, 1);
                   }});
  DialogBoxIndirectParamA(nullptr, form().get(), owner(), test_dlg_proc, 0);
}

TEST_F(dialog_test, a_refused_value_keeps_the_dialog_open_with_the_focus_on_it) {
  values_t v;
  int refusals = 0;
  handler() = form_handler(v, refusals);
  // The counter keeps running across calls, so the test compares against its value beforehand.
  unsigned beeps = plat::wnd::beep_count();
  kit.expect_modal("dialog", "Form", "", {0, {}, [&](HWND d) {
                     SetDlgItemTextA(d, id_edit, "-3");
                     // The focus starts away from the edit, so finding it there afterwards shows
                     // that the refusal moved it.
                     SetFocus(GetDlgItem(d, IDCANCEL));
                     kit.click(GetDlgItem(d, IDOK), POINT{5, 5});
                     dialog_pump(d);
                     EXPECT_TRUE(IsWindow(d));
                     EXPECT_EQ(GetDlgCtrlID(GetFocus()), id_edit);
                     EXPECT_EQ(refusals, 1);
                     // corrected, the same OK closes it
                     SetDlgItemTextA(d, id_edit, "3");
                     kit.press(VK_RETURN);
                   }});
  EXPECT_EQ(DialogBoxIndirectParamA(nullptr, form().get(), owner(), test_dlg_proc, 0), IDOK);
  EXPECT_EQ(v.number, 3);
  EXPECT_EQ(plat::wnd::beep_count(), beeps + 1);
}

TEST_F(dialog_test, draw_item_colour_and_help_requests_reach_the_dialog_procedure) {
  int draws = 0;
  // One brush both fills the swatch and serves as the colour reply, where its handle is compared.
  // It is deleted after the dialog is gone.
  HBRUSH red = CreateSolidBrush(RGB(255, 0, 0));
  HWND colour_asked_for = nullptr;
  int help_for = 0;
  handler() = [&](HWND, UINT m, WPARAM, LPARAM l) -> std::optional<INT_PTR> {
    if (m == WM_DRAWITEM) {
      auto* di = reinterpret_cast<DRAWITEMSTRUCT*>(l);
      EXPECT_EQ(di->CtlID, id_swatch);
      EXPECT_EQ(di->CtlType, ODT_BUTTON);
      FillRect(di->hDC, &di->rcItem, red);
      ++draws;
      return TRUE;
    }
    if (m == WM_CTLCOLORSTATIC && GetDlgCtrlID(reinterpret_cast<HWND>(l)) == id_check) {
      colour_asked_for = reinterpret_cast<HWND>(l);
      return reinterpret_cast<INT_PTR>(red);  // returned whole, not through the message result
    }
    if (m == WM_HELP) {
      help_for = reinterpret_cast<HELPINFO*>(l)->iCtrlId;
      return TRUE;
    }
    return std::nullopt;
  };
  kit.expect_modal("dialog", "Form", "", {0, {}, [&](HWND d) {
                     // Forces the pending paint now, so WM_DRAWITEM has arrived before the count
                     // is checked. Further paints may add to it, hence "at least one".
                     UpdateWindow(d);
                     EXPECT_GE(draws, 1);
                     HDC dc = GetDC(d);
                     EXPECT_EQ(SendMessageA(d, WM_CTLCOLORSTATIC, reinterpret_cast<WPARAM>(dc),
                                            reinterpret_cast<LPARAM>(GetDlgItem(d, id_check))),
                               reinterpret_cast<LRESULT>(red));
                     ReleaseDC(d, dc);
                     SetFocus(GetDlgItem(d, id_edit));
                     kit.press(VK_F1);
                     dialog_pump(d);
                     EndDialog(d, IDCANCEL);
                   }});
  DialogBoxIndirectParamA(nullptr, form().get(), owner(), test_dlg_proc, 0);
  EXPECT_EQ(colour_asked_for != nullptr, true);
  EXPECT_EQ(help_for, id_edit);
  DeleteObject(red);
}

TEST_F(dialog_test, the_message_result_slot_answers_for_the_procedure) {
  template_writer_t t("Slot", system_dialog_style & ~WS_VISIBLE);
  handler() = [](HWND d, UINT m, WPARAM, LPARAM) -> std::optional<INT_PTR> {
    if (m == WM_USER + 50) {
      // TRUE merely says that the message was handled. The sender receives the value in this slot,
      // so SendMessageA gives 77 rather than 1.
      SetWindowLongPtrA(d, DWLP_MSGRESULT, 77);
      return TRUE;
    }
    return std::nullopt;
  };
  HWND d = CreateDialogIndirectParamA(nullptr, t.get(), nullptr, test_dlg_proc, 0);
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(SendMessageA(d, WM_USER + 50, 0, 0), 77);
  DestroyWindow(d);
}

TEST_F(dialog_test, get_dlg_item_int_translates_only_whole_numbers_in_range) {
  template_writer_t t("Numbers", system_dialog_style & ~WS_VISIBLE);
  t.item(0x81, "", WS_CHILD | WS_VISIBLE, 5, 5, 50, 12, 300, "");
  HWND d = CreateDialogIndirectParamA(nullptr, t.get(), nullptr, test_dlg_proc, 0);
  ASSERT_NE(d, nullptr);
  struct case_t {
    const char* text;
    BOOL is_signed;
    BOOL ok;
    UINT value;
  };
  // The cases sit on both sides of each limit: 2147483647 is the largest signed value and
  // 4294967295 the largest unsigned one, and one more fails. Blanks around a number are accepted,
  // trailing letters are not, and a minus sign needs the signed mode. Negative results are
  // compared as their unsigned bit pattern, so -2147483648 is 0x80000000.
  const case_t cases[] = {
      {"42", TRUE, TRUE, 42},           {" -17 ", TRUE, TRUE, static_cast<UINT>(-17)},
      {"-17", FALSE, FALSE, 0},         {"12a", TRUE, FALSE, 0},
      {"", TRUE, FALSE, 0},             {"2147483647", TRUE, TRUE, 2147483647u},
      {"2147483648", TRUE, FALSE, 0},   {"4294967295", FALSE, TRUE, 4294967295u},
      {"4294967296", FALSE, FALSE, 0},  {"-2147483648", TRUE, TRUE, 0x80000000u},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    SetDlgItemTextA(d, 300, c.text);
    // Neither TRUE nor FALSE, so a call that left the flag unwritten would fail the comparison.
    BOOL ok = 2;
    EXPECT_EQ(GetDlgItemInt(d, 300, &ok, c.is_signed), c.value);
    EXPECT_EQ(ok, c.ok);
  }
  SetDlgItemInt(d, 300, static_cast<UINT>(-5), TRUE);
  EXPECT_EQ(text_of(GetDlgItem(d, 300)), "-5");
  // Starts as TRUE so that the missing control has to clear it.
  BOOL ok = TRUE;
  EXPECT_EQ(GetDlgItemInt(d, 999, &ok, TRUE), 0u);  // no such control
  EXPECT_FALSE(ok);
  DestroyWindow(d);
}

TEST_F(dialog_test, a_message_box_is_answered_by_the_test_kit) {
  kit.expect_message_box("^Invalid Property Value$", "is invalid", IDOK);
  EXPECT_EQ(MessageBoxA(owner(), "'Gain' is invalid.\r\n\r\nA number.", "Invalid Property Value", MB_ICONERROR), IDOK);
  EXPECT_TRUE(IsWindowEnabled(owner()));
  EXPECT_TRUE(kit.unused_answers().empty());
}

// A box given a child window as its owner is owned by that window's top-level window, which takes
// no input while the box is up.
TEST_F(dialog_test, a_box_owned_by_a_child_window_disables_its_top_level_window) {
  // owner() registers the "dlg_test_owner" class on its first call. As an argument it is evaluated
  // before CreateWindowExA runs, so the class exists in time.
  const HWND page = CreateWindowExA(0, "dlg_test_owner", "", WS_CHILD | WS_VISIBLE, 0, 0, 100, 100, owner(), nullptr,
                                    nullptr, nullptr);
  ASSERT_NE(page, nullptr);
  // Starts as true so that the check below also fails if the callback never runs.
  bool owner_enabled = true;
  kit.expect_modal("message_box", "^Print$", "", plat::wnd::modal_answer_t{IDNO, "", [&](HWND box) {
                     owner_enabled = IsWindowEnabled(owner()) != FALSE;
                     EXPECT_EQ(GetWindow(box, GW_OWNER), owner());
                     EndDialog(box, IDNO);
                   }});
  EXPECT_EQ(MessageBoxA(page, "print.pdf already exists.", "Print", MB_YESNO), IDNO);
  EXPECT_FALSE(owner_enabled) << "the top-level window took input while the box was up";
  EXPECT_TRUE(IsWindowEnabled(owner()));
  EXPECT_TRUE(IsWindowEnabled(page));
}

TEST_F(dialog_test, message_box_keys_answer_with_the_buttons_of_its_set) {
  struct case_t {
    UINT type;
    int key;
    int expected;
  };
  // Enter picks the default button, the first unless MB_DEFBUTTON2 or MB_DEFBUTTON3 moves it: the
  // third of Yes, No, Cancel gives IDCANCEL. Escape answers Cancel where the set has one, and OK
  // in a box with OK alone.
  const case_t cases[] = {
      {MB_OK, VK_RETURN, IDOK},
      {MB_OK, VK_ESCAPE, IDOK},
      {MB_OKCANCEL, VK_ESCAPE, IDCANCEL},
      {MB_YESNO, VK_RETURN, IDYES},
      {MB_YESNO | MB_DEFBUTTON2, VK_RETURN, IDNO},
      {MB_YESNOCANCEL | MB_ICONQUESTION | MB_DEFBUTTON3, VK_RETURN, IDCANCEL},
      {MB_YESNOCANCEL, VK_ESCAPE, IDCANCEL},
      {MB_RETRYCANCEL | MB_ICONWARNING, VK_RETURN, IDRETRY},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.type);
    kit.expect_modal("message_box", "Ask", "Sure", {0, {}, [&](HWND box) {
                       EXPECT_EQ(class_of(box), "#32770");
                       kit.press(c.key);
                     }});
    EXPECT_EQ(MessageBoxA(owner(), "Sure?", "Ask", c.type), c.expected);
  }
}

TEST_F(dialog_test, escape_does_not_close_a_yes_no_box) {
  kit.expect_modal("message_box", "Ask", "", {0, {}, [&](HWND box) {
                     kit.press(VK_ESCAPE);
                     // The Escape must be handled before the next check, or the box would still be
                     // open simply because the key was waiting in the queue.
                     dialog_pump(box);
                     EXPECT_TRUE(IsWindow(box));
                     kit.press(VK_TAB);
                     kit.press(VK_RETURN);  // the focus moved from Yes to No
                   }});
  EXPECT_EQ(MessageBoxA(nullptr, "Keep?", "Ask", MB_YESNO), IDNO);
}

TEST_F(dialog_test, the_text_help_popup_shows_the_text_near_the_point_and_closes_on_a_key) {
  HH_POPUP p{};
  p.cbStruct = 52;
  p.pszText = "The gain of the stage.";
  p.pt = POINT{300, 200};
  // -1 asks for the default colours, and in the margins below for the default margins.
  p.clrForeground = p.clrBackground = static_cast<COLORREF>(-1);
  p.rcMargins = RECT{-1, -1, -1, -1};
  HWND popup = HtmlHelpA(owner(), nullptr, HH_DISPLAY_TEXT_POPUP, reinterpret_cast<DWORD_PTR>(&p));
  ASSERT_NE(popup, nullptr);
  EXPECT_EQ(text_of(popup), p.pszText);
  RECT r;
  GetWindowRect(popup, &r);
  // The popup's top edge is at the point's y, and horizontally it spans the point's x.
  EXPECT_EQ(r.top, 200);
  EXPECT_LT(r.left, 300);
  EXPECT_GT(r.right, 300);
  EXPECT_EQ(GetFocus(), popup);
  kit.press(VK_ESCAPE);
  // The popup has no modal loop of its own, so the test pumps the queue to deliver the Escape.
  kit.pump_until_idle();
  EXPECT_FALSE(IsWindow(popup));
  // Without popup data there is nothing to show, and the call returns null.
  EXPECT_EQ(HtmlHelpA(owner(), nullptr, HH_DISPLAY_TEXT_POPUP, 0), nullptr);
}
