// The move tool: drags the selected movable objects, snapped so that the selection's top-left
// corner lands on the grid and never passes the page origin; outlines follow the mouse
// ("skeleton_mode", the default) or the objects do (live). Ctrl-drag duplicates, also into
// another viewer; shift constrains to one axis; shift+arrow nudges by one snap step.
#pragma once

#include "doc/graphic_object.h"
#include "doc/tool.h"

namespace doc {

class tool_move_t : public tool_t {
public:
  class can_move_t : public graphic_filter_abc {
  public:
    bool accept(graphic_t* graphic) override;
  };

  tool_move_t(viewer_t* viewer, bool ignores_mouse_events);

  tool_t* clone(viewer_t* viewer) override { return new tool_move_t(viewer, ignores_mouse_events); }
  void reset() override;
  void empty_hook() override {}
  bool on_autoscroll() override { return true; }
  graphic_filter_abc* on_filter_get() override { return &filter; }
  tool_result_t on_mouse_move(graphic_t* g, double x, double y, bool shift, bool ctrl) override;
  tool_result_t on_left_down(graphic_t* g, double x, double y, bool shift, bool ctrl) override;
  tool_result_t on_left_up(graphic_t* g, double x, double y, bool shift, bool ctrl) override;
  void on_mouse_cancel() override;
  tool_result_t on_keydown(std::int32_t key) override;
  tool_result_t on_keyup(std::int32_t key) override;
  void draw_feedback() override;

  // The offset to apply for the mouse at (x, y): threshold, axis constraint, snap and limits.
  void update_offset(double x, double y, bool constrain, bool ctrl, bool skeleton);
  // Moves the movable selection; own_step makes it one "Move objects" step, else it joins the
  // open operation.
  void apply_offset(double dx, double dy, bool own_step);

  double press_x = 0, press_y = 0;
  double current_x = 0, current_y = 0;
  double offset_x = 0, offset_y = 0;
  double applied_x = 0, applied_y = 0;
  double correction_x = 0, correction_y = 0;
  double lower_x = 0, lower_y = 0;
  double grip_x = 0, grip_y = 0;
  viewer_t* target = nullptr;
  std::int32_t target_x = 0, target_y = 0;
  bool moved = false;
  bool toggle_pending = false;
  graphic_t* pending = nullptr;
  double snap = 3;
  bool ignores_mouse_events;
  can_move_t filter;

private:
  // The selection's top-left corner (the smallest "rc_add_left" and "rc_add_top"), taken only for
  // a top-level press and at each live restart; the grip and the lower limits follow from it.
  void take_corner(bool top_level, bool restart);
  void duplicate();
  // The operation "Move objects" opened at a live press, still open.
  bool live_ = false;
  // The lower limits come from the selection's corner, which snapping puts on the grid.
  bool cornered_ = false;
};

}  // namespace doc
