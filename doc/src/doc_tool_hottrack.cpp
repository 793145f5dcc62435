// The hot-track select tool.
#include "doc/tool_hottrack.h"

#include <algorithm>
#include <cmath>

#include "doc/graphic_object.h"
#include "doc/viewer.h"
#include "doc_tool_feedback.h"
#include "ox/exception.h"
#include "plat/cursor.h"
#include "plat/window.h"

namespace doc {

namespace {

// Selects the graphic under the mouse as it moves and passes the remaining work to one child tool.
// A left press on empty page that the child or base tool leaves unhandled opens a marquee, which
// on_mouse_move stretches and on_left_up turns into a selection. Meanwhile moves, keys and right
// clicks are kept from the child. pinned stops hover from changing a selection made by marquee,
// arrow key or Ctrl+Shift click; child_drag does so while the child holds the mouse.
HCURSOR arrow_cursor() {
  static HCURSOR cursor = LoadCursorA(nullptr, IDC_ARROW);
  return cursor;
}

constexpr double far_away = 1000000;

}  // namespace

tool_hottrack_select_t::~tool_hottrack_select_t() { delete child; }

// Each tool deletes its own child, so the copy needs a clone of it. Marquee and pin state are not
// copied.
tool_t* tool_hottrack_select_t::clone(viewer_t* v) {
  auto* tool = new tool_hottrack_select_t(v);
  if (child) tool->insert_tool(child->clone(v));
  return tool;
}

// Takes ownership and deletes the previous child; null just removes it. Without the test for the
// same tool, child would point at freed memory.
void tool_hottrack_select_t::insert_tool(tool_t* tool) {
  if (tool == child) return;
  delete child;
  child = tool;
}

void tool_hottrack_select_t::reset() {
  dragging = feedback_shown = false;
  pinned = child_drag = false;
  start_x = start_y = current_x = current_y = 0;
  if (child) child->reset();
}

bool tool_hottrack_select_t::on_autoscroll() {
  if (dragging) return true;
  return child ? child->on_autoscroll() : tool_t::on_autoscroll();
}

// Hover, marquee and arrow keys all ask here what may be selected. On null, hover over a graphic
// and the arrow keys select nothing, while the marquee skips the filtering.
graphic_filter_abc* tool_hottrack_select_t::on_filter_get() { return child ? child->on_filter_get() : tool_t::on_filter_get(); }

// Orders the corners for any drag direction: from (50, 40) to (20, 90) gives left 20, top 40,
// right 50, bottom 90.
rectd_t tool_hottrack_select_t::marquee() const {
  return {std::min(start_x, current_x), std::min(start_y, current_y), std::max(start_x, current_x),
          std::max(start_y, current_y)};
}

// Callers answer as the base tool themselves when there is no child: tool_t::mouse would dispatch
// back to this tool's own handler.
tool_result_t tool_hottrack_select_t::forward(int slot, graphic_t* g, double x, double y, bool shift, bool ctrl) {
  if (dragging || !child) return {tool_result_t::handled, nullptr};
  return child->mouse(slot, g, x, y, shift, ctrl);
}

// The base tool answers only when there is neither child nor marquee; forward settles the rest.
// The right-button handlers below do the same.
tool_result_t tool_hottrack_select_t::on_left_double(graphic_t* g, double x, double y, bool s, bool c) {
  if (!child && !dragging) return tool_t::on_left_double(g, x, y, s, c);
  return forward(slot_left_double, g, x, y, s, c);
}
tool_result_t tool_hottrack_select_t::on_right_down(graphic_t* g, double x, double y, bool s, bool c) {
  if (!child && !dragging) return tool_t::on_right_down(g, x, y, s, c);
  return forward(slot_right_down, g, x, y, s, c);
}
tool_result_t tool_hottrack_select_t::on_right_up(graphic_t* g, double x, double y, bool s, bool c) {
  if (!child && !dragging) return tool_t::on_right_up(g, x, y, s, c);
  return forward(slot_right_up, g, x, y, s, c);
}
tool_result_t tool_hottrack_select_t::on_right_double(graphic_t* g, double x, double y, bool s, bool c) {
  if (!child && !dragging) return tool_t::on_right_double(g, x, y, s, c);
  return forward(slot_right_double, g, x, y, s, c);
}

tool_result_t tool_hottrack_select_t::on_char(std::int32_t key) {
  if (dragging) return {tool_result_t::handled, nullptr};
  return child ? child->on_char(key) : tool_t::on_char(key);
}

tool_result_t tool_hottrack_select_t::on_keyup(std::int32_t key) {
  if (dragging) return {tool_result_t::handled, nullptr};
  return child ? child->on_keyup(key) : tool_t::on_keyup(key);
}

// hide_feedback must run while dragging is still true, or the call would go to the child and leave
// the marquee on screen.
void tool_hottrack_select_t::on_mouse_cancel() {
  if (dragging) {
    hide_feedback();
    dragging = false;
  } else if (child) {
    child->on_mouse_cancel();
  } else {
    tool_t::on_mouse_cancel();
  }
}

// While a marquee is dragged the feedback is the tool's own, otherwise the child's.
void tool_hottrack_select_t::show_feedback() {
  if (dragging || !child)
    tool_t::show_feedback();
  else
    child->show_feedback();
}

void tool_hottrack_select_t::hide_feedback() {
  if (dragging || !child)
    tool_t::hide_feedback();
  else
    child->hide_feedback();
}

// Drawing the same rectangle twice erases it, so the corners may change only after hide_feedback.
void tool_hottrack_select_t::draw_feedback() {
  if (skip_drawing_selection_rectangle(0)) return;
  xor_rectangles(viewer, {marquee()});
}

tool_result_t tool_hottrack_select_t::on_mouse_move(graphic_t* g, double x, double y, bool shift, bool ctrl) {
  if (dragging) {
    hide_feedback();
    current_x = x;
    current_y = y;
    show_feedback();
    return {tool_result_t::capture, arrow_cursor()};
  }
  // Empty page clears the selection, an accepted graphic replaces it, and a refused one leaves it
  // alone. An already selected graphic keeps a multiple selection intact.
  if (!pinned && !child_drag && viewer) {
    if (!g) {
      viewer->graphic_manager_t::deselect_all();
    } else if (!g->selected) {
      graphic_filter_abc* filter = on_filter_get();
      if (filter && filter->accept(g)) {
        viewer->graphic_manager_t::deselect_all();
        g->select();
      }
    }
  }
  const tool_result_t r = child ? child->on_mouse_move(g, x, y, shift, ctrl) : tool_t::on_mouse_move(g, x, y, shift, ctrl);
  if (r.code == tool_result_t::capture) child_drag = true;
  return r;
}

tool_result_t tool_hottrack_select_t::on_left_down(graphic_t* g, double x, double y, bool shift, bool ctrl) {
  // Adds the graphic without asking the child or the filter.
  if (g && shift && ctrl) {
    g->select();
    pinned = true;
    return {tool_result_t::handled, nullptr};
  }
  const tool_result_t r = child ? child->on_left_down(g, x, y, shift, ctrl) : tool_t::on_left_down(g, x, y, shift, ctrl);
  child_drag = false;
  switch (r.code) {
  case tool_result_t::handled: return r;
  case tool_result_t::capture: child_drag = true; return r;
  case tool_result_t::handled_other: pinned = true; return {tool_result_t::handled, nullptr};
  case tool_result_t::not_handled:
    if (!g && viewer && marquee_selection_enabled()) {
      start_x = current_x = x;
      start_y = current_y = y;
      dragging = true;
      return {tool_result_t::capture, arrow_cursor()};
    }
    return r;
  default: throw ox::exception_t("error in doc_tool_hottrack_select::left_down");
  }
}

tool_result_t tool_hottrack_select_t::on_left_up(graphic_t* g, double x, double y, bool shift, bool ctrl) {
  if (!dragging) {
    // The release ends a child's drag unless the child keeps the mouse.
    const tool_result_t r = child ? child->on_left_up(g, x, y, shift, ctrl) : tool_t::on_left_up(g, x, y, shift, ctrl);
    child_drag = r.code == tool_result_t::capture;
    return r;
  }
  // Erase and invalidate the drawn rectangle before the release point replaces its corners.
  hide_feedback();
  viewer->invalidate_rect(marquee());
  current_x = x;
  current_y = y;
  const rectd_t m = marquee();
  HCURSOR cursor = nullptr;
  // One long side is enough: with a limit of 4, a strip 5 by 0 is a marquee, while 4 by 4 is a
  // click.
  if (m.width() > GetSystemMetrics(SM_CXDRAG) || m.height() > GetSystemMetrics(SM_CYDRAG)) {
    graphic_list_t hits;
    viewer->hit_test_rect(hits, m);
    if (ctrl) {
      for (graphic_t* h : hits)
        if (h->selected)
          h->deselect();
        else
          h->select();
    } else {
      if (!shift) {
        viewer->graphic_manager_t::deselect_all();
        pinned = false;
      }
      for (graphic_t* h : hits)
        if (!h->selected) h->select();
    }
    // Runs after selecting, so earlier selected graphics that the filter refuses go too.
    if (graphic_filter_abc* filter = on_filter_get()) viewer->deselect_all_except(*filter);
    pinned = true;
    cursor = arrow_cursor();
  } else if (!ctrl && !shift) {
    viewer->graphic_manager_t::deselect_all();
    pinned = false;
  }
  dragging = false;
  viewer->invalidate_rect(m);
  return {tool_result_t::handled, cursor};
}

tool_result_t tool_hottrack_select_t::on_keydown(std::int32_t key) {
  if (dragging) return {tool_result_t::handled, nullptr};
  // The key still goes on to the child, which then sees the new selection. Shift with an arrow is
  // left alone, as tool_move_t reads it as a nudge.
  if (!shift_down() && viewer) {
    switch (key) {
    case VK_LEFT: move_selection(left); break;
    case VK_UP: move_selection(up); break;
    case VK_RIGHT: move_selection(right); break;
    case VK_DOWN: move_selection(down); break;
    default: break;
    }
  }
  return child ? child->on_keydown(key) : tool_t::on_keydown(key);
}

void tool_hottrack_select_t::move_selection(direction_t direction) {
  rectd_t s{far_away, far_away, -far_away, -far_away};
  for (graphic_t* g : viewer->selection()) {
    s.left = std::min(s.left, g->bounds.left);
    s.top = std::min(s.top, g->bounds.top);
    s.right = std::max(s.right, g->bounds.right);
    s.bottom = std::max(s.bottom, g->bounds.bottom);
  }
  const bool horizontal = direction == left || direction == right;
  // Left and up are negated so that larger means further on: with s.left at 100, front is -100,
  // and a centre at 60 gives along -60 and ahead 40.
  const double front = direction == left ? -s.left : direction == up ? -s.top : direction == right ? s.right : s.bottom;
  const double side = horizontal ? (s.top + s.bottom) / 2 : (s.left + s.right) / 2;
  graphic_filter_abc* filter = on_filter_get();
  graphic_t* best = nullptr;
  double best_score = far_away;
  for (auto it = viewer->begin_graphics(); it != viewer->draw_list().end(); ++it) {
    graphic_t* g = *it;
    if (g->selected || !filter || !filter->accept(g)) continue;
    const rectd_t& b = g->bounds;
    const double cx = (b.left + b.right) / 2, cy = (b.top + b.bottom) / 2;
    const double along = direction == left ? -cx : direction == up ? -cy : direction == right ? cx : cy;
    const double ahead = along - front;
    const double across = (horizontal ? cy : cx) - side;
    // Keeps centres less than 45 degrees off the direction, seen from the middle of the leading
    // edge. The negated form also drops NaN.
    if (!(std::fabs(across) < ahead)) continue;
    // Sideways distance counts double: 40 ahead and 10 across scores 60 and loses to 55 straight
    // ahead. On a tie the earlier graphic stays.
    const double score = 2 * std::fabs(across) + ahead;
    if (score < best_score) {
      best_score = score;
      best = g;
    }
  }
  if (!best) return;
  viewer->graphic_manager_t::deselect_all();
  best->select();
  // Otherwise the next mouse move could replace the choice.
  pinned = true;
}

}  // namespace doc
