// The drawing surface: one GDI+ graphics drawn straight into a device context or into a back
// buffer copied at flush, with a current pen, brush and font. Colours arrive as COLORREF;
// rectangles are (x, y, width, height) and outlines cover the same pixels as fills.
#pragma once

#include "plat/gdiplus.h"

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace ox::gdi {

struct point_t {
  int x = 0, y = 0;
  bool operator==(const point_t&) const = default;
};
struct rect_t {
  int x = 0, y = 0, width = 0, height = 0;
  bool operator==(const rect_t&) const = default;
};
using point_list_t = std::vector<point_t>;

std::uint32_t to_argb(COLORREF color);
std::uint32_t to_argb(COLORREF color, int alpha);

// Supplies the folders that image names are looked up in, each ending with a separator.
class image_cache_abc {
public:
  virtual void get_image_folders(std::vector<std::string>& folders) = 0;

protected:
  ~image_cache_abc() = default;
};

// One loaded image, a magenta placeholder when its file was not found, and its scaled copies.
class image_t {
public:
  image_t(const std::string& name, image_cache_abc* cache);
  Gdiplus::Bitmap* bitmap() const { return bitmap_.get(); }
  unsigned width() const { return width_; }
  unsigned height() const { return height_; }
  bool placeholder() const { return placeholder_; }

  void draw(Gdiplus::Graphics& graphics, const rect_t& rect, bool cache_scaled);

private:
  std::unique_ptr<Gdiplus::Bitmap> bitmap_;
  unsigned width_ = 0, height_ = 0;
  bool placeholder_ = false;
  std::map<std::pair<int, int>, std::unique_ptr<Gdiplus::CachedBitmap>> scaled_;
};

// The process-wide image map. Safe to use from a rendering worker thread alongside the GUI
// thread; an image stays valid for its holder after the map is flushed.
std::shared_ptr<image_t> find_image(const std::string& name, image_cache_abc* cache);
bool get_image_size(const std::string& name, point_t& size, image_cache_abc* cache);
void flush_image_cache();

// Text extent with a font of the face, pixel size and style.
rect_t measure_text(const std::string& text, const std::string& face, double size, int style);
// The same with a GDI font, word-wrapped within the rectangle's width; the result's width and
// height count both edge pixels.
rect_t measure_text_gdi(const std::string& text, const std::string& face, double size,
                        const rect_t& rect);

class dc_t {
public:
  dc_t(HDC dc, const rect_t& rect, bool double_buffer, image_cache_abc* cache);
  // Draws into a bitmap the caller owns.
  dc_t(HDC dc, const rect_t& rect, Gdiplus::Bitmap* bitmap, image_cache_abc* cache);
  virtual ~dc_t();
  dc_t(const dc_t&) = delete;
  dc_t& operator=(const dc_t&) = delete;

  int flush();
  Gdiplus::Graphics& graphics() { return *graphics_; }

  // A page point p lands at (p - b) / factor - a.
  void transform(point_t a, point_t b, double factor);
  void set_clip_rect(const rect_t& rect);
  void add_clip_rect(const rect_t& rect);
  void reset_clip();
  rect_t get_clip_bounds() const;
  void clear(COLORREF color);

  void set_pen(COLORREF color, float width);
  void set_pen_alpha(COLORREF color, float width, int alpha);
  void set_brush(COLORREF color);
  void set_brush_alpha(COLORREF color, int alpha);
  void set_brush_gradient(point_t p1, point_t p2, COLORREF c1, COLORREF c2);
  void set_brush_gradient_alpha(point_t p1, point_t p2, COLORREF c1, int a1, COLORREF c2, int a2);
  void set_font(const std::string& face, double size, int style);
  std::uint32_t brush_color() const { return brush_color_; }

  void draw_line(point_t p1, point_t p2);
  void draw_bezier(point_t p1, point_t p2, point_t p3, point_t p4);
  void draw_lines(const point_list_t& points);
  void draw_beziers(const point_list_t& points);
  void draw_polygon(const point_list_t& points);
  void fill_polygon(const point_list_t& points);
  void fill_beziers(const point_list_t& points);
  void draw_ellipse(const rect_t& rect);
  void draw_rect(const rect_t& rect);
  void draw_rect(const rect_t& rect, double, double = 0);
  void fill_ellipse(const rect_t& rect);
  void fill_rect(const rect_t& rect);
  void highlight_rect(const rect_t& rect);
  void draw_round_rect(const rect_t& rect, double rx, double ry);
  void fill_round_rect(const rect_t& rect, double rx, double ry);
  void draw_star(const rect_t& rect, double ratio, unsigned count, double start_angle);
  void fill_star(const rect_t& rect, double ratio, unsigned count, double start_angle);
  static void star_points(point_list_t& out, int x, int y, int width, int height, double ratio,
                          unsigned count, double start_angle);
  static point_list_t round_rect_points(const rect_t& rect, double rx, double ry);
  void draw_shading(const rect_t& rect, int count, double strength, bool bevel, bool inset);
  void fill_vertical_gradient(const rect_t& rect, COLORREF top, COLORREF bottom);
  void draw_noise(const rect_t& rect, COLORREF color, COLORREF second, unsigned seed);

  // Alignments: 0 near, 1 centre, 2 far. Fit shrinks the font until the text fits both ways.
  void draw_text(const std::string& text, const rect_t& rect, int horizontal, int vertical,
                 bool fit, bool wrap);

  void draw_image(const std::string& name, const rect_t& rect);
  void fill_rect_texture(const std::string& name, const rect_t& rect);

  bool cache_scaled_images = false;

private:
  void init();
  void line_row(std::uint32_t argb, int x, int y, int width);

  rect_t rect_;
  HDC dc_;
  std::unique_ptr<Gdiplus::Bitmap> back_buffer_;
  std::unique_ptr<Gdiplus::Graphics> graphics_;
  std::unique_ptr<Gdiplus::Brush> brush_;
  std::unique_ptr<Gdiplus::Pen> pen_;
  std::unique_ptr<Gdiplus::Font> font_;
  std::uint32_t brush_color_ = 0xFF000000;
  image_cache_abc* cache_;
};

}  // namespace ox::gdi
