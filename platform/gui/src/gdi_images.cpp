// Bitmaps, icons and cursors loaded from files, and drawing icons.
#include "gdi_codec.h"
#include "gdi_internal.h"

#include "plat/base.h"
#include "plat/window.h"

#include <algorithm>

namespace plat::gdi {

icon_t::~icon_t() {
  // Only the cairo surface needs freeing by hand; the colour and mask bitmaps are shared pointers.
  if (image) cairo_surface_destroy(image);
}

namespace {

// 64 MiB, the limit that LoadImageA passes to read_file.
constexpr std::size_t max_image_file = 64u << 20;

std::shared_ptr<bitmap_t> bitmap_from(const decoded_image_t& img, bool mono, bool dib) {
  auto b = make_bitmap(img.width, img.height, mono ? 1 : 24);
  auto* px = cairo_image_surface_get_data(b->surface);
  const int stride = cairo_image_surface_get_stride(b->surface);
  for (int y = 0; y < img.height; ++y) {
    auto* row = reinterpret_cast<std::uint32_t*>(px + y * stride);
    for (int x = 0; x < img.width; ++x) {
      // Alpha is dropped, since a bitmap word holds only colour. A transparent pixel keeps
      // whatever colour it had.
      const std::uint32_t p = img.argb[static_cast<std::size_t>(y) * img.width + x] & 0xFFFFFF;
      // to_pixel takes a COLORREF, so the word is first turned round by from_pixel and then
      // reduced to black or white.
      row[x] = mono ? to_pixel(from_pixel(p), true) : p;
    }
  }
  // The pixels were written behind cairo's back, so it must be told before it uses the surface
  // again.
  cairo_surface_mark_dirty(b->surface);
  if (dib) {
    b->dib = true;
    b->bottom_up = true;
    // Zeroed first because sync_out writes pixels but not row padding. A 24-bit row of 5 pixels
    // has 15 bytes in a stride of 16.
    b->dib_store.assign(static_cast<std::size_t>(b->dib_stride()) * b->height, 0);
    // Without these colours sync_in would read both bit values as black and wipe the picture.
    if (mono) b->palette = {RGBQUAD{0, 0, 0, 0}, RGBQUAD{255, 255, 255, 0}};
    // Fills the DIB bits from the surface. If they stayed zero, the next sync_in would turn the
    // bitmap black.
    b->sync_out();
  }
  return b;
}

std::shared_ptr<icon_t> icon_from(const decoded_image_t& img, bool is_icon) {
  auto icon = std::make_shared<icon_t>();
  icon->is_icon = is_icon;
  icon->width = img.width;
  icon->height = img.height;
  // An icon's hotspot is its centre, (16, 16) for 32 x 32, and only a cursor uses the one in the
  // image.
  icon->hotspot = is_icon ? POINT{img.width / 2, img.height / 2} : POINT{img.hotspot_x, img.hotspot_y};
  icon->image = to_surface(img);
  icon->color = bitmap_from(img, false, false);
  decoded_image_t mask = img;
  // The mask is one bit deep, so alpha is split in the middle: 128 and above is opaque, 127 and
  // below transparent. White becomes the 1 bit in bitmap_from.
  for (auto& p : mask.argb) p = (p >> 24) >= 128 ? 0 : 0xFFFFFF;  // AND mask: 1 where transparent
  icon->mask = bitmap_from(mask, true, false);
  return icon;
}

// The greys that toolbar and button art is drawn in become the 3-D colours of the current look.
// Only images with a colour table are mapped: true-colour art keeps its pixels.
void map_3d_colours(decoded_image_t& img) {
  if (img.bpp > 8) return;
  const std::uint32_t shadow = GetSysColor(COLOR_3DSHADOW), face = GetSysColor(COLOR_3DFACE),
                      light = GetSysColor(COLOR_3DLIGHT);
  // A COLORREF has red in its low byte, a pixel has it above green and blue. RGB(212, 208, 200) is
  // 0xC8D0D4 as a COLORREF and becomes 0xFFD4D0C8.
  auto argb = [](COLORREF c) {
    return 0xFF000000u | (static_cast<std::uint32_t>(GetRValue(c)) << 16) |
           (static_cast<std::uint32_t>(GetGValue(c)) << 8) | GetBValue(c);
  };
  for (auto& p : img.argb) {
    // Alpha is ignored in the comparison, and a replaced pixel comes out opaque.
    switch (p & 0xFFFFFF) {
      case 0x808080: p = argb(shadow); break;
      case 0xC0C0C0: p = argb(face); break;
      case 0xDFDFDF: p = argb(light); break;
      default: break;
    }
  }
}

}  // namespace

cairo_surface_t* icon_image(HICON icon, POINT* hotspot) {
  auto i = get<icon_t>(icon);
  if (!i) return nullptr;
  if (hotspot) *hotspot = i->hotspot;
  // The surface still belongs to the icon: the caller must not destroy it, nor use it after the
  // icon is gone.
  return i->image;
}

}  // namespace plat::gdi

