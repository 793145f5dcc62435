// Lists longer than their view: the scroll bar, the keys and the mouse keep the caret item in
// view, and every position reads through the top index. Combo boxes work their list from the keys.
#include "dialog_fixture.h"

#include <cstring>
#include <string>
#include <vector>

using namespace dlg_test;

namespace {

// Checks that list boxes and combo boxes keep the right items in view, with keys, mouse, scroll
// messages and fonts. list_of() sizes a list to an exact number of rows, so the expected top index
// can be given as a plain number. The host dialog's handler records WM_COMMAND notifications as
// pairs of control id and code, which count() adds up. press() and type() pump the dialog before
// they return, while a direct click or wheel turn from the kit needs a pump before the result is
// read.
class list_scroll_test : public dialog_test {
protected:
  void SetUp() override {
    dialog_test::SetUp();
    template_writer_t t("Lists", system_dialog_style, 240, 200);
    d_ = CreateDialogIndirectParamA(nullptr, t.get(), nullptr, test_dlg_proc, 0);
    ASSERT_NE(d_, nullptr);
    // The handler writes into the fixture, so TearDown destroys the dialog while notes_ still
    // exists.
    handler() = [this](HWND, UINT m, WPARAM w, LPARAM) -> std::optional<INT_PTR> {
      if (m == WM_COMMAND) notes_.push_back({LOWORD(w), HIWORD(w)});
      return std::nullopt;
    };
  }
  void TearDown() override {
    DestroyWindow(d_);
    dialog_test::TearDown();
  }
  HWND make(const char* cls, DWORD style, int id, RECT r) {
    HWND h = CreateWindowExA(0, cls, "", WS_CHILD | WS_VISIBLE | WS_TABSTOP | style, r.left, r.top, r.right - r.left,
                             r.bottom - r.top, d_, reinterpret_cast<HMENU>(static_cast<std::intptr_t>(id)), nullptr,
                             nullptr);
    EXPECT_NE(h, nullptr);
    return h;
  }
  // A list box of `n` items "item 0".., sized to show exactly `rows` of them.
  HWND list_of(int n, int rows, DWORD style = WS_VSCROLL | LBS_NOTIFY) {
    // The first height is provisional: the item height can be asked for only once the list exists.
    HWND l = make("LISTBOX", style, 300, {10, 10, 150, 20});
    LRESULT h = SendMessageA(l, LB_GETITEMHEIGHT, 0, 0);
    item_h_ = static_cast<int>(h);
    RECT w, c;
    GetWindowRect(l, &w);
    GetClientRect(l, &c);
    // The borders are added to the rows as the difference between window and client height. With
    // items of 16 pixels and borders of 4 in total, five rows need 5 x 16 + 4 = 84.
    SetWindowPos(l, nullptr, 0, 0, w.right - w.left, rows * item_h_ + (w.bottom - w.top) - (c.bottom - c.top),
                 SWP_NOMOVE | SWP_NOZORDER);
    for (int i = 0; i < n; ++i) {
      std::string s = "item " + std::to_string(i);
      SendMessageA(l, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(s.c_str()));
    }
    return l;
  }
  void press(int vk) {
    kit.press(vk);
    dialog_pump(d_);
  }
  void type(const std::string& s) {
    kit.type_text(s);
    dialog_pump(d_);
  }
  static LRESULT top(HWND l) { return SendMessageA(l, LB_GETTOPINDEX, 0, 0); }
  static LRESULT sel(HWND l) { return SendMessageA(l, LB_GETCURSEL, 0, 0); }
  // The list takes WS_VSCROLL off its style while it hides the bar, so the style bit tells whether
  // the bar is shown.
  static bool has_bar(HWND h) { return (GetWindowLongA(h, GWL_STYLE) & WS_VSCROLL) != 0; }
  int count(WORD id, WORD code) const {
    return static_cast<int>(std::count(notes_.begin(), notes_.end(), std::pair<WORD, WORD>{id, code}));
  }

