// The draw manager: the record a graphic fills before it runs a draw function, and the host's
// drawing object that turns the function's calls into operations of ox::gdi::dc_t. GUI thread
// only, inside painting.
#pragma once

#include "kiv/kiv.h"

#include "ox/gdi/dc.h"

#include <cstdint>
#include <string>

namespace odb3 {
class instance_t;
}

class draw_context_t {
public:
  // Runs the draw function of an "@DLL:" reference on a drawing object over this record; other
  // references draw nothing. With clip, drawing is kept to x..x + width, y..y + height (edges in)
  // and the clip is reset afterwards. Exceptions of the function pass on.
  void draw(const std::string& reference, bool clip);

  odb3::instance_t* instance = nullptr;
  ox::gdi::dc_t* dc = nullptr;
  const ox::gdi::point_list_t* outline = nullptr;  // may be null
  std::int32_t x = 0;
  std::int32_t y = 0;
  std::int32_t width = 0;
  std::int32_t height = 0;
};

namespace kiv {

// Coordinates follow the rule of draw_if: relative values are fractions of the record's integer
// bounds; results go through single precision and are rounded half up. A call whose coordinates
// are not finite, or lie beyond max_coordinate, draws nothing.
class draw_struct_t : public draw_if {
public:
  static constexpr double max_coordinate = 1 << 20;

  explicit draw_struct_t(draw_context_t* context);

  ref_t<context_if> get_context() override;
  instance_ref_t get_instance() override;
  void draw(const std::string& reference) override;
  void set_pen(std::int32_t width, COLORREF colour) override;
  void set_brush(COLORREF colour) override;
  void set_font(const std::string& face, std::int32_t size, std::int32_t style) override;
  void set_brush_alpha(COLORREF colour, std::int32_t alpha) override;
  void set_pen_alpha(std::int32_t width, COLORREF colour, std::int32_t alpha) override;
  void set_brush_gradient_alpha(const point_t& from, const point_t& to, COLORREF from_colour, std::int32_t from_alpha,
                                COLORREF to_colour, std::int32_t to_alpha, bool relative) override;
  void set_brush_gradient(const point_t& from, const point_t& to, COLORREF from_colour, COLORREF to_colour,
                          bool relative) override;
  void draw_text(const std::string& text, const rect_t& rect, std::int32_t horizontal, std::int32_t vertical,
                 bool shrink, bool wrap, bool relative) override;
  void draw_line(const point_t& from, const point_t& to, bool relative) override;
  void draw_ellipse(const rect_t& rect, bool relative) override;
  void fill_ellipse(const rect_t& rect, bool relative) override;
  void draw_rectangle(const rect_t& rect, bool relative) override;
  void fill_rectangle(const rect_t& rect, bool relative) override;
  void draw_round_rectangle(const rect_t& rect, double radius_x, double radius_y, bool relative) override;
  void fill_round_rectangle(const rect_t& rect, double radius_x, double radius_y, bool relative) override;
  void draw_polygon(const std::vector<point_t>& points, bool relative) override;
  void fill_polygon(const std::vector<point_t>& points, bool relative) override;
  void draw_beziers(const std::vector<point_t>& points, bool relative) override;
  void fill_beziers(const std::vector<point_t>& points, bool relative) override;
  void draw_lines(const std::vector<point_t>& points, bool relative) override;
  void draw_image(const std::string& image, const rect_t& rect, bool relative) override;
  void fill_texture(const std::string& image, const rect_t& rect, bool relative) override;
  void fill_translucent(const rect_t& rect, bool relative) override;
  void draw_shading(const rect_t& rect, std::int32_t count, double strength, bool raised, bool sunken,
                    bool relative) override;
  void fill_shape() override;
  void draw_shape() override;
  void draw_noise(const rect_t& rect, COLORREF colour, DWORD grey, std::int32_t seed, bool relative) override;
  void fill_vertical_gradient(const rect_t& rect, COLORREF top, COLORREF bottom, bool relative) override;
  void draw_star(const rect_t& rect, double inner_ratio, std::int32_t points, double start_angle,
                 bool relative) override;

  // The conversions of the coordinate rule; false when the result may not be drawn.
  bool convert(const point_t& in, bool relative, ox::gdi::point_t& out) const;
  bool convert(const rect_t& in, bool relative, ox::gdi::rect_t& out) const;
  bool convert(const std::vector<point_t>& in, bool relative, ox::gdi::point_list_t& out) const;

private:
  draw_context_t* context_;
};

}  // namespace kiv
