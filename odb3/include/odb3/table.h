// Tables: named sets of instances kept current by class notifications, with indexes that find
// instances by a member's value without scanning.
#pragma once

#include <algorithm>
#include <atomic>
#include <cmath>
#include <functional>
#include <iterator>
#include <limits>
#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <type_traits>

#include "odb3/instance.h"
#include "odb3/monitor.h"
#include "odb3/names.h"
#include "odb3/value.h"
#include "odb3/value_groups.h"

namespace odb3 {

class index_abc_t {
public:
  virtual ~index_abc_t() = default;
  virtual void add(instance_t* instance, const std::string& member) = 0;
  virtual void remove(instance_t* instance, const std::string& member) = 0;
  virtual void change(instance_t* instance, const value_t& old_value, const value_t& new_value) = 0;
  // Each appends the matching instances that are in `within`, in index order, and returns how many.
  virtual int find_less(const instance_set_t& within, instance_list_t& out, const value_t& v) = 0;
  virtual int find_greater_equal(const instance_set_t& within, instance_list_t& out, const value_t& v) = 0;
  virtual int find_equal(const instance_set_t& within, instance_list_t& out, const value_t& v) = 0;
  virtual int find_range(const instance_set_t& within, instance_list_t& out, const value_t& low,
                         const value_t& high) = 0;

  // The instance set of the table that holds the index, and whether every entry names one of its
  // instances (a change reported for an instance the index never held, which its table never
  // received, ends that). While both hold, a search within that set checks no membership.
  const instance_set_t* owner_instances = nullptr;
  bool entries_within_owner = true;

protected:
  bool needs_membership_check(const instance_set_t& within) const {
    return &within != owner_instances || !entries_within_owner;
  }
};

namespace detail {

template <class T> T index_key(const value_t& v);
template <> inline std::int32_t index_key<std::int32_t>(const value_t& v) { return v.get_int(); }
template <> inline float index_key<float>(const value_t& v) { return v.get_float(); }
template <> inline double index_key<double>(const value_t& v) { return v.get_double(); }
template <> inline std::string index_key<std::string>(const value_t& v) { return v.get_string(); }
template <> inline bool index_key<bool>(const value_t& v) { return v.get_bool(); }
template <> inline instance_t* index_key<instance_t*>(const value_t& v) {
  return v.type == type_instance ? v.datum.p : nullptr;
}

// A strict order for every key type. Floats order NaN above every number, so a NaN key cannot
// break the ordering of the index.
template <class T>
bool key_less(const T& a, const T& b) {
  if constexpr (std::is_floating_point_v<T>) {
    if (std::isnan(a)) return false;
    if (std::isnan(b)) return true;
    return a < b;
  } else if constexpr (std::is_pointer_v<T>) {
    return std::less<T>()(a, b);
  } else {
    return a < b;
  }
}

template <class T>
bool is_unordered(const T& v) {
  if constexpr (std::is_floating_point_v<T>) return std::isnan(v);
  return false;
}

}  // namespace detail

template <class T>
struct index_item_T {
  T value;
  instance_t* instance;
  std::uint32_t serial;

  bool operator<(const index_item_T& o) const {
    if (detail::key_less(value, o.value)) return true;
    if (detail::key_less(o.value, value)) return false;
    return serial < o.serial;
  }
};
using index_item_string_t = index_item_T<std::string>;

template <class T>
class index_t : public index_abc_t {
public:
  using item_t = index_item_T<T>;

  index_t() = default;
  // The groups hold positions in this index's own entries.
  index_t(const index_t&) = delete;
  index_t& operator=(const index_t&) = delete;

