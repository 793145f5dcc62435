// The watch manager collects insertions, removals and member changes as they happen and delivers
// them to the observers in one dispatch after each operation.
#pragma once

#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "odb3/instance.h"
#include "odb3/monitor.h"
#include "odb3/pointer_map.h"

namespace odb3 {

class watch_manager_body_t {
public:
  // Observers are called in the order they were created, the same in every run.
  using observer_set_t = std::set<instance_observer_t*, observer_order_t>;
  // The observers of one instance in creation order: the first inline, so that the watch entry
  // of an instance with one observer is all a delivery reads; any others in a vector.
  class observer_list_t {
  public:
    bool empty() const { return !first_; }
    std::size_t size() const { return first_ ? 1 + (more_ ? more_->size() : 0) : 0; }
    instance_observer_t* front() const { return first_; }
    const std::vector<instance_observer_t*>* more() const { return more_.get(); }
    bool contains(instance_observer_t* observer) const;
    // False when it was there already.
    bool insert(instance_observer_t* observer);
    // False when it was not there.
    bool erase(instance_observer_t* observer);

  private:
    instance_observer_t* first_ = nullptr;
    std::unique_ptr<std::vector<instance_observer_t*>> more_;
  };

  // A change of a watched instance, logged as it happens (instance_t::watched tells, so a change
  // costs no look-up); the dispatch groups them by instance.
  struct change_t {
    instance_t* instance;
    const std::string* member;
    std::uint32_t serial;
    std::uint16_t observer;  // the instance's sole_observer when it was logged
  };

  // The observers of each watched instance.
  detail::pointer_map_T<instance_t, observer_list_t> watchers;
  std::size_t watched = 0;  // instances with observers
  std::vector<change_t> changes;
  // Whether the log's serials never fall, and never rise, from one entry to the next: kept as
  // changes are logged, so that a dispatch knows the log's order without a pass over it.
  bool rising = true;
  bool falling = true;
  // The log's entries from here on were logged since the last change of who watches what, so
  // the observer each names is still the one of its instance.
  std::size_t fresh_from = 0;
  // Observers by their number (instance_t::sole_observer); numbers of destroyed ones are reused.
  std::vector<instance_observer_t*> numbered{nullptr};
  std::vector<std::uint16_t> free_numbers;
  // Instances whose changes logged so far were dropped (removed or forgotten): the log's size then.
  detail::pointer_map_T<instance_t, std::size_t> dropped;
  // Names of members reported by name only, kept for the log.
  std::set<std::string> reported_names;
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
  void instance_member_changed(instance_t* instance, member_mgr_abc* manager, const std::string& member,
                               const value_t& old_value, const value_t& new_value, std::uint32_t flags) override;
  // Changes are kept only for watched instances.
  bool ignores_changes_of(const member_mgr_abc* manager) const override;
  bool hears_changes_only() const override { return true; }  // logs them for the dispatch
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
  // How many observers watch the instance.
  std::size_t observer_count(instance_t* instance) const;

  // Logs a change of an instance if it is watched, as hearing of it does; for the undo history,
  // which tells this manager directly. `stable` when the name outlives the dispatch.
  void log_change(instance_t* instance, const std::string& member, bool stable) {
    if (instance->watched) log_watched(instance, stable ? &member : reported_name(member));
  }
  // The same for an instance known to be watched, with a name that outlives the dispatch; inline
  // in the undo history's loops. Growing the log is a call of its own, so that a change logged
  // into room at hand saves no registers for it.
  [[gnu::always_inline]] void log_watched(instance_t* instance, const std::string* name) {
    watch_manager_body_t& b = *body;
    std::vector<watch_manager_body_t::change_t>& log = b.changes;
    if (log.size() == log.capacity()) grow_log();
    if (log.size() == log.capacity()) __builtin_unreachable();
    const std::uint32_t serial = instance->serial;
    if (!log.empty()) {
      const std::uint32_t before = log.back().serial;
      b.rising = b.rising && before <= serial;
      b.falling = b.falling && before >= serial;
    }
    log.push_back({instance, name, serial, instance->sole_observer});
  }

  std::unique_ptr<watch_manager_body_t> body;

private:
  const std::string* reported_name(const std::string& member);
  [[gnu::noinline]] void grow_log();
  // Who watches what changed: the observers logged with the changes so far are stale.
  void watches_edited() { body->fresh_from = body->changes.size(); }
  // The observer's number, given on first use; 0 when none is left.
  std::uint16_t number_of(instance_observer_t* observer);
  // Keeps instance_t::sole_observer as the instance's observers are.
  void set_sole_observer(instance_t* instance, const watch_manager_body_t::observer_list_t& observers);
  void deliver();
  void deliver_updates();
  // Drops the changes logged so far for the instance.
  void drop_changes(instance_t* instance);
  // The instance's watch entry is gone: it is watched no more.
  void unwatched(instance_t* instance);
  bool alive(instance_observer_t* observer) const {
    return body->destroyed.empty() || body->destroyed.count(observer) == 0;
  }
  // The observer is alive and still watches the instance.
  bool watching(instance_t* instance, instance_observer_t* observer) const;
};

}  // namespace odb3
