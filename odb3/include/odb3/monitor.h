// Class monitors: everything that hears of insertions, removals and member changes of a class's
// instances as they happen (undo, watches, tables, actions, unique ids, derived classes).
#pragma once

#include <atomic>
#include <cstdint>
#include <list>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "odb3/value.h"

namespace odb3 {

class instance_t;
class member_mgr_abc;

// Member flag word.
enum : std::uint32_t {
  flag_no_undo = 0x01,
  flag_no_index = 0x02,
  flag_no_watch = 0x04,
  flag_notify_every_store = 0x08,
  flag_not_stored = 0x10,
  flag_shared = 0x20,
  flag_constant = 0x40,
  flag_simple = 0x80,
};

using text_lines_t = std::list<std::string>;

class handles_instance_change_notifications_t {
public:
  virtual ~handles_instance_change_notifications_t() = default;
  virtual void instance_inserted(instance_t* instance) = 0;
  virtual void instance_removed(instance_t* instance) = 0;
  virtual void instance_changed(instance_t* instance, const std::string& member, const value_t& old_value,
                                const value_t& new_value, std::uint32_t flags) = 0;
  virtual void dump(text_lines_t& lines) = 0;
  // A change as a class reports it: with the manager of the member, whose name `member` is. A
  // receiver that has no use for the manager hears it as instance_changed.
  virtual void instance_member_changed(instance_t* instance, member_mgr_abc* manager, const std::string& member,
                                       const value_t& old_value, const value_t& new_value, std::uint32_t flags) {
    (void)manager;
    instance_changed(instance, member, old_value, new_value, flags);
  }
  // True when, in the present state, a change of this member of any instance would do nothing
  // here, so that a caller may leave the notification out. A monitor that cannot tell says false;
  // one whose notifications are overridden must answer for the overriding ones.
  virtual bool ignores_changes_of(const member_mgr_abc* manager) const {
    (void)manager;
    return false;
  }
  // True when a change of this member would do nothing here in any state, for as long as the
  // monitor's own set-up stays as it is: a monitor whose answer may change with its set-up (an
  // index or an action added) calls monitors_edited() when it changes. A class leaves such
  // monitors out of the route it keeps for the member. A monitor that cannot tell says false; one
  // whose notifications are overridden must answer for the overriding ones.
  virtual bool never_acts_on(const member_mgr_abc* manager) const {
    (void)manager;
    return false;
  }
  // True when hearing of a change only updates this monitor's own records: it runs no other
  // code and changes no data and no monitor's answer to ignores_changes_of, so that a caller may
  // keep what it learned of the monitors while telling this one of many changes.
  virtual bool hears_changes_only() const { return false; }
  // True for a monitor that only records a change as an edit (the undo history) or queues what an
  // edit sets off (change actions): an untracked change (instance_t::set_untracked), which the
  // document takes as its own state rather than as anyone's edit, passes it by.
  virtual bool passes_untracked_by() const { return false; }
};

// Every class keeps its routes of changes (class_t) while these stay as they are: to be called
// whenever a monitor is added to a list anywhere or a monitor's answer to never_acts_on may have
// changed. The edition counts those calls.
namespace detail {
inline std::atomic<std::uint64_t> edition_of_monitors{1};
}  // namespace detail
inline void monitors_edited() { detail::edition_of_monitors.fetch_add(1, std::memory_order_relaxed); }
inline std::uint64_t monitors_edition() { return detail::edition_of_monitors.load(std::memory_order_relaxed); }

// Passes each notification to its receivers in order of addition. Receivers are not owned and
// are never taken out, so they must outlive the list.
class monitor_list_t : public handles_instance_change_notifications_t {
public:
  void instance_inserted(instance_t* instance) override;
  void instance_removed(instance_t* instance) override;
  void instance_changed(instance_t* instance, const std::string& member, const value_t& old_value,
                        const value_t& new_value, std::uint32_t flags) override;
  void instance_member_changed(instance_t* instance, member_mgr_abc* manager, const std::string& member,
                               const value_t& old_value, const value_t& new_value, std::uint32_t flags) override;
  void dump(text_lines_t& lines) override;

  // Adding a receiver twice has no effect.
  void add_monitor(handles_instance_change_notifications_t* monitor);
  void dump_monitors(text_lines_t& lines);

  // Read it freely; add to it only through add_monitor, which tells the classes' routes.
  std::vector<handles_instance_change_notifications_t*> monitors;
};

// A class monitor that runs scripts: the function references to run when an instance is created
// or removed, and per member when it changes. Derived classes run them; the base dumps them.
class class_monitor_script_base_t : public handles_instance_change_notifications_t {
public:
  class_monitor_script_base_t(std::string on_create_, std::string on_destroy_)
      : on_create(std::move(on_create_)), on_destroy(std::move(on_destroy_)) {}

  // "class_monitor_script_base_t", then the references, the change references by member name.
  void dump(text_lines_t& lines) override;

  std::string on_create;
  std::string on_destroy;
  std::map<std::string, std::string> on_change;  // member name -> reference
};

}  // namespace odb3
