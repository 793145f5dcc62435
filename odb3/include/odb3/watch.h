// The watch manager collects insertions, removals and member changes as they happen and delivers
// them to the observers in one dispatch after each operation.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>

#include "odb3/instance.h"
#include "odb3/monitor.h"

namespace odb3 {

class watch_manager_body_t {
public:
  // Observers are called in the order they were created, the same in every run.
  using observer_set_t = std::set<instance_observer_t*, observer_order_t>;

  // Instances are taken in creation order, so observers hear of them in the same order every run.
  std::map<instance_t*, observer_set_t, instance_order_t> watchers;
  std::map<instance_t*, std::set<std::string>, instance_order_t> updates;
  observer_set_t insert_watchers;
  instance_set_t inserted;
  instance_set_t removed;
  bool dispatching = false;
  // Observers destroyed while a dispatch runs; they are never called again in that dispatch.
  // Ordered by address: its members are no longer alive to be asked their creation number.
  std::set<instance_observer_t*> destroyed;
};

class watch_manager_t : public handles_instance_change_notifications_t {
public:
  watch_manager_t() : body(std::make_unique<watch_manager_body_t>()) {}

  void instance_inserted(instance_t* instance) override;
  void instance_removed(instance_t* instance) override;
  void instance_changed(instance_t* instance, const std::string& member, const value_t& old_value,
                        const value_t& new_value, std::uint32_t flags) override;
  void instance_member_changed(instance_t* instance, member_mgr_abc*, const std::string& member,
                               const value_t& old_value, const value_t& new_value, std::uint32_t flags) override {
    watch_manager_t::instance_changed(instance, member, old_value, new_value, flags);
  }
  // Changes are kept only for watched instances.
  bool ignores_changes_of(const member_mgr_abc* manager) const override;
  void dump(text_lines_t& lines) override;

  void begin_watch(instance_t* instance, instance_observer_t* observer, bool also_observer);
  void end_watch(instance_t* instance, instance_observer_t* observer, bool also_observer);
  void watch_inserts(instance_observer_t* observer, bool on);
  void clear_updates();
  void dispatch_updates();

  // Called by an observer's destructor after it has ended its watches.
  void observer_destroyed(instance_observer_t* observer);
  // Forgets everything collected about an instance that is about to be freed.
  void forget_instance(instance_t* instance);

  std::unique_ptr<watch_manager_body_t> body;

private:
  void deliver();
  bool alive(instance_observer_t* observer) const { return body->destroyed.count(observer) == 0; }
};

}  // namespace odb3
