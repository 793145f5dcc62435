// GDI objects: the handle table, pens, brushes, fonts, bitmaps and stock objects, selection and
// deletion.
#include "gdi_internal.h"

#include "plat/base.h"

#include <algorithm>
#include <cstring>
#include <mutex>
#include <unordered_map>

namespace plat::gdi {

namespace {

// Guards the map itself, not the state of the objects in it.
std::mutex table_mutex;
std::unordered_map<const void*, std::shared_ptr<object_t>>& table() {
  // Allocated once and never freed, so destructors that run at program exit can still use the
  // table.
  static auto* t = new std::unordered_map<const void*, std::shared_ptr<object_t>>;
  return *t;
}

std::shared_ptr<object_t> make_stock(int index);

}  // namespace

void* insert_object(std::shared_ptr<object_t> object) {
  // The handle is the address of the object, read here before the pointer is moved into the table.
  // It is unique only while the object lives: a later object may get the same address.
  void* h = object.get();
  std::lock_guard lock(table_mutex);
  table()[h] = std::move(object);
  return h;
}

std::shared_ptr<object_t> lookup_object(const void* handle) {
  if (!handle) return nullptr;
  std::lock_guard lock(table_mutex);
  // The handle serves only as a key and is not dereferenced, so a stale or foreign value gives
  // null. The shared pointer returned keeps the object alive even if another thread erases the
  // handle meanwhile.
  auto it = table().find(handle);
  return it == table().end() ? nullptr : it->second;
}

bool erase_object(const void* handle) {
  // Declared before the lock, so it is destroyed after the lock is released. The mutex is not
  // recursive: a destructor that reached the table while it was held would block.
  std::shared_ptr<object_t> keep;  // destroyed outside the lock
  std::lock_guard lock(table_mutex);
  auto it = table().find(handle);
  if (it == table().end()) return false;
  keep = std::move(it->second);
  table().erase(it);
  return true;
}

// Gives the same address that insert_object uses as key. A null object gives a null handle.
void* handle_of(const object_t* object) { return const_cast<object_t*>(object); }

bitmap_t::~bitmap_t() {
  // DCs borrow this surface without a reference of their own, so a DC has to hold the bitmap as
  // long as it uses the surface.
  if (surface) cairo_surface_destroy(surface);
}

std::shared_ptr<bitmap_t> make_bitmap(int width, int height, int bpp) {
  auto b = std::make_shared<bitmap_t>();
  b->width = width;
  b->height = height;
  b->bpp = bpp;
  // The surface is RGB24 whatever bpp says. An empty bitmap still gets one pixel of surface, while
  // its width and height stay as given.
  b->surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, std::max(width, 1), std::max(height, 1));
  // New bitmaps are black, as on Windows; a mono bitmap's black is its 0 bit.
  cairo_t* cr = cairo_create(b->surface);
  cairo_set_source_rgb(cr, 0, 0, 0);
  cairo_paint(cr);
  cairo_destroy(cr);
  return b;
}

void bitmap_t::sync_in() {
  // Other bitmaps have no second copy of their pixels, so callers may sync any bitmap without
  // asking first.
  if (!dib) return;
  // Drawing that cairo still holds back must land before the memory is touched directly.
  cairo_surface_flush(surface);
  auto* px = cairo_image_surface_get_data(surface);
  const int sstride = cairo_image_surface_get_stride(surface);
  const int dstride = dib_stride();
  for (int y = 0; y < height; ++y) {
    // Surface rows run from the top. In a bottom-up section 10 rows high, row 0 is the last stored
    // one, at 9 * dstride.
    const BYTE* row = dib_store.data() + (bottom_up ? height - 1 - y : y) * dstride;
    auto* out = reinterpret_cast<std::uint32_t*>(px + y * sstride);
    for (int x = 0; x < width; ++x) {
      if (bpp == 24) {
        // The bytes are stored blue, green, red.
        out[x] = row[x * 3] | (row[x * 3 + 1] << 8) | (row[x * 3 + 2] << 16);
      } else if (bpp == 32) {  // the top byte is kept with the pixel: the caller's data
        out[x] = row[x * 4] | (row[x * 4 + 1] << 8) | (row[x * 4 + 2] << 16) |
                 (static_cast<std::uint32_t>(row[x * 4 + 3]) << 24);
      } else {
        // The leftmost pixel is the highest bit of its byte: x = 10 is in byte 1, shifted right by
        // 5.
        const int bit = (row[x / 8] >> (7 - x % 8)) & 1;
        // A bit without a palette entry reads as black.
        const RGBQUAD q = bit < static_cast<int>(palette.size()) ? palette[bit] : RGBQUAD{};
        out[x] = q.rgbBlue | (q.rgbGreen << 8) | (q.rgbRed << 16);
      }
    }
  }
  // Tells cairo that the pixels have changed outside its own calls.
  cairo_surface_mark_dirty(surface);
}

