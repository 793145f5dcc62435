// Arrange: the page's top-level objects laid out by a small force simulation. Wires are springs
// between points of the objects they join; objects whose margins overlap push each other apart.
#include <algorithm>
#include <cmath>
#include <limits>
#include <set>
#include <string>

#include "cmd/item.h"
#include "doc/command_align.h"
#include "doc/defs.h"
#include "doc/viewer.h"
#include "odb3/instance.h"

namespace doc {

namespace {

// Lays out page objects as rectangles with margins, pulled together by springs and pushed apart
// where margins overlap. The build step registers the objects before it ties wire ends to them,
// because an anchor is found by walking up to a registered item. Each simulation step first sums
// forces on the items, then moves them all and clears the forces. The document is not written
// during the simulation: the command shifts the finished layout to a fixed corner and then stores
// the rectangles in one operation.
constexpr double side_margin = 24, end_margin = 12, end_shift = 24;

// The smaller in size of two distances; the second when they are equal.
double nearer(double a, double b) { return std::fabs(a) < std::fabs(b) ? a : b; }

// Strict on both sides: a zero distance, where margins just touch, does not count as overlap.
bool opposite(double a, double b) { return (a < 0 && b > 0) || (a > 0 && b < 0); }

// Where a wire end pulls from: outside the side its direction names.
pointd_t pull_offset(odb3::instance_t* end) {
  if (!end->has_member(endpoint_base::direction)) return {};
  const std::string direction = end->get_string(endpoint_base::direction);
  // Substring tests, first match wins, so a direction naming both left and top pulls to the left.
  // Vertical offsets are negative upwards.
  if (direction.find("left") != std::string::npos) return {-end_shift, 0};
  if (direction.find("right") != std::string::npos) return {end_shift, 0};
  if (direction.find("top") != std::string::npos) return {0, -end_shift};
  if (direction.find("bottom") != std::string::npos) return {0, end_shift};
  return {};
}

}  // namespace

// Position is kept apart from size: extent and margin are relative to x and y, so moving an item
// changes only those two. A 100 by 40 object gets the margin -24, -12, 124, 52.
arrange::item_t::item_t(odb3::instance_t* instance, const rectd_t& b)
    : instance(instance), x(b.left), y(b.top), extent{0, 0, b.right - b.left, b.bottom - b.top},
      margin{-side_margin, -end_margin, b.right - b.left + side_margin, b.bottom - b.top + end_margin} {}

// Items are held by pointer, so the returned address survives growth of the list. The index stays
// sorted by instance for binary search; for a repeated instance it keeps the first item.
arrange::item_t* arrange::add_item(odb3::instance_t* instance, const rectd_t& bounds) {
  items.push_back(std::make_unique<item_t>(instance, bounds));
  item_t* item = items.back().get();
  const auto at = std::lower_bound(by_instance_.begin(), by_instance_.end(), instance,
                                   [](const auto& entry, odb3::instance_t* i) { return entry.first < i; });
  if (at == by_instance_.end() || at->first != instance) by_instance_.insert(at, {instance, item});
  return item;
}

// The point is stored as an offset from the item's corner, so it travels with the item.
arrange::anchor_t* arrange::add_anchor(item_t* item, const pointd_t& at) {
  anchors.push_back(std::make_unique<anchor_t>(anchor_t{item, at.x - item->x, at.y - item->y}));
  return anchors.back().get();
}

// Both anchors must be non-null, since spring_step follows them unchecked.
arrange::spring_t* arrange::add_spring(anchor_t* first, anchor_t* second) {
  springs.push_back(std::make_unique<spring_t>(spring_t{first, second}));
  return springs.back().get();
}

// Turns a wire end into an anchor on the page object that contains it. The point is the centre of
// the end's own graphic plus its pull offset: bounds 100 to 120 across with direction "right" give
// x = 110 + 24 = 134. Null means the wire gets no spring.
arrange::anchor_t* arrange::end_anchor(viewer_t* viewer, odb3::instance_t* end) {
  graphic_t* g = end ? viewer->find_graphic(end) : nullptr;
  if (!g) return nullptr;
  const pointd_t shift = pull_offset(end);
  const pointd_t at{(g->bounds.left + g->bounds.right) / 2 + shift.x, (g->bounds.top + g->bounds.bottom) / 2 + shift.y};
  // Up the parents to the object on the page; a chain that loops or leaves the page gives nothing.
  std::set<odb3::instance_t*> seen;
  // The walk starts at the end itself, so an end that is a page object anchors directly.
  for (odb3::instance_t* i = end; i && i != viewer->root() && seen.insert(i).second;) {
    const auto found = std::lower_bound(by_instance_.begin(), by_instance_.end(), i,
                                        [](const auto& entry, odb3::instance_t* k) { return entry.first < k; });
    if (found != by_instance_.end() && found->first == i) return add_anchor(found->second, at);
    i = i->has_member(object_base::parent) ? i->get_instance(object_base::parent) : nullptr;
  }
  return nullptr;
}

void arrange::build(viewer_t* viewer) {
  viewer->rebuild_if_needed();
  // Segments wait until the draw list is done, because a wire may be drawn before the objects it
  // joins are registered.
  std::vector<odb3::instance_t*> segments;
  for (graphic_t* g : viewer->draw_list()) {
    odb3::instance_t* i = g->instance;
    if (!i) continue;
    if (i->is_kind_of(object_base::class_name) && i->get_instance(object_base::parent) == viewer->root())
      add_item(i, g->bounds);
    else if (i->is_kind_of(segment_base::class_name))
      segments.push_back(i);
  }
  for (odb3::instance_t* s : segments) {
    anchor_t* first = end_anchor(viewer, s->get_instance(segment_base::first));
    anchor_t* second = end_anchor(viewer, s->get_instance(segment_base::second));
    if (first && second) add_spring(first, second);
  }
}

// Clearing the forces here is what lets each step accumulate from zero.
void arrange::move_items() {
  for (const auto& item : items) {
    item->x += step * item->fx;
    item->y += step * item->fy;
    item->fx = item->fy = 0;
  }
}

// Positions stay fixed while forces are summed; the items move only at the end. The pull grows
// with length but stays below 100: a horizontal distance of 100 gives 100 * 100 / 200 = 50, so
// each item receives 25 towards the other. The added 100 also keeps a zero length from dividing by
// zero.
void arrange::spring_step() {
  for (const auto& s : springs) {
    const pointd_t a = s->first->point(), b = s->second->point();
    const double dx = b.x - a.x, dy = b.y - a.y;
    const double len = std::sqrt(dx * dx + dy * dy);
    const double fx = dx * 100 / (len + 100), fy = dy * 100 / (len + 100);
    s->first->item->fx += 0.5 * fx;
    s->first->item->fy += 0.5 * fy;
    s->second->item->fx -= 0.5 * fx;
    s->second->item->fy -= 0.5 * fy;
  }
  move_items();
}

// Tests each pair of items once and gives each half of the push. With margins spanning 0 to 100
// and 80 to 180 across, l is -20 and r is 180; the signs differ, so they overlap and the shorter
// way out is -20. If the vertical push is larger, a gets -10 and b gets +10 horizontally.
void arrange::overlap_step() {
  for (std::size_t i = 0; i < items.size(); ++i) {
    item_t& a = *items[i];
    const rectd_t m1 = a.margin_bounds();
    for (std::size_t j = i + 1; j < items.size(); ++j) {
      item_t& b = *items[j];
      const rectd_t m2 = b.margin_bounds();
      const double l = m2.left - m1.right, r = m2.right - m1.left;
      const double t = m2.top - m1.bottom, u = m2.bottom - m1.top;
      if (!opposite(l, r) || !opposite(t, u)) continue;
      // Out the shorter way: the larger push is dropped.
      double px = nearer(l, r), py = nearer(t, u);
      // On a tie the vertical push is kept.
      if (std::fabs(px) >= std::fabs(py))
        px = 0;
      else
        py = 0;
      a.fx += 0.5 * px;
      a.fy += 0.5 * py;
      b.fx -= 0.5 * px;
      b.fy -= 0.5 * py;
    }
  }
  move_items();
}

// Limits the work by counting springs, items and pairs rather than by time, so the same input gets
// the same number of passes. With 10 items and 5 springs, one spring step costs 15 and one overlap
// step 45 + 10 = 55.
int arrange::run() {
  const std::uint64_t n = items.size();
  const std::uint64_t pairs = n ? n * (n - 1) / 2 : 0;
  const std::uint64_t per_pass = steps_per_pass * (springs.size() + n) + steps_per_pass * (pairs + n);
  std::uint64_t spent = 0;
  int passes = 0;
  while (passes < max_passes) {
    for (int k = 0; k < steps_per_pass; ++k) spring_step();
    // Overlap steps come last, so a pass ends with pushing apart rather than pulling together.
    for (int k = 0; k < steps_per_pass; ++k) overlap_step();
    ++passes;
    spent += per_pass;
    // Checked after the pass, so a layout that exceeds the budget at once still gets one full
    // pass.
    if (spent > work_budget) break;
  }
  return passes;
}

// Shifts all items by the same amount, so their relative layout is kept. With the leftmost edge at
// -150 and the corner at 20, each x grows by 170.
void arrange::place(const pointd_t& corner) {
  if (items.empty()) return;
  constexpr double inf = std::numeric_limits<double>::infinity();
  // Starts inside out, so the first finite item replaces all four edges.
  rectd_t all{inf, inf, -inf, -inf};
  for (const auto& item : items) {
    const rectd_t b = item->bounds();
    all.left = std::min(all.left, b.left);
    all.top = std::min(all.top, b.top);
    all.right = std::max(all.right, b.right);
    all.bottom = std::max(all.bottom, b.bottom);
  }
  for (const auto& item : items) {
    item->x += corner.x - all.left;
    item->y += corner.y - all.top;
  }
}

void command_arrange_t::update(cmd::item_t& item, viewer_t*) {
  item.check(false);
  item.enable(true);
}

bool command_arrange_t::execute(cmd::item_t& item, viewer_t* viewer) {
  arrange layout;
  layout.build(viewer);
  layout.run();
  layout.place({20, 20});
  // Run by reference the item has no text; the step is then named after the command.
  viewer->begin_operation(item.text.empty() ? std::string("arrange") : item.text);
  try {
    for (const auto& i : layout.items) {
      // Adding the four edges tests them together: an infinite or NaN edge makes the sum
      // non-finite.
      const rectd_t b = i->bounds();
      // Bounds too large for the simulation leave their object where it was.
      if (!std::isfinite(b.left + b.top + b.right + b.bottom)) continue;
      i->instance->set(object_base::rc_add_left, odb3::value_t(b.left));
      i->instance->set(object_base::rc_add_top, odb3::value_t(b.top));
      i->instance->set(object_base::rc_add_right, odb3::value_t(b.right));
      i->instance->set(object_base::rc_add_bottom, odb3::value_t(b.bottom));
    }
    viewer->commit_operation();
  } catch (...) {
    viewer->abort_operation();
    throw;
  }
  return true;
}

}  // namespace doc
