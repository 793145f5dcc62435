// Private model of GDI: the objects behind GDI handles, the device context state and the raster
// helpers shared by the GDI and GDI+ sources.
#pragma once

#include "plat/gdi.h"
#include "plat/gdi_target.h"
#include "plat/save_file.h"

#include "gdi_path.h"

#include <cairo.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace plat::gdi {

enum class kind_t { pen, brush, font, bitmap, dc, metafile, icon };

struct object_t {
  explicit object_t(kind_t k) : kind(k) {}
  virtual ~object_t() = default;
  kind_t kind;
  bool stock = false;
};

struct pen_t : object_t {
  pen_t() : object_t(kind_t::pen) {}
  int style = PS_SOLID;
  int width = 0;
  COLORREF color = 0;
};

struct bitmap_t;

struct brush_t : object_t {
  brush_t() : object_t(kind_t::brush) {}
  UINT style = BS_SOLID;
  COLORREF color = 0;
  std::shared_ptr<bitmap_t> pattern;  // BS_PATTERN: a private copy of the bitmap
};

struct font_t : object_t {
  font_t() : object_t(kind_t::font) {}
  LOGFONTA log{};
};

struct dc_t;

struct device_point_t {
  std::int64_t x, y;
};
// A wide coordinate within the int range, its nearest int.
int saturate(std::int64_t v);
int saturate(double v);

// Pixels live in a cairo RGB24 image surface (0x00RRGGBB words). A 1-bit bitmap holds only black
// and white there. A DIB section also exposes its own bits in the caller's layout; the two are
// copied into each other around every operation that reads or writes the bitmap.
struct bitmap_t : object_t {
  bitmap_t() : object_t(kind_t::bitmap) {}
  ~bitmap_t() override;
  int width = 0;
  int height = 0;
  int bpp = 24;
  cairo_surface_t* surface = nullptr;
  bool dib = false;
  bool bottom_up = true;
  std::vector<BYTE> dib_store;
  std::vector<RGBQUAD> palette;  // of a 1-bit DIB section
  dc_t* selected_in = nullptr;

  bool mono() const { return bpp == 1; }
  int dib_stride() const { return ((width * bpp + 31) / 32) * 4; }
  void sync_in();   // DIB bits -> surface
  void sync_out();  // surface -> DIB bits
};

struct metafile_t : object_t {
  metafile_t() : object_t(kind_t::metafile) {}
  ~metafile_t() override;
  cairo_surface_t* recording = nullptr;
  RECT bounds{};  // device pixels of the recording
};

struct icon_t : object_t {
  icon_t() : object_t(kind_t::icon) {}
  ~icon_t() override;
  bool is_icon = true;
  POINT hotspot{0, 0};
  int width = 0;
  int height = 0;
  cairo_surface_t* image = nullptr;  // ARGB32, alpha from the mask or the alpha channel
  std::shared_ptr<bitmap_t> color;
  std::shared_ptr<bitmap_t> mask;
};

enum class dc_kind_t { memory, target, printer, metafile };

struct dc_t : object_t {
  dc_t() : object_t(kind_t::dc) {}
  ~dc_t() override;
  dc_kind_t dc_kind = dc_kind_t::memory;

  // Target: the surface, the origin of device (0, 0) in it and the clip, in surface pixels.
  cairo_surface_t* surface = nullptr;
  bool owns_surface = false;
  POINT origin{0, 0};
  bool has_clip = false;
  RECT clip{0, 0, 0, 0};
  HWND hwnd = nullptr;
  mutable bool drew = false;  // drawn into: its surface taken for drawing (create_cairo) or written

  std::shared_ptr<pen_t> pen;
  std::shared_ptr<brush_t> brush;
  std::shared_ptr<font_t> font;
  std::shared_ptr<bitmap_t> bitmap;
  std::shared_ptr<bitmap_t> default_bitmap;  // a memory DC's own 1 x 1 monochrome bitmap

  COLORREF text_color = 0x000000;
  COLORREF bk_color = 0xFFFFFF;
  int bk_mode = OPAQUE;
  int rop2 = R2_COPYPEN;
  int stretch_mode = BLACKONWHITE;
  int map_mode = MM_TEXT;
  POINT window_org{0, 0};
  SIZE window_ext{1, 1};
  POINT viewport_org{0, 0};
  SIZE viewport_ext{1, 1};
  POINT position{0, 0};

