#include "gdi_path.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace plat::gdi {

namespace cut {

struct pt_t {
  double x, y;
  bool operator==(const pt_t&) const = default;
};

struct figure_t {
  std::vector<pt_t> points;
  bool closed = false;
};

// Flattened curves keep within this distance of the curve, in device pixels (cairo's default).
constexpr double tolerance = 0.1;
// Halvings of one curve: enough to flatten a curve spanning the whole double range.
constexpr int max_depth = 64;
// Bezier arcs of an ellipse at most; 4096 keep a radius of 2^62 pixels within the tolerance.
constexpr int max_arcs = 4096;

bool finite(pt_t p) { return std::isfinite(p.x) && std::isfinite(p.y); }

pt_t device(cairo_t* cr, double x, double y) {
  cairo_user_to_device(cr, &x, &y);
  return {x, y};
}

bool in_guard(pt_t p) { return std::fabs(p.x) <= guard_reach && std::fabs(p.y) <= guard_reach; }

pt_t mid(pt_t a, pt_t b) { return {(a.x + b.x) / 2, (a.y + b.y) / 2}; }

// The path as device-space polylines, curves flattened. A piece of a curve that lies wholly
// outside the guard box (its control points do) is taken as its chord, which lies outside too:
// only the part near the box is ever divided.
class flattener_t {
public:
  explicit flattener_t(cairo_t* cr) : cr_(cr) {}
  std::vector<figure_t> figures;

  void move_to(pt_t p) {
    finish();
    current_.points.push_back(p);
    start_ = p;
    has_current_ = true;
  }
  void line_to(pt_t p) {
    if (!has_current_) return move_to(p);
    current_.points.push_back(p);
  }
  void curve_to(pt_t p1, pt_t p2, pt_t p3) {
    if (!has_current_) move_to(p1);
    bezier(current_.points.back(), p1, p2, p3, 0);
  }
  void close() {
    if (!has_current_) return;
    current_.closed = true;
    move_to(start_);  // cairo starts the next figure where this one started
  }
  void new_sub_path() {
    finish();
    has_current_ = false;
  }
  void rectangle(double x, double y, double w, double h) {
    move_to(device(cr_, x, y));
    line_to(device(cr_, x + w, y));
    line_to(device(cr_, x + w, y + h));
    line_to(device(cr_, x, y + h));
    close();
  }
  void ellipse(double cx, double cy, double rx, double ry) {
    if (!(rx > 0 && ry > 0)) return;
    new_sub_path();
    double ax = rx, ay = 0, bx = 0, by = ry;
    cairo_user_to_device_distance(cr_, &ax, &ay);
    cairo_user_to_device_distance(cr_, &bx, &by);
    const double radius = std::max(std::hypot(ax, ay), std::hypot(bx, by));
    // A cubic arc of angle a strays from its circle by about 2.7e-4 (a / (pi / 2))^6 radii.
    int arcs = 4;
    while (arcs < max_arcs && radius * 2.7e-4 * std::pow(4.0 / arcs, 6) > tolerance) arcs *= 2;
    const double step = 2 * M_PI / arcs, handle = 4.0 / 3.0 * std::tan(step / 4);
    auto at = [&](double u, double v) { return device(cr_, cx + rx * u, cy + ry * v); };
    move_to(at(1, 0));
    for (int i = 0; i < arcs; ++i) {
      const double a0 = i * step, a1 = (i + 1) * step;
      const double c0 = std::cos(a0), s0 = std::sin(a0), c1 = std::cos(a1), s1 = std::sin(a1);
      curve_to(at(c0 - handle * s0, s0 + handle * c0), at(c1 + handle * s1, s1 - handle * c1), at(c1, s1));
    }
    close();
  }
  void finish() {
    if (current_.points.size() >= 2) figures.push_back(std::move(current_));
    current_ = {};
  }

private:
  void bezier(pt_t p0, pt_t p1, pt_t p2, pt_t p3, int depth) {
    if (!finite(p0) || !finite(p1) || !finite(p2) || !finite(p3)) {
      if (finite(p3)) current_.points.push_back(p3);
      return;
    }
    const double left = std::min({p0.x, p1.x, p2.x, p3.x}), right = std::max({p0.x, p1.x, p2.x, p3.x});
    const double top = std::min({p0.y, p1.y, p2.y, p3.y}), bottom = std::max({p0.y, p1.y, p2.y, p3.y});
    const bool outside = right < -guard_reach || left > guard_reach || bottom < -guard_reach || top > guard_reach;
    // Flat when the control points sit near the thirds of the chord.
    const bool flat = std::max({std::fabs(p1.x - (2 * p0.x + p3.x) / 3), std::fabs(p1.y - (2 * p0.y + p3.y) / 3),
                                std::fabs(p2.x - (p0.x + 2 * p3.x) / 3), std::fabs(p2.y - (p0.y + 2 * p3.y) / 3)}) <=
                      tolerance;
    if (outside || flat || depth >= max_depth) {
      current_.points.push_back(p3);
      return;
    }
    const pt_t a = mid(p0, p1), b = mid(p1, p2), c = mid(p2, p3), ab = mid(a, b), bc = mid(b, c), m = mid(ab, bc);
    bezier(p0, a, ab, m, depth + 1);
    bezier(m, bc, c, p3, depth + 1);
  }

