// The zoom tool: a click zooms in or out by the step keeping the point in the middle, a dragged
// rectangle fills the window (in) or the window shrinks to it (out). Left zooms in, right out;
// ctrl swaps them.
#pragma once

#include "doc/geometry.h"
#include "doc/tool.h"

namespace doc {

class tool_zoom_t : public tool_t {
public:
  enum mode_t : std::int32_t { zoom_in = 0, zoom_out = 1 };

  explicit tool_zoom_t(viewer_t* viewer) : tool_t(viewer) {}

  tool_t* clone(viewer_t* viewer) override { return new tool_zoom_t(viewer); }
  void reset() override;
  void empty_hook() override {}
  bool on_autoscroll() override { return true; }
  tool_result_t on_mouse_move(graphic_t* g, double x, double y, bool shift, bool ctrl) override;
  tool_result_t on_left_down(graphic_t*, double x, double y, bool, bool ctrl) override { return press(x, y, ctrl ? zoom_out : zoom_in); }
  tool_result_t on_left_up(graphic_t* g, double x, double y, bool shift, bool ctrl) override;
  tool_result_t on_right_down(graphic_t*, double x, double y, bool, bool ctrl) override { return press(x, y, ctrl ? zoom_in : zoom_out); }
  tool_result_t on_right_up(graphic_t* g, double x, double y, bool shift, bool ctrl) override { return on_left_up(g, x, y, shift, ctrl); }
  tool_result_t on_right_double(graphic_t* g, double x, double y, bool shift, bool ctrl) override {
    return on_left_double(g, x, y, shift, ctrl);
  }
  void on_mouse_cancel() override;
  void draw_feedback() override;

  // The normalised rectangle of the press and current points.
  rectd_t marquee() const;

  double press_x = 0, press_y = 0;
  double current_x = 0, current_y = 0;
  double step = 2.0;
  mode_t mode = zoom_in;

private:
  tool_result_t press(double x, double y, mode_t m);
};

}  // namespace doc
