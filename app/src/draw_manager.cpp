// Draw functions and the host's drawing object.
#include "kiv/draw.h"

#include "doc/geometry.h"
#include "fun/manager.h"
#include "kiv/host.h"

#include "odb3/context.h"

#include <algorithm>
#include <cmath>
#include <limits>

// Runs draw functions named by reference and hands them a drawing object that turns their calls
// into operations on the context's device. Shape methods take coordinates as they are or, when
// relative, as fractions of the context's rectangle; convert() maps and checks them, and a shape
// with a value out of range is left out without an error. Pen, brush and font are state of the
// device, so a draw function sets them before the shapes that use them. The drawing object lives
// for one draw() call and keeps only a pointer to its context.
void draw_context_t::draw(const std::string& reference, bool clip) {
  std::string file, name;
  if (fun::manager_t::parse_reference(reference, file, name) != fun::kind_plugin) return;
  kiv::draw_struct_t drawing(this);
  if (!clip) {
    fun::draw(reference, &drawing);
    return;
  }
  struct clip_scope_t {
    // One pixel past the bounds, kept within int for bounds of any size.
    static int past(int v) { return v < std::numeric_limits<int>::max() ? v + 1 : v; }
    // The extra pixel leaves room for lines on the far edges: with x 0 and width 100 the clip is
    // 101 wide, so a line at x 100 still shows.
    explicit clip_scope_t(draw_context_t& c) : dc(*c.dc) { dc.set_clip_rect({c.x, c.y, past(c.width), past(c.height)}); }
    // Runs on an exception from the draw function too, so the clip does not carry over to what is
    // drawn next on this device.
    ~clip_scope_t() { dc.reset_clip(); }
    ox::gdi::dc_t& dc;
  } scope(*this);
  fun::draw(reference, &drawing);
}