  // Path bracket: figures recorded in device coordinates.
  bool path_open = false;
  path_t path;

  // Printer: PDF output, device units per point, document and page state. The document streams
  // into a save of its file, put in place by EndDoc.
  std::string pdf_path;
  std::unique_ptr<plat::file_save_t> pdf_file;
  double page_width_pt = 0, page_height_pt = 0;
  double units_per_point = 1;
  bool doc_started = false;
  bool page_started = false;
  int pages = 0;

  // Metafile recording; without a given frame the picture's bounds come from what was drawn.
  RECT frame{};
  bool frame_given = true;

  bool raster() const;  // pixels reachable: an image surface
  bool mono() const { return bitmap && bitmap->mono(); }
  int device_width() const;
  int device_height() const;
  RECT device_clip() const;  // in device coordinates, already inside the surface

  // A logical point in device coordinates, wide enough for any point under any mapping (within
  // +-2^52, so exact in a double too); to_device saturates it to the int range.
  device_point_t device_point(std::int64_t x, std::int64_t y) const;
  POINT to_device(int x, int y) const;
  POINT to_logical(int x, int y) const;
  double scale_x() const;
  double scale_y() const;
  int device_length_x(int logical) const;
  int device_length_y(int logical) const;

  // A cairo context on the surface in device coordinates, clipped; the caller destroys it.
  cairo_t* create_cairo() const;
  void before_read() const;  // DIB bits -> surface
  void after_write() const;  // surface -> DIB bits
};

// ---- handles ----
void* insert_object(std::shared_ptr<object_t> object);
std::shared_ptr<object_t> lookup_object(const void* handle);
bool erase_object(const void* handle);
template <class T>
std::shared_ptr<T> get(const void* handle) {
  return std::dynamic_pointer_cast<T>(lookup_object(handle));
}
void* handle_of(const object_t* object);

std::shared_ptr<bitmap_t> make_bitmap(int width, int height, int bpp);
std::shared_ptr<pen_t> stock_pen(int index);
std::shared_ptr<brush_t> stock_brush(int index);
std::shared_ptr<font_t> stock_font(int index);

// ---- colours ----
// COLORREF 0x00BBGGRR to the surface word 0x00RRGGBB, mapped to black or white on a mono DC.
std::uint32_t to_pixel(COLORREF color, bool mono);
COLORREF from_pixel(std::uint32_t pixel);

// ---- raster ----
// Colour of the pen or brush at a device pixel: solid, or a pattern tiled from device (0, 0).
struct source_t {
  std::uint32_t solid = 0;
  const bitmap_t* pattern = nullptr;
  std::uint32_t fore = 0, back = 0;  // mono pattern: 0 bits -> fore (text), 1 bits -> back
  std::uint32_t at(int x, int y) const;
};
source_t brush_source(const dc_t& dc, const brush_t& brush);
source_t pen_source(const dc_t& dc, const pen_t& pen);

std::uint32_t apply_rop2(int rop2, std::uint32_t pen, std::uint32_t dest);
// On the 24 colour bits, or on all 32 with `bits` 0xFFFFFFFF (copies between 32-bit bitmaps).
std::uint32_t apply_rop3(DWORD rop, std::uint32_t pattern, std::uint32_t source, std::uint32_t dest,
                         std::uint32_t bits = 0xFFFFFF);
bool rop_uses_source(DWORD rop);
bool rop_uses_pattern(DWORD rop);
bool rop_uses_destination(DWORD rop);

// The pixels a shape covers, over the DC's clip rectangle, in device coordinates.
struct mask_t {
  std::uint8_t* data;
  int stride;
  int left, top, width, height;
  void set(int x, int y) {
    x -= left;
    y -= top;
    if (x >= 0 && y >= 0 && x < width && y < height) data[y * stride + x] = 0xFF;
  }
};

// A shape: how it draws on cairo (fill or stroke with the current source), and optionally how it
// marks its pixels directly (exact one-pixel lines).
struct shape_t {
  std::function<void(cairo_t*)> draw;
  std::function<void(mask_t&)> mark;
};
// Draws the shape with the source through the DC's ROP2: bitwise on raster surfaces, by cairo
// painting on vector ones.
void paint_shape(dc_t& dc, const shape_t& shape, const source_t& source, COLORREF vector_color);

std::shared_ptr<dc_t> dc_of(HDC dc);
int stroke_width(const dc_t& dc, const pen_t& pen);

}  // namespace plat::gdi
