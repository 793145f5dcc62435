// Dialog navigation into a child dialog that is a control parent: Tab and Shift+Tab run through
// its controls in place, arrows stay in its groups, Enter and mnemonics reach its buttons.
#include "dialog_fixture.h"

using namespace dlg_test;

namespace {

enum : WORD { outer_edit = 10, first_radio = 20, second_radio = 21, third_radio = 22, note = 23, go = 24 };

class nested_nav_test : public dialog_test {
protected:
  // Outer dialog: an edit, the child dialog, OK. Child: a radio group of three, an edit, a button.
  void SetUp() override {
    dialog_test::SetUp();
    template_writer_t outer("Outer", system_dialog_style, 220, 160);
    outer.item(0x81, "", ES_AUTOHSCROLL | WS_TABSTOP | WS_BORDER | WS_VISIBLE, 5, 5, 100, 12, outer_edit, "")
        .item(0x80, "", BS_DEFPUSHBUTTON | WS_TABSTOP | WS_GROUP | WS_VISIBLE, 160, 140, 50, 14, IDOK, "OK");
    template_writer_t inner("", WS_CHILD | WS_VISIBLE | DS_CONTROL | DS_SETFONT, 200, 100);
    inner.item(0x80, "", BS_AUTORADIOBUTTON | WS_GROUP | WS_TABSTOP | WS_VISIBLE, 5, 5, 60, 10, first_radio, "One")
        .item(0x80, "", BS_AUTORADIOBUTTON | WS_VISIBLE, 5, 17, 60, 10, second_radio, "Two")
        .item(0x80, "", BS_AUTORADIOBUTTON | WS_VISIBLE, 5, 29, 60, 10, third_radio, "Three")
        .item(0x81, "", ES_AUTOHSCROLL | WS_GROUP | WS_TABSTOP | WS_BORDER | WS_VISIBLE, 5, 45, 100, 12, note, "")
        .item(0x80, "", BS_PUSHBUTTON | WS_TABSTOP | WS_VISIBLE, 5, 65, 50, 14, go, "&Go");
    outer_ = CreateDialogIndirectParamA(nullptr, outer.get(), nullptr, test_dlg_proc, 0);
    ASSERT_NE(outer_, nullptr);
    inner_ = CreateDialogIndirectParamA(nullptr, inner.get(), outer_, test_dlg_proc, 0);
    ASSERT_NE(inner_, nullptr);
    ASSERT_EQ(GetParent(inner_), outer_);
    ASSERT_TRUE(GetWindowLongA(inner_, GWL_EXSTYLE) & WS_EX_CONTROLPARENT);
    // between the edit and OK in the tab order
    SetWindowPos(inner_, GetDlgItem(outer_, outer_edit), 0, 20, 0, 0, SWP_NOSIZE | SWP_NOACTIVATE);
    handler() = [this](HWND hwnd, UINT m, WPARAM w, LPARAM) -> std::optional<INT_PTR> {
      if (m != WM_COMMAND || HIWORD(w) != BN_CLICKED) return std::nullopt;
      commands_.push_back({hwnd, LOWORD(w)});
      return TRUE;  // neither dialog ends
    };
    SetFocus(item(outer_edit));
  }
  void TearDown() override {
    DestroyWindow(outer_);
    dialog_test::TearDown();
  }

  HWND item(int id) const {
    HWND c = GetDlgItem(outer_, id);
    return c ? c : GetDlgItem(inner_, id);
  }
  void press(int vk, bool shift = false) {
    if (shift) kit.key_down(VK_SHIFT);
    kit.press(vk);
    dialog_pump(outer_);
    if (shift) kit.key_up(VK_SHIFT);
    dialog_pump(outer_);
  }
  // The focus after each of `count` presses of `vk`, as control ids.
  std::vector<int> walk(int vk, int count, bool shift = false) {
    std::vector<int> ids;
    for (int i = 0; i < count; ++i) {
      press(vk, shift);
      ids.push_back(GetDlgCtrlID(GetFocus()));
    }
    return ids;
  }

  HWND outer_ = nullptr;
  HWND inner_ = nullptr;
  std::vector<std::pair<HWND, WORD>> commands_;
};

}  // namespace

