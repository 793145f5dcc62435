// Scrolling edits: the view follows the caret, scroll bars and scroll messages move the view, and
// clicks and keys work in the scrolled text.
#include "dialog_fixture.h"

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

using namespace dlg_test;

namespace {

// Checks how edit controls scroll, wrap and report it, inside an empty host dialog. A test creates
// its edit with make() or twenty_lines(), acts on it, and reads the first visible line, the caret
// and the scroll bar to see that they agree. Keys and clicks from the kit are queued, so the
// dialog must be pumped before the result is read, while SendMessageA takes effect at once.
// Expected positions are mostly worked out from shown_ or from measured text, because the number
// of lines that fit depends on the font.
class edit_scroll_test : public dialog_test {
protected:
  void SetUp() override {
    dialog_test::SetUp();
    template_writer_t t("Editing", system_dialog_style, 200, 200);
    d_ = CreateDialogIndirectParamA(nullptr, t.get(), nullptr, test_dlg_proc, 0);
    ASSERT_NE(d_, nullptr);
  }
  void TearDown() override {
    // The dialog and its edits go before the base fixture is taken down.
    DestroyWindow(d_);
    dialog_test::TearDown();
  }
  HWND make(DWORD style, RECT r) {
    // For a child window the menu argument carries the control id. Every edit made here gets 100,
    // the id the notification test filters on.
    HWND h = CreateWindowExA(0, "EDIT", "", WS_CHILD | WS_VISIBLE | WS_TABSTOP | style, r.left, r.top, r.right - r.left,
                             r.bottom - r.top, d_, reinterpret_cast<HMENU>(static_cast<std::intptr_t>(100)), nullptr,
                             nullptr);
    EXPECT_NE(h, nullptr);
    // The font is set before any text, and the wrapping test measures with the same stock font.
    SendMessageA(h, WM_SETFONT, reinterpret_cast<WPARAM>(GetStockObject(DEFAULT_GUI_FONT)), FALSE);
    return h;
  }
  // Twenty lines "line 0" to "line 19" in a multi-line edit with a vertical scroll bar.
  HWND twenty_lines() {
    HWND e = make(ES_MULTILINE | ES_AUTOVSCROLL | WS_VSCROLL, {10, 10, 160, 110});
    std::string text;
    // The break goes before each line but the first, so the text ends without an empty 21st line.
    for (int i = 0; i < 20; ++i) text += (i ? "\r\n" : "") + std::string("line ") + std::to_string(i);
    SetWindowTextA(e, text.c_str());
    SCROLLINFO si{sizeof si, SIF_PAGE, 0, 0, 0, 0, 0};
    GetScrollInfo(e, SB_VERT, &si);
    // The bar counts in lines, so its page size is the number of whole lines in view.
    shown_ = static_cast<int>(si.nPage);
    return e;
  }
  static LRESULT first(HWND e) { return SendMessageA(e, EM_GETFIRSTVISIBLELINE, 0, 0); }
  // Gives the end of the selection, which is the caret's position when nothing is selected.
  static DWORD caret(HWND e) {
    DWORD a = 0, b = 0;
    SendMessageA(e, EM_GETSEL, reinterpret_cast<WPARAM>(&a), reinterpret_cast<LPARAM>(&b));
    return b;
  }
  static std::size_t line_start(int line) {  // in the twenty lines
    std::size_t at = 0;
    for (int i = 0; i < line; ++i) at += std::string("line ").size() + std::to_string(i).size() + 2;
    return at;
  }
  static int bar_pos(HWND e) { return GetScrollPos(e, SB_VERT); }

  HWND d_ = nullptr;
  int shown_ = 0;  // whole lines the edit shows
};

}  // namespace

