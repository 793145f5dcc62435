/*
 * Holds an object database together: it owns the classes, tables and managers, finds classes and
 * tables by name, and keeps track of which instances are in the document. Root classes are given
 * the undo, watch and instance managers as monitors, and through these the instance sets follow
 * inserts and removals. Those sets later tell the destructor which instances are left for it to
 * free. Teardown therefore runs in a fixed order, with the managers and instances going before the
 * tables and classes. The find functions resolve a table by name, throw if it is missing, and pass
 * the search on to it.
 */
#include "odb3/context.h"

#include <set>

#include <ox/exception.h>

#include "odb3/action.h"
#include "odb3/atom_table.h"
#include "odb3/class.h"
#include "odb3/table.h"
#include "odb3/undo.h"
#include "odb3/unique_id.h"
#include "odb3/watch.h"
#include "odb3/names.h"

namespace odb3 {

// Keeps an instance out of removed and unheld while it is inserted. This matters when a removed
// instance comes back, because the destructor frees both inserted and unheld and would otherwise
// delete it twice.
void context_t::instance_manager_t::instance_inserted(instance_t* instance) {
  inserted.insert(instance);
  removed.erase(instance);
  unheld.erase(instance);
}

// The undo history hears of a removal first, so a removal it records already shows as a hold.
void context_t::instance_manager_t::instance_removed(instance_t* instance) {
  inserted.erase(instance);
  removed.insert(instance);
  // Only a removed instance without history holds goes here. The destructor frees this set itself
  // and leaves held instances to the undo manager.
  if (instance->history_holds == 0) unheld.insert(instance);
}

void context_t::instance_manager_t::dump(text_lines_t& lines) { lines.push_back("instance_manager_t"); }

context_t::context_t(std::int32_t)
    : update_dispatch_listener(nullptr),
      atom_table(std::make_unique<atom_table_t>()),
      instance_manager(std::make_unique<instance_manager_t>()),
      undo_manager(std::make_unique<undo_manager_t>()),
      watch_manager(std::make_unique<watch_manager_t>()),
      unique_id_manager(std::make_unique<unique_id_manager_t>()),
      action_manager(std::make_unique<action_manager_t>()),
      root(nullptr),
      flags(0),
      execute_function_hook(nullptr) {
  // The managers must exist by now, because create_class below registers three of them as monitors
  // of the root class.
  undo_manager->set_watch_manager(watch_manager.get());
  class_t* root_class = create_class("__root_class__");
  root_class->add_member_reference("__parent__", nullptr, 0);
  root = new instance_t(root_class);
  // The root is its own parent, set before it is inserted.
  root->set("__parent__", value_t(root));
  root->insert();
  create_class("__null_class__");
}

context_t::~context_t() {
  // Must run first, as free_instance uses the instance, watch, unique id and action managers,
  // which are all reset further down.
  if (root) free_instance(root);  // also out of the managers' sets, which are still used below
  undo_manager.reset();  // frees the removed instances the history holds
  // Instances still in the document are freed too; nothing can reach them after the context.
  // So are removed instances that nothing held.
  instance_set_t live;
  // Both sets are swapped out because their owner, the instance manager, is destroyed before the
  // instances in them are deleted.
  live.swap(instance_manager->inserted);
  instance_set_t unheld;
  unheld.swap(instance_manager->unheld);
  watch_manager.reset();
  instance_manager.reset();
  unique_id_manager.reset();
  action_manager.reset();
  for (instance_t* i : live) delete i;
  for (instance_t* i : unheld) delete i;
  atom_table.reset();
  class_aliases.clear();
  while (!tables.empty()) {
    tables.erase(tables.begin());
    forget_tables_found();
  }
  while (!classes.empty()) classes.erase(classes.begin());
}

void context_t::execute_function(const std::string& function, instance_t* instance) {
  // Without an installed hook there is no default behaviour: the call throws.
  if (!execute_function_hook) throw ox::exception_t("odb3::context_t::execute_function NOT IMPLEMENTED");
  execute_function_hook(this, function, instance);
}

void context_t::set_execute_function(execute_function_hook_t hook) {
  // A hook can be set once per context. A second call throws even if it passes the same function.
  if (execute_function_hook) throw ox::exception_t("odb3::context_t::execute_function already installed");
  execute_function_hook = hook;
}

class_t* context_t::create_class(const std::string& name) {
  if (classes.count(name)) throw ox::exception_t("create_class: '" + name + "' already exists");
  auto cls = std::make_unique<class_t>(this, name);
  // The undo manager is added first so that it can place its hold before instance_removed reads
  // history_holds. Another order could put a held instance into unheld, to be freed twice.
  cls->add_monitor(undo_manager.get());
  cls->add_monitor(watch_manager.get());
  cls->add_monitor(instance_manager.get());
  class_t* result = cls.get();
  classes.emplace(name, std::move(cls));
  return result;
}

class_t* context_t::create_subclass(const std::string& name, class_t* base) {
  if (classes.count(name)) throw ox::exception_t("create_subclass: '" + name + "' already exists");
  // Adds no monitors itself, unlike create_class; the new class gets its base through the
  // constructor.
  auto cls = std::make_unique<class_t>(base, this, name);
  class_t* result = cls.get();
  classes.emplace(name, std::move(cls));
  return result;
}

class_t* context_t::create_subclass_by_name(const std::string& name, const std::string& base_name) {
  // The base may be named through an alias, and a missing base throws before anything is created.
  return create_subclass(name, get_class(base_name, true));
}

class_t* context_t::get_class(const std::string& name, bool throw_when_missing) const {
  // Aliases are followed transitively; a cycle of aliases counts as a missing name.
  std::set<std::string> seen;
  const std::string* current = &name;
  for (;;) {
    auto found = classes.find(*current);
    // A real class wins over an alias of the same name at every step.
    if (found != classes.end()) return found->second.get();
    auto alias = class_aliases.find(*current);
    // With aliases A to B and B to A and neither class present, looking up A records A, then B,
    // then meets A again; the insert fails and the loop ends as missing.
    if (alias == class_aliases.end() || !seen.insert(*current).second) break;
    current = &alias->second;
  }
  if (throw_when_missing) throw ox::exception_t("get_class: '" + name + "' does not exist");
  return nullptr;
}

std::string context_t::get_class_name(const class_t* cls) const {
  for (const auto& [n, c] : classes)
    if (c.get() == cls) return n;
  // The search compares pointers over all classes, so its cost grows with their number.
  throw ox::exception_t("get_class_name: class does not exist");
}

void context_t::add_class_alias(const std::string& old_name, const std::string& new_name) {
  // A repeated old name replaces the earlier alias. The new name isn't checked here; a wrong one
  // shows only when get_class follows it.
  class_aliases[old_name] = new_name;
}

table_t* context_t::create_table(const std::string& name) { return create_subtable(name, nullptr); }

table_t* context_t::create_subtable(const std::string& name, table_t* parent) {
  if (tables.count(name)) throw ox::exception_t("create_table: '" + name + "' already exists");
  auto table = std::make_unique<table_t>(parent);
  table_t* result = table.get();
  tables.emplace(name, std::move(table));
  return result;
}

table_t* context_t::create_subtable_by_name(const std::string& name, const std::string& parent_name) {
  return create_subtable(name, get_table(parent_name, true));
}

table_t* context_t::get_table_slow(const std::string& name, bool throw_when_missing) const {
  // The two tables found most recently are tried before the map. Lookups that alternate between
  // two names, such as A, B, A, B, search the map only for the first A and the first B.
  const table_entry_t* last = last_table_.load(std::memory_order_relaxed);
  if (last && detail::same_name(last->first, name)) return last->second.get();
  if (const table_entry_t* previous = previous_table_.load(std::memory_order_relaxed);
      previous && detail::same_name(previous->first, name)) {
    // A hit on the older entry swaps the two, so the entry just used is in front and the other
    // stays cached.
    previous_table_.store(last, std::memory_order_relaxed);
    last_table_.store(previous, std::memory_order_relaxed);
    return previous->second.get();
  }
  auto found = tables.find(name);
  if (found != tables.end()) {
    // The former front entry moves back one place and the oldest drops out. A failed lookup leaves
    // both entries as they were.
    previous_table_.store(last, std::memory_order_relaxed);
    last_table_.store(&*found, std::memory_order_relaxed);
    return found->second.get();
  }
  if (throw_when_missing) throw ox::exception_t("get_table: '" + name + "' does not exist");
  return nullptr;
}

void context_t::remove_table(const std::string& name) {
  // The cache holds addresses of map entries, so it must be cleared before the erase or a later
  // lookup could read a destroyed entry.
  forget_tables_found();
  tables.erase(name);
}

void context_t::remove_all() {
  // Works on a copy because removals change the inserted set through instance_removed.
  const instance_set_t copy = instance_manager->inserted;
  for (instance_t* i : copy) {
    // The root stays, and an instance that an earlier removal in this loop already took out is
    // skipped.
    if (i == root || !i->inserted) continue;
    i->remove();
  }
}

void context_t::free_instance(instance_t* instance) {
  // All these managers must drop the pointer before the delete, or they would keep the address of
  // a freed instance.
  instance_manager->inserted.erase(instance);
  instance_manager->removed.erase(instance);
  instance_manager->unheld.erase(instance);
  watch_manager->forget_instance(instance);
  unique_id_manager->forget_instance(instance);
  action_manager->forget_instance(instance);
  delete instance;
}

// Table lookups.

void context_t::find_equal_to_string(const std::string& table, const std::string& member, const std::string& text,
                                     instance_list_t& out) {
  get_table(table, true)->find_equal_to(member, out, value_t(text));
}

instance_list_t context_t::find_equal_to_string(const std::string& table, const std::string& member,
                                                const std::string& text) {
  instance_list_t out;
  find_equal_to_string(table, member, text, out);
  return out;
}

void context_t::find_equal(const std::string& table, const std::string& member, std::int32_t v,
                           instance_list_t& out) {
  get_table(table, true)->find_equal_to(member, out, value_t(v));
}

instance_list_t context_t::find_equal(const std::string& table, const std::string& member, std::int32_t v) {
  instance_list_t out;
  find_equal(table, member, v, out);
  return out;
}

void context_t::find_equal_to_instance(const std::string& table, const std::string& member, instance_t* target,
                                       instance_list_t& out) {
  // Looked up before the target is tested, so an unknown table throws even for a null target. A
  // null target with a known table finds nothing.
  table_t* t = get_table(table, true);
  if (target) t->find_equal_to(member, out, value_t(target));
}

instance_list_t context_t::find_equal_to_instance(const std::string& table, const std::string& member,
                                                  instance_t* target) {
  instance_list_t out;
  find_equal_to_instance(table, member, target, out);
  return out;
}

void context_t::find_all(const std::string& table, instance_list_t& out) {
  table_t* t = get_table(table, true);
  // Appends, so whatever the caller already had in the list is kept.
  out.insert(out.end(), t->instances.begin(), t->instances.end());
}

instance_list_t context_t::find_all(const std::string& table) {
  instance_list_t out;
  find_all(table, out);
  return out;
}

void context_t::find_equal_to_any(const std::string& table, const std::string& member,
                                  const instance_list_t& targets, bool recursive, instance_list_t& out) {
  // Null targets are dropped here and the rest keep their order; the table never gets a null from
  // this call.
  instance_list_t present;
  for (instance_t* i : targets)
    if (i) present.push_back(i);
  get_table(table, true)->find_equal_to_any(member, out, present, recursive);
}

instance_list_t context_t::find_equal_to_any(const std::string& table, const std::string& member,
                                             const instance_list_t& targets, bool recursive) {
  instance_list_t out;
  find_equal_to_any(table, member, targets, recursive, out);
  return out;
}

void context_t::set_all(const std::string& table, const std::string& member, const std::string& text) {
  // Walks a copy, so that a set which leads to changes in the table's instances can't upset the
  // loop.
  const instance_set_t copy = get_table(table, true)->instances;
  const value_t v(text);
  for (instance_t* i : copy) i->set(member, v);
}

instance_t* context_t::create_instance(const std::string& class_name) {
  // The caller gets a raw pointer and has to insert the instance itself, as the constructor above
  // does for the root.
  return new instance_t(get_class(class_name, true));
}

context_t* get_context() {
  static std::unique_ptr<context_t> holder;
  // Made on the first call and destroyed with the other statics at program exit. If construction
  // throws, the holder stays empty and the next call tries again.
  if (!holder) holder = std::make_unique<context_t>(0);
  return holder.get();
}

}  // namespace odb3
