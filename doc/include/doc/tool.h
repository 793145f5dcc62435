// Tools: the mouse and keyboard handlers of a page viewer, the registry of tool prototypes by type
// name, the toolbox (tool names to types) and the process-wide current tool; the document command
// registry. GUI thread only.
#pragma once

#include <cstdint>
#include <exception>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "cmd/command.h"
#include "plat/types.h"

namespace doc {

class graphic_t;
class graphic_filter_abc;
class viewer_t;

// The answer of a tool handler.
struct tool_result_t {
  enum : std::int32_t { handled = 0, capture = 1, not_handled = 2, handled_other = 3 };
  std::int32_t code = not_handled;
  HCURSOR cursor = nullptr;  // null keeps the cursor
};

// The tool slots the viewer routes to.
enum tool_slot_t : int {
  slot_mouse_move = 9,
  slot_left_down,
  slot_left_up,
  slot_left_double,
  slot_right_down,
  slot_right_up,
  slot_right_double,
  slot_middle_down,
  slot_middle_up,
  slot_middle_double,
  slot_char = 20,
  slot_keydown,
  slot_keyup,
};

class tool_t {
public:
  // A prototype without viewer.
  explicit tool_t(viewer_t* viewer) : viewer(viewer) {}
  virtual ~tool_t() = default;
  tool_t(const tool_t&) = delete;
  tool_t& operator=(const tool_t&) = delete;

  virtual tool_t* clone(viewer_t* viewer) = 0;
  virtual void reset() = 0;
  virtual void empty_hook() = 0;
  virtual bool on_autoscroll() { return false; }
  virtual graphic_filter_abc* on_filter_get();
  // Throws: only container tools hold others.
  virtual void insert_tool(tool_t* tool);
  virtual void on_enter() {}
  virtual void on_leave() {}
  virtual tool_result_t on_mouse_move(graphic_t*, double, double, bool, bool) { return {}; }
  virtual tool_result_t on_left_down(graphic_t*, double, double, bool, bool) { return {}; }
  virtual tool_result_t on_left_up(graphic_t*, double, double, bool, bool) { return {}; }
  virtual tool_result_t on_left_double(graphic_t*, double, double, bool, bool) { return {}; }
  // While a drag is under way the right button keeps the mouse.
  virtual tool_result_t on_right_down(graphic_t*, double, double, bool, bool) { return drag_keeps(); }
  virtual tool_result_t on_right_up(graphic_t*, double, double, bool, bool) { return drag_keeps(); }
  virtual tool_result_t on_right_double(graphic_t*, double, double, bool, bool) { return drag_keeps(); }
  virtual tool_result_t on_middle_down(graphic_t*, double, double, bool, bool) { return {}; }
  virtual tool_result_t on_middle_up(graphic_t*, double, double, bool, bool) { return {}; }
  virtual tool_result_t on_middle_double(graphic_t*, double, double, bool, bool) { return {}; }
  virtual void on_mouse_cancel() { dragging = false; }
  virtual tool_result_t on_char(std::int32_t) { return {}; }
  virtual tool_result_t on_keydown(std::int32_t) { return {}; }
  virtual tool_result_t on_keyup(std::int32_t) { return {}; }
  // Draw the XOR feedback once while dragging; the pair erases every drawing exactly once.
  virtual void show_feedback();
  virtual void hide_feedback();
  virtual void draw_feedback() {}

  // The mouse slot s (9 to 18) of this tool.
  tool_result_t mouse(int slot, graphic_t* graphic, double x, double y, bool shift, bool ctrl);
  tool_result_t key(int slot, std::int32_t key);

  // The selecting tools' click: shift extends over the union of bounds, ctrl toggles, a plain
  // click selects the graphic alone (keeping an accepted selection it belongs to) and captures.
  tool_result_t click_select(graphic_t* graphic, double x, double y, bool shift, bool ctrl);

  viewer_t* viewer;
  bool dragging = false;
  bool feedback_shown = false;

private:
  tool_result_t drag_keeps() const { return {dragging ? tool_result_t::capture : tool_result_t::not_handled, nullptr}; }
};

class tool_factory_create_fail : public std::exception {
public:
  const char* what() const noexcept override { return "tool_factory::create failed"; }
};

// Tool prototypes by type name (exact), kept for the rest of the run.
class tool_factory {
public:
  // A later prototype under the name replaces the earlier one.
  static void add(const std::string& type, tool_t* prototype);
  // The prototype's clone for the viewer; null for an unknown type, or tool_factory_create_fail
  // when it must exist.
  static tool_t* create(const std::string& type, viewer_t* viewer, bool must_exist);
  static bool has(const std::string& type);
  // The registered prototype, null for an unknown type; the registered types in name order.
  static tool_t* prototype(const std::string& type);
  static std::vector<std::string> types();
};

// Registration at static initialisation.
struct tool_registrar_t {
  tool_registrar_t(const std::string& type, tool_t* prototype) { tool_factory::add(type, prototype); }
};

// The toolbox: tool names to types, in name order.
std::map<std::string, std::string>& toolbox();
// Reads the personality's "toolbox_xml" under the program folder; failures go to the console and
// keep the entries read before. An entry whose type is not registered is left out with a console
// line, so viewers still open.
void load_toolbox();
const std::string& current_tool_name();
// Makes the named tool current in every viewer and shows its icon in the status bar.
void set_current_tool(const std::string& name);

// The program cursor of the name, loaded once.
HCURSOR program_cursor(const char* name);
// The program's cursor art, registered once (idempotent).
void register_cursor_art();

}  // namespace doc

namespace cmd {
template <>
registry_t<doc::viewer_t*>& get_registry<doc::viewer_t*>();
}  // namespace cmd

namespace doc {
using command_t = cmd::command_t<viewer_t*>;
// The document commands by name.
cmd::registry_t<viewer_t*>& get_command_map();
}  // namespace doc
