// Classic GDI helpers: a device-context holder that undoes every state change and selection when
// it ends, owned fonts and pattern brushes, bitmaps found by name in the image folders with a
// process-wide cache, aligned text, a 3D box and a gear polygon.
#pragma once

#include "gdi/object.h"

#include <cstdint>
#include <deque>
#include <functional>
#include <string>
#include <vector>

namespace gdi {

class bitmap_t;

class hdc_t {
public:
  explicit hdc_t(HWND window);  // GetDC, released at the end
  explicit hdc_t(HDC dc);
  explicit hdc_t(const hdc_t& other);  // shares the other holder's context, restores its own
  ~hdc_t();
  hdc_t& operator=(const hdc_t&) = delete;

  HDC dc() const { return dc_; }

  // Takes the object's handle (the object keeps nothing) and restores the previous selection,
  // deleting the taken object when it owned it, when the holder ends.
  void select(object_t& object);

  int set_rop2(int value);
  COLORREF set_text_color(COLORREF value);
  COLORREF set_bk_color(COLORREF value);
  int set_bk_mode(int value);
  int set_stretch_blt_mode(int value);

  void rectangle(int left, int top, int right, int bottom);
  void ellipse(int left, int top, int right, int bottom);
  void round_rect(int left, int top, int right, int bottom, int corner_width, int corner_height);
  void invert_rect(const RECT& rect);
  void move_to(POINT point);
  void line_to(POINT point);
  void poly_bezier(const POINT* points, int count);
  void poly_bezier(const std::vector<POINT>& points);
  void polygon(const std::vector<POINT>& points);
  void fill_bezier_path(const std::vector<POINT>& points);
  void bit_blt(const hdc_t& source, int left, int top, int right, int bottom, POINT from,
               DWORD rop);
  void mask_blt(const hdc_t& source, int left, int top, int right, int bottom, POINT from,
                HBITMAP mask, POINT mask_from, DWORD rop);

  // Alignment flags: 1 centre, 2 right, 4 middle, 8 bottom (the DT_ values).
  int draw_text(const std::string& text, const RECT& rect, int align);
  void draw_bitmap(const bitmap_t& bitmap, const RECT& rect);
  void draw_gear(const RECT& rect, double ratio, unsigned count, double start_angle);
  // Flags: 1 top-left edge, 2 bottom-right edge, 4 raised (light top-left), 8 sunken.
  void draw_box(const RECT& rect, int flags, int width);

private:
  struct saved_selection_t {
    HGDIOBJ previous;
    bool owns;
  };

  HWND window_ = nullptr;
  HDC dc_ = nullptr;
  std::deque<saved_selection_t> selections_;
  std::int64_t saved_rop_ = -1, saved_text_ = -1, saved_bk_ = -1, saved_bk_mode_ = -1,
               saved_stretch_ = -1;
};

// An owned font of the face and pixel height.
class font_t : public object_t {
public:
  font_t(const std::string& face, int size);
};

// An owned 8 x 8 monochrome pattern brush.
class pattern_brush_t : public object_t {
public:
  explicit pattern_brush_t(const WORD (&rows)[8]);
};

class bitmap_t {
public:
  // Looks the name up in the image folders; loads nothing for a name that could leave them.
  bitmap_t(const std::string& name, UINT flags);
  ~bitmap_t();
  bitmap_t(const bitmap_t&) = delete;
  bitmap_t& operator=(const bitmap_t&) = delete;

  HBITMAP handle() const { return bitmap_; }
  int width() const { return width_; }
  int height() const { return height_; }
  // Stretches the whole bitmap over (left, top) - (right, bottom).
  void stretch_to(const hdc_t& target, int left, int top, int right, int bottom) const;

private:
  friend const bitmap_t& get_bitmap(const std::string& name, UINT flags);
  void load(const std::string& name, UINT flags);

  HBITMAP bitmap_ = nullptr;
  int width_ = 0, height_ = 0;
};

// The personality's "image_path" list, folders relative to the program folder. The application
// installs a source at start-up; without one there are no image folders.
using image_path_source_t = std::function<std::vector<std::string>()>;
void set_image_path_source(image_path_source_t source);
// The program folder the entries are relative to; the module's folder unless set.
void set_program_folder(std::string folder);

// True for names that stay inside a folder they are appended to: relative, without "..".
bool is_safe_image_name(const std::string& name);

// The cached bitmap of the name; a name that failed to load is tried again on a later call.
const bitmap_t& get_bitmap(const std::string& name, UINT flags);
void free_bitmaps();

}  // namespace gdi
