/*
 * Holds the library's name-to-function tables for handlers and draw functions, and answers through
 * an optional check whether the library may load.
 */
#include "plugin/registry.h"

#include "plat/dll.h"

#include <cstdio>

namespace plugin {

cpp_func_registry_t& cpp_func_registry_t::get() {
  // Built on the first call, so code running during static initialization can use it in whatever
  // order the files are initialized.
  static cpp_func_registry_t registry;
  return registry;
}

kiv::event_func_t cpp_func_registry_t::event_func_get(const std::string& name) const {
  auto found = events_.find(name);
  return found == events_.end() ? nullptr : found->second;
}

kiv::draw_func_t cpp_func_registry_t::draw_func_get(const std::string& name) const {
  auto found = draws_.find(name);
  return found == draws_.end() ? nullptr : found->second;
}

std::uint32_t cpp_func_registry_t::event_func_flags(const std::string& name) const {
  auto found = event_flags_.find(name);
  return found == event_flags_.end() ? 0 : found->second;
}

void cpp_func_registry_t::add_event(const std::string& name, kiv::event_func_t function, std::uint32_t flags) {
  events_[name] = function;
  // Registering a name again with flags 0 drops its earlier flags, so the lookup gives 0.
  if (flags)
    event_flags_[name] = flags;
  else
    event_flags_.erase(name);
}

void cpp_func_registry_t::add_draw(const std::string& name, kiv::draw_func_t function) {
  draws_[name] = function;
}

bool load_allowed() {
  const cpp_func_registry_t::load_check_t check = cpp_func_registry_t::get().load_check();
  // An empty text, also the outcome without a check, allows the load.
  const std::string refusal = check ? check() : std::string();
  if (refusal.empty()) return true;
  HMODULE self = nullptr;
  // Finds this module by an address inside it and pins it until the process ends.
  GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_PIN,
                     reinterpret_cast<LPCSTR>(&load_allowed), &self);
  std::fprintf(stderr, "%s\n", refusal.c_str());
  return false;
}

}  // namespace plugin
