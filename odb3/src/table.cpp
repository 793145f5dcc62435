/*
 * Keeps the set of instances in a table and the indexes on their members, and answers searches
 * over them. Insertions, removals and changes update only the table's own indexes, while searches
 * may fall back on an index of a parent table and pass along this table's instances to limit the
 * result. Adding or removing an index also drops the remembered lookup and reports the edit
 * through monitors_edited.
 */
#include "odb3/table.h"

#include <algorithm>

#include <ox/exception.h>

#include "odb3/class.h"
#include "odb3/names.h"

namespace odb3 {

// Appends to out and returns only the number found by this call. The sort runs on a local list, so
// what the caller already had in out keeps its place.
int index_instance_ref_t::find_referrers(const instance_set_t& within, instance_list_t& out,
                                         const std::set<instance_t*>& targets) {
  // One merged walk over the targets and the entries, both ordered by the referenced address.
  const bool check = needs_membership_check(within);
  instance_list_t found;
  auto t = targets.begin();
  auto e = entries.begin();
  while (t != targets.end() && e != entries.end()) {
    // std::less gives a total order over unrelated pointers, which the built-in < does not
    // promise; the merge depends on both sequences following that order.
    if (std::less<instance_t*>()(*t, e->value)) {
      ++t;
    } else if (std::less<instance_t*>()(e->value, *t)) {
      ++e;
    } else {
      if (!check || within.count(e->instance)) found.push_back(e->instance);
      // Only the entry advances on a match, since several instances may refer to one target:
      // target A with entries from x and y yields both.
      ++e;
    }
  }
  // Creation order, not memory order, so results are the same from run to run.
  std::sort(found.begin(), found.end(), instance_order_t());
  out.insert(out.end(), found.begin(), found.end());
  return static_cast<int>(found.size());
}

void table_t::instance_inserted(instance_t* instance) {
  instances.insert(instance);
  for (auto& [member, index] : indexes) index->add(instance, member);
}

// The indexes get no old value here, so the instance must still hold the member values it was
// indexed under.
void table_t::instance_removed(instance_t* instance) {
  instances.erase(instance);
  for (auto& [member, index] : indexes) index->remove(instance, member);
}

void table_t::instance_changed(instance_t* instance, const std::string& member, const value_t& old_value,
                               const value_t& /*new_value*/, std::uint32_t flags) {
  if (flags & flag_no_index) return;
  // The new entry is made from the stored value, which is the given value converted to the
  // member's type, so it matches what add and remove read.
  if (index_abc_t* index = own_index(member)) index->change(instance, old_value, instance->get(member));
}

// Changes follow insertions and removals: into this table's own indexes only. A parent table's
// index hears of the change from its own class; a second change from here would find the old
// entry gone and leave the index checking membership on every search from then on.
bool table_t::ignores_changes_of(const member_mgr_abc* manager) const {
  return (manager->flags & flag_no_index) || !own_index(manager->name);
}

// Does not look at the parent, unlike find_index_slow.
index_abc_t* table_t::own_index(const std::string& member) const {
  if (indexes.empty()) return nullptr;
  auto found = indexes.find(member);
  return found == indexes.end() ? nullptr : found->second.get();
}

void table_t::dump(text_lines_t& lines) {
  lines.push_back("table_t");
  for (const auto& [member, index] : indexes) lines.push_back("  member '" + member + "' index-update");
}

// Remembers the last map entry found here; a hit in the parent is not remembered in this table.
// Relaxed ordering makes only the pointer itself atomic, so it gives no protection against the map
// being edited during a search.
index_abc_t* table_t::find_index_slow(const std::string& member) const {
  if (const auto* last = last_index_.load(std::memory_order_relaxed); last && detail::same_name(last->first, member))
    return last->second.get();
  auto found = indexes.find(member);
  if (found != indexes.end()) {
    last_index_.store(&*found, std::memory_order_relaxed);
    return found->second.get();
  }
  return parent ? parent->find_index(member) : nullptr;
}

// Throws instead of returning null, so the find methods can use the result directly.
index_abc_t* table_t::lookup(const std::string& member) const {
  if (index_abc_t* index = find_index(member)) return index;
  throw ox::exception_t("lookup: '" + member + "' does not exist");
}

// Checks this table only, so a parent may already index the same member. Without this test
// set_index would silently replace the existing index.
void table_t::before_add_index(const std::string& member) const {
  if (indexes.count(member)) throw ox::exception_t("before_add_index: '" + member + "' already exists");
}

void table_t::add_index_int(const std::string& m) {
  before_add_index(m);
  set_index(m, std::make_unique<index_t<std::int32_t>>());
}
void table_t::add_index_float(const std::string& m) {
  before_add_index(m);
  set_index(m, std::make_unique<index_t<float>>());
}
void table_t::add_index_double(const std::string& m) {
  before_add_index(m);
  set_index(m, std::make_unique<index_t<double>>());
}
void table_t::add_index_string(const std::string& m) {
  before_add_index(m);
  set_index(m, std::make_unique<index_t<std::string>>());
}
void table_t::add_index_bool(const std::string& m) {
  before_add_index(m);
  set_index(m, std::make_unique<index_t<bool>>());
}
void table_t::add_index_reference(const std::string& m) {
  before_add_index(m);
  set_index(m, std::make_unique<index_instance_ref_t>());
}

void table_t::set_index(const std::string& member, std::unique_ptr<index_abc_t> index) {
  if (index) index->owner_instances = &instances;
  last_index_.store(nullptr, std::memory_order_relaxed);
  indexes[member] = std::move(index);
  monitors_edited();
}

// The remembered entry is cleared before the erase, as it may point at the very map node being
// freed. Removing an unknown member does nothing to the indexes.
void table_t::remove_index(const std::string& member) {
  last_index_.store(nullptr, std::memory_order_relaxed);
  indexes.erase(member);
  monitors_edited();
}

// Needs no index: it reads the member of each instance in turn, so the cost grows with the table.
// Instances without a class, or whose class lacks the member, are passed over.
int table_t::scan_equal(const std::string& member, instance_list_t& out, const value_t& v) {
  int n = 0;
  for (instance_t* i : instances) {
    if (!i->instance_class) continue;
    class_t::member_mgr_abc* mgr = i->instance_class->find_member(member);
    if (mgr && mgr->get(i->storage).equals(v)) {
      out.push_back(i);
      ++n;
    }
  }
  return n;
}

// The index may belong to a parent, so this table's instances go along to bound the search.
int table_t::find_less(const std::string& member, instance_list_t& out, const value_t& v) {
  return lookup(member)->find_less(instances, out, v);
}

int table_t::find_greater_equal(const std::string& member, instance_list_t& out, const value_t& v) {
  return lookup(member)->find_greater_equal(instances, out, v);
}

int table_t::find_range(const std::string& member, instance_list_t& out, const value_t& low, const value_t& high) {
  return lookup(member)->find_range(instances, out, low, high);
}

// With recursive set, follows references backwards in rounds. If B refers to A and C to B, target
// A gives B, then C, then nothing, and the result is 2. A target is not in the result at the
// start, so it is reported only if a cycle leads back to it.
int table_t::find_equal_to_any(const std::string& member, instance_list_t& out, const instance_list_t& targets,
                               bool recursive) {
  auto* index = dynamic_cast<index_instance_ref_t*>(lookup(member));
  // A missing index has already thrown in lookup; this catches one that exists but is not on a
  // reference member.
  if (!index) throw ox::exception_t("find_equal_to_any: '" + member + "' is not pointer member");
  std::set<instance_t*> frontier(targets.begin(), targets.end());
  if (!recursive) return index->find_referrers(instances, out, frontier);

  instance_set_t result;
  while (!frontier.empty()) {
    instance_list_t found;
    index->find_referrers(instances, found, frontier);
    frontier.clear();
    // Only instances new to the result enter the next round, which is what ends the loop when
    // references form a cycle.
    for (instance_t* i : found)
      if (result.insert(i).second) frontier.insert(i);
  }
  out.insert(out.end(), result.begin(), result.end());
  return static_cast<int>(result.size());
}

}  // namespace odb3
