// Names a design gives its devices, ports and connections become labels in the generated assembly
// source (a device "<type>_<ruid>", a net "_<ruid>_0"): only letters, digits and "_" are taken.
#pragma once

#include <string>

namespace ox::pdd {

// Throws "Bad design file - <what> '<name>' is not a name (letters, digits and '_' only)", with
// the name's control characters shown as C escapes, unless the name is made of those characters.
void design_name_check(const char* what, const std::string& name);

// The text with every control character shown as a C escape ("\n", "\x01").
std::string escaped_for_message(const std::string& text);

}  // namespace ox::pdd
