// The scroll bar control: its values, and the arrow, page, thumb and key actions it reports to its
// parent (which moves the position itself).
#include "dialog_fixture.h"

using namespace dlg_test;

namespace {

// One WM_VSCROLL or WM_HSCROLL as the dialog received it: code and pos are the low and high words
// of wParam, from is the bar in lParam. The defaulted comparison lets a test compare whole
// sequences, so an extra, missing or reordered report fails.
struct report_t {
  UINT message;
  WORD code;
  WORD pos;
  HWND from;
  bool operator==(const report_t&) const = default;
};

class scrollbar_test : public dialog_test {
protected:
  void SetUp() override {
    dialog_test::SetUp();
    template_writer_t t("Scrolling", system_dialog_style, 200, 200);
    t.item(0x84, "", SBS_VERT | WS_TABSTOP | WS_VISIBLE, 5, 5, 10, 100, 301, "");
    t.item(0x84, "", SBS_HORZ | WS_TABSTOP | WS_VISIBLE, 20, 5, 100, 10, 302, "");
    d_ = CreateDialogIndirectParamA(nullptr, t.get(), nullptr, test_dlg_proc, 0);
    ASSERT_NE(d_, nullptr);
    // The handler only records, so a bar's position stays where a test put it. It is set after the
    // dialog exists, so nothing sent during creation is recorded.
    handler() = [this](HWND, UINT m, WPARAM w, LPARAM l) -> std::optional<INT_PTR> {
      if (m == WM_VSCROLL || m == WM_HSCROLL)
        reports_.push_back({m, LOWORD(w), HIWORD(w), reinterpret_cast<HWND>(l)});
      return std::nullopt;
    };
    // A vertical bar of 17 x 200 pixels: arrows of 17, 166 pixels of track.
    bar_ = GetDlgItem(d_, 301);
    // The template measures in dialog units, whose pixel size depends on the font. The tests click
    // at fixed pixels, so the bar is given an exact size here.
    SetWindowPos(bar_, nullptr, 10, 10, 17, 200, SWP_NOZORDER);
    SCROLLINFO si{sizeof si, SIF_RANGE | SIF_PAGE | SIF_POS, 0, 100, 10, 50, 0};
    SetScrollInfo(bar_, SB_CTL, &si, TRUE);
    // thumb: 166 * 10 / 101 = 16 pixels long, at 17 + 150 * 50 / 91 = 99
  }
  // The dialog goes first, while the base fixture is still up, and takes both bars with it as its
  // children.
  void TearDown() override {
    DestroyWindow(d_);
    dialog_test::TearDown();
  }
  // Hands over the reports and leaves the list empty, so each check sees only what arrived since
  // the previous one.
  std::vector<report_t> take() { return std::exchange(reports_, {}); }
  // The position stays 0 for arrow, page and end reports; only the thumb codes are expected to
  // carry one.
  report_t v(WORD code, WORD pos = 0) const { return {WM_VSCROLL, code, pos, bar_}; }

  HWND d_ = nullptr;
  HWND bar_ = nullptr;
  std::vector<report_t> reports_;
};

}  // namespace

TEST_F(scrollbar_test, values_are_kept_within_range_and_page) {
  EXPECT_EQ(class_of(bar_), "SCROLLBAR");
  HWND fresh = CreateWindowExA(0, "SCROLLBAR", "", WS_CHILD | SBS_HORZ, 0, 0, 100, 17, d_, nullptr, nullptr, nullptr);
  int lo = -1, hi = -1;
  SendMessageA(fresh, SBM_GETRANGE, reinterpret_cast<WPARAM>(&lo), reinterpret_cast<LPARAM>(&hi));
  EXPECT_EQ(std::make_pair(lo, hi), std::make_pair(0, 100)) << "a new bar runs from 0 to 100";

  struct case_t {
    UINT message;
    WPARAM wparam;
    LPARAM lparam;
    LRESULT result;  // the previous position, for the setters
    int pos_after;
  };
  // The cases run in order on one bar, and each starts from the position the last one left, so
  // they can't be reordered. For example, -5 is raised to 0, and the range 10 to 20 then returns
  // that 0 and lifts the position to 10.
  const case_t cases[] = {
      {SBM_SETPOS, 30, TRUE, 50, 30},
      {SBM_SETPOS, 95, FALSE, 30, 91},  // the last page starts at max - page + 1
      {SBM_SETPOS, static_cast<WPARAM>(-5), FALSE, 91, 0},
      {SBM_SETRANGE, 10, 20, 0, 10},  // the position follows the range
      {SBM_SETRANGEREDRAW, 0, 200, 10, 10},
      {SBM_GETPOS, 0, 0, 10, 10},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.message);
    EXPECT_EQ(SendMessageA(bar_, c.message, c.wparam, c.lparam), c.result);
    EXPECT_EQ(GetScrollPos(bar_, SB_CTL), c.pos_after);
  }

  // The range 0 to 9 holds ten values, so the page of 20 is cut to 10. The last position is then 9
  // - 10 + 1 = 0, which is why the requested 7 comes back as 0.
  SCROLLINFO si{sizeof si, SIF_RANGE | SIF_PAGE | SIF_POS, 0, 9, 20, 7, 0};
  EXPECT_EQ(SetScrollInfo(bar_, SB_CTL, &si, TRUE), 0) << "a page larger than the range shrinks to it";
  SCROLLINFO back{sizeof back, SIF_ALL, 0, 0, 0, 0, 0};
  ASSERT_TRUE(GetScrollInfo(bar_, SB_CTL, &back));
  EXPECT_EQ(back.nMin, 0);
  EXPECT_EQ(back.nMax, 9);
  EXPECT_EQ(back.nPage, 10u);
  EXPECT_EQ(back.nPos, 0);
  EXPECT_EQ(SendMessageA(bar_, SBM_GETSCROLLINFO, 0, 0), FALSE);
}

