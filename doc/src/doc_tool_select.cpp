// The select tool and the size tool.
#include "doc/tool_select.h"

#include <algorithm>
#include <cmath>

#include "doc/viewer.h"
#include "doc_tool_feedback.h"
#include "odb3/instance.h"
#include "plat/cursor.h"
#include "plat/window.h"

namespace doc {

namespace {

// Provides two mouse tools: one selects by marquee, click and arrow keys, the other resizes the
// selection by eight handles. The select tool can own a child tool, which sees events first; a
// marquee starts only when the child declines a press on empty space, and while it runs most other
// input is swallowed. The size tool fixes the handle and its edges on the press, updates the
// offset on each move, and uses the same adjust_rect for the preview and for the values written on
// release. Both draw feedback by xor and so hide it before changing the state it is drawn from.
HCURSOR arrow_cursor() {
  static HCURSOR cursor = LoadCursorA(nullptr, IDC_ARROW);
  return cursor;
}

// Serves as the start value for minimum searches and for an inverted rectangle, so a candidate
// this far away or farther is not chosen.
constexpr double far_away = 1000000;

}  // namespace

// ---- select -------------------------------------------------------------------------------------

tool_select_t::~tool_select_t() { delete child; }

tool_t* tool_select_t::clone(viewer_t* v) {
  auto* tool = new tool_select_t(v);
  // The child is cloned as well, because every select tool deletes its own child; a shared one
  // would be deleted twice.
  if (child) tool->insert_tool(child->clone(v));
  return tool;
}

void tool_select_t::reset() {
  dragging = feedback_shown = false;
  start_x = start_y = current_x = current_y = 0;
}

// During a marquee the view may scroll whatever the child says; otherwise the child decides.
bool tool_select_t::on_autoscroll() { return dragging || (child && child->on_autoscroll()); }

graphic_filter_abc* tool_select_t::on_filter_get() { return child ? child->on_filter_get() : tool_t::on_filter_get(); }

// Puts the corners in order, so the drag may go in any direction: a start of (50,80) and a current
// point of (20,10) give left 20, top 10, right 50, bottom 80.
rectd_t tool_select_t::marquee() const {
  return {std::min(start_x, current_x), std::min(start_y, current_y), std::max(start_x, current_x),
          std::max(start_y, current_y)};
}

// Takes ownership of the tool and deletes the previous child. Inserting the present child again
// must do nothing, or it would be deleted and then kept. A null pointer just removes the child.
void tool_select_t::insert_tool(tool_t* tool) {
  if (tool == child) return;
  delete child;
  child = tool;
}

// Callers answer as the base tool themselves when there is no child: tool_t::mouse would dispatch
// back to this tool's own handler, without end.
tool_result_t tool_select_t::forward(int slot, graphic_t* g, double x, double y, bool shift, bool ctrl) {
  // During a marquee the event is reported as handled without reaching the child, so a second
  // button cannot start another action.
  if (dragging || !child) return {tool_result_t::handled, nullptr};
  return child->mouse(slot, g, x, y, shift, ctrl);
}

tool_result_t tool_select_t::on_left_double(graphic_t* g, double x, double y, bool s, bool c) {
  // Only with neither child nor marquee does the base tool answer. The right and middle button
  // handlers below follow the same pattern with their own slot.
  if (!child && !dragging) return tool_t::on_left_double(g, x, y, s, c);
  return forward(slot_left_double, g, x, y, s, c);
}
tool_result_t tool_select_t::on_right_down(graphic_t* g, double x, double y, bool s, bool c) {
  if (!child && !dragging) return tool_t::on_right_down(g, x, y, s, c);
  return forward(slot_right_down, g, x, y, s, c);
}
tool_result_t tool_select_t::on_right_up(graphic_t* g, double x, double y, bool s, bool c) {
  if (!child && !dragging) return tool_t::on_right_up(g, x, y, s, c);
  return forward(slot_right_up, g, x, y, s, c);
}
tool_result_t tool_select_t::on_right_double(graphic_t* g, double x, double y, bool s, bool c) {
  if (!child && !dragging) return tool_t::on_right_double(g, x, y, s, c);
  return forward(slot_right_double, g, x, y, s, c);
}
tool_result_t tool_select_t::on_middle_down(graphic_t* g, double x, double y, bool s, bool c) {
  if (!child && !dragging) return tool_t::on_middle_down(g, x, y, s, c);
  return forward(slot_middle_down, g, x, y, s, c);
}
tool_result_t tool_select_t::on_middle_up(graphic_t* g, double x, double y, bool s, bool c) {
  if (!child && !dragging) return tool_t::on_middle_up(g, x, y, s, c);
  return forward(slot_middle_up, g, x, y, s, c);
}
tool_result_t tool_select_t::on_middle_double(graphic_t* g, double x, double y, bool s, bool c) {
  if (!child && !dragging) return tool_t::on_middle_double(g, x, y, s, c);
  return forward(slot_middle_double, g, x, y, s, c);
}

tool_result_t tool_select_t::on_char(std::int32_t key) {
  // Characters typed during a marquee are swallowed, so the child cannot act in the middle of the
  // drag.
  if (dragging) return {tool_result_t::handled, nullptr};
  return child ? child->on_char(key) : tool_result_t{};
}

tool_result_t tool_select_t::on_keyup(std::int32_t key) {
  if (dragging) return {tool_result_t::handled, nullptr};
  return child ? child->on_keyup(key) : tool_result_t{};
}

void tool_select_t::on_mouse_cancel() {
  // A running marquee belongs to this tool, so the child hears of the cancel only when there is
  // none.
  if (dragging) {
    hide_feedback();
    dragging = false;
  } else if (child) {
    child->on_mouse_cancel();
  }
}

void tool_select_t::show_feedback() {
  tool_t::show_feedback();
  if (child) child->show_feedback();
}

void tool_select_t::hide_feedback() {
  tool_t::hide_feedback();
  if (child) child->hide_feedback();
}

void tool_select_t::draw_feedback() {
  if (skip_drawing_selection_rectangle(0)) return;
  xor_rectangles(viewer, {marquee()});
}

tool_result_t tool_select_t::on_left_down(graphic_t* g, double x, double y, bool shift, bool ctrl) {
  // Shift with Ctrl adds the graphic to the selection before the child is asked, so this press
  // cannot begin a move or resize.
  if (g && shift && ctrl) {
    g->select();
    return {tool_result_t::handled, nullptr};
  }
  const tool_result_t r = child ? child->on_left_down(g, x, y, shift, ctrl) : tool_result_t{};
  // Four things must hold for a marquee: the child declined or is absent, nothing lies under the
  // cursor, there is a viewer, and marquee selection is enabled.
  if (r.code == tool_result_t::not_handled && !g && viewer && marquee_selection_enabled()) {
    start_x = current_x = x;
    start_y = current_y = y;
    dragging = true;
    return {tool_result_t::capture, arrow_cursor()};
  }
  return r;
}

tool_result_t tool_select_t::on_mouse_move(graphic_t* g, double x, double y, bool shift, bool ctrl) {
  if (dragging) {
    // The old rectangle has to be erased with the old corner values, so hiding comes before the
    // update.
    hide_feedback();
    current_x = x;
    current_y = y;
    show_feedback();
    return {tool_result_t::capture, arrow_cursor()};
  }
  return child ? child->on_mouse_move(g, x, y, shift, ctrl) : tool_result_t{};
}

tool_result_t tool_select_t::on_left_up(graphic_t* g, double x, double y, bool shift, bool ctrl) {
  if (!dragging) return child ? child->on_left_up(g, x, y, shift, ctrl) : tool_result_t{};
  hide_feedback();
  // Invalidates the area of the last drawn marquee before the corner moves; the final area follows
  // at the end.
  viewer->invalidate_rect(marquee());
  current_x = x;
  current_y = y;
  const rectd_t m = marquee();
  // Exceeding the system drag size in one direction is enough. With a limit of 4, a marquee 5 wide
  // and 0 high still selects, while one of 4 by 4 counts as a click.
  if (m.width() > GetSystemMetrics(SM_CXDRAG) || m.height() > GetSystemMetrics(SM_CYDRAG)) {
    // Brings the graphics up to date with the document before they are hit-tested.
    viewer->rebuild_if_needed();
    graphic_list_t hits;
    viewer->hit_test_rect(hits, m);
    // Ctrl toggles each hit, Shift adds the hits to the selection, and with neither the hits
    // replace it.
    if (ctrl) {
      for (graphic_t* h : hits)
        if (h->selected)
          h->deselect();
        else
          h->select();
    } else {
      if (!shift) viewer->graphic_manager_t::deselect_all();
      for (graphic_t* h : hits)
        if (!h->selected) h->select();
    }
    // Without a child nothing filters what the marquee met.
    if (child) viewer->deselect_all_except(*child->on_filter_get());
  } else if (!ctrl && !shift) {
    // A plain click on empty space clears the selection; with Ctrl or Shift held it is kept.
    viewer->graphic_manager_t::deselect_all();
  }
  dragging = false;
  viewer->invalidate_rect(m);
  return {tool_result_t::handled, nullptr};
}

tool_result_t tool_select_t::on_keydown(std::int32_t key) {
  if (dragging) return {tool_result_t::handled, nullptr};
  // Arrow keys move the selection only without Shift; with Shift they go on to the child like
  // other keys.
  if (!shift_down() && viewer) {
    switch (key) {
    case VK_LEFT: move_selection(left, ctrl_down()); return {tool_result_t::handled, nullptr};
    case VK_UP: move_selection(up, ctrl_down()); return {tool_result_t::handled, nullptr};
    case VK_RIGHT: move_selection(right, ctrl_down()); return {tool_result_t::handled, nullptr};
    case VK_DOWN: move_selection(down, ctrl_down()); return {tool_result_t::handled, nullptr};
    default: break;
    }
  }
  return child ? child->on_keydown(key) : tool_result_t{};
}

// Selects the nearest acceptable graphic in the given direction. The first search takes whatever
// overlaps the band between the selection and the edge of the extent; only if that is empty does
// the second look for graphics lying wholly in the wider region on that side.
void tool_select_t::move_selection(direction_t direction, bool ctrl) {
  viewer->rebuild_if_needed();
  const rectd_t e = viewer->get_extent();
  rectd_t s{far_away, far_away, -far_away, -far_away};
  for (graphic_t* g : viewer->selection()) {
    s.left = std::min(s.left, g->bounds.left);
    s.top = std::min(s.top, g->bounds.top);
    s.right = std::max(s.right, g->bounds.right);
    s.bottom = std::max(s.bottom, g->bounds.bottom);
  }
  // With nothing selected the search starts from the whole extent, so Left finds the graphic whose
  // right edge is closest to the left border.
  if (viewer->selection().empty()) s = e;
  // Measures from the selection's leading edge to the facing edge of the candidate: moving left
  // from 100, a graphic that ends at 80 is 20 away.
  auto distance = [&](const rectd_t& g) {
    switch (direction) {
    case left: return std::fabs(s.left - g.right);
    case up: return std::fabs(s.top - g.bottom);
    case right: return std::fabs(s.right - g.left);
    default: return std::fabs(s.bottom - g.top);
    }
  };
  graphic_filter_abc* filter = on_filter_get();
  auto search = [&](const rectd_t& region, bool inside) -> graphic_t* {
    graphic_t* best = nullptr;
    double best_distance = far_away;
    for (graphic_t* g : viewer->draw_list()) {
      // Selected graphics are passed over, or the search could return its own starting point.
      // Without a filter nothing is found.
      if (g->selected || !filter || !filter->accept(g)) continue;
      const rectd_t& b = g->bounds;
      const bool hit = inside ? (b.left >= region.left && b.top >= region.top && b.right <= region.right &&
                                 b.bottom <= region.bottom)
                              : region.overlaps(b);
      if (!hit) continue;
      const double d = distance(b);
      // The strict comparison keeps the first graphic in draw order when two are equally near.
      if (d < best_distance) {
        best_distance = d;
        best = g;
      }
    }
    return best;
  };
  // The band keeps the selection's own height or width. For a selection of {100,100,150,140} in an
  // extent of {0,0,800,600}, moving right searches {100,100,800,140}.
  static const auto pass1 = [](direction_t d, const rectd_t& s, const rectd_t& e) -> rectd_t {
    switch (d) {
    case left: return {e.left, s.top, s.right, s.bottom};
    case up: return {s.left, e.top, s.right, s.bottom};
    case right: return {s.left, s.top, e.right, s.bottom};
    default: return {s.left, s.top, s.right, e.bottom};
    }
  };
  // Widens the band to the full extent across the direction of travel: the same example now
  // searches {100,0,800,600}.
  static const auto pass2 = [](direction_t d, const rectd_t& s, const rectd_t& e) -> rectd_t {
    switch (d) {
    case left: return {e.left, e.top, s.right, e.bottom};
    case up: return {e.left, e.top, e.right, s.bottom};
    case right: return {s.left, e.top, e.right, e.bottom};
    default: return {e.left, s.top, e.right, e.bottom};
    }
  };
  graphic_t* found = search(pass1(direction, s, e), false);
  if (!found) found = search(pass2(direction, s, e), true);
  // The old selection is cleared only after a hit, so a key press with nothing in that direction
  // changes nothing.
  if (!found) return;
  // With Ctrl the found graphic joins the selection instead of replacing it.
  if (!ctrl) viewer->graphic_manager_t::deselect_all();
  found->select();
}

// ---- size ---------------------------------------------------------------------------------------

const tool_size_t::edges_t tool_size_t::edge_table[8] = {
    {1, 1, 0, 0}, {0, 1, 0, 0}, {0, 1, 1, 0}, {1, 0, 0, 0}, {0, 0, 1, 0}, {1, 0, 0, 1}, {0, 0, 0, 1}, {0, 0, 1, 1},
};

bool tool_size_t::can_size_t::accept(graphic_t* g) { return g && flags_contain(g->instance, "size"); }

tool_size_t::tool_size_t(viewer_t* v) : tool_t(v) {
  // Listed in handle order, the order of handle_rects and edge_table; all three must change
  // together. A prototype without a viewer loads no cursors.
  static const char* const names[8] = {IDC_SIZENWSE, IDC_SIZENS, IDC_SIZENESW, IDC_SIZEWE,
                                       IDC_SIZEWE,   IDC_SIZENESW, IDC_SIZENS, IDC_SIZENWSE};
  if (v)
    for (int i = 0; i < 8; ++i) cursors[i] = LoadCursorA(nullptr, names[i]);
}

void tool_size_t::reset() {
  dragging = feedback_shown = false;
  start_x = start_y = dx = dy = 0;
  active_handle = 0;
  keep_proportions = false;
  active_edges = {};
}

// Eight squares of 8 units inside the bounds: the top row from left to right, the middle of the
// left and right sides, then the bottom row. For bounds {0,0,100,60}, handle 4 is {92,26,100,34}.
std::array<rectd_t, 8> tool_size_t::handle_rects(const rectd_t& b) {
  const double mx = (b.left + b.right) / 2, my = (b.top + b.bottom) / 2;
  return {{{b.left, b.top, b.left + 8, b.top + 8},
           {mx - 4, b.top, mx + 4, b.top + 8},
           {b.right - 8, b.top, b.right, b.top + 8},
           {b.left, my - 4, b.left + 8, my + 4},
           {b.right - 8, my - 4, b.right, my + 4},
           {b.left, b.bottom - 8, b.left + 8, b.bottom},
           {mx - 4, b.bottom - 8, mx + 4, b.bottom},
           {b.right - 8, b.bottom - 8, b.right, b.bottom}}};
}

// On a small graphic the squares overlap and the lowest index wins, so the top left corner has
// priority.
int tool_size_t::hit_handle(const rectd_t& bounds, double x, double y) {
  const auto rects = handle_rects(bounds);
  for (int i = 0; i < 8; ++i)
    if (rects[i].contains(pointd_t{x, y})) return i;
  return no_handle;
}

bool tool_size_t::is_on_handle(graphic_t* g, double x, double y) {
  return g && hit_handle(g->bounds, x, y) != no_handle;
}

// Edges that the handle does not move get 0. The bottom right handle has edges {0,0,1,1}, so an
// offset of 10 by 5 gives {0,0,10,5}.
tool_size_t::edges_t tool_size_t::deltas() const {
  return {active_edges[0] * dx, active_edges[1] * dy, active_edges[2] * dx, active_edges[3] * dy};
}

// Takes the proposed rectangle r and the original bounds bx, from which only the proportions are
// read. Returned right and bottom lie one past the value to store, which is why on_left_up
// subtracts 1 from them.
rectd_t tool_size_t::adjust_rect(const rectd_t& r, const rectd_t& bx) const {
  double L = r.left, T = r.top, R = r.right, B = r.bottom;
  const double bw = bx.right - bx.left, bh = bx.bottom - bx.top;
  const bool corner = (active_edges[0] != 0 || active_edges[2] != 0) && (active_edges[1] != 0 || active_edges[3] != 0);
  // A zero (or broken) width or height has no proportion to keep.
  if (keep_proportions && bw != 0 && bh != 0 && std::isfinite(bw) && std::isfinite(bh)) {
    double w = R - L, h = B - T;
    const double sx = w / bw, sy = h / bh;
    // The smaller scale wins. An original of 100 by 50 dragged to 200 by 75 has scales 2 and 1.5,
    // so the width becomes 100 * 1.5 = 150 and the height stays 75.
    if (std::fabs(sy) <= std::fabs(sx))
      w = bw * sy;
    else
      h = bh * sx;
    if (corner) {
      // The corner opposite the handle stays fixed, and the new size is laid off from there.
      const bool right_moves = active_edges[2] != 0;
      if (active_edges[3] != 0) {
        if (right_moves)
          R = L + w + 1;
        else
          L = R - w - 1;
        B = T + h + 1;
      } else if (active_edges[1] != 0) {
        if (right_moves)
          R = L + w + 1;
        else
          L = R - w - 1;
        T = B - h - 1;
      }
    }
  }
  // The whole rectangle is snapped, but only the moving edges take the result, so an off-grid edge
  // that is not being dragged stays where it was.
  const rectd_t s = snap_to_grid({L, T, R, B});
  return {active_edges[0] != 0 ? s.left : L, active_edges[1] != 0 ? s.top : T, active_edges[2] != 0 ? s.right : R + 1,
          active_edges[3] != 0 ? s.bottom : B + 1};
}

tool_result_t tool_size_t::on_mouse_move(graphic_t* g, double x, double y, bool, bool) {
  if (dragging) {
    hide_feedback();
    // Measured from the press and not added up from move to move, so snapping errors cannot build
    // up.
    dx = x - start_x;
    dy = y - start_y;
    // Read on every move, so Shift can be pressed or released in the middle of a drag.
    keep_proportions = shift_down();
    show_feedback();
    return {tool_result_t::capture, nullptr};
  }
  active_handle = no_handle;
  if (g && filter.accept(g)) {
    const int h = hit_handle(g->bounds, x, y);
    if (h != no_handle) {
      active_handle = h;
      return {tool_result_t::handled, cursors[h]};
    }
  }
  return {};
}

tool_result_t tool_size_t::on_left_down(graphic_t* g, double x, double y, bool shift, bool ctrl) {
  if (ctrl || !g || !viewer || !filter.accept(g)) return {};
  active_handle = hit_handle(g->bounds, x, y);
  if (active_handle == no_handle) return {};
  // click_select settles the selection first; unless it answers with a capture, no resizing
  // begins.
  if (click_select(g, x, y, shift, ctrl).code != tool_result_t::capture) return {};
  dx = dy = 0;
  start_x = x;
  start_y = y;
  active_edges = edge_table[active_handle];
  dragging = true;
  return {tool_result_t::capture, nullptr};
}

void tool_size_t::draw_feedback() {
  const edges_t d = deltas();
  std::vector<rectd_t> rects;
  for (graphic_t* g : viewer->selection()) {
    const rectd_t& bx = g->bounds;
    const double w = bx.right - bx.left, h = bx.bottom - bx.top;
    // Keeps at least 8 units of size. With a width of 50, moving the left edge by 60 is cut to 42;
    // for the right edge, -60 is raised to 8 - 50 = -42.
    const double dl = std::min(d[0], w - 8), dt = std::min(d[1], h - 8);
    const double dr = std::max(d[2], 8 - w), db = std::max(d[3], 8 - h);
    rects.push_back(adjust_rect({bx.left + dl, bx.top + dt, bx.right + dr, bx.bottom + db}, bx));
  }
  xor_rectangles(viewer, rects);
}

tool_result_t tool_size_t::on_left_up(graphic_t*, double x, double y, bool, bool) {
  if (!dragging) return {};
  hide_feedback();
  dx = x - start_x;
  dy = y - start_y;
  dragging = false;
  const edges_t d = deltas();
  // An offset under one unit on each edge counts as a click, and a non-finite one cannot be
  // stored. Both return before an operation is opened.
  if (std::all_of(d.begin(), d.end(), [](double v) { return std::fabs(v) < 1; }) ||
      !std::all_of(d.begin(), d.end(), [](double v) { return std::isfinite(v); }))
    return {tool_result_t::handled, nullptr};
  viewer->begin_operation("size objects");
  try {
    // Copied: writing the members makes the graphics stale.
    const std::vector<graphic_t*> selected(viewer->selection().begin(), viewer->selection().end());
    struct change_t {
      odb3::instance_t* instance;
      rectd_t rect;
    };
    // All new rectangles are worked out before the first write, because they depend on bounds that
    // writing would make stale.
    std::vector<change_t> changes;
    for (graphic_t* g : selected) {
      if (!filter.accept(g)) continue;
      odb3::instance_t* i = g->instance;
      const rectd_t& bx = g->bounds;
      // Counts both end units: bounds from 10 to 59 are 50 wide, so the left edge may move by at
      // most 42.
      const double w = bx.right - bx.left + 1, h = bx.bottom - bx.top + 1;
      const double dl = std::min(d[0], w - 8), dt = std::min(d[1], h - 8);
      const double dr = std::max(d[2], 8 - w), db = std::max(d[3], 8 - h);
      // The offsets are added to the stored members; the bounds supply only the size limits and
      // the proportions.
      const rectd_t r = adjust_rect({i->get_double("rc_add_left") + dl, i->get_double("rc_add_top") + dt,
                                     i->get_double("rc_add_right") + dr, i->get_double("rc_add_bottom") + db},
                                    bx);
      // An object whose result is not finite is left out, and the others are still resized.
      if (std::isfinite(r.left) && std::isfinite(r.top) && std::isfinite(r.right) && std::isfinite(r.bottom))
        changes.push_back({i, r});
    }
    for (const change_t& c : changes) {
      c.instance->set("rc_add_left", odb3::value_t(c.rect.left));
      c.instance->set("rc_add_top", odb3::value_t(c.rect.top));
      // Undoes the extra 1 from adjust_rect: an unmoved right edge stored as 109 comes back as 110
      // and is written as 109 again.
      c.instance->set("rc_add_right", odb3::value_t(c.rect.right - 1));
      c.instance->set("rc_add_bottom", odb3::value_t(c.rect.bottom - 1));
    }
  } catch (...) {
    // The operation is undone before the exception travels on, so no half-resized selection
    // remains.
    viewer->abort_operation();
    throw;
  }
  viewer->commit_operation();
  return {tool_result_t::handled, nullptr};
}

// Nothing is written until the button is released, so hiding the preview and ending the drag is
// enough to cancel.
void tool_size_t::on_mouse_cancel() {
  if (!dragging) return;
  hide_feedback();
  dragging = false;
}

}  // namespace doc
