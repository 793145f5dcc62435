// The commands through which menus run named functions on a viewer: "script" and
// "script_with_progress" run the item's "execute" reference in one undoable operation named by the
// item; "property_sheet" (a document command and an event) shows the pages that a personality list
// of suppliers hands back and commits what they change on OK; "incremental_compile" toggles its
// preference.
#pragma once

#include <cstdint>
#include <string>

#include "doc/tool.h"
#include "event_ns/registry.h"
#include "plat/types.h"

namespace fun {
class event_t;
}
namespace odb3 {
class instance_t;
}

namespace doc {

// The event a viewer command runs its references with: the item's "argument" and a copy of all its
// arguments, the viewer's context, page, window and selection, the given instance, and the caret
// position in doubles 5-6 and 7-8 (0 without a caret).
void build_command_event(fun::event_t& event, const cmd::item_t& item, viewer_t* viewer, odb3::instance_t* instance);

// Menu state from the item's "init" reference: without one, enabled and unchecked; otherwise the
// enabled flag, check mark and text the reference leaves in the event. A failing reference leaves
// the item as it was.
void init_driven_update(cmd::item_t& item, viewer_t* viewer);

// A page handback value ("dlg_proc", "dlg_lparam", "dlg_tmpl"): a whole decimal text that fits a
// pointer, else 0.
std::uintptr_t handback_value(const std::string& text);

// Runs the suppliers of the personality list `section` with the event, shows the pages they hand
// back in a sheet titled `title` over owner, in one undoable operation of that name on the event's
// context: committed on OK, abandoned otherwise (cancelled, no page, a failure). Failures go to the
// console as "property_sheet exception : ..." lines.
void run_property_sheet(fun::event_t& event, const std::string& section, const std::string& title, HWND owner);

class command_script_t : public command_t {
public:
  explicit command_script_t(bool with_progress) : with_progress(with_progress) {}
  void update(cmd::item_t& item, viewer_t* viewer) override;
  // True whatever happens; a failure is a console line and aborts the operation.
  bool execute(cmd::item_t& item, viewer_t* viewer) override;

  bool with_progress;
};

class command_property_sheet_t : public command_t {
public:
  void update(cmd::item_t& item, viewer_t* viewer) override;
  bool execute(cmd::item_t& item, viewer_t* viewer) override;
};

// The preference "incremental_compile_enabled" ("true" or "false", default "false").
class toggle_incremental_compile_enable_t : public command_t {
public:
  void update(cmd::item_t& item, viewer_t* viewer) override;
  bool execute(cmd::item_t& item, viewer_t* viewer) override;
};

// "@EVT:property_sheet": the sheet of the environment's "section" and "title" over the event's
// window, run with the event itself.
class event_property_sheet : public event_ns::item_abc {
public:
  bool execute(fun::event_t& event) override;
};

}  // namespace doc