using namespace plat::gdi;

HANDLE plat::gdi::load_image(const void* bytes, std::size_t size, UINT type, int width, int height, UINT flags) {
  const auto* data = static_cast<const std::uint8_t*>(bytes);
  decoded_image_t img;
  std::string error;
  if (!data) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  if (type == IMAGE_BITMAP) {
    if (!decode_bmp(data, size, img, error)) {
      SetLastError(ERROR_INVALID_PARAMETER);
      return nullptr;
    }
    // Has to run before bitmap_from, which may reduce the picture to black and white.
    if (flags & LR_LOADMAP3DCOLORS) map_3d_colours(img);
    // A 1-bit file gives a monochrome bitmap even without LR_MONOCHROME.
    auto b = bitmap_from(img, (flags & LR_MONOCHROME) || img.bpp == 1, (flags & LR_CREATEDIBSECTION) != 0);
    return insert_object(b);
  }
  if (type == IMAGE_ICON || type == IMAGE_CURSOR) {
    // Without LR_DEFAULTSIZE a size of 0 x 0 goes on to decode_icon, which then takes the first
    // entry.
    if ((flags & LR_DEFAULTSIZE) && width == 0 && height == 0) width = height = 32;
    if (!decode_icon(data, size, width, height, img, error)) {
      SetLastError(ERROR_INVALID_PARAMETER);
      return nullptr;
    }
    return insert_object(icon_from(img, type == IMAGE_ICON));
  }
  SetLastError(ERROR_INVALID_PARAMETER);
  return nullptr;
}

HANDLE LoadImageA(HINSTANCE, LPCSTR name, UINT type, int width, int height, UINT flags) {
  if (!name || !(flags & LR_LOADFROMFILE)) {
    // Module resources are not served here; only files.
    SetLastError(ERROR_FILE_NOT_FOUND);
    return nullptr;
  }
  std::vector<std::uint8_t> data;
  if (!read_file(name, data, max_image_file)) {
    SetLastError(ERROR_FILE_NOT_FOUND);
    return nullptr;
  }
  return plat::gdi::load_image(data.data(), data.size(), type, width, height, flags);
}

HICON CreateIconIndirect(const ICONINFO* info) {
  auto color = info ? get<bitmap_t>(info->hbmColor) : nullptr;
  auto mask = info ? get<bitmap_t>(info->hbmMask) : nullptr;
  // The mask is required, the colour bitmap is not: without it the mask is read as a monochrome
  // icon.
  if (!mask) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  // Either bitmap may be a DIB section whose bits the program has just written, so the surfaces
  // are refreshed before they are read.
  mask->sync_in();
  if (color) color->sync_in();
  decoded_image_t img;
  img.width = mask->width;
  // A 32 x 64 mask without colour gives a 32 x 32 icon: row 5 takes its transparency from mask row
  // 5 and its colour from row 37.
  img.height = color ? color->height : mask->height / 2;  // a mono icon stacks AND over XOR
  img.argb.assign(static_cast<std::size_t>(img.width) * img.height, 0);
  cairo_surface_flush(mask->surface);
  auto pixel = [](const bitmap_t& b, int x, int y) {
    return reinterpret_cast<const std::uint32_t*>(cairo_image_surface_get_data(b.surface) +
                                                  y * cairo_image_surface_get_stride(b.surface))[x] & 0xFFFFFF;
  };
  for (int y = 0; y < img.height; ++y)
    for (int x = 0; x < img.width; ++x) {
      const bool transparent = pixel(*mask, x, y) != 0;
      const std::uint32_t c = color ? (x < color->width ? pixel(*color, x, y) : 0) : pixel(*mask, x, y + img.height);
      img.argb[static_cast<std::size_t>(y) * img.width + x] = transparent ? 0 : 0xFF000000u | c;
    }
  img.hotspot_x = static_cast<int>(info->xHotspot);
  img.hotspot_y = static_cast<int>(info->yHotspot);
  // For an icon the given hotspot gives way to the centre, a cursor keeps it.
  auto icon = icon_from(img, info->fIcon != FALSE);
  if (!info->fIcon) icon->hotspot = {img.hotspot_x, img.hotspot_y};
  return static_cast<HICON>(insert_object(icon));
}

