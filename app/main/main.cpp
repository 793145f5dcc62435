// The program Varnu: the presenter for this process, then WinMain.
#include "app/migration.h"
#include "app/startup.h"
#include "doc/page_linking.h"
#include "doc/tool_composite.h"
#include "doc/tool_script.h"
#include "panels/device_handlers.h"

#include "ox/files.h"
#include "plat/gdi.h"
#include "plat/x11_presenter.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>

int main() {
  const char* forced = std::getenv("OX_PRESENTER");
  const bool headless = forced && std::strcmp(forced, "headless") == 0;
  std::unique_ptr<plat::x11::presenter_t> presenter;
  if (!headless) {
    try {
      presenter = plat::x11::start_presenter();
    } catch (const std::exception& e) {
      std::fprintf(stderr, "Varnu: cannot open the display: %s\n", e.what());
      return 1;
    }
    if (!presenter) {
      std::fprintf(stderr, "Varnu: no display; set DISPLAY, or OX_PRESENTER=headless to run without one\n");
      return 1;
    }
  }
  // The program's icon, shown on a desktop for the windows without one of their own.
  const std::string icon = ox::module_folder() + "icons/varnu.ico";
  plat::wnd::set_program_icons(
      static_cast<HICON>(LoadImageA(nullptr, icon.c_str(), IMAGE_ICON, 0, 0, LR_LOADFROMFILE | LR_DEFAULTSIZE)),
      static_cast<HICON>(LoadImageA(nullptr, icon.c_str(), IMAGE_ICON, 16, 16, LR_LOADFROMFILE)));
  // The panel handlers name their shared objects after this instance, so they come in at start-up.
  app::startup_hooks().install_device_handlers = panels::install_device_handlers;
  app::startup_hooks().migrate_settings = app::migrate_previous_installation;
  app::startup_hooks().load_idle_tools = [] { doc::load_idle_tools(); };
  app::startup_hooks().load_script_tools = [] { doc::load_script_tools(); };
  app::startup_hooks().load_composite_tools = [] { doc::load_composite_tools(); };
  app::startup_hooks().install_page_linking = [] { doc::install_page_linking(); };
  return WinMain(nullptr, nullptr, nullptr, 1);
}
