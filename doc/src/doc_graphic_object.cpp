/*
 * Gives an object on a page its hit testing and highlight, using the first description it has: a
 * polygon outline, functions named by a shape, or its plain bounds. The constructor reads the
 * first two from the tables and computes the outline from the bounds once, so later changes of
 * placement or polygons mark the graphic stale instead of patching it. Changes come in through
 * update(), where a group also tells its children from its own parts and refits itself to them
 * while an undoable operation is open. The roots filter at the end drops graphics that a selected,
 * accepted ancestor already covers.
 */
#include "doc/graphic_object.h"

#include <algorithm>
#include <cstdint>
#include <exception>

#include "doc/defs.h"
#include "doc_functions.h"
#include "kiv/draw.h"
#include "odb3/context.h"
#include "odb3/name_set.h"
#include "odb3/table.h"
#include "odb3/undo.h"
#include "ox/console.h"
#include "ox/exception.h"

namespace doc {
namespace {

// Every change of an object on a page tests its names against these: most are none of them.
const odb3::name_set_t& placement_members() {
  // The outline and hit box are computed from the placement in the constructor, so a change to one
  // of these makes object_rule() mark the graphic stale.
  static const odb3::name_set_t names{object_base::rc_add_left, object_base::rc_add_top,
                                      object_base::rc_add_right, object_base::rc_add_bottom,
                                      object_base::z_order, object_base::parent,
                                      object_base::layers, object_base::flags};
  return names;
}

const odb3::name_set_t& ghost_member() {
  static const odb3::name_set_t names{appearance_base::ghost};
  return names;
}

// Left and top are absent: a child's change to those alone does not start a refit.
const odb3::name_set_t& group_fit_members() {
  static const odb3::name_set_t names{object_base::rc_add_right, object_base::rc_add_bottom, object_base::flags};
  return names;
}

// Even-odd rule over the outline as one closed polygon.
bool inside_outline(const ox::gdi::point_list_t& outline, const pointd_t& p) {
  bool inside = false;
  // Starting at the last point makes the first edge tested the one that closes the polygon.
  std::size_t j = outline.size() - 1;
  for (std::size_t i = 0; i < outline.size(); j = i++) {
    const double xi = outline[i].x, yi = outline[i].y, yj = outline[j].y;
    // Half-open on purpose: the end with the smaller y counts and the other does not, so a ray
    // through a shared corner is not counted twice. For p.y = 10 an edge from y 0 to 10 is skipped
    // and one from 10 to 20 is taken. Horizontal edges fail both halves, which keeps dy from being
    // zero below.
    if ((yi <= p.y && yj > p.y) || (yj <= p.y && yi > p.y)) {
      // Widened to 64 bits before subtracting, so points far apart do not overflow.
      const auto dx = static_cast<std::int64_t>(outline[j].x) - outline[i].x;
      const auto dy = static_cast<std::int64_t>(outline[j].y) - outline[i].y;
      // Where the edge crosses the height of p: for the edge (0,0) to (10,10) and p = (3,5), x is
      // 5, which lies right of p and flips the result.
      const double x = xi + (p.y - yi) * static_cast<double>(dx) / static_cast<double>(dy);
      if (x > p.x) inside = !inside;
    }
  }
  return inside;
}

}  // namespace

graphic_object_t::graphic_object_t(graphic_manager_t* manager_, odb3::instance_t* instance_, const rectd_t& bounds_,
                                   std::int32_t z_level_)
    : graphic_t(manager_, instance_, bounds_, z_level_) {
  try {
    // A document without this table simply leaves the outline empty.
    if (odb3::table_t* polygons = manager->tables().polygons) {
      odb3::instance_list_t found;
      polygons->find_equal_to(polygon::parent, found, odb3::value_t(instance));
      // Polygons in order of "index" from 0 to the number found less one, equal indexes in the
      // order found; the others are left out.
      std::vector<std::pair<std::int32_t, odb3::instance_t*>> ordered;
      for (odb3::instance_t* p : found) {
        const std::int32_t index = p->get_int(polygon::index);
        if (index >= 0 && static_cast<std::size_t>(index) < found.size()) ordered.emplace_back(index, p);
      }
      std::stable_sort(ordered.begin(), ordered.end(),
                       [](const auto& a, const auto& b) { return a.first < b.first; });
      // Polygon points are stored as fractions of the bounds. With bounds.width() 99 the factor is
      // 100, so a fraction of 0.5 lands 50 right of bounds.left.
      const auto width = static_cast<float>(bounds.width() + 1);
      const auto height = static_cast<float>(bounds.height() + 1);
      for (const auto& [index, p] : ordered) {
        // A change to the polygon then reaches update() with an instance other than our own, which
        // object_rule() takes as stale.
        watch(p);
        const std::int32_t count = p->get_int(polygon::num_points);
        for (std::int32_t i = 0; i < count; ++i) {
          const std::string n = std::to_string(i);
          const double px = p->get_double(polygon::x_prefix + n);
          const double py = p->get_double(polygon::y_prefix + n);
          const auto x = static_cast<float>(bounds.left + static_cast<float>(width * px));
          const auto y = static_cast<float>(bounds.top + static_cast<float>(height * py));
          // Points of several polygons run on into one list, so hit_test() and draw_hilite() treat
          // them as a single closed polygon.
          outline.push_back(round_pointf(x, y));
        }
      }
    }
    if (odb3::table_t* shapes = manager->tables().shapes) {
      odb3::instance_list_t found;
      shapes->find_equal_to(shape_base::parent, found, odb3::value_t(instance));
      if (!found.empty()) {
        // Further shapes with the same parent are ignored.
        odb3::instance_t* shape = found.front();
        if (shape->has_member(shape_base::on_hit_test)) {
          hit_test_function = shape->get_string(shape_base::on_hit_test);
          hit_test_from_document = detail::set_by_document(shape, shape_base::on_hit_test);
        }
        if (shape->has_member(shape_base::on_draw_hilite))
          highlight_function = shape->get_string(shape_base::on_draw_hilite);
        // Set last, so that an exception while reading the shape leaves its functions unused and
        // the later tests fall back to the bounds.
        has_shape = true;
      }
    }
  } catch (const std::exception& e) {
    // The graphic is still built, with whatever was read before the failure; points already in the
    // outline stay in use.
    ox::console << "graphic_object_t::graphic_object_t : " << e.what() << std::endl;
  } catch (...) {
    ox::console << "graphic_object_t::graphic_object_t : UNKNOWN" << std::endl;
  }

  if (!outline.empty()) {
    // Starts as the first point and grows; starting from zeros would wrongly draw the origin into
    // the box.
    hit_box.set(outline[0].x, outline[0].y, outline[0].x, outline[0].y);
    for (const ox::gdi::point_t& p : outline) {
      hit_box.left = std::min<double>(hit_box.left, p.x);
      hit_box.top = std::min<double>(hit_box.top, p.y);
      hit_box.right = std::max<double>(hit_box.right, p.x);
      hit_box.bottom = std::max<double>(hit_box.bottom, p.y);
    }
  } else if (has_shape && !hit_test_function.empty()) {
    // A document function may accept points outside the bounds, so no rectangle can be given for
    // it.
    hit_unbounded = true;
  }
}

void graphic_object_t::update(odb3::instance_t* changed, const std::set<std::string>& members) {
  object_rule(changed, members);
}

// Picks the cheapest sufficient answer. A change in another instance, such as a watched polygon,
// or in the placement makes the graphic stale; a ghost change repaints everything of the manager;
// the rest repaints this graphic alone. Stale is tested first, so it wins when several members
// change together.
void graphic_object_t::object_rule(odb3::instance_t* changed, const std::set<std::string>& members) {
  if (changed != instance || placement_members().any_of(members))
    mark_stale();
  else if (ghost_member().any_of(members))
    manager->invalidate_all();
  else
    invalidate();
}

// An outline takes precedence over the hit test function, and the bounds serve when neither is
// there.
bool graphic_object_t::hit_test(const pointd_t& point) {
  if (!outline.empty()) return inside_outline(outline, point);
  if (has_shape && !hit_test_function.empty()) {
    detail::function_call_t call;
    call.context = manager->context();
    call.instance = instance;
    call.values[6] = point.x;
    call.values[7] = point.y;
    call.from_document = hit_test_from_document;
    try {
      detail::run_function(hit_test_function, call);
    } catch (const std::exception& e) {
      ox::console << "exception in hit test function " << hit_test_function << " : " << e.what() << std::endl;
      // A function that throws counts as a miss, so a broken document function does not stop the
      // caller.
      return false;
    } catch (...) {
      ox::console << "exception in hit test function " << hit_test_function << " : UNKNOWN" << std::endl;
      return false;
    }
    return call.result;
  }
  return bounds.contains(point);
}

// Judged by the bounds even when there is an outline, so a rectangle touching just an empty corner
// of the bounds counts.
bool graphic_object_t::intersects(const rectd_t& rect) { return bounds.overlaps(rect); }

void graphic_object_t::draw_hilite(ox::gdi::dc_t& dc) {
  if (!outline.empty()) {
    // Same order as in hit_test(), but decided by the highlight function: a shape that names only
    // a hit test function gets the base class highlight.
    dc.draw_polygon(outline);
  } else if (has_shape && !highlight_function.empty()) {
    draw_context_t context;
    context.instance = instance;
    context.dc = &dc;
    context.outline = &outline;
    const ox::gdi::rect_t r = to_int_rect(bounds);
    context.x = r.x;
    context.y = r.y;
    context.width = r.width;
    context.height = r.height;
    context.draw(highlight_function, false);
  } else {
    graphic_t::draw_hilite(dc);
  }
}

// Groups.

graphic_group_t::graphic_group_t(graphic_manager_t* manager_, odb3::instance_t* instance_, const rectd_t& bounds_,
                                 std::int32_t z_level_)
    : graphic_object_t(manager_, instance_, bounds_, z_level_) {
  // Watching the children is what brings their changes to update(), where the group is refitted.
  if (odb3::table_t* objects = manager->tables().objects) {
    odb3::instance_list_t children;
    objects->find_equal_to(object_base::parent, children, odb3::value_t(instance));
    for (odb3::instance_t* child : children) watch(child);
  }
}

// The class check separates the two kinds of watched instances: polygons are no page objects and
// go to object_rule(), while children can only cause a refit.
void graphic_group_t::update(odb3::instance_t* changed, const std::set<std::string>& members) {
  if (changed == instance || !changed->is_kind_of(object_base::class_name)) {
    object_rule(changed, members);  // the group itself, or one of its polygons
    return;
  }
  if (group_fit_members().any_of(members)) fit_children();
}

namespace {

// "move" taken out of a flags text, then double blanks made single.
std::string without_move(std::string flags) {
  // For example "a move b" becomes "a  b" here and "a b" in the next loop.
  for (std::size_t at; (at = flags.find("move")) != std::string::npos;) flags.erase(at, 4);
  for (std::size_t at = 0; (at = flags.find("  ", at)) != std::string::npos; ++at) flags.erase(at, 1);
  return flags;
}

// Equal values are not written, so fitting a group that already fits causes no change.
void set_int_if_changed(odb3::instance_t* instance, const std::string& member, std::int32_t value) {
  if (instance->get_int(member) != value) instance->set(member, odb3::value_t(value));
}

}  // namespace

// Child coordinates are relative to the group, so its size is the largest right and bottom among
// them, never below 0. With children reaching right to 40 and 70 and the group's left at 10, the
// group's right becomes 80.
void graphic_group_t::fit_children() {
  odb3::context_t* context = manager->context();
  // Outside an undoable operation (undo, redo, an abort) the values restored are already right.
  // A group removed in this operation is left alone: changes to it would escape the undo record.
  if (!context->undo_manager->open_op || !instance->inserted) return;
  odb3::table_t* objects = context->get_table(object_base::class_name, false);
  if (!objects) return;
  odb3::instance_list_t children;
  objects->find_equal_to(object_base::parent, children, odb3::value_t(instance));
  std::int32_t right = 0, bottom = 0;
  for (odb3::instance_t* child : children) {
    right = std::max(right, child->get_int(object_base::rc_add_right));
    bottom = std::max(bottom, child->get_int(object_base::rc_add_bottom));
    const std::string flags = child->get_string(object_base::flags);
    // A flags change itself calls for a refit, so the text is written only while it holds the
    // word; the next pass finds nothing to remove and the chain ends.
    if (flags.find("move") != std::string::npos) child->set(object_base::flags, odb3::value_t(without_move(flags)));
  }
  // Both members written here are placement members of the group, so a new size comes back through
  // update() and marks the group stale.
  set_int_if_changed(instance, object_base::rc_add_right, saturate_add(instance->get_int(object_base::rc_add_left), right));
  set_int_if_changed(instance, object_base::rc_add_bottom,
                     saturate_add(instance->get_int(object_base::rc_add_top), bottom));
}

// Filters.

graphic_filter_false_t& graphic_filter_false_t::shared() {
  static graphic_filter_false_t filter;
  return filter;
}

// An ancestor counts only if it is both selected and accepted by the inner filter; others are
// stepped over and the walk goes on up. With a group and its child both selected, the group passes
// and the child does not, so an operation on the result handles the child once.
bool graphic_filter_roots_only::accept(graphic_t* graphic) {
  if (!inner_.accept(graphic)) return false;
  for (graphic_t* up = graphic->parent; up; up = up->parent)
    if (up->selected && inner_.accept(up)) return false;
  return true;
}

}  // namespace doc
