// A frame with a tool bar, page tabs in scroll mode and status cells, compared with the picture
// kept in fixtures/frame_snapshot.png (reviewed; a picture that differs is left for review).
#include "shell_fixture.h"

#include "win/factory.h"
#include "win/frame.h"
#include "win/status_bar.h"
#include "win/tab2.h"
#include "win/toolbar.h"

#include "plat/testkit.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace {

using shell_test::fixture_t;

// The frame's one child: the tool bar on top, the status bar at the bottom, the page strip between.
class column_t : public win::window_t {
public:
  // The true handed to window_t makes the object delete itself when its window is destroyed, so
  // the test creates it with new and keeps no owner.
  column_t() : window_t(true) {}
  const char* get_class_name() const override { return "oxw::test_column"; }
  LRESULT on_size(unsigned, geo::api_point_t size) override {
    HWND top = nullptr, middle = nullptr, bottom = nullptr;
    // The children are told apart by window class, not by order of creation. A child of an unknown
    // class is taken for the status bar, and of two such children the later one in the z-order
    // wins.
    for (HWND c = GetWindow(hwnd_, GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT)) {
      char name[64] = {};
      GetClassNameA(c, name, sizeof name);
      const std::string cls = name;
      if (cls == "oxw::toolbar") top = c;
      else if (cls == "oxw::tab2") middle = c;
      else bottom = c;
    }
    // The bars have fixed heights of 28 and 22 and the strip takes the rest: a client height of
    // 200 leaves it 150. The null tests matter because a size can arrive before the three children
    // exist.
    if (top) SetWindowPos(top, nullptr, 0, 0, size.x, 28, SWP_NOZORDER);
    if (middle) SetWindowPos(middle, nullptr, 0, 28, size.x, size.y - 28 - 22, SWP_NOZORDER);
    if (bottom) SetWindowPos(bottom, nullptr, 0, size.y - 22, size.x, 22, SWP_NOZORDER);
    return 0;
  }
};

class page_t : public win::window_t {
public:
  page_t() : window_t(true) {}
  const char* get_class_name() const override { return "oxw::snapshot_page"; }
  void get_window_class(WNDCLASSEXA& wc) override {
    window_t::get_window_class(wc);
    // Windows reads a small brush value as a system colour index plus one, since index 0 would
    // otherwise look like no brush. It is set after the base call so that it is the value that
    // stays.
    wc.hbrBackground = reinterpret_cast<HBRUSH>(static_cast<std::intptr_t>(COLOR_WINDOW + 1));
  }
};

using snapshot_test = fixture_t;

TEST_F(snapshot_test, a_frame_with_tool_bar_page_tabs_and_status_cells) {
  const std::string buttons = kit.folder() + "/buttons.xml", cells = kit.folder() + "/cells.xml";
  // The stream is a temporary, so the file is flushed and closed at the end of this statement,
  // before the tool bar is given its path.
  std::ofstream(buttons) << "<buttons>"
                            "<button text='Cut' function='@KIV:cut' bitmap='STD_CUT'/>"
                            "<button text='Copy' function='@KIV:copy' bitmap='STD_COPY'/>"
                            "<button text='Paste' function='@KIV:paste' bitmap='STD_PASTE'/>"
                            "<button/>"
                            "<button text='Undo' function='@KIV:undo' bitmap='STD_UNDO'/>"
                            "<button text='Redo' function='@KIV:redo' bitmap='STD_REDOW' show_text='true'/>"
                            "</buttons>";
  std::ofstream(cells) << "<cells><cell name='tool' text='edit' width='80'/>"
                          "<cell name='info' text='Ready' greedy='1' width='20'/>"
                          "<cell name='zoom' text='100%' width='60'/></cells>";

  win::window_spec_t request;
  request.x = 0, request.y = 0, request.width = 300, request.height = 200;
  HWND frame = win::create_window_from_xml("win::frame_t", request);
  ASSERT_NE(frame, nullptr);
  SetWindowTextA(frame, "Frame");
  auto* column = new column_t;
  column->create(frame, "", WS_CHILD | WS_VISIBLE, 0, 0, 0, 10, 10, nullptr);
  auto* toolbar = new win::toolbar_t(buttons, false, false);
  toolbar->create(column->hwnd(), "", WS_CHILD | WS_VISIBLE, 0, 0, 0, 10, 10, nullptr);
  win::window_spec_t strip_spec;
  strip_spec.parent = column->hwnd();
  HWND strip = win::create_window_from_xml("win::tab2_t", strip_spec);
  ShowWindow(strip, SW_SHOW);
  // The pages are created without WS_VISIBLE, and their titles together are meant to be too wide
  // for the strip, which puts it into scroll mode.
  for (const char* title : {"Mixer", "Inputs and outputs", "Loudspeakers", "Delays", "Signal processing"}) {
    auto* page = new page_t;
    page->create(strip, title, WS_CHILD, 0, 0, 0, 10, 10, nullptr);
  }
  win::window_spec_t status_spec;
  status_spec.parent = column->hwnd();
  HWND status = win::create_window_from_xml("win::status_t", status_spec);
  static_cast<win::status_bar_t*>(win::find_window_by_handle(status))->load(cells);
  ShowWindow(status, SW_SHOW);
  ShowWindow(frame, SW_SHOW);
  // Resizing after the whole tree exists makes the column lay out with its three children present.
  // SWP_NOMOVE ignores the zero position, and 360 by 240 is the size the pixel limit below is
  // worked out from.
  SetWindowPos(frame, nullptr, 0, 0, 360, 240, SWP_NOZORDER | SWP_NOMOVE | SWP_FRAMECHANGED);
  SendMessageA(strip, win::tab_messages().change_page, 0, 1);
  auto* tabs = dynamic_cast<win::tab2_t*>(win::find_window_by_handle(strip));
  // The click below needs the scroll button, so without scroll mode there is no point in going on.
  ASSERT_TRUE(tabs->scroll_mode());
  // The point lies 4 pixels inside the button's corner. The offset checked afterwards proves that
  // the click scrolled the strip before the picture is taken.
  kit.click(strip, {tabs->right_button().x + 4, tabs->right_button().y + 4});
  kit.pump_until_idle();
  ASSERT_GT(tabs->scroll_offset(), 0);
  // Frame, background and children are repainted before the call returns, so the picture does not
  // depend on which parts earlier steps had left stale.
  RedrawWindow(frame, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN | RDW_UPDATENOW | RDW_FRAME);
  kit.pump_until_idle();

  const std::string actual = kit.folder() + "/frame_snapshot.png";
  ASSERT_TRUE(plat::testkit::snapshot(frame, actual));
  // The last argument is 86400 / 200 - 1 = 431, just under half a percent of the frame's pixels.
  // It has to follow the frame's size if that changes.
  const auto kept =
      plat::testkit::compare_with_kept(actual, OX_TEST_SOURCE_DIR "/fixtures/frame_snapshot.png", 8, 360 * 240 / 200 - 1);
  EXPECT_TRUE(kept.same) << kept.message;
  DestroyWindow(frame);
  MSG m;
  // Destroying a top-level frame posts WM_QUIT. Emptying the queue here keeps it from ending the
  // message loop of a later test on this thread.
  while (PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE)) {
  }
}

}  // namespace