BOOL GetIconInfo(HICON icon, ICONINFO* info) {
  auto i = get<icon_t>(icon);
  if (!i || !info) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  // The caller owns and deletes the bitmaps it gets: hand out copies.
  auto copy = [](const bitmap_t& b) {
    auto c = make_bitmap(b.width, b.height, b.bpp);
    cairo_t* cr = cairo_create(c->surface);
    cairo_set_source_surface(cr, b.surface, 0, 0);
    cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
    cairo_paint(cr);
    cairo_destroy(cr);
    return static_cast<HBITMAP>(insert_object(c));
  };
  info->fIcon = i->is_icon;
  info->xHotspot = static_cast<DWORD>(i->hotspot.x);
  info->yHotspot = static_cast<DWORD>(i->hotspot.y);
  // icon_from fills both bitmaps, so an icon made from a mask alone reports a colour bitmap as
  // well.
  info->hbmColor = copy(*i->color);
  info->hbmMask = copy(*i->mask);
  return TRUE;
}

BOOL DestroyIcon(HICON icon) {
  // The kind is checked first, because erase_object would remove an object of any kind.
  if (!get<icon_t>(icon)) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  return erase_object(icon) ? TRUE : FALSE;
}

BOOL DrawIconEx(HDC dc, int x, int y, HICON icon, int width, int height, UINT, HBRUSH, UINT flags) {
  auto d = dc_of(dc);
  auto i = get<icon_t>(icon);
  if (!d || !i || !d->surface) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  if (width == 0) width = i->width;
  if (height == 0) height = i->height;
  // Both corners are mapped and the size is their difference, so the icon follows the mapping. The
  // sums are made in 64 bits, as x + width can overflow an int.
  const device_point_t p0 = d->device_point(x, y), p1 = d->device_point(std::int64_t{x} + width, std::int64_t{y} + height);
  // An icon squeezed to nothing counts as drawn. A scale of 0 would also put the cairo context
  // into an error state.
  if (p0.x == p1.x || p0.y == p1.y) return TRUE;
  // Needed although the icon is only written: after_write copies the whole surface back, and stale
  // pixels around the icon would replace the program's DIB bits.
  d->before_read();
  cairo_t* cr = d->create_cairo();
  cairo_translate(cr, double(p0.x), double(p0.y));
  // A 32-pixel icon across 64 device pixels is scaled by 2. A negative difference mirrors it.
  cairo_scale(cr, double(p1.x - p0.x) / i->width, double(p1.y - p0.y) / i->height);
  if (!box_within_guard(cr, 0, 0, i->width, i->height)) {
    cairo_destroy(cr);
    return TRUE;
  }
  // DI_NORMAL is the mask and image bits together, so both must be set, and this test has to come
  // before the one for DI_MASK alone.
  if ((flags & DI_NORMAL) == DI_NORMAL) {
    cairo_set_source_surface(cr, i->image, 0, 0);
  } else if (flags & DI_MASK) {
    cairo_set_source_surface(cr, i->mask->surface, 0, 0);
  } else {
    cairo_set_source_surface(cr, i->color->surface, 0, 0);
  }
  cairo_paint(cr);
  cairo_destroy(cr);
  d->after_write();
  return TRUE;
}
