// Class monitors and watches that run function references.
#include "kiv/monitors.h"

#include "fun/event.h"
#include "fun/manager.h"

#include "odb3/context.h"

#include <algorithm>
#include <vector>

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

void class_monitor_script_t::instance_changed(odb3::instance_t* instance, const std::string& member,
                                              const odb3::value_t&, const odb3::value_t&, std::uint32_t) {
  const auto found = on_change.find(member);
  if (found != on_change.end()) run(found->second, instance, member);
}

watch_manager2_t& watch_manager2_t::get() {
  static watch_manager2_t* manager = new watch_manager2_t(odb3::get_context());  // never destroyed
  return *manager;
}

void watch_manager2_t::watch(odb3::instance_t* instance, const std::list<std::string>& members,
                             const std::string& reference) {
  begin_watch(instance);
  if (members.empty())
    removal_watches_[instance].push_back(reference);
  else
    member_watches_[instance][reference].insert(members.begin(), members.end());
}

void watch_manager2_t::unwatch(odb3::instance_t* instance) {
  member_watches_.erase(instance);
  removal_watches_.erase(instance);
  end_watch(instance);
}

bool watch_manager2_t::is_watched(odb3::instance_t* instance) const {
  return member_watches_.count(instance) || removal_watches_.count(instance);
}

void watch_manager2_t::update(odb3::instance_t* instance, const std::set<std::string>& members) {
  const auto found = member_watches_.find(instance);
  if (found == member_watches_.end()) return;
  // Chosen before any runs: a reference may watch or unwatch while it runs.
  std::vector<std::string> due;
  for (const auto& [reference, names] : found->second) {
    const bool meets = std::any_of(names.begin(), names.end(), [&](const std::string& n) { return members.count(n) != 0; });
    if (meets) due.push_back(reference);
  }
  for (const std::string& reference : due) notify(instance, reference);
}

void watch_manager2_t::instance_removed(odb3::instance_t* instance) {
  std::list<std::string> due;
  if (const auto found = removal_watches_.find(instance); found != removal_watches_.end()) due = found->second;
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
