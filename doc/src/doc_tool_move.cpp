// The move tool.
#include "doc/tool_move.h"
#include "doc/tool_names.h"

#include <algorithm>
#include <cmath>

#include <unistd.h>

#include <filesystem>

#include "app/settings.h"
#include "doc/clipboard.h"
#include "doc/viewer.h"
#include "doc_tool_feedback.h"
#include "odb3/instance.h"
#include "ox/exception.h"
#include "plat/cursor.h"
#include "plat/window.h"
#include "win/window.h"

namespace doc {

namespace {

// Before negation: in effect no limit.
constexpr double no_limit_x = 9999999999.0;
constexpr double no_limit_y = 999999999.0;

// In skeleton mode only outlines follow the mouse and the move is applied on release; otherwise
// the objects move live inside one open operation. The preference can change mid-drag, so live_
// records how the drag began.
bool skeleton_mode() { return app::preferences.items().get_bool("skeleton_mode", true); }

// Rounds to the nearest multiple of s, halves upwards: with s = 10, 14 gives 10, 15 gives 20 and
// -15 gives -10. s must not be zero.
double snap_value(double v, double s) { return s * std::floor(v / s + 0.5); }

}  // namespace

bool tool_move_t::can_move_t::accept(graphic_t* g) { return g && flags_contain(g->instance, "move"); }

tool_move_t::tool_move_t(viewer_t* v, bool ignores) : tool_t(v), ignores_mouse_events(ignores) {}

// Clears fields only. The operation of a live drag is closed by on_left_up or on_mouse_cancel, so
// the drag has to end there first.
void tool_move_t::reset() {
  dragging = feedback_shown = false;
  press_x = press_y = current_x = current_y = offset_x = offset_y = 0;
  applied_x = applied_y = correction_x = correction_y = 0;
  lower_x = lower_y = grip_x = grip_y = 0;
  target = nullptr;
  target_x = target_y = 0;
  moved = toggle_pending = false;
  pending = nullptr;
  live_ = cornered_ = false;
}

// Derives two values from the top left corner of the selection: the grip, which is the press point
// relative to that corner, and the lowest offset, which stops the corner at zero. A corner at 30
// and a press at 42 give grip_x 12 and lower_x -30. restart reads the corner again in the middle
// of a live drag.
void tool_move_t::take_corner(bool top_level, bool restart) {
  double left = no_limit_x, top = restart ? no_limit_x : no_limit_y;
  if (top_level || restart) {
    for (graphic_t* g : viewer->selection()) {
      left = std::min(left, std::trunc(g->instance->get_double("rc_add_left")));
      top = std::min(top, std::trunc(g->instance->get_double("rc_add_top")));
    }
  }
  grip_x = press_x - left;
  grip_y = press_y - top;
  lower_x = -left;
  lower_y = -top;
  // Inside a group the limits are no limits: there is no corner to put on the grid.
  cornered_ = (top_level || restart) && !viewer->selection().empty();
}

tool_result_t tool_move_t::on_left_down(graphic_t* g, double x, double y, bool shift, bool ctrl) {
  if (ignores_mouse_events || !viewer) return {};
  snap = snap_spacing();
  pending = nullptr;
  toggle_pending = false;
  tool_result_t r{tool_result_t::capture, nullptr};
  if (ctrl && g) {
    if (!filter.accept(g)) return {};
    if (g->selected) {
      // Deselecting waits for on_left_up, because the press may begin a Ctrl drag that duplicates
      // the selection.
      toggle_pending = true;
      pending = g;
    } else {
      g->select();
    }
  } else {
    r = click_select(g, x, y, shift, ctrl);
  }
  if (r.code != tool_result_t::capture) return r;
  if (!skeleton_mode()) {
    viewer->begin_operation("Move objects");
    live_ = true;
  }
  graphic_t* parent = g->parent;
  graphic_filter_children_of siblings(parent, filter);
  viewer->deselect_all_except(siblings);
  press_x = current_x = x;
  press_y = current_y = y;
  dragging = true;
  moved = false;
  offset_x = offset_y = 0;
  correction_x = correction_y = 0;
  const bool top_level = parent && parent == viewer->root_graphic();
  viewer->rebuild_if_needed();
  take_corner(top_level, false);
  return {tool_result_t::capture, nullptr};
}

// Works out the offset from the press point and sets moved. With Ctrl the offset stays unsnapped
// and the drop position in the viewer under the mouse is found; without it the offset is snapped
// and limited.
void tool_move_t::update_offset(double x, double y, bool constrain, bool ctrl, bool skeleton) {
  current_x = x;
  current_y = y;
  double dx = x - press_x, dy = y - press_y;
  if (!skeleton) {
    dx -= correction_x;
    dy -= correction_y;
  }
  // With Ctrl a drag starts only at a threshold: zoom 1 and spacing 10 give 12, so 11 on both axes
  // is still a click.
  const double t = ctrl ? std::trunc(viewer->get_zoom() * std::max(snap, 12.0)) : 0;
  if (constrain) {
    if (std::fabs(dx) <= std::fabs(dy))
      dx = 0;
    else
      dy = 0;
  }
  if (!moved) {
    // No offset at all is a click, not a drag, also without a threshold.
    if ((std::fabs(dx) < t && std::fabs(dy) < t) || (dx == 0 && dy == 0))
      dx = dy = 0;
    else
      moved = true;
  }
  offset_x = dx;
  offset_y = dy;
  if (ctrl) {
    target = nullptr;
    const pointd_t w = viewer->page_to_window({press_x + dx, press_y + dy});
    POINT s{saturate_int(w.x), saturate_int(w.y)};
    ClientToScreen(viewer->hwnd(), &s);
    // A window that is not a viewer leaves target null, and duplicate then does nothing.
    if (auto* v = dynamic_cast<viewer_t*>(win::find_window_by_handle(WindowFromPoint(s)))) {
      target = v;
      POINT c = s;
      ScreenToClient(v->hwnd(), &c);
      pointd_t p = v->window_to_page({double(c.x), double(c.y)});
      // From the mouse back to the corner of the selection, not beyond the page edge at zero.
      p.x = std::max(0.0, p.x - grip_x);
      p.y = std::max(0.0, p.y - grip_y);
      p = v->snap_point(p);
      target_x = saturate_int(p.x);
      target_y = saturate_int(p.y);
    }
    return;
  }
  target = nullptr;
  if (!moved) {
    offset_x = offset_y = 0;
    return;
  }
  // Puts the corner itself on the grid. With a corner at 13 and a spacing of 10, lower_x is -13
  // and rx is -3: an offset of 14 snaps to 10, becomes 7 and brings the corner to 20.
  const double rx = cornered_ ? std::trunc(lower_x) - snap * std::trunc(lower_x / snap) : 0;
  const double ry = cornered_ ? std::trunc(lower_y) - snap * std::trunc(lower_y / snap) : 0;
  if (!skeleton) {
    applied_x = dx;
    applied_y = dy;
  }
  offset_x = std::max(snap_value(dx, snap) + rx, lower_x);
  offset_y = std::max(snap_value(dy, snap) + ry, lower_y);
  if (!skeleton) {
    // Remembers what rounding added for the next live step. With rx 0 and a spacing of 10, a mouse
    // step of 6 moves 10 and leaves 4; a further 2 counts as -2, rounds to 0 and leaves 2.
    correction_x = offset_x - dx;
    correction_y = offset_y - dy;
  }
}

// Shifts all four edges alike, so sizes stay the same. With own_step the move is an operation of
// its own; without it the caller must have one open.
void tool_move_t::apply_offset(double dx, double dy, bool own_step) {
  viewer->deselect_all_except(filter);
  if (!std::isfinite(dx) || !std::isfinite(dy)) return;
  std::vector<odb3::instance_t*> instances;
  for (graphic_t* g : viewer->selection()) instances.push_back(g->instance);
  if (own_step) {
    if (instances.empty()) return;
    viewer->begin_operation("Move objects");
  }
  try {
    for (odb3::instance_t* i : instances) {
      const double l = i->get_double("rc_add_left"), t = i->get_double("rc_add_top");
      const double r = i->get_double("rc_add_right"), b = i->get_double("rc_add_bottom");
      i->set("rc_add_left", odb3::value_t(l + dx));
      i->set("rc_add_top", odb3::value_t(t + dy));
      i->set("rc_add_right", odb3::value_t(r + dx));
      i->set("rc_add_bottom", odb3::value_t(b + dy));
    }
  } catch (...) {
    if (own_step) viewer->abort_operation();
    throw;
  }
  if (own_step)
    viewer->commit_operation();
  else
    viewer->dispatch_updates();
}

tool_result_t tool_move_t::on_mouse_move(graphic_t* g, double x, double y, bool shift, bool ctrl) {
  if (ignores_mouse_events) return {};
  if (!dragging) {
    if (g && filter.accept(g)) return {tool_result_t::handled, cursor_edit_move.get()};
    return {};
  }
  // Without live_ there is no open operation to write into, so a drag begun with outlines stays
  // that way.
  const bool skeleton = skeleton_mode() || !live_;
  const bool constrain = shift || GetKeyState(VK_RBUTTON) < 0;
  if (skeleton || ctrl) {
    // The old outline must be erased before update_offset changes the values it is drawn from.
    hide_feedback();
    update_offset(x, y, constrain, ctrl, skeleton);
    show_feedback();
    return {tool_result_t::capture, (ctrl ? cursor_edit_duplicate : cursor_edit_move).get()};
  }
  update_offset(x, y, constrain, ctrl, skeleton);
  if (toggle_pending && !moved && pending) {
    pending->deselect();
    return {tool_result_t::handled, nullptr};
  }
  if (moved) {
    apply_offset(offset_x, offset_y, false);
    // The next step counts from here, with the correction carrying the rounding over. take_corner
    // comes last because it needs the new press point and the moved objects.
    press_x = current_x = x;
    press_y = current_y = y;
    offset_x = offset_y = 0;
    snap = snap_spacing();
    pending = nullptr;
    toggle_pending = false;
    moved = false;
    take_corner(false, true);
  }
  return {tool_result_t::capture, nullptr};
}

// An unmoved Ctrl press on a selected graphic deselects it, a Ctrl drag duplicates, an outline
// drag applies the whole offset as one step, and a live drag commits what its moves already wrote.
tool_result_t tool_move_t::on_left_up(graphic_t*, double x, double y, bool shift, bool ctrl) {
  if (ignores_mouse_events || !dragging) return {};
  hide_feedback();
  dragging = false;
  const bool skeleton = skeleton_mode() || !live_;
  update_offset(x, y, shift || GetKeyState(VK_RBUTTON) < 0, ctrl, skeleton);
  if (!moved && toggle_pending && pending) {
    pending->deselect();
    if (live_) viewer->commit_operation();  // nothing changed: no step
    live_ = false;
    return {tool_result_t::handled, nullptr};
  }
  try {
    if (moved) {
      if (ctrl) {
        if (live_) {
          // Closed first, since the paste is an operation of its own.
          viewer->commit_operation();
          live_ = false;
        }
        duplicate();
      } else if (skeleton) {
        apply_offset(offset_x, offset_y, true);
      }
    }
  } catch (...) {
    if (live_) viewer->abort_operation();
    live_ = false;
    moved = false;
    throw;
  }
  if (live_) viewer->commit_operation();
  live_ = false;
  moved = false;
  return {tool_result_t::handled, program_cursor("EDIT")};
}

void tool_move_t::on_mouse_cancel() {
  if (ignores_mouse_events || !dragging) return;
  // Comes before moved is cleared, as draw_feedback draws nothing without it.
  hide_feedback();
  dragging = moved = false;
  // What a live drag moved is rolled back.
  if (live_) viewer->abort_operation();
  live_ = false;
}

tool_result_t tool_move_t::on_keydown(std::int32_t key) {
  if (shift_down() && viewer) {
    const double s = snap_spacing();
    switch (key) {
    case VK_LEFT: apply_offset(-s, 0, true); return {tool_result_t::handled, nullptr};
    case VK_UP: apply_offset(0, -s, true); return {tool_result_t::handled, nullptr};
    case VK_RIGHT: apply_offset(s, 0, true); return {tool_result_t::handled, nullptr};
    case VK_DOWN: apply_offset(0, s, true); return {tool_result_t::handled, nullptr};
    default: break;
    }
  }
  if (dragging && key == VK_CONTROL) return {tool_result_t::not_handled, program_cursor("EDIT_DUPLICATE")};
  return {};
}

tool_result_t tool_move_t::on_keyup(std::int32_t key) {
  if (dragging && key == VK_CONTROL) return {tool_result_t::not_handled, program_cursor("EDIT_DUPLICATE")};
  return {};
}

void tool_move_t::draw_feedback() {
  if (!moved || !viewer) return;
  std::vector<rectd_t> rects;
  if (target) {
    double left = 50000, top = 50000;
    for (graphic_t* g : viewer->selection()) {
      left = std::min(left, std::trunc(g->bounds.left));
      top = std::min(top, std::trunc(g->bounds.top));
    }
    // One shift for all keeps their arrangement: a common left of 30 and target_x 100 move each
    // outline by 70.
    const double sx = target_x - left, sy = target_y - top;
    for (graphic_t* g : viewer->selection())
      rects.push_back({g->bounds.left + sx, g->bounds.top + sy, g->bounds.right + sx + 1, g->bounds.bottom + sy + 1});
    xor_rectangles(target, rects);
    return;
  }
  for (graphic_t* g : viewer->selection())
    rects.push_back({g->bounds.left + offset_x, g->bounds.top + offset_y, g->bounds.right + offset_x + 1,
                     g->bounds.bottom + offset_y + 1});
  xor_rectangles(viewer, rects);
}

void tool_move_t::duplicate() {
  // Nothing is written or pasted without a viewer with a caret to paste into, or without an item
  // of the page to copy.
  if (!target || !target->caret || !selection_has_page_items(viewer, 0)) return;
  // A private file: instances running side by side must not share one copy.
  std::string path = (std::filesystem::temp_directory_path() / "ox-duplicate-XXXXXX").string();
  // mkstemp fills in the name and creates the file. Only the name is needed, so the descriptor is
  // closed at once.
  const int fd = mkstemp(path.data());
  if (fd < 0) throw ox::exception_t("cannot create a temporary file for the duplicate");
  ::close(fd);
  // Deletes the file on every way out, exceptions included.
  struct remove_t {
    std::string path;
    ~remove_t() {
      std::error_code ignored;
      std::filesystem::remove(path, ignored);
    }
  } remove{path};
  HCURSOR previous = SetCursor(LoadCursorA(nullptr, IDC_WAIT));
  try {
    copy_selection_to_file(path, viewer, 0);
    target->caret->set_position(target_x, target_y);
    // One step: the paste is the operation.
    paste_from_file(path, target, nullptr, "Duplicate objects");
    if (target != viewer) viewer->graphic_manager_t::deselect_all();
    SetFocus(target->hwnd());
  } catch (...) {
    SetCursor(previous);
    throw;
  }
  SetCursor(previous);
}

}  // namespace doc
