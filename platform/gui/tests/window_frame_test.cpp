// The non-client area: metrics, hit testing, caption drag and frame size loops, scroll bars,
// and painting.
#include "wnd_fixture.h"

#include "plat/wnd_system.h"

#include <cairo.h>

#include <climits>
#include <cstdint>
#include <mutex>
#include <thread>

using namespace wnd_test;
using strings = std::vector<std::string>;

namespace {

// Shares the set-up of window_test and adds no state of its own; the derived name only gives these
// tests a suite of their own.
class frame_test : public window_test {};

// Works backwards from a wanted client area: AdjustWindowRectEx turns 200x100 into an outer
// rectangle for each style pair, a window is created at that outer size, and the client area it
// reports must be 200x100 again. The two calculations have to agree on the border and caption of
// each style.
TEST_F(frame_test, adjusted_rectangles_match_the_client_area_the_system_computes) {
  struct case_t {
    DWORD style, ex_style;
  } cases[] = {
      {WS_OVERLAPPEDWINDOW, 0},
      {WS_POPUP | WS_CAPTION | WS_SYSMENU, WS_EX_DLGMODALFRAME},
      {WS_POPUP | WS_CAPTION | WS_THICKFRAME, WS_EX_TOOLWINDOW},
      {WS_POPUP | WS_BORDER, WS_EX_CLIENTEDGE},
      {WS_POPUP, 0},
  };
  for (auto& c : cases) {
    RECT r{0, 0, 200, 100};
    // The rectangle grows outwards from a client area at 0,0, so left and top come out zero or
    // negative. With a border of 4 pixels, say, r.left is -4, the outer width is 208, and the
    // client area starts at 50 - (-4) = 54 on the screen.
    AdjustWindowRectEx(&r, c.style, FALSE, c.ex_style);
    HWND h = CreateWindowExA(c.ex_style, "test_wnd", "", c.style, 50, 60, r.right - r.left, r.bottom - r.top,
                             nullptr, nullptr, nullptr, nullptr);
    RECT client;
    GetClientRect(h, &client);
    EXPECT_EQ(client.right, 200) << std::hex << c.style;
    EXPECT_EQ(client.bottom, 100) << std::hex << c.style;
    POINT origin{0, 0};
    ClientToScreen(h, &origin);
    EXPECT_EQ(origin.x, 50 - r.left);
    EXPECT_EQ(origin.y, 60 - r.top);
    DestroyWindow(h);
  }
}

// Coordinates travel as 16-bit halves in messages such as WM_MOVE and WM_SIZE, so positions are
// held to -32768..32767 and sizes to at most 32767, both when a window is created and when it is
// moved later.
TEST_F(frame_test, positions_and_sizes_out_of_range_are_clamped) {
  // An x with CW_USEDEFAULT as y keeps y as given (INT_MIN): the frame arithmetic must not overflow.
  HWND h = CreateWindowExA(0, "test_wnd", "", WS_OVERLAPPEDWINDOW, 8, CW_USEDEFAULT, INT_MAX, INT_MAX, nullptr,
                           nullptr, nullptr, nullptr);
  ASSERT_NE(h, nullptr);
  RECT r;
  GetWindowRect(h, &r);
  EXPECT_EQ(r.left, 8);
  // INT_MIN lands on the lowest 16-bit value, while the x of 8 beside it stays as given: each
  // coordinate is clamped by itself.
  EXPECT_EQ(r.top, -32768);
  EXPECT_LE(r.right - r.left, 32767);
  // Takes each limit the other way round: the lowest x, the highest y, the largest width and a
  // negative height. The call must still succeed, with the position clamped to the two ends of the
  // range.
  ASSERT_TRUE(SetWindowPos(h, nullptr, INT_MIN, INT_MAX, INT_MAX, -5, SWP_NOZORDER));
  GetWindowRect(h, &r);
  EXPECT_EQ(r.left, -32768);
  EXPECT_EQ(r.top, 32767);
  EXPECT_LE(r.right - r.left, 32767);
  DestroyWindow(h);
}

// The points are screen coordinates, and the window covers 100,100 up to but not including
// 400,300. One point is taken for each area asked about, and one outside the window altogether.
TEST_F(frame_test, hit_testing_finds_caption_close_box_edges_and_corners) {
  HWND h = top("t", WS_OVERLAPPEDWINDOW | WS_VISIBLE, {100, 100, 400, 300});
  auto hit = [&](int x, int y) { return SendMessageA(h, WM_NCHITTEST, 0, MAKELPARAM(x, y)); };
  EXPECT_EQ(hit(200, 110), HTCAPTION);
  EXPECT_EQ(hit(390, 110), HTCLOSE);
  EXPECT_EQ(hit(101, 200), HTLEFT);
  // The right edge is exclusive, so x = 399 is the last column of the window and 398 lies in its
  // sizing border. The same holds for y = 298 against the bottom at 300.
  EXPECT_EQ(hit(398, 200), HTRIGHT);
  EXPECT_EQ(hit(200, 101), HTTOP);
  EXPECT_EQ(hit(200, 298), HTBOTTOM);
  EXPECT_EQ(hit(398, 298), HTBOTTOMRIGHT);
  // Both coordinates are within a border here, and the corner code must win over HTLEFT and HTTOP,
  // which the same x or y gives further along the edges.
  EXPECT_EQ(hit(101, 101), HTTOPLEFT);
  EXPECT_EQ(hit(200, 200), HTCLIENT);
  EXPECT_EQ(hit(50, 50), HTNOWHERE);
}

// The press on the caption starts a loop that runs until the button is released. The moves and the
// release are therefore handed to when_idle, so that they arrive inside that loop one step at a
// time.
TEST_F(frame_test, a_caption_drag_moves_the_window_through_wm_moving) {
  HWND h = top("t", WS_OVERLAPPEDWINDOW | WS_VISIBLE, {100, 100, 400, 300});
  std::vector<RECT> moving;
  std::vector<UINT> loop;
  // Only records: returning nullopt leaves the message to its usual handling, which a drag needs
  // to go on. The rectangle is copied at once because the lParam points at storage that belongs to
  // the sender.
  handlers()[h] = [&](HWND, UINT m, WPARAM, LPARAM l) -> std::optional<LRESULT> {
    if (m == WM_MOVING) moving.push_back(*reinterpret_cast<RECT*>(l));
    if (m == WM_ENTERSIZEMOVE || m == WM_EXITSIZEMOVE) loop.push_back(m);
    return std::nullopt;
  };
  kit.screen_down({150, 110});
  kit.when_idle([&] { kit.screen_move({180, 130}); });
  kit.when_idle([&] { kit.screen_move({200, 140}); });
  kit.when_idle([&] { kit.screen_up({200, 140}); });
  kit.pump_until_idle();
  // Two moves and the release make three: the release is handled as a last position as well, even
  // where it repeats the point of the move before it.
  ASSERT_EQ(moving.size(), 3u);
  // The pointer went from 150,110 to 180,130, so the whole rectangle shifts by 30 and 20. The
  // second move is measured from the press too, not from the first move: 200,140 gives 50 and 30.
  EXPECT_TRUE(EqualRect(&moving[0], &(const RECT&)RECT{130, 120, 430, 320}));
  EXPECT_TRUE(EqualRect(&moving[1], &(const RECT&)RECT{150, 130, 450, 330}));
  RECT r;
  GetWindowRect(h, &r);
  EXPECT_TRUE(EqualRect(&r, &(const RECT&)RECT{150, 130, 450, 330}));
  // The two loop messages come once each and in this order, however many moves lie between them.
  // The mouse capture held for the loop must be given up by its end, or later clicks would still
  // go to this window.
  EXPECT_EQ(loop, (std::vector<UINT>{WM_ENTERSIZEMOVE, WM_EXITSIZEMOVE}));
  EXPECT_EQ(GetCapture(), nullptr);
}

// WM_SIZING carries the proposed rectangle, which the window may change before it is applied. The
// recorded rectangles are copies made before the handler's change, so they show what was offered;
// GetWindowRect shows what came of it.
TEST_F(frame_test, a_frame_size_offers_each_rectangle_through_wm_sizing_and_applies_the_answer) {
  HWND h = top("t", WS_OVERLAPPEDWINDOW | WS_VISIBLE, {100, 100, 400, 300});
  std::vector<std::pair<WPARAM, RECT>> sizing;
  handlers()[h] = [&](HWND, UINT m, WPARAM w, LPARAM l) -> std::optional<LRESULT> {
    if (m == WM_SIZING) {
      auto* r = reinterpret_cast<RECT*>(l);
      sizing.push_back({w, *r});
      // Integer division drops the remainder: an offered width of 332 becomes 332 / 50 * 50 = 300.
      // Only the right edge moves, which suits a drag by the bottom-right corner, where the left
      // edge stays put.
      r->right = r->left + (r->right - r->left) / 50 * 50;  // snaps the width to whole cells
      // TRUE says the message was handled and the rectangle may have been altered.
      return TRUE;
    }
    return std::nullopt;
  };
  kit.screen_down({398, 298});  // bottom-right corner
  kit.when_idle([&] { kit.screen_move({430, 330}); });
  kit.when_idle([&] { kit.screen_move({120, 110}); });  // far too small: held at the minimum
  kit.when_idle([&] { kit.screen_up({120, 110}); });
  kit.pump_until_idle();
  ASSERT_EQ(sizing.size(), 3u);
  EXPECT_EQ(sizing[0].first, static_cast<WPARAM>(WMSZ_BOTTOMRIGHT));
  // From 398,298 to 430,330 the pointer moved 32 each way, so the right and bottom edges go from
  // 400 and 300 to 432 and 332 while the top-left corner stays.
  EXPECT_TRUE(EqualRect(&sizing[0].second, &(const RECT&)RECT{100, 100, 432, 332}));
  // Following the pointer would put the corner at 122,112. The minimum size of 112x27 is applied
  // before the offer is made, so the handler already sees 212,127.
  EXPECT_TRUE(EqualRect(&sizing[1].second, &(const RECT&)RECT{100, 100, 212, 127}));
  RECT r;
  GetWindowRect(h, &r);
  // The handler cut the offered 112 to 100, which is below the minimum width, so the limit has to
  // be applied once more after its answer. Checking it only before the offer would leave a window
  // 100 wide.
  EXPECT_TRUE(EqualRect(&r, &(const RECT&)RECT{100, 100, 212, 127}));  // the minimum beats the snap
  // The window is now 112x27, so its bottom-right corner has moved and the next drag has to start
  // from there. Going from 211 to 440 adds 229 to the width of 112, which makes 341.
  kit.screen_down({211, 126});
  kit.when_idle([&] { kit.screen_move({440, 126}); });
  kit.when_idle([&] { kit.screen_up({440, 126}); });
  kit.pump_until_idle();
  GetWindowRect(h, &r);
  EXPECT_TRUE(EqualRect(&r, &(const RECT&)RECT{100, 100, 400, 127}));  // 341 wide, snapped to 300
}

// No release is queued: Escape alone has to end the loop and undo the move. Without the undo the
// window would stay at 200,240, having moved by 100 and 140.
TEST_F(frame_test, escape_puts_a_dragged_window_back) {
  HWND h = top("t", WS_OVERLAPPEDWINDOW | WS_VISIBLE, {100, 100, 400, 300});
  // Keys go to the window with the focus, so the window takes it before the drag begins.
  SetFocus(h);
  kit.screen_down({150, 110});
  kit.when_idle([&] { kit.screen_move({250, 250}); });
  kit.when_idle([&] { kit.press(VK_ESCAPE); });
  kit.pump_until_idle();
  RECT r;
  GetWindowRect(h, &r);
  EXPECT_TRUE(EqualRect(&r, &(const RECT&)RECT{100, 100, 400, 300}));
}

// A child's position is kept relative to its parent's client area, while the pointer moves in
// screen coordinates. A drag that mixed the two up would shift the child by the parent's caption
// and border on its first move.
TEST_F(frame_test, child_windows_with_captions_are_dragged_in_their_parent) {
  HWND frame = top("f", WS_OVERLAPPEDWINDOW | WS_VISIBLE, {0, 0, 600, 500});
  HWND floater = child(frame, 1, {50, 50, 250, 200}, WS_CHILD | WS_VISIBLE | WS_CAPTION | WS_THICKFRAME);
  // The point is 50 to the right of and 5 below the floater's corner, given in the frame's client
  // area and then turned into a screen point for the input.
  POINT caption{100, 55};
  ClientToScreen(frame, &caption);
  kit.screen_down(caption);
  kit.when_idle([&] { kit.screen_move({caption.x + 30, caption.y + 20}); });
  kit.when_idle([&] { kit.screen_up({caption.x + 30, caption.y + 20}); });
  kit.pump_until_idle();
  RECT r;
  GetWindowRect(floater, &r);
  POINT p{r.left, r.top};
  // GetWindowRect answers in screen coordinates, so the corner is taken back into the frame's
  // client area to compare it: 50 + 30 = 80 and 50 + 20 = 70.
  ScreenToClient(frame, &p);
  EXPECT_EQ(p.x, 80);
  EXPECT_EQ(p.y, 70);
}

// A bar comes and goes with the need for it: setting a range larger than the page adds WS_VSCROLL
// and narrows the client area, and a page that covers the range takes both back. Each change sends
// one WM_SIZE.
TEST_F(frame_test, scroll_bars_clamp_and_showing_one_resizes_the_client_at_once) {
  HWND h = top("t", WS_OVERLAPPEDWINDOW | WS_VISIBLE, {0, 0, 300, 200});
  RECT before;
  GetClientRect(h, &before);
  std::vector<LPARAM> sizes;
  handlers()[h] = [&](HWND, UINT m, WPARAM, LPARAM l) -> std::optional<LRESULT> {
    if (m == WM_SIZE) sizes.push_back(l);
    return std::nullopt;
  };
  SCROLLINFO si{sizeof si, SIF_RANGE | SIF_PAGE | SIF_POS, 0, 99, 10, 200, 0};
  // The position asked for is 200, but the last one that still shows a full page is 99 - 10 + 1 =
  // 90. The return value is the position after clamping, not the one given.
  EXPECT_EQ(SetScrollInfo(h, SB_VERT, &si, TRUE), 90);  // max - page + 1
  ASSERT_EQ(sizes.size(), 1u);  // sent while SetScrollInfo runs
  EXPECT_EQ(LOWORD(sizes[0]), before.right - GetSystemMetrics(SM_CXVSCROLL));
  EXPECT_TRUE(GetWindowLongA(h, GWL_STYLE) & WS_VSCROLL);
  SCROLLINFO got{sizeof got, SIF_ALL, 0, 0, 0, 0, 0};
  ASSERT_TRUE(GetScrollInfo(h, SB_VERT, &got));
  EXPECT_EQ(got.nMax, 99);
  EXPECT_EQ(got.nPage, 10u);
  EXPECT_EQ(got.nPos, 90);
  si = SCROLLINFO{sizeof si, SIF_PAGE, 0, 0, 100, 0, 0};  // everything fits: the bar goes
  // Only the page is set, so the range of 0 to 99 from before still counts. A page of 100 leaves
  // 99 - 100 + 1 = 0 positions to scroll to, and the client area gets its full width back.
  SetScrollInfo(h, SB_VERT, &si, TRUE);
  EXPECT_FALSE(GetWindowLongA(h, GWL_STYLE) & WS_VSCROLL);
  EXPECT_EQ(sizes.size(), 2u);
  EXPECT_EQ(LOWORD(sizes[1]), before.right);
}

// A window whose only non-client part is a scroll bar has no border to outline: its bar drawn
// anew, after its client area, leaves that area's edges as the window painted them.
TEST_F(frame_test, a_bar_drawn_anew_leaves_the_client_area_of_a_borderless_window_alone) {
  HWND h = top("t", WS_OVERLAPPEDWINDOW | WS_VISIBLE, {0, 0, 300, 200});
  WNDCLASSA wc{};
  wc.lpfnWndProc = DefWindowProcA;
  // A class background may be a system colour index plus one in place of a brush handle; the one
  // added keeps index 0 apart from a null brush.
  wc.hbrBackground = reinterpret_cast<HBRUSH>(static_cast<std::intptr_t>(COLOR_WINDOW + 1));
  wc.lpszClassName = "white_with_bar";
  ASSERT_NE(RegisterClassA(&wc), 0);
  HWND list = CreateWindowExA(0, "white_with_bar", "", WS_CHILD | WS_VISIBLE, 10, 10, 200, 100, h, nullptr, nullptr,
                              nullptr);
  SCROLLINFO si{sizeof si, SIF_RANGE | SIF_PAGE | SIF_POS, 0, 99, 10, 0, 0};
  // The window was created without WS_VSCROLL, so this call adds the bar. The pump after it lets
  // the client area be painted before the bar is drawn a second time.
  SetScrollInfo(list, SB_VERT, &si, TRUE);
  ASSERT_TRUE(GetWindowLongA(list, GWL_STYLE) & WS_VSCROLL);
  kit.pump_until_idle();
  // Redraws the bar alone, with the client area already painted. Whatever that drawing leaves
  // outside the bar stays in the store for the pixel checks below.
  SetScrollPos(list, SB_VERT, 40, TRUE);
  kit.pump_until_idle();
  cairo_surface_t* store = plat::wnd::backing_store(h);
  cairo_surface_flush(store);
  RECT client{}, top_rect{};
  GetClientRect(list, &client);
  GetWindowRect(h, &top_rect);
  // One point at the corner and one each on the left, top and bottom edges of the client area. The
  // bottom is exclusive, so its last row is client.bottom - 1.
  for (const POINT edge : {POINT{0, 0}, POINT{0, 50}, POINT{100, 0}, POINT{100, client.bottom - 1}}) {
    POINT at = edge;
    ClientToScreen(list, &at);
    // The store covers the whole top-level window, frame included, so a screen point is made
    // relative to the window rectangle and not to its client area. Rows are stride bytes apart and
    // pixels 4 bytes, with blue first in memory on a little-endian machine, hence the order 2, 1,
    // 0.
    const auto* p = cairo_image_surface_get_data(store) + (at.y - top_rect.top) * cairo_image_surface_get_stride(store) +
                    4 * (at.x - top_rect.left);
    EXPECT_EQ(static_cast<COLORREF>(RGB(p[2], p[1], p[0])), GetSysColor(COLOR_WINDOW)) << edge.x << "," << edge.y;
  }
}

// Non-client clicks on a bar reach the window as WM_VSCROLL codes. The handler never sets a
// position, so the thumb stays at the top throughout, and the later steps can rely on where it is.
TEST_F(frame_test, clicking_a_scroll_bar_sends_the_scroll_codes) {
  HWND h = top("t", WS_OVERLAPPEDWINDOW | WS_VISIBLE, {0, 0, 300, 300});
  SCROLLINFO si{sizeof si, SIF_RANGE | SIF_PAGE | SIF_POS, 0, 99, 10, 0, 0};
  SetScrollInfo(h, SB_VERT, &si, TRUE);
  std::vector<WORD> codes;
  handlers()[h] = [&](HWND, UINT m, WPARAM w, LPARAM) -> std::optional<LRESULT> {
    if (m == WM_VSCROLL) codes.push_back(LOWORD(w));
    return std::nullopt;
  };
  RECT client;
  GetClientRect(h, &client);
  // The bar lies outside the client area, to its right, so x is past client.right. ClientToScreen
  // accepts such points, since it only adds an offset.
  POINT bar{client.right + 5, 3};  // the up arrow
  ClientToScreen(h, &bar);
  kit.screen_down(bar);
  kit.screen_up(bar);
  // The bottom arrow takes the last 17 pixels, so 30 above the end is in the track. With the thumb
  // at the top this is below it and pages down.
  POINT below{client.right + 5, client.bottom - 30};  // the track under the thumb
  ClientToScreen(h, &below);
  kit.screen_down(below);
  kit.screen_up(below);
  kit.pump_until_idle();
  // Each press sends its own code, and each release sends SB_ENDSCROLL.
  EXPECT_EQ(codes, (std::vector<WORD>{SB_LINEUP, SB_ENDSCROLL, SB_PAGEDOWN, SB_ENDSCROLL}));

  // Dragging the thumb: track positions while it moves, the final position when released.
  std::vector<std::pair<WORD, WORD>> drag;
  handlers()[h] = [&](HWND, UINT m, WPARAM w, LPARAM) -> std::optional<LRESULT> {
    if (m == WM_VSCROLL) drag.push_back({LOWORD(w), HIWORD(w)});
    return std::nullopt;
  };
  // The up arrow is 17 high and the thumb starts right below it at position 0, so this point is 5
  // pixels into the thumb.
  POINT thumb{client.right + 5, 17 + 5};
  ClientToScreen(h, &thumb);
  // The thumb takes the page's share of the range: 10 of 100. For a client area 274 high the track
  // is 240, the thumb 24 and the free track 216, so a move of 108 pixels is half of it and gives
  // half of the largest position, 90 / 2 = 45.
  const int track = client.bottom - 2 * 17, thumb_len = track * 10 / 100;
  const int pixels = (track - thumb_len) / 2;  // half-way along the free track
  kit.screen_down(thumb);
  kit.when_idle([&] { kit.screen_move({thumb.x, thumb.y + pixels}); });
  kit.when_idle([&] { kit.screen_up({thumb.x, thumb.y + pixels}); });
  kit.pump_until_idle();
  // The position is in the high word for the two thumb codes. SB_ENDSCROLL carries none, so its
  // high word is 0.
  std::vector<std::pair<WORD, WORD>> expected = {{SB_THUMBTRACK, 45}, {SB_THUMBPOSITION, 45}, {SB_ENDSCROLL, 0}};
  EXPECT_EQ(drag, expected);
  SCROLLINFO tracked{sizeof tracked, SIF_TRACKPOS, 0, 0, 0, 0, 0};
  GetScrollInfo(h, SB_VERT, &tracked);
  // The tracked position is a value of its own beside nPos: the handler never applied it, and it
  // can still be read after the release.
  EXPECT_EQ(tracked.nTrackPos, 45);
}

// Invalidating only gathers areas; the paint comes when the queue is empty or UpdateWindow asks
// for it. The test follows one window through gathering, immediate painting, validation without
// painting, and hiding.
TEST_F(frame_test, invalid_areas_become_one_paint_with_erase_and_update_window_paints_now) {
  HWND h = top("t", WS_OVERLAPPEDWINDOW | WS_VISIBLE, {0, 0, 300, 300});
  kit.pump_until_idle();
  std::vector<std::string> seen;
  RECT painted{};
  handlers()[h] = [&](HWND w, UINT m, WPARAM, LPARAM) -> std::optional<LRESULT> {
    if (m == WM_PAINT) {
      PAINTSTRUCT ps;
      // BeginPaint sends WM_ERASEBKGND if an erase is pending, and it validates the area.
      // Recording the paint after it is what puts the erase first in the list; without this call
      // the area would stay invalid and WM_PAINT would come again.
      BeginPaint(w, &ps);
      painted = ps.rcPaint;
      seen.push_back("paint");
      EndPaint(w, &ps);
      return 0;
    }
    if (m == WM_ERASEBKGND) seen.push_back("erase");
    if (m == WM_NCPAINT) seen.push_back("ncpaint");
    return std::nullopt;
  };
  RECT a{10, 10, 20, 20}, b{30, 5, 40, 15};
  InvalidateRect(h, &a, TRUE);
  InvalidateRect(h, &b, FALSE);
  EXPECT_TRUE(seen.empty());  // nothing until the queue runs empty
  kit.pump_until_idle();
  // One of the two areas asked for an erase, and that is enough for the single paint. No
  // WM_NCPAINT appears, since only client areas were invalidated.
  EXPECT_EQ(seen, (strings{"erase", "paint"}));
  // rcPaint is the box around both areas: the left, 10, and the bottom, 20, come from a, the top,
  // 5, and the right, 40, from b.
  EXPECT_TRUE(EqualRect(&painted, &(const RECT&)RECT{10, 5, 40, 20}));
  seen.clear();
  InvalidateRect(h, nullptr, FALSE);
  UpdateWindow(h);
  // Read without pumping, so the paint must have been sent from within UpdateWindow. The
  // invalidation passed FALSE, so no erase goes with it.
  EXPECT_EQ(seen, (strings{"paint"}));
  // A DC taken with DCX_VALIDATE alone (to copy the window's picture) leaves the paint waiting;
  // with DCX_INTERSECTUPDATE too it validates, as BeginPaint does.
  seen.clear();
  RECT pending{};
  InvalidateRect(h, &a, FALSE);
  ReleaseDC(h, GetDCEx(h, nullptr, DCX_CACHE | DCX_VALIDATE));
  EXPECT_TRUE(GetUpdateRect(h, &pending, FALSE));
  kit.pump_until_idle();
  EXPECT_EQ(seen, (strings{"paint"}));
  seen.clear();
  InvalidateRect(h, &a, FALSE);
  ReleaseDC(h, GetDCEx(h, nullptr, DCX_CACHE | DCX_VALIDATE | DCX_INTERSECTUPDATE));
  EXPECT_FALSE(GetUpdateRect(h, &pending, FALSE));
  kit.pump_until_idle();
  EXPECT_TRUE(seen.empty());
  ShowWindow(h, SW_HIDE);
  InvalidateRect(h, nullptr, TRUE);
  kit.pump_until_idle();
  EXPECT_TRUE(seen.empty());  // hidden windows are not painted
}

// Follows one backing store through the active caption, class backgrounds, a nested child, a
// clipped repaint and the loss of activation, then saves it and compares pictures. The store is
// the size of the whole window, 300 wide, not of its client area.
TEST_F(frame_test, children_share_the_top_level_backing_store_and_captions_show_activation) {
  HWND h = top("t", WS_OVERLAPPEDWINDOW | WS_VISIBLE, {0, 0, 300, 200});
  kit.pump_until_idle();
  cairo_surface_t* store = plat::wnd::backing_store(h);
  ASSERT_NE(store, nullptr);
  EXPECT_EQ(cairo_image_surface_get_format(store), CAIRO_FORMAT_RGB24);
  EXPECT_EQ(cairo_image_surface_get_width(store), 300);
  auto pixel = [&](int x, int y) {
    // Cairo may hold drawing back, so the surface is flushed each time before its bytes are read
    // directly.
    cairo_surface_flush(store);
    auto* p = cairo_image_surface_get_data(store) + y * cairo_image_surface_get_stride(store) + 4 * x;
    return static_cast<COLORREF>(RGB(p[2], p[1], p[0]));
  };
  EXPECT_EQ(pixel(100, 10), GetSysColor(COLOR_ACTIVECAPTION));
  // The class background erases the client area; a child draws into the same store.
  WNDCLASSA wc{};
  wc.lpfnWndProc = DefWindowProcA;
  wc.hbrBackground = reinterpret_cast<HBRUSH>(static_cast<std::intptr_t>(COLOR_WINDOW + 1));
  wc.lpszClassName = "white";
  ASSERT_NE(RegisterClassA(&wc), 0);
  wc.hbrBackground = reinterpret_cast<HBRUSH>(static_cast<std::intptr_t>(COLOR_INFOBK + 1));
  wc.lpszClassName = "yellow";
  ASSERT_NE(RegisterClassA(&wc), 0);
  HWND page = CreateWindowExA(0, "white", "", WS_CHILD | WS_VISIBLE, 0, 0, 200, 100, h, nullptr, nullptr, nullptr);
  CreateWindowExA(0, "yellow", "", WS_CHILD | WS_VISIBLE, 10, 10, 20, 20, page, nullptr, nullptr, nullptr);
  kit.pump_until_idle();
  POINT o{0, 0};
  ClientToScreen(page, &o);
  RECT wr;
  GetWindowRect(h, &wr);
  // The yellow child covers 10 to 30 of the page each way, so an offset of 5 shows the page's own
  // white and an offset of 15 the child.
  EXPECT_EQ(pixel(o.x - wr.left + 5, o.y - wr.top + 5), GetSysColor(COLOR_WINDOW));
  EXPECT_EQ(pixel(o.x - wr.left + 15, o.y - wr.top + 15), GetSysColor(COLOR_INFOBK));
  // A clipping parent repainted alone must not leave its background over its children.
  SetWindowLongA(page, GWL_STYLE, GetWindowLongA(page, GWL_STYLE) | WS_CLIPCHILDREN);
  InvalidateRect(page, nullptr, TRUE);
  kit.pump_until_idle();
  EXPECT_EQ(pixel(o.x - wr.left + 15, o.y - wr.top + 15), GetSysColor(COLOR_INFOBK));
  // Showing a second top-level window takes the activation away from the first, whose caption has
  // to be redrawn in the inactive colour.
  HWND other = top("o", WS_OVERLAPPEDWINDOW | WS_VISIBLE, {500, 500, 700, 700});
  kit.pump_until_idle();
  EXPECT_EQ(pixel(100, 10), GetSysColor(COLOR_INACTIVECAPTION));
  // A snapshot holds what the store holds, and a comparison counts each pixel changed beyond the
  // tolerance.
  const std::string png = kit.folder() + "/t.png", changed = kit.folder() + "/changed.png";
  ASSERT_TRUE(plat::testkit::snapshot(h, png));
  cairo_surface_t* loaded = cairo_image_surface_create_from_png(png.c_str());
  ASSERT_EQ(cairo_surface_status(loaded), CAIRO_STATUS_SUCCESS);
  EXPECT_EQ(cairo_image_surface_get_width(loaded), wr.right - wr.left);
  EXPECT_EQ(cairo_image_surface_get_height(loaded), wr.bottom - wr.top);
  // A copy to change: the loaded surface keeps its PNG bytes attached and may not be written.
  cairo_surface_t* picture = cairo_image_surface_create(CAIRO_FORMAT_RGB24, cairo_image_surface_get_width(loaded),
                                                        cairo_image_surface_get_height(loaded));
  cairo_t* cr = cairo_create(picture);
  cairo_set_source_surface(cr, loaded, 0, 0);
  cairo_paint(cr);
  cairo_destroy(cr);
  cairo_surface_destroy(loaded);
  cairo_surface_flush(picture);
  auto* data = cairo_image_surface_get_data(picture);
  const int stride = cairo_image_surface_get_stride(picture);
  auto at = [&](int x, int y) { return reinterpret_cast<std::uint32_t*>(data + y * stride) + x; };
  // A COLORREF has red in its lowest byte, while a cairo pixel has red in bits 16 to 23, so the
  // channels are put in the other order before comparing. The mask at the comparisons drops the
  // pixel's unused top byte.
  auto rgb = [](COLORREF c) { return static_cast<std::uint32_t>(GetRValue(c) << 16 | GetGValue(c) << 8 | GetBValue(c)); };
  EXPECT_EQ(*at(100, 10) & 0xFFFFFF, rgb(GetSysColor(COLOR_INACTIVECAPTION)));
  EXPECT_EQ(*at(o.x - wr.left + 15, o.y - wr.top + 15) & 0xFFFFFF, rgb(GetSysColor(COLOR_INFOBK)));
  *at(o.x - wr.left + 5, o.y - wr.top + 5) ^= 0x10;  // one channel moved by 16
  *at(1, 1) ^= 0x03;                                 // one moved by 3
  // The pixels were changed behind cairo's back, so it must be told before it reads the surface to
  // write the PNG.
  cairo_surface_mark_dirty(picture);
  ASSERT_EQ(cairo_surface_write_to_png(picture, changed.c_str()), CAIRO_STATUS_SUCCESS);
  cairo_surface_destroy(picture);
  // A pixel counts only if it differs by more than the tolerance. At 0 both changed pixels count,
  // at 3 only the one moved by 16, and at 16 neither, because a difference equal to the tolerance
  // is accepted.
  for (const auto& [tolerance, differing] : {std::pair{0, 2L}, {3, 1L}, {16, 0L}}) {
    EXPECT_EQ(plat::testkit::compare_png(changed, png, tolerance).differing(), differing) << tolerance;
  }
  DestroyWindow(other);
}

// The presenter is set before the window is created so that it hears of the first showing. It is a
// local object held by pointer, so it has to be taken out again before the test returns.
TEST_F(frame_test, a_presenter_hears_of_top_level_windows_and_what_was_painted) {
  struct recorder_t : plat::wnd::presenter_if {
    strings calls;
    void window_shown(HWND) override { calls.push_back("shown"); }
    void window_hidden(HWND) override { calls.push_back("hidden"); }
    void window_moved(HWND) override { calls.push_back("moved"); }
    void present(HWND, const RECT& r) override {
      calls.push_back("present " + std::to_string(r.right - r.left) + "x" + std::to_string(r.bottom - r.top));
    }
  } recorder;
  plat::wnd::set_presenter(&recorder);
  HWND h = top("t", WS_POPUP | WS_VISIBLE, {0, 0, 50, 40});
  kit.pump_until_idle();
  // The window keeps its size and moves with its picture, so the presenter hears "moved" and needs
  // no new pixels.
  MoveWindow(h, 10, 10, 50, 40, TRUE);
  HDC dc = GetDC(h);
  PatBlt(dc, 0, 0, 50, 40, WHITENESS);
  ReleaseDC(h, dc);
  kit.pump_until_idle();
  dc = GetDC(h);  // taken to measure, or as a memory context's reference: nothing drawn, nothing sent
  SIZE extent{};
  GetTextExtentPoint32A(dc, "text", 4, &extent);
  ReleaseDC(h, dc);
  kit.pump_until_idle();
  ShowWindow(h, SW_HIDE);
  plat::wnd::set_presenter(nullptr);
  // Shown whole as it was drawn when shown (frame and background; its paint draws nothing more);
  // a move draws nothing anew, and a drawing outside any message shows with the next cycle.
  EXPECT_EQ(recorder.calls, (strings{"shown", "moved", "present 50x40", "hidden"}));
}

// What a paint cycle drew reaches the presenter once, as the areas drawn: a run of paints after
// them all, a layout done while one message is handled once that message has been handled, one
// the program's own code does outside any message with the next cycle.
TEST_F(frame_test, a_paint_cycle_presents_the_areas_drawn_once) {
  struct recorder_t : plat::wnd::presenter_if {
    strings calls;
    void window_shown(HWND) override {}
    void window_hidden(HWND) override {}
    void window_moved(HWND) override {}
    void present(HWND, const RECT& r) override {
      calls.push_back("present " + std::to_string(r.left) + "," + std::to_string(r.top) + " " +
                      std::to_string(r.right - r.left) + "x" + std::to_string(r.bottom - r.top));
    }
  } recorder;
  plat::wnd::set_presenter(&recorder);
  // Windows with a background, which their erase draws.
  WNDCLASSEXA filled{};
  filled.cbSize = sizeof filled;
  filled.lpfnWndProc = test_proc;
  filled.cbWndExtra = 16;
  filled.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
  filled.lpszClassName = "test_filled";
  ASSERT_NE(RegisterClassExA(&filled), 0);
  HWND h = top("t", WS_POPUP | WS_VISIBLE, {0, 0, 300, 200}, "test_filled");
  HWND a = child(h, 1, {10, 10, 110, 60}, WS_CHILD | WS_VISIBLE, "test_filled");
  HWND b = child(h, 2, {150, 10, 250, 60}, WS_CHILD | WS_VISIBLE, "test_filled");
  // Both children log their paint in the same list as the presenter's calls, so the list shows the
  // order of the two. The handle is captured by value because the loop variable changes with each
  // turn.
  for (HWND c : {a, b})
    handlers()[c] = [&, c](HWND, UINT m, WPARAM, LPARAM) -> std::optional<LRESULT> {
      if (m != WM_PAINT) return std::nullopt;
      recorder.calls.push_back(c == a ? "paint a" : "paint b");
      PAINTSTRUCT ps{};
      HDC dc = BeginPaint(c, &ps);
      PatBlt(dc, ps.rcPaint.left, ps.rcPaint.top, ps.rcPaint.right - ps.rcPaint.left,
             ps.rcPaint.bottom - ps.rcPaint.top, BLACKNESS);
      EndPaint(c, &ps);
      return 0;
    };
  // Stands for a program that lays out its windows while handling a message. "laid out" is
  // recorded last, so a present that came from within either MoveWindow would stand before it in
  // the list.
  handlers()[h] = [&](HWND, UINT m, WPARAM, LPARAM) -> std::optional<LRESULT> {
    if (m != WM_APP) return std::nullopt;
    MoveWindow(a, 20, 80, 100, 50, TRUE);
    MoveWindow(b, 160, 80, 100, 50, TRUE);
    recorder.calls.push_back("laid out");
    return 0;
  };
  kit.pump_until_idle();
  const RECT corner{5, 5, 15, 15};
  struct case_t {
    const char* what;
    std::function<void()> act;
    strings expected;
  } cases[] = {
      {"a small area", [&] { InvalidateRect(a, &corner, FALSE); }, {"paint a", "present 15,15 10x10"}},
      {"two windows",
       [&] {
         InvalidateRect(a, nullptr, FALSE);
         InvalidateRect(b, nullptr, FALSE);
       },
       {"paint a", "paint b", "present 10,10 100x50", "present 150,10 100x50"}},
  };
  for (const auto& c : cases) {
    recorder.calls.clear();
    c.act();
    kit.pump_until_idle();
    EXPECT_EQ(recorder.calls, c.expected) << c.what;
  }
  recorder.calls.clear();
  PostMessageA(h, WM_APP, 0, 0);
  kit.pump_until_idle();
  ASSERT_FALSE(recorder.calls.empty());
  EXPECT_EQ(recorder.calls.front(), "laid out") << "presented while the layout was under way";
  // rfind with position 0 can match only at the start, so this asks whether the entry begins with
  // "present".
  EXPECT_NE(recorder.calls.at(1).rfind("present", 0), std::string::npos) << "the layout was never presented";

  recorder.calls.clear();
  // Sent from the test itself, the message is handled without a message loop around it. The end of
  // that handler must not present either, as the SetWindowPos after it belongs to the same layout.
  SendMessageA(h, WM_APP, 0, 0);
  SetWindowPos(a, nullptr, 10, 10, 100, 50, SWP_NOZORDER);
  EXPECT_EQ(recorder.calls, strings{"laid out"}) << "presented while the program was laying its windows out";
  kit.pump_until_idle();
  EXPECT_GT(recorder.calls.size(), 1u) << "the layout was never presented";
  DestroyWindow(h);
  plat::wnd::set_presenter(nullptr);
}

// Only what changed is painted again: a frame change that keeps the client area where it lay (a
// pane brought to the top with SWP_FRAMECHANGED on a click, as the page viewer does) draws the
// frame alone, and a parent painting part of its area has a child paint again only the part it
// painted over.
TEST_F(frame_test, a_frame_change_and_a_parent_s_paint_repaint_only_what_they_touch) {
  // The pane fills the parent and the inner window lies at 10,10 in the pane. Only those two have
  // handlers that record, each with the area it was asked to paint.
  HWND parent = top("t", WS_POPUP | WS_VISIBLE | WS_CLIPCHILDREN, {0, 0, 300, 200});
  HWND pane = child(parent, 1, {0, 0, 300, 200}, WS_CHILD | WS_VISIBLE | WS_CLIPCHILDREN);
  HWND inner = child(pane, 2, {10, 10, 210, 110});
  std::vector<std::pair<HWND, RECT>> painted;
  for (HWND w : {pane, inner})
    handlers()[w] = [&, w](HWND, UINT m, WPARAM, LPARAM) -> std::optional<LRESULT> {
      if (m != WM_PAINT) return std::nullopt;
      PAINTSTRUCT ps{};
      BeginPaint(w, &ps);
      painted.emplace_back(w, ps.rcPaint);
      EndPaint(w, &ps);
      return 0;
    };
  kit.pump_until_idle();
  painted.clear();
  // The zeros for position and size are ignored because of SWP_NOMOVE and SWP_NOSIZE. The client
  // area stays where it was, so no WM_PAINT may follow, either for the pane or for the window
  // inside it.
  SetWindowPos(pane, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_SHOWWINDOW | SWP_FRAMECHANGED);
  kit.pump_until_idle();
  EXPECT_TRUE(painted.empty()) << painted.size() << " windows painted again for a frame change";

  painted.clear();
  const RECT corner{0, 0, 50, 50};
  InvalidateRect(pane, &corner, TRUE);
  kit.pump_until_idle();
  ASSERT_EQ(painted.size(), 2u);
  // The parent must paint before the child, or its background would cover what the child had just
  // drawn.
  EXPECT_EQ(painted[0].first, pane);
  EXPECT_TRUE(EqualRect(&painted[0].second, &corner));
  EXPECT_EQ(painted[1].first, inner);
  // The corner reaches 50,50 in the pane and the inner window starts at 10,10, so they overlap in
  // 40x40, which is 0,0 to 40,40 in the inner window's own coordinates.
  const RECT covered{0, 0, 40, 40};
  EXPECT_TRUE(EqualRect(&painted[1].second, &covered))
      << painted[1].second.left << "," << painted[1].second.top << "," << painted[1].second.right << ","
      << painted[1].second.bottom;
  DestroyWindow(parent);
}

// A presenter copies what it is told was painted, as the X11 one does: a caption drawn anew (a
// new title, activation) must reach it, or the screen keeps the old caption.
TEST_F(frame_test, a_caption_drawn_anew_reaches_the_presenter) {
  struct screen_t : plat::wnd::presenter_if {
    cairo_surface_t* image = nullptr;
    ~screen_t() override {
      if (image) cairo_surface_destroy(image);
    }
    void window_shown(HWND) override {}
    void window_hidden(HWND) override {}
    void window_moved(HWND) override {}
    void present(HWND top_level, const RECT& r) override {
      // The reference is the caller's to give back, so each path that received a store ends in
      // cairo_surface_destroy.
      cairo_surface_t* store = plat::wnd::backing_store_reference(top_level);
      if (!store) return;
      // Made once, at the size of the first store seen. The test keeps the window at that size, so
      // the copy and the store can be compared pixel by pixel.
      if (!image)
        image = cairo_image_surface_create(CAIRO_FORMAT_RGB24, cairo_image_surface_get_width(store),
                                           cairo_image_surface_get_height(store));
      cairo_surface_flush(store);
      cairo_t* cr = cairo_create(image);
      cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
      cairo_set_source_surface(cr, store, 0, 0);
      // Copies nothing but the area reported. Anything drawn in the store and not reported stays
      // old in the image, which is how stale finds it.
      cairo_rectangle(cr, r.left, r.top, r.right - r.left, r.bottom - r.top);
      cairo_fill(cr);
      cairo_destroy(cr);
      cairo_surface_destroy(store);
    }
    // Pixels of the caption band that differ between the screen and the store.
    int stale(HWND top_level) {
      cairo_surface_t* store = plat::wnd::backing_store_reference(top_level);
      cairo_surface_flush(store);
      cairo_surface_flush(image);
      int differing = 0;
      // The band is the caption's height and 4 rows more, counted from the top of the window, so
      // that the frame above the caption is included.
      const int width = cairo_image_surface_get_width(store), band = GetSystemMetrics(SM_CYCAPTION) + 4;
      for (int y = 0; y < band; ++y)
        for (int x = 0; x < width; ++x) {
          auto pixel = [&](cairo_surface_t* s) {
            return reinterpret_cast<const std::uint32_t*>(cairo_image_surface_get_data(s) +
                                                          y * cairo_image_surface_get_stride(s))[x] & 0xFFFFFF;
          };
          differing += pixel(store) != pixel(image);
        }
      cairo_surface_destroy(store);
      return differing;
    }
  } screen;
  plat::wnd::set_presenter(&screen);
  HWND h = top("First", WS_OVERLAPPEDWINDOW | WS_VISIBLE, {0, 0, 300, 120});
  kit.pump_until_idle();
  // Repaints frame, client area and children at once, so that the image starts as a full copy and
  // a later difference comes from the caption change alone.
  RedrawWindow(h, nullptr, nullptr, RDW_INVALIDATE | RDW_FRAME | RDW_UPDATENOW | RDW_ALLCHILDREN);
  kit.pump_until_idle();
  // stale reads the image without checking it, so the test must stop here if nothing was ever
  // presented.
  ASSERT_NE(screen.image, nullptr);
  EXPECT_EQ(screen.stale(h), 0);

  SetWindowTextA(h, "A second, much longer title");
  kit.pump_until_idle();
  EXPECT_EQ(screen.stale(h), 0) << "the new title is not on the screen";
  SendMessageA(h, WM_NCACTIVATE, FALSE, 0);
  kit.pump_until_idle();
  EXPECT_EQ(screen.stale(h), 0) << "the inactive caption is not on the screen";
  DestroyWindow(h);
  plat::wnd::set_presenter(nullptr);
}

// A thread presents what it drew, never what another thread drew in a message it is still
// handling.
TEST_F(frame_test, a_thread_presents_only_what_it_drew) {
  struct recorder_t : plat::wnd::presenter_if {
    // present can be called from the second thread while the first one is waiting, so the list is
    // changed and copied under a lock.
    std::mutex mutex;
    std::vector<HWND> presented;
    void window_shown(HWND) override {}
    void window_hidden(HWND) override {}
    void window_moved(HWND) override {}
    void present(HWND top_level, const RECT&) override {
      std::lock_guard lk(mutex);
      presented.push_back(top_level);
    }
  } recorder;
  plat::wnd::set_presenter(&recorder);
  HWND h = top("t", WS_POPUP | WS_VISIBLE, {0, 0, 200, 100});
  kit.pump_until_idle();
  recorder.presented.clear();
  HWND other = nullptr;
  std::vector<HWND> while_drawing;
  handlers()[h] = [&](HWND, UINT m, WPARAM, LPARAM) -> std::optional<LRESULT> {
    if (m != WM_APP) return std::nullopt;
    // Leaves h with something drawn but not yet presented, because its message is still being
    // handled while the second thread runs.
    HDC dc = GetDC(h);
    PatBlt(dc, 0, 0, 10, 10, BLACKNESS);
    ReleaseDC(h, dc);  // presented when this message has been handled
    std::thread([&] {
      other = top("other", WS_POPUP, {300, 0, 400, 100});  // hidden: activating it would wait for this thread
      HDC odc = GetDC(other);
      PatBlt(odc, 0, 0, 10, 10, BLACKNESS);
      ReleaseDC(other, odc);  // outside any message: presented with this thread's next cycle, and only this
      // Runs this thread's own message loop until it is empty, which completes a cycle for it. The
      // window is destroyed here as well, since only the thread that created a window may destroy
      // it.
      MSG m;
      while (PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE)) DispatchMessageA(&m);
      DestroyWindow(other);
    }).join();
    // join has returned, so the second thread is done and other is set. The copy shows what was
    // presented while h was still being drawn.
    std::lock_guard lk(recorder.mutex);
    while_drawing = recorder.presented;
    return 0;
  };
  PostMessageA(h, WM_APP, 0, 0);
  kit.pump_until_idle();
  EXPECT_EQ(while_drawing, std::vector<HWND>{other});
  // h follows once its handler has returned, so it comes second and appears only once.
  EXPECT_EQ(recorder.presented, (std::vector<HWND>{other, h}));
  DestroyWindow(h);
  plat::wnd::set_presenter(nullptr);
}

