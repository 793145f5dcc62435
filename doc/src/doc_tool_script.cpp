// Script tools and their loader.
#include "doc/tool_script.h"

#include <exception>

#include "app/settings.h"
#include "doc/graphic.h"
#include "doc/viewer.h"
#include "fun/event.h"
#include "fun/manager.h"
#include "ox/console.h"
#include "ox/exception.h"
#include "ox/files.h"
#include "ox/lxml/document.h"
#include "ox/lxml/xpath.h"

namespace doc {

// Runs tools whose behaviour lives in script functions named by XML files. The loader turns each
// "tool" element into a set of function references, one per slot, and registers a prototype under
// the element's name. At run time a handler looks up the reference for its slot, fills an event
// with the viewer, graphic and drag state, executes the function and reads the answer back from
// the event. The order of these names must match the slot constants, because the loader uses one
// index for both the element name and the reference.
const std::array<const char*, script_tool_functions_t::count> script_tool_functions_t::element_names = {
    "on_autoscroll",  "on_filter_get",  "on_mouse_move",   "on_left_down",  "on_left_up",
    "on_left_double", "on_right_down",  "on_right_up",     "on_right_double", "on_middle_down",
    "on_middle_up",   "on_middle_double", "on_mouse_cancel", "on_char",     "on_keydown",
    "on_keyup",       "on_enter",       "on_leave",        "filter",
};

namespace {

// With no viewer or graphic, the matching event fields keep the values they were constructed with.
void fill(fun::event_t& event, viewer_t* viewer, graphic_t* g, bool dragging) {
  if (viewer) {
    event.context = viewer->context();
    event.page = viewer->root();
    event.window = viewer->hwnd();
    event.viewer = viewer;
  }
  if (g) event.instance = g->instance;
  event.tool_dragging = dragging;
}

}  // namespace

tool_result_t tool_script_t::mouse_call(int which, graphic_t* g, double x, double y) {
  const std::string& ref = reference(which);
  if (ref.empty()) {
    // A right-button event without a function keeps the capture during a drag, so the drag is not
    // broken off.
    const bool right = which == script_tool_functions_t::on_right_down || which == script_tool_functions_t::on_right_up ||
                       which == script_tool_functions_t::on_right_double;
    return {right && dragging ? tool_result_t::capture : tool_result_t::not_handled, nullptr};
  }
  fun::event_t event;
  const double points[4] = {x, y, x, y};
  // The position is written twice, as x, y, x, y into values 4 to 7, which reads as a rectangle
  // with both corners at the same point.
  for (int i = 0; i < 4; ++i) event.values[4 + i] = points[i];
  event.result = false;
  fill(event, viewer, g, dragging);
  // Set before the call, so a script that leaves the code alone counts as not having handled the
  // event.
  event.tool_code = tool_result_t::not_handled;
  event.tool_cursor = nullptr;
  fun::execute(ref, event);
  // The script starts or ends a drag by changing this flag, which is carried over to the next
  // call.
  dragging = event.tool_dragging;
  // Codes outside 0 to 3 become not_handled: a script that sets 7 is treated as if it had
  // declined.
  const std::int32_t code = event.tool_code >= 0 && event.tool_code <= 3 ? event.tool_code : tool_result_t::not_handled;
  return {code, event.tool_cursor};
}

bool tool_script_t::simple_call(int which, graphic_t* g, std::int32_t value) {
  fun::event_t event;
  fill(event, viewer, g, dragging);
  event.key = value;
  fun::execute(reference(which), event);
  return event.result;
}

tool_result_t tool_script_t::key_call(int which, std::int32_t k) {
  if (reference(which).empty()) return {};
  return {simple_call(which, nullptr, k) ? tool_result_t::handled : tool_result_t::not_handled, nullptr};
}

// A tool without a filter function accepts no graphic at all.
bool tool_script_t::accept(graphic_t* graphic) {
  return !reference(script_tool_functions_t::filter).empty() && simple_call(script_tool_functions_t::filter, graphic, 0);
}

void tool_script_t::on_enter() {
  if (!reference(script_tool_functions_t::on_enter).empty()) simple_call(script_tool_functions_t::on_enter, nullptr, 0);
}

void tool_script_t::on_leave() {
  if (!reference(script_tool_functions_t::on_leave).empty()) simple_call(script_tool_functions_t::on_leave, nullptr, 0);
}

void tool_script_t::on_mouse_cancel() {
  if (reference(script_tool_functions_t::on_mouse_cancel).empty())
    dragging = false;
  else
    simple_call(script_tool_functions_t::on_mouse_cancel, nullptr, 0);
}

void load_script_tool_file(const std::string& path) {
  // One try covers the whole file: after an error the tools already added stay registered, the
  // rest of that file is skipped, and the caller goes on with the next file.
  try {
    ox::lxml::document_t document;
    ox::lxml::element_t* root = document.load_file(path);
    if (!root) throw ox::exception_t("no root element in %s", path.c_str());
    ox::lxml::node_list_t tools;
    ox::lxml::select_nodes(root, "tool", tools);
    for (ox::lxml::node_t* node : tools) {
      ox::lxml::element_t& e = node->as_element();
      const std::string name = e.attribute_get("name");
      auto functions = std::make_shared<script_tool_functions_t>();
      for (int i = 0; i < script_tool_functions_t::count; ++i)
        functions->references[std::size_t(i)] = ox::lxml::node_attribute_get(
            ox::lxml::select_single_node(&e, script_tool_functions_t::element_names[std::size_t(i)]), "function", "");
      tool_factory::add(name, new tool_script_t(nullptr, std::move(functions)));
    }
  } catch (const std::exception& e) {
    ox::console << "error load script tool " << path << " : " << e.what() << std::endl;
  }
}

void load_script_tools() {
  // Folder and entry are joined as they stand, with no separator added.
  for (const std::string& entry : app::personality.list("script_tool_xml")) load_script_tool_file(ox::module_folder() + entry);
}

}  // namespace doc