TEST_F(edit_scroll_test, the_view_follows_the_caret_and_the_scroll_bar_follows_the_view) {
  HWND e = twenty_lines();
  ASSERT_GT(shown_, 2);
  // The text must overflow the view, or nothing below would scroll.
  ASSERT_LT(shown_, 20);
  SCROLLINFO si{sizeof si, SIF_RANGE, 0, 0, 0, 0, 0};
  GetScrollInfo(e, SB_VERT, &si);
  // The range is zero-based and inclusive: 20 lines run from 0 to 19.
  EXPECT_EQ(si.nMax, 19);
  EXPECT_EQ(first(e), 0);

  SetFocus(e);
  kit.key_down(VK_CONTROL);
  kit.press(VK_END);
  kit.key_up(VK_CONTROL);
  dialog_pump(d_);
  EXPECT_EQ(first(e), 20 - shown_) << "Ctrl+End shows the last line at the bottom";
  EXPECT_EQ(bar_pos(e), 20 - shown_);

  // Scrolling by message moves the view, never the caret; EM_SCROLLCARET brings it back.
  const DWORD at_end = caret(e);
  EXPECT_TRUE(SendMessageA(e, EM_LINESCROLL, 0, -3));
  // Three lines up from 20 - shown_.
  EXPECT_EQ(first(e), 17 - shown_);
  EXPECT_EQ(caret(e), at_end);
  SendMessageA(e, EM_SCROLLCARET, 0, 0);
  EXPECT_EQ(first(e), 20 - shown_);

  // The steps build on each other. With six lines shown, the first line goes 0, 1, 7, 6, 14 and
  // stays at 14. The page step can reach 1 + shown_ only while that is not beyond 20 - shown_, so
  // the edit must show nine lines at most.
  struct case_t {
    WORD code;
    LRESULT first_after;
  };
  const case_t cases[] = {
      {SB_TOP, 0}, {SB_LINEDOWN, 1}, {SB_PAGEDOWN, 1 + shown_}, {SB_LINEUP, shown_}, {SB_BOTTOM, 20 - shown_},
      {SB_PAGEDOWN, 20 - shown_},  // never past the last page
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.code);
    SendMessageA(e, WM_VSCROLL, c.code, 0);
    EXPECT_EQ(first(e), c.first_after);
    EXPECT_EQ(bar_pos(e), c.first_after);
  }
  // The thumb position travels in the high word, the scroll code in the low word.
  SendMessageA(e, WM_VSCROLL, MAKEWPARAM(SB_THUMBPOSITION, 4), 0);
  EXPECT_EQ(first(e), 4);
}

TEST_F(edit_scroll_test, line_and_page_keys_move_the_caret_by_lines_and_scroll_with_it) {
  HWND e = twenty_lines();
  SetFocus(e);
  for (int i = 0; i < shown_; ++i) kit.press(VK_DOWN);
  dialog_pump(d_);
  EXPECT_EQ(caret(e), line_start(shown_));
  EXPECT_EQ(first(e), 1) << "one line past the bottom scrolls one line";
  EXPECT_EQ(GetFocus(), e) << "arrows stay in the edit";

  kit.press(VK_END);
  dialog_pump(d_);
  // "line " and one digit make six characters, which holds while shown_ is below 10.
  EXPECT_EQ(caret(e), line_start(shown_) + 6) << "End goes to the end of the line only";

  kit.press(VK_NEXT);
  dialog_pump(d_);
  EXPECT_EQ(first(e), 1 + shown_);
  kit.press(VK_PRIOR);
  kit.press(VK_PRIOR);
  dialog_pump(d_);
  EXPECT_EQ(first(e), 0);
  EXPECT_EQ(caret(e), 6u) << "back on the first line, at the same column";
}

TEST_F(edit_scroll_test, a_click_in_the_scrolled_text_lands_on_the_line_under_it) {
  HWND e = twenty_lines();
  // The last argument is the number of lines; the one before it would scroll sideways.
  SendMessageA(e, EM_LINESCROLL, 0, 5);
  HDC dc = GetDC(e);
  // A DC from GetDC does not have the edit's font selected, so it is selected here for measuring
  // and the old one put back before the release.
  HGDIOBJ old = SelectObject(dc, reinterpret_cast<HFONT>(SendMessageA(e, WM_GETFONT, 0, 0)));
  TEXTMETRICA tm{};
  GetTextMetricsA(dc, &tm);
  SelectObject(dc, old);
  ReleaseDC(e, dc);
  kit.click(e, POINT{2, static_cast<int>(1 + tm.tmHeight * 2 + tm.tmHeight / 2)});
  dialog_pump(d_);
  EXPECT_EQ(caret(e), line_start(7));
  EXPECT_EQ(first(e), 5);
}

