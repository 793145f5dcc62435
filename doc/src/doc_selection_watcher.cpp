#include "doc/selection_watcher.h"

#include <map>

namespace doc {

namespace {

// By sequence number: the order in which the watchers were made.
using watcher_set_t = std::map<std::uint64_t, selection_watcher_t*>;

watcher_set_t& watchers() {
  static auto* set = new watcher_set_t;  // outlives watchers destroyed at exit
  return *set;
}

std::uint64_t next_sequence = 0;

}  // namespace

selection_watcher_t::selection_watcher_t() : sequence_(next_sequence++) { watchers()[sequence_] = this; }

selection_watcher_t::~selection_watcher_t() { watchers().erase(sequence_); }

void selection_watcher_t::notify_all(selection_provider_t* provider) {
  const watcher_set_t targets = watchers();
  for (const auto& [sequence, w] : targets)
    if (watchers().count(sequence)) w->selection_changed(provider);
}

}  // namespace doc
