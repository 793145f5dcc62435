/*
 * Holds a GDI handle with a flag for whether to delete it; a move nulls the source's handle, so
 * its destructor then deletes nothing.
 */
#include "gdi/object.h"

#include <utility>

namespace gdi {

object_t::~object_t() {
  if (handle_ && owns_) DeleteObject(handle_);
}

object_t::object_t(object_t&& other) noexcept
    : handle_(std::exchange(other.handle_, nullptr)), owns_(other.owns_) {}

object_t& object_t::operator=(object_t&& other) noexcept {
  if (this != &other) {
    // The old handle goes first, because the next line overwrites it.
    if (handle_ && owns_) DeleteObject(handle_);
    handle_ = std::exchange(other.handle_, nullptr);
    owns_ = other.owns_;
  }
  return *this;
}

object_t object_t::create_pen(int style, int width, COLORREF color) {
  return object_t(CreatePen(style, width, color), true);
}

}  // namespace gdi
