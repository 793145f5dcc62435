// The traverse tool: a double click or Enter on a block object opens its inner page in a floating
// child viewer, Escape or Ctrl+F4 closes the one showing this viewer's page. The gesture variant
// opens a "qparent" object at a single click.
#pragma once

#include "doc/graphic_object.h"
#include "doc/tool.h"

namespace doc {

class tool_traverse_t : public tool_t {
public:
  // Objects whose "flags" hold "parent".
  class is_parent_graphic_filter_t : public graphic_filter_abc {
  public:
    bool accept(graphic_t* graphic) override;
  };

  tool_traverse_t(viewer_t* viewer, bool gesture);

  tool_t* clone(viewer_t* viewer) override { return new tool_traverse_t(viewer, gesture != 0); }
  void reset() override { dragging = feedback_shown = false; }
  void empty_hook() override {}
  graphic_filter_abc* on_filter_get() override { return &filter; }
  tool_result_t on_mouse_move(graphic_t* g, double x, double y, bool shift, bool ctrl) override;
  tool_result_t on_left_down(graphic_t* g, double x, double y, bool shift, bool ctrl) override;
  tool_result_t on_left_up(graphic_t*, double, double, bool, bool) override { return {tool_result_t::handled, nullptr}; }
  tool_result_t on_left_double(graphic_t* g, double x, double y, bool shift, bool ctrl) override;
  tool_result_t on_keydown(std::int32_t key) override;

  // A graphic whose "flags" hold "qparent"; false for none.
  static bool is_quick_parent(graphic_t* graphic);

  std::int32_t gesture;
  is_parent_graphic_filter_t filter;

private:
  // Keeps only accepted graphics selected and opens (or, when open, closes) the child viewer of
  // each.
  void open_selected();
};

}  // namespace doc
