// Scripts that the object database calls back: class monitors that run references when instances
// of a class are created, removed or changed, and the watch manager that runs references when
// watched members of one instance change or the instance is removed. GUI thread only.
#pragma once

#include "odb3/instance.h"
#include "odb3/monitor.h"

#include <cstdint>
#include <list>
#include <map>
#include <set>
#include <string>

namespace odb3 {
class context_t;
}

// Runs its references with a fresh event on the monitor's context and the instance concerned;
// a change event carries the member name as its argument. The outcome is ignored.
class class_monitor_script_t : public odb3::class_monitor_script_base_t {
public:
  class_monitor_script_t(odb3::context_t* context, const std::string& on_create, const std::string& on_destroy);

  void instance_inserted(odb3::instance_t* instance) override;
  void instance_removed(odb3::instance_t* instance) override;
  void instance_changed(odb3::instance_t* instance, const std::string& member, const odb3::value_t& old_value,
                        const odb3::value_t& new_value, std::uint32_t flags) override;

  odb3::context_t* context;

private:
  void run(const std::string& reference, odb3::instance_t* instance, const std::string& argument);
};

class watch_manager2_base_t : public odb3::instance_observer_t {
public:
  using odb3::instance_observer_t::instance_observer_t;
  virtual void notify(odb3::instance_t* instance, const std::string& reference) = 0;
};

// The one watch manager, bound to the application's document.
class watch_manager2_t : public watch_manager2_base_t {
public:
  // Created on first use, never destroyed.
  static watch_manager2_t& get();

  // With member names: a member watch for them; without: a removal watch.
  void watch(odb3::instance_t* instance, const std::list<std::string>& members, const std::string& reference);
  void unwatch(odb3::instance_t* instance);

  // Each member watch whose names meet the changed ones runs once, in reference order.
  void update(odb3::instance_t* instance, const std::set<std::string>& members) override;
  // Runs the removal watches in the order they were added, then forgets every watch of the instance.
  void instance_removed(odb3::instance_t* instance) override;
  // A fresh event on the application's document, its root as page and the instance.
  void notify(odb3::instance_t* instance, const std::string& reference) override;

  bool is_watched(odb3::instance_t* instance);

private:
  explicit watch_manager2_t(odb3::context_t* context) : watch_manager2_base_t(context) {}

  struct watches_t {
    std::uint32_t serial = 0;  // of the instance the watches were made for
    std::map<std::string, std::set<std::string>> members;  // reference -> member names
    std::list<std::string> removal;
  };
  // The watches of the instance; entries left by a freed instance at the same address are dropped.
  watches_t* find(odb3::instance_t* instance);

  // Keyed by address: an entry is looked up per instance and never walked across instances.
  std::map<odb3::instance_t*, watches_t> watches_;
};
