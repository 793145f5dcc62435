// The select tool (a container of one child that adds a marquee, shift+ctrl click and arrow-key
// navigation) and the size tool (eight handles on objects whose "flags" hold "size").
#pragma once

#include <array>

#include "doc/graphic_object.h"
#include "doc/tool.h"

namespace doc {

class tool_select_t : public tool_t {
public:
  explicit tool_select_t(viewer_t* viewer) : tool_t(viewer) {}
  ~tool_select_t() override;

  tool_t* clone(viewer_t* viewer) override;
  void reset() override;
  void empty_hook() override {}
  bool on_autoscroll() override;
  // Without a child the tool answers as the base tool would; its marquee still works.
  graphic_filter_abc* on_filter_get() override;
  // The last tool inserted is the child; a replaced one is deleted.
  void insert_tool(tool_t* tool) override;
  tool_result_t on_mouse_move(graphic_t* g, double x, double y, bool shift, bool ctrl) override;
  tool_result_t on_left_down(graphic_t* g, double x, double y, bool shift, bool ctrl) override;
  tool_result_t on_left_up(graphic_t* g, double x, double y, bool shift, bool ctrl) override;
  tool_result_t on_left_double(graphic_t* g, double x, double y, bool shift, bool ctrl) override;
  tool_result_t on_right_down(graphic_t* g, double x, double y, bool shift, bool ctrl) override;
  tool_result_t on_right_up(graphic_t* g, double x, double y, bool shift, bool ctrl) override;
  tool_result_t on_right_double(graphic_t* g, double x, double y, bool shift, bool ctrl) override;
  tool_result_t on_middle_down(graphic_t* g, double x, double y, bool shift, bool ctrl) override;
  tool_result_t on_middle_up(graphic_t* g, double x, double y, bool shift, bool ctrl) override;
  tool_result_t on_middle_double(graphic_t* g, double x, double y, bool shift, bool ctrl) override;
  void on_mouse_cancel() override;
  tool_result_t on_char(std::int32_t key) override;
  tool_result_t on_keydown(std::int32_t key) override;
  tool_result_t on_keyup(std::int32_t key) override;
  void show_feedback() override;
  void hide_feedback() override;
  void draw_feedback() override;

  enum direction_t { left, up, right, down };
  // Selects the nearest accepted graphic in the direction (with ctrl added to the selection).
  void move_selection(direction_t direction, bool ctrl);
  rectd_t marquee() const;

  tool_t* child = nullptr;  // owned
  double start_x = 0, start_y = 0;
  double current_x = 0, current_y = 0;

private:
  tool_result_t forward(int slot, graphic_t* g, double x, double y, bool shift, bool ctrl);
};

class tool_size_t : public tool_t {
public:
  class can_size_t : public graphic_filter_abc {
  public:
    bool accept(graphic_t* graphic) override;
  };
  using edges_t = std::array<double, 4>;  // left, top, right, bottom
  static constexpr int no_handle = 8;

  explicit tool_size_t(viewer_t* viewer);

  tool_t* clone(viewer_t* viewer) override { return new tool_size_t(viewer); }
  void reset() override;
  void empty_hook() override {}
  bool on_autoscroll() override { return true; }
  graphic_filter_abc* on_filter_get() override { return &filter; }
  tool_result_t on_mouse_move(graphic_t* g, double x, double y, bool shift, bool ctrl) override;
  tool_result_t on_left_down(graphic_t* g, double x, double y, bool shift, bool ctrl) override;
  tool_result_t on_left_up(graphic_t* g, double x, double y, bool shift, bool ctrl) override;
  void on_mouse_cancel() override;
  void draw_feedback() override;

  bool is_on_handle(graphic_t* g, double x, double y);
  // The eight 8 x 8 handles on the bounds, in hit-test order.
  static std::array<rectd_t, 8> handle_rects(const rectd_t& bounds);
  // The first handle containing the point (edges included), or no_handle.
  static int hit_handle(const rectd_t& bounds, double x, double y);
  // The edge deltas of the drag so far.
  edges_t deltas() const;
  // The new rectangle (l, t, r, b) of an object with bounds bx: proportions kept for a corner,
  // moving edges snapped; a fixed right or bottom edge comes back one larger.
  rectd_t adjust_rect(const rectd_t& r, const rectd_t& bx) const;

  static const edges_t edge_table[8];

  double start_x = 0, start_y = 0;
  double dx = 0, dy = 0;
  can_size_t filter;
  std::array<HCURSOR, 8> cursors{};
  std::int32_t active_handle = no_handle;
  edges_t active_edges{};
  bool keep_proportions = false;
};

}  // namespace doc
