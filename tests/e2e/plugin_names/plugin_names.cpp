// Prints the names a plug-in registers, one a line ("event <name>" or "draw <name>"): a program
// linked as the plug-in is, since a plug-in's only exports look names up and list none.
#include "plugin/registry.h"

#include <cstdio>

int main() {
  for (const auto& [name, function] : plugin::cpp_func_registry_t::get().events()) std::printf("event %s\n", name.c_str());
  for (const auto& [name, function] : plugin::cpp_func_registry_t::get().draws()) std::printf("draw %s\n", name.c_str());
  return 0;
}
