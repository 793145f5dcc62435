// The object database of the running application: classes, tables, instances, the atom table and
// the managers for instances, undo, watches, unique identifiers and actions.
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "odb3/instance.h"
#include "odb3/monitor.h"
#include "odb3/names.h"
#include "odb3/value.h"

namespace odb3 {

class atom_table_t;
class class_t;
class table_t;
class undo_manager_t;
class watch_manager_t;
class unique_id_manager_t;
class action_manager_t;
class context_t;

// Told before and after every dispatch of updates.
class interested_in_update_dispatches_t {
public:
  virtual ~interested_in_update_dispatches_t() = default;
  virtual void begin_update_dispatch() = 0;
  virtual void end_update_dispatch() = 0;
};

// The script hook: runs a function reference for an instance. The application installs one at
// start-up; whatever it throws reaches the caller of execute_function.
using execute_function_hook_t = void (*)(context_t* context, const std::string& function, instance_t* instance);

enum : std::uint32_t {
  context_flag_loading = 0x01,  // a document is being restored
};

// Layout (the fields in this order) is shared with plug-ins.
//
// Ownership: a removed instance belongs to the undo step that removed it and is freed when that
// step leaves the history; an instance that entered the document in an aborted operation is freed
// by the abort; one removed where no step records it (outside an operation, or in one without
// undo) stays in memory, since a plug-in may still hold it, and is freed with the context, as is
// what is still in the document. Observers must be destroyed before the context.
class context_t {
public:
  // Registry of live instances, of those removed during the current operation, and of removed
  // instances that no undo step holds (removed outside an operation, or in one that records
  // nothing), which the context frees when it goes.
  class instance_manager_t : public handles_instance_change_notifications_t {
  public:
    void instance_inserted(instance_t* instance) override;
    void instance_removed(instance_t* instance) override;
    void instance_changed(instance_t*, const std::string&, const value_t&, const value_t&, std::uint32_t) override {}
    void instance_member_changed(instance_t*, member_mgr_abc*, const std::string&, const value_t&, const value_t&,
                                 std::uint32_t) override {}
    bool ignores_changes_of(const member_mgr_abc*) const override { return true; }
    bool never_acts_on(const member_mgr_abc*) const override { return true; }
    void dump(text_lines_t& lines) override;

    instance_set_t inserted;
    instance_set_t removed;
    instance_set_t unheld;
  };

  explicit context_t(std::int32_t unused = 0);
  virtual ~context_t();
  context_t(const context_t&) = delete;
  context_t& operator=(const context_t&) = delete;

  virtual void execute_function(const std::string& function, instance_t* instance);

  // Class registry.
  class_t* create_class(const std::string& name);
  class_t* create_subclass(const std::string& name, class_t* base);
  class_t* create_subclass_by_name(const std::string& name, const std::string& base_name);
  class_t* get_class(const std::string& name, bool throw_when_missing = true) const;
  std::string get_class_name(const class_t* cls) const;
  void add_class_alias(const std::string& old_name, const std::string& new_name);

  // Table registry.
  table_t* create_table(const std::string& name);
  table_t* create_subtable(const std::string& name, table_t* parent);
  table_t* create_subtable_by_name(const std::string& name, const std::string& parent_name);
  table_t* get_table(const std::string& name, bool throw_when_missing = true) const {
    const table_entry_t* last = last_table_.load(std::memory_order_relaxed);
    if (last && detail::same_short_name(last->first, name)) return last->second.get();
    return get_table_slow(name, throw_when_missing);
  }
  // Takes a table out (a class definition that failed); tables leave `tables` only through this.
  void remove_table(const std::string& name);

  void set_flags(std::uint32_t bits) { flags |= bits; }
  void clear_flags(std::uint32_t bits) { flags &= ~bits; }
  std::uint32_t get_flags() const { return flags; }

  void set_execute_function(execute_function_hook_t hook);
  void remove_all();

  // Inspection dumps of every class's own members, in class-name order: XML, and C# stubs.
  void dump_classes_as_xml(const std::string& path);
  void dump_classes_as_cs(const std::string& path);

  // Operations and undo.
  void begin_operation(const std::string& description);
  void begin_operation_without_undo(const std::string& description);
  void commit_operation();
  void commit_operation_without_undo();
  void abort_operation();
  void dispatch_updates();
  bool can_undo() const;
  bool can_redo() const;
  std::string get_undo_description() const;
  std::string get_redo_description() const;
  void undo();
  void redo();
  std::int32_t get_undo_count() const;
  void set_undo_count(std::int32_t count);
  void flush_undo();
  void set_undo_limit(std::int32_t limit);
  std::int32_t get_undo_limit() const;
  // Adds every live instance all of whose references point into the set, transitively.
  void add_dependents(instance_set_t& set);

  // Lookups by table name.
  void find_equal_to_string(const std::string& table, const std::string& member, const std::string& text,
                            instance_list_t& out);
  instance_list_t find_equal_to_string(const std::string& table, const std::string& member, const std::string& text);
  void find_equal(const std::string& table, const std::string& member, std::int32_t value, instance_list_t& out);
  instance_list_t find_equal(const std::string& table, const std::string& member, std::int32_t value);
  void find_equal_to_instance(const std::string& table, const std::string& member, instance_t* target,
                              instance_list_t& out);
  instance_list_t find_equal_to_instance(const std::string& table, const std::string& member, instance_t* target);
  void find_all(const std::string& table, instance_list_t& out);
  instance_list_t find_all(const std::string& table);
  void find_equal_to_any(const std::string& table, const std::string& member, const instance_list_t& targets,
                         bool recursive, instance_list_t& out);
  instance_list_t find_equal_to_any(const std::string& table, const std::string& member,
                                    const instance_list_t& targets, bool recursive);
  void set_all(const std::string& table, const std::string& member, const std::string& text);
  instance_t* create_instance(const std::string& class_name);

  // Frees an instance that nothing holds any more, after taking it out of every registry.
  void free_instance(instance_t* instance);

  interested_in_update_dispatches_t* update_dispatch_listener;
  std::unique_ptr<atom_table_t> atom_table;
  std::map<std::string, std::unique_ptr<class_t>> classes;
  // Erase only through remove_table, which keeps get_table's memory of the last table valid.
  std::map<std::string, std::unique_ptr<table_t>> tables;
  std::unique_ptr<instance_manager_t> instance_manager;
  std::unique_ptr<undo_manager_t> undo_manager;
  std::unique_ptr<watch_manager_t> watch_manager;
  std::unique_ptr<unique_id_manager_t> unique_id_manager;
  std::unique_ptr<action_manager_t> action_manager;
  instance_t* root;
  std::map<std::string, std::string> class_aliases;
  std::uint32_t flags;
  execute_function_hook_t execute_function_hook;

private:
  // get_table past its common case, the last table found.
  table_t* get_table_slow(const std::string& name, bool throw_when_missing) const;
  void remove_dependents();
  void free_orphans(const instance_set_t& orphans);
  // The two tables get_table found last: look-ups mostly repeat one table or alternate between
  // two (a control's class and its descriptor class), and then compare a name or two.
  using table_entry_t = std::pair<const std::string, std::unique_ptr<table_t>>;
  mutable std::atomic<const table_entry_t*> last_table_{nullptr};
  mutable std::atomic<const table_entry_t*> previous_table_{nullptr};
  void forget_tables_found() const {
    last_table_.store(nullptr, std::memory_order_relaxed);
    previous_table_.store(nullptr, std::memory_order_relaxed);
  }
};

// The application's one context, created on first use and destroyed at exit.
context_t* get_context();

}  // namespace odb3
