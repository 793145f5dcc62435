// The delete commands.
#include "doc/command_delete.h"

#include "cmd/item.h"
#include "doc/clipboard.h"
#include "doc/command_clipboard.h"
#include "doc/viewer.h"

namespace doc {

namespace {

// Asked by both update and execute, so a delete that runs without a fresh update still does
// nothing under the gesture tool.
bool gesture_current() { return current_tool_name() == "gesture"; }

// The commit stands inside the try, so a failing commit is aborted like a failing delete, and the
// caller still gets the exception.
void delete_in_one_step(viewer_t* viewer, int kind) {
  viewer->begin_operation("delete");
  try {
    delete_selection(viewer, kind);
    viewer->commit_operation();
  } catch (...) {
    viewer->abort_operation();
    throw;
  }
}

}  // namespace

// Only the tool named "wire" selects wiring; for every other tool the alternative command deletes
// the same kind as the plain one.
int delete_kind_for_tool(const std::string& tool) { return tool == "wire" ? delete_wiring : delete_objects; }

void command_delete_t::update(cmd::item_t& item, viewer_t* viewer) {
  item.enable(!gesture_current() && selection_has_items(viewer, delete_objects));
}

bool command_delete_t::execute(cmd::item_t&, viewer_t* viewer) {
  if (gesture_current()) return false;
  delete_in_one_step(viewer, delete_objects);
  return true;
}

void command_delete_alt_t::update(cmd::item_t& item, viewer_t* viewer) {
  item.enable(!gesture_current() && selection_has_items(viewer, delete_kind_for_tool(current_tool_name())));
}

bool command_delete_alt_t::execute(cmd::item_t&, viewer_t* viewer) {
  if (gesture_current()) return false;
  wait_cursor_t wait;
  delete_in_one_step(viewer, delete_kind_for_tool(current_tool_name()));
  return true;
}

}  // namespace doc
