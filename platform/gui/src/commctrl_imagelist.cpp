// Image lists: same-sized images cut from bitmaps and strips, kept as copies and drawn by index.
// A list made with ILC_MASK keeps a monochrome mask per image (1: transparent) and draws through
// it, so the background shows where the mask is set.
#include "commctrl_internal.h"

#include <algorithm>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

namespace {

// Ternary raster operation that leaves the destination as it is.
constexpr DWORD keep_dest = 0x00AA0029;

// Plain handles without a destructor: copying an image_t shares its bitmaps, and ImageList_Destroy
// is what deletes them.
struct image_t {
  HBITMAP color = nullptr;
  HBITMAP mask = nullptr;  // masked lists only
};

// cx and cy are set once by ImageList_Create, which admits 1..4096, so add can divide by cx. A
// background of CLR_NONE means nothing is filled in behind a drawn image.
struct image_list_t {
  int cx = 0, cy = 0;
  UINT flags = 0;
  COLORREF background = CLR_NONE;
  std::vector<image_t> images;

  bool masked() const { return (flags & ILC_MASK) != 0; }
};

// Lists by handle, so that stale handles fail instead of touching freed memory.
struct lists_t {
  // Guards `live` and `next`, not the contents of a list.
  std::mutex mutex;
  std::map<HIMAGELIST, std::unique_ptr<image_list_t>> live;
  // Raised by 4 before each use, so the first handle is 0x1A004. Values are not handed out again,
  // so a destroyed list's handle cannot match a newer list.
  std::uintptr_t next = 0x1A000;
};
// A function-local static is built on first use, so it does not depend on the order in which
// globals are initialised.
lists_t& lists() {
  static lists_t l;
  return l;
}
image_list_t* find(HIMAGELIST list) {
  std::lock_guard lk(lists().mutex);
  auto it = lists().live.find(list);
  return it == lists().live.end() ? nullptr : it->second.get();
}
// The pointer leads into the vector, so adding images to the list can invalidate it.
const image_t* image_at(const image_list_t& list, int index) {
  if (index < 0 || index >= static_cast<int>(list.images.size())) return nullptr;
  return &list.images[static_cast<std::size_t>(index)];
}

// A memory DC holding a bitmap for the lifetime of the scope.
class bitmap_dc_t {
public:
  // The initialisers run in member order: dc_ must stay declared before old_, because selecting
  // the bitmap needs the DC.
  explicit bitmap_dc_t(HBITMAP bitmap) : dc_(CreateCompatibleDC(nullptr)), old_(SelectObject(dc_, bitmap)) {}
  ~bitmap_dc_t() {
    // The bitmap has to leave the DC first: GDI allows a bitmap in one memory DC at a time and
    // does not delete one that is still selected.
    SelectObject(dc_, old_);
    DeleteDC(dc_);
  }
  // A copy would restore and delete the same DC twice.
  bitmap_dc_t(const bitmap_dc_t&) = delete;
  bitmap_dc_t& operator=(const bitmap_dc_t&) = delete;
  HDC get() const { return dc_; }

private:
  HDC dc_;
  HGDIOBJ old_;
};

// Gives 0 for a null handle or one that is no bitmap, which add turns into -1.
int width_of(HBITMAP bitmap) {
  BITMAP info{};
  if (!bitmap || !GetObjectA(bitmap, sizeof info, &info)) return 0;
  return static_cast<int>(info.bmWidth);
}

HBITMAP new_mask(int cx, int cy) { return CreateBitmap(cx, cy, 1, 1, nullptr); }

// Cuts `image` (and `mask`, when given) into images of the list's size. With `key` set, the mask
// is made from the pixels of that colour, which become black in the kept image.
int add(HIMAGELIST handle, HBITMAP image, HBITMAP mask, std::optional<COLORREF> key) {
  image_list_t* list = find(handle);
  const int width = width_of(image);
  if (!list || width <= 0 || (mask && width_of(mask) <= 0)) return -1;
  // Only whole images are cut, but at least one: with cx = 16, a width of 70 gives 4 and drops the
  // last 6 pixels, while a width of 10 still gives 1.
  const int count = std::max(1, width / list->cx);
  // The result is the index of the first new image: adding 3 images to a list of 5 returns 5, and
  // they take indices 5 to 7.
  const int first = static_cast<int>(list->images.size());
  HDC screen = GetDC(nullptr);
  bitmap_dc_t source(image);
  if (key) SetBkColor(source.get(), *key);
  for (int i = 0; i < count; ++i) {
    image_t kept;
    kept.color = CreateCompatibleBitmap(screen, list->cx, list->cy);
    bitmap_dc_t color(kept.color);
    BitBlt(color.get(), 0, 0, list->cx, list->cy, source.get(), i * list->cx, 0, SRCCOPY);
    // Without ILC_MASK both `mask` and `key` are ignored, and pixels of the key colour stay in the
    // picture.
    if (list->masked()) {
      kept.mask = new_mask(list->cx, list->cy);  // starts all 0: opaque
      bitmap_dc_t m(kept.mask);
      if (key) {
        // colour to monochrome: the source's background colour becomes 1
        BitBlt(m.get(), 0, 0, list->cx, list->cy, source.get(), i * list->cx, 0, SRCCOPY);
        // Where the mask is 1 the foreground operation blackens the pixel; where it is 0 the pixel
        // stays. Neither operation reads a source, so the source DC is null.
        MaskBlt(color.get(), 0, 0, list->cx, list->cy, nullptr, 0, 0, kept.mask, 0, 0,
                MAKEROP4(BLACKNESS, keep_dest));
      } else if (mask) {
        bitmap_dc_t given(mask);
        BitBlt(m.get(), 0, 0, list->cx, list->cy, given.get(), i * list->cx, 0, SRCCOPY);
      }
    }
    list->images.push_back(kept);
  }
  ReleaseDC(nullptr, screen);
  return first;
}

}  // namespace