  HWND d_ = nullptr;
  // Belongs to the list made last: another call of list_of() overwrites it.
  int item_h_ = 0;
  std::vector<std::pair<WORD, WORD>> notes_;
};

}  // namespace

TEST_F(list_scroll_test, the_bar_shows_only_while_items_run_past_the_view) {
  HWND l = list_of(3, 5);
  EXPECT_FALSE(has_bar(l));
  for (int i = 3; i < 8; ++i) SendMessageA(l, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>("more"));
  ASSERT_TRUE(has_bar(l));
  SCROLLINFO si{sizeof si, SIF_ALL, 0, 0, 0, 0, 0};
  ASSERT_TRUE(GetScrollInfo(l, SB_VERT, &si));
  // Eight items are numbered 0 to 7, and the page is the five rows in view.
  EXPECT_EQ(si.nMax, 7);
  EXPECT_EQ(si.nPage, 5u);
  // Deleting from the end keeps the lower indices valid. The five items left fill the five rows
  // exactly, and then no bar is needed.
  SendMessageA(l, LB_DELETESTRING, 7, 0);
  SendMessageA(l, LB_DELETESTRING, 6, 0);
  SendMessageA(l, LB_DELETESTRING, 5, 0);
  EXPECT_FALSE(has_bar(l));

  // A larger font shows fewer rows: the page follows.
  LOGFONTA big{};
  // A negative height asks for the character height itself, here three old rows. Space for five
  // old rows then holds fewer than two new ones.
  big.lfHeight = -3 * item_h_;
  std::strcpy(big.lfFaceName, "Liberation Sans");
  HFONT font = CreateFontIndirectA(&big);
  SendMessageA(l, WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
  ASSERT_TRUE(has_bar(l));
  ASSERT_TRUE(GetScrollInfo(l, SB_VERT, &si));
  EXPECT_LT(si.nPage, 3u);
  // The list goes back to its default font before the big one is deleted, as it must not be left
  // with a deleted font.
  SendMessageA(l, WM_SETFONT, 0, FALSE);
  DeleteObject(font);

  HWND kept = make("LISTBOX", WS_VSCROLL | LBS_DISABLENOSCROLL, 301, {160, 10, 220, 60});
  EXPECT_TRUE(has_bar(kept)) << "LBS_DISABLENOSCROLL keeps the bar when nothing scrolls";
  HWND none = list_of(20, 5, LBS_NOTIFY);
  EXPECT_FALSE(has_bar(none)) << "no bar without WS_VSCROLL";
}

TEST_F(list_scroll_test, keys_move_the_selection_and_keep_it_in_view) {
  HWND l = list_of(20, 5);
  SetFocus(l);
  // The steps build on each other. Nothing is selected at first, so the first Down takes item 0. A
  // page is four items, one less than the rows shown: 1 + 4 = 5, and later 18 - 4 = 14. Item 5 as
  // the bottom row puts item 1 on top.
  struct step_t {
    int vk;
    LRESULT sel, top;
  };
  const step_t steps[] = {
      {VK_DOWN, 0, 0}, {VK_DOWN, 1, 0}, {VK_NEXT, 5, 1},  {VK_DOWN, 6, 2},  {VK_END, 19, 15},
      {VK_UP, 18, 15}, {VK_PRIOR, 14, 14}, {VK_HOME, 0, 0}, {VK_UP, 0, 0},
  };
  for (const auto& s : steps) {
    press(s.vk);
    EXPECT_EQ(sel(l), s.sel) << "key " << s.vk;
    EXPECT_EQ(top(l), s.top) << "key " << s.vk;
    EXPECT_EQ(GetScrollPos(l, SB_VERT), s.top) << "the bar follows the view";
  }
  // Nine keys are pressed, and the last Up is already at item 0.
  EXPECT_EQ(count(300, LBN_SELCHANGE), 8) << "one change per move, none where the caret stays";

  SendMessageA(l, LB_SETCURSEL, 12, 0);
  // Item 12 becomes the bottom one of five rows: 12 - 4 = 8.
  EXPECT_EQ(top(l), 8) << "a selection set by message comes into view";
}

TEST_F(list_scroll_test, typed_letters_find_items_by_prefix) {
  // Without LBS_SORT the items keep the order they are added in, which the indices below rely on.
  HWND l = make("LISTBOX", WS_VSCROLL, 300, {10, 10, 150, 40});
  for (const char* s : {"alpha", "apple", "beta", "banana", "blue", "cherry", "cider", "delta", "echo"})
    SendMessageA(l, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(s));
  SetFocus(l);
  type("b");
  EXPECT_EQ(sel(l), 2);
  type("b");
  EXPECT_EQ(sel(l), 3) << "the same letter again steps to the next item starting with it";
  // Ends the typing pause, so the next letters begin a new prefix and are not added to the earlier
  // ones.
  kit.advance_clock(2000);
  type("ci");
  // "c" alone would stop at cherry, item 5; only "ci" reaches cider, item 6.
  EXPECT_EQ(sel(l), 6) << "letters typed together make one prefix";
  EXPECT_LE(top(l), 6);
  EXPECT_GT(top(l) + 3, 6) << "the item found is in view";
  kit.advance_clock(2000);
  type("z");
  EXPECT_EQ(sel(l), 6) << "no match leaves the selection";
}

TEST_F(list_scroll_test, scroll_messages_and_the_wheel_move_the_view_within_the_items) {
  HWND l = list_of(20, 5);
  // Each step starts from the view the last one left. A page moves four rows, so one row stays in
  // view: 1 + 4 = 5 and 15 - 4 = 11. With 20 items and five rows the top cannot go past 15.
  struct case_t {
    WORD code;
    int thumb;
    LRESULT top;
  };
  const case_t cases[] = {{SB_LINEDOWN, 0, 1}, {SB_PAGEDOWN, 0, 5}, {SB_THUMBTRACK, 11, 11}, {SB_BOTTOM, 0, 15},
                          {SB_LINEDOWN, 0, 15}, {SB_PAGEUP, 0, 11}, {SB_TOP, 0, 0},         {SB_LINEUP, 0, 0}};
  for (const auto& c : cases) {
    // The thumb position goes into the high word, and only SB_THUMBTRACK uses it.
    SendMessageA(l, WM_VSCROLL, MAKEWPARAM(c.code, static_cast<WORD>(c.thumb)), 0);
    EXPECT_EQ(top(l), c.top) << "code " << c.code;
  }
  SetFocus(l);  // the wheel turns the focus window
  // One notch towards the user scrolls three rows down.
  kit.wheel(l, POINT{5, 5}, -WHEEL_DELTA);
  kit.pump_until_idle();
  EXPECT_EQ(top(l), 3);
  // Two notches up ask for six rows, but only three lie above the view, so it stops at the top.
  kit.wheel(l, POINT{5, 5}, 2 * WHEEL_DELTA);
  kit.pump_until_idle();
  EXPECT_EQ(top(l), 0);

  // An index that exists is accepted even when the view cannot start there: 18 is cut to 20 - 5 =
  // 15.
  EXPECT_EQ(SendMessageA(l, LB_SETTOPINDEX, 18, 0), 0);
  EXPECT_EQ(top(l), 15) << "the last page stays full";
  // 20 is one past the last index, so it is an error and the view stays.
  EXPECT_EQ(SendMessageA(l, LB_SETTOPINDEX, 20, 0), LB_ERR);
  EXPECT_EQ(top(l), 15);
  SendMessageA(l, LB_RESETCONTENT, 0, 0);
  EXPECT_EQ(top(l), 0);
  EXPECT_FALSE(has_bar(l));
}

TEST_F(list_scroll_test, clicks_and_points_count_from_the_top_item) {
  HWND l = list_of(20, 5);
  SendMessageA(l, LB_SETTOPINDEX, 10, 0);
  // The middle of the third row shown, so item 10 + 2 = 12.
  kit.click(l, POINT{5, item_h_ * 2 + item_h_ / 2});
  kit.pump_until_idle();
  EXPECT_EQ(sel(l), 12);
  EXPECT_EQ(top(l), 10) << "a click on a shown item does not scroll";

  struct case_t {
    int y;
    WORD item, outside;
  };
  // Points above or below the rows shown still name an item but set the outside flag: -3 gives the
  // top item, and nine rows down gives 10 + 9 = 19.
  const case_t cases[] = {{item_h_ / 2, 10, 0}, {item_h_ * 4 + 1, 14, 0}, {-3, 10, 1}, {item_h_ * 9, 19, 1}};
  for (const auto& c : cases) {
    // The cast keeps -3 as a 16-bit pattern, which the list has to read back as a signed number.
    auto r = static_cast<DWORD>(SendMessageA(l, LB_ITEMFROMPOINT, 0, MAKELPARAM(5, static_cast<WORD>(c.y))));
    EXPECT_EQ(LOWORD(r), c.item) << "y " << c.y;
    EXPECT_EQ(HIWORD(r), c.outside) << "y " << c.y;
  }
  HWND empty = list_of(0, 3);
  // With no items there is nothing a point could hit, so even one inside the list counts as
  // outside.
  EXPECT_EQ(HIWORD(static_cast<DWORD>(SendMessageA(empty, LB_ITEMFROMPOINT, 0, MAKELPARAM(5, 5)))), 1);
}

TEST_F(list_scroll_test, a_combo_box_field_shows_no_scroll_bar_of_its_own) {
  HWND c = make("COMBOBOX", WS_VSCROLL | CBS_DROPDOWNLIST, 400, {10, 10, 150, 200});
  RECT w, cl;
  GetWindowRect(c, &w);
  GetClientRect(c, &cl);
  EXPECT_EQ(cl.right - cl.left, w.right - w.left) << "WS_VSCROLL belongs to the dropped list";
  for (int i = 0; i < 20; ++i) {
    std::string s = "choice " + std::to_string(i);
    SendMessageA(c, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(s.c_str()));
  }
  SendMessageA(c, CB_SETCURSEL, 15, 0);
  SendMessageA(c, CB_SHOWDROPDOWN, TRUE, 0);
  // The dropped list is a top-level window of its own and not a child of the combo box, so it is
  // found by class and empty title.
  HWND popup = FindWindowA("LISTBOX", "");
  ASSERT_NE(popup, nullptr);
  EXPECT_TRUE(has_bar(popup));
  LRESULT t = SendMessageA(popup, LB_GETTOPINDEX, 0, 0);
  EXPECT_LE(t, 15);
  // Item 15 must be among the first eight rows from the top index.
  EXPECT_GT(t + 8, 15) << "the dropped list opens with the selection in view";
  SendMessageA(c, CB_SHOWDROPDOWN, FALSE, 0);
}

TEST_F(list_scroll_test, combo_box_keys_select_and_open_the_list) {
  HWND list = make("COMBOBOX", WS_VSCROLL | CBS_DROPDOWNLIST, 400, {10, 10, 110, 200});
  HWND edit = make("COMBOBOX", WS_VSCROLL | CBS_DROPDOWN, 401, {120, 10, 220, 200});
  for (HWND c : {list, edit})
    for (const char* s : {"none", "lowpass", "highpass", "bandpass"}) SendMessageA(c, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(s));

  // Closed: Up and Down step through the items, from the field or from the edit.
  for (HWND c : {list, edit}) {
    SetFocus(c);
    WORD id = static_cast<WORD>(GetDlgCtrlID(c));
    press(VK_DOWN);
    press(VK_DOWN);
    EXPECT_EQ(SendMessageA(c, CB_GETCURSEL, 0, 0), 1) << id;
    EXPECT_EQ(text_of(c), "lowpass") << id;
    press(VK_UP);
    EXPECT_EQ(SendMessageA(c, CB_GETCURSEL, 0, 0), 0) << id;
    // Down takes item 0 and then item 1, and Up goes back to 0: three changes, each notified once.
    EXPECT_EQ(count(id, CBN_SELCHANGE), 3) << id;
    EXPECT_FALSE(SendMessageA(c, CB_GETDROPPEDSTATE, 0, 0)) << id;
  }
  SetFocus(list);
  type("h");
  EXPECT_EQ(text_of(list), "highpass") << "a letter selects by prefix";

  // F4 and Alt+Down open; keys move in the open list, Enter takes the item and stays in the dialog.
  for (HWND c : {list, edit}) {
    SetFocus(c);
    WORD id = static_cast<WORD>(GetDlgCtrlID(c));
    // Setting the selection by message sends no CBN_SELCHANGE, and the notes are cleared so that
    // the counts below cover the open list alone.
    SendMessageA(c, CB_SETCURSEL, 0, 0);
    notes_.clear();
    if (c == list) {
      press(VK_F4);
    } else {
      kit.key_down(VK_MENU);
      kit.press(VK_DOWN);
      kit.key_up(VK_MENU);
      dialog_pump(d_);
    }
    ASSERT_TRUE(SendMessageA(c, CB_GETDROPPEDSTATE, 0, 0)) << id;
    EXPECT_EQ(count(id, CBN_DROPDOWN), 1) << id;
    press(VK_DOWN);
    press(VK_DOWN);
    EXPECT_TRUE(SendMessageA(c, CB_GETDROPPEDSTATE, 0, 0)) << id << ": keys leave the list open";
    EXPECT_EQ(SendMessageA(c, CB_GETCURSEL, 0, 0), 2) << id;
    press(VK_RETURN);
    EXPECT_FALSE(SendMessageA(c, CB_GETDROPPEDSTATE, 0, 0)) << id;
    EXPECT_EQ(SendMessageA(c, CB_GETCURSEL, 0, 0), 2) << id;
    EXPECT_EQ(text_of(c), "highpass") << id;
    // The two Down keys were notified as they moved; Enter closes the list without a third change.
    EXPECT_EQ(count(id, CBN_SELCHANGE), 2) << id;
    EXPECT_EQ(count(id, CBN_CLOSEUP), 1) << id;
    EXPECT_EQ(count(IDOK, BN_CLICKED), 0) << id << ": Enter closed the list, not the dialog";
    EXPECT_TRUE(IsWindow(d_));
  }
  SetFocus(list);
  press(VK_F4);
  press(VK_ESCAPE);
  EXPECT_FALSE(SendMessageA(list, CB_GETDROPPEDSTATE, 0, 0));
  // Escape closes the list and must not reach the dialog as Cancel.
  EXPECT_EQ(count(IDCANCEL, BN_CLICKED), 0);
  // A click in the dropped list takes the item and leaves the focus in the field.
  HWND inner = FindWindowExA(edit, nullptr, "EDIT", nullptr);
  ASSERT_NE(inner, nullptr);
  SetFocus(edit);
  press(VK_F4);
  HWND popup = FindWindowA("LISTBOX", "");
  ASSERT_NE(popup, nullptr);
  LRESULT h = SendMessageA(popup, LB_GETITEMHEIGHT, 0, 0);
  RECT shown;
  GetClientRect(popup, &shown);
  EXPECT_EQ(shown.bottom, 4 * h) << "the dropped list shows every row, with no menu bar";
  // The middle of the fourth row, which is item 3, "bandpass".
  kit.click(popup, POINT{5, static_cast<int>(3 * h + h / 2)});
  dialog_pump(d_);
  EXPECT_FALSE(SendMessageA(edit, CB_GETDROPPEDSTATE, 0, 0));
  EXPECT_EQ(text_of(edit), "bandpass");
  EXPECT_EQ(GetFocus(), inner);
  // The focus leaving either kind closes its list.
  for (HWND c : {list, edit}) {
    SetFocus(c);
    press(VK_F4);
    ASSERT_TRUE(SendMessageA(c, CB_GETDROPPEDSTATE, 0, 0));
    SetFocus(c == list ? edit : list);
    EXPECT_FALSE(SendMessageA(c, CB_GETDROPPEDSTATE, 0, 0)) << GetDlgCtrlID(c);
  }
}

TEST_F(list_scroll_test, a_multiple_selection_list_answers_its_caret_item_for_the_selection) {
  for (DWORD style : {LBS_MULTIPLESEL, LBS_EXTENDEDSEL}) {
    SCOPED_TRACE(style);
    HWND l = list_of(5, 5, style);
    EXPECT_EQ(sel(l), 0) << "nothing selected yet: the caret is on the first item";
    SendMessageA(l, LB_SETCARETINDEX, 3, 0);
    EXPECT_EQ(sel(l), 3);
    // An index of -1 selects all items. The answer must still be the caret item, wherever the
    // caret then is.
    SendMessageA(l, LB_SETSEL, TRUE, -1);
    EXPECT_EQ(sel(l), SendMessageA(l, LB_GETCARETINDEX, 0, 0));
    DestroyWindow(l);
  }
}

TEST_F(list_scroll_test, item_height_is_set_for_every_item_or_follows_the_font) {
  HWND l = list_of(6, 6, LBS_NOTIFY);
  const LRESULT from_font = SendMessageA(l, LB_GETITEMHEIGHT, 0, 0);
  // These two lie just outside the range of 1 to 255 pixels, and a refused height must leave the
  // old one in force.
  for (LPARAM refused : {0, 256}) EXPECT_EQ(SendMessageA(l, LB_SETITEMHEIGHT, 0, refused), LB_ERR) << refused;
  EXPECT_EQ(SendMessageA(l, LB_GETITEMHEIGHT, 0, 0), from_font);
  ASSERT_EQ(SendMessageA(l, LB_SETITEMHEIGHT, 0, 30), LB_OKAY);
  EXPECT_EQ(SendMessageA(l, LB_GETITEMHEIGHT, 0, 0), 30);
  // Row 2 now covers y 60 to 89, and the click lands at 65.
  kit.click(l, POINT{5, 2 * 30 + 5});  // rows are 30 pixels apart now
  kit.pump_until_idle();
  EXPECT_EQ(sel(l), 2);
  // y 35 lies in the second row, 30 to 59. The whole result can be compared, because the outside
  // flag in the high word is 0.
  EXPECT_EQ(SendMessageA(l, LB_ITEMFROMPOINT, 0, MAKELPARAM(5, 35)), top(l) + 1) << "the second row shown";

  // A font sets the height again: that font's cell height.
  LOGFONTA lf{};
  // A negative height sets the character height, while rows use the full cell height. The expected
  // value is therefore measured below and not taken as 30.
  lf.lfHeight = -30;
  lf.lfWeight = FW_NORMAL;
  std::strcpy(lf.lfFaceName, "Arial");
  HFONT big = CreateFontIndirectA(&lf);
  HDC dc = GetDC(l);
  HGDIOBJ old = SelectObject(dc, big);
  TEXTMETRICA tm{};
  GetTextMetricsA(dc, &tm);
  SelectObject(dc, old);
  ReleaseDC(l, dc);
  SendMessageA(l, WM_SETFONT, reinterpret_cast<WPARAM>(big), FALSE);
  EXPECT_EQ(SendMessageA(l, LB_GETITEMHEIGHT, 0, 0), tm.tmHeight);
  EXPECT_GT(tm.tmHeight, from_font);
  // The list still uses the font, so it is destroyed first.
  DestroyWindow(l);
  DeleteObject(big);
}

TEST_F(list_scroll_test, the_dropped_list_is_as_wide_as_the_box_unless_set_wider) {
  HWND c = make("COMBOBOX", CBS_DROPDOWNLIST, 400, {10, 10, 150, 200});
  SendMessageA(c, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>("one"));
  // Opens the list, measures its window and closes it again, so each check sees a newly opened
  // list. The width is 0 if none is found.
  auto dropped = [&] {
    SendMessageA(c, CB_SHOWDROPDOWN, TRUE, 0);
    HWND popup = FindWindowA("LISTBOX", "");
    RECT r{};
    if (popup) GetWindowRect(popup, &r);
    SendMessageA(c, CB_SHOWDROPDOWN, FALSE, 0);
    return r.right - r.left;
  };
  // The box runs from x 10 to 150, so it is 140 wide.
  EXPECT_EQ(SendMessageA(c, CB_GETDROPPEDWIDTH, 0, 0), 140);
  EXPECT_EQ(dropped(), 140);
  EXPECT_EQ(SendMessageA(c, CB_SETDROPPEDWIDTH, 260, 0), 260);
  EXPECT_EQ(SendMessageA(c, CB_GETDROPPEDWIDTH, 0, 0), 260);
  EXPECT_EQ(dropped(), 260);
  // The message answers with the width in force, so the refused 60 comes back as 140.
  EXPECT_EQ(SendMessageA(c, CB_SETDROPPEDWIDTH, 60, 0), 140) << "never narrower than the box";
  EXPECT_EQ(dropped(), 140);
}

// Callers read the new item with CB_GETCURSEL and CB_GETLBTEXT: the field still shows the old
// text while a key's CBN_SELCHANGE is handled, and the new one afterwards.
TEST_F(list_scroll_test, during_a_key_selection_change_the_field_still_shows_the_old_text) {
  HWND list = make("COMBOBOX", WS_VSCROLL | CBS_DROPDOWNLIST, 400, {10, 10, 110, 200});
  HWND edit = make("COMBOBOX", WS_VSCROLL | CBS_DROPDOWN, 401, {120, 10, 220, 200});
  std::vector<std::string> seen;
  // Takes the place of the fixture's handler, so notes_ records nothing in this test.
  handler() = [&](HWND, UINT m, WPARAM w, LPARAM l) -> std::optional<INT_PTR> {
    if (m == WM_COMMAND && HIWORD(w) == CBN_SELCHANGE) {
      auto c = reinterpret_cast<HWND>(l);
      char item[32] = {};
      // The index has already moved when the notification arrives, so this reads the new item
      // while text_of() still gives the old one.
      SendMessageA(c, CB_GETLBTEXT, static_cast<WPARAM>(SendMessageA(c, CB_GETCURSEL, 0, 0)), reinterpret_cast<LPARAM>(item));
      seen.push_back(text_of(c) + ">" + item);
    }
    return std::nullopt;
  };
  for (HWND c : {list, edit}) {
    SCOPED_TRACE(GetDlgCtrlID(c));
    for (const char* s : {"none", "lowpass", "highpass"}) SendMessageA(c, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(s));
    SendMessageA(c, CB_SETCURSEL, 0, 0);
    SetFocus(c);
    seen.clear();
    press(VK_DOWN);  // closed
    press(VK_F4);
    press(VK_DOWN);  // in the dropped list
    press(VK_RETURN);
    // One entry for the key in the closed box and one for the key in the open list; Enter adds
    // none.
    EXPECT_EQ(seen, (std::vector<std::string>{"none>lowpass", "lowpass>highpass"}));
    EXPECT_EQ(text_of(c), "highpass");
  }
  seen.clear();
  SetFocus(list);
  type("l");
  EXPECT_EQ(seen, (std::vector<std::string>{"highpass>lowpass"}));
  EXPECT_EQ(text_of(list), "lowpass");
}
