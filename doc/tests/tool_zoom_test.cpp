// The zoom tool: clicks by the step with ctrl and the right button swapping the way, the click
// threshold, rectangles in and out, the limit, and an empty window.
#include "doc/tool_zoom.h"
#include "tool_fixture.h"

namespace doc_test {
namespace {

class zoom_test : public tool_fixture_t {
protected:
  // Press at (px, py), release at (qx, qy) on the tool itself (page points need not be whole).
  static void gesture(doc::tool_t* t, bool right, bool ctrl, double px, double py, double qx, double qy) {
    if (right) {
      t->on_right_down(nullptr, px, py, false, ctrl);
      t->on_right_up(nullptr, qx, qy, false, ctrl);
    } else {
      t->on_left_down(nullptr, px, py, false, ctrl);
      t->on_left_up(nullptr, qx, qy, false, ctrl);
    }
  }
};

TEST_F(zoom_test, clicks_and_rectangles_set_the_factor_by_button_ctrl_and_distance) {
  struct case_t {
    const char* what;
    bool right, ctrl;
    double qx, qy;  // release; the press is at (100, 100)
    double zoom;
  };
  const case_t cases[] = {
      {"left click", false, false, 100, 100, 0.5},
      {"right click", true, false, 100, 100, 2},
      {"ctrl left is out", false, true, 100, 100, 2},
      {"ctrl right is in", true, true, 100, 100, 0.5},
      {"10 units is a click", false, false, 106, 108, 0.5},
      {"10.01 units is a rectangle, fitted and clamped", false, false, 110.01, 100, 0.125},
      {"a rectangle in fits the larger ratio", false, false, 300, 130, 0.5},
      {"a vertical rectangle out takes the heights", true, false, 100, 200, 3},
  };
  doc::viewer_t* v = open_with("zoom", 400, 300);
  for (const case_t& k : cases) {
    v->set_zoom(1);
    gesture(v->current_tool(), k.right, k.ctrl, 100, 100, k.qx, k.qy);
    EXPECT_DOUBLE_EQ(v->get_zoom(), k.zoom) << k.what;
    EXPECT_FALSE(v->current_tool()->dragging);
  }
}

TEST_F(zoom_test, a_click_at_the_limit_keeps_the_point_in_the_middle) {
  item("far", 2000, 2000, 2010, 2010);  // a page large enough to scroll
  doc::viewer_t* v = open_with("zoom", 400, 300);
  v->set_zoom(0.125);
  gesture(v->current_tool(), false, false, 1000, 1000, 1000, 1000);
  EXPECT_DOUBLE_EQ(v->get_zoom(), 0.125);
  const doc::pointd_t middle = v->window_to_page({200, 150});
  EXPECT_NEAR(middle.x, 1000, 1);
  EXPECT_NEAR(middle.y, 1000, 1);
}

TEST_F(zoom_test, hover_shows_the_way_a_click_goes_and_an_empty_window_changes_nothing) {
  doc::viewer_t* v = open_with("zoom", 400, 300);
  doc::tool_t* t = v->current_tool();
  EXPECT_EQ(t->on_mouse_move(nullptr, 5, 5, false, false).cursor, doc::program_cursor("ZOOM_IN"));
  EXPECT_EQ(t->on_mouse_move(nullptr, 5, 5, false, true).cursor, doc::program_cursor("ZOOM_OUT"));
  EXPECT_EQ(t->on_right_down(nullptr, 5, 5, false, false).cursor, doc::program_cursor("ZOOM_OUT"));
  t->on_mouse_cancel();
  EXPECT_FALSE(t->dragging);
  // Through the viewer: the press keeps the mouse until the release.
  down(v, 100, 100);
  EXPECT_EQ(v->captured_tool(), t);
  up(v, 100, 100);
  EXPECT_EQ(v->captured_tool(), nullptr);
  EXPECT_DOUBLE_EQ(v->get_zoom(), 0.5);
  doc::viewer_t* empty = open_with("zoom", 0, 0);
  gesture(empty->current_tool(), false, false, 10, 10, 10, 10);
  gesture(empty->current_tool(), false, false, 10, 10, 50, 50);
  EXPECT_DOUBLE_EQ(empty->get_zoom(), 1);
}

}  // namespace
}  // namespace doc_test