// The reverse of sync_in, with the same row order and byte layout, so a 24-bit or 32-bit pixel
// comes through both unchanged.
void bitmap_t::sync_out() {
  if (!dib) return;
  cairo_surface_flush(surface);
  const auto* px = cairo_image_surface_get_data(surface);
  const int sstride = cairo_image_surface_get_stride(surface);
  const int dstride = dib_stride();
  for (int y = 0; y < height; ++y) {
    BYTE* row = dib_store.data() + (bottom_up ? height - 1 - y : y) * dstride;
    const auto* in = reinterpret_cast<const std::uint32_t*>(px + y * sstride);
    for (int x = 0; x < width; ++x) {
      const std::uint32_t p = in[x];
      if (bpp == 24 || bpp == 32) {
        BYTE* o = row + x * (bpp / 8);
        o[0] = p & 0xFF;
        o[1] = (p >> 8) & 0xFF;
        o[2] = (p >> 16) & 0xFF;
        if (bpp == 32) o[3] = static_cast<BYTE>(p >> 24);
      } else {
        // For x = 10 the mask is 0x80 >> 2 = 0x20. Setting and clearing both touch this one bit,
        // so the other pixels in the byte stay.
        const BYTE mask = static_cast<BYTE>(0x80 >> (x % 8));
        if ((p & 0xFFFFFF) != 0) row[x / 8] |= mask;
        else row[x / 8] &= static_cast<BYTE>(~mask);
      }
    }
  }
}

namespace {

std::shared_ptr<object_t> make_stock(int index) {
  auto solid_brush = [](COLORREF c) {
    auto b = std::make_shared<brush_t>();
    b->color = c;
    return b;
  };
  auto pen = [](int style, COLORREF c) {
    auto p = std::make_shared<pen_t>();
    p->style = style;
    p->color = c;
    return p;
  };
  auto font = [](const char* face, LONG height, BYTE pitch) {
    auto f = std::make_shared<font_t>();
    // A positive height is that of the character cell, a negative one that of the characters
    // alone. The GUI font's 8 points are 8 * 96 / 72 = 10.67 pixels, hence -11.
    f->log.lfHeight = height;
    f->log.lfWeight = FW_NORMAL;
    f->log.lfCharSet = ANSI_CHARSET;
    f->log.lfPitchAndFamily = pitch;
    // At most LF_FACESIZE - 1 characters are copied into a zeroed structure, so the name keeps its
    // terminator.
    std::strncpy(f->log.lfFaceName, face, LF_FACESIZE - 1);
    return f;
  };
  std::shared_ptr<object_t> o;
  switch (index) {
    case WHITE_BRUSH: o = solid_brush(RGB(255, 255, 255)); break;
    case LTGRAY_BRUSH: o = solid_brush(RGB(192, 192, 192)); break;
    case GRAY_BRUSH: o = solid_brush(RGB(128, 128, 128)); break;
    case DKGRAY_BRUSH: o = solid_brush(RGB(64, 64, 64)); break;
    case BLACK_BRUSH: o = solid_brush(RGB(0, 0, 0)); break;
    case NULL_BRUSH: {
      auto b = solid_brush(0);
      b->style = BS_NULL;
      o = b;
      break;
    }
    case WHITE_PEN: o = pen(PS_SOLID, RGB(255, 255, 255)); break;
    case BLACK_PEN: o = pen(PS_SOLID, RGB(0, 0, 0)); break;
    case NULL_PEN: o = pen(PS_NULL, 0); break;
    case ANSI_FIXED_FONT: o = font("Courier", 13, FIXED_PITCH | FF_MODERN); break;
    case ANSI_VAR_FONT: o = font("MS Sans Serif", 13, VARIABLE_PITCH | FF_SWISS); break;
    case SYSTEM_FONT: o = font("System", 16, VARIABLE_PITCH | FF_SWISS); break;
    // The GUI font: 8 points at 96 dots per inch.
    case DEFAULT_GUI_FONT: o = font("MS Shell Dlg", -11, DEFAULT_PITCH | FF_SWISS); break;
    // An index without an object here gives null, which the callers pass on.
    default: return nullptr;
  }
  // Makes DeleteObject report success and leave the object alone, as programs often delete
  // whatever they had selected.
  o->stock = true;
  return o;
}

std::shared_ptr<object_t> stock(int index) {
  static std::mutex m;
  static auto* objects = new std::unordered_map<int, std::shared_ptr<object_t>>;
  // Held during creation too, so two threads asking for the same index get one object and one
  // handle. insert_object takes the table lock inside this one: code that holds the table lock
  // must not call stock.
  std::lock_guard lock(m);
  auto it = objects->find(index);
  if (it != objects->end()) return it->second;
  auto o = make_stock(index);
  // An unknown index is not remembered, so it adds nothing to the map.
  if (!o) return nullptr;
  insert_object(o);
  (*objects)[index] = o;
  return o;
}

}  // namespace