TEST_F(edit_scroll_test, a_single_line_edit_scrolls_sideways_to_keep_the_caret_in_view) {
  HWND e = make(ES_AUTOHSCROLL, {10, 120, 70, 144});
  SetFocus(e);
  kit.type_text("a rather long value that does not fit");
  dialog_pump(d_);
  LRESULT hidden = SendMessageA(e, EM_GETFIRSTVISIBLELINE, 0, 0);  // the first visible character
  // The text has 37 characters and the edit is 60 pixels wide, so typing to the end has to push
  // more than ten of them out on the left.
  EXPECT_GT(hidden, 10);
  kit.press(VK_HOME);
  dialog_pump(d_);
  EXPECT_EQ(SendMessageA(e, EM_GETFIRSTVISIBLELINE, 0, 0), 0);
  EXPECT_FALSE(SendMessageA(e, EM_LINESCROLL, 5, 0)) << "lines scroll only in multi-line edits";
}

TEST_F(edit_scroll_test, the_horizontal_bar_of_a_multi_line_edit_follows_the_caret_sideways) {
  // WS_HSCROLL also keeps the long line from being wrapped, so there is something to scroll to.
  HWND e = make(ES_MULTILINE | WS_HSCROLL, {10, 120, 110, 180});
  SetWindowTextA(e, "short\r\na line much longer than the edit is wide, to scroll along");
  SCROLLINFO si{sizeof si, SIF_ALL, 0, 0, 0, 0, 0};
  GetScrollInfo(e, SB_HORZ, &si);
  EXPECT_GT(si.nMax, static_cast<int>(si.nPage)) << "the widest line is wider than the view";
  EXPECT_EQ(si.nPos, 0);
  SetFocus(e);
  kit.key_down(VK_CONTROL);
  kit.press(VK_END);
  kit.key_up(VK_CONTROL);
  dialog_pump(d_);
  GetScrollInfo(e, SB_HORZ, &si);
  // nMax is inclusive, so the last position is nMax - nPage + 1. With a range of 0 to 299 and a
  // page of 98 that is 202.
  EXPECT_EQ(si.nPos, si.nMax - static_cast<int>(si.nPage) + 1) << "scrolled to the end of the long line";
  // On a horizontal bar SB_LINEUP means one step left and SB_BOTTOM the right end; the codes have
  // the same values. si still holds the position from before this step.
  SendMessageA(e, WM_HSCROLL, SB_LINEUP, 0);
  EXPECT_LT(GetScrollPos(e, SB_HORZ), si.nPos);
  SendMessageA(e, WM_HSCROLL, SB_BOTTOM, 0);  // as far as the long line goes, no further
  GetScrollInfo(e, SB_HORZ, &si);
  EXPECT_EQ(si.nPos, si.nMax - static_cast<int>(si.nPage) + 1);
  // The range must come from the width of the text and not from some large fixed value.
  EXPECT_LT(si.nMax, 1000);
  kit.press(VK_HOME);
  dialog_pump(d_);
  EXPECT_EQ(GetScrollPos(e, SB_HORZ), 0);
}

TEST_F(edit_scroll_test, appending_lines_keeps_the_last_one_in_view) {
  // As a log window does: text added at the end, the view kept on the newest line.
  HWND e = make(ES_MULTILINE | ES_AUTOVSCROLL | ES_READONLY | WS_VSCROLL | WS_HSCROLL, {10, 10, 160, 110});
  // A limit of 0 lifts the text limit to the largest allowed. The loop adds 30,390 characters.
  SendMessageA(e, EM_LIMITTEXT, 0, 0);
  for (int i = 0; i < 1500; ++i) {
    // A start of -1 only drops the selection. The caret already stands behind the line added
    // before, so the new text lands at the end.
    SendMessageA(e, EM_SETSEL, static_cast<WPARAM>(-1), -1);
    std::string line = "compiling unit " + std::to_string(i) + "\r\n";
    // ES_READONLY stops the user's typing, not this message. FALSE means that the change cannot be
    // undone.
    SendMessageA(e, EM_REPLACESEL, FALSE, reinterpret_cast<LPARAM>(line.c_str()));
  }
  SCROLLINFO si{sizeof si, SIF_ALL, 0, 0, 0, 0, 0};
  GetScrollInfo(e, SB_VERT, &si);
  // The break after the last line opens an empty line, so the 1500 lines become 1501, numbered 0
  // to 1500.
  EXPECT_EQ(si.nMax, 1500);
  EXPECT_EQ(si.nPos, si.nMax - static_cast<int>(si.nPage) + 1);
  // The wide line goes in at the very start, far above the view, and must still widen the
  // horizontal range.
  SendMessageA(e, EM_SETSEL, 0, 0);
  SendMessageA(e, EM_REPLACESEL, FALSE, reinterpret_cast<LPARAM>("a first line wider than every other line so far\r\n"));
  GetScrollInfo(e, SB_HORZ, &si);
  EXPECT_GT(si.nMax, 200) << "the widest line sets the horizontal range";
}

