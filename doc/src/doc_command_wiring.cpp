// Direction, waypoint, wiring validation, symbol point and descend commands.
#include "doc/command_wiring.h"

#include <algorithm>
#include <cstdlib>
#include <map>
#include <vector>

#include "cmd/item.h"
#include "doc/connection.h"
#include "doc/defs.h"
#include "doc/graphic_segment.h"
#include "doc/viewer.h"
#include "odb3/context.h"
#include "odb3/instance.h"
#include "ox/console.h"
#include "win/status_bar.h"

namespace doc {

namespace {

// Maps each direction to its successor. The plain names form a ring of eight and the "center"
// names a separate ring of seven, so repeated steps never cross between them. "up" and "down" act
// as "top" and "bottom" do, but no entry leads back to them.
const std::map<std::string, std::string>& direction_cycle() {
  static const std::map<std::string, std::string> cycle{
      {"left", "top"},
      {"top", "right"},
      {"right", "bottom"},
      {"bottom", "horizontal"},
      {"horizontal", "vertical"},
      {"vertical", "compass"},
      {"compass", "direct"},
      {"direct", "left"},
      {"up", "right"},
      {"down", "horizontal"},
      {"left center", "top center"},
      {"top center", "right center"},
      {"right center", "bottom center"},
      {"bottom center", "horizontal center"},
      {"horizontal center", "vertical center"},
      {"vertical center", "compass center"},
      {"compass center", "left center"},
  };
  return cycle;
}

// A decimal integer, 0 when empty or unreadable; kept inside 32 bits.
std::int32_t integer_of(const std::string& text) {
  char* end = nullptr;
  // Parsing stops at the first character that is no digit, so "12ab" gives 12. Values too large
  // for 64 bits are already saturated by strtoll, and the clamp then brings 99999999999 down to
  // 2147483647.
  const long long v = std::strtoll(text.c_str(), &end, 10);
  if (end == text.c_str()) return 0;
  return static_cast<std::int32_t>(std::clamp<long long>(v, INT32_MIN, INT32_MAX));
}

}  // namespace

// The result refers into the static table, so no copy is needed. A name missing from the table
// gets the successor of the first key in map order, "bottom", and so becomes "horizontal".
const std::string& next_direction(const std::string& direction) {
  const auto& cycle = direction_cycle();
  const auto at = cycle.find(direction);
  return at != cycle.end() ? at->second : cycle.begin()->second;
}

// ---- change_direction -----------------------------------------------------------------------

void command_direction_t::update(cmd::item_t& item, viewer_t* viewer) {
  bool any = false;
  for (graphic_t* g : viewer->selection()) any = any || (g->instance && g->instance->has_member(endpoint_base::direction));
  item.enable(any);
}

bool command_direction_t::execute(cmd::item_t&, viewer_t* viewer) {
  std::vector<odb3::instance_t*> items;
  for (graphic_t* g : viewer->selection())
    if (g->instance && g->instance->has_member(endpoint_base::direction)) items.push_back(g->instance);
  viewer->begin_operation("change direction");
  try {
    // Each item advances from its own direction, so a mixed selection stays mixed: "left" and
    // "top" become "top" and "right".
    for (odb3::instance_t* i : items)
      i->set(endpoint_base::direction, odb3::value_t(next_direction(i->get(endpoint_base::direction).get_string())));
    viewer->commit_operation();
  } catch (...) {
    // One failing item aborts the step for all of them, and the caller still sees the exception.
    viewer->abort_operation();
    throw;
  }
  return true;
}

// ---- insert_waypoint ------------------------------------------------------------------------

void command_waypoint_t::update(cmd::item_t& item, viewer_t* viewer) {
  bool any = false;
  for (graphic_t* g : viewer->selection()) any = any || dynamic_cast<graphic_segment_t*>(g) != nullptr;
  item.enable(any);
}

bool command_waypoint_t::execute(cmd::item_t&, viewer_t* viewer) {
  // Split positions first: each split rebuilds the graphics.
  std::vector<std::pair<odb3::instance_t*, pointd_t>> splits;
  for (graphic_t* g : viewer->selection()) {
    auto* segment = dynamic_cast<graphic_segment_t*>(g);
    // update() looks only at the graphic's type, so a missing instance has to be ruled out here.
    if (!segment || !segment->instance) continue;
    const auto& p = segment->points;
    // The middle of the second leg; a path of two points is split at its middle, a shorter one
    // has nothing to split.
    if (p.size() < 2) continue;
    // Either choice keeps a + 1 inside the path. For (0,0), (10,0), (10,20), (30,20) the second
    // leg is split at (10,10); for just (0,0), (10,0) the split is at (5,0).
    const std::size_t a = p.size() >= 3 ? 1 : 0;
    splits.push_back({segment->instance, {(p[a].x + p[a + 1].x) * 0.5, (p[a].y + p[a + 1].y) * 0.5}});
  }
  viewer->begin_operation("insert waypoint");
  try {
    // A segment that cannot be split, for instance because its ends belong to different domains,
    // returns false and is passed over; the others are still split.
    for (const auto& [segment, at] : splits) insert_waypoint(viewer->context(), segment, viewer->root(), at.x, at.y);
    viewer->commit_operation();
  } catch (...) {
    viewer->abort_operation();
  }
  return true;
}

// ---- validate_wiring ------------------------------------------------------------------------

void command_validate_wiring_t::update(cmd::item_t& item, viewer_t*) { item.enable(true); }

// What was checked is told in the status bar: the validation itself shows only what it marks.
bool command_validate_wiring_t::execute(cmd::item_t&, viewer_t* viewer) {
  const int nets = validate_all_nets(viewer->context());
  const std::string text = nets == 0 ? std::string("No wiring to validate")
                                     : "Wiring validated: " + std::to_string(nets) + (nets == 1 ? " net" : " nets");
  ox::console << text << std::endl;
  win::show_in_status_cell("message", text);
  return true;
}

// ---- symbolpoint ----------------------------------------------------------------------------

void command_symbolpoint_t::update(cmd::item_t& item, viewer_t*) { item.enable(true); }

bool command_symbolpoint_t::execute(cmd::item_t& item, viewer_t* viewer) {
  pointd_t at{0, 0};
  // The caret position is snapped first; without a caret the points are placed from (0,0).
  if (viewer->caret) at = viewer->snap_point(viewer->caret->get_position());
  selection_notifier_t notifier(viewer);
  // Clearing first leaves just the newly created points selected at the end.
  viewer->graphic_manager_t::deselect_all();

  struct entry_t {
    std::string name, domain;
    std::int32_t system;
  };
  std::vector<entry_t> entries;
  if (!multiple) {
    entries.push_back({item.get_arg("name", ""), item.get_arg("domain", ""), integer_of(item.get_arg("system", ""))});
  } else {
    // Reads name_0, domain_0, system_0, then name_1 and so on. The first entry lacking a name or
    // domain ends the list, so a gap at 2 hides an entry 3. A missing system does not end it and
    // counts as 0.
    for (std::size_t k = 0;; ++k) {
      const std::string n = std::to_string(k);
      entry_t e{item.get_arg("name_" + n, ""), item.get_arg("domain_" + n, ""), integer_of(item.get_arg("system_" + n, ""))};
      if (e.name.empty() || e.domain.empty()) break;
      entries.push_back(std::move(e));
    }
  }

  // One step, so that undo and the commit's monitors see the new points.
  viewer->begin_operation("symbolpoint");
  try {
    for (const entry_t& e : entries) {
      double x = at.x, y = at.y;
      odb3::instance_t* point = create_symbolpoint(viewer->context(), e.domain, viewer->root(), x, y, false);
      // The creation has already logged its failure and returned null, so only this entry is lost
      // and the rest go on.
      if (!point) continue;
      if (point->has_member("name")) point->set("name", odb3::value_t(e.name));
      if (point->has_member("system")) point->set("system", odb3::value_t(e.system));
      // The members are set before insertion, and the point is inserted before the viewer is asked
      // to select it.
      point->insert();
      viewer->select_instance(point);
    }
    viewer->commit_operation();
  } catch (...) {
    viewer->abort_operation();
    throw;
  }
  return true;
}

// ---- descend --------------------------------------------------------------------------------

void command_descend_t::update(cmd::item_t& item, viewer_t*) { item.enable(true); }

bool command_descend_t::execute(cmd::item_t&, viewer_t*) { return false; }

}  // namespace doc
