// The scroll bars of a window's frame: arrow buttons drawn like the SCROLLBAR control's, clicks on
// arrows and track that repeat while held, and frames of children repainted with their parent's.
#include "plat/controls.h"
#include "plat/gdi.h"
#include "wnd_fixture.h"

#include <string>
#include <vector>

namespace {

class wnd_scroll_bar_test : public wnd_test::window_test {
protected:
  void SetUp() override {
    window_test::SetUp();
    plat::controls::register_classes();
    frame_ = top("Lists", WS_OVERLAPPEDWINDOW | WS_VISIBLE, RECT{20, 20, 320, 260});
    list_ = child(frame_, 100, RECT{10, 10, 160, 110}, WS_CHILD | WS_VISIBLE | WS_VSCROLL | LBS_NOINTEGRALHEIGHT,
                  "LISTBOX");
    ASSERT_NE(list_, nullptr);
    for (int i = 0; i < 40; ++i) {
      std::string s = "item " + std::to_string(i);
      SendMessageA(list_, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(s.c_str()));
    }
    SCROLLINFO page{sizeof page, SIF_PAGE, 0, 0, 0, 0, 0};
    ASSERT_TRUE(GetScrollInfo(list_, SB_VERT, &page));
    page_ = static_cast<int>(page.nPage) - 1;  // the list keeps one row of the last view in sight
    kit.pump_until_idle();
    // The bar in the list's window coordinates, and its arrows' centres on the screen.
    RECT client;
    GetClientRect(list_, &client);
    POINT origin{0, 0};
    ClientToScreen(list_, &origin);
    RECT wr;
    GetWindowRect(list_, &wr);
    bar_ = RECT{origin.x - wr.left + client.right, origin.y - wr.top, 0, 0};
    bar_.right = bar_.left + GetSystemMetrics(SM_CXVSCROLL);
    bar_.bottom = bar_.top + client.bottom;
    arrow_ = GetSystemMetrics(SM_CYVSCROLL);
    up_ = POINT{wr.left + (bar_.left + bar_.right) / 2, wr.top + bar_.top + arrow_ / 2};
    down_ = POINT{up_.x, wr.top + bar_.bottom - arrow_ / 2};
  }
  void TearDown() override {
    DestroyWindow(frame_);
    window_test::TearDown();
  }

  LRESULT top_index() const { return SendMessageA(list_, LB_GETTOPINDEX, 0, 0); }
  COLORREF pixel(int x, int y) const {  // in the list's window coordinates
    HDC dc = GetWindowDC(list_);
    COLORREF c = GetPixel(dc, x, y);
    ReleaseDC(list_, dc);
    return c;
  }
  // Pixels of the down arrow: its glyph at the centre, the corner of its edge.
  COLORREF down_glyph() const { return pixel((bar_.left + bar_.right) / 2, bar_.bottom - arrow_ / 2); }
  COLORREF down_corner() const { return pixel(bar_.left, bar_.bottom - arrow_); }

  HWND frame_ = nullptr, list_ = nullptr;
  int page_ = 0, arrow_ = 0;
  RECT bar_{};
  POINT up_{}, down_{};
};

}  // namespace

TEST_F(wnd_scroll_bar_test, a_list_bar_has_arrow_buttons_drawn_like_the_control) {
  ASSERT_TRUE(GetWindowLongA(list_, GWL_STYLE) & WS_VSCROLL);
  EXPECT_EQ(SendMessageA(list_, WM_NCHITTEST, 0, MAKELPARAM(down_.x, down_.y)), HTVSCROLL);
  const COLORREF text = GetSysColor(COLOR_BTNTEXT);
  // raised buttons with dark glyphs at both ends, the thumb at the top, bare track under it
  EXPECT_EQ(pixel((bar_.left + bar_.right) / 2, bar_.top + arrow_ / 2), text);
  EXPECT_EQ(down_glyph(), text);
  EXPECT_EQ(pixel(bar_.right - 1, bar_.bottom - 1), GetSysColor(COLOR_3DDKSHADOW));
  EXPECT_EQ(pixel(bar_.left + 4, bar_.bottom - arrow_ - 4), GetSysColor(COLOR_SCROLLBAR));

  // a disabled window greys its arrows and loses the thumb
  EnableWindow(list_, FALSE);
  RedrawWindow(list_, nullptr, nullptr, RDW_FRAME | RDW_INVALIDATE | RDW_UPDATENOW);
  EXPECT_EQ(down_glyph(), GetSysColor(COLOR_GRAYTEXT));
  EXPECT_EQ(pixel(bar_.left + 4, bar_.top + arrow_ + 4), GetSysColor(COLOR_SCROLLBAR));
}

