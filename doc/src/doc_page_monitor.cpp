#include "doc/page_monitor.h"

#include <memory>
#include <map>

#include "doc/defs.h"
#include "odb3/instance.h"

namespace doc {

namespace {

// By sequence number: the order in which the watchers were made.
using watcher_set_t = std::map<std::uint64_t, page_watcher_t*>;

watcher_set_t& watchers() {
  static auto* set = new watcher_set_t;  // outlives watchers destroyed at exit
  return *set;
}

std::uint64_t next_sequence = 0;

}  // namespace

page_watcher_t::page_watcher_t() : sequence_(next_sequence++) { watchers()[sequence_] = this; }

page_watcher_t::~page_watcher_t() { watchers().erase(sequence_); }

void page_watcher_t::notify_all(odb3::instance_t* parent, odb3::instance_t* page) {
  // A watcher may come or go while the others are told.
  const watcher_set_t targets = watchers();
  for (const auto& [sequence, w] : targets)
    if (watchers().count(sequence)) w->page_created(parent, page);
}

void page_created_action_t::execute(odb3::instance_t* page) {
  odb3::instance_t* parent = page->has_member(page_base::parent) ? page->get_instance(page_base::parent) : nullptr;
  page_watcher_t::notify_all(parent, page);
}

page_monitor_t::page_monitor_t(odb3::context_t* context) : odb3::action_monitor_t(context) {
  add_on_create(std::make_unique<page_created_action_t>(), true);
}

}  // namespace doc
