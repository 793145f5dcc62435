// The composite and idle tools, and their loaders from XML.
#include "doc/tool_composite.h"

#include <exception>
#include <memory>

#include "app/settings.h"
#include "ox/console.h"
#include "ox/exception.h"
#include "ox/files.h"
#include "ox/lxml/document.h"
#include "ox/lxml/xpath.h"
#include "plat/cursor.h"
#include "plat/gdi.h"
#include "plat/window.h"

namespace doc {

// ---- composite ----------------------------------------------------------------------------------

bool composite_graphic_filter_t::accept(graphic_t* graphic) {
  for (graphic_filter_abc* f : filters)
    if (f && f->accept(graphic)) return true;
  return false;
}

// insert_tool() hands over ownership, so the children are deleted here. The pointers in the filter
// list are not deleted.
composite_tool_t::~composite_tool_t() {
  for (tool_t* t : children_) delete t;
}

// Clones every child for the new viewer, in the same order. The copy is held by a unique_ptr until
// the end, so a child that fails to clone does not leak the ones already inserted. A running
// capture is not carried over.
tool_t* composite_tool_t::clone(viewer_t* v) {
  auto copy = std::make_unique<composite_tool_t>(v);
  for (tool_t* t : children_) copy->insert_tool(t->clone(v));
  return copy.release();
}

void composite_tool_t::reset() {
  dragging = false;
  feedback_shown = false;
  active = nullptr;
  for (tool_t* t : children_) t->reset();
}

// The order of insertion is the order in which children are offered events. The child's filter
// joins the combined one, which accepts a graphic as soon as one of its filters does.
void composite_tool_t::insert_tool(tool_t* tool) {
  children_.push_back(tool);
  filter.filters.push_back(tool->on_filter_get());
}

void composite_tool_t::on_mouse_cancel() {
  if (active) active->on_mouse_cancel();
}

void composite_tool_t::show_feedback() {
  for (tool_t* t : children_) t->show_feedback();
}

void composite_tool_t::hide_feedback() {
  for (tool_t* t : children_) t->hide_feedback();
}

// Routes a mouse event either to the child that holds the capture or to the children in turn. For
// example, a press that the second child answers with capture makes it active, the moves then
// reach that child alone, and its handled answer to the release frees the composite for the next
// event.
tool_result_t composite_tool_t::dispatch(int slot, graphic_t* g, double x, double y, bool shift, bool ctrl) {
  if (active) {
    const tool_result_t r = active->mouse(slot, g, x, y, shift, ctrl);
    // Every answer other than capture ends the capture, even not_handled. The event is not offered
    // to the other children in that case.
    if (r.code != tool_result_t::capture) active = nullptr;
    return r;
  }
  for (tool_t* t : children_) {
    const tool_result_t r = t->mouse(slot, g, x, y, shift, ctrl);
    // The first child that answers with something else ends the search, so an earlier child hides
    // the later ones.
    if (r.code == tool_result_t::not_handled) continue;
    if (r.code == tool_result_t::capture) active = t;
    return r;
  }
  return {};
}

tool_result_t composite_tool_t::dispatch_key(int slot, std::int32_t k) {
  // Keys follow the capture but never start or end it: active is left as it was, whatever the
  // child answers.
  if (active) return active->key(slot, k);
  for (tool_t* t : children_) {
    const tool_result_t r = t->key(slot, k);
    if (r.code == tool_result_t::handled) return r;
  }
  return {};
}

// ---- idle ---------------------------------------------------------------------------------------

namespace {

// Cursor files come from the program folder itself, never from elsewhere.
bool plain_file_name(const std::string& name) {
  return name.find_first_of("/\\:") == std::string::npos && name.find("..") == std::string::npos;
}

}  // namespace

HCURSOR idle_cursor_t::get() {
  if (resolved) return cursor;
  // Set before the lookup, so a cursor that cannot be found is remembered as null and is not
  // searched for again on each mouse move.
  resolved = true;
  if (name.empty()) return cursor = nullptr;
  if (system) {
    cursor = LoadCursorA(nullptr, name.c_str());
  } else {
    // The drawing and registering happen once per process, so repeating this call for each cursor
    // costs little.
    register_cursor_art();
    cursor = LoadCursorA(app::module_instance, name.c_str());
  }
  // The last resort is a file of that name next to the module. The sizes of 0 without
  // LR_DEFAULTSIZE keep the dimensions stored in the file.
  if (!cursor && plain_file_name(name))
    cursor = static_cast<HCURSOR>(
        LoadImageA(nullptr, (ox::module_folder() + name).c_str(), IMAGE_CURSOR, 0, 0, LR_LOADFROMFILE));
  return cursor;
}

// Cursors that are already resolved are copied with their handles, so the clone does not look them
// up again.
tool_t* idle_tool_t::clone(viewer_t* v) {
  auto copy = std::make_unique<idle_tool_t>(v);
  copy->cursor = cursor;
  copy->ctl_cursor = ctl_cursor;
  copy->shift_cursor = shift_cursor;
  if (child) copy->insert_tool(child->clone(v));
  return copy.release();
}

void idle_tool_t::reset() {
  dragging = false;
  feedback_shown = false;
  if (child) child->reset();
}

graphic_filter_abc* idle_tool_t::on_filter_get() {
  return child ? child->on_filter_get() : &graphic_filter_false_t::shared();
}

void idle_tool_t::insert_tool(tool_t* tool) {
  // Inserting the present child again must not delete it. A different tool replaces and deletes
  // the old child, so of several nested tools the last one stays.
  if (tool == child) return;
  delete child;
  child = tool;
}

void idle_tool_t::on_mouse_cancel() {
  if (child) child->on_mouse_cancel();
}

void idle_tool_t::show_feedback() {
  if (child) child->show_feedback();
}

void idle_tool_t::hide_feedback() {
  if (child) child->hide_feedback();
}

// The child sees the event first. The idle cursor is chosen only over empty page and only when the
// child left the event unhandled, and the answer then becomes handled so that the cursor takes
// effect.
tool_result_t idle_tool_t::dispatch(int slot, graphic_t* g, double x, double y, bool shift, bool ctrl) {
  if (!child) return {};
  tool_result_t r = child->mouse(slot, g, x, y, shift, ctrl);
  if (g || r.code != tool_result_t::not_handled) return r;
  r.code = tool_result_t::handled;
  // Shift goes before Ctrl and Ctrl before the space bar. A key whose cursor is missing falls
  // through: with both Shift and Ctrl down and no shift cursor, the Ctrl cursor is used.
  if (shift && shift_cursor.get())
    r.cursor = shift_cursor.get();
  else if (ctrl && ctl_cursor.get())
    r.cursor = ctl_cursor.get();
  else if (GetKeyState(VK_SPACE) < 0)
    r.cursor = program_cursor("PAN");
  else
    r.cursor = cursor.get();
  return r;
}

// ---- loaders ------------------------------------------------------------------------------------

namespace {

tool_t* build(ox::lxml::element_t* element, int depth) {
  // Bounds the recursion over nested elements. The outermost element has depth 0, so a depth equal
  // to the limit is still accepted.
  if (depth > max_composite_depth) throw ox::exception_t("composite tools nested too deeply");
  const std::string type = element->attribute_get("type");
  // Tools built from XML have no viewer; clone() supplies one later. The unique_ptr frees the part
  // already built if a nested element throws.
  std::unique_ptr<tool_t> tool(tool_factory::create(type, nullptr, true));
  ox::lxml::node_list_t children;
  ox::lxml::select_nodes(element, "tool", children);
  for (ox::lxml::node_t* node : children) tool->insert_tool(build(&node->as_element(), depth + 1));
  return tool.release();
}

// The document is passed in by the caller so that it outlives the call and the returned nodes can
// still be read.
ox::lxml::node_list_t tool_elements(ox::lxml::document_t& document, const std::string& path) {
  ox::lxml::element_t* root = document.load_file(path);
  if (!root) throw ox::exception_t("no root element in %s", path.c_str());
  ox::lxml::node_list_t tools;
  ox::lxml::select_nodes(root, "tool", tools);
  return tools;
}

}  // namespace

tool_t* build_composite_tool(ox::lxml::element_t* element) { return build(element, 0); }

// An exception ends this file only. Tools added before it stay registered, later elements of the
// file are skipped, and load_composite_tools() goes on with the next file.
void load_composite_tool_file(const std::string& path) {
  try {
    ox::lxml::document_t document;
    for (ox::lxml::node_t* node : tool_elements(document, path)) {
      ox::lxml::element_t& e = node->as_element();
      const std::string name = e.attribute_get("name");
      tool_factory::add(name, build_composite_tool(&e));
    }
  } catch (const std::exception& e) {
    ox::console << "error load composite tool " << path << " : " << e.what() << std::endl;
  }
}

void load_composite_tools() {
  for (const std::string& entry : app::personality.list("composite_tool_xml"))
    load_composite_tool_file(ox::module_folder() + entry);
}

void load_idle_tools() {
  try {
    ox::lxml::document_t document;
    const std::string path = ox::module_folder() + app::personality.items().get("idle_tools", "");
    for (ox::lxml::node_t* node : tool_elements(document, path)) {
      ox::lxml::element_t& e = node->as_element();
      // Held by a unique_ptr while the attributes are read, and released only when it is handed to
      // the factory.
      auto tool = std::make_unique<idle_tool_t>(nullptr);
      const std::string name = e.attribute_get("name");
      tool->cursor.name = e.attribute_value("cursor", "");
      tool->shift_cursor.name = e.attribute_value("shift_cursor", "");
      tool->ctl_cursor.name = e.attribute_value("ctl_cursor", "");
      tool_factory::add(name, tool.release());
    }
  } catch (const std::exception& e) {
    ox::console << "error loading idle tools : " << e.what() << std::endl;
  }
}

}  // namespace doc
