// The application-command registry.
#include "cmd/command.h"

namespace app {

cmd::registry_t<HWND>& get_command_registry() {
  static auto* registry = new cmd::registry_t<HWND>;  // kept until exit with its commands
  return *registry;
}

}  // namespace app

namespace cmd {

template <>
registry_t<HWND>& get_registry<HWND>() {
  return app::get_command_registry();
}

}  // namespace cmd
