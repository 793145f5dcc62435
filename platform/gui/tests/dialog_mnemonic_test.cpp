// Mnemonics in dialogs: Alt+letter, or a letter the focused control does not take, activates the
// control whose text marks that letter with '&'; "&&" is a literal '&'.
#include "dialog_fixture.h"

using namespace dlg_test;

namespace {

enum : WORD { name_label = 10, name_edit = 11, loud = 12, apply = 13, save_close = 14, raw = 15, other = 16 };

class mnemonic_test : public dialog_test {
protected:
  void SetUp() override {
    dialog_test::SetUp();
    template_writer_t t("Mnemonics", system_dialog_style, 220, 140);
    t.item(0x82, "", SS_LEFT | WS_VISIBLE, 5, 5, 40, 10, name_label, "&Name:")
        .item(0x81, "", ES_AUTOHSCROLL | WS_TABSTOP | WS_BORDER | WS_VISIBLE, 50, 5, 100, 12, name_edit, "")
        .item(0x80, "", BS_AUTOCHECKBOX | WS_TABSTOP | WS_VISIBLE, 5, 25, 80, 12, loud, "&Loud")
        .item(0x80, "", BS_PUSHBUTTON | WS_TABSTOP | WS_VISIBLE, 5, 45, 60, 14, apply, "&Apply")
        .item(0x80, "", BS_PUSHBUTTON | WS_TABSTOP | WS_VISIBLE, 70, 45, 80, 14, save_close, "Save && &Close")
        .item(0x82, "", SS_LEFT | SS_NOPREFIX | WS_VISIBLE, 5, 65, 60, 10, raw, "&Raw")
        .item(0x80, "", BS_PUSHBUTTON | WS_TABSTOP | WS_VISIBLE, 5, 80, 60, 14, other, "&Other")
        .item(0x80, "", BS_AUTOCHECKBOX | WS_TABSTOP | WS_VISIBLE, 70, 80, 60, 14, 17, "&Optional")
        .item(0x80, "", BS_DEFPUSHBUTTON | WS_TABSTOP | WS_VISIBLE, 150, 110, 50, 14, IDOK, "OK");
    d_ = CreateDialogIndirectParamA(nullptr, t.get(), nullptr, test_dlg_proc, 0);
    ASSERT_NE(d_, nullptr);
    handler() = [this](HWND, UINT m, WPARAM w, LPARAM) -> std::optional<INT_PTR> {
      if (m == WM_COMMAND && HIWORD(w) == BN_CLICKED) clicked_.push_back(LOWORD(w));
      return std::nullopt;
    };
  }
  void TearDown() override {
    DestroyWindow(d_);
    dialog_test::TearDown();
  }
  void alt(int vk) {
    kit.key_down(VK_MENU);
    kit.press(vk);
    kit.key_up(VK_MENU);
    dialog_pump(d_);
  }
  void letter(int vk) {
    kit.press(vk);
    dialog_pump(d_);
  }
  HWND item(int id) const { return GetDlgItem(d_, id); }

  HWND d_ = nullptr;
  std::vector<WORD> clicked_;
};

}  // namespace

TEST_F(mnemonic_test, alt_and_a_letter_activates_the_marked_control_by_kind) {
  struct case_t {
    int vk;
    std::vector<WORD> clicks;
    int focus_after;
  };
  const case_t cases[] = {
      {'N', {}, name_edit},          // a label hands the focus to the next tab stop
      {'L', {loud}, loud},           // a check box takes the focus and toggles
      {'A', {apply}, loud},          // a push button is clicked where the focus is
      {'C', {save_close}, loud},     // "&&" is no mnemonic; the marked C is
      {'R', {}, loud},               // no prefix processing: no mnemonic
      {'O', {}, other},              // two controls share O: the focus moves to the next of them
      {'O', {}, 17},
      {'Z', {}, 17},                 // nothing marked Z
  };
  SetFocus(item(loud));
  for (const auto& c : cases) {
    SCOPED_TRACE(static_cast<char>(c.vk));
    clicked_.clear();
    alt(c.vk);
    EXPECT_EQ(clicked_, c.clicks);
    EXPECT_EQ(GetFocus(), item(c.focus_after));
  }
  EXPECT_EQ(SendMessageA(item(loud), BM_GETCHECK, 0, 0), BST_CHECKED);
}

TEST_F(mnemonic_test, a_plain_letter_is_a_mnemonic_only_where_the_control_does_not_take_characters) {
  SetFocus(item(loud));
  letter('A');
  EXPECT_EQ(clicked_, std::vector<WORD>{apply});

  SetFocus(item(name_edit));
  clicked_.clear();
  letter('A');
  EXPECT_TRUE(clicked_.empty()) << "the edit wants the character";
  EXPECT_EQ(text_of(item(name_edit)), "a");
  alt('A');
  EXPECT_EQ(clicked_, std::vector<WORD>{apply});
}

TEST_F(mnemonic_test, the_marked_letter_is_underlined) {
  // Two labels with the same shown text, one with a mnemonic: they differ just under the letter.
  HWND marked = CreateWindowExA(0, "STATIC", "&MM", WS_CHILD | WS_VISIBLE | SS_LEFT, 10, 150, 60, 20, d_, nullptr,
                                nullptr, nullptr);
  HWND plain = CreateWindowExA(0, "STATIC", "MM", WS_CHILD | WS_VISIBLE | SS_LEFT, 80, 150, 60, 20, d_, nullptr,
                               nullptr, nullptr);
  UpdateWindow(d_);
  auto dark_rows = [](HWND h) {
    std::vector<int> rows;
    HDC dc = GetDC(h);
    for (int y = 0; y < 20; ++y) {
      int dark = 0;
      for (int x = 0; x < 30; ++x) dark += GetPixel(dc, x, y) == RGB(0, 0, 0);
      rows.push_back(dark);
    }
    ReleaseDC(h, dc);
    return rows;
  };
  auto with = dark_rows(marked), without = dark_rows(plain);
  int differing = 0, underline = 0;
  for (std::size_t y = 0; y < with.size(); ++y) {
    if (with[y] != without[y]) ++differing;
    if (with[y] > without[y] + 4) ++underline;
  }
  EXPECT_EQ(differing, 1) << "only the underline row differs";
  EXPECT_EQ(underline, 1);
}