TEST_F(nested_nav_test, tab_walks_into_the_child_dialog_and_round_the_outer_one_shift_tab_backwards) {
  EXPECT_EQ(GetNextDlgTabItem(outer_, nullptr, FALSE), item(outer_edit));
  EXPECT_EQ(GetNextDlgTabItem(outer_, nullptr, TRUE), item(IDOK));
  EXPECT_EQ(walk(VK_TAB, 5), (std::vector<int>{first_radio, note, go, IDOK, outer_edit}));
  EXPECT_EQ(walk(VK_TAB, 5, true), (std::vector<int>{IDOK, go, note, first_radio, outer_edit}));
}

TEST_F(nested_nav_test, a_hidden_or_disabled_child_dialog_is_passed_over) {
  ShowWindow(inner_, SW_HIDE);
  EXPECT_EQ(walk(VK_TAB, 2), (std::vector<int>{IDOK, outer_edit}));
  ShowWindow(inner_, SW_SHOW);
  EnableWindow(inner_, FALSE);
  EXPECT_EQ(walk(VK_TAB, 2, true), (std::vector<int>{IDOK, outer_edit}));
}

TEST_F(nested_nav_test, arrows_cycle_the_radio_group_inside_the_child_dialog_and_check_what_they_reach) {
  SetFocus(item(first_radio));
  EXPECT_EQ(walk(VK_DOWN, 3), (std::vector<int>{second_radio, third_radio, first_radio}));
  EXPECT_EQ(IsDlgButtonChecked(inner_, first_radio), BST_CHECKED);
  EXPECT_EQ(walk(VK_UP, 1), (std::vector<int>{third_radio}));
  EXPECT_EQ(IsDlgButtonChecked(inner_, third_radio), BST_CHECKED);
  EXPECT_EQ(IsDlgButtonChecked(inner_, first_radio), BST_UNCHECKED);
  // the edit after the group is a group of its own, and so is the outer edit
  EXPECT_EQ(GetNextDlgGroupItem(outer_, item(note), FALSE), item(go));
  EXPECT_EQ(GetNextDlgGroupItem(outer_, item(outer_edit), FALSE), item(outer_edit));
}

TEST_F(nested_nav_test, enter_and_mnemonics_reach_the_child_dialogs_button_and_enter_elsewhere_the_outer_default) {
  SetFocus(item(go));
  press(VK_RETURN);
  SetFocus(item(note));
  press(VK_RETURN);
  kit.key_down(VK_MENU);
  kit.press('G');
  kit.key_up(VK_MENU);
  dialog_pump(outer_);
  using command_t = std::pair<HWND, WORD>;
  EXPECT_EQ(commands_, (std::vector<command_t>{{inner_, go}, {outer_, IDOK}, {inner_, go}}));
}

// A window navigated as a dialog before any of its controls has the focus (the progress window
// is one): Tab, Down and Right go to the first control; Shift+Tab, Up and Left leave the focus
// where it is.
TEST_F(dialog_test, keys_with_no_control_focused) {
  HWND window = owner();
  CreateWindowExA(0, "STATIC", "Label", WS_CHILD | WS_VISIBLE, 10, 10, 80, 20, window, nullptr, nullptr, nullptr);
  HWND first = CreateWindowExA(0, "BUTTON", "First", WS_CHILD | WS_VISIBLE | WS_TABSTOP, 10, 40, 80, 20, window,
                               reinterpret_cast<HMENU>(1), nullptr, nullptr);
  CreateWindowExA(0, "BUTTON", "Last", WS_CHILD | WS_VISIBLE | WS_TABSTOP, 100, 40, 80, 20, window,
                  reinterpret_cast<HMENU>(2), nullptr, nullptr);
  struct row_t {
    int vk;
    bool shift;
    HWND focus;
  } rows[] = {{VK_TAB, false, first}, {VK_DOWN, false, first}, {VK_RIGHT, false, first},
              {VK_TAB, true, window}, {VK_UP, false, window}, {VK_LEFT, false, window}};
  for (const row_t& row : rows) {
    SCOPED_TRACE(std::to_string(row.vk) + (row.shift ? " with Shift" : ""));
    SetFocus(window);
    ASSERT_EQ(GetFocus(), window);
    if (row.shift) kit.key_down(VK_SHIFT);
    kit.press(row.vk);
    dialog_pump(window);
    if (row.shift) kit.key_up(VK_SHIFT);
    dialog_pump(window);
    EXPECT_EQ(GetFocus(), row.focus);
  }
}
