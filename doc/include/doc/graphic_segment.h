// Wire segments: a cubic curve, or with the personality's "straight_wires" a polyline of three
// legs, fixed by the rectangles of the two end points and their "direction" words.
#pragma once

#include <map>
#include <string>

#include "doc/graphic.h"

namespace doc {

// Where a wire leaves an end point: the anchor in unit coordinates of the end point's rectangle
// (0 the left or top edge, 1 the right or bottom edge) and the offset of the control point from
// it in page units, for the vector from this end's centre to the other's.
class wire_direction_map_t {
public:
  struct placement_t {
    double anchor_x, anchor_y;
    double offset_x, offset_y;
  };

  // Offsets run max(|factor * d|, minimum) along the leaving axis.
  wire_direction_map_t(double factor, double minimum);

  // A word not in the map is handled as "straight".
  placement_t place(const std::string& word, double dx, double dy) const;
  bool knows(const std::string& word) const { return handlers_.count(word) != 0; }
  std::size_t size() const { return handlers_.size(); }
  void set_minimum(double minimum) { minimum_ = minimum; }

private:
  enum class kind_t { left, right, top, bottom, horizontal, vertical, compass, straight };
  struct handler_t {
    kind_t kind;
    bool centre;
  };
  placement_t place(kind_t kind, double dx, double dy) const;

  std::map<std::string, handler_t> handlers_;
  double factor_;
  double minimum_;
};

// The personality's section "graphics", read once per process on first use.
struct wire_settings_t {
  bool straight_wires = true;
  int straight_wire_offset = 0;
};
// Tests may change the settings read.
wire_settings_t& wire_settings();

class graphic_segment_t : public graphic_t {
public:
  // Computes the shape; watches the segment and those of its ends that have a "direction".
  graphic_segment_t(graphic_manager_t* manager, odb3::instance_t* segment);

  // "first", "second", "direction" or "width" of the segment or an end: stale; else repaint.
  void update(odb3::instance_t* instance, const std::set<std::string>& members) override;
  graphic_segment_t* as_segment() override { return this; }
  // Within the half width of the wire; never within 3 units of either end.
  bool hit_test(const pointd_t& point) override;
  bool intersects(const rectd_t& rect) override;

  // Start, start control, end control, end.
  ox::gdi::point_list_t points;
  double half_width = 1.0;
  bool straight = true;

private:
  pointd_t bezier(double t) const;
  pointd_t bezier_derivative(double t) const;
  bool leg_meets(int leg, const rectd_t& rect) const;
};

// Whether the line from a to b meets the rectangle (parametric clipping).
bool line_meets_rect(const pointd_t& a, const pointd_t& b, const rectd_t& rect);

}  // namespace doc