namespace {

// A line as the edit shows it: its first character's index in the text and its length without the
// space or break that ends it.
struct display_line_t {
  LRESULT start, length;
};
std::vector<display_line_t> display_lines(HWND e) {
  std::vector<display_line_t> out;
  LRESULT n = SendMessageA(e, EM_GETLINECOUNT, 0, 0);
  for (LRESULT i = 0; i < n; ++i) {
    LRESULT start = SendMessageA(e, EM_LINEINDEX, static_cast<WPARAM>(i), 0);
    // EM_LINELENGTH takes a character index and not a line number, so the line's start is passed.
    out.push_back({start, SendMessageA(e, EM_LINELENGTH, static_cast<WPARAM>(start), 0)});
  }
  return out;
}

}  // namespace

TEST_F(edit_scroll_test, a_multi_line_edit_without_sideways_scrolling_wraps_words_at_its_width) {
  const std::string text = "alpha beta gamma delta epsilon zeta eta theta iota kappa\r\nlambda";
  struct case_t {
    DWORD style;
    bool wraps;
  };
  const case_t cases[] = {{ES_MULTILINE | WS_VSCROLL, true},
                          {ES_MULTILINE | ES_CENTER, true},
                          {ES_MULTILINE | ES_AUTOHSCROLL, false},
                          {ES_MULTILINE | WS_HSCROLL, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.style);
    HWND e = make(c.style, {10, 10, 110, 110});
    SetWindowTextA(e, text.c_str());
    auto lines = display_lines(e);
    if (!c.wraps) {
      // Unwrapped, the only break is the one in the text.
      EXPECT_EQ(lines.size(), 2u);
      DestroyWindow(e);
      continue;
    }
    // More than three lines proves that the first paragraph was really split.
    ASSERT_GT(lines.size(), 3u);
    RECT area;
    // The formatting rectangle is the area text may fill, and so the width that wrapping has to
    // respect.
    SendMessageA(e, EM_GETRECT, 0, reinterpret_cast<LPARAM>(&area));
    HDC dc = GetDC(e);
    HGDIOBJ old = SelectObject(dc, GetStockObject(DEFAULT_GUI_FONT));
    std::string rejoined;
    for (std::size_t i = 0; i < lines.size(); ++i) {
      std::string line = text.substr(static_cast<std::size_t>(lines[i].start), static_cast<std::size_t>(lines[i].length));
      SIZE s{};
      GetTextExtentPoint32A(dc, line.c_str(), static_cast<int>(line.size()), &s);
      EXPECT_LE(s.cx, area.right - area.left) << line;
      // A line may start at the beginning of the text, after a space or after a line break.
      EXPECT_TRUE(lines[i].start == 0 || text[static_cast<std::size_t>(lines[i].start) - 1] == ' ' ||
                  text[static_cast<std::size_t>(lines[i].start) - 1] == '\n')
          << "line " << i << " starts inside a word";
      // The space or break between two lines belongs to neither length, so one space is put back.
      // A lost or repeated character would show in the comparison below.
      rejoined += (i ? " " : "") + line;
    }
    SelectObject(dc, old);
    ReleaseDC(e, dc);
    EXPECT_EQ(rejoined, "alpha beta gamma delta epsilon zeta eta theta iota kappa lambda");
    DestroyWindow(e);
  }

  // A word longer than the line breaks inside; a wider edit takes fewer lines.
  HWND e = make(ES_MULTILINE, {10, 10, 60, 110});
  SetWindowTextA(e, "abcdefghijklmnopqrstuvwxyzabcdefghijklmnopqrstuvwxyz");
  auto broken = display_lines(e);
  ASSERT_GT(broken.size(), 1u);
  // A break inside a word has no space to leave out, so the second line starts exactly where the
  // first ends.
  EXPECT_EQ(broken[1].start, broken[0].length) << "no character lost at the break";
  LRESULT narrow = SendMessageA(e, EM_GETLINECOUNT, 0, 0);
  // Resizing alone must wrap the text again; it is not set a second time.
  MoveWindow(e, 10, 10, 180, 100, TRUE);
  EXPECT_LT(SendMessageA(e, EM_GETLINECOUNT, 0, 0), narrow);
}