namespace kiv {

namespace {

// NaN and the infinities fail the first test, and the second limits the size on both sides of
// zero. Both must hold before a value is rounded to an integer, because converting a float that
// does not fit is undefined.
bool drawable(float value) { return std::isfinite(value) && std::fabs(value) <= draw_struct_t::max_coordinate; }

// Counts of repeated lines or points are kept to what a rectangle can show.
constexpr std::int32_t max_star_points = 4096;

}  // namespace

// The context is not copied and must outlive this object. The bounds are a snapshot taken here and
// do not follow later changes to it.
draw_struct_t::draw_struct_t(draw_context_t* context) : context_(context) {
  bounds = rect_t{double(context->x), double(context->y), double(context->width), double(context->height)};
}

// A relative value is a fraction of the context's rectangle: with x 10 and width 200, 0.25 becomes
// 10 + 0.25 * 200 = 60. Fractions below 0 or above 1 are allowed and land outside the rectangle.
bool draw_struct_t::convert(const point_t& in, bool relative, ox::gdi::point_t& out) const {
  float x = static_cast<float>(in.x), y = static_cast<float>(in.y);
  if (relative) {
    x = static_cast<float>(context_->x) + x * static_cast<float>(context_->width);
    y = static_cast<float>(context_->y) + y * static_cast<float>(context_->height);
  }
  // Checked after the scaling, so a fraction is judged by where it lands and not by its own size.
  if (!drawable(x) || !drawable(y)) return false;
  out = doc::round_pointf(x, y);
  return true;
}

bool draw_struct_t::convert(const rect_t& in, bool relative, ox::gdi::rect_t& out) const {
  float x = static_cast<float>(in.x), y = static_cast<float>(in.y);
  float w = static_cast<float>(in.width), h = static_cast<float>(in.height);
  if (relative) {
    const float bw = static_cast<float>(context_->width), bh = static_cast<float>(context_->height);
    x = static_cast<float>(context_->x) + x * bw;
    y = static_cast<float>(context_->y) + y * bh;
    // Sizes are scaled but not shifted: in a context at x 10 with width 200, a rectangle with x
    // 0.5 and width 0.25 starts at 110 and is 50 wide.
    w *= bw;
    h *= bh;
  }
  if (!drawable(x) || !drawable(y) || !drawable(w) || !drawable(h)) return false;
  out = doc::round_rectf(x, y, w, h);
  return true;
}

bool draw_struct_t::convert(const std::vector<point_t>& in, bool relative, ox::gdi::point_list_t& out) const {
  out.clear();
  out.reserve(in.size());
  for (const point_t& p : in) {
    ox::gdi::point_t q;
    // One bad point rejects the whole list, since a shape with a corner missing would be a
    // different shape. The list is then partly filled, and callers must not draw from it.
    if (!convert(p, relative, q)) return false;
    out.push_back(q);
  }
  return true;
}

// Wraps the database's global context, not something held by the draw context, and makes a new
// wrapper on each call.
ref_t<context_if> draw_struct_t::get_context() { return new context_t(odb3::get_context()); }

instance_ref_t draw_struct_t::get_instance() { return wrap(context_->instance); }

// Lets a draw function run another one on the same drawing object, so the inner one shares its
// bounds, device and clip. Pens and brushes that it sets stay set when it returns.
void draw_struct_t::draw(const std::string& reference) { fun::draw(reference, this); }

void draw_struct_t::set_pen(std::int32_t width, COLORREF colour) {
  // The device takes the colour first and the width second, the reverse of this interface.
  context_->dc->set_pen(colour, static_cast<float>(width));
}

void draw_struct_t::set_brush(COLORREF colour) { context_->dc->set_brush(colour); }

void draw_struct_t::set_font(const std::string& face, std::int32_t size, std::int32_t style) {
  context_->dc->set_font(face, size, style);
}

void draw_struct_t::set_brush_alpha(COLORREF colour, std::int32_t alpha) { context_->dc->set_brush_alpha(colour, alpha); }

void draw_struct_t::set_pen_alpha(std::int32_t width, COLORREF colour, std::int32_t alpha) {
  context_->dc->set_pen_alpha(colour, static_cast<float>(width), alpha);
}

void draw_struct_t::set_brush_gradient_alpha(const point_t& from, const point_t& to, COLORREF from_colour,
                                             std::int32_t from_alpha, COLORREF to_colour, std::int32_t to_alpha,
                                             bool relative) {
  ox::gdi::point_t a, b;
  // If either end cannot be converted the brush stays as it was, and later fills use the earlier
  // one.
  if (convert(from, relative, a) && convert(to, relative, b))
    context_->dc->set_brush_gradient_alpha(a, b, from_colour, from_alpha, to_colour, to_alpha);
}

void draw_struct_t::set_brush_gradient(const point_t& from, const point_t& to, COLORREF from_colour,
                                       COLORREF to_colour, bool relative) {
  ox::gdi::point_t a, b;
  if (convert(from, relative, a) && convert(to, relative, b))
    context_->dc->set_brush_gradient(a, b, from_colour, to_colour);
}

void draw_struct_t::draw_text(const std::string& text, const rect_t& rect, std::int32_t horizontal,
                              std::int32_t vertical, bool shrink, bool wrap, bool relative) {
  ox::gdi::rect_t r;
  if (convert(rect, relative, r)) context_->dc->draw_text(text, r, horizontal, vertical, shrink, wrap);
}

void draw_struct_t::draw_line(const point_t& from, const point_t& to, bool relative) {
  ox::gdi::point_t a, b;
  if (convert(from, relative, a) && convert(to, relative, b)) context_->dc->draw_line(a, b);
}

void draw_struct_t::draw_ellipse(const rect_t& rect, bool relative) {
  ox::gdi::rect_t r;
  if (convert(rect, relative, r)) context_->dc->draw_ellipse(r);
}

void draw_struct_t::fill_ellipse(const rect_t& rect, bool relative) {
  ox::gdi::rect_t r;
  if (convert(rect, relative, r)) context_->dc->fill_ellipse(r);
}

void draw_struct_t::draw_rectangle(const rect_t& rect, bool relative) {
  ox::gdi::rect_t r;
  if (convert(rect, relative, r)) context_->dc->draw_rect(r);
}

void draw_struct_t::fill_rectangle(const rect_t& rect, bool relative) {
  ox::gdi::rect_t r;
  if (convert(rect, relative, r)) context_->dc->fill_rect(r);
}

void draw_struct_t::draw_round_rectangle(const rect_t& rect, double radius_x, double radius_y, bool relative) {
  ox::gdi::rect_t r;
  // Only the rectangle follows the relative flag. The radii are checked for range but reach the
  // device as given.
  if (convert(rect, relative, r) && drawable(float(radius_x)) && drawable(float(radius_y)))
    context_->dc->draw_round_rect(r, radius_x, radius_y);
}

void draw_struct_t::fill_round_rectangle(const rect_t& rect, double radius_x, double radius_y, bool relative) {
  ox::gdi::rect_t r;
  if (convert(rect, relative, r) && drawable(float(radius_x)) && drawable(float(radius_y)))
    context_->dc->fill_round_rect(r, radius_x, radius_y);
}

void draw_struct_t::draw_polygon(const std::vector<point_t>& points, bool relative) {
  ox::gdi::point_list_t p;
  if (convert(points, relative, p)) context_->dc->draw_polygon(p);
}

void draw_struct_t::fill_polygon(const std::vector<point_t>& points, bool relative) {
  ox::gdi::point_list_t p;
  if (convert(points, relative, p)) context_->dc->fill_polygon(p);
}

void draw_struct_t::draw_beziers(const std::vector<point_t>& points, bool relative) {
  ox::gdi::point_list_t p;
  if (convert(points, relative, p)) context_->dc->draw_beziers(p);
}

void draw_struct_t::fill_beziers(const std::vector<point_t>& points, bool relative) {
  ox::gdi::point_list_t p;
  if (convert(points, relative, p)) context_->dc->fill_beziers(p);
}

void draw_struct_t::draw_lines(const std::vector<point_t>& points, bool relative) {
  ox::gdi::point_list_t p;
  if (convert(points, relative, p)) context_->dc->draw_lines(p);
}

void draw_struct_t::draw_image(const std::string& image, const rect_t& rect, bool relative) {
  ox::gdi::rect_t r;
  if (convert(rect, relative, r)) context_->dc->draw_image(image, r);
}

void draw_struct_t::fill_texture(const std::string& image, const rect_t& rect, bool relative) {
  ox::gdi::rect_t r;
  if (convert(rect, relative, r)) context_->dc->fill_rect_texture(image, r);
}

void draw_struct_t::fill_translucent(const rect_t& rect, bool relative) {
  ox::gdi::rect_t r;
  if (convert(rect, relative, r)) context_->dc->highlight_rect(r);
}

void draw_struct_t::draw_shading(const rect_t& rect, std::int32_t count, double strength, bool raised, bool sunken,
                                 bool relative) {
  ox::gdi::rect_t r;
  if (!convert(rect, relative, r) || std::isnan(strength)) return;
  // Lines past the middle of the rectangle would only overdraw each other.
  const std::int32_t most = std::max(0, (std::min(r.width, r.height) + 1) / 2);
  // The limit is half the shorter side, rounded up: a rectangle of 20 by 11 allows (11 + 1) / 2 =
  // 6 lines. A negative count becomes 0, and the limit itself is kept from falling below 0 because
  // std::clamp needs its lower bound to be no greater than the upper.
  context_->dc->draw_shading(r, std::clamp(count, 0, most), strength, raised, sunken);
}

void draw_struct_t::fill_shape() {
  // The outline goes to the device without convert(), so it has to be in device coordinates
  // already. A context without one draws nothing here.
  if (context_->outline) context_->dc->fill_polygon(*context_->outline);
}

void draw_struct_t::draw_shape() {
  if (context_->outline) context_->dc->draw_polygon(*context_->outline);
}

void draw_struct_t::draw_noise(const rect_t& rect, COLORREF colour, DWORD grey, std::int32_t seed, bool relative) {
  ox::gdi::rect_t r;
  // Only the lowest byte counts, and it serves as red, green and blue alike: 0x1280 gives a level
  // of 0x80.
  const BYTE level = static_cast<BYTE>(grey & 0xFF);
  if (convert(rect, relative, r)) context_->dc->draw_noise(r, colour, RGB(level, level, level), static_cast<unsigned>(seed));
}

void draw_struct_t::fill_vertical_gradient(const rect_t& rect, COLORREF top, COLORREF bottom, bool relative) {
  ox::gdi::rect_t r;
  if (convert(rect, relative, r)) context_->dc->fill_vertical_gradient(r, top, bottom);
}

void draw_struct_t::draw_star(const rect_t& rect, double inner_ratio, std::int32_t points, double start_angle,
                              bool relative) {
  ox::gdi::rect_t r;
  // A count out of range draws nothing and is not cut down to the limit: 4096 points are drawn,
  // 4097 are not. The test for zero and below must come before the cast to unsigned, where -1
  // would turn into 4294967295.
  if (!convert(rect, relative, r) || points <= 0 || points > max_star_points) return;
  if (!std::isfinite(inner_ratio) || !std::isfinite(start_angle)) return;
  context_->dc->draw_star(r, inner_ratio, static_cast<unsigned>(points), start_angle);
}

}  // namespace kiv
