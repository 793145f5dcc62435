// The refresh and page-properties commands.
#include "doc/command_window.h"

#include "cmd/item.h"
#include "doc/viewer.h"
#include "doc/viewer_properties.h"
#include "ox/console.h"

namespace doc {

void command_refresh_t::update(cmd::item_t& item, HWND) { item.enable(true); }

bool command_refresh_t::execute(cmd::item_t&, HWND) {
  for (viewer_t* viewer : all_viewers()) {
    // Caught for each viewer separately, so that one failure is logged and the remaining viewers
    // are still marked.
    try {
      viewer->mark_stale();
    } catch (const std::exception& e) {
      ox::console << "refresh: " << e.what() << std::endl;
    } catch (...) {
      ox::console << "refresh: unknown exception" << std::endl;
    }
  }
  // Failures show only on the console; the command reports success even when some viewer could not
  // be marked.
  return true;
}

void command_window_properties_t::update(cmd::item_t& item, viewer_t*) { item.enable(true); }

bool command_window_properties_t::execute(cmd::item_t&, viewer_t* viewer) {
  show_page_properties(viewer);
  return true;
}

}  // namespace doc
