// "control_copy" and "control_paste": the controls' texts through the clipboard in reading order.
#include <algorithm>

#include "cmd/item.h"
#include "doc/tool_gesture.h"
#include "doc/viewer.h"
#include "odb3/instance.h"
#include "ox/clipboard.h"

namespace doc {

namespace {

// The selected graphics whose instances have the member, in reading order; equal keys keep the
// selection's order.
std::vector<graphic_t*> in_reading_order(viewer_t* viewer, const char* member) {
  std::vector<graphic_t*> out;
  for (graphic_t* g : viewer->selection())
    if (g->instance && g->instance->has_member(member)) out.push_back(g);
  std::stable_sort(out.begin(), out.end(),
                   [](graphic_t* a, graphic_t* b) { return control_reading_key(a) < control_reading_key(b); });
  return out;
}

}  // namespace

std::int32_t control_reading_key(graphic_t* g) { return saturate_int(g->bounds.top * 10000 + g->bounds.left); }

void command_control_copy_t::update(cmd::item_t& item, viewer_t*) { item.enable(true); }

bool command_control_copy_t::execute(cmd::item_t&, viewer_t* viewer) {
  if (!viewer) return true;
  std::string text;
  for (graphic_t* g : in_reading_order(viewer, "ctl_str")) text += g->instance->get_string("ctl_str") + "\t";
  ox::set_clipboard_text(text);
  return true;
}

void command_control_paste_t::update(cmd::item_t& item, viewer_t*) { item.enable(true); }

bool command_control_paste_t::execute(cmd::item_t&, viewer_t* viewer) {
  if (!viewer) return true;
  const std::vector<graphic_t*> controls = in_reading_order(viewer, "ctl_str_next");
  std::string text;
  if (controls.empty() || !ox::get_clipboard_text(text) || text.empty()) return true;
  // Cells in order, empty ones keeping their place; the empty piece after a final tab (every
  // copy ends with one) is no cell.
  std::vector<std::string> cells;
  std::size_t from = 0;
  for (std::size_t tab = text.find('\t'); tab != std::string::npos; tab = text.find('\t', from)) {
    cells.push_back(text.substr(from, tab - from));
    from = tab + 1;
  }
  if (from < text.size() || cells.empty()) cells.push_back(text.substr(from));
  std::vector<odb3::instance_t*> targets;
  for (graphic_t* g : controls) targets.push_back(g->instance);
  viewer->begin_operation("control paste");
  try {
    for (std::size_t i = 0; i < targets.size() && i < cells.size(); ++i)
      targets[i]->set("ctl_str_next", odb3::value_t(cells[i]));
  } catch (...) {
    viewer->abort_operation();
    throw;
  }
  viewer->commit_operation();
  return true;
}

}  // namespace doc
