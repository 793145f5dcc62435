// A drawing object that records every operation as one line of text ("set_brush 255",
// "fill_rectangle 0 0 1 1 relative"); draw runs another draw function on it.
#pragma once

#include "kiv/kiv.h"

#include <string>
#include <vector>

namespace odb3 {
// A declaration is enough, as this header only handles pointers to it.
class instance_t;
}

namespace fake_host {

class drawing_t : public kiv::draw_if {
public:
  // Both parameters have defaults, so this is also the default constructor: no instance and bounds
  // of 0, 0, 100, 100. Being explicit, it keeps a bare instance pointer from turning into a
  // drawing unnoticed.
  explicit drawing_t(odb3::instance_t* instance = nullptr, kiv::rect_t bounds = {0, 0, 100, 100});

  kiv::ref_t<kiv::context_if> get_context() override;
  kiv::instance_ref_t get_instance() override;
  void draw(const std::string& reference) override;
  void set_pen(std::int32_t width, COLORREF colour) override;
  // COLORREF is laid out as 0x00bbggrr, so the 255 in the example at the top is pure red.
  void set_brush(COLORREF colour) override;
  void set_font(const std::string& face, std::int32_t size, std::int32_t style) override;
  // COLORREF has no room for opacity in its colour bytes, hence the separate alpha argument.
  void set_brush_alpha(COLORREF colour, std::int32_t alpha) override;
  void set_pen_alpha(std::int32_t width, COLORREF colour, std::int32_t alpha) override;
  // Colours and alphas alternate here and are all integers, so swapping two of them still
  // compiles. Keep the order colour, alpha for each end.
  void set_brush_gradient_alpha(const kiv::point_t& from, const kiv::point_t& to, COLORREF from_colour,
                                std::int32_t from_alpha, COLORREF to_colour, std::int32_t to_alpha,
                                bool relative) override;
  void set_brush_gradient(const kiv::point_t& from, const kiv::point_t& to, COLORREF from_colour,
                          COLORREF to_colour, bool relative) override;
  void draw_text(const std::string& text, const kiv::rect_t& rect, std::int32_t horizontal, std::int32_t vertical,
                 bool shrink, bool wrap, bool relative) override;
  void draw_line(const kiv::point_t& from, const kiv::point_t& to, bool relative) override;
  void draw_ellipse(const kiv::rect_t& rect, bool relative) override;
  void fill_ellipse(const kiv::rect_t& rect, bool relative) override;
  void draw_rectangle(const kiv::rect_t& rect, bool relative) override;
  void fill_rectangle(const kiv::rect_t& rect, bool relative) override;
  void draw_round_rectangle(const kiv::rect_t& rect, double radius_x, double radius_y, bool relative) override;
  void fill_round_rectangle(const kiv::rect_t& rect, double radius_x, double radius_y, bool relative) override;
  void draw_polygon(const std::vector<kiv::point_t>& points, bool relative) override;
  void fill_polygon(const std::vector<kiv::point_t>& points, bool relative) override;
  void draw_beziers(const std::vector<kiv::point_t>& points, bool relative) override;
  void fill_beziers(const std::vector<kiv::point_t>& points, bool relative) override;
  void draw_lines(const std::vector<kiv::point_t>& points, bool relative) override;
  void draw_image(const std::string& image, const kiv::rect_t& rect, bool relative) override;
  void fill_texture(const std::string& image, const kiv::rect_t& rect, bool relative) override;
  void fill_translucent(const kiv::rect_t& rect, bool relative) override;
  void draw_shading(const kiv::rect_t& rect, std::int32_t count, double strength, bool raised, bool sunken,
                    bool relative) override;
  void fill_shape() override;
  void draw_shape() override;
  // COLORREF and DWORD are the same integer type, so the compiler does not notice colour and grey
  // being exchanged.
  void draw_noise(const kiv::rect_t& rect, COLORREF colour, DWORD grey, std::int32_t seed, bool relative) override;
  void fill_vertical_gradient(const kiv::rect_t& rect, COLORREF top, COLORREF bottom, bool relative) override;
  // The whole number of points stands between two doubles; a misplaced argument would be converted
  // silently.
  void draw_star(const kiv::rect_t& rect, double inner_ratio, std::int32_t points, double start_angle,
                 bool relative) override;

  // Public so that a test can compare it or empty it between steps. Entries stand in the order of
  // the calls.
  std::vector<std::string> lines;

private:
  // Takes the line by value and moves it, so a freshly built text is not copied.
  void record(std::string line) { lines.push_back(std::move(line)); }

  // Null unless the constructor was given an instance.
  odb3::instance_t* instance_;
};

}  // namespace fake_host
