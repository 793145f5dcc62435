// Sibling clipping: children of one top-level window share its backing store, and whatever a
// window draws (background, paint, frame, a DC of its own, a child of it) stays off the siblings
// that lie above it with WS_CLIPSIBLINGS, and off its ancestors' higher siblings.
#include "wnd_fixture.h"

#include "plat/gdi.h"
#include "plat/wnd_system.h"

#include <cairo.h>

#include <cstdint>
#include <functional>
#include <vector>

using namespace wnd_test;

namespace {

constexpr COLORREF low_colour = RGB(200, 40, 40), inner_colour = RGB(40, 160, 40), high_colour = RGB(40, 40, 200),
                   drawn_colour = RGB(10, 10, 10), high_anew = RGB(230, 200, 20);

// Two overlapping framed children of a top-level window, "high" above "low", both with
// WS_CLIPSIBLINGS; low holds a child of its own filling its client area. Each erases to its
// colour; high to whatever `high_fill` is.
class window_clip_test : public window_test {
protected:
  void SetUp() override {
    window_test::SetUp();
    for (const auto& [name, colour] : {std::pair{"clip_low", low_colour}, std::pair{"clip_inner", inner_colour}}) {
      WNDCLASSA wc{};
      wc.lpfnWndProc = DefWindowProcA;
      wc.hbrBackground = CreateSolidBrush(colour);
      wc.lpszClassName = name;
      ASSERT_NE(RegisterClassA(&wc), 0);
    }
    frame = top("frame", WS_OVERLAPPEDWINDOW | WS_VISIBLE, {0, 0, 420, 340});
    constexpr DWORD framed = WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS | WS_CLIPCHILDREN | WS_CAPTION | WS_THICKFRAME;
    low = CreateWindowExA(WS_EX_TOOLWINDOW, "clip_low", "low", framed, 20, 20, 200, 160, frame, nullptr, nullptr,
                          nullptr);
    RECT client{};
    GetClientRect(low, &client);
    inner = CreateWindowExA(0, "clip_inner", "", WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS, 0, 0, client.right,
                            client.bottom, low, nullptr, nullptr, nullptr);
    // Made last, as a window opened now is, and brought to the top when shown.
    high = CreateWindowExA(WS_EX_TOOLWINDOW, "test_wnd", "high", framed & ~WS_VISIBLE, 120, 100, 200, 160, frame,
                           nullptr, nullptr, nullptr);
    handlers()[high] = [this](HWND h, UINT m, WPARAM w, LPARAM) -> std::optional<LRESULT> {
      if (m != WM_ERASEBKGND) return std::nullopt;
      RECT r{};
      GetClientRect(h, &r);
      HBRUSH brush = CreateSolidBrush(high_fill);
      FillRect(reinterpret_cast<HDC>(w), &r, brush);
      DeleteObject(brush);
      return 1;
    };
    SetWindowPos(high, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_SHOWWINDOW);
    SendMessageA(high, WM_NCACTIVATE, TRUE, 0);
    SendMessageA(low, WM_NCACTIVATE, FALSE, 0);
    kit.pump_until_idle();
  }

  // The pixels of a window's rectangle in the store, as 0xRRGGBB.
  std::vector<std::uint32_t> pixels_of(HWND w) {
    RECT r{}, f{};
    GetWindowRect(w, &r);
    GetWindowRect(frame, &f);
    cairo_surface_t* store = plat::wnd::backing_store(frame);
    cairo_surface_flush(store);
    std::vector<std::uint32_t> out;
    for (LONG y = r.top - f.top; y < r.bottom - f.top; ++y)
      for (LONG x = r.left - f.left; x < r.right - f.left; ++x)
        out.push_back(reinterpret_cast<const std::uint32_t*>(cairo_image_surface_get_data(store) +
                                                             y * cairo_image_surface_get_stride(store))[x] &
                      0xFFFFFF);
    return out;
  }
  static std::uint32_t rgb(COLORREF c) { return std::uint32_t(GetRValue(c)) << 16 | GetGValue(c) << 8 | GetBValue(c); }
  // A pixel of a window's client area, in the store.
  std::uint32_t client_pixel(HWND w, POINT at) {
    ClientToScreen(w, &at);
    RECT f{};
    GetWindowRect(frame, &f);
    cairo_surface_t* store = plat::wnd::backing_store(frame);
    cairo_surface_flush(store);
    return reinterpret_cast<const std::uint32_t*>(cairo_image_surface_get_data(store) +
                                                  (at.y - f.top) * cairo_image_surface_get_stride(store))[at.x - f.left] &
           0xFFFFFF;
  }
  static void fill(HWND w, HDC dc, bool window_area) {
    RECT r{};
    if (window_area) {
      GetWindowRect(w, &r);
      OffsetRect(&r, -r.left, -r.top);
    } else {
      GetClientRect(w, &r);
    }
    HBRUSH brush = CreateSolidBrush(drawn_colour);
    FillRect(dc, &r, brush);
    DeleteObject(brush);
  }

  HWND frame = nullptr, low = nullptr, inner = nullptr, high = nullptr;
  COLORREF high_fill = high_colour;
};

}  // namespace