  cairo_t* cr_;
  figure_t current_;
  pt_t start_{0, 0};
  bool has_current_ = false;
};

// One side of the guard box: the coordinate `axis` at most (sign 1) or at least (sign -1) the reach.
struct side_t {
  bool y_axis;
  double sign;
  double of(pt_t p) const { return y_axis ? p.y : p.x; }
  bool keeps(pt_t p) const { return sign * of(p) <= guard_reach; }
  pt_t cross(pt_t a, pt_t b) const {
    const double bound = sign * guard_reach;
    const double t = (bound - of(a)) / (of(b) - of(a));
    return y_axis ? pt_t{a.x + t * (b.x - a.x), bound} : pt_t{bound, a.y + t * (b.y - a.y)};
  }
};
constexpr side_t sides[] = {{false, 1}, {false, -1}, {true, 1}, {true, -1}};

// A closed figure cut to the box, side by side: what lies outside a side is replaced by a run
// along it, which keeps every point inside the box as often wound around as before.
std::vector<pt_t> cut_polygon(std::vector<pt_t> points) {
  for (const side_t& side : sides) {
    std::vector<pt_t> out;
    for (std::size_t i = 0; i < points.size(); ++i) {
      const pt_t a = points[(i + points.size() - 1) % points.size()], b = points[i];
      if (side.keeps(b)) {
        if (!side.keeps(a)) out.push_back(side.cross(a, b));
        out.push_back(b);
      } else if (side.keeps(a)) {
        out.push_back(side.cross(a, b));
      }
    }
    points = std::move(out);
    if (points.empty()) break;
  }
  return points;
}

// The part of the segment within the box (Liang-Barsky); false when none is.
bool cut_segment(pt_t& a, pt_t& b) {
  const double dx = b.x - a.x, dy = b.y - a.y;
  double t0 = 0, t1 = 1;
  const double p[] = {-dx, dx, -dy, dy};
  const double q[] = {a.x + guard_reach, guard_reach - a.x, a.y + guard_reach, guard_reach - a.y};
  for (int i = 0; i < 4; ++i) {
    if (p[i] == 0) {
      if (q[i] < 0) return false;
      continue;
    }
    const double r = q[i] / p[i];
    if (p[i] < 0) t0 = std::max(t0, r);
    else t1 = std::min(t1, r);
    if (t0 > t1) return false;
  }
  const pt_t from = a;
  if (t0 > 0) a = {from.x + t0 * dx, from.y + t0 * dy};
  if (t1 < 1) b = {from.x + t1 * dx, from.y + t1 * dy};
  return true;
}

// An open figure cut to the box: the runs of it inside, each a figure of its own.
void cut_polyline(const std::vector<pt_t>& points, std::vector<figure_t>& out) {
  figure_t run;
  for (std::size_t i = 1; i < points.size(); ++i) {
    pt_t a = points[i - 1], b = points[i];
    if (!cut_segment(a, b)) continue;
    if (run.points.empty() || !(a == points[i - 1]) || !(run.points.back() == a)) {
      if (run.points.size() >= 2) out.push_back(std::move(run));
      run = {};
      run.points.push_back(a);
    }
    run.points.push_back(b);
    if (!(b == points[i])) {
      out.push_back(std::move(run));
      run = {};
    }
  }
  if (run.points.size() >= 2) out.push_back(std::move(run));
}

}  // namespace cut

void path_t::move_to(double x, double y) { elements_.push_back({op_t::move, {x, y}}); }
void path_t::line_to(double x, double y) { elements_.push_back({op_t::line, {x, y}}); }
void path_t::curve_to(double x1, double y1, double x2, double y2, double x3, double y3) {
  elements_.push_back({op_t::curve, {x1, y1, x2, y2, x3, y3}});
}
void path_t::close() { elements_.push_back({op_t::close, {}}); }
void path_t::rectangle(double x, double y, double width, double height) {
  elements_.push_back({op_t::rect, {x, y, width, height}});
}
void path_t::ellipse(double cx, double cy, double rx, double ry) {
  if (rx > 0 && ry > 0) elements_.push_back({op_t::ellipse, {cx, cy, rx, ry}});
}