// The cast checks the kind: an index that names a brush or a font gives null here.
std::shared_ptr<pen_t> stock_pen(int index) { return std::dynamic_pointer_cast<pen_t>(stock(index)); }
std::shared_ptr<brush_t> stock_brush(int index) { return std::dynamic_pointer_cast<brush_t>(stock(index)); }
std::shared_ptr<font_t> stock_font(int index) { return std::dynamic_pointer_cast<font_t>(stock(index)); }

std::shared_ptr<dc_t> dc_of(HDC dc) {
  auto d = get<dc_t>(dc);
  // Only this lookup sets the last error, get alone does not. A live handle of another kind fails
  // as well.
  if (!d) SetLastError(ERROR_INVALID_HANDLE);
  return d;
}

}  // namespace plat::gdi

using namespace plat::gdi;

HGDIOBJ GetStockObject(int index) {
  auto o = stock(index);
  return o ? handle_of(o.get()) : nullptr;
}

HPEN CreatePen(int style, int width, COLORREF color) {
  // The styles are consecutive numbers, so two comparisons cover them.
  if (style < PS_SOLID || style > PS_INSIDEFRAME) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  auto p = std::make_shared<pen_t>();
  p->style = style;
  // A negative width is treated as 0, which stroke_width draws one device pixel wide.
  p->width = std::max(width, 0);
  p->color = color & 0xFFFFFF;
  return static_cast<HPEN>(insert_object(p));
}

HPEN CreatePenIndirect(const LOGPEN* pen) {
  if (!pen) return nullptr;
  // Only the x part of the width counts.
  return CreatePen(static_cast<int>(pen->lopnStyle), pen->lopnWidth.x, pen->lopnColor);
}

HBRUSH CreateSolidBrush(COLORREF color) {
  auto b = std::make_shared<brush_t>();
  b->color = color & 0xFFFFFF;
  return static_cast<HBRUSH>(insert_object(b));
}

