// The hot-track select tool (a container of one child whose selection follows the mouse until the
// user pins it) and the menu tool (the document's popup menu at a right click).
#pragma once

#include "doc/geometry.h"
#include "doc/tool.h"

namespace odb3 {
class instance_t;
}

namespace doc {

class tool_hottrack_select_t : public tool_t {
public:
  explicit tool_hottrack_select_t(viewer_t* viewer) : tool_t(viewer) {}
  ~tool_hottrack_select_t() override;

  tool_t* clone(viewer_t* viewer) override;
  void reset() override;
  void empty_hook() override {}
  bool on_autoscroll() override;
  // Without a child the tool answers as the base tool: its filter refuses every graphic.
  graphic_filter_abc* on_filter_get() override;
  void insert_tool(tool_t* tool) override;
  tool_result_t on_mouse_move(graphic_t* g, double x, double y, bool shift, bool ctrl) override;
  tool_result_t on_left_down(graphic_t* g, double x, double y, bool shift, bool ctrl) override;
  tool_result_t on_left_up(graphic_t* g, double x, double y, bool shift, bool ctrl) override;
  tool_result_t on_left_double(graphic_t* g, double x, double y, bool shift, bool ctrl) override;
  tool_result_t on_right_down(graphic_t* g, double x, double y, bool shift, bool ctrl) override;
  tool_result_t on_right_up(graphic_t* g, double x, double y, bool shift, bool ctrl) override;
  tool_result_t on_right_double(graphic_t* g, double x, double y, bool shift, bool ctrl) override;
  void on_mouse_cancel() override;
  tool_result_t on_char(std::int32_t key) override;
  tool_result_t on_keydown(std::int32_t key) override;
  tool_result_t on_keyup(std::int32_t key) override;
  void show_feedback() override;
  void hide_feedback() override;
  void draw_feedback() override;

  enum direction_t { left, up, right, down };
  // Selects alone, and pins, the accepted unselected graphic nearest in front of the selection
  // within the 90-degree cone of the direction (sideways offsets count twice).
  void move_selection(direction_t direction);
  rectd_t marquee() const;

  tool_t* child = nullptr;  // owned
  bool pinned = false;
  bool child_drag = false;
  double start_x = 0, start_y = 0;
  double current_x = 0, current_y = 0;

private:
  tool_result_t forward(int slot, graphic_t* g, double x, double y, bool shift, bool ctrl);
};

// Opens the document's popup menu at a right click on the empty page or on a movable object,
// which it selects first. The commands run on the viewer while the menu's instance is known.
class tool_menu_t : public tool_t {
public:
  explicit tool_menu_t(viewer_t* viewer) : tool_t(viewer) {}

  tool_t* clone(viewer_t* viewer) override { return new tool_menu_t(viewer); }
  void reset() override { dragging = feedback_shown = false; }
  void empty_hook() override {}
  tool_result_t on_right_down(graphic_t* g, double x, double y, bool shift, bool ctrl) override;
};

// The instance under the mouse while the popup menu is open; null otherwise.
extern odb3::instance_t* popup_instance;

// The popup menu of the personality's "popup_menu_xml" under the program folder, built on first
// use and kept; a file that failed to build is tried again at the next call.
HMENU popup_menu();

}  // namespace doc
