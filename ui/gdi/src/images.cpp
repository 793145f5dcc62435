#include "ox/gdi/dc.h"

#include "gdi/hdc.h"

#include "plat/base.h"
#include "plat/files.h"
#include "plat/stream.h"

#include <mutex>

namespace ox::gdi {

using namespace Gdiplus;

namespace {

// One lock for the map and every image's scaled copies: the GUI thread and a rendering worker
// may draw images at once.
std::mutex& image_lock() {
  static std::mutex lock;
  return lock;
}

std::map<std::string, std::shared_ptr<image_t>>& image_map() {
  static auto* map = new std::map<std::string, std::shared_ptr<image_t>>;
  return *map;
}

// Larger files are not images the toolkit draws; refusing them keeps a stray name from filling
// memory.
constexpr DWORD max_image_file = 64u << 20;

// The whole file in a movable block that a stream owns, decoded from the stream. Readers share
// the file: the GUI thread and a rendering worker may load the same image at once.
std::unique_ptr<Bitmap> load_file(const std::string& path) {
  HANDLE file =
      CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE || !file) return nullptr;
  DWORD high = 0;
  const DWORD size = GetFileSize(file, &high);
  HGLOBAL block = nullptr;
  bool ok = size != INVALID_FILE_SIZE && high == 0 && size > 0 && size <= max_image_file;
  if (ok) ok = (block = GlobalAlloc(GMEM_MOVEABLE, size)) != nullptr;
  DWORD read = 0;
  if (ok) ok = ReadFile(file, GlobalLock(block), size, &read, nullptr) && read == size;
  if (block) GlobalUnlock(block);
  CloseHandle(file);
  IStream* stream = nullptr;
  if (!ok || FAILED(CreateStreamOnHGlobal(block, TRUE, &stream))) {
    if (block) GlobalFree(block);
    return nullptr;
  }
  std::unique_ptr<Bitmap> bitmap(Bitmap::FromStream(stream));
  stream->Release();  // frees the block; the bitmap holds its own pixels
  if (bitmap && bitmap->GetLastStatus() != Ok) bitmap.reset();
  return bitmap;
}

}  // namespace

image_t::image_t(const std::string& name, image_cache_abc* cache) {
  // A name is only ever looked up inside the image folders.
  if (cache && ::gdi::is_safe_image_name(name)) {
    std::vector<std::string> folders;
    cache->get_image_folders(folders);
    for (const std::string& folder : folders)
      if ((bitmap_ = load_file(folder + name))) break;
  }
  if (!bitmap_) {
    placeholder_ = true;
    bitmap_ = std::make_unique<Bitmap>(200, 200, PixelFormat32bppARGB);
    Graphics graphics(static_cast<Image*>(bitmap_.get()));
    graphics.Clear(Color(0xFFFF00FF));
    char text[256];
    std::snprintf(text, sizeof text, "Image %s not found", name.c_str());
    const std::u16string wide = plat::gdiplus::widen(text);
    Font font(u"Arial", 12.0f, FontStyleRegular, UnitPoint);
    StringFormat format;
    format.SetAlignment(StringAlignmentCenter);
    format.SetLineAlignment(StringAlignmentCenter);
    SolidBrush black(Color(0xFF000000));
    graphics.DrawString(reinterpret_cast<const WCHAR*>(wide.c_str()),
                        static_cast<INT>(wide.size()), &font, RectF(0, 0, 200, 200), &format,
                        &black);
  }
  width_ = bitmap_->GetWidth();
  height_ = bitmap_->GetHeight();
}

void image_t::draw(Graphics& graphics, const rect_t& r, bool cache_scaled) {
  if (!cache_scaled) {
    graphics.DrawImage(bitmap_.get(), Rect(r.x, r.y, r.width, r.height));
    return;
  }
  if (r.width <= 0 || r.height <= 0) return;
  std::lock_guard lock(image_lock());
  // Keyed by both sizes in full, so no two sizes share a copy.
  auto& copy = scaled_[{r.width, r.height}];
  if (!copy) {
    Bitmap scaled(r.width, r.height, bitmap_->GetPixelFormat());
    {
      Graphics painter(static_cast<Image*>(&scaled));
      painter.SetInterpolationMode(InterpolationModeHighQualityBilinear);
      painter.DrawImage(bitmap_.get(), Rect(0, 0, r.width, r.height));
    }
    copy = std::make_unique<CachedBitmap>(&scaled, &graphics);
  }
  graphics.DrawCachedBitmap(copy.get(), r.x, r.y);
}

std::shared_ptr<image_t> find_image(const std::string& name, image_cache_abc* cache) {
  {
    std::lock_guard lock(image_lock());
    auto it = image_map().find(name);
    if (it != image_map().end()) return it->second;
  }
  // Loaded outside the lock; a second thread that loaded the same name keeps the first entry.
  auto image = std::make_shared<image_t>(name, cache);
  std::lock_guard lock(image_lock());
  return image_map().emplace(name, std::move(image)).first->second;
}

bool get_image_size(const std::string& name, point_t& size, image_cache_abc* cache) {
  auto image = find_image(name, cache);
  size = {static_cast<int>(image->width()), static_cast<int>(image->height())};
  return true;
}

void flush_image_cache() {
  std::lock_guard lock(image_lock());
  image_map().clear();
}

}  // namespace ox::gdi
