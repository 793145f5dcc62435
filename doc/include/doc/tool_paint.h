// The paint tool: a click on a colourable object sets "color_rgb" of the whole selection to the
// colour of the palette window "colors" ("Paint Object"); with the space bar it is an eyedropper
// that copies the clicked object's colour into the palette. "paint_copy" is the eyedropper for the
// first selected object.
#pragma once

#include "doc/graphic_object.h"
#include "doc/tool.h"

namespace doc {

class palette_t;

// The palette window named "colors", or null.
palette_t* colors_palette();

class tool_paint_t : public tool_t {
public:
  class can_paint_t : public graphic_filter_abc {
  public:
    bool accept(graphic_t* graphic) override;
  };

  explicit tool_paint_t(viewer_t* viewer);

  tool_t* clone(viewer_t* viewer) override { return new tool_paint_t(viewer); }
  void reset() override { dragging = feedback_shown = false; }
  void empty_hook() override {}
  graphic_filter_abc* on_filter_get() override { return &filter; }
  tool_result_t on_mouse_move(graphic_t* g, double x, double y, bool shift, bool ctrl) override;
  tool_result_t on_left_down(graphic_t* g, double x, double y, bool shift, bool ctrl) override;
  tool_result_t on_keydown(std::int32_t key) override;
  tool_result_t on_keyup(std::int32_t key) override;

  HCURSOR paint_cursor = nullptr;
  HCURSOR eyedropper_cursor = nullptr;
  can_paint_t filter;
};

class command_paint_copy_t : public command_t {
public:
  void update(cmd::item_t& item, viewer_t* viewer) override;
  bool execute(cmd::item_t& item, viewer_t* viewer) override;
};

}  // namespace doc