TEST_F(frame_test, the_window_tree_dump_shows_state) {
  HWND f = top("Main", WS_OVERLAPPEDWINDOW | WS_VISIBLE, {10, 20, 110, 120});
  HWND c = child(f, 3, {0, 0, 10, 10});
  SetFocus(c);
  std::string dump = plat::testkit::dump_windows();
  // 0x14CF0000 is WS_OVERLAPPEDWINDOW (0x00CF0000) with WS_VISIBLE (0x10000000) and
  // WS_CLIPSIBLINGS (0x04000000), the last of which the system adds to top-level windows.
  EXPECT_NE(dump.find("test_wnd \"Main\" style=0x14CF0000 ex=0x0 (10,20)-(110,120) visible active\n"),
            std::string::npos)
      << dump;
  // The child's line is indented by two spaces below its parent's. 0x50000000 is WS_CHILD with
  // WS_VISIBLE.
  EXPECT_NE(dump.find("\n  test_wnd \"\" style=0x50000000"), std::string::npos) << dump;
  EXPECT_NE(dump.find("visible focus\n"), std::string::npos) << dump;
}

}  // namespace

namespace {

// The trace is filtered by this list, so that other messages sent along the way, such as those for
// painting, do not enter the comparison.
const std::vector<UINT> positioning = {WM_SHOWWINDOW, WM_WINDOWPOSCHANGING, WM_NCCALCSIZE, WM_WINDOWPOSCHANGED,
                                       WM_MOVE, WM_SIZE};

// The cases build on one another, so their order matters: the child starts hidden at 10,10 with
// 50x50, is shown, moves to 20,30, widens to 80 and ends at 10x10. The two spaces before WM_MOVE
// and WM_SIZE mean that they are sent while WM_WINDOWPOSCHANGED is being handled.
TEST_F(frame_test, positioning_sends_changing_calc_changed_then_move_and_size) {
  HWND f = top("f", WS_OVERLAPPEDWINDOW | WS_VISIBLE, {0, 0, 400, 400});
  HWND c = child(f, 1, {10, 10, 60, 60}, WS_CHILD);
  plat::testkit::trace_t trace;
  trace.name(c, "c");
  struct case_t {
    std::function<void()> act;
    strings expected;
  } cases[] = {
      {[&] { EXPECT_FALSE(ShowWindow(c, SW_SHOW)); },
       {"c WM_SHOWWINDOW", "c WM_WINDOWPOSCHANGING", "c WM_WINDOWPOSCHANGED"}},
      {[&] { EXPECT_TRUE(ShowWindow(c, SW_SHOW)); },  // already visible: no WM_SHOWWINDOW
       {"c WM_WINDOWPOSCHANGING", "c WM_WINDOWPOSCHANGED"}},
      {[&] { MoveWindow(c, 20, 30, 50, 50, TRUE); },
       {"c WM_WINDOWPOSCHANGING", "c WM_WINDOWPOSCHANGED", "  c WM_MOVE"}},
      {[&] { MoveWindow(c, 20, 30, 80, 50, TRUE); },
       {"c WM_WINDOWPOSCHANGING", "c WM_NCCALCSIZE", "c WM_WINDOWPOSCHANGED", "  c WM_SIZE"}},
      {[&] {
         HDWP d = BeginDeferWindowPos(1);
         d = DeferWindowPos(d, c, nullptr, 0, 0, 10, 10, SWP_NOZORDER | SWP_NOMOVE);
         EXPECT_TRUE(trace.lines(positioning).empty());  // nothing happens before the end
         EndDeferWindowPos(d);
       },
       {"c WM_WINDOWPOSCHANGING", "c WM_NCCALCSIZE", "c WM_WINDOWPOSCHANGED", "  c WM_SIZE"}},
  };
  for (auto& k : cases) {
    trace.clear();
    k.act();
    EXPECT_EQ(trace.lines(positioning), k.expected);
  }
  RECT r;
  GetWindowRect(c, &r);
  POINT p{r.left, r.top};
  ScreenToClient(f, &p);
  // SWP_NOMOVE kept the position from the earlier move, and the size comes from the deferred call,
  // which shows that the batch was applied.
  EXPECT_EQ(p.x, 20);
  EXPECT_EQ(r.right - r.left, 10);
}

// Tells apart what ShowWindow draws before it returns, the frames and backgrounds, from what waits
// for the queue, the WM_PAINT of each client area. The pixels are read before any pumping, so they
// prove that the drawing was already done.
TEST_F(frame_test, showing_a_window_draws_its_frame_and_backgrounds_before_it_returns) {
  // Classes of the test procedure with backgrounds of their own: white, and a yellow child.
  for (auto [name, colour] : {std::pair{"shown_white", COLOR_WINDOW}, std::pair{"shown_yellow", COLOR_INFOBK}}) {
    WNDCLASSEXA wc{};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = test_proc;
    wc.hbrBackground = reinterpret_cast<HBRUSH>(static_cast<std::intptr_t>(colour + 1));
    wc.lpszClassName = name;
    ASSERT_NE(RegisterClassExA(&wc), 0);
  }
  HWND h = top("t", WS_OVERLAPPEDWINDOW, {0, 0, 300, 200}, "shown_white");
  HWND c = child(h, 1, {10, 10, 60, 60}, WS_CHILD | WS_VISIBLE, "shown_yellow");
  kit.pump_until_idle();  // hidden: nothing to draw
  strings seen;
  for (HWND w : {h, c})
    handlers()[w] = [&seen, h](HWND hwnd, UINT m, WPARAM, LPARAM) -> std::optional<LRESULT> {
      const std::string who = hwnd == h ? " frame" : " child";
      if (m == WM_NCPAINT) seen.push_back("ncpaint" + who);
      if (m == WM_ERASEBKGND) seen.push_back("erase" + who);
      if (m == WM_PAINT) seen.push_back("paint" + who);
      return std::nullopt;
    };
  // SW_SHOWNA shows the window without activating it, which is why the caption is expected in the
  // inactive colour.
  ShowWindow(h, SW_SHOWNA);
  // Frame then background, the parent's before its child's; the client areas' paint waits for
  // the queue.
  EXPECT_EQ(seen, (strings{"ncpaint frame", "erase frame", "ncpaint child", "erase child"}));
  cairo_surface_t* store = plat::wnd::backing_store(h);
  ASSERT_NE(store, nullptr);
  auto pixel = [&](int x, int y) {
    cairo_surface_flush(store);
    auto* p = cairo_image_surface_get_data(store) + y * cairo_image_surface_get_stride(store) + 4 * x;
    return static_cast<COLORREF>(RGB(p[2], p[1], p[0]));
  };
  POINT o{0, 0};
  ClientToScreen(h, &o);
  EXPECT_EQ(pixel(100, 10), GetSysColor(COLOR_INACTIVECAPTION));
  // The child covers 10 to 60 of the client area, so 200,100 shows the parent's white and 20,20
  // the child's yellow. The window stands at 0,0 on the screen, so screen points serve as store
  // points.
  EXPECT_EQ(pixel(o.x + 200, o.y + 100), GetSysColor(COLOR_WINDOW));
  EXPECT_EQ(pixel(o.x + 20, o.y + 20), GetSysColor(COLOR_INFOBK));
  seen.clear();
  kit.pump_until_idle();
  // No erase appears again: the backgrounds drawn on showing still count, and only the paints are
  // left over.
  EXPECT_EQ(seen, (strings{"paint frame", "paint child"}));
  // A child shown later in a shown window is drawn at once too; one shown without redrawing is not.
  seen.clear();
  HWND later = child(h, 2, {100, 10, 150, 60}, WS_CHILD, "shown_yellow");
  HWND quiet = child(h, 3, {200, 10, 250, 60}, WS_CHILD, "shown_yellow");
  for (HWND w : {later, quiet})
    handlers()[w] = [&seen, later](HWND hwnd, UINT m, WPARAM, LPARAM) -> std::optional<LRESULT> {
      if (m == WM_ERASEBKGND) seen.push_back(hwnd == later ? "erase later" : "erase quiet");
      return std::nullopt;
    };
  ShowWindow(later, SW_SHOWNA);
  SetWindowPos(quiet, nullptr, 0, 0, 0, 0, SWP_SHOWWINDOW | SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_NOREDRAW);
  EXPECT_EQ(seen, (strings{"erase later"}));
  EXPECT_EQ(pixel(o.x + 120, o.y + 20), GetSysColor(COLOR_INFOBK));
}

// set_screen replaces the screen size and the work area together, and each call that reports them
// must agree: the metrics, the work area parameter, the monitor, a maximised window and
// fit_in_work_area.
TEST_F(frame_test, the_screen_a_presenter_reports_is_the_one_metrics_work_area_and_maximising_use) {
  plat::wnd::set_screen(SIZE{1024, 768}, RECT{0, 24, 1024, 768});  // a panel along the top
  EXPECT_EQ(GetSystemMetrics(SM_CXSCREEN), 1024);
  EXPECT_EQ(GetSystemMetrics(SM_CYSCREEN), 768);
  RECT work{};
  ASSERT_TRUE(SystemParametersInfoA(SPI_GETWORKAREA, 0, &work, 0));
  EXPECT_TRUE(EqualRect(&work, &(const RECT&)RECT{0, 24, 1024, 768}));
  MONITORINFO info{};
  info.cbSize = sizeof info;
  ASSERT_TRUE(GetMonitorInfoA(MonitorFromPoint(POINT{10, 10}, MONITOR_DEFAULTTONULL), &info));
  EXPECT_TRUE(EqualRect(&info.rcMonitor, &(const RECT&)RECT{0, 0, 1024, 768}));
  EXPECT_TRUE(EqualRect(&info.rcWork, &work));
  // The screen ends at x = 1024, so no monitor holds this point, and MONITOR_DEFAULTTONULL asks
  // for null instead of the nearest one.
  EXPECT_EQ(MonitorFromPoint(POINT{1100, 10}, MONITOR_DEFAULTTONULL), nullptr);
  HWND h = top("t", WS_OVERLAPPEDWINDOW | WS_VISIBLE, {100, 100, 400, 300});
  ShowWindow(h, SW_SHOWMAXIMIZED);
  RECT client{};
  GetClientRect(h, &client);
  POINT o{0, 0};
  ClientToScreen(h, &o);
  // The maximised client area has the full width of the screen, so no side border is left inside
  // it.
  EXPECT_EQ(client.right, 1024);
  EXPECT_EQ(o.y + client.bottom, 768);
  EXPECT_GT(o.y, 24);  // below the panel, caption and menu bar included

  // Rectangles moved onto the work area, cut only where they cannot fit.
  struct case_t {
    const char* what;
    RECT in, out;
  } cases[] = {
      {"inside", {100, 100, 400, 300}, {100, 100, 400, 300}},
      {"past the right edge", {900, 100, 1200, 300}, {724, 100, 1024, 300}},
      {"past the bottom left", {-50, 700, 250, 900}, {0, 568, 300, 768}},
      {"under the panel", {10, 0, 110, 100}, {10, 24, 110, 124}},
      {"larger than the work area", {-10, -10, 2000, 1000}, {0, 24, 1024, 768}},
      {"wider only", {300, 200, 1400, 300}, {0, 200, 1024, 300}},
  };
  for (const auto& c : cases) {
    // A rectangle keeps its size if it fits. 900 to 1200 is 300 wide, so it moves left to end at
    // 1024 and starts at 724; 700 to 900 is 200 high and moves up to 568. Each direction is
    // treated by itself: the one 1100 wide is cut to 1024 and keeps its top and bottom.
    const RECT r = plat::wnd::fit_in_work_area(c.in);
    EXPECT_TRUE(EqualRect(&r, &c.out)) << c.what << ": " << r.left << "," << r.top << "," << r.right << ","
                                       << r.bottom;
  }
  // A work area the screen does not hold is the whole screen.
  plat::wnd::set_screen(SIZE{800, 600}, RECT{900, 0, 1000, 100});
  ASSERT_TRUE(SystemParametersInfoA(SPI_GETWORKAREA, 0, &work, 0));
  EXPECT_TRUE(EqualRect(&work, &(const RECT&)RECT{0, 0, 800, 600}));
}

// The rectangle from before maximising has to be kept apart from the current one, since it is both
// reported as the normal position and used by SW_RESTORE. The work area is asked for, so the test
// does not depend on a particular screen size.
TEST_F(frame_test, maximise_fills_the_work_area_and_restore_brings_the_old_rectangle_back) {
  HWND h = top("t", WS_OVERLAPPEDWINDOW | WS_VISIBLE, {100, 100, 400, 300});
  std::vector<WPARAM> size_types;
  handlers()[h] = [&](HWND, UINT m, WPARAM w, LPARAM) -> std::optional<LRESULT> {
    if (m == WM_SIZE) size_types.push_back(w);
    return std::nullopt;
  };
  ShowWindow(h, SW_SHOWMAXIMIZED);
  RECT client, work;
  GetClientRect(h, &client);
  SystemParametersInfoA(SPI_GETWORKAREA, 0, &work, 0);
  POINT o{0, 0};
  ClientToScreen(h, &o);
  EXPECT_EQ(o.x, 0);
  EXPECT_EQ(client.right, work.right);
  EXPECT_EQ(o.y + client.bottom, work.bottom);
  EXPECT_TRUE(IsZoomed(h));
  WINDOWPLACEMENT wp{sizeof wp, 0, 0, {}, {}, {}};
  GetWindowPlacement(h, &wp);
  EXPECT_EQ(wp.showCmd, static_cast<UINT>(SW_SHOWMAXIMIZED));
  EXPECT_TRUE(EqualRect(&wp.rcNormalPosition, &(const RECT&)RECT{100, 100, 400, 300}));
  ShowWindow(h, SW_RESTORE);
  RECT r;
  GetWindowRect(h, &r);
  EXPECT_TRUE(EqualRect(&r, &(const RECT&)RECT{100, 100, 400, 300}));
  // The wParam of WM_SIZE tells the window which kind of change it was, and each ShowWindow call
  // sends exactly one.
  EXPECT_EQ(size_types, (std::vector<WPARAM>{SIZE_MAXIMIZED, SIZE_RESTORED}));
}

}  // namespace