TEST_F(wnd_scroll_bar_test, clicks_on_arrows_and_track_scroll_the_list) {
  kit.screen_down(down_);
  kit.screen_up(down_);
  kit.pump_until_idle();
  EXPECT_EQ(top_index(), 1);
  POINT track{down_.x, down_.y - arrow_ - 4};  // above the down arrow, below the thumb
  kit.screen_down(track);
  kit.screen_up(track);
  kit.pump_until_idle();
  EXPECT_EQ(top_index(), 1 + page_);
  kit.screen_down(up_);
  kit.screen_up(up_);
  kit.pump_until_idle();
  EXPECT_EQ(top_index(), page_);
  EXPECT_EQ(GetCapture(), nullptr);
}

TEST_F(wnd_scroll_bar_test, a_bar_kept_with_nothing_to_scroll_is_drawn_and_clicked_as_disabled) {
  HWND h = top("kept", WS_OVERLAPPEDWINDOW | WS_VISIBLE, RECT{40, 40, 240, 240});
  SCROLLINFO si{sizeof si, SIF_RANGE | SIF_PAGE | SIF_DISABLENOSCROLL, 0, 9, 20, 0, 0};
  SetScrollInfo(h, SB_VERT, &si, TRUE);
  ASSERT_TRUE(GetWindowLongA(h, GWL_STYLE) & WS_VSCROLL);
  int codes = 0;
  wnd_test::handlers()[h] = [&](HWND, UINT m, WPARAM, LPARAM) -> std::optional<LRESULT> {
    codes += m == WM_VSCROLL;
    return std::nullopt;
  };
  RECT c;
  GetClientRect(h, &c);
  POINT up{c.right + GetSystemMetrics(SM_CXVSCROLL) / 2, arrow_ / 2};
  ClientToScreen(h, &up);
  kit.screen_down(up);
  kit.screen_up(up);
  kit.pump_until_idle();
  EXPECT_EQ(codes, 0);
  RECT wr;
  GetWindowRect(h, &wr);
  HDC dc = GetWindowDC(h);
  EXPECT_EQ(GetPixel(dc, up.x - wr.left, up.y - wr.top), GetSysColor(COLOR_GRAYTEXT)) << "a grey arrow";
  ReleaseDC(h, dc);
}

TEST_F(wnd_scroll_bar_test, both_bars_meet_at_a_face_coloured_square_and_report_to_the_window_itself) {
  HWND h = top("both", WS_OVERLAPPEDWINDOW | WS_VISIBLE, RECT{40, 40, 240, 240});
  for (int bar : {SB_VERT, SB_HORZ}) {
    SCROLLINFO si{sizeof si, SIF_RANGE | SIF_PAGE, 0, 99, 10, 0, 0};
    SetScrollInfo(h, bar, &si, TRUE);
  }
  kit.pump_until_idle();
  struct report_t {
    UINT message;
    WORD code;
    LPARAM from;
    bool operator==(const report_t&) const = default;
  };
  std::vector<report_t> reports;
  wnd_test::handlers()[h] = [&](HWND, UINT m, WPARAM w, LPARAM l) -> std::optional<LRESULT> {
    if (m == WM_VSCROLL || m == WM_HSCROLL) reports.push_back({m, LOWORD(w), l});
    return std::nullopt;
  };
  RECT c, wr;
  GetClientRect(h, &c);
  GetWindowRect(h, &wr);
  const int thick = GetSystemMetrics(SM_CYHSCROLL);
  POINT right{c.right - GetSystemMetrics(SM_CXHSCROLL) / 2, c.bottom + thick / 2};  // the right arrow
  ClientToScreen(h, &right);
  POINT corner{c.right + 3, c.bottom + 3};
  ClientToScreen(h, &corner);
  HDC dc = GetWindowDC(h);
  EXPECT_EQ(GetPixel(dc, right.x - wr.left, right.y - wr.top), GetSysColor(COLOR_BTNTEXT));
  EXPECT_EQ(GetPixel(dc, corner.x - wr.left, corner.y - wr.top), GetSysColor(COLOR_BTNFACE));
  ReleaseDC(h, dc);
  EXPECT_EQ(SendMessageA(h, WM_NCHITTEST, 0, MAKELPARAM(right.x, right.y)), HTHSCROLL);
  kit.screen_down(right);
  kit.screen_up(right);
  kit.pump_until_idle();
  EXPECT_EQ(reports, (std::vector<report_t>{{WM_HSCROLL, SB_LINEDOWN, 0}, {WM_HSCROLL, SB_ENDSCROLL, 0}}));
}

