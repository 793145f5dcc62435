// Paths held in doubles until they go to cairo, which keeps path coordinates in 24.8 fixed point:
// a point beyond about 8 million device pixels wraps around and lands anywhere. A path reaching
// past the guard box, far outside any surface, has its curves flattened and is cut to that box
// first, so every pixel of a surface comes out as the whole path would draw it, and the work
// stays in proportion to the part that can show.
#pragma once

#include <cairo.h>

#include <vector>

namespace plat::gdi {

// Half the side of the guard box, centred on device (0, 0): far beyond any surface, and with room
// to spare for pens and cairo's own arithmetic below the fixed-point limit.
inline constexpr double guard_reach = 1 << 21;

class path_t {
public:
  // cairo's semantics: a line or curve without a current point starts the figure.
  void move_to(double x, double y);
  void line_to(double x, double y);
  void curve_to(double x1, double y1, double x2, double y2, double x3, double y3);
  void close();
  void rectangle(double x, double y, double width, double height);
  // A closed ellipse around (cx, cy) starting at angle 0; nothing unless both radii are positive.
  void ellipse(double cx, double cy, double rx, double ry);
  void append(const path_t& other) { elements_.insert(elements_.end(), other.elements_.begin(), other.elements_.end()); }
  bool empty() const { return elements_.empty(); }

  // Appends the path to cr's, in cr's user space. A path to be filled is cut as closed figures
  // (cairo closes them when it fills); one to be stroked keeps its open figures open.
  enum class use_t { fill, stroke };
  void emit(cairo_t* cr, use_t use) const;

private:
  enum class op_t { move, line, curve, close, rect, ellipse };
  struct element_t {
    op_t op;
    double v[6];
  };
  bool within_guard(cairo_t* cr) const;
  void replay(cairo_t* cr) const;
  void emit_cut(cairo_t* cr, use_t use) const;

  std::vector<element_t> elements_;
};

// Whether any of the box in cr's user space lies within the guard box: text and images wholly
// outside it cannot show on any surface.
bool box_within_guard(cairo_t* cr, double x, double y, double width, double height);

}  // namespace plat::gdi
