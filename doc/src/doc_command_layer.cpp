// Layer commands and the layer menu region.
#include "doc/command_layer.h"

#include <algorithm>
#include <vector>

#include "cmd/item.h"
#include "cmd/menu.h"
#include "doc/viewer.h"

namespace doc {

namespace {

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// Splits at blanks, so a listed layer name cannot contain one; a name given through the "name"
// argument is taken whole.
std::vector<std::string> names_in(const std::string& text) {
  std::vector<std::string> names;
  std::size_t i = 0;
  while (i < text.size()) {
    while (i < text.size() && is_space(text[i])) ++i;
    std::size_t end = i;
    while (end < text.size() && !is_space(text[end])) ++end;
    if (end > i) names.push_back(text.substr(i, end - i));
    i = end;
  }
  return names;
}

// The layer manager's mode for an action.
int mode_of(std::int32_t action) {
  switch (action) {
    case command_layer_t::show: return layer_manager_t::show;
    case command_layer_t::hide: return layer_manager_t::hide;
    case command_layer_t::toggle: return layer_manager_t::toggle;
    // An action without a case maps to the query mode, the same one update uses to read a layer's
    // visibility.
    default: return layer_manager_t::query;
  }
}

}  // namespace

// Reads blanks, an optional sign and digits, and ignores the rest: " -12abc" gives -12, and text
// without digits gives 0. Values out of range stop at the 32-bit limits.
std::int32_t leading_int(const std::string& text) {
  std::size_t i = 0;
  while (i < text.size() && is_space(text[i])) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '-' || text[i] == '+')) negative = text[i++] == '-';
  std::int64_t value = 0;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
    value = value * 10 + (text[i] - '0');
    if (value > INT32_MAX) {
      // One more than INT32_MAX is kept, because its negative is exactly INT32_MIN; a positive
      // value is cut back by one at the end. Stopping here also keeps the 64-bit product from
      // overflowing on long input.
      value = std::int64_t(INT32_MAX) + 1;
      break;
    }
  }
  if (negative) return static_cast<std::int32_t>(std::max<std::int64_t>(-value, INT32_MIN));
  return static_cast<std::int32_t>(std::min<std::int64_t>(value, INT32_MAX));
}

// An empty result means there is no such layer, and both update and execute test for it. A missing
// "layer" argument reads as index 0.
std::string command_layer_t::layer_name(cmd::item_t& item, viewer_t* viewer) const {
  if (selector == by_name) return item.get_arg("name", "");
  return viewer->get_layer_name(leading_int(item.get_arg("layer", "")));
}

void command_layer_t::update(cmd::item_t& item, viewer_t* viewer) {
  if (selector == all) {
    item.enable(true);
    return;
  }
  if (selector == listed) {
    item.enable(true);
    // The entry is checked only if the current state matches both lists: each layer under "show"
    // is visible and none under "hide" is. Two empty lists count as a match.
    for (const std::string& name : names_in(item.get_arg("show", "")))
      if (!viewer->set_layer_visibility(name, layer_manager_t::query)) {
        item.check(false);
        return;
      }
    bool any_visible = false;
    for (const std::string& name : names_in(item.get_arg("hide", "")))
      if (viewer->set_layer_visibility(name, layer_manager_t::query)) any_visible = true;
    item.check(!any_visible);
    return;
  }
  const std::string name = layer_name(item, viewer);
  if (name.empty()) {
    // An indexed entry takes its text from the layer, so an old name must not remain once the
    // index has no layer.
    if (selector == by_index) item.set_text(std::string());
    item.check(false);
    item.enable(false);
    return;
  }
  item.set_text(name);
  const bool visible = viewer->set_layer_visibility(name, layer_manager_t::query);
  switch (action) {
    case show:
      item.check(false);
      // Showing is offered only for a hidden layer and hiding only for a visible one; the toggle
      // below carries the state as its check mark.
      item.enable(!visible);
      break;
    case hide:
      item.check(false);
      item.enable(visible);
      break;
    default:
      item.enable(true);
      item.check(visible);
      break;
  }
}

bool command_layer_t::execute(cmd::item_t& item, viewer_t* viewer) {
  if (selector == all) {
    layer_list_t layers;
    viewer->get_layer_names(layers);
    // The action is applied to each layer by itself, so toggling swaps visible and hidden layers
    // and does not bring them all to one state.
    for (const auto& [name, visible] : layers) viewer->set_layer_visibility(name, mode_of(action));
    return true;
  }
  if (selector == listed) {
    for (const std::string& name : names_in(item.get_arg("show", ""))) viewer->set_layer_visibility(name, layer_manager_t::show);
    // Hiding comes second, so a layer named in both lists ends up hidden.
    for (const std::string& name : names_in(item.get_arg("hide", ""))) viewer->set_layer_visibility(name, layer_manager_t::hide);
    return true;
  }
  const std::string name = layer_name(item, viewer);
  if (name.empty()) return false;
  viewer->set_layer_visibility(name, mode_of(action));
  return true;
}

void command_layer_region_t::update(cmd::item_t& item, viewer_t* viewer) {
  auto* region = dynamic_cast<cmd::menu_region_t*>(&item);
  if (!region) return;
  // Each update builds the region anew; without this the entries would pile up.
  region->clear();
  layer_list_t layers;
  viewer->get_layer_names(layers);
  // The name travels as the argument that layer_name reads for a command selecting by name.
  for (const auto& [name, visible] : layers) region->add_item("", "", "toggle_layer_by_name", {{"name", name}});
}

}  // namespace doc
