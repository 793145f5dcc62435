// The tool base, the tool registry, the toolbox and the current tool; the document command map.
#include <algorithm>
#include <exception>
#include <vector>

#include "app/settings.h"
#include "doc/graphic_object.h"
#include "doc/tool.h"
#include "doc/tool_names.h"
#include "doc/viewer.h"
#include "ox/console.h"
#include "ox/exception.h"
#include "ox/files.h"
#include "ox/lxml/document.h"
#include "ox/lxml/xpath.h"
#include "plat/cursor.h"
#include "win/factory.h"

namespace doc {

// ---- tool base --------------------------------------------------------------------------------

graphic_filter_abc* tool_t::on_filter_get() { return &graphic_filter_false_t::shared(); }

// Takes ownership even though it throws: the tool is deleted first, so the caller must not use or
// delete it afterwards.
void tool_t::insert_tool(tool_t* tool) {
  delete tool;
  throw ox::exception_t("cannot insert tool into non-container tool");
}

// The same draw_feedback() call draws and erases, so feedback_shown makes the calls alternate; two
// in a row of one kind would reverse what is on screen.
void tool_t::show_feedback() {
  if (dragging && !feedback_shown) {
    draw_feedback();
    feedback_shown = true;
  }
}

// Works only while dragging is set, so feedback has to be hidden before that flag is cleared.
void tool_t::hide_feedback() {
  if (dragging && feedback_shown) {
    draw_feedback();
    feedback_shown = false;
  }
}

tool_result_t tool_t::mouse(int slot, graphic_t* g, double x, double y, bool shift, bool ctrl) {
  switch (slot) {
  case slot_mouse_move: return on_mouse_move(g, x, y, shift, ctrl);
  case slot_left_down: return on_left_down(g, x, y, shift, ctrl);
  case slot_left_up: return on_left_up(g, x, y, shift, ctrl);
  case slot_left_double: return on_left_double(g, x, y, shift, ctrl);
  case slot_right_down: return on_right_down(g, x, y, shift, ctrl);
  case slot_right_up: return on_right_up(g, x, y, shift, ctrl);
  case slot_right_double: return on_right_double(g, x, y, shift, ctrl);
  case slot_middle_down: return on_middle_down(g, x, y, shift, ctrl);
  case slot_middle_up: return on_middle_up(g, x, y, shift, ctrl);
  case slot_middle_double: return on_middle_double(g, x, y, shift, ctrl);
  default: return {};
  }
}

tool_result_t tool_t::key(int slot, std::int32_t k) {
  switch (slot) {
  case slot_char: return on_char(k);
  case slot_keydown: return on_keydown(k);
  case slot_keyup: return on_keyup(k);
  default: return {};
  }
}

// Shift extends the selection over an area, ctrl toggles one graphic, and a plain click selects.
// Only the plain click returns capture; a graphic that is missing or refused by the filter gives
// an empty result and leaves the selection alone.
tool_result_t tool_t::click_select(graphic_t* g, double, double, bool shift, bool ctrl) {
  graphic_filter_abc* filter = on_filter_get();
  if (!g || !viewer || !filter || !filter->accept(g)) return {};
  if (shift) {
    g->select();
    // The area is the union of the clicked graphic's bounds and those of the selection: a click on
    // one spanning x 10 to 20, with another selected at 50 to 60, hit-tests x 10 to 60.
    rectd_t area = g->bounds;
    for (graphic_t* s : viewer->selection()) {
      area.left = std::min(area.left, s->bounds.left);
      area.top = std::min(area.top, s->bounds.top);
      area.right = std::max(area.right, s->bounds.right);
      area.bottom = std::max(area.bottom, s->bounds.bottom);
    }
    graphic_list_t hits;
    viewer->hit_test_rect(hits, area);
    for (graphic_t* h : hits)
      if (!h->selected && filter->accept(h)) h->select();
    return {tool_result_t::handled_other, nullptr};
  }
  if (ctrl) {
    if (g->selected)
      g->deselect();
    else
      g->select();
    return {tool_result_t::handled_other, nullptr};
  }
  if (g->selected) {
    viewer->deselect_all_except(*filter);
  } else {
    // The qualified name calls the graphic_manager_t version even if viewer_t overrides it.
    viewer->graphic_manager_t::deselect_all();
    g->select();
  }
  return {tool_result_t::capture, nullptr};
}

// ---- registry -----------------------------------------------------------------------------------

namespace {

// Created at first use, so prototypes can be registered during static initialisation whatever
// order the source files run in.
std::map<std::string, std::unique_ptr<tool_t>>& prototypes() {
  static std::map<std::string, std::unique_ptr<tool_t>> map;
  return map;
}

}  // namespace

// Takes ownership of the prototype. A null one leaves an entry that create() and has() treat as
// absent.
void tool_factory::add(const std::string& type, tool_t* prototype) {
  // An earlier prototype may still be referenced by a composite being built: keep it alive.
  static std::vector<std::unique_ptr<tool_t>> replaced;
  std::unique_ptr<tool_t>& slot = prototypes()[type];
  if (slot) replaced.push_back(std::move(slot));
  slot.reset(prototype);
}

// Hands back a clone, not the prototype itself. An unknown type throws or yields null, as
// must_exist says.
tool_t* tool_factory::create(const std::string& type, viewer_t* viewer, bool must_exist) {
  auto at = prototypes().find(type);
  if (at == prototypes().end() || !at->second) {
    if (must_exist) throw tool_factory_create_fail();
    return nullptr;
  }
  return at->second->clone(viewer);
}

// Lends the registered object itself; the pointer stays usable after a replacement because add()
// keeps the old prototype.
tool_t* tool_factory::prototype(const std::string& type) {
  auto at = prototypes().find(type);
  return at == prototypes().end() ? nullptr : at->second.get();
}

std::vector<std::string> tool_factory::types() {
  std::vector<std::string> out;
  for (const auto& [type, tool] : prototypes())
    if (tool) out.push_back(type);
  return out;
}

bool tool_factory::has(const std::string& type) {
  auto at = prototypes().find(type);
  return at != prototypes().end() && at->second;
}

// ---- toolbox and current tool -----------------------------------------------------------------

std::map<std::string, std::string>& toolbox() {
  static std::map<std::string, std::string> map;
  return map;
}

namespace {

std::string& current_name() {
  static std::string name = "edit";
  return name;
}

}  // namespace

// The reference is to the live name and follows later set_current_tool() calls; copy it to keep
// the old one.
const std::string& current_tool_name() { return current_name(); }

// Tool types must be registered beforehand, since an entry of unknown type is logged and skipped.
// A repeated name takes the last type. An exception ends loading but keeps the entries read so
// far.
void load_toolbox() {
  const std::string path = ox::module_folder() + app::personality.items().get("toolbox_xml", "");
  try {
    ox::lxml::document_t document;
    ox::lxml::element_t* root = document.load_file(path);
    ox::lxml::node_list_t tools;
    ox::lxml::select_nodes(root, "tool", tools);
    for (ox::lxml::node_t* node : tools) {
      ox::lxml::element_t& e = node->as_element();
      const std::string name = e.attribute_get("name");
      const std::string type = e.attribute_get("type");
      if (!tool_factory::has(type)) {
        ox::console << "toolbox " << path << " : tool '" << name << "' has the unknown type '" << type << "'"
                    << std::endl;
        continue;
      }
      toolbox()[name] = type;
    }
  } catch (const std::exception& e) {
    ox::console << "error loading toolbox " << path << " : " << e.what() << std::endl;
  }
}

// The name is stored first, then given to each viewer, and last to the status bar if there is one.
// For edit the bar receives :tool:edit:icons/edit.ico.
void set_current_tool(const std::string& name) {
  current_name() = name;
  for (viewer_t* v : all_viewers()) v->set_tool(name);
  if (HWND bar = win::find_window_by_name("status_bar"))
    if (win::window_t* w = win::find_window_by_handle(bar))
      w->handle_string(":tool:" + name + ":icons/" + name + ".ico");
}

// ---- cursors ------------------------------------------------------------------------------------

HCURSOR program_cursor(const char* name) {
  register_cursor_art();
  return LoadCursorA(app::module_instance, name);
}

// Loads on first use and keeps the handle; after a failed load the next call tries again.
HCURSOR cursor_name_t::get() {
  if (!handle) handle = program_cursor(name);
  return handle;
}

}  // namespace doc

// ---- document commands ----------------------------------------------------------------------------

namespace cmd {
template <>
registry_t<doc::viewer_t*>& get_registry<doc::viewer_t*>() {
  static registry_t<doc::viewer_t*> map;
  return map;
}
}  // namespace cmd

namespace doc {
// Returns the same static map as the specialisation above, so commands added through either are
// seen by both.
cmd::registry_t<viewer_t*>& get_command_map() { return cmd::get_registry<viewer_t*>(); }
}  // namespace doc
