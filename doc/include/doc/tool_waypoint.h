// The waypoint tool: dragging a wire segment further than 5 units and letting go splits it with a
// new waypoint at the release point, as one undoable operation "Add Waypoint".
#pragma once

#include <utility>
#include <vector>

#include "doc/graphic_object.h"
#include "doc/tool.h"

namespace doc {

class tool_waypoint_t : public tool_t {
public:
  // Accepts segments (class "segment_base" or derived).
  class is_graphic_segment_filter_t : public graphic_filter_abc {
  public:
    bool accept(graphic_t* graphic) override;
  };
  using line_t = std::pair<pointd_t, pointd_t>;

  explicit tool_waypoint_t(viewer_t* viewer) : tool_t(viewer) {}

  tool_t* clone(viewer_t* viewer) override { return new tool_waypoint_t(viewer); }
  void reset() override;
  void empty_hook() override {}
  bool on_autoscroll() override { return true; }
  graphic_filter_abc* on_filter_get() override { return &filter; }
  tool_result_t on_mouse_move(graphic_t* g, double x, double y, bool shift, bool ctrl) override;
  tool_result_t on_left_down(graphic_t* g, double x, double y, bool shift, bool ctrl) override;
  tool_result_t on_left_up(graphic_t* g, double x, double y, bool shift, bool ctrl) override;
  void on_mouse_cancel() override;
  void draw_feedback() override;

  double start_x = 0, start_y = 0;
  bool moved = false;
  // The pressed segment; kept as its instance, since graphics go with any rebuild.
  odb3::instance_t* segment = nullptr;
  std::vector<line_t> lines;
  is_graphic_segment_filter_t filter;

private:
  void clear_feedback();
};

}  // namespace doc
