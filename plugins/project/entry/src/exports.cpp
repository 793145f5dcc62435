// The exports through which the host finds every handler and draw function of the library, and
// the flags a handler was registered with.
#include "plugin/registry.h"

KIV_EXPORT kiv::event_func_t cpp_event_func_get(const char* name) {
  if (!name) return nullptr;
  try {
    return plugin::cpp_func_registry_t::get().event_func_get(name);
  } catch (...) {  // a name the library cannot even copy is one it does not have
    return nullptr;
  }
}

KIV_EXPORT kiv::draw_func_t cpp_draw_func_get(const char* name) {
  if (!name) return nullptr;
  try {
    return plugin::cpp_func_registry_t::get().draw_func_get(name);
  } catch (...) {
    return nullptr;
  }
}

KIV_EXPORT std::uint32_t cpp_event_func_flags_get(const char* name) {
  if (!name) return 0;
  try {
    return plugin::cpp_func_registry_t::get().event_func_flags(name);
  } catch (...) {  // no flags: the handler runs from the configuration only
    return 0;
  }
}
