// Operations and the undo history, and the reference graph behind the removal cascade.
#pragma once

#include <cstdint>
#include <deque>
#include <list>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <ox/block_pool.h>

#include "odb3/class.h"
#include "odb3/instance.h"
#include "odb3/monitor.h"
#include "odb3/value.h"

namespace odb3 {

template <class T>
class member_mgr_t;

// One recorded change of an operation, kept by value in it, two to a cache line: undo and redo
// walk every record of an operation, so their speed is the records' size. A change names its
// member by the member's manager and holds the old value as its type code and datum, a text in a
// block of its own; an insertion notes whether the instance entered the document for the first
// time; a removal holds the removed instance, and when the record is destroyed still holding it
// and nothing else holds it, the instance is freed.
class sub_op_t {
public:
  enum class kind_t : std::uint8_t { changed, inserted, removed };

  // A change of a member from `old_value`, named by its manager.
  sub_op_t(instance_t* instance_, member_mgr_abc* member, const value_t& old_value) : instance(instance_), manager_(member) {
    keep(old_value);
  }
  // A change of a member that its class does not know, named by a name the operation keeps.
  sub_op_t(instance_t* instance_, const std::string* foreign_name, const value_t& old_value)
      : instance(instance_), foreign_name_(foreign_name), by_name_(true) {
    keep(old_value);
  }
  // An insertion or a removal; a removal holds the instance from here on.
  sub_op_t(kind_t kind, instance_t* instance);

  sub_op_t(sub_op_t&& other) noexcept;
  sub_op_t& operator=(sub_op_t&& other) noexcept;
  sub_op_t(const sub_op_t&) = delete;
  sub_op_t& operator=(const sub_op_t&) = delete;
  ~sub_op_t() {
    discard();
    drop_value();
  }

  // Applies the inverse of the change, through the class, so every class monitor hears of it.
  void revert();
  // Lets go of a held removal (freeing the instance as above) without reverting anything.
  void discard() noexcept;

  // changed: the member's manager, null when its class lacks it; and the member's name.
  member_mgr_abc* member() const { return by_name_ ? nullptr : manager_; }
  const std::string& member_name() const { return by_name_ ? *foreign_name_ : manager_->name; }

  // changed: the old value.
  value_t old_value() const;
  // The old value without copying a text: the record's own, or the datum unpacked into `scratch`.
  const value_t& old_value_view(value_t& scratch) const;
  // Trades the old value with the member's datum in `block`, as member_mgr_abc::exchange does.
  member_mgr_abc::exchange_t exchange(member_mgr_abc* manager, std::byte* block);
  // The same through a manager of a known type, without a virtual call.
  template <class T>
  member_mgr_abc::exchange_t trade(member_mgr_t<T>* manager, std::byte* block);

  instance_t* instance;  // cleared by revert

private:
  void take_member(const sub_op_t& other);
  // Takes a value into a record that holds no text.
  void keep(const value_t& value);
  void drop_value() noexcept;
  template <class T>
  auto& held();

  union {
    member_mgr_abc* manager_ = nullptr;
    const std::string* foreign_name_;
  };
  // The old value's datum as a value_t holds it; a text lives in `text`.
  union datum_u {
    std::int32_t i;
    float f;
    double d;
    instance_t* p;
    unsigned char b;
    value_t* text;
  } datum_{};
  std::int32_t type_ = type_void;

public:
  kind_t kind = kind_t::changed;
  bool first_insert = false;  // inserted: the instance entered the document for the first time

private:
  bool by_name_ = false;  // changed: named by foreign_name_
};

static_assert(sizeof(sub_op_t) <= 32, "two undo records fill a cache line");

class op_t {
public:
  explicit op_t(const std::string& description_) : description(description_) {}
  ~op_t();  // destroys the sub-operations oldest first, without reverting them
  op_t(const op_t&) = delete;
  op_t& operator=(const op_t&) = delete;

  // Reverts and destroys the sub-operations newest first.
  void roll_back();
  // The name of a member that was reported by a name its class does not know; kept for revert.
  const std::string* keep_name(const std::string& name);

  // The newest and the oldest record, and taking the newest out.
  sub_op_t& newest() { return newest_first ? sub_ops.front() : sub_ops.back(); }
  void pop_newest() {
    if (newest_first)
      sub_ops.pop_front();
    else
      sub_ops.pop_back();
  }
  // The record taken `k`-th when taking newest first.
  sub_op_t& nth_newest(std::size_t k) { return newest_first ? sub_ops[k] : sub_ops[sub_ops.size() - 1 - k]; }

  std::string description;
  // In blocks: an undo frees the blocks of the operation it reverts as the redo operation fills
  // new ones, so the records move over without the heap growing.
  std::deque<sub_op_t, ox::pool_allocator_t<sub_op_t>> sub_ops;
  // Records lie oldest first as recorded; an operation that undo or redo turned over in place
  // (see undo_manager_t::roll_back) holds them newest first. Only a closed operation is turned.
  bool newest_first = false;
  std::deque<std::string> foreign_names;
};

class watch_manager_t;

class undo_manager_t : public handles_instance_change_notifications_t {
public:
  undo_manager_t() = default;
  // The watch manager of the same context, told directly of the changes that undo and redo turn
  // without notifying the class, as the class would tell it.
  void set_watch_manager(watch_manager_t* watch) { watch_ = watch; }
  ~undo_manager_t() override;

