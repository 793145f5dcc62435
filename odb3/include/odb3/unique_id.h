// Unique identifiers: positive numbers in "uid" members that no two inserted instances share, and
// "uid_ref" members that refer to them. New and colliding identifiers are replaced at commit, and
// the references that came in with them follow.
#pragma once

#include <cstdint>
#include <limits>
#include <list>
#include <memory>
#include <set>
#include <string>
#include <utility>

#include "odb3/instance.h"
#include "odb3/monitor.h"

namespace odb3 {

class unique_id_manager_t {
public:
  using member_ref_t = std::pair<instance_t*, std::string>;

  struct state_t {
    std::multiset<std::int32_t> in_use;
    std::list<member_ref_t> pending_ids;
    std::list<member_ref_t> pending_refs;
    std::int32_t next_provisional = std::numeric_limits<std::int32_t>::min() + 1;
    std::int32_t next_id = 1;
    bool in_commit = false;
    // Fresh identifiers are 1 to max_id.
    std::int32_t max_id = std::numeric_limits<std::int32_t>::max();
    // The (instance serial, member) pairs whose identifier is counted in in_use, so that removing
    // an instance releases only what it registered itself.
    std::set<std::pair<std::uint32_t, std::string>> registered;
  };

  explicit unique_id_manager_t(std::int32_t max_id = std::numeric_limits<std::int32_t>::max());

  void register_id(const std::string& member, instance_t* instance);
  void forget_id(std::int32_t id);
  void forget_instance_id(instance_t* instance, const std::string& member);
  void queue_reference(const std::string& member, instance_t* instance);
  std::int32_t next_provisional_id();
  std::int32_t allocate_id(const std::multiset<std::int32_t>& reserved);
  void commit_operation();
  void clear_pending();
  // Forgets queued work for an instance that is about to be freed.
  void forget_instance(instance_t* instance);

  std::unique_ptr<state_t> state;
};

class unique_id_monitor_t : public handles_instance_change_notifications_t {
public:
  unique_id_monitor_t(unique_id_manager_t* manager_, const std::string& member_, bool superior_)
      : manager(manager_), member(member_), superior(superior_) {}

  void instance_inserted(instance_t* instance) override;
  void instance_removed(instance_t* instance) override;
  void instance_changed(instance_t* instance, const std::string& member_name, const value_t& old_value,
                        const value_t& new_value, std::uint32_t flags) override;
  bool ignores_changes_of(const member_mgr_abc* manager) const override;
  bool never_acts_on(const member_mgr_abc* manager) const override { return ignores_changes_of(manager); }
  void dump(text_lines_t& lines) override;

  unique_id_manager_t* manager;
  std::string member;
  bool superior;
};

}  // namespace odb3