HBRUSH CreatePatternBrush(HBITMAP bitmap) {
  auto source = get<bitmap_t>(bitmap);
  if (!source) {
    SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
  }
  // The bitmap may be a DIB section with bits newer than its surface.
  source->sync_in();
  // The brush keeps its own copy: the caller may delete the bitmap at once.
  auto copy = make_bitmap(source->width, source->height, source->mono() ? 1 : 24);
  // Both surfaces are RGB24 whatever their depth, so a plain paint copies the pixels and a 32-bit
  // source needs no conversion.
  cairo_t* cr = cairo_create(copy->surface);
  cairo_set_source_surface(cr, source->surface, 0, 0);
  cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
  cairo_paint(cr);
  cairo_destroy(cr);
  auto b = std::make_shared<brush_t>();
  b->style = BS_PATTERN;
  b->pattern = copy;
  return static_cast<HBRUSH>(insert_object(b));
}

HBRUSH CreateBrushIndirect(const LOGBRUSH* brush) {
  if (!brush) return nullptr;
  // The shared stock object comes back instead of a new one, and deleting it later does no harm.
  if (brush->lbStyle == BS_NULL) return static_cast<HBRUSH>(GetStockObject(NULL_BRUSH));
  // For a pattern brush the hatch field carries the bitmap handle.
  if (brush->lbStyle == BS_PATTERN) return CreatePatternBrush(reinterpret_cast<HBITMAP>(brush->lbHatch));
  // Styles other than the two above give a solid brush in lbColor.
  return CreateSolidBrush(brush->lbColor);
}

HFONT CreateFontIndirectA(const LOGFONTA* font) {
  if (!font) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  auto f = std::make_shared<font_t>();
  f->log = *font;
  f->log.lfFaceName[LF_FACESIZE - 1] = '\0';  // a face name without terminator is cut
  return static_cast<HFONT>(insert_object(f));
}

