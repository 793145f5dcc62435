// The wire tool.
#include "doc/tool_wire.h"

#include <algorithm>
#include <cmath>
#include <map>

#include "doc/connection.h"
#include "doc/defs.h"
#include "doc/viewer.h"
#include "doc_tool_feedback.h"
#include "odb3/context.h"
#include "ox/text.h"
#include "win/hover.h"

namespace doc {

namespace {

// Draws wires between connection points by dragging from a point, or from a device whose points
// stand in for it. The press records the start; the first move past the threshold fixes the
// direction and the list of start points, which then stays the same for the drag. Each move and
// the final release run the same pairing routine, first as a preview that gathers lines and then
// as a commit inside an operation. A right press during the drag ends the wires on newly made
// points instead. The filter's domain is shared state: it is set from the first start and limits
// the targets.
bool is_endpoint(const graphic_t* g) { return g && g->instance && g->instance->is_kind_of(endpoint_base::class_name); }

std::string domain_of(const odb3::instance_t* point) { return member_text(point, endpoint_base::domain); }

// The connection points of a device, in creation order.
odb3::instance_list_t points_of(odb3::instance_t* device) {
  odb3::instance_list_t all, points;
  if (!device) return points;
  // Finds the objects whose parent member is the device, then keeps the endpoints among them. A
  // null device has no points.
  device->get_context()->find_equal_to_instance(object_base::class_name, object_base::parent, device, all);
  for (odb3::instance_t* i : all)
    if (i->is_kind_of(endpoint_base::class_name)) points.push_back(i);
  std::sort(points.begin(), points.end(), odb3::instance_order_t());
  return points;
}

pointd_t centre(const rectd_t& r) { return {(r.left + r.right) / 2, (r.top + r.bottom) / 2}; }

// The groups whose mask shares a bit with the mask, in ascending mask order.
template <class Groups>
std::vector<graphic_t*> groups_sharing(const Groups& groups, std::int32_t mask) {
  std::vector<graphic_t*> out;
  // Mask 3 takes the groups 1, 2, 3 and 15 but not 4. A group with mask 0 shares no bit and is
  // reached through all_groups alone.
  for (const auto& [m, set] : groups)
    if (m & mask) out.insert(out.end(), set.begin(), set.end());
  return out;
}

template <class Groups>
std::vector<graphic_t*> all_groups(const Groups& groups) {
  std::vector<graphic_t*> out;
  for (const auto& [m, set] : groups) out.insert(out.end(), set.begin(), set.end());
  return out;
}

}  // namespace

// Turns the direction text into bits: 1 left, 2 right, 4 up, 8 down. The word "center" is cut out
// first, so "left center" becomes "left" and gives 1. Text not in the table gives 0.
std::int32_t endpoint_direction(const odb3::instance_t* point) {
  std::string text = member_text(point, endpoint_base::direction);
  const auto at = text.find("center");
  if (at != std::string::npos) {
    text.erase(at, 6);
    ox::trim_left(text);
    ox::trim_right(text);
  }
  static const std::map<std::string, std::int32_t> masks = {
      {"left", 1},   {"right", 2},      {"up", 4},       {"down", 8},      {"top", 4},
      {"bottom", 8}, {"horizontal", 3}, {"vertical", 12}, {"compass", 15},
  };
  const auto m = masks.find(text);
  return m == masks.end() ? 0 : m->second;
}

// Swaps a single side for the one facing it and keeps the symmetric masks. Other mixtures, such as
// 5, give 0, which matches no group.
std::int32_t opposite_direction(std::int32_t mask) {
  switch (mask) {
  case 1: return 2;
  case 2: return 1;
  case 4: return 8;
  case 8: return 4;
  case 3:
  case 12:
  case 15: return mask;
  default: return 0;
  }
}

bool tool_wire_t::filter_t::accept(graphic_t* g) {
  // Wires own no connection points.
  if (!g || !g->instance || g->as_segment()) return false;
  if (is_endpoint(g)) {
    // An empty domain is filled from the first point tested, so accept changes the filter. Callers
    // that just want a test must clear the domain afterwards.
    if (domain.empty()) domain = domain_of(g->instance);
    return domain_of(g->instance) == domain;
  }
  for (odb3::instance_t* p : points_of(g->instance)) {
    if (domain.empty()) {
      domain = domain_of(p);
      return true;
    }
    // A device passes if at least one of its points is in the domain; propose sorts out the others
    // later.
    if (domain_of(p) == domain) return true;
  }
  return false;
}

tool_wire_t::tool_wire_t(viewer_t* v) : tool_t(v) {
  if (!v) return;
  wire = program_cursor("WIRE");
  wire_no = program_cursor("WIRE_NO");
  wire_move = program_cursor("WIRE_MOVE");
  wire_add = program_cursor("WIRE_ADD");
  wire_gang = program_cursor("WIRE_GANG");
}

void tool_wire_t::reset() {
  start_x = start_y = 0;
  // -1 has every bit set, so it matches any group with a direction.
  primary = secondary = -1;
  dragging = feedback_shown = moved = false;
  starts.clear();
  start_devices.clear();
  lines.clear();
}

// Compares the spread of the centres on both axes. Points at (10, 0), (10, 20) and (10, 40) have
// sx 0 and sy 800, so the result is 1, a column sorted by y; 0 means a row sorted by x. A tie or
// fewer than two points gives 1.
std::int32_t tool_wire_t::start_order(const std::vector<graphic_t*>& points) {
  if (points.size() < 2) return 1;
  double mx = 0, my = 0;
  for (graphic_t* g : points) {
    const pointd_t c = centre(g->bounds);
    mx += c.x;
    my += c.y;
  }
  mx /= double(points.size());
  my /= double(points.size());
  double sx = 0, sy = 0;
  for (graphic_t* g : points) {
    const pointd_t c = centre(g->bounds);
    sx += (c.x - mx) * (c.x - mx);
    sy += (c.y - my) * (c.y - my);
  }
  return sy >= sx ? 1 : 0;
}

void tool_wire_t::sort_by_order(std::vector<graphic_t*>& points, std::int32_t order) {
  std::sort(points.begin(), points.end(), [order](const graphic_t* a, const graphic_t* b) {
    const pointd_t ca = centre(a->bounds), cb = centre(b->bounds);
    const double a1 = order ? ca.y : ca.x, b1 = order ? cb.y : cb.x;
    if (a1 != b1) return a1 < b1;
    const double a2 = order ? ca.x : ca.y, b2 = order ? cb.x : cb.y;
    if (a2 != b2) return a2 < b2;
    // The serial settles equal positions, so that the pairing does not depend on the order in
    // which the points were gathered.
    return a->serial < b->serial;
  });
}

// Replaces the selection by the points the wires start from. It needs primary and secondary to be
// set, and leaves starts sorted, order chosen and the filter's domain fixed for propose.
void tool_wire_t::collect_starts() {
  starts.clear();
  start_devices.clear();
  std::map<std::int32_t, graphic_set_t> groups;
  // Works on a copy, as the selection is a live set and is replaced further down.
  const std::vector<graphic_t*> selected(viewer->selection().begin(), viewer->selection().end());
  for (graphic_t* g : selected) {
    if (is_endpoint(g)) {
      groups[endpoint_direction(g->instance)].insert(g);
    } else if (!start_is_point) {
      // Reached only if the press was not on a point; otherwise devices in the selection add no
      // starts.
      std::vector<graphic_t*> points;
      for (odb3::instance_t* p : points_of(g->instance))
        if (run_precedence_function(viewer->context(), p))
          if (graphic_t* pg = viewer->find_graphic(p)) points.push_back(pg);
      // Remembered so that propose does not wire a device to itself.
      if (!points.empty()) start_devices.insert(g);
      for (graphic_t* pg : points) groups[endpoint_direction(pg->instance)].insert(pg);
    }
  }
  // The points facing the main drag direction win, then those facing the secondary one. If neither
  // has any, all points start and both masks become 15, whose opposite is also 15, so target
  // directions are left open too.
  starts = groups_sharing(groups, primary);
  if (starts.empty()) starts = groups_sharing(groups, secondary);
  if (starts.empty()) {
    starts = all_groups(groups);
    primary = secondary = 15;
  }
  order = start_order(starts);
  sort_by_order(starts, order);
  viewer->graphic_manager_t::deselect_all();
  for (graphic_t* g : starts) g->select();
  for (graphic_t* g : starts)
    if (is_endpoint(g)) {
      filter.domain = domain_of(g->instance);
      break;
    }
}

// Chooses targets for the starts under the pointer and pairs them. With commit false nothing is to
// be connected, and the pairs become feedback lines; with commit true the same choice is carried
// out and no lines are added.
tool_wire_t::proposal_t tool_wire_t::propose(const pointd_t& p, bool ctrl, bool commit, bool shift) {
  proposal_t result{wire, false};
  odb3::context_t* context = viewer->context();
  graphic_list_t hits;
  viewer->hit_test_point(hits, p);
  graphic_t* t = nullptr;
  for (graphic_t* h : hits)
    if (filter.accept(h)) {
      t = h;
      break;
    }
  auto is_start = [&](graphic_t* g) { return std::find(starts.begin(), starts.end(), g) != starts.end(); };
  std::vector<graphic_t*> targets;
  if (!t) {
    win::hide_hover();
  } else if (is_endpoint(t)) {
    if (is_start(t)) {
      if (!commit) result.cursor = wire_no;
      return result;
    }
    // Looks from the pointed point along the axis of the starts, so a row or column of targets can
    // take several wires. At (100, 50) with order 1 the band covers x 92 to 108 and y from 49
    // downwards.
    const rectd_t band = order == 0 ? rectd_t{p.x - 1, p.y - 8, 1000000, p.y + 8}
                                    : rectd_t{p.x - 8, p.y - 1, p.x + 8, 1000000};
    graphic_list_t near;
    viewer->hit_test_rect(near, band);
    for (graphic_t* g : near)
      if (is_endpoint(g) && filter.accept(g) && !is_start(g)) targets.push_back(g);
    const pointd_t w = viewer->page_to_window(p);
    viewer->hover(t->instance, w.x, w.y, -1);
  } else {
    win::hide_hover();
    // Over a device the drag began on, targets stays empty and the pointer counts as free space.
    if (!start_devices.count(t)) {
      std::map<std::int32_t, graphic_set_t> groups;
      for (odb3::instance_t* i : points_of(t->instance)) {
        graphic_t* g = viewer->find_graphic(i);
        if (g && filter.accept(g) && !is_start(g)) groups[endpoint_direction(i)].insert(g);
      }
      // A drag to the right has primary 2 and seeks points facing left, mask 1. With ctrl the same
      // side is sought, mask 2.
      const std::int32_t first = ctrl ? primary : opposite_direction(primary);
      const std::int32_t second = ctrl ? secondary : opposite_direction(secondary);
      targets = groups_sharing(groups, first);
      if (targets.empty()) targets = groups_sharing(groups, second);
      if (targets.empty()) targets = all_groups(groups);
    }
  }

  instance_pair_list_t pairs;
  if (targets.empty()) {
    if (commit) return result;
    // Without a target the preview passes null as the far end, which end_of below places at the
    // pointer.
    for (graphic_t* s : starts) connect_symbolpoints(context, s->instance, nullptr, ctrl, false, &pairs);
  } else {
    result.cursor = wire_no;
    sort_by_order(targets, order);
    std::size_t j = 0;
    const bool t_is_point = is_endpoint(t);
    // Pairing begins at the pointed point, not at the first in sorted order. If the band did not
    // return it, the first target is used.
    if (t_is_point) j = std::size_t(std::find(targets.begin(), targets.end(), t) - targets.begin());
    if (j >= targets.size()) j = 0;
    bool first_attempt = true;
    // Without shift each target is tried once: if start A takes target 1 and target 2 refuses B, B
    // goes on to target 3. With shift every start is tried on the same target and a refused start
    // is passed over. Each pass advances i or j or leaves, so the loop ends.
    for (std::size_t i = 0; i < starts.size();) {
      if (!shift && j >= targets.size()) break;
      if (connect_symbolpoints(context, starts[i]->instance, targets[j]->instance, ctrl, commit, &pairs)) {
        ++i;
        result.connected = true;
      } else if (first_attempt && t_is_point) {
        // If the pointed point refuses the first start, nothing is connected, rather than wiring
        // to a neighbour the user did not point at.
        break;
      } else if (shift) {
        ++i;
      }
      first_attempt = false;
      if (!shift) ++j;
    }
    if (result.connected) result.cursor = shift ? wire_gang : ctrl ? wire_move : wire_add;
  }
  if (commit) return result;
  auto end_of = [&](odb3::instance_t* i) {
    graphic_t* g = i ? viewer->find_graphic(i) : nullptr;
    return g ? centre(g->bounds) : p;
  };
  for (const auto& [a, b] : pairs) lines.push_back({end_of(a), end_of(b)});
  return result;
}

tool_result_t tool_wire_t::on_mouse_move(graphic_t* g, double x, double y, bool shift, bool ctrl) {
  if (!dragging) {
    if (g && filter.accept(g)) {
      // accept has just set the domain; left in place, it would limit the next hover to that
      // domain.
      filter.domain.clear();
      return {tool_result_t::handled, wire};
    }
    return {};
  }
  if (!moved) {
    const double dx = x - start_x, dy = y - start_y;
    if (std::trunc(std::sqrt(dx * dx + dy * dy)) <= 5) return {tool_result_t::capture, nullptr};
    moved = true;
    const bool single = primary == 1 || primary == 2 || primary == 4 || primary == 8;
    // A start point with one clear side keeps its own direction. Otherwise the drag decides: dx
    // 10, dy -4 gives primary 2 and secondary 4. Equal distances count as vertical.
    if (!(start_is_point && single)) {
      if (std::fabs(std::trunc(dx)) > std::fabs(std::trunc(dy))) {
        primary = dx > 0 ? 2 : 1;
        secondary = dy > 0 ? 8 : 4;
      } else {
        primary = dy > 0 ? 8 : 4;
        secondary = dx > 0 ? 2 : 1;
      }
    }
    // Waits for a real drag because it replaces the selection, which a plain click must keep.
    collect_starts();
  }
  hide_feedback();
  lines.clear();
  const proposal_t r = propose({x, y}, ctrl, false, shift);
  show_feedback();
  return {tool_result_t::capture, r.cursor};
}

tool_result_t tool_wire_t::on_left_down(graphic_t* g, double x, double y, bool shift, bool ctrl) {
  start_x = x;
  start_y = y;
  moved = false;
  starts.clear();
  start_devices.clear();
  filter.domain.clear();
  const tool_result_t r = click_select(g, x, y, shift, ctrl);
  start_is_point = is_endpoint(g);
  if (start_is_point) {
    primary = endpoint_direction(g->instance);
    // 12 is up or down, the second choice beside the point's own side.
    secondary = 12;
  }
  dragging = r.code == tool_result_t::capture;
  return r;
}

void tool_wire_t::finish_gesture() {
  dragging = moved = false;
  filter.domain.clear();
  win::hide_hover();
}

tool_result_t tool_wire_t::on_left_up(graphic_t*, double x, double y, bool shift, bool ctrl) {
  if (!dragging) return {};
  hide_feedback();
  lines.clear();
  HCURSOR cursor = nullptr;
  if (moved) {
    viewer->begin_operation("Wire");
    try {
      // Pairs again from the release position and keys, which may differ from those of the last
      // preview.
      cursor = propose({x, y}, ctrl, true, shift).cursor;
    } catch (...) {
      viewer->abort_operation();
      finish_gesture();
      throw;
    }
    viewer->commit_operation();
  }
  finish_gesture();
  return {tool_result_t::handled, cursor};
}

void tool_wire_t::end_on_new_points(const pointd_t& p) {
  odb3::context_t* context = viewer->context();
  const pointd_t s = viewer->snap_point(p);
  double x = s.x, y = s.y;
  bool first = true;
  for (graphic_t* g : starts) {
    // A refused point leaves first true, so the flag goes to the first point that is really made.
    odb3::instance_t* point = create_symbolpoint(context, filter.domain, viewer->root(), x, y, first);
    if (!point) continue;
    first = false;
    point->insert();
    connect_symbolpoints(context, g->instance, point, false, true, nullptr);
  }
}

tool_result_t tool_wire_t::on_right_down(graphic_t*, double x, double y, bool, bool) {
  if (!dragging) return {};
  hide_feedback();
  lines.clear();
  // The drag ends here, so the later release of the left button does nothing.
  dragging = false;
  viewer->begin_operation("Wire");
  try {
    end_on_new_points({x, y});
  } catch (...) {
    viewer->abort_operation();
    finish_gesture();
    throw;
  }
  viewer->commit_operation();
  finish_gesture();
  return {tool_result_t::handled, nullptr};
}

void tool_wire_t::on_mouse_cancel() {
  if (!dragging) return;
  // Previews run with commit false, so there is no operation to abort. The selection made by
  // collect_starts stays.
  hide_feedback();
  lines.clear();
  finish_gesture();
}

void tool_wire_t::draw_feedback() { xor_lines(viewer, lines); }

}  // namespace doc
