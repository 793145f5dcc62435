// The pan tool (drag the page with the left button, navigation keys scroll) and the middle-pan
// tool (middle-button drag, or left drag with the space bar held, unless a text object is
// selected: then the space bar belongs to typing).
#pragma once

#include "doc/tool.h"

namespace doc {

class tool_pan_t : public tool_t {
public:
  explicit tool_pan_t(viewer_t* viewer);

  tool_t* clone(viewer_t* viewer) override { return new tool_pan_t(viewer); }
  void reset() override;
  void empty_hook() override {}
  tool_result_t on_mouse_move(graphic_t* g, double x, double y, bool shift, bool ctrl) override;
  tool_result_t on_left_down(graphic_t* g, double x, double y, bool shift, bool ctrl) override;
  tool_result_t on_left_up(graphic_t* g, double x, double y, bool shift, bool ctrl) override;
  tool_result_t on_left_double(graphic_t* g, double x, double y, bool shift, bool ctrl) override {
    return tool_pan_t::on_left_down(g, x, y, shift, ctrl);
  }
  void on_mouse_cancel() override;
  tool_result_t on_keydown(std::int32_t key) override;
  tool_result_t on_keyup(std::int32_t) override { return {}; }

  // Moves the scroll position so that the pressed page point stays under the mouse at (x, y).
  void scroll_to(double x, double y);

  double press_x = 0, press_y = 0;
  HCURSOR cursor = nullptr;
};

class tool_pan_middle_t : public tool_pan_t {
public:
  explicit tool_pan_middle_t(viewer_t* viewer) : tool_pan_t(viewer) {}

  tool_t* clone(viewer_t* viewer) override { return new tool_pan_middle_t(viewer); }
  void reset() override;
  tool_result_t on_mouse_move(graphic_t* g, double x, double y, bool shift, bool ctrl) override;
  tool_result_t on_left_down(graphic_t* g, double x, double y, bool shift, bool ctrl) override;
  tool_result_t on_left_up(graphic_t* g, double x, double y, bool shift, bool ctrl) override;
  tool_result_t on_left_double(graphic_t*, double, double, bool, bool) override { return {}; }
  tool_result_t on_middle_down(graphic_t* g, double x, double y, bool shift, bool ctrl) override;
  tool_result_t on_middle_up(graphic_t* g, double x, double y, bool shift, bool ctrl) override;
  tool_result_t on_keydown(std::int32_t key) override;
  tool_result_t on_keyup(std::int32_t key) override;

  // A selected object takes text ("flags" with "move" and a "text" member).
  bool selection_takes_text() const;

  bool panning = false;

private:
  bool blocked_ = false;
};

}  // namespace doc