TEST_F(wnd_scroll_bar_test, a_held_arrow_repeats_sunken_until_released_or_left) {
  COLORREF corner_held = 0;
  LRESULT after_first = -1;
  kit.when_idle([&] {
    corner_held = down_corner();
    after_first = top_index();
    kit.advance_clock(400);  // the first repeat
  });
  kit.when_idle([&] { kit.advance_clock(50); });  // then every 50 ms
  kit.when_idle([&] { kit.screen_move({down_.x + 100, down_.y}); });
  kit.when_idle([&] { kit.advance_clock(200); });  // off the bar: no repeats while away
  kit.when_idle([&] { kit.screen_up({down_.x + 100, down_.y}); });
  kit.screen_down(down_);
  kit.pump_until_idle();
  EXPECT_EQ(after_first, 1);
  EXPECT_EQ(corner_held, GetSysColor(COLOR_BTNSHADOW)) << "the held arrow is drawn sunken";
  EXPECT_EQ(top_index(), 3);
  EXPECT_EQ(down_corner(), GetSysColor(COLOR_3DLIGHT)) << "raised again once released";
  EXPECT_EQ(GetCapture(), nullptr);
}

TEST_F(wnd_scroll_bar_test, a_held_track_pages_until_the_thumb_reaches_the_mouse) {
  POINT track{down_.x, down_.y - arrow_ - 4};
  kit.when_idle([&] { kit.advance_clock(400); });
  for (int i = 0; i < 20; ++i) kit.when_idle([&] { kit.advance_clock(50); });
  kit.when_idle([&] { kit.screen_up(track); });
  kit.screen_down(track);
  kit.pump_until_idle();
  // the thumb stops paging once it lies under the mouse, so the list ends at or before its last page
  EXPECT_GT(top_index(), 2 * page_);
  SCROLLINFO si{sizeof si, SIF_POS | SIF_RANGE | SIF_PAGE, 0, 0, 0, 0, 0};
  ASSERT_TRUE(GetScrollInfo(list_, SB_VERT, &si));
  EXPECT_EQ(si.nPos, top_index());
}

TEST_F(wnd_scroll_bar_test, redrawing_the_frames_of_all_children_repaints_their_bars) {
  // paint over the whole client area of the frame, children's bars included
  HDC dc = GetDC(frame_);
  RECT all;
  GetClientRect(frame_, &all);
  FillRect(dc, &all, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));
  ReleaseDC(frame_, dc);
  ASSERT_EQ(pixel(bar_.right - 2, bar_.bottom - arrow_ / 2), RGB(0, 0, 0));

  RedrawWindow(frame_, nullptr, nullptr, RDW_FRAME | RDW_INVALIDATE | RDW_ALLCHILDREN);
  EXPECT_EQ(down_glyph(), GetSysColor(COLOR_BTNTEXT));
  EXPECT_EQ(pixel(bar_.left + 4, bar_.bottom - arrow_ - 4), GetSysColor(COLOR_SCROLLBAR));

  // an erase of the parent that runs over a child's frame brings the frame back with the child
  dc = GetDC(frame_);
  FillRect(dc, &all, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));
  ReleaseDC(frame_, dc);
  RedrawWindow(frame_, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN | RDW_UPDATENOW);
  EXPECT_EQ(down_glyph(), GetSysColor(COLOR_BTNTEXT));
}
