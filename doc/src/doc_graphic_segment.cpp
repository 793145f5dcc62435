/*
 * Lays out a wire between two ends as four points and tests clicks and rectangles against it. The
 * constructor finds the rectangle of each end, and a direction map turns each end's direction word
 * into an anchor on that rectangle and an offset for the neighbouring point. The points are read
 * either as three straight legs or as the controls of a cubic Bezier curve, depending on a setting
 * copied at construction. Changes to the members that decide the layout mark the graphic stale;
 * other changes just repaint it. The direction maps and the settings are shared by all wires.
 */
#include "doc/graphic_segment.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <unordered_set>

#include "app/settings.h"
#include "doc/defs.h"
#include "odb3/context.h"

namespace doc {

// Direction words.

wire_direction_map_t::wire_direction_map_t(double factor, double minimum) : factor_(factor), minimum_(minimum) {
  const std::pair<const char*, kind_t> words[] = {
      {"left", kind_t::left},         {"right", kind_t::right},       {"top", kind_t::top},
      {"up", kind_t::top},            {"bottom", kind_t::bottom},     {"down", kind_t::bottom},
      {"horizontal", kind_t::horizontal}, {"vertical", kind_t::vertical}, {"compass", kind_t::compass},
      {"straight", kind_t::straight}};
  for (const auto& [word, kind] : words) handlers_[word] = {kind, false};
  // Needs the plain words filled in first, since it copies their kinds. "up" and "down" get no
  // centred form, so "up center" is an unknown word and is placed as straight.
  for (const char* word : {"left", "top", "right", "bottom", "horizontal", "vertical", "compass", "straight"})
    handlers_[std::string(word) + " center"] = {handlers_[word].kind, true};
}

// dx and dy point from this end to the other. The anchor is a fraction of the end's rectangle, 0
// for left or top and 1 for right or bottom; the offset leads from the anchor to the next point of
// the wire.
wire_direction_map_t::placement_t wire_direction_map_t::place(kind_t kind, double dx, double dy) const {
  // With factor 0.4 and minimum 3, a distance of 100 gives 40, while a distance of 5 gives 2 and
  // is raised to 3.
  auto run = [&](double v) { return std::max(std::fabs(factor_ * v), minimum_); };
  auto sign = [](double v) { return v < 0 ? -1.0 : 1.0; };
  switch (kind) {
    case kind_t::left: return {0, 0.5, -run(dx), 0};
    case kind_t::right: return {1, 0.5, run(dx), 0};
    case kind_t::top: return {0.5, 0, 0, -run(dy)};
    case kind_t::bottom: return {0.5, 1, 0, run(dy)};
    case kind_t::horizontal: return {dx > 0 ? 1.0 : 0.0, 0.5, sign(dx) * run(dx), 0};
    case kind_t::vertical: return {0.5, dy > 0 ? 1.0 : 0.0, 0, sign(dy) * run(dy)};
    case kind_t::compass:
      // The longer axis wins and a tie goes to horizontal. For dx = 30, dy = -80 and factor 0.4
      // the wire leaves the middle of the top edge with an offset of -32.
      return place(std::fabs(dx) < std::fabs(dy) ? kind_t::vertical : kind_t::horizontal, dx, dy);
    case kind_t::straight:
      break;
  }
  // Straight takes the corner or edge middle facing the other end and no offset: dx = 50, dy = 0
  // gives the middle of the right edge.
  auto anchor = [](double v) { return v > 0 ? 1.0 : v < 0 ? 0.0 : 0.5; };
  return {anchor(dx), anchor(dy), 0, 0};
}

wire_direction_map_t::placement_t wire_direction_map_t::place(const std::string& word, double dx, double dy) const {
  auto found = handlers_.find(word);
  // Unknown words are no error; they are placed as straight.
  if (found == handlers_.end()) return place(kind_t::straight, dx, dy);
  placement_t p = place(found->second.kind, dx, dy);
  // The offset is kept, so "left center" starts in the middle of the rectangle and still heads
  // left.
  if (found->second.centre) p.anchor_x = p.anchor_y = 0.5;
  return p;
}

// The preferences are read once, on the first call. The reference is writable and shared, but a
// segment copies "straight" when built, so changing that reaches only segments built afterwards.
wire_settings_t& wire_settings() {
  static wire_settings_t settings = [] {
    ox::pref::item_map_t& graphics = app::personality.section("graphics");
    wire_settings_t s;
    s.straight_wires = graphics.get_bool("straight_wires", true);
    s.straight_wire_offset = graphics.get_int("straight_wire_offset", 0);
    return s;
  }();
  return settings;
}

namespace {

wire_direction_map_t& curve_map() {
  static wire_direction_map_t map(0.4, 3.0);
  return map;
}

wire_direction_map_t& straight_map() {
  // With factor 0 the distance drops out and each offset is the minimum, which the segment
  // constructor replaces from the settings before using the map.
  static wire_direction_map_t map(0, 16.0);
  return map;
}

const std::set<std::string>& shape_members() {
  // The direction belongs to an end rather than to the segment; its changes arrive because the
  // constructor watches the ends that have one.
  static const std::set<std::string> names{segment_base::first, segment_base::second, endpoint_base::direction,
                                           segment_base::width};
  return names;
}

// The rectangle of a wire end without a graphic of its own (on a hidden layer, or inside an
// object that has its children drawn by itself): its placement added up along its parents to the
// first one with a graphic. Each parent is visited once.
rectd_t document_rect(graphic_manager_t& manager, odb3::instance_t* end) {
  rectd_t r;
  if (!end->is_kind_of(object_base::class_name)) return r;
  r.set(end->get_int(object_base::rc_add_left), end->get_int(object_base::rc_add_top),
        end->get_int(object_base::rc_add_right), end->get_int(object_base::rc_add_bottom));
  double x = 0, y = 0;
  std::unordered_set<odb3::instance_t*> seen{end};
  // The insert fails on a parent met before, which ends the walk in a document whose parents form
  // a cycle.
  for (odb3::instance_t* p = end->get_instance(object_base::parent); p && seen.insert(p).second;) {
    if (graphic_t* g = manager.find_graphic(p)) {
      // The bounds of a graphic already include its own parents, so adding more would count them
      // twice. An end at left 5 in a parent at 20, inside one whose graphic starts at 100, comes
      // to 125.
      x += g->bounds.left;
      y += g->bounds.top;
      break;
    }
    if (!p->is_kind_of(object_base::class_name)) break;
    x += p->get_int(object_base::rc_add_left);
    y += p->get_int(object_base::rc_add_top);
    p = p->get_instance(object_base::parent);
  }
  r.set(r.left + x, r.top + y, r.right + x, r.bottom + y);
  return r;
}

}  // namespace

// Segments.

graphic_segment_t::graphic_segment_t(graphic_manager_t* manager_, odb3::instance_t* segment)
    : graphic_t(manager_, segment, rectd_t{}, 0) {
  const wire_settings_t& settings = wire_settings();
  straight = settings.straight_wires;
  // A segment without a width member keeps the default half width.
  if (instance->has_member(segment_base::width)) half_width = instance->get_double(segment_base::width) * 0.5;

  odb3::instance_t* ends[2] = {instance->get_instance(segment_base::first), instance->get_instance(segment_base::second)};
  rectd_t rects[2];
  std::string words[2] = {"compass", "compass"};
  for (int e = 0; e < 2; ++e) {
    // A missing end keeps its default rectangle and the word "compass", so the layout below still
    // has values to work on.
    if (!ends[e]) continue;
    // The bounds of the end are copied as they are now, so its graphic must already be placed.
    if (graphic_t* g = manager->find_graphic(ends[e]))
      rects[e] = g->bounds;
    else
      rects[e] = document_rect(*manager, ends[e]);
    if (ends[e]->has_member(endpoint_base::direction)) {
      words[e] = ends[e]->get_string(endpoint_base::direction);
      watch(ends[e]);
    }
  }

  wire_direction_map_t* map = &curve_map();
  if (straight) {
    map = &straight_map();
    // The map is shared, so the offset is set again for each segment before placing. At the
    // default offset of 0 the inner points fall on the anchors, and the wire is one straight line.
    map->set_minimum(settings.straight_wire_offset);
  }
  const pointd_t c1{(rects[0].left + rects[0].right) / 2, (rects[0].top + rects[0].bottom) / 2};
  const pointd_t c2{(rects[1].left + rects[1].right) / 2, (rects[1].top + rects[1].bottom) / 2};
  // Each end gets the vector towards the other, hence the swapped signs. For centres (0,0) and
  // (100,20) with "compass" and curves, the first end leaves its right edge by +40 and the second
  // its left edge by -40.
  const auto p1 = map->place(words[0], c2.x - c1.x, c2.y - c1.y);
  const auto p2 = map->place(words[1], c1.x - c2.x, c1.y - c2.y);
  auto at = [](const rectd_t& r, double ax, double ay) {
    return pointd_t{(1 - ax) * r.left + ax * r.right, (1 - ay) * r.top + ay * r.bottom};
  };
  const pointd_t a1 = at(rects[0], p1.anchor_x, p1.anchor_y);
  const pointd_t a2 = at(rects[1], p2.anchor_x, p2.anchor_y);
  const pointd_t shape[4] = {a1, {a1.x + p1.offset_x, a1.y + p1.offset_y}, {a2.x + p2.offset_x, a2.y + p2.offset_y}, a2};

  // Inside out, so that the first point replaces all four sides.
  bounds.set(1000000, 1000000, -1000000, -1000000);
  // A width of 4 gives a half width of 2 and a margin of 6. A Bezier curve stays within the hull
  // of its control points, so the box around the four points holds the curve as well.
  const double margin = 3 * half_width;
  for (const pointd_t& p : shape) {
    points.push_back(truncate_point(p.x, p.y));
    bounds.left = std::min(bounds.left, p.x - margin);
    bounds.top = std::min(bounds.top, p.y - margin);
    bounds.right = std::max(bounds.right, p.x + margin);
    bounds.bottom = std::max(bounds.bottom, p.y + margin);
  }
  hit_box = bounds;
}

void graphic_segment_t::update(odb3::instance_t*, const std::set<std::string>& members) {
  for (const std::string& m : members) {
    if (shape_members().count(m)) {
      mark_stale();
      return;
    }
  }
  invalidate();
}

pointd_t graphic_segment_t::bezier(double t) const {
  const double u = 1 - t;
  // The four weights add up to 1; at t = 0.5 they are 1/8, 3/8, 3/8 and 1/8.
  const double a = u * u * u, b = 3 * t * u * u, c = 3 * t * t * u, d = t * t * t;
  return {a * points[0].x + b * points[1].x + c * points[2].x + d * points[3].x,
          a * points[0].y + b * points[1].y + c * points[2].y + d * points[3].y};
}

pointd_t graphic_segment_t::bezier_derivative(double t) const {
  const double u = 1 - t;
  const double a = 3 * u * u, b = 6 * u * t, c = 3 * t * t;
  auto axis = [&](double p0, double p1, double p2, double p3) { return a * (p1 - p0) + b * (p2 - p1) + c * (p3 - p2); };
  return {axis(points[0].x, points[1].x, points[2].x, points[3].x),
          axis(points[0].y, points[1].y, points[2].y, points[3].y)};
}

// Legs run from 0 to 2, since the end of a leg is read at leg + 1 and there are four points.
bool graphic_segment_t::leg_meets(int leg, const rectd_t& rect) const {
  const pointd_t a{static_cast<double>(points[leg].x), static_cast<double>(points[leg].y)};
  const pointd_t b{static_cast<double>(points[leg + 1].x), static_cast<double>(points[leg + 1].y)};
  return line_meets_rect(a, b, rect);
}

bool graphic_segment_t::hit_test(const pointd_t& point) {
  if (!bounds.contains(point)) return false;
  for (const ox::gdi::point_t& end : {points.front(), points.back()}) {
    const double dx = point.x - end.x, dy = point.y - end.y;
    if (dx * dx + dy * dy < 9) return false;  // clicks there belong to the end points
  }
  if (straight) {
    // A square as wide as the wire around the click: a leg that meets it passes close enough.
    const rectd_t square{point.x - half_width, point.y - half_width, point.x + half_width, point.y + half_width};
    return leg_meets(0, square) || leg_meets(1, square) || leg_meets(2, square);
  }
  // Newton's search for the nearest point of the curve, restarted from elsewhere when it leaves
  // the curve.
  double t = 0.5, s = 0.6;
  for (int round = 0; round < 15; ++round) {
    const pointd_t b = bezier(t);
    const double ex = b.x - point.x, ey = b.y - point.y;
    // The squared distance e is driven towards 0 by t -= e / g, where g is its slope along the
    // curve. A click on the wire shows as e falling below the squared half width; fifteen rounds
    // without that count as a miss.
    const double e = ex * ex + ey * ey;
    if (e < half_width * half_width) return true;
    const pointd_t d = bezier_derivative(t);
    const double g = 2 * (ex * d.x + ey * d.y);
    if (g != 0) t -= e / g;
    // Written as a negation so that a NaN also restarts. The restarts stay within the curve and
    // jump about it: 1.0, then about 0.00004, 0.667 and 0.222.
    if (g == 0 || !(t >= 0 && t <= 1)) {
      t = s + 0.4;
      s *= -0.6666;
    }
  }
  return false;
}

bool graphic_segment_t::intersects(const rectd_t& rect) {
  // Both box tests are shortcuts; the curve itself is examined only when the boxes overlap in
  // part.
  if (rect.contains(bounds)) return true;
  if (!bounds.overlaps(rect)) return false;
  if (straight) return leg_meets(0, rect) || leg_meets(1, rect) || leg_meets(2, rect);
  // The curve is taken as twenty chords, each spanning 0.05 of t.
  double t = 0;
  for (int chord = 0; chord < 20; ++chord, t += 0.05)
    if (line_meets_rect(bezier(t), bezier(t + 0.05), rect)) return true;
  return false;
}

// Finds for each axis the stretch of t in which the line lies between the two sides, 0 being a and
// 1 being b. From (0,0) to (10,10) against x 4 to 6 and y 0 to 2, the stretches are 0.4 to 0.6 and
// 0 to 0.2; they do not overlap, so the line misses.
bool line_meets_rect(const pointd_t& a, const pointd_t& b, const rectd_t& rect) {
  constexpr double inf = std::numeric_limits<double>::infinity();
  auto span = [&](double from, double to, double low, double high, double& t_min, double& t_max) {
    const double d = to - from;
    if (d != 0) {
      const double t1 = (low - from) / d, t2 = (high - from) / d;
      t_min = std::min(t1, t2);
      t_max = std::max(t1, t2);
      return true;
    }
    // No movement along this axis: the line is between the sides for every t or for none. Lying
    // exactly on a side does not count. This also lets a leg of zero length be tested as a point.
    t_min = -inf;
    t_max = inf;
    return low < to && to < high;
  };
  double tx_min, tx_max, ty_min, ty_max;
  if (!span(a.x, b.x, rect.left, rect.right, tx_min, tx_max)) return false;
  if (!span(a.y, b.y, rect.top, rect.bottom, ty_min, ty_max)) return false;
  // Three stretches that overlap in pairs have a common point, so comparing x, y and 0 to 1
  // pairwise is enough.
  return !(tx_max < 0 || tx_min > 1 || ty_max < 0 || ty_min > 1 || ty_max < tx_min || tx_max < ty_min);
}

}  // namespace doc