  void add(instance_t* instance, const std::string& member) override {
    insert_entry(item_t{detail::index_key<T>(instance->get(member)), instance, instance->serial});
  }
  void remove(instance_t* instance, const std::string& member) override {
    if (erase_entry(item_t{detail::index_key<T>(instance->get(member)), instance, instance->serial})) return;
    // The member changed without re-indexing (a member the index is told not to follow): find the
    // entry by its instance, so none outlives the instance.
    if (std::erase_if(entries, [&](const item_t& e) { return e.instance == instance; })) groups_.rebuild(entries);
  }
  void change(instance_t* instance, const value_t& old_value, const value_t& new_value) override {
    if (!erase_entry(item_t{detail::index_key<T>(old_value), instance, instance->serial}))
      entries_within_owner = false;
    insert_entry(item_t{detail::index_key<T>(new_value), instance, instance->serial});
  }

  int find_less(const instance_set_t& within, instance_list_t& out, const value_t& v) override {
    const T x = detail::index_key<T>(v);
    return collect(within, out, entries.begin(), detail::is_unordered(x) ? entries.begin() : lower(x));
  }
  int find_greater_equal(const instance_set_t& within, instance_list_t& out, const value_t& v) override {
    const T x = detail::index_key<T>(v);
    if (detail::is_unordered(x)) return 0;
    return collect(within, out, lower(x), ordered_end());
  }
  // Flattened: the group's probe and the append inline, as a look-up by key is mostly just that.
  [[gnu::flatten]] int find_equal(const instance_set_t& within, instance_list_t& out, const value_t& v) override {
    const T x = detail::index_key<T>(v);
    if (detail::is_unordered(x)) return 0;  // NaN equals nothing, as in value comparison
    const auto* group = groups_.find(x);
    if (!group) return 0;
    if (group->count == 1 && !needs_membership_check(within)) {
      out.push_back(group->single_instance());
      return 1;
    }
    return collect_group(within, out, *group);
  }
  int find_range(const instance_set_t& within, instance_list_t& out, const value_t& low,
                 const value_t& high) override {
    const T lo = detail::index_key<T>(low);
    const T hi = detail::index_key<T>(high);
    if (detail::is_unordered(lo) || detail::is_unordered(hi) || !detail::key_less(lo, hi)) return 0;
    return collect(within, out, lower(lo), lower(hi));
  }

  // Read it freely; change it only through add, remove and change, which keep the groups of
  // equal values current.
  std::set<item_t> entries;

protected:
  using iter_t = typename std::set<item_t>::iterator;

  void insert_entry(const item_t& item) {
    const bool keyed = groups_.is_key(item.value);
    if (keyed) groups_.make_room(item.value);
    const auto [at, fresh] = entries.insert(item);
    if (fresh && keyed)
      groups_.added(item.value, at, at == entries.begin() || detail::key_less(std::prev(at)->value, item.value));
  }
  bool erase_entry(const item_t& item) {
    const iter_t at = entries.find(item);
    if (at == entries.end()) return false;
    if (groups_.is_key(at->value)) groups_.erasing(at->value, at, std::next(at));
    entries.erase(at);
    return true;
  }

  iter_t lower(const T& x) { return entries.lower_bound(item_t{x, nullptr, 0}); }
  iter_t upper(const T& x) { return entries.upper_bound(item_t{x, nullptr, 0xFFFFFFFFu}); }
  // NaN entries sort last and compare with nothing, so ordered searches stop before them.
  iter_t ordered_end() {
    if constexpr (std::is_floating_point_v<T>)
      return entries.lower_bound(item_t{std::numeric_limits<T>::quiet_NaN(), nullptr, 0});
    else
      return entries.end();
  }
  using group_t = typename detail::value_groups_T<T, iter_t>::group_t;
  // find_equal past its common case (one entry, no membership to check).
  [[gnu::noinline]] int collect_group(const instance_set_t& within, instance_list_t& out, const group_t& group) const {
    const bool check = needs_membership_check(within);
    if (group.count == 1) {
      if (check && !within.count(group.single_instance())) return 0;
      out.push_back(group.single_instance());
      return 1;
    }
    int n = 0;
    iter_t at = group.first_entry();
    for (std::uint32_t k = 0; k < group.count; ++k, ++at) {
      if (!check || within.count(at->instance)) {
        out.push_back(at->instance);
        ++n;
      }
    }
    return n;
  }
  int collect(const instance_set_t& within, instance_list_t& out, iter_t from, iter_t to) const {
    const bool check = needs_membership_check(within);
    int n = 0;
    for (; from != to; ++from) {
      if (!check || within.count(from->instance)) {
        out.push_back(from->instance);
        ++n;
      }
    }
    return n;
  }

