// Named commands and their registries. A command updates the state of the item that shows it
// (enabled, checked, text) and runs when the item is chosen; T is what it acts on (the window
// whose command handler dispatched it for application commands).
#pragma once

#include "plat/types.h"

#include <map>
#include <memory>
#include <string>

namespace cmd {

class item_t;

template <class T>
class command_t {
public:
  virtual ~command_t() = default;
  virtual void update(item_t& item, T target) = 0;
  virtual bool execute(item_t& item, T target) = 0;
  // Whether a function reference ("@KIV:<name>") may run the command; menus, buttons and
  // accelerators always can.
  virtual bool by_reference() const { return true; }
};

// Command objects by name (exact), owned for the rest of the run.
template <class T>
using registry_t = std::map<std::string, std::unique_ptr<command_t<T>>>;

// The registry of commands over T, created on first use; defined once for each T by the module
// that owns those commands.
template <class T>
registry_t<T>& get_registry();

// Registration at static initialisation: registry[name] = command. A later registration of a
// name replaces (and deletes) the earlier command.
template <class T>
class command_registrar_t {
public:
  command_registrar_t(const std::string& name, command_t<T>* command) { get_registry<T>()[name].reset(command); }
};

}  // namespace cmd

namespace app {

// The application commands.
cmd::registry_t<HWND>& get_command_registry();

}  // namespace app

namespace cmd {

template <>
registry_t<HWND>& get_registry<HWND>();

}  // namespace cmd
