// Build step: the program's icon as a PNG of one size, for the desktop's icon theme.
//
//   varnu_icon_png ICON SIZE PNG
//
// Takes the picture of that size from the icon file as the program itself reads it; fails
// (exit 1, one line on stderr) when the icon has none of that size or the PNG cannot be written.
#include "plat/gdi.h"

#include <cairo.h>

#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: varnu_icon_png ICON SIZE PNG\n");
    return 2;
  }
  const int size = std::atoi(argv[2]);
  HICON icon = static_cast<HICON>(LoadImageA(nullptr, argv[1], IMAGE_ICON, size, size, LR_LOADFROMFILE));
  cairo_surface_t* image = icon ? plat::gdi::icon_image(icon, nullptr) : nullptr;
  if (!image || cairo_image_surface_get_width(image) != size || cairo_image_surface_get_height(image) != size) {
    std::fprintf(stderr, "varnu_icon_png: %s has no %dx%d picture\n", argv[1], size, size);
    return 1;
  }
  if (cairo_surface_write_to_png(image, argv[3]) != CAIRO_STATUS_SUCCESS) {
    std::fprintf(stderr, "varnu_icon_png: cannot write %s\n", argv[3]);
    return 1;
  }
  DestroyIcon(icon);
  return 0;
}
