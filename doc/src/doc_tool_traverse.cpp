// The traverse tool.
#include "doc/tool_traverse.h"

#include <vector>

#include "doc/container.h"
#include "doc/viewer.h"
#include "doc_tool_feedback.h"
#include "plat/window.h"

namespace doc {

namespace {

// Opens child viewers for the selected graphics whose instances carry the "parent" flag, and
// closes the child container on Escape or Ctrl+F4. A double click, a plain Return and, in the
// gesture variant, a single press on a "qparent" graphic all end in open_selected, which narrows
// the selection first. Other presses only select.
bool key_held(int vk) { return (GetKeyState(vk) & 0x8000) != 0; }

}  // namespace

bool tool_traverse_t::is_parent_graphic_filter_t::accept(graphic_t* g) { return g && flags_contain(g->instance, "parent"); }

bool tool_traverse_t::is_quick_parent(graphic_t* g) { return g && flags_contain(g->instance, "qparent"); }

tool_traverse_t::tool_traverse_t(viewer_t* v, bool gesture_variant) : tool_t(v), gesture(gesture_variant ? 1 : 0) {
  if (v) program_cursor("GESTURE_INACTIVE");
}

tool_result_t tool_traverse_t::on_mouse_move(graphic_t* g, double, double, bool, bool) {
  if (g && filter.accept(g)) return {tool_result_t::handled, program_cursor("GESTURE_INACTIVE")};
  return {};
}

tool_result_t tool_traverse_t::on_left_down(graphic_t* g, double x, double y, bool shift, bool ctrl) {
  if (gesture && is_quick_parent(g)) return on_left_double(g, x, y, shift, ctrl);
  const tool_result_t r = click_select(g, x, y, shift, ctrl);
  if (r.code == tool_result_t::capture) return {tool_result_t::handled, nullptr};  // never keeps the mouse
  return r;
}

tool_result_t tool_traverse_t::on_left_double(graphic_t* g, double x, double y, bool shift, bool ctrl) {
  const tool_result_t r = click_select(g, x, y, shift, ctrl);
  // Any result but capture is passed on and opens nothing.
  if (r.code != tool_result_t::capture) return r;
  open_selected();
  return {tool_result_t::handled, nullptr};
}

void tool_traverse_t::open_selected() {
  // After this the selection needs no further filtering in the loops below.
  viewer->deselect_all_except(filter);
  // By instance: opening a container may change the selection and the graphics.
  std::vector<odb3::instance_t*> blocks;
  for (graphic_t* g : viewer->selection()) blocks.push_back(g->instance);
  // Each graphic is looked up again just before use, and an instance that no longer has one is
  // skipped.
  for (odb3::instance_t* i : blocks)
    if (graphic_t* g = viewer->find_graphic(i)) open_child_viewer(viewer, g, true);
}

tool_result_t tool_traverse_t::on_keydown(std::int32_t key) {
  if (!viewer) return {};
  if (key == VK_RETURN && !key_held(VK_SHIFT) && !key_held(VK_MENU) && !key_held(VK_CONTROL)) {
    bool any = false;
    for (graphic_t* g : viewer->selection()) any = any || filter.accept(g);
    // Leaves the key unhandled and the selection intact, which open_selected would otherwise have
    // narrowed to nothing.
    if (!any) return {};
    open_selected();
    return {tool_result_t::handled, nullptr};
  }
  if (key == VK_ESCAPE || (key == VK_F4 && key_held(VK_CONTROL))) {
    close_child_container_of(viewer);
    return {tool_result_t::handled, nullptr};
  }
  return {};
}

}  // namespace doc