HBITMAP CreateBitmap(int width, int height, UINT planes, UINT bits_per_pixel, const void* bits) {
  // The pixel count is limited to 2^28, which is 1 GiB at four bytes a pixel. It is multiplied in
  // 64 bits, as the int product could overflow before the comparison. A width or height of 0 is
  // allowed.
  if (width < 0 || height < 0 || planes != 1 || (bits_per_pixel != 1 && bits_per_pixel != 24 && bits_per_pixel != 32) ||
      static_cast<long long>(width) * height > (1LL << 28)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  auto b = make_bitmap(width, height, static_cast<int>(bits_per_pixel));
  if (bits) {
    // Device-dependent rows are padded to 16 bits, top row first.
    const int stride = ((width * static_cast<int>(bits_per_pixel) + 15) / 16) * 2;
    // A 24-bit row of 3 pixels is 72 bits, padded to 10 bytes; a DIB section would use 12. The
    // caller must supply height rows of this stride, since their size cannot be checked.
    const auto* src = static_cast<const BYTE*>(bits);
    auto* px = cairo_image_surface_get_data(b->surface);
    const int sstride = cairo_image_surface_get_stride(b->surface);
    for (int y = 0; y < height; ++y) {
      auto* out = reinterpret_cast<std::uint32_t*>(px + y * sstride);
      const BYTE* row = src + y * stride;
      for (int x = 0; x < width; ++x) {
        // A set bit is white and a clear one black, the form in which monochrome bitmaps are kept
        // on the surface.
        if (bits_per_pixel == 1) out[x] = ((row[x / 8] >> (7 - x % 8)) & 1) ? 0xFFFFFF : 0;
        else {
          const BYTE* p = row + x * (bits_per_pixel / 8);
          // The fourth byte of a 32-bit pixel is kept in the top byte of the word, although cairo
          // ignores it in RGB24.
          out[x] = p[0] | (p[1] << 8) | (p[2] << 16) |
                   (bits_per_pixel == 32 ? static_cast<std::uint32_t>(p[3]) << 24 : 0u);
        }
      }
    }
    cairo_surface_mark_dirty(b->surface);
  }
  return static_cast<HBITMAP>(insert_object(b));
}

HBITMAP CreateCompatibleBitmap(HDC dc, int width, int height) {
  // A new memory DC holds a 1-bit bitmap, so asking it for a compatible bitmap gives a monochrome
  // one. A DC without a bitmap gives 24 bits, and so does one with a 32-bit bitmap.
  auto d = dc_of(dc);
  if (!d) return nullptr;
  // A memory DC makes bitmaps of the format of the bitmap selected in it, as on Windows.
  return CreateBitmap(width, height, 1, d->mono() ? 1 : 24, nullptr);
}

HBITMAP CreateDIBSection(HDC, const BITMAPINFO* info, UINT, void** bits, HANDLE, DWORD) {
  // Cleared first, so a failed call does not leave the caller with an old pointer.
  if (bits) *bits = nullptr;
  if (!info || info->bmiHeader.biWidth <= 0 || info->bmiHeader.biHeight == 0 ||
      (info->bmiHeader.biCompression != BI_RGB) ||
      (info->bmiHeader.biBitCount != 1 && info->bmiHeader.biBitCount != 24 && info->bmiHeader.biBitCount != 32)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  const int width = info->bmiHeader.biWidth;
  const int height = std::abs(info->bmiHeader.biHeight);
  if (static_cast<long long>(width) * height > (1LL << 28)) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  auto b = make_bitmap(width, height, info->bmiHeader.biBitCount);
  b->dib = true;
  // A positive height means the bottom row is stored first, a negative one the top row.
  b->bottom_up = info->bmiHeader.biHeight > 0;
  // This vector must not be resized later: the caller gets a pointer into it and writes there
  // without further calls.
  b->dib_store.assign(static_cast<size_t>(b->dib_stride()) * height, 0);
  if (b->bpp == 1) {
    // A 1-bit header must be followed by two colours; both are read here.
    const RGBQUAD* q = info->bmiColors;
    b->palette = {q[0], q[1]};
  }
  // The zeroed bits stand for palette entry 0, which need not be black, so the surface is filled
  // from them.
  b->sync_in();
  // The memory belongs to the bitmap, and the pointer is good only as long as the bitmap lives.
  if (bits) *bits = b->dib_store.data();
  return static_cast<HBITMAP>(insert_object(b));
}

HGDIOBJ SelectObject(HDC dc, HGDIOBJ object) {
  auto d = dc_of(dc);
  auto o = lookup_object(object);
  if (!d || !o) {
    SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
  }
  switch (o->kind) {
    // The DC holds a reference of its own, so a pen whose handle is deleted while selected still
    // draws until another takes its place. The previous handle is returned so that the caller can
    // select it back; brushes and fonts work the same way.
    case kind_t::pen: {
      auto previous = d->pen;
      d->pen = std::static_pointer_cast<pen_t>(o);
      return handle_of(previous.get());
    }
    case kind_t::brush: {
      auto previous = d->brush;
      d->brush = std::static_pointer_cast<brush_t>(o);
      return handle_of(previous.get());
    }
    case kind_t::font: {
      auto previous = d->font;
      d->font = std::static_pointer_cast<font_t>(o);
      return handle_of(previous.get());
    }
    case kind_t::bitmap: {
      auto b = std::static_pointer_cast<bitmap_t>(o);
      // Only memory DCs draw into a bitmap; the other kinds keep the surface they have.
      if (d->dc_kind != dc_kind_t::memory) return nullptr;
      if (b->selected_in && b->selected_in != d.get()) return nullptr;  // one DC at a time
      auto previous = d->bitmap;
      // Clearing comes before setting: if the same bitmap is selected again, the other order would
      // leave it marked as free.
      if (previous) previous->selected_in = nullptr;
      d->bitmap = b;
      b->selected_in = d.get();
      // The DC draws through this borrowed pointer, so it has to change together with the bitmap.
      d->surface = b->surface;
      return handle_of(previous.get());
    }
    default:
      SetLastError(ERROR_INVALID_PARAMETER);
      return nullptr;
  }
}

HGDIOBJ GetCurrentObject(HDC dc, UINT type) {
  auto d = dc_of(dc);
  if (!d) return nullptr;
  switch (type) {
    case OBJ_PEN: return handle_of(d->pen.get());
    case OBJ_BRUSH: return handle_of(d->brush.get());
    case OBJ_FONT: return handle_of(d->font.get());
    // A target DC has no bitmap, so this gives null for it.
    case OBJ_BITMAP: return handle_of(d->bitmap.get());
    default: return nullptr;
  }
}

BOOL DeleteObject(HGDIOBJ object) {
  auto o = lookup_object(object);
  // These kinds are refused here: DCs go through DeleteDC and icons through DestroyIcon, which do
  // their own checks.
  if (!o || o->kind == kind_t::dc || o->kind == kind_t::icon || o->kind == kind_t::metafile) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  // Success without deletion. This also covers the default bitmap of a memory DC, which is marked
  // as stock.
  if (o->stock) return TRUE;
  // A bitmap selected into a DC stays until it is deselected; Windows refuses the deletion too.
  if (o->kind == kind_t::bitmap && std::static_pointer_cast<bitmap_t>(o)->selected_in) return FALSE;
  // Pens, brushes and fonts may still be selected at this point. The handle dies at once, the
  // object when the last DC lets go of it.
  return erase_object(object) ? TRUE : FALSE;
}

DWORD GetObjectType(HGDIOBJ object) {
  auto o = lookup_object(object);
  if (!o) return 0;
  switch (o->kind) {
    case kind_t::pen: return OBJ_PEN;
    case kind_t::brush: return OBJ_BRUSH;
    case kind_t::font: return OBJ_FONT;
    case kind_t::bitmap: return OBJ_BITMAP;
    case kind_t::metafile: return OBJ_ENHMETAFILE;
    case kind_t::dc: {
      auto d = std::static_pointer_cast<dc_t>(o);
      if (d->dc_kind == dc_kind_t::memory) return OBJ_MEMDC;
      if (d->dc_kind == dc_kind_t::metafile) return OBJ_ENHMETADC;
      // Target and printer DCs are not told apart here.
      return OBJ_DC;
    }
    default: return 0;
  }
}

int GetObjectA(HGDIOBJ object, int size, void* buffer) {
  auto o = lookup_object(object);
  if (!o) {
    SetLastError(ERROR_INVALID_HANDLE);
    return 0;
  }
  // Without a buffer the full size is returned, so a caller can ask how much to allocate.
  // Otherwise at most size bytes are copied and counted, and a size of 0 or less gives 0.
  auto give = [&](const void* data, int n) {
    if (!buffer) return n;
    const int copied = std::min(n, size);
    if (copied <= 0) return 0;
    std::memcpy(buffer, data, static_cast<size_t>(copied));
    return copied;
  };
  switch (o->kind) {
    case kind_t::pen: {
      auto p = std::static_pointer_cast<pen_t>(o);
      LOGPEN lp{static_cast<UINT>(p->style), {p->width, 0}, p->color};
      return give(&lp, sizeof lp);
    }
    case kind_t::brush: {
      auto b = std::static_pointer_cast<brush_t>(o);
      // The last field stays 0 for a pattern brush too: its private copy of the bitmap has no
      // handle to give out.
      LOGBRUSH lb{b->style, b->color, 0};
      return give(&lb, sizeof lb);
    }
    case kind_t::font: return give(&std::static_pointer_cast<font_t>(o)->log, sizeof(LOGFONTA));
    case kind_t::bitmap: {
      auto b = std::static_pointer_cast<bitmap_t>(o);
      BITMAP bm{};
      bm.bmWidth = b->width;
      bm.bmHeight = b->height;
      bm.bmPlanes = 1;
      bm.bmBitsPixel = static_cast<WORD>(b->bpp);
      // DIB rows are padded to 32 bits, other rows to 16. A 1-bit row of 10 pixels takes 4 bytes
      // in the first case and 2 in the second.
      bm.bmWidthBytes = b->dib ? b->dib_stride() : ((b->width * b->bpp + 15) / 16) * 2;
      // Only a DIB section has memory the caller may touch; it is the pointer that
      // CreateDIBSection gave out.
      bm.bmBits = b->dib ? b->dib_store.data() : nullptr;
      return give(&bm, sizeof bm);
    }
    default:
      SetLastError(ERROR_INVALID_HANDLE);
      return 0;
  }
}

// Nothing is left to flush: DIB bits are brought up to date by after_write at the end of a drawing
// operation.
BOOL GdiFlush() { return TRUE; }