// The windows a window owns go with it: minimised, it hides those shown and keeps their places;
// restored, it shows them there again, but not one the program hid meanwhile. One asked to minimise
// while its owner is (a window manager iconifies a window's transients with it) is hidden with it.
TEST_F(frame_test, owned_windows_hide_while_their_owner_is_minimised_and_come_back_with_it) {
  HWND owner = top("owner", WS_OVERLAPPEDWINDOW | WS_VISIBLE, {100, 100, 400, 300});
  const auto owned = [&](RECT r) {
    return CreateWindowExA(WS_EX_TOOLWINDOW, "test_wnd", "tool", WS_POPUP | WS_CAPTION | WS_VISIBLE, r.left, r.top,
                           r.right - r.left, r.bottom - r.top, owner, nullptr, nullptr, nullptr);
  };
  const RECT first_at{500, 100, 700, 300}, second_at{500, 320, 700, 420};
  // Three owned windows take different parts: first is watched for its messages, second is asked
  // to minimise while its owner is away, and hidden is hidden by the program before the owner
  // goes.
  HWND first = owned(first_at), second = owned(second_at), hidden = owned({10, 10, 60, 60});
  ShowWindow(hidden, SW_HIDE);
  std::vector<LPARAM> told;
  handlers()[first] = [&](HWND, UINT m, WPARAM, LPARAM l) -> std::optional<LRESULT> {
    if (m == WM_SHOWWINDOW) told.push_back(l);
    return std::nullopt;
  };
  const auto at = [](HWND h, const RECT& r) {
    RECT now{};
    GetWindowRect(h, &now);
    return EqualRect(&now, &r) != FALSE;
  };

  ShowWindow(owner, SW_MINIMIZE);
  EXPECT_TRUE(IsIconic(owner));
  EXPECT_FALSE(IsWindowVisible(first));
  EXPECT_FALSE(IsWindowVisible(second));
  EXPECT_FALSE(IsIconic(first));
  // A window hidden with its group must not be left as the active one.
  EXPECT_NE(GetActiveWindow(), first);
  ShowWindow(second, SW_MINIMIZE);  // as the window manager's own iconify reaches it
  // It has no icon of its own while its owner is minimised. Were it marked as minimised, restoring
  // the owner would not bring it back at its old place.
  EXPECT_FALSE(IsIconic(second));
  ShowWindow(owner, SW_RESTORE);
  EXPECT_TRUE(IsWindowVisible(first) && at(first, first_at));
  EXPECT_TRUE(IsWindowVisible(second) && at(second, second_at));
  EXPECT_FALSE(IsWindowVisible(hidden));
  // The lParam of WM_SHOWWINDOW gives the owner's change as the reason; it would be 0 had the
  // program called ShowWindow on the window itself. The list holds one message for each change.
  EXPECT_EQ(told, (std::vector<LPARAM>{SW_PARENTCLOSING, SW_PARENTOPENING}));
  WINDOWPLACEMENT placement{sizeof placement, 0, 0, {}, {}, {}};
  ASSERT_TRUE(GetWindowPlacement(first, &placement));
  // The normal position is compared as well as the current one, so that hiding with the owner has
  // left no other place behind for a later restore.
  EXPECT_TRUE(EqualRect(&placement.rcNormalPosition, &first_at));

  // Hidden again by the program while its group is away (a floater hides as the program loses the
  // keys), it was hidden already: that changes nothing, and it comes back with the group. Shown by
  // the program meanwhile, it waits hidden for the group.
  ShowWindow(owner, SW_MINIMIZE);
  ShowWindow(first, SW_HIDE);
  ShowWindow(hidden, SW_SHOWNOACTIVATE);
  EXPECT_FALSE(IsWindowVisible(hidden));
  ShowWindow(owner, SW_RESTORE);
  EXPECT_TRUE(IsWindowVisible(first) && at(first, first_at));
  EXPECT_TRUE(IsWindowVisible(second));
  EXPECT_TRUE(IsWindowVisible(hidden));
  // Destroying the owner destroys the windows it owns, so they need no calls of their own.
  DestroyWindow(owner);
}
