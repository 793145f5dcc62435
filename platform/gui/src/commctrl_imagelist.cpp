// Image lists: same-sized images cut from bitmaps and strips, kept as copies and drawn by index.
#include "plat/commctrl.h"
#include "plat/gdi.h"

#include <algorithm>
#include <mutex>
#include <cstdint>
#include <map>
#include <memory>
#include <vector>

namespace {

struct image_list_t {
  int cx = 0, cy = 0;
  UINT flags = 0;
  std::vector<HBITMAP> images;
};

// Lists by handle, so that stale handles fail instead of touching freed memory.
struct lists_t {
  std::mutex mutex;
  std::map<HIMAGELIST, std::unique_ptr<image_list_t>> live;
  std::uintptr_t next = 0x1A000;
};
lists_t& lists() {
  static lists_t l;
  return l;
}
image_list_t* find(HIMAGELIST list) {
  std::lock_guard lk(lists().mutex);
  auto it = lists().live.find(list);
  return it == lists().live.end() ? nullptr : it->second.get();
}

// A memory DC holding a bitmap for the lifetime of the scope.
class bitmap_dc_t {
public:
  explicit bitmap_dc_t(HBITMAP bitmap) : dc_(CreateCompatibleDC(nullptr)), old_(SelectObject(dc_, bitmap)) {}
  ~bitmap_dc_t() {
    SelectObject(dc_, old_);
    DeleteDC(dc_);
  }
  bitmap_dc_t(const bitmap_dc_t&) = delete;
  bitmap_dc_t& operator=(const bitmap_dc_t&) = delete;
  HDC get() const { return dc_; }

private:
  HDC dc_;
  HGDIOBJ old_;
};

}  // namespace

HIMAGELIST ImageList_Create(int cx, int cy, UINT flags, int, int) {
  if (cx <= 0 || cy <= 0) return nullptr;
  std::lock_guard lk(lists().mutex);
  lists().next += 4;
  auto h = reinterpret_cast<HIMAGELIST>(lists().next);
  lists().live[h] = std::make_unique<image_list_t>(image_list_t{cx, cy, flags, {}});
  return h;
}

BOOL ImageList_Destroy(HIMAGELIST handle) {
  std::unique_ptr<image_list_t> list;
  {
    std::lock_guard lk(lists().mutex);
    auto it = lists().live.find(handle);
    if (it == lists().live.end()) return FALSE;
    list = std::move(it->second);
    lists().live.erase(it);
  }
  for (HBITMAP b : list->images) DeleteObject(b);
  return TRUE;
}

int ImageList_Add(HIMAGELIST handle, HBITMAP image, HBITMAP) {
  image_list_t* list = find(handle);
  if (!list || !image) return -1;
  BITMAP info{};
  if (!GetObjectA(image, sizeof info, &info) || info.bmWidth <= 0) return -1;
  int count = std::max(1, static_cast<int>(info.bmWidth) / list->cx);
  int first = static_cast<int>(list->images.size());
  HDC screen = GetDC(nullptr);
  bitmap_dc_t source(image);
  for (int i = 0; i < count; ++i) {
    HBITMAP copy = CreateCompatibleBitmap(screen, list->cx, list->cy);
    bitmap_dc_t dest(copy);
    BitBlt(dest.get(), 0, 0, list->cx, list->cy, source.get(), i * list->cx, 0, SRCCOPY);
    list->images.push_back(copy);
  }
  ReleaseDC(nullptr, screen);
  return first;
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

BOOL ImageList_Draw(HIMAGELIST handle, int index, HDC dc, int x, int y, UINT) {
  image_list_t* list = find(handle);
  if (!list || index < 0 || index >= static_cast<int>(list->images.size()) || !dc) return FALSE;
  bitmap_dc_t source(list->images[static_cast<std::size_t>(index)]);
  return BitBlt(dc, x, y, list->cx, list->cy, source.get(), 0, 0, SRCCOPY);
}
