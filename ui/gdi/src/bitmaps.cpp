/*
 * Loads bitmaps by name from the folders a registered source returns and keeps each under its name
 * for reuse. get_bitmap goes through the cache to bitmap_t::load, which joins program folder,
 * source entry and name; stretch_to then paints the result. The source has to be set before a load
 * can succeed, and references from get_bitmap end with free_bitmaps.
 */
#include "gdi/hdc.h"

#include "ox/files.h"
#include "ox/join_path.h"

#include <map>
#include <memory>

namespace gdi {

namespace {

image_path_source_t& path_source() {
  static image_path_source_t source;
  return source;
}

std::string& program_folder_setting() {
  static std::string folder;
  return folder;
}

std::string program_folder() {
  const std::string& set = program_folder_setting();
  return set.empty() ? ox::module_folder() : set;
}

// Never destroyed by static destruction, which may already have ended the GDI object table:
// free_bitmaps empties it at exit.
std::map<std::string, std::unique_ptr<bitmap_t>>& cache() {
  static auto* map = new std::map<std::string, std::unique_ptr<bitmap_t>>;
  return *map;
}

}  // namespace

void set_image_path_source(image_path_source_t source) { path_source() = std::move(source); }
void set_program_folder(std::string folder) { program_folder_setting() = std::move(folder); }

bool is_safe_image_name(const std::string& name) {
  if (name.empty() || name[0] == '/' || name[0] == '\\') return false;
  std::size_t start = 0;
  // Walks the parts between separators and refuses a part that is exactly "..": "a/../b" fails,
  // "a..b/c" passes.
  while (start <= name.size()) {
    std::size_t end = name.find_first_of("/\\", start);
    if (end == std::string::npos) end = name.size();
    if (name.compare(start, end - start, "..") == 0) return false;
    start = end + 1;
  }
  return true;
}

bitmap_t::bitmap_t(const std::string& name, UINT flags) { load(name, flags); }

bitmap_t::~bitmap_t() {
  if (bitmap_) DeleteObject(bitmap_);
}

void bitmap_t::load(const std::string& name, UINT flags) {
  if (bitmap_ || !is_safe_image_name(name) || !path_source()) return;
  const std::string base = program_folder();
  for (const std::string& entry : path_source()()) {
    const std::string path = ox::join_path(base + entry, name);
    // Size 0 by 0 keeps the file's own dimensions unless flags hold LR_DEFAULTSIZE; the path is
    // read as a file only with LR_LOADFROMFILE.
    bitmap_ = static_cast<HBITMAP>(LoadImageA(nullptr, path.c_str(), IMAGE_BITMAP, 0, 0, flags));
    if (bitmap_) break;
  }
  if (!bitmap_) return;
  BITMAP info{};
  if (GetObjectA(bitmap_, sizeof info, &info)) {
    width_ = info.bmWidth;
    height_ = info.bmHeight;
  }
}

void bitmap_t::stretch_to(const hdc_t& target, int left, int top, int right, int bottom) const {
  if (!bitmap_) return;
  HDC memory = CreateCompatibleDC(target.dc());
  HGDIOBJ old = SelectObject(memory, bitmap_);
  // The whole target rectangle: right and bottom are exclusive.
  StretchBlt(target.dc(), left, top, right - left, bottom - top, memory, 0, 0, width_, height_,
             SRCCOPY);
  // A bitmap can be selected into only one device context at a time, so it has to leave this one
  // before the next call.
  SelectObject(memory, old);
  DeleteDC(memory);
}

const bitmap_t& get_bitmap(const std::string& name, UINT flags) {
  auto& map = cache();
  auto it = map.find(name);
  if (it == map.end()) {
    // A failed load is stored too, with a null handle, so flags matter only while the entry has no
    // bitmap.
    it = map.emplace(name, std::make_unique<bitmap_t>(name, flags)).first;
  } else if (!it->second->handle()) {
    // The file may have appeared since; the entry keeps its address for earlier callers.
    it->second->load(name, flags);
  }
  return *it->second;
}

void free_bitmaps() { cache().clear(); }

}  // namespace gdi
