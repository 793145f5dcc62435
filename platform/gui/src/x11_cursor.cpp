// The pointer's shape over the presenter's windows: the window system keeps one current cursor,
// shown over every window of the process. System cursors become the X font's shapes; a program's
// own cursor (from a cursor or icon file) is shown as its picture through XRender.
#include "x11_internal.h"

#include "plat/cursor.h"
#include "plat/gdi.h"

#include <X11/cursorfont.h>
#include <X11/extensions/Xrender.h>

#include <algorithm>
#include <cstring>

namespace plat::x11 {

namespace {

// The X font cursor standing for a system cursor.
int x_shape(std::uintptr_t system_id) {
  switch (system_id) {
    case 32513: return XC_xterm;
    case 32514: return XC_watch;
    case 32515: return XC_crosshair;
    case 32516: return XC_sb_up_arrow;
    case 32642: return XC_bottom_right_corner;
    case 32643: return XC_bottom_left_corner;
    case 32644: return XC_sb_h_double_arrow;
    case 32645: return XC_sb_v_double_arrow;
    case 32646: return XC_fleur;
    case 32648: return XC_X_cursor;
    case 32649: return XC_hand2;
    case 32650: return XC_watch;
    default: return XC_left_ptr;
  }
}

constexpr int image_shape = -3;

}  // namespace

// A cursor of the picture (premultiplied ARGB, as cairo and XRender both keep it), or 0 when the
// server cannot show one.
unsigned long presenter_t::image_cursor_locked(HCURSOR cursor) {
  POINT hot{};
  cairo_surface_t* image = gdi::icon_image(cursor, &hot);
  if (!image || cairo_image_surface_get_format(image) != CAIRO_FORMAT_ARGB32) return 0;
  int event_base = 0, error_base = 0;
  if (!XRenderQueryExtension(display_, &event_base, &error_base)) return 0;
  XRenderPictFormat* format = XRenderFindStandardFormat(display_, PictStandardARGB32);
  if (!format) return 0;
  cairo_surface_flush(image);
  const int width = cairo_image_surface_get_width(image), height = cairo_image_surface_get_height(image);
  if (width <= 0 || height <= 0) return 0;
  const Window root = DefaultRootWindow(display_);
  Pixmap pixmap = XCreatePixmap(display_, root, static_cast<unsigned>(width), static_cast<unsigned>(height), 32);
  XImage* picture = XCreateImage(display_, nullptr, 32, ZPixmap, 0, nullptr, static_cast<unsigned>(width),
                                 static_cast<unsigned>(height), 32, 0);
  if (!picture) {
    XFreePixmap(display_, pixmap);
    return 0;
  }
  std::string rows(static_cast<std::size_t>(picture->bytes_per_line) * static_cast<std::size_t>(height), '\0');
  picture->data = rows.data();
  const int stride = cairo_image_surface_get_stride(image);
  const unsigned char* pixels = cairo_image_surface_get_data(image);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x)
      XPutPixel(picture, x, y, reinterpret_cast<const std::uint32_t*>(pixels + y * stride)[x]);
  GC gc = XCreateGC(display_, pixmap, 0, nullptr);
  XPutImage(display_, pixmap, gc, picture, 0, 0, 0, 0, static_cast<unsigned>(width), static_cast<unsigned>(height));
  XFreeGC(display_, gc);
  picture->data = nullptr;  // the rows are ours
  XDestroyImage(picture);
  Picture source = XRenderCreatePicture(display_, pixmap, format, 0, nullptr);
  const Cursor made = XRenderCreateCursor(display_, source, static_cast<unsigned>(std::max(0L, static_cast<long>(hot.x))),
                                          static_cast<unsigned>(std::max(0L, static_cast<long>(hot.y))));
  XRenderFreePicture(display_, source);
  XFreePixmap(display_, pixmap);
  return made;
}

void presenter_t::follow_cursor_locked() {
  HCURSOR current = GetCursor();
  // Until a cursor is first set, the server's own arrow stays; it is not a hidden cursor.
  if (!current && cursor_shape_ == -2) return;
  if (current == cursor_seen_ && cursor_shape_ != -2) return;
  cursor_seen_ = current;
  Cursor made = None;
  if (!current) {
    // An empty pixmap makes an invisible cursor.
    Pixmap blank = XCreatePixmap(display_, DefaultRootWindow(display_), 1, 1, 1);
    XColor black{};
    made = XCreatePixmapCursor(display_, blank, blank, &black, &black, 0, 0);
    XFreePixmap(display_, blank);
    cursor_shape_ = -1;
  } else if (const std::uintptr_t id = plat::cursor::system_id(current)) {
    cursor_shape_ = x_shape(id);
    made = XCreateFontCursor(display_, static_cast<unsigned>(cursor_shape_));
  } else if ((made = image_cursor_locked(current)) != None) {
    cursor_shape_ = image_shape;
  } else {
    cursor_shape_ = XC_left_ptr;
    made = XCreateFontCursor(display_, XC_left_ptr);
  }
  for (auto& [hwnd, shown] : shown_) XDefineCursor(display_, shown->window, made);
  if (x_cursor_) XFreeCursor(display_, x_cursor_);
  x_cursor_ = made;
  XFlush(display_);
}

int presenter_t::cursor_shape() const {
  std::lock_guard lk(mutex_);
  return cursor_shape_;
}

}  // namespace plat::x11
