// Class monitors and watches that run function references.
#include "kiv/monitors.h"

#include "fun/event.h"
#include "fun/manager.h"

#include "odb3/context.h"

#include <algorithm>
#include <vector>

// Turns changes in the database into calls of function references. A class monitor runs its
// references for the instances of a whole class, while the watch manager keeps references for
// single instances, keyed by address and checked by serial. Both build a fresh event for each call
// and hand it to fun::execute, where the permission and nesting rules apply.
class_monitor_script_t::class_monitor_script_t(odb3::context_t* context_, const std::string& on_create,
                                               const std::string& on_destroy)
    : class_monitor_script_base_t(on_create, on_destroy), context(context_) {}

void class_monitor_script_t::run(const std::string& reference, odb3::instance_t* instance,
                                 const std::string& argument) {
  fun::event_t event;
  event.context = context;
  event.instance = instance;
  event.argument = argument;
  fun::execute(reference, event);
}

void class_monitor_script_t::instance_inserted(odb3::instance_t* instance) {
  if (!on_create.empty()) run(on_create, instance, {});
}

void class_monitor_script_t::instance_removed(odb3::instance_t* instance) {
  if (!on_destroy.empty()) run(on_destroy, instance, {});
}

// Only members with an entry in on_change cause a call. The member's name travels as the argument;
// the old and new values are not passed on.
void class_monitor_script_t::instance_changed(odb3::instance_t* instance, const std::string& member,
                                              const odb3::value_t&, const odb3::value_t&, std::uint32_t) {
  const auto found = on_change.find(member);
  if (found != on_change.end()) run(found->second, instance, member);
}

watch_manager2_t& watch_manager2_t::get() {
  static watch_manager2_t* manager = new watch_manager2_t(odb3::get_context());  // never destroyed
  return *manager;
}

// An address can be used again for a new instance after the old one is freed. A differing serial
// shows this, and the stale entry is dropped so that the new instance does not inherit its
// watches.
watch_manager2_t::watches_t* watch_manager2_t::find(odb3::instance_t* instance) {
  const auto found = watches_.find(instance);
  if (found == watches_.end()) return nullptr;
  if (found->second.serial == instance->serial) return &found->second;
  watches_.erase(found);
  return nullptr;
}

// Watching again adds to what is there: the same reference with x and later with y runs for
// either. Removal references sit in a list instead, so one given twice runs twice.
void watch_manager2_t::watch(odb3::instance_t* instance, const std::list<std::string>& members,
                             const std::string& reference) {
  begin_watch(instance);
  watches_t* w = find(instance);
  if (!w) {
    w = &watches_[instance];
    w->serial = instance->serial;
  }
  if (members.empty())
    w->removal.push_back(reference);
  else
    w->members[reference].insert(members.begin(), members.end());
}

void watch_manager2_t::unwatch(odb3::instance_t* instance) {
  watches_.erase(instance);
  end_watch(instance);
}

bool watch_manager2_t::is_watched(odb3::instance_t* instance) { return find(instance) != nullptr; }

void watch_manager2_t::update(odb3::instance_t* instance, const std::set<std::string>& members) {
  watches_t* w = find(instance);
  if (!w) return;
  // Chosen before any runs: a reference may watch or unwatch while it runs.
  std::vector<std::string> due;
  for (const auto& [reference, names] : w->members) {
    // One shared name is enough. A reference watching x and y, told of changes to y and z, is
    // called once.
    const bool meets = std::any_of(names.begin(), names.end(), [&](const std::string& n) { return members.count(n) != 0; });
    if (meets) due.push_back(reference);
  }
  for (const std::string& reference : due) notify(instance, reference);
}

// The references run while the entry still exists, from a copy of the list, as one of them may
// call unwatch and erase it. The final unwatch also drops any watch added during these calls.
void watch_manager2_t::instance_removed(odb3::instance_t* instance) {
  std::list<std::string> due;
  if (watches_t* w = find(instance)) due = w->removal;
  for (const std::string& reference : due) notify(instance, reference);
  unwatch(instance);
}

void watch_manager2_t::notify(odb3::instance_t* instance, const std::string& reference) {
  odb3::context_t* context = odb3::get_context();
  fun::event_t event;
  event.context = context;
  event.page = context->root;
  event.instance = instance;
  fun::execute(reference, event);
}
