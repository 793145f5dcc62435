// Window properties read with their type, format and size checked.
#include "x11_internal.h"

#include <X11/Xatom.h>

namespace plat::x11 {

namespace {

// Frees Xlib's buffer however the read ends.
struct x_data_t {
  unsigned char* data = nullptr;
  ~x_data_t() {
    if (data) XFree(data);
  }
};

}  // namespace

std::optional<std::vector<long>> read_longs(Display* display, Window window, Atom property, Atom type, long most) {
  Atom actual = None;
  int format = 0;
  unsigned long count = 0, left = 0;
  x_data_t buffer;
  if (most <= 0 || XGetWindowProperty(display, window, property, 0, most, False, type, &actual, &format, &count,
                                      &left, &buffer.data) != Success)
    return std::nullopt;
  // Of another type the server sends no data; of another format the buffer holds count items of
  // that format's size, not longs.
  if (actual != type || format != 32 || !buffer.data || count > static_cast<unsigned long>(most)) return std::nullopt;
  const auto* items = reinterpret_cast<const long*>(buffer.data);
  return std::vector<long>(items, items + count);
}

std::optional<std::string> read_bytes(Display* display, Window window, Atom property, Atom type, Atom other_type,
                                      long most_units, bool remove) {
  Atom actual = None;
  int format = 0;
  unsigned long count = 0, left = 0;
  x_data_t buffer;
  if (most_units <= 0 || XGetWindowProperty(display, window, property, 0, most_units, remove ? True : False,
                                            AnyPropertyType, &actual, &format, &count, &left, &buffer.data) != Success)
    return std::nullopt;
  if ((actual != type && actual != other_type) || format != 8 || !buffer.data ||
      count > static_cast<unsigned long>(most_units) * 4)
    return std::nullopt;
  return std::string(reinterpret_cast<const char*>(buffer.data), count);
}

}  // namespace plat::x11
