/*
 * Keeps which named layers are visible and tells the registered watchers when that changes. A
 * layer comes into being, visible, the first time its name is used, even by a mere query. Watchers
 * enter and leave a global set with their own lifetime, and notifications go out to them through
 * layer_watcher_t::for_each.
 */
#include "doc/layers.h"

#include <cctype>
#include <map>

namespace doc {

namespace {

// By sequence number: the order in which the watchers were made.
using watcher_set_t = std::map<std::uint64_t, layer_watcher_t*>;

watcher_set_t& watchers() {
  static auto* set = new watcher_set_t;  // outlives watchers destroyed at exit
  return *set;
}

// Numbers are not reused, so alive() cannot take a new watcher at an old address for the one that
// died.
std::uint64_t next_sequence = 0;

bool is_blank(char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; }

}  // namespace

layer_watcher_t::layer_watcher_t() : sequence_(next_sequence++) { watchers()[sequence_] = this; }

layer_watcher_t::~layer_watcher_t() { watchers().erase(sequence_); }

// A copy, so watchers may come and go while a caller walks it.
std::vector<std::pair<std::uint64_t, layer_watcher_t*>> layer_watcher_t::snapshot() {
  return {watchers().begin(), watchers().end()};
}

bool layer_watcher_t::alive(std::uint64_t sequence) { return watchers().count(sequence) != 0; }

layer_manager_t::~layer_manager_t() {
  layer_watcher_t::for_each([this](layer_watcher_t* w) { w->on_manager_destroyed(this); });
}

std::string layer_manager_t::get_layer_name(int n) const {
  if (n < 0 || static_cast<std::size_t>(n) >= layers_.size()) return {};
  return std::next(layers_.begin(), n)->first;
}

bool layer_manager_t::set_layer_visibility(const std::string& name, int mode) {
  // An unknown name is added here, whatever the mode.
  auto [entry, grew] = layers_.try_emplace(name, true);
  bool visible = entry->second;
  switch (mode) {
    case show: visible = true; break;
    case hide: visible = false; break;
    case toggle: visible = !visible; break;
    default: break;
  }
  const bool changed = visible != entry->second;
  if (changed) {
    entry->second = visible;
    layers_changed();
  }
  // A new name is reported even if its visibility did not change, since watchers may list the
  // names.
  if (grew || changed) notify_watchers();
  return visible;
}

bool layer_manager_t::is_any_layer_visible(const std::string& layers) {
  // An object naming no layer is visible, whereas a text of blanks alone names none and gives
  // false.
  if (layers.empty()) return true;
  bool any = false;
  std::size_t i = 0;
  while (i < layers.size()) {
    while (i < layers.size() && is_blank(layers[i])) ++i;
    std::size_t end = i;
    while (end < layers.size() && !is_blank(layers[end])) ++end;
    // Every word is asked, so that each becomes a known layer.
    if (end > i && set_layer_visibility(layers.substr(i, end - i), query)) any = true;
    i = end;
  }
  return any;
}

void layer_manager_t::get_layer_names(layer_list_t& list) const {
  list.assign(layers_.begin(), layers_.end());
}

void layer_manager_t::notify_watchers() {
  layer_watcher_t::for_each([this](layer_watcher_t* w) { w->on_layers_changed(this); });
}

}  // namespace doc
