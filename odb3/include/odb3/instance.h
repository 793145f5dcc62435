// Instances: one object of a design document, with its class, member storage, inserted flag and
// creation serial number; and the base of observers that follow particular instances.
#pragma once

#include <cstddef>
#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include <ox/block_pool.h>

#include "odb3/class.h"
#include "odb3/value.h"

namespace odb3 {

class class_t;
class context_t;
class member_visitor_abc;
class reference_graph_t;
class watch_manager_t;

// Layout (class, storage, inserted, serial) is shared with plug-ins.
class instance_t {
public:
  explicit instance_t(class_t* cls);
  instance_t();  // without class; bound later with set_class
  ~instance_t();
  instance_t(const instance_t&) = delete;
  instance_t& operator=(const instance_t&) = delete;
  // Instances come from the block pool: a large design is made and freed without a heap call each.
  static void* operator new(std::size_t bytes);
  static void operator delete(void* instance, std::size_t bytes) noexcept;

  void set_class(class_t* cls);

  void insert();
  void remove();

  bool has_member(const std::string& name) const;
  // Inline for the member read last in the class (observers read the member a change names, loops
  // read one member of many instances); any other goes through the class's index.
  value_t get(const std::string& name) const {
    if (instance_class)
      if (member_mgr_abc* m = instance_class->last_found(name)) return m->read(storage);
    return get_indexed(name);
  }
  void set(const std::string& name, const value_t& value);
  // class_t::set_untracked: no undo step records the change and no change action follows it.
  void set_untracked(const std::string& name, const value_t& value);
  std::int32_t get_int(const std::string& name) const { return get(name).get_int(); }
  double get_double(const std::string& name) const { return get(name).get_double(); }
  bool get_bool(const std::string& name) const { return get(name).get_bool(); }
  std::string get_string(const std::string& name) const { return get(name).get_string(); }
  instance_t* get_instance(const std::string& name) const { return get(name).get_instance(); }

  bool is_kind_of(const std::string& class_name) const;
  const std::string& get_class_name() const;
  void accept(member_visitor_abc& visitor);
  void collect_references(reference_graph_t& graph);
  context_t* get_context() const;
  std::string describe() const;

  class_t* instance_class = nullptr;
  std::byte* storage = nullptr;
  bool inserted = false;
  // Set by the watch manager while an observer watches the instance (in what was padding, so the
  // layout above stays as it is).
  bool watched = false;
  // Set by the watch manager while exactly one observer watches the instance: that observer's
  // number there (0: none, several, or no number left), so that a change is logged with its
  // observer without a look-up.
  std::uint16_t sole_observer = 0;
  std::uint32_t serial;
  // Number of undo steps that hold this instance as removed; maintained by the undo history.
  std::uint32_t history_holds = 0;
  // How often the instance has been inserted; 1 during its first time in the document.
  std::uint32_t insert_count = 0;

private:
  value_t get_indexed(const std::string& name) const;
};

namespace detail {
// One bit per serial number: set while that instance exists (instance_t keeps it).
inline std::vector<std::uint64_t> alive_bits;
}  // namespace detail

// Whether the instance created with this serial number still exists (constructed and not yet
// destroyed). Serial numbers are never reused in a run, so a holder that kept an instance's
// pointer and serial can tell a freed instance from a live one without touching it. Inline: the
// document interfaces ask it before every use of an instance.
inline bool instance_alive(std::uint32_t serial) {
  const std::size_t word = serial / 64;
  return word < detail::alive_bits.size() && (detail::alive_bits[word] >> (serial % 64) & 1) != 0;
}

// Orders instances by creation serial number, so sets iterate in creation order. Null sorts first.
struct instance_order_t {
  bool operator()(const instance_t* a, const instance_t* b) const {
    if (a && b) return a->serial < b->serial;
    return a < b;
  }
};
using instance_set_t = std::set<instance_t*, instance_order_t, ox::pool_allocator_t<instance_t*>>;
using instance_list_t = std::vector<instance_t*>;

// Parent access through the member "parent".
bool get_parent(instance_t* instance, instance_t*& parent);
instance_t* get_parent_or_throw(instance_t* instance);
bool is_parent(instance_t* instance, instance_t* candidate);
// Value of value_member on the first child of parent in the table whose key_member reads as key.
value_t find_child_value(instance_t* parent, const std::string& table, const std::string& key_member,
                         const std::string& key, const std::string& value_member);

// Base of everything outside the database that follows particular instances. The watch manager
// calls it back after each operation.
class instance_observer_t {
public:
  explicit instance_observer_t(context_t* context);
  virtual ~instance_observer_t();
  instance_observer_t(const instance_observer_t&) = delete;
  instance_observer_t& operator=(const instance_observer_t&) = delete;

  virtual void update(instance_t* instance, const std::set<std::string>& members);
  virtual void instance_removed(instance_t* instance);
  virtual void instance_inserted(instance_t* instance);

  void begin_watch(instance_t* instance, bool do_register = true);
  void end_watch(instance_t* instance, bool unregister = true);
  void end_watch_all();
  void watch_inserts(bool on);

  std::set<instance_t*> watched;
  watch_manager_t* watch_manager;
  std::uint64_t sequence;  // creation number, which orders the observers of one instance
  std::uint16_t watch_number = 0;  // given by the watch manager while it is alive
};

struct observer_order_t {
  bool operator()(const instance_observer_t* a, const instance_observer_t* b) const {
    return a->sequence < b->sequence;
  }
};

}  // namespace odb3
