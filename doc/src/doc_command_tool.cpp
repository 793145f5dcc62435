// The tool choice, the undo history commands and the current-tool query.
#include "doc/command_tool.h"

#include <exception>
#include <string>

#include "cmd/item.h"
#include "doc/tool.h"
#include "doc/viewer.h"
#include "fun/event.h"
#include "odb3/context.h"
#include "ox/console.h"
#include "plat/cursor.h"
#include "win/window.h"

namespace doc {

void command_tool_t::update(cmd::item_t& item, HWND) {
  item.enable(true);
  // An item without a "tool" argument is compared with the empty name.
  item.check(current_tool_name() == item.get_arg("tool", ""));
}

bool command_tool_t::execute(cmd::item_t& item, HWND) {
  // Must be read before the switch, because a failed switch can already have replaced the current
  // name.
  const std::string previous = current_tool_name();
  const std::string name = item.get_arg("tool", "");
  try {
    set_current_tool(name);
  } catch (const std::exception& e) {
    ox::console << "exception setting tool '" << name << "' - " << e.what() << std::endl;
    // The name is stored before the viewers switch: put the old one back.
    try {
      // A second failure is swallowed: the first one is already logged, and execute returns true
      // either way.
      set_current_tool(previous);
    } catch (...) {
    }
  }
  return true;
}

}  // namespace doc

namespace app {

namespace {

// SetCursor returns the cursor it replaces, which the destructor puts back even when undo or redo
// throws. Copying is disabled because a copy would restore the cursor a second time.
class wait_cursor_t {
public:
  wait_cursor_t() : previous_(SetCursor(LoadCursorA(nullptr, IDC_WAIT))) {}
  ~wait_cursor_t() { SetCursor(previous_); }
  wait_cursor_t(const wait_cursor_t&) = delete;
  wait_cursor_t& operator=(const wait_cursor_t&) = delete;

private:
  HCURSOR previous_;
};

// The document of the window the command came from: a viewer's own, else the application's.
odb3::context_t* document_of(HWND window) {
  // The cast gives null both for a handle without a window object and for a window that is no
  // viewer; both fall back to the application's document. A viewer whose context is null returns
  // that null without falling back, so callers must check the result.
  if (auto* viewer = dynamic_cast<doc::viewer_t*>(win::find_window_by_handle(window))) return viewer->context();
  return odb3::get_context();
}

}  // namespace

void command_undo_t::update(cmd::item_t& item, HWND window) {
  odb3::context_t* context = document_of(window);
  const bool can = context && context->can_undo();
  // The description is asked for only when there is a step to undo; otherwise the item's text is
  // emptied.
  item.set_text(can ? context->get_undo_description() : std::string());
  item.enable(can);
}

bool command_undo_t::execute(cmd::item_t&, HWND window) {
  odb3::context_t* context = document_of(window);
  // Tested again rather than relying on update having run. Returning before the wait cursor is
  // made also keeps the cursor from changing when there is nothing to undo.
  if (!context || !context->can_undo()) return true;
  wait_cursor_t wait;
  context->undo();
  return true;
}

void command_redo_t::update(cmd::item_t& item, HWND window) {
  odb3::context_t* context = document_of(window);
  const bool can = context && context->can_redo();
  item.set_text(can ? context->get_redo_description() : std::string());
  item.enable(can);
}

bool command_redo_t::execute(cmd::item_t&, HWND window) {
  odb3::context_t* context = document_of(window);
  if (!context || !context->can_redo()) return true;
  wait_cursor_t wait;
  context->redo();
  return true;
}

void command_flush_undo_t::update(cmd::item_t& item, HWND) { item.enable(true); }

bool command_flush_undo_t::execute(cmd::item_t&, HWND window) {
  // The item is always enabled, so the command has to accept that there may be no document; it
  // then does nothing.
  if (odb3::context_t* context = document_of(window)) context->flush_undo();
  return true;
}

}  // namespace app

namespace event_ns {

bool query_current_tool_t::execute(fun::event_t& event) {
  // The answer goes back to the caller through the event's own environment, replacing any value
  // already under this key.
  event.environment["current_tool"] = doc::current_tool_name();
  return true;
}

}  // namespace event_ns
