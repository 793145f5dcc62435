// The standard controls on their own: states, text editing, lists, notifications.
#include "dialog_fixture.h"

#include "plat/clipboard.h"

#include <algorithm>
#include <filesystem>

using namespace dlg_test;

namespace {

// Gives each test an empty dialog as parent. A test adds its controls with make(), drives them by
// simulated input or messages, and checks their state and the WM_COMMAND codes gathered in notes_.
class control_test : public dialog_test {
protected:
  void SetUp() override {
    dialog_test::SetUp();
    template_writer_t t("Controls", system_dialog_style);
    d_ = CreateDialogIndirectParamA(nullptr, t.get(), nullptr, test_dlg_proc, 0);
    ASSERT_NE(d_, nullptr);
    // Keeps the control id and notification code from wParam and drops the window in lParam.
    // Controls whose notifications are counted therefore need different ids within a test.
    handler() = [this](HWND, UINT m, WPARAM w, LPARAM) -> std::optional<INT_PTR> {
      if (m == WM_COMMAND) notes_.push_back({LOWORD(w), HIWORD(w)});
      return std::nullopt;
    };
  }
  void TearDown() override {
    DestroyWindow(d_);
    dialog_test::TearDown();
  }
  // r holds edges in the dialog's client pixels, not a size: the default {10, 10, 150, 34} makes a
  // control of 140 x 24. The id travels in the menu argument, as it does for any child window. A
  // failed creation is reported, but the test goes on with a null handle, because gtest's ASSERT
  // macros can't be used in a function that returns a value.
  HWND make(const char* cls, DWORD style, int id, const char* text = "", RECT r = {10, 10, 150, 34}) {
    HWND h = CreateWindowExA(0, cls, text, WS_CHILD | WS_VISIBLE | style, r.left, r.top, r.right - r.left, r.bottom - r.top,
                             d_, reinterpret_cast<HMENU>(static_cast<std::intptr_t>(id)), nullptr, nullptr);
    EXPECT_NE(h, nullptr);
    return h;
  }
  // Counts since the start of the test, as notes_ is not cleared in between. A test either uses a
  // fresh id or compares with an earlier count.
  int count(WORD id, WORD code) const {
    return static_cast<int>(std::count(notes_.begin(), notes_.end(), std::pair<WORD, WORD>{id, code}));
  }

  HWND d_ = nullptr;
  std::vector<std::pair<WORD, WORD>> notes_;
};

}  // namespace

TEST_F(control_test, buttons_change_state_by_kind_when_clicked) {
  struct case_t {
    DWORD style;
    std::vector<UINT> after_clicks;  // BM_GETCHECK after each of three clicks
  };
  // Three clicks are enough to tell the kinds apart: two states are back at checked on the third,
  // three states come round to unchecked, and the kinds that don't change themselves stay
  // unchecked.
  const case_t cases[] = {
      {BS_AUTOCHECKBOX, {BST_CHECKED, BST_UNCHECKED, BST_CHECKED}},
      {BS_AUTO3STATE, {BST_CHECKED, BST_INDETERMINATE, BST_UNCHECKED}},
      {BS_CHECKBOX | BS_LEFTTEXT | BS_RIGHT, {BST_UNCHECKED, BST_UNCHECKED, BST_UNCHECKED}},  // the owner checks it
      {BS_PUSHBUTTON, {BST_UNCHECKED, BST_UNCHECKED, BST_UNCHECKED}},
  };
  // Each button gets its own id, 501 to 504, so its clicks are counted from zero.
  int id = 500;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.style);
    HWND b = make("BUTTON", c.style | WS_TABSTOP, ++id, "Label");
    for (UINT want : c.after_clicks) {
      kit.click(b, POINT{4, 8});
      kit.pump_until_idle();
      EXPECT_EQ(SendMessageA(b, BM_GETCHECK, 0, 0), static_cast<LRESULT>(want));
    }
    // The click is reported by every kind in the table, including those whose check mark does not
    // move.
    EXPECT_EQ(count(static_cast<WORD>(id), BN_CLICKED), 3);
    DestroyWindow(b);  // the next button takes its place
  }
}

