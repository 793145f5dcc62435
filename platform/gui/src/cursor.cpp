// The system cursors, program cursors registered from bundled art, and the current cursor.
#include "plat/cursor.h"

#include "plat/base.h"
#include "plat/gdi.h"

#include <algorithm>
#include <cctype>
#include <map>
#include <mutex>
#include <string>
#include <utility>

namespace {

struct cursors_t {
  std::mutex mutex;
  std::map<std::uintptr_t, HCURSOR> system;   // by id, made on first use
  std::map<HCURSOR, std::uintptr_t> ids;      // system handles back to their id
  std::map<std::string, HCURSOR> named;       // program cursors, by lower-case name
  HCURSOR current = nullptr;
};

cursors_t& cursors() {
  static cursors_t c;
  return c;
}

constexpr std::uintptr_t system_ids[] = {32512, 32513, 32514, 32515, 32516, 32642, 32643,
                                         32644, 32645, 32646, 32648, 32649, 32650};

std::string lower(const char* s) {
  std::string out(s);
  std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return std::tolower(c); });
  return out;
}

// A system cursor is a 32x32 monochrome cursor whose shape the presenter supplies; its hot spot
// is the tip for the arrows and the centre for the others.
HCURSOR make_system_locked(std::uintptr_t id) {
  bool tip = id == 32512 || id == 32650 || id == 32649;
  HBITMAP mask = CreateBitmap(32, 64, 1, 1, nullptr);
  ICONINFO info{FALSE, tip ? 0u : 16u, tip ? 0u : 16u, mask, nullptr};
  HCURSOR c = CreateIconIndirect(&info);
  DeleteObject(mask);
  return c;
}

}  // namespace

HCURSOR LoadCursorA(HINSTANCE instance, LPCSTR name) {
  auto& c = cursors();
  auto value = reinterpret_cast<std::uintptr_t>(name);
  std::lock_guard lk(c.mutex);
  if (value != 0 && value < 0x10000) {
    if (instance || std::find(std::begin(system_ids), std::end(system_ids), value) == std::end(system_ids)) {
      SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
      return nullptr;
    }
    HCURSOR& h = c.system[value];
    if (!h) {
      h = make_system_locked(value);
      c.ids[h] = value;
    }
    return h;
  }
  if (name) {
    if (auto it = c.named.find(lower(name)); it != c.named.end()) return it->second;
  }
  SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
  return nullptr;
}

HCURSOR SetCursor(HCURSOR cursor) {
  std::lock_guard lk(cursors().mutex);
  return std::exchange(cursors().current, cursor);
}

HCURSOR GetCursor() {
  std::lock_guard lk(cursors().mutex);
  return cursors().current;
}

namespace plat::cursor {

bool register_art(const char* name, const void* data, std::size_t size) {
  if (!name || !*name || !data) return false;
  HANDLE h = plat::gdi::load_image(data, size, IMAGE_CURSOR, 0, 0, LR_DEFAULTSIZE);
  if (!h) return false;
  auto& c = cursors();
  std::lock_guard lk(c.mutex);
  HCURSOR& slot = c.named[lower(name)];
  // the old handle stays valid for windows that hold it; only the name moves on
  slot = static_cast<HCURSOR>(h);
  return true;
}

std::uintptr_t system_id(HCURSOR cursor) {
  std::lock_guard lk(cursors().mutex);
  auto it = cursors().ids.find(cursor);
  return it == cursors().ids.end() ? 0 : it->second;
}

}  // namespace plat::cursor
