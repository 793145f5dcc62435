// Backing stores on the X server: through shared memory where the server shares this machine's
// memory, by image requests of the areas elsewhere. Either way the server shows the store, and a
// paint sends the server what it drew, not the window: the bytes the presenter writes to its
// connection are counted on their way to the server.
#include "plat/base.h"
#include "plat/gdi.h"
#include "plat/testkit.h"
#include "plat/x11_meter.h"
#include "plat/x11_presenter.h"
#include "plat/xvfb.h"

#include <gtest/gtest.h>

#include <X11/Xlib.h>

#include <cstdint>
#include <string>
#include <vector>

namespace {

// Bands across the client area, so that an area put in the wrong place shows.
LRESULT banded_proc(HWND hwnd, UINT message, WPARAM w, LPARAM l) {
  if (message != WM_PAINT) return DefWindowProcA(hwnd, message, w, l);
  PAINTSTRUCT ps;
  HDC dc = BeginPaint(hwnd, &ps);
  RECT r;
  GetClientRect(hwnd, &r);
  for (int y = 0; y < r.bottom; y += 8) {
    const RECT band{0, y, r.right, y + 4};
    FillRect(dc, &band, GetSysColorBrush(COLOR_HIGHLIGHT));
  }
  EndPaint(hwnd, &ps);
  return 0;
}

TEST(x11_store, the_server_shows_the_store_and_a_paint_sends_what_it_drew) {
  plat::testkit::session_t kit{[](const std::string& m) { ADD_FAILURE() << m; }};
  WNDCLASSEXA wc{};
  wc.cbSize = sizeof wc;
  wc.lpfnWndProc = banded_proc;
  wc.hbrBackground = reinterpret_cast<HBRUSH>(static_cast<INT_PTR>(COLOR_BTNFACE + 1));
  wc.lpszClassName = "x11_banded";
  ASSERT_NE(RegisterClassExA(&wc), 0);
  struct case_t {
    const char* server;
    std::vector<std::string> options;
    bool shared;
  } cases[] = {
      {"a server on this machine", {}, true},
      {"a server without the shared-memory extension", {"-extension", "MIT-SHM"}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.server);
    plat::testkit::xvfb_t server(60, "Xvfb", "1280x1024x24", c.options);
    OX_REQUIRE_XVFB(server);
    plat::testkit::x11_meter_t meter(server.name());
    ASSERT_FALSE(meter.name().empty());
    plat::x11::presenter_t presenter(meter.name().c_str());
    EXPECT_EQ(presenter.shared_memory(), c.shared);
    plat::wnd::set_presenter(&presenter);
    // What the presenter has written so far, all of it through to the server.
    const auto written = [&] {
      XSync(presenter.display(), False);
      return meter.written();
    };
    const auto settle = [&] {
      for (int round = 0; round < 5; ++round) {
        XSync(presenter.display(), False);
        kit.pump_until_idle();
        XSync(presenter.display(), False);
        if (presenter.pump() == 0 && round > 0) break;
      }
      kit.pump_until_idle();
    };
    const auto shows_the_store = [&](HWND top_level, const char* when) {
      const std::string from_x = kit.folder() + "/from_x.png", store = kit.folder() + "/store.png";
      ASSERT_TRUE(presenter.capture_png(top_level, from_x));
      ASSERT_TRUE(plat::testkit::snapshot(top_level, store));
      EXPECT_EQ(plat::testkit::compare_png(from_x, store, 0).differing(), 0) << when;
    };
    constexpr std::uint64_t window_bytes = 400 * 300 * 4;

    std::uint64_t before = written();
    HWND main = CreateWindowExA(0, "x11_banded", "Store", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 40, 40, 400, 300,
                                nullptr, nullptr, nullptr, nullptr);
    settle();
    if (c.shared) {
      EXPECT_LT(written() - before, window_bytes / 10) << "the window went through the connection";
    }
    shows_the_store(main, "shown");

    before = written();
    const RECT small{10, 10, 26, 26};
    InvalidateRect(main, &small, TRUE);
    settle();
    EXPECT_LT(written() - before, 4096u) << "a paint of 16 x 16 pixels sent more than those";
    shows_the_store(main, "painted");

    MoveWindow(main, 60, 50, 480, 360, TRUE);  // a store of the new size
    settle();
    shows_the_store(main, "sized");
    DestroyWindow(main);
    settle();
    plat::wnd::set_presenter(nullptr);
  }
}

}  // namespace