bool path_t::within_guard(cairo_t* cr) const {
  auto in = [cr](double x, double y) { return cut::in_guard(cut::device(cr, x, y)); };
  for (const element_t& e : elements_) {
    const double* v = e.v;
    switch (e.op) {
      case op_t::move:
      case op_t::line:
        if (!in(v[0], v[1])) return false;
        break;
      case op_t::curve:
        if (!in(v[0], v[1]) || !in(v[2], v[3]) || !in(v[4], v[5])) return false;
        break;
      case op_t::close: break;
      case op_t::rect:
        if (!in(v[0], v[1]) || !in(v[0] + v[2], v[1]) || !in(v[0], v[1] + v[3]) || !in(v[0] + v[2], v[1] + v[3]))
          return false;
        break;
      case op_t::ellipse:
        if (!in(v[0] - v[2], v[1] - v[3]) || !in(v[0] + v[2], v[1] - v[3]) || !in(v[0] - v[2], v[1] + v[3]) ||
            !in(v[0] + v[2], v[1] + v[3]))
          return false;
        break;
    }
  }
  return true;
}

void path_t::replay(cairo_t* cr) const {
  for (const element_t& e : elements_) {
    const double* v = e.v;
    switch (e.op) {
      case op_t::move: cairo_move_to(cr, v[0], v[1]); break;
      case op_t::line: cairo_line_to(cr, v[0], v[1]); break;
      case op_t::curve: cairo_curve_to(cr, v[0], v[1], v[2], v[3], v[4], v[5]); break;
      case op_t::close: cairo_close_path(cr); break;
      case op_t::rect: cairo_rectangle(cr, v[0], v[1], v[2], v[3]); break;
      case op_t::ellipse:
        cairo_save(cr);
        cairo_translate(cr, v[0], v[1]);
        cairo_scale(cr, v[2], v[3]);
        cairo_new_sub_path(cr);
        cairo_arc(cr, 0, 0, 1, 0, 2 * M_PI);
        cairo_close_path(cr);
        cairo_restore(cr);
        break;
    }
  }
}

void path_t::emit_cut(cairo_t* cr, use_t use) const {
  cut::flattener_t flat(cr);
  for (const element_t& e : elements_) {
    const double* v = e.v;
    switch (e.op) {
      case op_t::move: flat.move_to(cut::device(cr, v[0], v[1])); break;
      case op_t::line: flat.line_to(cut::device(cr, v[0], v[1])); break;
      case op_t::curve:
        flat.curve_to(cut::device(cr, v[0], v[1]), cut::device(cr, v[2], v[3]), cut::device(cr, v[4], v[5]));
        break;
      case op_t::close: flat.close(); break;
      case op_t::rect: flat.rectangle(v[0], v[1], v[2], v[3]); break;
      case op_t::ellipse: flat.ellipse(v[0], v[1], v[2], v[3]); break;
    }
  }
  flat.finish();
  std::vector<cut::figure_t> figures;
  for (cut::figure_t& f : flat.figures) {
    std::erase_if(f.points, [](cut::pt_t p) { return !cut::finite(p); });
    if (f.closed || use == use_t::fill) {
      f.points = cut::cut_polygon(std::move(f.points));
      f.closed = true;
      if (f.points.size() >= 2) figures.push_back(std::move(f));
    } else {
      cut::cut_polyline(f.points, figures);
    }
  }
  for (const cut::figure_t& f : figures) {
    for (std::size_t i = 0; i < f.points.size(); ++i) {
      double x = f.points[i].x, y = f.points[i].y;
      cairo_device_to_user(cr, &x, &y);
      if (i == 0) cairo_move_to(cr, x, y);
      else cairo_line_to(cr, x, y);
    }
    if (f.closed) cairo_close_path(cr);
  }
}

void path_t::emit(cairo_t* cr, use_t use) const {
  if (within_guard(cr)) replay(cr);
  else emit_cut(cr, use);
}

bool box_within_guard(cairo_t* cr, double x, double y, double width, double height) {
  double left = HUGE_VAL, right = -HUGE_VAL, top = HUGE_VAL, bottom = -HUGE_VAL;
  for (const cut::pt_t corner : {cut::device(cr, x, y), cut::device(cr, x + width, y), cut::device(cr, x, y + height),
                                 cut::device(cr, x + width, y + height)}) {
    if (!cut::finite(corner)) return false;
    left = std::min(left, corner.x), right = std::max(right, corner.x);
    top = std::min(top, corner.y), bottom = std::max(bottom, corner.y);
  }
  return right >= -guard_reach && left <= guard_reach && bottom >= -guard_reach && top <= guard_reach;
}

}  // namespace plat::gdi