// The last two arguments, the initial and growth counts, are ignored: the vector grows as needed.
HIMAGELIST ImageList_Create(int cx, int cy, UINT flags, int, int) {
  if (cx <= 0 || cy <= 0 || cx > 4096 || cy > 4096) return nullptr;
  std::lock_guard lk(lists().mutex);
  lists().next += 4;
  auto h = reinterpret_cast<HIMAGELIST>(lists().next);
  auto list = std::make_unique<image_list_t>();
  list->cx = cx;
  list->cy = cy;
  list->flags = flags;
  lists().live[h] = std::move(list);
  return h;
}

BOOL ImageList_Destroy(HIMAGELIST handle) {
  std::unique_ptr<image_list_t> list;
  {
    std::lock_guard lk(lists().mutex);
    auto it = lists().live.find(handle);
    if (it == lists().live.end()) return FALSE;
    // Taking the list out of the map under the lock makes a second destroy of the same handle
    // return FALSE instead of deleting the bitmaps again.
    list = std::move(it->second);
    lists().live.erase(it);
  }
  for (const image_t& i : list->images) {
    DeleteObject(i.color);
    if (i.mask) DeleteObject(i.mask);
  }
  return TRUE;
}

int ImageList_Add(HIMAGELIST handle, HBITMAP image, HBITMAP mask) { return add(handle, image, mask, std::nullopt); }

int ImageList_AddMasked(HIMAGELIST handle, HBITMAP image, COLORREF mask_color) {
  return add(handle, image, nullptr, mask_color);
}

int ImageList_GetImageCount(HIMAGELIST handle) {
  image_list_t* list = find(handle);
  return list ? static_cast<int>(list->images.size()) : 0;
}

BOOL ImageList_GetIconSize(HIMAGELIST handle, int* cx, int* cy) {
  image_list_t* list = find(handle);
  if (!list || !cx || !cy) return FALSE;
  *cx = list->cx;
  *cy = list->cy;
  return TRUE;
}

COLORREF ImageList_SetBkColor(HIMAGELIST handle, COLORREF color) {
  image_list_t* list = find(handle);
  if (!list) return CLR_NONE;
  // Returns the colour that was set before; CLR_NONE can therefore mean either no colour or an
  // unknown handle.
  return std::exchange(list->background, color);
}

COLORREF ImageList_GetBkColor(HIMAGELIST handle) {
  image_list_t* list = find(handle);
  return list ? list->background : CLR_NONE;
}

BOOL ImageList_Draw(HIMAGELIST handle, int index, HDC dc, int x, int y, UINT style) {
  image_list_t* list = find(handle);
  const image_t* image = list ? image_at(*list, index) : nullptr;
  if (!image || !dc) return FALSE;
  const int cx = list->cx, cy = list->cy;
  if (style & ILD_MASK) {
    // An image without a mask is wholly opaque, which a mask shows as 0, hence black.
    if (!image->mask) return PatBlt(dc, x, y, cx, cy, BLACKNESS);
    bitmap_dc_t mask(image->mask);
    // A monochrome source takes the target's text colour for 0 and its background colour for 1.
    // Setting black and white makes the result independent of the caller's colours, which are put
    // back below.
    COLORREF text = SetTextColor(dc, RGB(0, 0, 0)), back = SetBkColor(dc, RGB(255, 255, 255));
    BOOL ok = BitBlt(dc, x, y, cx, cy, mask.get(), 0, 0, SRCCOPY);
    SetTextColor(dc, text);
    SetBkColor(dc, back);
    return ok;
  }
  bitmap_dc_t source(image->color);
  if (!image->mask || (style & ILD_IMAGE)) return BitBlt(dc, x, y, cx, cy, source.get(), 0, 0, SRCCOPY);
  // The background is painted first and then shows through where the mask is 1. ILD_TRANSPARENT
  // skips it, so the target's own pixels show there.
  if (!(style & ILD_TRANSPARENT) && list->background != CLR_NONE) {
    HBRUSH brush = CreateSolidBrush(list->background);
    RECT r{x, y, x + cx, y + cy};
    FillRect(dc, &r, brush);
    DeleteObject(brush);
  }
  // Mask 1 keeps the target, mask 0 copies the image.
  return MaskBlt(dc, x, y, cx, cy, source.get(), 0, 0, image->mask, 0, 0, MAKEROP4(keep_dest, SRCCOPY));
}

HICON ImageList_GetIcon(HIMAGELIST handle, int index, UINT) {
  image_list_t* list = find(handle);
  const image_t* image = list ? image_at(*list, index) : nullptr;
  if (!image) return nullptr;
  // An icon needs a mask, so an unmasked image gets a temporary one. CreateIconIndirect copies
  // both bitmaps, so the temporary can be deleted at once and the icon outlives the list; the
  // caller destroys it.
  HBITMAP opaque = image->mask ? nullptr : new_mask(list->cx, list->cy);
  ICONINFO info{TRUE, 0, 0, image->mask ? image->mask : opaque, image->color};
  HICON icon = CreateIconIndirect(&info);
  if (opaque) DeleteObject(opaque);
  return icon;
}
