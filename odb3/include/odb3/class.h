// Classes of the object database: typed members with defaults and flags, optionally inherited
// from one base class. A class is also the monitor list of its instances' changes; a derived class
// has its base as first monitor, so notifications travel up the chain.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <new>
#include <set>
#include <string>
#include <vector>

#include "odb3/monitor.h"
#include "odb3/names.h"
#include "odb3/pointer_map.h"
#include "odb3/value.h"

namespace odb3 {

class context_t;
class atom_table_t;
class unique_id_manager_t;
class reference_graph_t;

// Visits the members of an instance, one call per member with its value and flags.
class member_visitor_abc {
public:
  virtual ~member_visitor_abc() = default;
  virtual void visit_begin(instance_t* instance);
  virtual void visit_void(const std::string& name, std::uint32_t flags);
  virtual void visit_bool(const std::string& name, bool value, std::uint32_t flags) = 0;
  virtual void visit_instance(const std::string& name, instance_t* value, std::uint32_t flags) = 0;
  virtual void visit_string(const std::string& name, const std::string& value, std::uint32_t flags) = 0;
  virtual void visit_float(const std::string& name, float value, std::uint32_t flags) = 0;
  virtual void visit_double(const std::string& name, double value, std::uint32_t flags) = 0;
  virtual void visit_int(const std::string& name, std::int32_t value, std::uint32_t flags) = 0;
  virtual void visit_end(instance_t* instance);
};

// Knows where a member's datum lies in an instance's storage block and how to build, destroy,
// read, write and visit it.
class member_mgr_abc {
public:
  member_mgr_abc(std::uint32_t flags_) : flags(flags_) {}
  virtual ~member_mgr_abc() = default;
  virtual std::uint32_t get_size() const = 0;
  virtual void construct(std::byte* block) = 0;
  virtual void destruct(std::byte* block) = 0;
  virtual void accept(const std::string& name, std::byte* block, member_visitor_abc& visitor) = 0;
  virtual value_t get(const std::byte* block) const = 0;
  virtual value_t set(std::byte* block, const value_t& new_value) = 0;
  // Alignment the datum needs inside the block.
  virtual std::uint32_t get_align() const { return 1; }
  // Trades the datum for `value` when the value has the datum's own type: the datum takes the
  // value and `value` the previous datum, which is what set would have stored and returned, with
  // no copy. A manager that cannot trade in place leaves both alone and answers not_done.
  enum class exchange_t : std::uint8_t { not_done, same, changed };
  virtual exchange_t exchange(std::byte* block, value_t& value) {
    (void)block;
    (void)value;
    return exchange_t::not_done;
  }

  // get without a call when the datum is plain: the datum's value type where it is a plain int,
  // float, double, reference or bool at `offset`, read as get would read it; 0 otherwise.
  value_t read(const std::byte* block) const {
    const std::byte* const datum = block + offset;
    switch (plain) {
      case type_int: return value_t(*std::launder(reinterpret_cast<const std::int32_t*>(datum)));
      case type_double: return value_t(*std::launder(reinterpret_cast<const double*>(datum)));
      case type_instance: return value_t(*std::launder(reinterpret_cast<instance_t* const*>(datum)));
      case type_float: return value_t(*std::launder(reinterpret_cast<const float*>(datum)));
      case type_bool: return value_t(*std::launder(reinterpret_cast<const bool*>(datum)));
      default: return get(block);
    }
  }

  std::uint32_t offset = 0;
  std::uint32_t flags;
  // Set by the class when it adds the manager (see read).
  std::int32_t plain = 0;
  // The member's name in its class, set when the class adds the manager.
  std::string name;
};

class class_t : public monitor_list_t {
public:
  using member_mgr_abc = odb3::member_mgr_abc;

  class_t(context_t* context, const std::string& name);                   // root-level class
  class_t(class_t* base, context_t* context, const std::string& name);    // derived class
  ~class_t() override;
  class_t(const class_t&) = delete;
  class_t& operator=(const class_t&) = delete;

