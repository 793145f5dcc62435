// Selection, stacking order and zoom commands of the page viewer.
#include "doc/command_view.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <vector>

#include "cmd/item.h"
#include "doc/defs.h"
#include "doc/viewer.h"
#include "odb3/instance.h"

namespace doc {

namespace {

// Saturates at the 32-bit limits instead of wrapping, since stacking values are computed in 64
// bits: 2147483648 becomes 2147483647.
std::int32_t clamp32(std::int64_t v) {
  return static_cast<std::int32_t>(std::clamp<std::int64_t>(v, INT32_MIN, INT32_MAX));
}

// An instance without the member counts as 0 and still takes part in the comparisons. The 64-bit
// result leaves room to step one past the greatest or least stored value.
std::int64_t z_of(odb3::instance_t* i) {
  return i->has_member(object_base::z_order) ? i->get_int(object_base::z_order) : 0;
}

}  // namespace

// ---- selection ------------------------------------------------------------------------------

void command_select_all_t::update(cmd::item_t& item, viewer_t*) { item.enable(true); }

bool command_select_all_t::execute(cmd::item_t&, viewer_t* viewer) {
  // Destroyed on return, so after both the deselection and the selection loop.
  selection_notifier_t notifier(viewer);
  viewer->rebuild_if_needed();
  viewer->graphic_manager_t::deselect_all();
  const graphic_list_t all = viewer->draw_list();
  for (graphic_t* g : all) g->select();
  return true;
}

void command_select_clear_t::update(cmd::item_t& item, viewer_t*) { item.enable(true); }

bool command_select_clear_t::execute(cmd::item_t&, viewer_t* viewer) {
  selection_notifier_t notifier(viewer);
  viewer->graphic_manager_t::deselect_all();
  return true;
}

// ---- z-order --------------------------------------------------------------------------------

bool command_z_order_t::filter_t::accept(graphic_t* graphic) {
  // Only objects placed directly on this page whose flags contain "move" may be restacked. Both
  // members are tested before they are read.
  odb3::instance_t* i = graphic->instance;
  if (!i || !i->has_member(object_base::parent) || !i->has_member(object_base::flags)) return false;
  return i->get_instance(object_base::parent) == page_ &&
         i->get_string(object_base::flags).find("move") != std::string::npos;
}

void command_z_order_t::update(cmd::item_t& item, viewer_t* viewer) {
  item.check(false);
  filter_t filter(viewer->root());
  bool any = false;
  for (graphic_t* g : viewer->selection()) any = any || filter.accept(g);
  item.enable(any);
}

bool command_z_order_t::execute(cmd::item_t&, viewer_t* viewer) {
  viewer->rebuild_if_needed();
  // The limits start inverted so that the first instance replaces both. The whole draw list is
  // scanned, not just the selection, because the moved objects must pass everything drawn.
  std::int64_t least = INT32_MAX, greatest = INT32_MIN;
  for (graphic_t* g : viewer->draw_list()) {
    if (!g->instance) continue;
    least = std::min(least, z_of(g->instance));
    greatest = std::max(greatest, z_of(g->instance));
  }
  filter_t filter(viewer->root());
  std::vector<odb3::instance_t*> moved;
  for (graphic_t* g : viewer->selection())
    if (filter.accept(g)) moved.push_back(g->instance);
  // The first element must be the one that lands next to the rest of the page: the lowest when
  // moving to the front, the highest after the reversal when moving to the back.
  std::stable_sort(moved.begin(), moved.end(), [](odb3::instance_t* a, odb3::instance_t* b) { return z_of(a) < z_of(b); });
  if (direction == back) std::reverse(moved.begin(), moved.end());

  viewer->begin_operation(direction == front ? "Bring to Front" : "Send to Back");
  try {
    if (!moved.empty()) {
      const std::int64_t target = direction == front ? greatest + 1 : least - 1;
      // Read before the loop changes any value, so that the gaps between the moved objects
      // survive. With a greatest value of 10, objects at 3 and 5 go to 11 and 13 in front; with a
      // least value of 1, they go to -2 and 0 at the back.
      const std::int64_t base = z_of(moved.front());
      for (odb3::instance_t* i : moved)
        i->set(object_base::z_order, odb3::value_t(clamp32(target + (z_of(i) - base))));
    }
    viewer->commit_operation();
  } catch (...) {
    viewer->abort_operation();
    throw;
  }
  return true;
}

// ---- zoom -----------------------------------------------------------------------------------

double command_zoom_t::zoom_argument(const cmd::item_t& item) {
  const std::string text = item.get_arg("zoom", "");
  if (text.empty()) return 1.0;
  char* end = nullptr;
  // Trailing text is ignored, so "1.5x" gives 1.5. Text without a number, zero, negative, infinite
  // and NaN values fall back to 1, which leaves the zoom unchanged in relative mode.
  const double v = std::strtod(text.c_str(), &end);
  if (end == text.c_str() || !std::isfinite(v) || v <= 0) return 1.0;
  return v;
}

void command_zoom_t::update(cmd::item_t& item, viewer_t* viewer) {
  item.enable(true);
  // An exact comparison: a zoom that is merely close to the item's value leaves it unchecked.
  if (mode == absolute) item.check(viewer->get_zoom() == zoom_argument(item));
}

bool command_zoom_t::execute(cmd::item_t& item, viewer_t* viewer) {
  const pointd_t at = viewer->get_scroll_position();
  if (mode == relative) {
    viewer->set_view(at.x, at.y, viewer->get_zoom() * zoom_argument(item));
  } else if (mode == absolute) {
    viewer->set_view(at.x, at.y, zoom_argument(item));
  } else {
    viewer->rebuild_if_needed();
    bool any = false;
    rectd_t area;
    for (graphic_t* g : viewer->draw_list()) {
      const rectd_t& b = g->bounds;
      if (!any) {
        area = b;
        any = true;
      } else {
        area.left = std::min(area.left, b.left);
        area.top = std::min(area.top, b.top);
        area.right = std::max(area.right, b.right);
        area.bottom = std::max(area.bottom, b.bottom);
      }
    }
    area.left -= 1;
    area.top -= 1;
    area.right += 1;
    area.bottom += 1;
    RECT client{};
    GetClientRect(viewer->hwnd(), &client);
    // Room is kept for a scroll bar on each axis. The lower bound of 1 prevents a division by zero
    // when the client area is tiny or could not be read.
    const double width = std::max(1, static_cast<int>(client.right - client.left) - GetSystemMetrics(SM_CXVSCROLL));
    const double height = std::max(1, static_cast<int>(client.bottom - client.top) - GetSystemMetrics(SM_CYHSCROLL));
    // Zoom is page units per pixel, so the larger ratio is the one at which both axes fit. An area
    // of 1000 by 500 in 800 by 500 pixels gives 1.25 and 1, and 1.25 is used.
    const double zoom = std::max((area.right - area.left) / width, (area.bottom - area.top) / height);
    viewer->set_view(area.left, area.top, zoom);
  }
  return true;
}

}  // namespace doc
