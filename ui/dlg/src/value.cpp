/*
 * Converts a tagged value to int, double or text. Each method switches on tag_, which says whether
 * payload_ or text_ holds the value; an unlisted tag gives 0 or empty text.
 */
#include "ox/dlg/value.h"

#include <sstream>

namespace ox::dlg {

int value_t::as_int() const {
  switch (tag_) {
  case tag_bool: return payload_.b ? 1 : 0;
  case tag_int: return payload_.i;
  case tag_double: {
    double d = payload_.d;
    // Out of range (or NaN) has no int; keep to the nearest end instead of undefined behaviour.
    if (!(d == d)) return 0;
    if (d >= 2147483647.0) return 2147483647;
    if (d <= -2147483648.0) return -2147483647 - 1;
    // Drops the fraction towards zero: -2.7 gives -2.
    return static_cast<int>(d);
  }
  case tag_text: {
    std::istringstream in(text_);
    int n = 0;
    // Reads a leading integer: "12abc" gives 12 and "abc" gives 0. A number too large for int
    // fails to read and gives 0, whereas a double is held at the nearest limit.
    if (!(in >> n)) return 0;
    return n;
  }
  default: return 0;
  }
}

double value_t::as_double() const {
  switch (tag_) {
  case tag_bool: return payload_.b ? 1 : 0;
  case tag_int: return payload_.i;
  case tag_double: return payload_.d;
  case tag_text: {
    std::istringstream in(text_);
    double d = 0;
    if (!(in >> d)) return 0;
    return d;
  }
  default: return 0;
  }
}

std::string value_t::as_text() const {
  switch (tag_) {
  case tag_bool: return payload_.b ? "true" : "false";
  case tag_int: return std::to_string(payload_.i);
  case tag_double: {
    std::ostringstream out;
    out << payload_.d;
    return out.str();
  }
  case tag_text: return text_;
  default: return {};
  }
}

}  // namespace ox::dlg
