// The paint tool and "paint_copy".
#include "doc/tool_paint.h"

#include "cmd/item.h"
#include "doc/palette.h"
#include "doc/viewer.h"
#include "doc_tool_feedback.h"
#include "odb3/instance.h"
#include "plat/window.h"
#include "win/factory.h"
#include "win/window.h"

namespace doc {

// Paints the selected objects in the colour set in the "colors" palette window, or, with Space
// held, puts the clicked object's colour into the palette. The tool stores no colour: on_left_down
// fetches the palette anew through colors_palette, and without one it neither paints nor picks.
// Only instances with a color_rgb member take part. paint_copy picks the first selected object's
// colour without a click.
palette_t* colors_palette() {
  HWND window = win::find_window_by_name("colors");
  return window ? dynamic_cast<palette_t*>(win::find_window_by_handle(window)) : nullptr;
}

bool tool_paint_t::can_paint_t::accept(graphic_t* g) { return g && g->instance && g->instance->has_member("color_rgb"); }

tool_paint_t::tool_paint_t(viewer_t* v) : tool_t(v) {
  if (!v) return;
  paint_cursor = program_cursor("PAINT");
  eyedropper_cursor = program_cursor("EYEDROPPER");
}

// Empty page gets the cursor as well; only a graphic refused by the filter is declined.
tool_result_t tool_paint_t::on_mouse_move(graphic_t* g, double, double, bool, bool) {
  if (g && !filter.accept(g)) return {};
  return {tool_result_t::handled, space_down() ? eyedropper_cursor : paint_cursor};
}

// Switches the cursor at once instead of at the next mouse move; on_keyup switches it back.
tool_result_t tool_paint_t::on_keydown(std::int32_t key) {
  if (key == VK_SPACE) return {tool_result_t::not_handled, eyedropper_cursor};
  return {};
}

tool_result_t tool_paint_t::on_keyup(std::int32_t key) {
  if (key == VK_SPACE) return {tool_result_t::not_handled, paint_cursor};
  return {};
}

tool_result_t tool_paint_t::on_left_down(graphic_t* g, double x, double y, bool shift, bool ctrl) {
  const tool_result_t r = click_select(g, x, y, shift, ctrl);
  if (r.code != tool_result_t::capture) return r;
  palette_t* palette = colors_palette();
  const bool colourable = g->instance->has_member("color_rgb");
  if (space_down()) {
    if (!colourable || !palette) return {};
    palette->set_color(static_cast<COLORREF>(g->instance->get_int("color_rgb")));
    return {tool_result_t::handled, eyedropper_cursor};
  }
  if (!colourable || !palette) return {};
  const std::int32_t color = static_cast<std::int32_t>(palette->get_color());
  // The whole selection is painted, not only the clicked object; members without a color_rgb are
  // left out.
  std::vector<odb3::instance_t*> selected;
  for (graphic_t* s : viewer->selection())
    if (s->instance->has_member("color_rgb")) selected.push_back(s->instance);
  viewer->begin_operation("Paint Object");
  try {
    for (odb3::instance_t* i : selected) i->set("color_rgb", odb3::value_t(color));
  } catch (...) {
    // Takes back the colours already set, so the step is all or nothing.
    viewer->abort_operation();
    throw;
  }
  viewer->commit_operation();
  return {tool_result_t::handled, paint_cursor};
}

void command_paint_copy_t::update(cmd::item_t& item, viewer_t*) { item.enable(true); }

bool command_paint_copy_t::execute(cmd::item_t&, viewer_t* viewer) {
  if (!viewer || viewer->selection().empty()) return true;
  odb3::instance_t* first = (*viewer->selection().begin())->instance;
  palette_t* palette = colors_palette();
  if (first && first->has_member("color_rgb") && palette)
    palette->set_color(static_cast<COLORREF>(first->get_int("color_rgb")));
  return true;
}

}  // namespace doc
