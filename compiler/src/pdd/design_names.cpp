/*
 * Checks the names a design file gives and makes text fit for a one-line message by escaping
 * control characters.
 */
#include "ox/pdd/design_names.h"

#include <cstdio>

#include "ox/exception.h"

namespace ox::pdd {

namespace {

bool name_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

}  // namespace

std::string escaped_for_message(const std::string& text) {
  std::string out;
  for (const char c : text) {
    // Where char is signed, a byte from 0x80 up would be negative and pass the test for control
    // characters below.
    const auto u = static_cast<unsigned char>(c);
    if (c == '\n') {
      out += "\\n";
    } else if (c == '\r') {
      out += "\\r";
    } else if (c == '\t') {
      out += "\\t";
    } else if (u < 0x20 || u == 0x7f) {
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\x%02x", u);
      out += hex;
    } else {
      out += c;
    }
  }
  return out;
}

// An empty name passes, since there is no character to refuse.
void design_name_check(const char* what, const std::string& name) {
  for (const char c : name)
    if (!name_char(c))
      throw exception_t("Bad design file - %s '%s' is not a name (letters, digits and '_' only)", what,
                        escaped_for_message(name).c_str());
}

}  // namespace ox::pdd
