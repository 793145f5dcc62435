// Holder of one GDI object: deletes it when it owns it. A device-context holder's select takes
// the handle out of it.
#pragma once

#include "plat/gdi.h"

namespace gdi {

class object_t {
public:
  object_t() = default;
  object_t(HGDIOBJ handle, bool owns) : handle_(handle), owns_(owns) {}
  ~object_t();
  object_t(const object_t&) = delete;
  object_t& operator=(const object_t&) = delete;
  object_t(object_t&& other) noexcept;
  object_t& operator=(object_t&& other) noexcept;

  // An owned pen; a failed CreatePen leaves a null handle.
  static object_t create_pen(int style, int width, COLORREF color);

  HGDIOBJ handle() const { return handle_; }
  bool owns() const { return owns_; }
  // Gives up the handle: the holder is left null and deletes nothing.
  HGDIOBJ release() {
    HGDIOBJ h = handle_;
    handle_ = nullptr;
    return h;
  }

protected:
  HGDIOBJ handle_ = nullptr;
  bool owns_ = false;
};

}  // namespace gdi