TEST_F(window_clip_test, a_window_draws_nothing_over_the_siblings_above_it_or_above_its_parent) {
  ASSERT_EQ(GetWindow(frame, GW_CHILD), high) << "the window shown on top is not the top child";
  const std::vector<std::uint32_t> shown = pixels_of(high);
  EXPECT_EQ(client_pixel(high, {5, 5}), rgb(high_colour)) << "the window above is drawn over";
  EXPECT_EQ(client_pixel(inner, {5, 5}), rgb(inner_colour));
  struct case_t {
    const char* what;
    std::function<void()> draw;
    HWND drawn;  // where the drawing shows, away from high (null: nothing to look at)
  };
  const case_t cases[] = {
      {"the lower window repainted with its children",
       [&] { RedrawWindow(low, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_FRAME | RDW_ALLCHILDREN | RDW_UPDATENOW); },
       nullptr},
      {"its child repainted", [&] { RedrawWindow(inner, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_UPDATENOW); },
       nullptr},
      {"its caption drawn active and inactive",
       [&] {
         SendMessageA(low, WM_NCACTIVATE, TRUE, 0);
         SendMessageA(low, WM_NCACTIVATE, FALSE, 0);
       },
       nullptr},
      {"a client DC of the lower window", [&] {
         HDC dc = GetDC(low);
         fill(low, dc, false);
         ReleaseDC(low, dc);
       }, low},
      {"a window DC of the lower window", [&] {
         HDC dc = GetWindowDC(low);
         fill(low, dc, true);
         ReleaseDC(low, dc);
       }, low},
      {"a DC of its child", [&] {
         HDC dc = GetDC(inner);
         fill(inner, dc, false);
         ReleaseDC(inner, dc);
       }, inner},
  };
  for (const case_t& c : cases) {
    SCOPED_TRACE(c.what);
    c.draw();
    if (c.drawn) {
      EXPECT_EQ(client_pixel(c.drawn, {5, 5}), rgb(drawn_colour)) << "nothing drawn";
    }
    EXPECT_EQ(pixels_of(high), shown) << "drawn over the window above";
    kit.pump_until_idle();
    EXPECT_EQ(pixels_of(high), shown);
  }
}

// A DC of the lower window still open while the window above draws anew: given back, it leaves
// the new picture above, not the one it found.
TEST_F(window_clip_test, a_window_drawn_anew_while_one_below_draws_keeps_its_new_picture) {
  HDC dc = GetDC(low);
  high_fill = high_anew;
  RedrawWindow(high, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_UPDATENOW);
  ASSERT_EQ(client_pixel(high, {5, 5}), rgb(high_anew));
  fill(low, dc, false);
  ReleaseDC(low, dc);
  kit.pump_until_idle();
  EXPECT_EQ(client_pixel(low, {5, 5}), rgb(drawn_colour));
  RECT client{};
  GetClientRect(high, &client);
  for (const POINT p : {POINT{5, 5}, POINT{40, 40}, POINT{client.right - 2, client.bottom - 2}})
    EXPECT_EQ(client_pixel(high, p), rgb(high_anew)) << p.x << "," << p.y;
}

// Restacked, moved or hidden, the windows show what becomes visible: the lower window raised over
// the other, or uncovered when the other is lowered, moved off it or hidden, shows its own picture
// whole, frame and child included, as it does with nothing over it.
TEST_F(window_clip_test, a_window_restacked_or_moved_shows_what_becomes_visible) {
  RECT placed{};
  GetWindowRect(high, &placed);
  MapWindowPoints(nullptr, frame, reinterpret_cast<POINT*>(&placed), 2);
  // Its own picture: drawn whole with the other window hidden.
  ShowWindow(high, SW_HIDE);
  RedrawWindow(low, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_FRAME | RDW_ALLCHILDREN | RDW_UPDATENOW);
  kit.pump_until_idle();
  const std::vector<std::uint32_t> alone = pixels_of(low);
  struct case_t {
    const char* what;
    std::function<void()> change;
  };
  const case_t cases[] = {
      {"the lower window raised", [&] { BringWindowToTop(low); }},
      {"the upper window lowered",
       [&] { SetWindowPos(high, HWND_BOTTOM, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE); }},
      {"the upper window moved off it",
       [&] { SetWindowPos(high, nullptr, 230, 190, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE); }},
      {"the upper window hidden", [&] { ShowWindow(high, SW_HIDE); }},
  };
  for (const case_t& c : cases) {
    SCOPED_TRACE(c.what);
    SetWindowPos(high, HWND_TOP, placed.left, placed.top, 0, 0, SWP_NOSIZE | SWP_SHOWWINDOW | SWP_NOACTIVATE);
    kit.pump_until_idle();
    ASSERT_EQ(client_pixel(high, {5, 5}), rgb(high_colour)) << "the upper window is not over the lower one";
    ASSERT_NE(pixels_of(low), alone) << "nothing of the lower window is covered";
    c.change();
    kit.pump_until_idle();
    EXPECT_EQ(pixels_of(low), alone);
  }
}
