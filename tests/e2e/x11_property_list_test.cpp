// The Properties window of the shipped program on a copy of the sample project under a private X
// server: with a device selected whose members run past the window's bottom, its list scrolls by
// the wheel and by its scroll bar down to the last member. A headless start-up in this process
// opens the window at the same place and size, gives the same input and keeps the list's picture
// after each step; the program's window must show each of those pictures in turn.
#include "x11_shipped.h"

#include "doc/property_editor.h"
#include "plat/commctrl.h"
#include "plat/window.h"

#include <cairo.h>

#include <cstdint>
#include <string>
#include <vector>

namespace {

using e2e::view_t;
using e2e::x11_client_t;

// The pixels (0xRRGGBB) of a rectangle of a top-level window's backing store, row by row.
std::vector<std::uint32_t> store_pixels(HWND top_level, const RECT& r) {
  cairo_surface_t* store = plat::wnd::backing_store(top_level);
  cairo_surface_flush(store);
  const unsigned char* data = cairo_image_surface_get_data(store);
  const int stride = cairo_image_surface_get_stride(store);
  std::vector<std::uint32_t> out;
  for (LONG y = r.top; y < r.bottom; ++y)
    for (LONG x = r.left; x < r.right; ++x)
      out.push_back(reinterpret_cast<const std::uint32_t*>(data + static_cast<std::ptrdiff_t>(y) * stride)[x] & 0xFFFFFF);
  return out;
}

// How many pixels differ by more than a few steps of a channel; all of them when the sizes differ.
std::size_t differing(const std::vector<std::uint32_t>& a, const std::vector<std::uint32_t>& b) {
  if (a.size() != b.size()) return std::max(a.size(), b.size());
  std::size_t n = 0;
  for (std::size_t i = 0; i < a.size(); ++i)
    for (int shift : {0, 8, 16}) {
      const int d = static_cast<int>((a[i] >> shift) & 0xFF) - static_cast<int>((b[i] >> shift) & 0xFF);
      if (d > 8 || d < -8) {
        ++n;
        break;
      }
    }
  return n;
}

class x11_property_list_test : public e2e::shipped_fixture_t {};

// The input on "Signal flow" selected: its members fill the list past the bottom, with a scroll
// bar; a click on the first row, a notch of the wheel over the list, and the bar's thumb dragged to
// the bottom each show what they show headless, the last the last member whole.
TEST_F(x11_property_list_test, the_members_below_the_bottom_come_into_view_by_wheel_and_scroll_bar) {
  struct step_t {
    const char* what;
    std::vector<std::uint32_t> list;  // the list's picture after it
  };
  std::vector<step_t> steps;
  RECT list{};                 // the list's client area in the Properties window
  POINT first_row{}, thumb{}, bar_end{};  // in the Properties window
  std::string last_member;
  const place_t flow = place_of(unpacked_design(project), "Signal flow", [&] {
    auto* editor = dynamic_cast<doc::property_editor_t*>(win::find_window_by_handle(win::find_window_by_name("property_editor")));
    ASSERT_NE(editor, nullptr);
    const HWND floater = GetAncestor(editor->hwnd(), GA_ROOT), lv = editor->list_view();
    ShowWindow(floater, SW_SHOW);
    const auto keep = [&](const char* what) {
      kit.pump_until_idle();
      UpdateWindow(floater);
      steps.push_back({what, store_pixels(floater, list)});
    };
    for (doc::viewer_t* v : doc::all_viewers())
      if (IsWindowVisible(v->hwnd()) && e2e::page_title(v->hwnd()) == "Signal flow") {
        const doc::pointd_t p = v->page_to_window({100, 75});
        kit.click(v->hwnd(), {static_cast<LONG>(p.x), static_cast<LONG>(p.y)});
      }
    kit.pump_until_idle();
    UpdateWindow(editor->hwnd());
    ASSERT_EQ(editor->selection().size(), 1u);
    ASSERT_FALSE(editor->rows().empty());
    last_member = editor->rows().rbegin()->second.name;
    RECT client{};
    GetClientRect(lv, &client);
    const POINT origin = e2e::within_top_level(lv, {0, 0});
    list = {origin.x, origin.y, origin.x + client.right, origin.y + client.bottom};
    const auto row_bounds = [&](int row) {
      RECT r{LVIR_BOUNDS, 0, 0, 0};
      SendMessageA(lv, LVM_GETSUBITEMRECT, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(&r));
      return r;
    };
    const int last = static_cast<int>(editor->rows().size()) - 1;
    ASSERT_GT(row_bounds(last).bottom, client.bottom) << "the members fit: nothing to scroll";
    keep("the input selected");
    const RECT first = row_bounds(0);
    kit.click(lv, {20, (first.top + first.bottom) / 2});
    first_row = e2e::within_top_level(lv, {20, (first.top + first.bottom) / 2});
    keep("a click on the first row");
    kit.wheel(lv, {20, (first.top + first.bottom) / 2}, -WHEEL_DELTA);
    keep("a notch of the wheel");
    // The thumb, where the bar shows it, dragged to the bar's end.
    SCROLLINFO si{sizeof si, SIF_ALL, 0, 0, 0, 0, 0};
    EXPECT_TRUE(GetScrollInfo(lv, SB_VERT, &si)) << "the list has no scroll bar";
    EXPECT_GT(si.nPos, 0) << "the wheel did not scroll the list";
    GetClientRect(lv, &client);
    const int arrow = GetSystemMetrics(SM_CYVSCROLL), track = client.bottom - 2 * arrow;
    const int range = std::max(1, si.nMax - si.nMin + 1), span = std::max(1, range - static_cast<int>(si.nPage));
    const int length = std::max(8, track * static_cast<int>(si.nPage) / range);
    const POINT grip{client.right + GetSystemMetrics(SM_CXVSCROLL) / 2,
                     arrow + (track - length) * (si.nPos - si.nMin) / span + length / 2};
    const POINT beyond{grip.x, client.bottom - 2};
    kit.mouse_down(lv, grip);
    kit.mouse_move(lv, {grip.x, grip.y + 10});
    kit.mouse_move(lv, beyond);
    kit.mouse_up(lv, beyond);
    thumb = e2e::within_top_level(lv, grip);
    bar_end = e2e::within_top_level(lv, beyond);
    keep("the thumb dragged to the bottom");
    const RECT shown = row_bounds(last);
    EXPECT_TRUE(shown.top >= 0 && shown.bottom <= client.bottom) << "the last member is not shown whole";
    // The program starts with the window as the layout has it.
    ShowWindow(floater, SW_HIDE);
  });
  if (HasFatalFailure()) return;
  const view_t& upper = flow.view;
  ASSERT_EQ(steps.size(), 4u);

  x11_client_t x(server.name());
  ASSERT_NE(x.display(), nullptr);
  Window frame = 0;
  const std::unique_ptr<e2e::program_t> varnu = start(x, frame, "props");
  ASSERT_NE(frame, 0u) << varnu->output();
  ASSERT_TRUE(e2e::show_page(x, frame, flow)) << "\"Signal flow\" not shown";
  ASSERT_TRUE(x.open_menu(frame, XK_w)) << "no Window menu";
  x.press(frame, XK_t);  // "Show Proper&ties"
  Window properties = 0;
  ASSERT_TRUE(e2e::wait_for([&] { return (properties = x.find("Properties")) != 0; }, 60)) << "no Properties window";
  // Each step's input once the one before shows as the program drew it headless; each changes what
  // the list shows.
  std::vector<std::uint32_t> before;
  const auto shows = [&](const step_t& step) {
    std::vector<std::uint32_t> now;
    const bool same = e2e::wait_for(
        [&] { return differing(now = x.pixels(properties, list), step.list) == 0 && differing(now, before) > 0; }, 60);
    EXPECT_TRUE(same) << step.what << ": " << differing(now, step.list) << " of " << step.list.size()
                      << " pixels of the list differ from the picture headless, " << differing(now, before)
                      << " from the one before; " << last_member << " is the last member";
    before = now;
    return same;
  };
  ASSERT_NO_FATAL_FAILURE(click_read(x, frame, upper.at(100, 75)));
  ASSERT_TRUE(shows(steps[0]));
  ASSERT_NO_FATAL_FAILURE(click_read(x, properties, first_row));
  ASSERT_TRUE(shows(steps[1]));
  x.pointer_to(properties, first_row);
  x.pointer_button(Button5, true);
  x.pointer_button(Button5, false);
  ASSERT_TRUE(shows(steps[2]));
  x.drag(properties, thumb, bar_end);
  ASSERT_TRUE(shows(steps[3]));

  ASSERT_NO_FATAL_FAILURE(click_read(x, frame, upper.at(300, 20)));  // back to the frame, on the empty page, for its menu
  ASSERT_TRUE(x.open_menu(frame, XK_f)) << "no File menu";
  x.press(frame, XK_x);
  EXPECT_EQ(varnu->wait(120), 0) << varnu->output();
}

}  // namespace
