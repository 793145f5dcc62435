// The wire tool: drags wires from connection points (or the points of a pressed device) to the
// points under the mouse, several at once; ctrl moves the starts' wires, shift gangs every start
// onto one target, a right click ends the wires on new points. Every pairing is asked of the
// connection domain; the release makes one undoable operation "Wire".
#pragma once

#include <set>
#include <string>
#include <utility>
#include <vector>

#include "doc/graphic_object.h"
#include "doc/tool.h"

namespace doc {

// The direction mask of a connection point: 1 left, 2 right, 4 up, 8 down, from "direction".
std::int32_t endpoint_direction(const odb3::instance_t* point);
std::int32_t opposite_direction(std::int32_t mask);

class tool_wire_t : public tool_t {
public:
  // Accepts points of one domain, and devices with a point of it; the first accepted graphic of
  // a gesture fixes the domain.
  class filter_t : public graphic_filter_abc {
  public:
    bool accept(graphic_t* graphic) override;
    std::string domain;
  };
  using line_t = std::pair<pointd_t, pointd_t>;

  explicit tool_wire_t(viewer_t* viewer);

  tool_t* clone(viewer_t* viewer) override { return new tool_wire_t(viewer); }
  void reset() override;
  void empty_hook() override {}
  bool on_autoscroll() override { return true; }
  graphic_filter_abc* on_filter_get() override { return &filter; }
  tool_result_t on_mouse_move(graphic_t* g, double x, double y, bool shift, bool ctrl) override;
  tool_result_t on_left_down(graphic_t* g, double x, double y, bool shift, bool ctrl) override;
  tool_result_t on_left_up(graphic_t* g, double x, double y, bool shift, bool ctrl) override;
  tool_result_t on_right_down(graphic_t* g, double x, double y, bool shift, bool ctrl) override;
  void on_mouse_cancel() override;
  void draw_feedback() override;

  // 1 when the graphics' centres spread at least as much vertically (a column), else 0.
  static std::int32_t start_order(const std::vector<graphic_t*>& points);
  // By centre y then x (column) or x then y (row); ties keep creation order.
  static void sort_by_order(std::vector<graphic_t*>& points, std::int32_t order);
  void collect_starts();
  struct proposal_t {
    HCURSOR cursor = nullptr;
    bool connected = false;
  };
  // Pairs the starts with the targets at p; with commit the connections are made, else the lines
  // are proposed.
  proposal_t propose(const pointd_t& p, bool ctrl, bool commit, bool shift);
  void end_on_new_points(const pointd_t& p);

  double start_x = 0, start_y = 0;
  bool moved = false;
  std::int32_t primary = -1, secondary = -1;
  bool start_is_point = false;
  std::vector<graphic_t*> starts;
  graphic_set_t start_devices;
  std::vector<line_t> lines;
  HCURSOR wire = nullptr, wire_no = nullptr, wire_move = nullptr, wire_add = nullptr, wire_gang = nullptr;
  filter_t filter;
  std::int32_t order = 1;

private:
  void finish_gesture();
};

}  // namespace doc