  void dump(text_lines_t& lines) override;

  member_mgr_abc* add_member_int(const std::string& name, std::int32_t def, std::uint32_t flags);
  member_mgr_abc* add_member_float(const std::string& name, float def, std::uint32_t flags);
  member_mgr_abc* add_member_double(const std::string& name, double def, std::uint32_t flags);
  member_mgr_abc* add_member_string(const std::string& name, const std::string& def, std::uint32_t flags);
  member_mgr_abc* add_member_atom_string(const std::string& name, const std::string& def, std::uint32_t flags,
                                         atom_table_t* atoms);
  member_mgr_abc* add_member_reference(const std::string& name, instance_t* def, std::uint32_t flags);
  member_mgr_abc* add_member_bool(const std::string& name, bool def, std::uint32_t flags);
  member_mgr_abc* add_member_void(const std::string& name, std::uint32_t flags);
  member_mgr_abc* add_member_uid(const std::string& name, std::int32_t def, std::uint32_t flags);
  member_mgr_abc* add_member_uid_ref(const std::string& name, std::int32_t def, std::uint32_t flags);

  // Searches this class, then the base chain; find_member yields null, lookup throws.
  member_mgr_abc* find_member(const std::string& name) const {
    // Look-ups mostly repeat one member: a loop over instances, or observers reading the member
    // a change names. The last one found is compared first.
    if (member_mgr_abc* last = last_found(name)) return last;
    const std::size_t n = name.size();
    if (n > 16) return find_long_member(name);
    const detail::name_words_t words = detail::short_name_words(name.data(), n);
    for (std::size_t i = detail::words_hash(words, n) & member_mask_; member_mask_ && member_index_[i];
         i = (i + 1) & member_mask_) {
      const std::string& candidate = member_index_[i]->name;
      if (candidate.size() == n && detail::short_name_words(candidate.data(), n) == words) {
        last_member_.store(member_index_[i], std::memory_order_relaxed);
        return member_index_[i];
      }
    }
    return nullptr;
  }
  // The member find_member found last when it has this name, else null; small enough to inline
  // where instances are read by name.
  member_mgr_abc* last_found(const std::string& name) const {
    member_mgr_abc* last = last_member_.load(std::memory_order_relaxed);
    return last && detail::same_short_name(last->name, name) ? last : nullptr;
  }
  member_mgr_abc* lookup(const std::string& name) const {
    if (member_mgr_abc* m = find_member(name)) return m;
    missing_member(name);
  }
  bool is_kind_of(const std::string& class_name) const;
  std::string get_base_name() const;

  // An instance's storage block, of storage_bytes(); the size is fixed once the class has one.
  void construct_storage(instance_t* instance);
  void free_storage(instance_t* instance);
  value_t get(const instance_t* instance, const std::string& name) const;
  void set(instance_t* instance, const std::string& name, const value_t& value);
  // As set, with the member already found by find_member on this class; null throws like an
  // unknown name.
  void set(instance_t* instance, member_mgr_abc* member, const std::string& name, const value_t& value);
  // As set, for a value the document takes as its own state rather than as an edit (what a
  // server reports, say): the monitors that pass untracked changes by hear nothing of it, so no
  // undo step records it and no change action follows it, whether an operation is open or not;
  // the others (tables, observers) hear of it as of any change.
  void set_untracked(instance_t* instance, const std::string& name, const value_t& value);
  void accept(instance_t* instance, member_visitor_abc& visitor);
  void accept_own(instance_t* instance, member_visitor_abc& visitor);
  void collect_references(instance_t* instance, reference_graph_t& graph);

  // Adds a monitor that lives and dies with this class.
  void adopt_monitor(std::unique_ptr<handles_instance_change_notifications_t> monitor);

