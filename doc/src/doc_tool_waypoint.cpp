// The waypoint tool.
#include "doc/tool_waypoint.h"

#include <cmath>

#include "doc/connection.h"
#include "doc/defs.h"
#include "doc/viewer.h"
#include "doc_tool_feedback.h"
#include "odb3/instance.h"

namespace doc {

// Turns a drag on a wire into a new waypoint in that wire. A press selects and, if click_select
// answers capture, keeps the pressed segment and start point. Moves past the threshold preview two
// lines from the segment's ends to the pointer, and the release splits the segment there inside
// one undoable operation. A press released before the threshold leaves just the selection.
bool tool_waypoint_t::is_graphic_segment_filter_t::accept(graphic_t* g) {
  return g && g->instance && g->instance->is_kind_of(segment_base::class_name);
}

void tool_waypoint_t::reset() {
  start_x = start_y = 0;
  dragging = moved = feedback_shown = false;
  segment = nullptr;
  lines.clear();
}

void tool_waypoint_t::clear_feedback() {
  // The lines are drawn by XOR, so they must be hidden while the list still holds what was drawn.
  hide_feedback();
  lines.clear();
}

tool_result_t tool_waypoint_t::on_left_down(graphic_t* g, double x, double y, bool shift, bool ctrl) {
  segment = nullptr;
  moved = false;
  const tool_result_t r = click_select(g, x, y, shift, ctrl);
  if (r.code == tool_result_t::capture) {
    segment = g->instance;
    start_x = x;
    start_y = y;
    dragging = true;
  }
  return r;
}

tool_result_t tool_waypoint_t::on_mouse_move(graphic_t*, double x, double y, bool, bool) {
  if (!dragging) return {};
  if (!moved) {
    const double dx = x - start_x, dy = y - start_y;
    // The distance is cut to a whole number: (3, 5) gives 5.83, so 5, and is still a click; (4, 5)
    // gives 6 and starts the drag.
    if (static_cast<long long>(std::sqrt(dx * dx + dy * dy)) <= 5) return {tool_result_t::capture, nullptr};
    moved = true;
  }
  clear_feedback();
  if (segment && viewer) {
    for (const std::string* end : {&segment_base::first, &segment_base::second}) {
      graphic_t* eg = viewer->find_graphic(segment->get_instance(*end));
      // An end with no graphic in this viewer gets no line.
      if (!eg) continue;
      lines.push_back({{(eg->bounds.left + eg->bounds.right) / 2, (eg->bounds.top + eg->bounds.bottom) / 2}, {x, y}});
    }
  }
  show_feedback();
  return {tool_result_t::capture, nullptr};
}

tool_result_t tool_waypoint_t::on_left_up(graphic_t*, double x, double y, bool, bool) {
  if (!dragging) return {};
  clear_feedback();
  if (moved && segment && viewer) {
    viewer->begin_operation("Add Waypoint");
    bool split = false;
    try {
      split = insert_waypoint(viewer->context(), segment, viewer->root(), x, y);
    } catch (...) {
      viewer->abort_operation();
      // The gesture ends before the rethrow, or later moves would go on dragging.
      dragging = moved = false;
      throw;
    }
    // A refused split (ends of different domains) leaves no empty step behind.
    if (split)
      viewer->commit_operation();
    else
      viewer->abort_operation();
  }
  dragging = moved = false;
  return {tool_result_t::handled, nullptr};
}

void tool_waypoint_t::on_mouse_cancel() {
  if (!dragging) return;
  clear_feedback();
  segment = nullptr;
  dragging = moved = false;
}

void tool_waypoint_t::draw_feedback() { xor_lines(viewer, lines); }

}  // namespace doc