TEST_F(edit_scroll_test, line_messages_and_the_caret_go_by_display_lines) {
  HWND e = make(ES_MULTILINE | WS_VSCROLL, {10, 10, 110, 60});
  const std::string text = "alpha beta gamma delta epsilon zeta eta theta iota kappa";
  SetWindowTextA(e, text.c_str());
  auto lines = display_lines(e);
  ASSERT_GT(lines.size(), 2u);
  const auto second = static_cast<WPARAM>(lines[1].start);
  EXPECT_EQ(SendMessageA(e, EM_LINEFROMCHAR, second, 0), 1);
  EXPECT_EQ(SendMessageA(e, EM_LINEFROMCHAR, second - 1, 0), 0) << "the space before a break ends the line above";
  // A line number one past the last has no start, which is answered with -1.
  EXPECT_EQ(SendMessageA(e, EM_LINEINDEX, lines.size(), 0), -1);

  SetFocus(e);
  SendMessageA(e, EM_SETSEL, 1, 1);
  kit.press(VK_DOWN);
  dialog_pump(d_);
  // An argument of -1 asks for the line the caret is on, here and in the next check.
  EXPECT_EQ(SendMessageA(e, EM_LINEFROMCHAR, static_cast<WPARAM>(-1), 0), 1) << "Down goes to the next display line";
  EXPECT_EQ(SendMessageA(e, EM_LINEINDEX, static_cast<WPARAM>(-1), 0), lines[1].start);
  kit.press(VK_END);
  dialog_pump(d_);
  DWORD a = 0, b = 0;
  SendMessageA(e, EM_GETSEL, reinterpret_cast<WPARAM>(&a), reinterpret_cast<LPARAM>(&b));
  EXPECT_EQ(static_cast<LRESULT>(b), lines[1].start + lines[1].length) << "End stays on the display line";

  // The caret on a line below the view scrolls it into view.
  SendMessageA(e, EM_SETSEL, text.size(), text.size());
  SendMessageA(e, EM_SCROLLCARET, 0, 0);
  EXPECT_GT(first(e), 0);
  // The bar counts display lines too, so the wrapped text and the bar use one unit.
  EXPECT_EQ(GetScrollPos(e, SB_VERT), first(e));
}

TEST_F(edit_scroll_test, the_scroll_bars_moving_the_view_notify_the_parent) {
  // The handler outlives this body (teardown still notifies), so it shares the list it fills.
  auto codes = std::make_shared<std::vector<WORD>>();
  handler() = [codes](HWND, UINT m, WPARAM w, LPARAM) -> std::optional<INT_PTR> {
    if (m == WM_COMMAND && LOWORD(w) == 100) codes->push_back(HIWORD(w));
    return std::nullopt;
  };
  HWND e = twenty_lines();
  auto count = [&](WORD code) { return std::count(codes->begin(), codes->end(), code); };
  // Drops whatever notifications creating and filling the edit caused.
  codes->clear();
  SendMessageA(e, WM_VSCROLL, SB_LINEUP, 0);  // already at the top
  // A scroll message that moves nothing must not notify.
  EXPECT_EQ(count(EN_VSCROLL), 0);
  SendMessageA(e, WM_VSCROLL, SB_LINEDOWN, 0);
  SendMessageA(e, WM_VSCROLL, SB_PAGEDOWN, 0);
  EXPECT_EQ(count(EN_VSCROLL), 2);
  SetFocus(e);
  // A positive delta turns the wheel upwards. The view stands below the top after the two steps
  // above, so it has room to move.
  kit.wheel(e, POINT{5, 5}, WHEEL_DELTA);
  kit.pump_until_idle();
  EXPECT_EQ(count(EN_VSCROLL), 3);
  EXPECT_EQ(count(EN_HSCROLL), 0);

  // This edit has id 100 as well, so its notifications land in the same list. The vertical count
  // must therefore stay at 3.
  HWND wide = make(ES_MULTILINE | WS_HSCROLL, {10, 120, 110, 180});
  SetWindowTextA(wide, "a line much longer than the edit is wide, to scroll along");
  SendMessageA(wide, WM_HSCROLL, SB_LINEDOWN, 0);
  EXPECT_EQ(count(EN_HSCROLL), 1);
  EXPECT_EQ(count(EN_VSCROLL), 3);
}
