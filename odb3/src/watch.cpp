#include "odb3/watch.h"

#include <exception>

#include "odb3/class.h"
#include "odb3/log.h"

namespace odb3 {
namespace {

const char* const prefix = "exception instance odb3::watch_manager_body_t::dispatch_updates";

// Runs one observer call; a failure is logged as one line and the dispatch goes on.
template <class F>
void guarded(const char* call, F&& f) {
  try {
    f();
  } catch (const std::exception& e) {
    log_line(std::string(prefix) + " calling observer->" + call + " - " + e.what());
  } catch (...) {
    log_line(std::string(prefix) + " calling observer->" + call + " - unknown");
  }
}

}  // namespace

void watch_manager_t::instance_inserted(instance_t* instance) {
  body->inserted.insert(instance);
  body->removed.erase(instance);
}

void watch_manager_t::instance_removed(instance_t* instance) {
  body->removed.insert(instance);
  body->inserted.erase(instance);
}

void watch_manager_t::instance_changed(instance_t* instance, const std::string& member, const value_t&,
                                       const value_t&, std::uint32_t flags) {
  if (flags & flag_no_watch) return;
  if (body->watchers.count(instance)) body->updates[instance].insert(member);
}

bool watch_manager_t::ignores_changes_of(const member_mgr_abc* manager) const {
  return (manager->flags & flag_no_watch) || body->watchers.empty();
}

void watch_manager_t::dump(text_lines_t& lines) { lines.push_back("watch_manager_t"); }

void watch_manager_t::begin_watch(instance_t* instance, instance_observer_t* observer, bool also_observer) {
  body->destroyed.erase(observer);  // a new observer may live where a destroyed one did
  if (body->watchers[instance].insert(observer).second && also_observer) observer->watched.insert(instance);
}

void watch_manager_t::end_watch(instance_t* instance, instance_observer_t* observer, bool also_observer) {
  auto entry = body->watchers.find(instance);
  if (entry == body->watchers.end()) return;
  const bool was_there = entry->second.erase(observer) != 0;
  if (entry->second.empty()) body->watchers.erase(entry);
  if (was_there && also_observer) observer->watched.erase(instance);
}

void watch_manager_t::watch_inserts(instance_observer_t* observer, bool on) {
  if (on) {
    body->destroyed.erase(observer);
    body->insert_watchers.insert(observer);
  } else {
    body->insert_watchers.erase(observer);
  }
}

void watch_manager_t::clear_updates() { body->updates.clear(); }

void watch_manager_t::observer_destroyed(instance_observer_t* observer) {
  if (body->dispatching) body->destroyed.insert(observer);
}

void watch_manager_t::forget_instance(instance_t* instance) {
  body->inserted.erase(instance);
  body->removed.erase(instance);
  body->updates.erase(instance);
  auto entry = body->watchers.find(instance);
  if (entry == body->watchers.end()) return;
  for (instance_observer_t* o : entry->second)
    if (alive(o)) o->watched.erase(instance);
  body->watchers.erase(entry);
}

void watch_manager_t::dispatch_updates() {
  if (body->dispatching) {
    log_line("odb3::watch_manager_body_t::dispatch_updates - blocking reentrancy");
    return;
  }
  body->dispatching = true;
  try {
    deliver();
  } catch (const std::exception& e) {
    log_line(std::string(prefix) + " - " + e.what());
  } catch (...) {
    log_line(std::string(prefix) + " - unknown");
  }
  body->dispatching = false;
  body->destroyed.clear();
}

// Observers are called from copies of their sets; before each call the observer is checked
// against the live state, so one destroyed or unsubscribed meanwhile is not called.
void watch_manager_t::deliver() {
  watch_manager_body_t& b = *body;

  while (!b.removed.empty()) {
    instance_t* instance = *b.removed.begin();
    b.removed.erase(b.removed.begin());
    b.updates.erase(instance);
    auto entry = b.watchers.find(instance);
    if (entry == b.watchers.end()) continue;
    const watch_manager_body_t::observer_set_t observers = std::move(entry->second);
    b.watchers.erase(entry);
    for (instance_observer_t* o : observers) {
      if (!alive(o)) continue;
      guarded("end_watch", [&] { o->watched.erase(instance); });
      if (!alive(o)) continue;
      guarded("instance_removed", [&] { o->instance_removed(instance); });
    }
  }

  while (!b.inserted.empty()) {
    instance_set_t batch;
    batch.swap(b.inserted);
    for (instance_t* instance : batch) {
      if (auto entry = b.watchers.find(instance); entry != b.watchers.end()) {
        const watch_manager_body_t::observer_set_t observers = entry->second;
        for (instance_observer_t* o : observers) {
          auto now = b.watchers.find(instance);
          if (!alive(o) || now == b.watchers.end() || !now->second.count(o)) continue;
          guarded("instance_inserted", [&] { o->instance_inserted(instance); });
        }
      }
      const watch_manager_body_t::observer_set_t subscribers = b.insert_watchers;
      for (instance_observer_t* o : subscribers) {
        if (!alive(o) || !b.insert_watchers.count(o)) continue;
        guarded("instance_inserted", [&] { o->instance_inserted(instance); });
      }
    }
  }

  while (!b.updates.empty()) {
    instance_t* instance = b.updates.begin()->first;
    const std::set<std::string> members = std::move(b.updates.begin()->second);
    b.updates.erase(b.updates.begin());
    auto entry = b.watchers.find(instance);
    if (entry == b.watchers.end()) continue;
    const watch_manager_body_t::observer_set_t observers = entry->second;
    for (instance_observer_t* o : observers) {
      auto now = b.watchers.find(instance);
      if (!alive(o) || now == b.watchers.end() || !now->second.count(o)) continue;
      guarded("update", [&] { o->update(instance, members); });
    }
  }
}

}  // namespace odb3