  std::string name;
  class_t* base;
  std::int32_t size;
  std::map<std::string, member_mgr_abc*> members_by_name;
  std::vector<member_mgr_abc*> members_in_order;
  std::set<std::string> reference_members;
  bool locked;
  context_t* context;

private:
  [[noreturn]] static void missing_member(const std::string& name);
  std::size_t storage_bytes() const { return size > 0 ? static_cast<std::size_t>(size) : 1; }
  void before_add_member(const std::string& name);
  member_mgr_abc* add(const std::string& name, std::unique_ptr<member_mgr_abc> mgr);
  // The prototype of the storage block and the members built in each block (construct_storage).
  void prepare_storage();
  std::vector<std::byte> prototype_;
  std::vector<member_mgr_abc*> built_in_place_;
  bool prepared_ = false;
  // find_member of a name longer than the common case.
  member_mgr_abc* find_long_member(const std::string& name) const;
  // Room in member_index_ for one more member, then its entry there.
  void make_member_room();
  void index_member(member_mgr_abc* member);

  // Every member of the class and its bases by name, hashed, so that find_member is one probe
  // whatever the depth of the chain. A base is locked once a class derives from it, so the
  // members copied from it at construction stay all it has. Open addressing, at most half full;
  // a free slot holds null.
  std::vector<member_mgr_abc*> member_index_;
  std::size_t member_mask_ = 0;  // its size less one; 0 while it is empty
  std::size_t indexed_ = 0;
  mutable std::atomic<member_mgr_abc*> last_member_{nullptr};  // see find_member

  std::vector<std::unique_ptr<handles_instance_change_notifications_t>> owned_monitors_;

  // The monitors a change of one member of this class's instances reaches, in the order the
  // class and its bases pass it on, less those that never act on it (never_acts_on): found on
  // the member's first change and kept until the monitors are edited (monitors_edited). A class
  // reaches each monitor through a chain of lists; each stop keeps the indices it was reached by,
  // so that a walk along the route can go on as the chain itself would once a monitor edits the
  // set-up while it hears the change.
  struct route_t {
    struct stop_t {
      handles_instance_change_notifications_t* monitor;
      std::uint32_t path;  // into paths: the number of indices, then the indices, this class's first
    };
    std::vector<stop_t> stops;
    std::vector<std::uint32_t> paths;
    std::uint64_t edition = 0;
    std::uint32_t walks = 0;  // walks along it under way; it is not rebuilt while there are any
  };
  // Tells the monitors of a change of one of this class's instances as instance_member_changed
  // does, with the manager's own name, along the member's route; an untracked change not those
  // that pass it by.
  template <bool untracked>
  void notify_change(instance_t* instance, member_mgr_abc* member, const value_t& old_value, const value_t& new_value);
  // set and set_untracked.
  template <bool untracked>
  void store(instance_t* instance, member_mgr_abc* member, const std::string& name, const value_t& value);
  // The member's route as the monitors are now; null while it needs rebuilding and a walk along
  // it is under way (a change made while another is told).
  route_t* route_of(const member_mgr_abc* member) {
    if (const std::unique_ptr<route_t>* route = routes_.find(member); route && (*route)->edition == monitors_edition())
      return route->get();
    return new_route(member);
  }
  // route_of past its common case: the route made or made again.
  [[gnu::noinline]] route_t* new_route(const member_mgr_abc* member);
  void find_stops(const monitor_list_t& list, const member_mgr_abc* member, std::vector<std::uint32_t>& path,
                  route_t& route) const;
  // The rest of a walk along the chain of lists, after the route's stop `at`.
  [[gnu::noinline]] void walk_on(const route_t& route, std::size_t at, bool untracked, instance_t* instance,
                                 member_mgr_abc* member, const value_t& old_value, const value_t& new_value);
  detail::pointer_map_T<const member_mgr_abc, std::unique_ptr<route_t>> routes_;
};

}  // namespace odb3