TEST_F(control_test, a_press_released_outside_the_button_does_not_click_it) {
  HWND b = make("BUTTON", BS_PUSHBUTTON, 600, "Go");
  kit.mouse_down(b, POINT{5, 5});
  kit.pump_until_idle();  // the button takes the capture
  // The button is 140 pixels wide, so 400 is well outside it. The move and release still go to the
  // button through its capture.
  kit.mouse_move(b, POINT{400, 5});
  kit.mouse_up(b, POINT{400, 5});
  kit.pump_until_idle();
  EXPECT_EQ(count(600, BN_CLICKED), 0);
  EXPECT_EQ(SendMessageA(b, BM_GETSTATE, 0, 0) & BST_PUSHED, 0);
}

TEST_F(control_test, automatic_radio_buttons_clear_the_others_of_their_group_only) {
  // WS_GROUP starts a group that runs up to the next control with that style, so A and B form one
  // group and C begins another.
  HWND a = make("BUTTON", BS_AUTORADIOBUTTON | WS_GROUP, 701, "A", {10, 10, 80, 24});
  HWND b = make("BUTTON", BS_AUTORADIOBUTTON, 702, "B", {10, 30, 80, 44});
  HWND other = make("BUTTON", BS_AUTORADIOBUTTON | WS_GROUP, 703, "C", {10, 50, 80, 64});
  // children are created on top of each other here; put them in creation order
  SetWindowPos(a, HWND_BOTTOM, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
  // Sending each in turn to the bottom leaves A, B, C from top to bottom. Groups follow this
  // order, so B must come between A and C to belong with A.
  SetWindowPos(b, HWND_BOTTOM, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
  SetWindowPos(other, HWND_BOTTOM, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
  // C is checked before the clicks, so it would show if choosing A or B reached into the next
  // group.
  SendMessageA(other, BM_SETCHECK, BST_CHECKED, 0);
  SendMessageA(a, BM_CLICK, 0, 0);
  SendMessageA(b, BM_CLICK, 0, 0);
  EXPECT_EQ(SendMessageA(a, BM_GETCHECK, 0, 0), BST_UNCHECKED);
  EXPECT_EQ(SendMessageA(b, BM_GETCHECK, 0, 0), BST_CHECKED);
  EXPECT_EQ(SendMessageA(other, BM_GETCHECK, 0, 0), BST_CHECKED);
  // a two-state check box given the indeterminate state shows checked
  HWND c = make("BUTTON", BS_AUTOCHECKBOX, 704, "D", {10, 70, 80, 84});
  SendMessageA(c, BM_SETCHECK, BST_INDETERMINATE, 0);
  EXPECT_EQ(SendMessageA(c, BM_GETCHECK, 0, 0), BST_CHECKED);
  // a style switched at run time takes effect on the next click
  SetWindowLongA(c, GWL_STYLE, static_cast<LONG>((GetWindowLongA(c, GWL_STYLE) & ~BS_TYPEMASK) | BS_AUTO3STATE));
  // The check box is still checked here. Three states go on to indeterminate, whereas the old
  // two-state style would have gone to unchecked.
  SendMessageA(c, BM_CLICK, 0, 0);
  EXPECT_EQ(SendMessageA(c, BM_GETCHECK, 0, 0), BST_INDETERMINATE);
}

TEST_F(control_test, edit_typing_selection_and_change_notifications) {
  HWND e = make("EDIT", ES_AUTOHSCROLL | WS_BORDER, 800);
  SetFocus(e);
  kit.type_text("hello world");
  kit.pump_until_idle();
  EXPECT_EQ(text_of(e), "hello world");
  SendMessageA(e, EM_SETSEL, 0, 5);
  SendMessageA(e, EM_REPLACESEL, 0, reinterpret_cast<LPARAM>("HELLO"));
  EXPECT_EQ(text_of(e), "HELLO world");
  // Starts from values that differ from the expected 5, so a message that writes nothing can't
  // pass.
  DWORD start = 9, end = 9;
  SendMessageA(e, EM_SETSEL, static_cast<WPARAM>(-1), 0);  // removes the selection, keeps the caret
  SendMessageA(e, EM_GETSEL, reinterpret_cast<WPARAM>(&start), reinterpret_cast<LPARAM>(&end));
  EXPECT_EQ(start, 5u);
  EXPECT_EQ(end, 5u);
  SendMessageA(e, EM_SETSEL, 0, -1);  // all
  // With a selection, Backspace removes all of it rather than one character.
  kit.press(VK_BACK);
  kit.pump_until_idle();
  EXPECT_EQ(text_of(e), "");
  // The typing and replacing above have already sent EN_CHANGE, so only the difference counts.
  int before = count(800, EN_CHANGE);
  SetWindowTextA(e, "set");
  EXPECT_EQ(count(800, EN_CHANGE), before + 1);  // also from SetWindowText
  // Typed text goes in at the caret, so End moves it behind "set" first. The key is sent, not
  // queued, and so is handled before the "!" arrives.
  SendMessageA(e, WM_KEYDOWN, VK_END, 0);
  kit.type_text("!");
  kit.pump_until_idle();
  EXPECT_EQ(text_of(e), "set!");
  EXPECT_TRUE(SendMessageA(e, EM_GETMODIFY, 0, 0));
}

TEST_F(control_test, edit_draws_selected_text_in_the_highlight_text_colour) {
  HWND host = CreateWindowExA(0, "STATIC", "host", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 300, 100, nullptr, nullptr,
                              nullptr, nullptr);
  HWND e = CreateWindowExA(0, "EDIT", "HHHHHHHH", WS_CHILD | WS_VISIBLE | ES_AUTOHSCROLL | WS_BORDER, 10, 10, 140, 24,
                           host, nullptr, nullptr, nullptr);
  SetForegroundWindow(host);
  // An edit without ES_NOHIDESEL shows its selection only while it has the focus, so the focus
  // must be set before the drawing is examined.
  SetFocus(e);
  // Selects the third to fifth of eight letters, which leaves unselected ones on both sides to
  // compare with.
  SendMessageA(e, EM_SETSEL, 2, 5);
  // RDW_UPDATENOW paints before the call returns, so the pixels read below show the new selection.
  RedrawWindow(host, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN | RDW_UPDATENOW);
  kit.pump_until_idle();
  HDC dc = GetDC(e);
  RECT r{};
  GetClientRect(e, &r);
  // The selection's columns are those holding its background.
  const COLORREF highlight = GetSysColor(COLOR_HIGHLIGHT);
  // The bounds start crossed over. If no highlight pixel is found they stay so, and the check that
  // right is greater than left fails instead of the counts being taken as valid.
  int left = r.right, right = -1;
  for (int y = 0; y < r.bottom; ++y)
    for (int x = 0; x < r.right; ++x)
      if (GetPixel(dc, x, y) == highlight) left = std::min(left, x), right = std::max(right, x);
  // A pixel must pass in all three channels. In-between shades, such as blended letter edges,
  // count as neither light nor dark.
  const auto light = [](COLORREF c) { return GetRValue(c) > 0xC0 && GetGValue(c) > 0xC0 && GetBValue(c) > 0xC0; };
  const auto dark = [](COLORREF c) { return GetRValue(c) < 0x40 && GetGValue(c) < 0x40 && GetBValue(c) < 0x40; };
  int light_inside = 0, dark_inside = 0, dark_outside = 0;
  // This needs a second pass, since the selection's bounds are final only once every pixel has
  // been seen.
  for (int y = 0; y < r.bottom; ++y)
    for (int x = 0; x < r.right; ++x) {
      const COLORREF c = GetPixel(dc, x, y);
      const bool inside = x >= left && x <= right;
      if (inside && light(c)) ++light_inside;
      if (dark(c)) ++(inside ? dark_inside : dark_outside);
    }
  // Released and destroyed before the checks, because a failing ASSERT leaves the test at once and
  // would skip the cleanup.
  ReleaseDC(e, dc);
  DestroyWindow(host);
  ASSERT_GT(right, left);
  EXPECT_GT(light_inside, 0);  // the selected letters, light on the highlight
  EXPECT_EQ(dark_inside, 0);
  EXPECT_GT(dark_outside, 0);  // the others in the text colour
}

TEST_F(control_test, edit_styles_refuse_what_they_do_not_take) {
  HWND number = make("EDIT", ES_NUMBER, 801);
  SetFocus(number);
  // The counter may already be above zero, so the test looks for one more beep: the refused "a".
  unsigned beeps = plat::wnd::beep_count();
  kit.type_text("1a2");
  kit.pump_until_idle();
  EXPECT_EQ(text_of(number), "12");
  EXPECT_EQ(plat::wnd::beep_count(), beeps + 1);

  HWND read_only = make("EDIT", ES_READONLY, 802, "fixed");
  SetFocus(read_only);
  kit.type_text("x");
  kit.press(VK_BACK);
  kit.pump_until_idle();
  EXPECT_EQ(text_of(read_only), "fixed");
  // Read-only can be lifted at run time. The caret is still at the start, so the "y" lands in
  // front of "fixed".
  SendMessageA(read_only, EM_SETREADONLY, FALSE, 0);
  kit.type_text("y");
  kit.pump_until_idle();
  EXPECT_EQ(text_of(read_only), "yfixed");

  HWND limited = make("EDIT", 0, 803);
  SendMessageA(limited, EM_LIMITTEXT, 3, 0);
  SetFocus(limited);
  // The first three characters fill the limit; the "d" is dropped and the parent is told with
  // EN_MAXTEXT.
  kit.type_text("abcd");
  kit.pump_until_idle();
  EXPECT_EQ(text_of(limited), "abc");
  EXPECT_GE(count(803, EN_MAXTEXT), 1);
  SetWindowTextA(limited, "set by the program");  // the limit holds for typing only
  EXPECT_EQ(text_of(limited), "set by the program");
}

TEST_F(control_test, clipboard_keys_copy_and_paste_but_never_out_of_a_password) {
  HWND plain = make("EDIT", 0, 810, "copied");
  HWND secret = make("EDIT", ES_PASSWORD, 811, "hunter2");
  HWND target = make("EDIT", 0, 812);
  // Keys go to the window with the focus, so that is set first. The letter doubles as a
  // virtual-key code, which matches ASCII for capitals only; a lower-case letter would press some
  // other key.
  auto ctrl_key = [&](HWND h, char c) {
    SetFocus(h);
    kit.key_down(VK_CONTROL);
    kit.press(c);
    kit.key_up(VK_CONTROL);
    kit.pump_until_idle();
  };
  ctrl_key(plain, 'A');
  ctrl_key(plain, 'C');
  // The clipboard holds "copied" by now. If either key on the password got through, the paste at
  // the end would show "hunter2" instead.
  ctrl_key(secret, 'A');
  ctrl_key(secret, 'C');  // leaves the clipboard as it was
  ctrl_key(secret, 'X');
  EXPECT_EQ(text_of(secret), "hunter2");
  ctrl_key(target, 'V');
  EXPECT_EQ(text_of(target), "copied");
  EXPECT_EQ(SendMessageA(secret, EM_GETPASSWORDCHAR, 0, 0), '*');
}

TEST_F(control_test, list_box_keeps_strings_with_data_and_selections) {
  HWND single = make("LISTBOX", LBS_NOTIFY | LBS_SORT, 900, "", {10, 10, 150, 110});
  // LBS_SORT makes the order Alpha, bravo, charlie, delta, whatever the order of adding.
  for (const char* s : {"delta", "Alpha", "charlie", "bravo"}) SendMessageA(single, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(s));
  char buf[32] = {};
  SendMessageA(single, LB_GETTEXT, 0, reinterpret_cast<LPARAM>(buf));
  EXPECT_STREQ(buf, "Alpha");  // sorted without regard to case
  // LB_INSERTSTRING puts the string where it is told and does not sort, so the list is now Alpha,
  // inserted, bravo, charlie, delta.
  EXPECT_EQ(SendMessageA(single, LB_INSERTSTRING, 1, reinterpret_cast<LPARAM>("inserted")), 1);
  // In a 64-bit build the value needs more than 32 bits, so storing it in a narrower field would
  // show. In a 32-bit build the mask cuts it to 0x1234, which fits.
  auto big = static_cast<LPARAM>(static_cast<std::intptr_t>(0x7FFF00001234LL & INTPTR_MAX));
  SendMessageA(single, LB_SETITEMDATA, 1, big);
  EXPECT_EQ(SendMessageA(single, LB_GETITEMDATA, 1, 0), big);  // pointer-sized data
  EXPECT_EQ(SendMessageA(single, LB_GETCURSEL, 0, 0), LB_ERR);
  EXPECT_EQ(SendMessageA(single, LB_GETITEMDATA, 99, 0), LB_ERR);
  // Clicks are worked out from the row height so they don't depend on the font. Two and a half
  // rows down is the middle of the third row, index 2; at 16 pixels a row that would be y = 40.
  LRESULT h = SendMessageA(single, LB_GETITEMHEIGHT, 0, 0);
  kit.click(single, POINT{5, static_cast<int>(h * 2 + h / 2)});
  kit.pump_until_idle();
  EXPECT_EQ(SendMessageA(single, LB_GETCURSEL, 0, 0), 2);
  EXPECT_EQ(count(900, LBN_SELCHANGE), 1);
  kit.double_click(single, POINT{5, static_cast<int>(h / 2)});
  kit.pump_until_idle();
  EXPECT_EQ(count(900, LBN_DBLCLK), 1);
  // An index of -1 clears the selection.
  SendMessageA(single, LB_SETCURSEL, static_cast<WPARAM>(-1), 0);
  EXPECT_EQ(SendMessageA(single, LB_GETCURSEL, 0, 0), LB_ERR);
  SendMessageA(single, LB_DELETESTRING, 0, 0);
  EXPECT_EQ(SendMessageA(single, LB_GETCOUNT, 0, 0), 4);

  HWND multi = make("LISTBOX", LBS_MULTIPLESEL, 901, "", {160, 10, 300, 110});
  for (const char* s : {"a", "b", "c", "d"}) SendMessageA(multi, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(s));
  SendMessageA(multi, LB_SETSEL, TRUE, 1);
  SendMessageA(multi, LB_SETSEL, TRUE, 3);
  // Each click toggles its own row and leaves the others alone. Rows 1 and 3 are set by message,
  // row 0 is clicked on and row 3 off, which leaves 0 and 1. The row height is taken from the
  // first list, so both lists must have rows of the same height.
  kit.click(multi, POINT{5, static_cast<int>(h / 2)});
  kit.click(multi, POINT{5, static_cast<int>(h * 3 + h / 2)});  // toggles d off again
  kit.pump_until_idle();
  int items[8] = {};
  // The first argument is the room in the buffer, counted in items, and the result is how many
  // were written.
  ASSERT_EQ(SendMessageA(multi, LB_GETSELITEMS, 8, reinterpret_cast<LPARAM>(items)), 2);
  EXPECT_EQ(items[0], 0);
  EXPECT_EQ(items[1], 1);
  EXPECT_EQ(SendMessageA(multi, LB_GETSELITEMS, 1, reinterpret_cast<LPARAM>(items)), 1);  // never past the buffer
  // LB_SETCURSEL is for single-selection lists; a multiple-selection list refuses it.
  EXPECT_EQ(SendMessageA(multi, LB_SETCURSEL, 0, 0), LB_ERR);
}

TEST_F(control_test, combo_box_selects_by_prefix_and_from_its_dropped_list) {
  HWND list = make("COMBOBOX", CBS_DROPDOWNLIST, 950, "", {10, 10, 150, 210});
  RECT r;
  GetWindowRect(list, &r);
  EXPECT_LT(r.bottom - r.top, 40);  // the template height is the list's, not the field's
  for (const char* s : {"none", "lowpass", "highpass"}) SendMessageA(list, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(s));
  SendMessageA(list, CB_SETITEMDATA, 2, 77);
  // A start of -1 searches from the first item. The match is by prefix and ignores case, so "HIGH"
  // finds "highpass" at index 2.
  EXPECT_EQ(SendMessageA(list, CB_SELECTSTRING, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>("HIGH")), 2);
  EXPECT_EQ(text_of(list), "highpass");
  EXPECT_EQ(SendMessageA(list, CB_GETITEMDATA, 2, 0), 77);
  EXPECT_EQ(SendMessageA(list, CB_SETCURSEL, static_cast<WPARAM>(-1), 0), CB_ERR);  // clears
  EXPECT_EQ(SendMessageA(list, CB_GETCURSEL, 0, 0), CB_ERR);
  EXPECT_EQ(SendMessageA(list, CB_SELECTSTRING, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>("band")), CB_ERR);

  kit.click(list, POINT{10, 5});
  kit.pump_until_idle();
  ASSERT_TRUE(SendMessageA(list, CB_GETDROPPEDSTATE, 0, 0));
  // FindWindowA sees top-level windows only, so the dropped list must be one of those and not a
  // child of the combo box.
  HWND popup = FindWindowA("LISTBOX", "");
  ASSERT_NE(popup, nullptr);
  LRESULT h = SendMessageA(popup, LB_GETITEMHEIGHT, 0, 0);
  // One and a half rows down is the middle of the second row, "lowpass" at index 1.
  kit.click(popup, POINT{5, static_cast<int>(h + h / 2)});
  kit.pump_until_idle();
  EXPECT_FALSE(SendMessageA(list, CB_GETDROPPEDSTATE, 0, 0));
  EXPECT_EQ(SendMessageA(list, CB_GETCURSEL, 0, 0), 1);
  // The selections made by message above send no CBN_SELCHANGE, so the single one counted comes
  // from the click.
  EXPECT_EQ(count(950, CBN_SELCHANGE), 1);
  EXPECT_EQ(count(950, CBN_CLOSEUP), 1);

  HWND editable = make("COMBOBOX", CBS_DROPDOWN, 951, "", {160, 10, 300, 210});
  for (const char* s : {"10", "20"}) SendMessageA(editable, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(s));
  SetWindowTextA(editable, "15");
  EXPECT_EQ(text_of(editable), "15");  // free text, not an item
  SendMessageA(editable, CB_SETCURSEL, 1, 0);
  EXPECT_EQ(text_of(editable), "20");
}

TEST_F(control_test, simple_combo_box_shows_its_list_under_the_edit_at_all_times) {
  HWND combo = make("COMBOBOX", CBS_SIMPLE, 960, "", {10, 10, 150, 150});
  RECT r;
  GetWindowRect(combo, &r);
  EXPECT_EQ(r.bottom - r.top, 140) << "the template height holds edit and list";
  for (const char* s : {"alpha", "beta", "gamma"}) SendMessageA(combo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(s));
  // The list is now first, alpha, beta, gamma, so index 2 below is "beta" and "gamma" moves up
  // into its place.
  SendMessageA(combo, CB_INSERTSTRING, 0, reinterpret_cast<LPARAM>("first"));
  SendMessageA(combo, CB_DELETESTRING, 2, 0);  // "beta"
  // Here the list is a child of the combo box, so it is looked up among the combo's children and
  // not among top-level windows.
  HWND list = FindWindowExA(combo, nullptr, "LISTBOX", nullptr);
  ASSERT_NE(list, nullptr);
  EXPECT_TRUE(IsWindowVisible(list));
  ASSERT_EQ(SendMessageA(list, LB_GETCOUNT, 0, 0), 3);
  char item[32] = {};
  SendMessageA(list, LB_GETTEXT, 2, reinterpret_cast<LPARAM>(item));
  EXPECT_STREQ(item, "gamma");

  // A click in the list selects at once; nothing drops down.
  LRESULT h = SendMessageA(list, LB_GETITEMHEIGHT, 0, 0);
  kit.click(list, POINT{5, static_cast<int>(2 * h + h / 2)});
  kit.pump_until_idle();
  EXPECT_EQ(SendMessageA(combo, CB_GETCURSEL, 0, 0), 2);
  EXPECT_EQ(text_of(combo), "gamma");
  EXPECT_EQ(count(960, CBN_SELCHANGE), 1);
  EXPECT_FALSE(SendMessageA(combo, CB_GETDROPPEDSTATE, 0, 0));
  // Selecting by message moves the list's selection too; the edit takes free text.
  SendMessageA(combo, CB_SETCURSEL, 0, 0);
  EXPECT_EQ(SendMessageA(list, LB_GETCURSEL, 0, 0), 0);
  SetWindowTextA(combo, "delta");
  EXPECT_EQ(text_of(combo), "delta");
  // Emptying the combo box must empty the visible list too, since both show the same items.
  SendMessageA(combo, CB_RESETCONTENT, 0, 0);
  EXPECT_EQ(SendMessageA(list, LB_GETCOUNT, 0, 0), 0);
}

TEST_F(control_test, static_images_return_the_previous_one) {
  HWND s = make("STATIC", SS_BITMAP | SS_CENTERIMAGE, 960);
  // No pixel data is given, so the contents are undefined; the test compares the handles only.
  HBITMAP one = CreateBitmap(4, 4, 1, 32, nullptr), two = CreateBitmap(4, 4, 1, 32, nullptr);
  EXPECT_EQ(SendMessageA(s, STM_SETIMAGE, IMAGE_BITMAP, reinterpret_cast<LPARAM>(one)), 0);
  EXPECT_EQ(SendMessageA(s, STM_SETIMAGE, IMAGE_BITMAP, reinterpret_cast<LPARAM>(two)), reinterpret_cast<LRESULT>(one));
  UpdateWindow(d_);
  // The control does not take over bitmaps set with STM_SETIMAGE, so the test deletes both. The
  // control goes first, so that it never holds a deleted bitmap.
  DestroyWindow(s);
  DeleteObject(one);
  DeleteObject(two);
}
