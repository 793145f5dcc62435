// The plug-in side of the entry contract: the registry of named event handlers and draw
// functions behind the exports, and the registrations that fill it.
//
// Every plug-in library compiles this code in (object library plugin_entry). Registrations run
// during the library's static initialisation; the registry is a function-local static, so it
// exists before the first of them and is destroyed after the last object built after it. After
// loading it is read-only, so look-ups take no lock.
#pragma once

#include "kiv/kiv.h"

#include <cstdint>
#include <map>
#include <string>

namespace plugin {

class cpp_func_registry_t {
public:
  using event_map_t = std::map<std::string, kiv::event_func_t>;
  using draw_map_t = std::map<std::string, kiv::draw_func_t>;

  // The library's one registry.
  static cpp_func_registry_t& get();

  // The function registered under the exact name (case-sensitive), or null. Never inserts.
  kiv::event_func_t event_func_get(const std::string& name) const;
  kiv::draw_func_t draw_func_get(const std::string& name) const;
  // The flags the event handler was registered with (kiv::func_runs_from_document); 0 for a name
  // not registered.
  std::uint32_t event_func_flags(const std::string& name) const;

  // A name registered again replaces the earlier entry, flags included. Static initialisation only.
  void add_event(const std::string& name, kiv::event_func_t function, std::uint32_t flags = 0);
  void add_draw(const std::string& name, kiv::draw_func_t function);

  const event_map_t& events() const { return events_; }
  const draw_map_t& draws() const { return draws_; }

  // A library that cannot live beside another copy of itself in one process names a check; when
  // it answers a refusal text, the library is kept loaded but unused and its load fails.
  using load_check_t = std::string (*)();
  void set_load_check(load_check_t check) { load_check_ = check; }
  load_check_t load_check() const { return load_check_; }

private:
  cpp_func_registry_t() = default;

  event_map_t events_;
  std::map<std::string, std::uint32_t> event_flags_;  // entries with flags only
  draw_map_t draws_;
  load_check_t load_check_ = nullptr;
};

// For the entry points (DllMain): false when the library's load check refuses. The refusal goes
// to standard error, and the library pins itself, so that nothing it set up at its static
// initialisation is torn down under the copy that was there first.
bool load_allowed();

// Registration at static initialisation; use the macros below.
struct event_registrar_t {
  event_registrar_t(const char* name, kiv::event_func_t function, std::uint32_t flags = 0) {
    cpp_func_registry_t::get().add_event(name, function, flags);
  }
};
struct draw_registrar_t {
  draw_registrar_t(const char* name, kiv::draw_func_t function) {
    cpp_func_registry_t::get().add_draw(name, function);
  }
};
struct load_check_registrar_t {
  explicit load_check_registrar_t(cpp_func_registry_t::load_check_t check) {
    cpp_func_registry_t::get().set_load_check(check);
  }
};

}  // namespace plugin

#define PLUGIN_CAT2(a, b) a##b
#define PLUGIN_CAT(a, b) PLUGIN_CAT2(a, b)
// Registers an event handler (void (kiv::event_if*)) or draw function (void (kiv::draw_if*))
// under a name; at namespace scope in the file that defines it.
#define PLUGIN_EVENT(name, function) \
  static const ::plugin::event_registrar_t PLUGIN_CAT(plugin_event_registrar_, __LINE__)(name, function)
// An event handler that a document's reference may run as well: one that draws, hit-tests or
// operates a control and does nothing else (writes no file, starts no program, opens or closes no
// connection).
#define PLUGIN_DOCUMENT_EVENT(name, function)                                             \
  static const ::plugin::event_registrar_t PLUGIN_CAT(plugin_event_registrar_, __LINE__)( \
      name, function, ::kiv::func_runs_from_document)
#define PLUGIN_DRAW(name, function) \
  static const ::plugin::draw_registrar_t PLUGIN_CAT(plugin_draw_registrar_, __LINE__)(name, function)
// Names the library's load check (std::string ()); at namespace scope, once per library.
#define PLUGIN_LOAD_CHECK(function) \
  static const ::plugin::load_check_registrar_t PLUGIN_CAT(plugin_load_check_registrar_, __LINE__)(function)
