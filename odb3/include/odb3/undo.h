// Operations and the undo history, and the reference graph behind the removal cascade.
#pragma once

#include <cstdint>
#include <deque>
#include <list>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "odb3/instance.h"
#include "odb3/monitor.h"
#include "odb3/value.h"

namespace odb3 {

class sub_op_abc {
public:
  virtual ~sub_op_abc() = default;
  virtual void revert() = 0;
};

class sub_op_changed : public sub_op_abc {
public:
  sub_op_changed(instance_t* instance_, const std::string& member_, const value_t& old_value_)
      : instance(instance_), member(member_), old_value(old_value_) {}
  void revert() override;

  instance_t* instance;
  std::string member;
  value_t old_value;
};

class sub_op_inserted : public sub_op_abc {
public:
  explicit sub_op_inserted(instance_t* instance_) : instance(instance_), first_insert(instance_->insert_count == 1) {}
  void revert() override;

  instance_t* instance;
  bool first_insert;  // the instance entered the document for the first time here
};

// Holds a removed instance; when the step leaves the history still holding it and nothing else
// holds it, the instance is freed.
class sub_op_removed : public sub_op_abc {
public:
  explicit sub_op_removed(instance_t* instance_);
  ~sub_op_removed() override;
  void revert() override;

  instance_t* instance;
};

class op_t {
public:
  explicit op_t(const std::string& description_) : description(description_) {}
  ~op_t();  // destroys the sub-operations oldest first, without reverting them
  op_t(const op_t&) = delete;
  op_t& operator=(const op_t&) = delete;

  // Reverts and destroys the sub-operations newest first.
  void roll_back();

  std::string description;
  std::deque<std::unique_ptr<sub_op_abc>> sub_ops;
};

class undo_manager_t : public handles_instance_change_notifications_t {
public:
  undo_manager_t() = default;
  ~undo_manager_t() override;

  void instance_inserted(instance_t* instance) override;
  void instance_removed(instance_t* instance) override;
  void instance_changed(instance_t* instance, const std::string& member, const value_t& old_value,
                        const value_t& new_value, std::uint32_t flags) override;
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