  void instance_inserted(instance_t* instance) override;
  void instance_removed(instance_t* instance) override;
  void instance_changed(instance_t* instance, const std::string& member, const value_t& old_value,
                        const value_t& new_value, std::uint32_t flags) override;
  void instance_member_changed(instance_t* instance, member_mgr_abc* manager, const std::string& member,
                               const value_t& old_value, const value_t& new_value, std::uint32_t flags) override;
  bool never_acts_on(const member_mgr_abc* manager) const override;  // a member without undo
  bool passes_untracked_by() const override { return true; }
  void dump(text_lines_t& lines) override;

  void begin_operation(const std::string& description);
  void commit_operation();
  // Rolls the open operation back; instances it inserted that nothing else holds are returned
  // in `orphans` for the caller to free once the observers have heard of the rollback.
  void abort_operation(instance_set_t* orphans = nullptr);
  // Undo first aborts an open operation; its orphans are returned as by abort_operation.
  void undo(instance_set_t* orphans = nullptr);
  void redo();
  void flush();
  bool can_undo() const { return !undo_list.empty(); }
  bool can_redo() const { return !redo_list.empty(); }
  std::string get_undo_description() const;
  std::string get_redo_description() const;
  std::int32_t get_count() const { return count; }
  void set_count(std::int32_t c) { count = c; }
  std::int32_t get_limit() const { return static_cast<std::int32_t>(limit); }
  void set_limit(std::int32_t l) { limit = static_cast<std::uint32_t>(l); }

  std::unique_ptr<op_t> open_op;
  std::deque<std::unique_ptr<op_t>> undo_list;
  std::deque<std::unique_ptr<op_t>> redo_list;
  std::int32_t count = 0;
  std::uint32_t limit = 100;

private:
  // Which monitors a change of one member of one class reaches, found once for a run of records.
  struct change_route_t {
    const class_t* cls = nullptr;
    const member_mgr_abc* member = nullptr;
    // The monitors other than this manager that act on the change, in the order the class
    // notifies them.
    std::vector<handles_instance_change_notifications_t*> listeners;
    bool watched = false;      // the watch manager hears of it (told directly, not a listener)
    bool exchanged = false;    // the change may be reverted by trading values with the member
    bool quiet = false;        // ... and no listener acts on it
    bool only_hear = false;    // ... or the listeners only hear of it (hears_changes_only)
    bool every_store = false;  // an equal value is reported too
    bool kept = false;         // the turned record is the one this manager keeps
    bool turns = false;        // kept, and quiet or only heard: a changed value is turned
    // The member's own datum type, when its manager is a plain member_mgr_t of it and nothing
    // but the watch manager hears of the change: such a run is turned by turn_run.
    enum class datum_t : std::uint8_t { other, int32, float32, float64, text, reference, boolean } datum = datum_t::other;
  };
  enum class quiet_t : std::uint8_t { not_quiet, turned, dropped, notified };

  // Replays the last operation of `from` backwards into a new operation appended to `to`.
  void replay(std::deque<std::unique_ptr<op_t>>& from, std::deque<std::unique_ptr<op_t>>& to);
  // Rolls an operation back newest first, as op_t::roll_back, recording the inverse into open_op;
  // true when `op` was turned over in place instead and now is the inverse itself.
  bool roll_back(op_t& op);
  // Reverts a change by trading the old value into the member, which leaves the record holding
  // the inverse change. When no monitor but this manager acts on it, or those that do only hear
  // of it (told here directly), the record is turned, or holds nothing to record (dropped). With
  // `notify`, a change that other monitors act on is reported to the class's monitors as the
  // class reports a change, and this manager takes the record into open_op where it hears of it
  // (notified). not_quiet, with nothing done, when the change must be reverted through the class.
  quiet_t revert_quietly(sub_op_t& s, change_route_t& route, bool notify);
  void find_route(const class_t* cls, const member_mgr_abc* member, change_route_t& route) const;
  // Turns records from `s` on while each is a change on `route` that the member of type T trades
  // for a different value; stops at the first that is not, leaving it to the general path.
  template <class T, class It>
  void turn_run(It& s, It end, const change_route_t& route, std::size_t& turned);
  void tell_listeners(const change_route_t& route, sub_op_t& s);
  void listeners_find(const class_t* cls, const member_mgr_abc* member, change_route_t& route, int& heard) const;

  // The old value of the record being reverted by revert_quietly while the monitors hear of it,
  // and the place in open_op that this manager kept for it.
  static constexpr std::size_t no_slot = ~std::size_t(0);
  watch_manager_t* watch_ = nullptr;
  const value_t* reverting_ = nullptr;
  std::size_t reverting_slot_ = no_slot;
};

// A temporary graph over the live instances and their non-shared references. Null is a node too.
class reference_graph_t {
public:
  struct node_t {
    instance_t* instance = nullptr;
    std::vector<node_t*> targets;
    std::vector<node_t*> referrers;
    std::uint32_t incoming = 0;
    bool seed = false;
    bool marked = false;
    bool queued = false;
  };

  node_t* node(instance_t* instance);
  void add_edge(instance_t* from, instance_t* to);
  void seed(instance_t* instance);
  // Marks nodes from the seeds: a node is marked when any target (or, with all_targets, every
  // target) is marked.
  void propagate(bool all_targets);
  // Marked instances (null left out) in creation order.
  instance_list_t marked_instances() const;

  std::map<instance_t*, node_t> nodes;  // by address: a target may be any pointer a member holds
  std::deque<node_t*> queue;
};

}  // namespace odb3
