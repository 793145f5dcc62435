// The menu tool and the document's popup menu.
#include <cmath>

#include "app/settings.h"
#include "cmd/manager.h"
#include "doc/graphic_object.h"
#include "doc/tool_hottrack.h"
#include "doc/viewer.h"
#include "doc_tool_feedback.h"
#include "ox/files.h"
#include "plat/menu.h"
#include "plat/window.h"
#include "win/command_window.h"

namespace doc {

odb3::instance_t* popup_instance = nullptr;

HMENU popup_menu() {
  static HMENU menu = nullptr;
  if (!menu || !IsMenu(menu)) {
    const std::string file = app::personality.items().get("popup_menu_xml", "/xml/popup_menu.xml");
    menu = cmd::get_manager().get_menu(ox::module_folder() + file, nullptr);
  }
  return menu;
}

namespace {

// Holds the clicked instance for the commands of the open menu, whatever ends it.
class popup_scope_t {
public:
  explicit popup_scope_t(odb3::instance_t* instance) { popup_instance = instance; }
  ~popup_scope_t() { popup_instance = nullptr; }
  popup_scope_t(const popup_scope_t&) = delete;
  popup_scope_t& operator=(const popup_scope_t&) = delete;
};

}  // namespace

tool_result_t tool_menu_t::on_right_down(graphic_t* g, double x, double y, bool, bool) {
  if (!viewer) return {};
  if (g) {
    if (!flags_contain(g->instance, "move")) return {};
    if (!g->selected) {
      viewer->graphic_manager_t::deselect_all();
      g->select();
    }
  }
  const pointd_t w = viewer->page_to_window({x, y});
  POINT at{static_cast<LONG>(std::trunc(w.x)), static_cast<LONG>(std::trunc(w.y))};
  ClientToScreen(viewer->hwnd(), &at);
  popup_scope_t scope(g ? g->instance : nullptr);
  if (HMENU menu = popup_menu()) {
    // The choice runs here rather than as a posted WM_COMMAND, so its command still sees the
    // clicked instance.
    const int id = static_cast<int>(TrackPopupMenu(menu, TPM_RIGHTBUTTON | TPM_RETURNCMD, at.x, at.y, 0, viewer->hwnd(), nullptr));
    if (id && IsWindow(viewer->hwnd())) win::handle_menu_command(viewer, MAKEWPARAM(static_cast<WORD>(id), 0), 0);
  }
  return {tool_result_t::handled, nullptr};
}

}  // namespace doc
