// Actions that class monitors queue on insertions, removals and member changes, and the manager
// that runs them when an operation is committed, undone or redone.
#pragma once

#include <cstdint>
#include <limits>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "odb3/monitor.h"

namespace odb3 {

class context_t;
class action_manager_t;

class action_t {
public:
  virtual ~action_t() = default;
  virtual void execute(instance_t* instance) = 0;
  virtual std::string dump() = 0;
};

// Runs a function reference through the context's script hook.
class script_action_t : public action_t {
public:
  script_action_t(const std::string& script_, context_t* context_) : script(script_), context(context_) {}
  void execute(instance_t* instance) override;
  std::string dump() override { return "script_action_t:" + script; }

  std::string script;
  context_t* context;
};

// Runs first, then second. Parts are shared because one action may sit in two slots.
class compound_action_t : public action_t {
public:
  compound_action_t(std::shared_ptr<action_t> first_, std::shared_ptr<action_t> second_)
      : first(std::move(first_)), second(std::move(second_)) {}
  void execute(instance_t* instance) override;
  std::string dump() override { return "compound_action_t(" + first->dump() + ";" + second->dump() + ")"; }

  std::shared_ptr<action_t> first;
  std::shared_ptr<action_t> second;
};

// Turns notifications into queued actions: on_create (or on_load while a document is loaded),
// on_destroy and on_change per member.
class action_monitor_t : public handles_instance_change_notifications_t {
public:
  struct record_t {
    context_t* context;
    action_manager_t* action_manager;
    std::shared_ptr<action_t> on_load;
    std::shared_ptr<action_t> on_create;
    std::shared_ptr<action_t> on_destroy;
    // Changed only through add_on_change, which keeps changed_members and the classes' routes.
    std::map<std::string, std::shared_ptr<action_t>> on_change;
    // The names in on_change with their actions, searched on every change: a few names, each
    // mostly told apart by its length.
    std::vector<std::pair<const std::string*, action_t*>> changed_members;
  };

  explicit action_monitor_t(context_t* context);

  void add_on_create(std::unique_ptr<action_t> action, bool also_on_load);
  void add_on_destroy(std::unique_ptr<action_t> action);
  void add_on_change(const std::string& member, std::unique_ptr<action_t> action);
  void add_script_on_create(const std::string& script, bool also_on_load);
  void add_script_on_destroy(const std::string& script);
  void add_script_on_change(const std::string& member, const std::string& script);

  void instance_inserted(instance_t* instance) override;
  void instance_removed(instance_t* instance) override;
  void instance_changed(instance_t* instance, const std::string& member, const value_t& old_value,
                        const value_t& new_value, std::uint32_t flags) override;
  // A member without an on_change action.
  bool never_acts_on(const member_mgr_abc* manager) const override;
  bool passes_untracked_by() const override { return true; }
  void dump(text_lines_t& lines) override;

  std::unique_ptr<record_t> record;

private:
  action_t* on_change_of(const std::string& member) const;
};

class action_manager_t {
public:
  virtual ~action_manager_t() = default;

  void queue_action(action_t* action, instance_t* instance);
  // Drops queued actions without running them. While a dispatch runs, the actions it was given
  // are kept: only those queued since an operation began inside the dispatch are dropped.
  void clear();
  void dispatch_actions();
  // Drops queued actions for an instance that is about to be freed.
  void forget_instance(instance_t* instance);

private:
  struct entry_t {
    action_t* action;
    instance_t* instance;
    std::uint64_t sequence;
  };
  // The queue from next_ on; the array keeps its room once emptied, as a large edit queues as
  // many actions again and again (changes outside an operation queue actions the next operation
  // drops).
  std::vector<entry_t> queue_;
  std::size_t next_ = 0;
  // Drops the entries from next_ on for which `drop` holds.
  template <class F>
  void drop_if(F drop);
  std::uint64_t next_sequence_ = 0;
  std::uint64_t keep_below_ = 0;  // during a dispatch: entries older than this survive clear()
  int dispatch_depth_ = 0;
};

}  // namespace odb3