  detail::value_groups_T<T, iter_t> groups_;
};

// The reference index: the only kind that find_equal_to_any accepts.
class index_instance_ref_t : public index_t<instance_t*> {
public:
  // Appends every instance in `within` whose member refers to one of the targets.
  int find_referrers(const instance_set_t& within, instance_list_t& out, const std::set<instance_t*>& targets);
};

class table_t : public handles_instance_change_notifications_t {
public:
  explicit table_t(table_t* parent_ = nullptr) : parent(parent_) {}

  void instance_inserted(instance_t* instance) override;
  void instance_removed(instance_t* instance) override;
  void instance_changed(instance_t* instance, const std::string& member, const value_t& old_value,
                        const value_t& new_value, std::uint32_t flags) override;
  // A member without index costs the table nothing more than this test.
  void instance_member_changed(instance_t* instance, member_mgr_abc*, const std::string& member,
                               const value_t& old_value, const value_t& new_value, std::uint32_t flags) override {
    if (!(flags & flag_no_index)) table_t::instance_changed(instance, member, old_value, new_value, flags);
  }
  bool ignores_changes_of(const member_mgr_abc* manager) const override;
  bool never_acts_on(const member_mgr_abc* manager) const override { return ignores_changes_of(manager); }
  bool hears_changes_only() const override { return true; }  // updates its indexes only
  void dump(text_lines_t& lines) override;

  index_abc_t* find_index(const std::string& member) const {
    if (const auto* last = last_index_.load(std::memory_order_relaxed); last && detail::same_short_name(last->first, member))
      return last->second.get();
    return find_index_slow(member);
  }
  bool has_index(const std::string& member) const { return find_index(member) != nullptr; }
  index_abc_t* lookup(const std::string& member) const;
  void before_add_index(const std::string& member) const;
  void add_index_int(const std::string& member);
  void add_index_float(const std::string& member);
  void add_index_double(const std::string& member);
  void add_index_string(const std::string& member);
  void add_index_bool(const std::string& member);
  void add_index_reference(const std::string& member);
  void set_index(const std::string& member, std::unique_ptr<index_abc_t> index);
  // Takes this table's index of the member out (a class definition that failed).
  void remove_index(const std::string& member);

  int find_equal_to(const std::string& member, instance_list_t& out, const value_t& v) {
    if (index_abc_t* index = find_index(member)) return index->find_equal(instances, out, v);
    return scan_equal(member, out, v);
  }
  int find_less(const std::string& member, instance_list_t& out, const value_t& v);
  int find_greater_equal(const std::string& member, instance_list_t& out, const value_t& v);
  int find_range(const std::string& member, instance_list_t& out, const value_t& low, const value_t& high);
  int find_equal_to_any(const std::string& member, instance_list_t& out, const instance_list_t& targets,
                        bool recursive);

  // Changed only through set_index and remove_index, which keep find_index's memory and the
  // classes' routes valid.
  std::map<std::string, std::unique_ptr<index_abc_t>> indexes;
  table_t* parent;
  instance_set_t instances;

private:
  index_abc_t* own_index(const std::string& member) const;
  // find_index past its common case, the last index found; find_equal_to without an index.
  index_abc_t* find_index_slow(const std::string& member) const;
  int scan_equal(const std::string& member, instance_list_t& out, const value_t& v);

  // The entry of this table's own indexes that find_index found last: look-ups mostly repeat one
  // member, and then compare one name.
  mutable std::atomic<const std::pair<const std::string, std::unique_ptr<index_abc_t>>*> last_index_{nullptr};
};

}  // namespace odb3
