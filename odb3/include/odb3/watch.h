// The watch manager collects insertions, removals and member changes as they happen and delivers
// them to the observers in one dispatch after each operation.
#pragma once

#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <unordered_map>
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
  // costs no look-up); the dispatch groups them by instance. 16 bytes: the member's name by its
  // number in `names`, so that a large undo writes and reads a third less log.
  struct change_t {
    instance_t* instance;
    std::uint32_t serial;
    std::uint16_t observer;  // the instance's sole_observer when it was logged
    std::uint16_t name;      // delivered, a number into names, or wide
  };
  // The log: changes in one array, appended one by one or written in place by a run of the undo
  // history (room, then added), as a vector cannot be written past its end.
  class change_log_t {
  public:
    std::size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }
    bool full() const { return size_ == capacity_; }
    change_t& operator[](std::size_t at) { return data_[at]; }
    const change_t& operator[](std::size_t at) const { return data_[at]; }
    const change_t& back() const { return data_[size_ - 1]; }
    void clear() { size_ = 0; }
    void push_back(const change_t& change) { data_[size_++] = change; }  // into room at hand
    // The end of the log, with room for at least `count` more changes after it.
    change_t* room(std::size_t count);
    // `count` changes were written at the end that room gave.
    void added(std::size_t count) { size_ += count; }

  private:
    std::unique_ptr<change_t[]> data_;
    std::size_t size_ = 0, capacity_ = 0;
  };

  static constexpr std::uint16_t delivered = 0;
  // The numbers ran out: the name is in wide_names under the change's place in the log.
  static constexpr std::uint16_t wide = 0xFFFF;
  // The name of the change at `at` in the log, which is not delivered.
  const std::string& name_of(std::size_t at) const {
    const std::uint16_t n = changes[at].name;
    return n == wide ? *wide_names.find(at)->second : *names[n];
  }

  // The observers of each watched instance.
  detail::pointer_map_T<instance_t, observer_list_t> watchers;
  std::size_t watched = 0;  // instances with observers
  change_log_t changes;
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
  // The names the log's changes name, by number (0 is delivered), each once; the one numbered
  // last is compared inline, as changes mostly come in runs of one member.
  std::vector<const std::string*> names{nullptr};
  detail::pointer_map_T<const std::string, std::uint16_t> name_numbers;
  const std::string* last_name = nullptr;
  std::uint16_t last_number = delivered;
  std::unordered_map<std::size_t, const std::string*> wide_names;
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
  bool never_acts_on(const member_mgr_abc* manager) const override;  // a member it is not to watch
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
    watch_manager_body_t::change_log_t& log = b.changes;
    if (log.full()) grow_log();
    if (log.full()) __builtin_unreachable();
    const std::uint32_t serial = instance->serial;
    if (!log.empty()) {
      const std::uint32_t before = log.back().serial;
      b.rising = b.rising && before <= serial;
      b.falling = b.falling && before >= serial;
    }
    const std::uint16_t number = name == b.last_name ? b.last_number : name_number(name);
    log.push_back({instance, serial, instance->sole_observer, number});
  }

  // Changes of one member logged one after another by the undo history, written straight into
  // the log: what the log keeps of its order is kept here meanwhile, in registers, and written
  // back when the run ends.
  class run_log_t {
  public:
    run_log_t(watch_manager_t* watch, const std::string* name);
    ~run_log_t() { close(); }
    run_log_t(const run_log_t&) = delete;
    run_log_t& operator=(const run_log_t&) = delete;
    [[gnu::always_inline]] void log(instance_t* instance) {
      if (at_ == end_) more();
      const std::uint32_t serial = instance->serial;
      rising_ = rising_ & (low_ <= serial);
      falling_ = falling_ & (high_ >= serial);
      low_ = high_ = serial;
      *at_++ = {instance, serial, instance->sole_observer, number_};
      if (number_ == watch_manager_body_t::wide) note_wide();
    }

  private:
    void close();
    [[gnu::noinline]] void more();
    [[gnu::noinline]] void note_wide();
    watch_manager_t* watch_;
    const std::string* name_;
    watch_manager_body_t::change_t* start_ = nullptr;
    watch_manager_body_t::change_t* at_ = nullptr;
    watch_manager_body_t::change_t* end_ = nullptr;
    std::uint32_t low_ = 0, high_ = UINT32_MAX;
    std::uint16_t number_ = watch_manager_body_t::delivered;
    bool rising_ = true, falling_ = true;
  };

  std::unique_ptr<watch_manager_body_t> body;

private:
  const std::string* reported_name(const std::string& member);
  [[gnu::noinline]] void grow_log();
  // The number of a name for the next change logged, given on its first use in the log.
  [[gnu::noinline]] std::uint16_t name_number(const std::string* name);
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