TEST_F(scrollbar_test, clicks_on_arrows_and_track_report_lines_and_pages) {
  struct case_t {
    int y;
    WORD code;
  };
  // The top arrow covers 0 to 16 and the bottom one 183 to 199. The thumb covers 99 to 114, so 50
  // lies in the track above it and 150 below.
  const case_t cases[] = {{5, SB_LINEUP}, {195, SB_LINEDOWN}, {50, SB_PAGEUP}, {150, SB_PAGEDOWN}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.y);
    kit.click(bar_, POINT{8, c.y});
    kit.pump_until_idle();
    EXPECT_EQ(take(), (std::vector<report_t>{v(c.code), v(SB_ENDSCROLL)}));
  }
  EXPECT_EQ(GetScrollPos(bar_, SB_CTL), 50) << "the parent moves the position, not the bar";
}

TEST_F(scrollbar_test, a_held_arrow_repeats_until_released_or_left) {
  kit.mouse_down(bar_, POINT{8, 5});
  // One report comes from the press and three from repeats at 400, 450 and 500 ms. There is no
  // SB_ENDSCROLL among the four because the button is still down.
  kit.run_for(400 + 2 * 50);  // the first repeat after 400 ms, then every 50 ms
  EXPECT_EQ(take(), (std::vector<report_t>{v(SB_LINEUP), v(SB_LINEUP), v(SB_LINEUP), v(SB_LINEUP)}));
  kit.mouse_move(bar_, POINT{8, 100});  // off the arrow: no repeats while away
  kit.run_for(200);
  EXPECT_TRUE(take().empty());
  kit.mouse_up(bar_, POINT{8, 100});
  kit.run_for(200);
  EXPECT_EQ(take(), (std::vector<report_t>{v(SB_ENDSCROLL)}));
}

TEST_F(scrollbar_test, dragging_the_thumb_tracks_then_sets_the_position) {
  // 107 lies on the thumb, which starts at 99; a press on the track would page instead.
  kit.mouse_down(bar_, POINT{8, 107});
  kit.pump_until_idle();
  kit.mouse_move(bar_, POINT{8, 137});  // 30 of 150 free pixels: 30 * 91 / 150 = 18 positions on
  kit.pump_until_idle();
  SCROLLINFO si{sizeof si, SIF_POS | SIF_TRACKPOS, 0, 0, 0, 0, 0};
  GetScrollInfo(bar_, SB_CTL, &si);
  EXPECT_EQ(si.nPos, 50);
  EXPECT_EQ(si.nTrackPos, 68);
  kit.mouse_move(bar_, POINT{8, 400});  // far past the end: the last position
  kit.mouse_up(bar_, POINT{8, 400});
  kit.pump_until_idle();
  // Each move gives one SB_THUMBTRACK; the release adds the final position and then the end
  // report.
  EXPECT_EQ(take(), (std::vector<report_t>{v(SB_THUMBTRACK, 68), v(SB_THUMBTRACK, 91), v(SB_THUMBPOSITION, 91),
                                           v(SB_ENDSCROLL)}));
  EXPECT_EQ(GetCapture(), nullptr);
}

TEST_F(scrollbar_test, keys_scroll_the_focused_bar_in_a_dialog) {
  HWND horizontal = GetDlgItem(d_, 302);
  struct case_t {
    HWND bar;
    int vk;
    report_t report;
  };
  const case_t cases[] = {
      {bar_, VK_DOWN, v(SB_LINEDOWN)},
      {bar_, VK_UP, v(SB_LINEUP)},
      {bar_, VK_NEXT, v(SB_PAGEDOWN)},
      {bar_, VK_HOME, v(SB_TOP)},
      {horizontal, VK_RIGHT, {WM_HSCROLL, SB_LINEDOWN, 0, horizontal}},
      {horizontal, VK_END, {WM_HSCROLL, SB_BOTTOM, 0, horizontal}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.vk);
    SetFocus(c.bar);
    kit.press(c.vk);
    // In a dialog, arrow keys move the focus unless the control asks for them, so the focus is
    // checked along with the reports.
    dialog_pump(d_);
    EXPECT_EQ(take(), (std::vector<report_t>{c.report, {c.report.message, SB_ENDSCROLL, 0, c.bar}}));
    EXPECT_EQ(GetFocus(), c.bar) << "arrows stay with the bar instead of moving the focus";
  }
}
