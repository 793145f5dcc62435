/*
 * Describes classes whose members live at fixed offsets in one storage block per instance, and
 * tells monitors when a member changes. Adding a member registers its manager, which then builds,
 * reads, writes and destroys the datum in the block. A derived class copies its base's layout and
 * member index, and lists the base as a monitor, so changes travel up the hierarchy. Members must
 * be added before a class is derived from or builds storage, as both lock it. A store reaches
 * notify_change, which follows a cached route of interested monitors and rebuilds it when the
 * monitor lists have been edited.
 */
#include "odb3/class.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>
#include <typeinfo>

#include <ox/block_pool.h>
#include <ox/exception.h>

#include "odb3/atom_table.h"
#include "odb3/context.h"
#include "odb3/instance.h"
#include "odb3/member_mgr.h"
#include "odb3/names.h"
#include "odb3/undo.h"
#include "odb3/unique_id.h"

namespace odb3 {

// Monitor list. Receivers are reached by index: a receiver may add another during a notification.

void monitor_list_t::instance_inserted(instance_t* instance) {
  for (std::size_t i = 0; i < monitors.size(); ++i) monitors[i]->instance_inserted(instance);
}

void monitor_list_t::instance_removed(instance_t* instance) {
  for (std::size_t i = 0; i < monitors.size(); ++i) monitors[i]->instance_removed(instance);
}

void monitor_list_t::instance_changed(instance_t* instance, const std::string& member, const value_t& old_value,
                                      const value_t& new_value, std::uint32_t flags) {
  for (std::size_t i = 0; i < monitors.size(); ++i)
    monitors[i]->instance_changed(instance, member, old_value, new_value, flags);
}

void monitor_list_t::instance_member_changed(instance_t* instance, member_mgr_abc* manager, const std::string& member,
                                             const value_t& old_value, const value_t& new_value, std::uint32_t flags) {
  for (std::size_t i = 0; i < monitors.size(); ++i)
    monitors[i]->instance_member_changed(instance, manager, member, old_value, new_value, flags);
}

void monitor_list_t::dump(text_lines_t& lines) { lines.push_back("class_t"); }

void class_monitor_script_base_t::dump(text_lines_t& lines) {
  lines.push_back("class_monitor_script_base_t");
  lines.push_back("  _on_create => " + on_create);
  lines.push_back("  _on_destroy => " + on_destroy);
  for (const auto& [member, reference] : on_change) lines.push_back("  _on_change : " + member + " => " + reference);
}

// Adding a monitor twice has no effect, so it is not told twice by the same list. The list keeps
// only the pointer and does not delete it. A real addition counts as an edit, which makes the
// cached routes stale.
void monitor_list_t::add_monitor(handles_instance_change_notifications_t* monitor) {
  for (auto* m : monitors)
    if (m == monitor) return;
  monitors.push_back(monitor);
  monitors_edited();
}

void monitor_list_t::dump_monitors(text_lines_t& lines) {
  for (auto* m : monitors) {
    text_lines_t own;
    m->dump(own);
    lines.splice(lines.end(), own);
  }
}

void member_visitor_abc::visit_begin(instance_t*) {}
void member_visitor_abc::visit_void(const std::string&, std::uint32_t) {}
void member_visitor_abc::visit_end(instance_t*) {}

// Managers with out-of-line parts.

atomised_string_mgr_t::atomised_string_mgr_t(atom_table_t* atoms, const std::string& def, std::uint32_t flags_)
    : member_mgr_abc(flags_), atom_table(atoms), default_atom(atoms->atomise(def)) {}

void atomised_string_mgr_t::accept(const std::string& name, std::byte* block, member_visitor_abc& visitor) {
  visitor.visit_string(name, atom_table->text_of(atom(block)), flags);
}

value_t atomised_string_mgr_t::get(const std::byte* block) const { return value_t(atom_table->text_of(atom(block))); }

// The block holds only the atom. The text goes into the table and stays there after the member
// changes again.
value_t atomised_string_mgr_t::set(std::byte* block, const value_t& new_value) {
  value_t old(atom_table->text_of(atom(block)));
  const std::uint32_t a = atom_table->atomise(new_value.get_string());
  std::memcpy(block + offset, &a, sizeof a);
  return old;
}

// Takes a fresh provisional id for each block instead of copying the default, which is why this
// manager is kept out of the prototype block.
void mgr_uid_superior_t::construct(std::byte* block) {
  new (block + offset) std::int32_t(unique_id_manager->next_provisional_id());
}

// Class.

class_t::class_t(context_t* ctx, const std::string& name_)
    : name(name_), base(nullptr), size(0), locked(false), context(ctx) {}

class_t::class_t(class_t* base_, context_t* ctx, const std::string& name_)
    : name(name_), base(base_), size(base_->size), reference_members(base_->reference_members), locked(false),
      context(ctx),
      member_index_(base_->member_index_),
      member_mask_(base_->member_mask_),
      indexed_(base_->indexed_) {
  // The derived class has just copied the base's size and index. A member added to the base
  // afterwards would take an offset the derived class also uses.
  base->locked = true;
  // Makes the base the first monitor here, so its own monitors hear of derived instances before
  // those added to this class.
  add_monitor(base);
}

// Only the members added to this class are deleted. member_index_ also points at the bases'
// managers, which belong to the bases, so a base must outlive its derived classes.
class_t::~class_t() {
  for (auto* m : members_in_order) delete m;
}

void class_t::dump(text_lines_t& lines) { monitor_list_t::dump(lines); }

// The index was copied from the base, so the name of an inherited member is refused as well.
void class_t::before_add_member(const std::string& member) {
  if (locked) throw ox::exception_t("before_add_member: class is locked");
  if (find_member(member)) throw ox::exception_t("before_add_member: '" + member + "' already exists in class " + name);
}

namespace {
// The value type a manager's get reads straight from the block, for member_mgr_abc::read; only
// the managers of exactly these types, as a derived manager may read otherwise.
std::int32_t plain_type(const class_t::member_mgr_abc& mgr) {
  const std::type_info& type = typeid(mgr);
  if (type == typeid(member_mgr_t<std::int32_t>)) return type_int;
  if (type == typeid(member_mgr_t<double>)) return type_double;
  if (type == typeid(member_mgr_t<instance_t*>)) return type_instance;
  if (type == typeid(member_mgr_t<float>)) return type_float;
  if (type == typeid(member_mgr_t<bool>)) return type_bool;
  return 0;
}
}  // namespace

class_t::member_mgr_abc* class_t::add(const std::string& member, std::unique_ptr<member_mgr_abc> mgr) {
  // Offsets follow one another in order of addition, each aligned for its datum.
  const std::uint32_t align = mgr->get_align();
  // Rounds the size up to the alignment: size 5 with alignment 4 gives (5 + 3) / 4 * 4 = 8, and
  // size 8 with alignment 8 stays 8.
  const std::uint32_t offset = (static_cast<std::uint32_t>(size) + align - 1) / align * align;
  // Room is made now so that nothing can throw once the maps hold the raw pointer. A throw at that
  // stage would delete the manager through mgr and leave its address behind.
  members_in_order.reserve(members_in_order.size() + 1);
  make_member_room();  // before anything changes
  // The name must be set before index_member, which hashes it.
  mgr->name = member;
  members_by_name.emplace(member, mgr.get());
  index_member(mgr.get());
  mgr->offset = offset;
  mgr->plain = plain_type(*mgr);
  size = static_cast<std::int32_t>(offset + mgr->get_size());
  members_in_order.push_back(mgr.get());
  return mgr.release();
}

namespace {
template <class T>
std::unique_ptr<class_t::member_mgr_abc> make_mgr(const T& def, std::uint32_t flags) {
  if (flags & flag_shared) return std::make_unique<shared_mgr_t<T>>(def, flags);
  return std::make_unique<member_mgr_t<T>>(def, flags);
}
}  // namespace

class_t::member_mgr_abc* class_t::add_member_int(const std::string& n, std::int32_t def, std::uint32_t flags) {
  before_add_member(n);
  return add(n, make_mgr<std::int32_t>(def, flags));
}

class_t::member_mgr_abc* class_t::add_member_float(const std::string& n, float def, std::uint32_t flags) {
  before_add_member(n);
  return add(n, make_mgr<float>(def, flags));
}

class_t::member_mgr_abc* class_t::add_member_double(const std::string& n, double def, std::uint32_t flags) {
  before_add_member(n);
  return add(n, make_mgr<double>(def, flags));
}

class_t::member_mgr_abc* class_t::add_member_string(const std::string& n, const std::string& def,
                                                    std::uint32_t flags) {
  before_add_member(n);
  return add(n, make_mgr<std::string>(def, flags));
}

class_t::member_mgr_abc* class_t::add_member_atom_string(const std::string& n, const std::string& def,
                                                         std::uint32_t flags, atom_table_t* atoms) {
  before_add_member(n);
  // A shared string uses the ordinary shared manager, and the atom table is not consulted.
  if (flags & flag_shared) return add(n, std::make_unique<shared_mgr_t<std::string>>(def, flags));
  return add(n, std::make_unique<atomised_string_mgr_t>(atoms, def, flags));
}

class_t::member_mgr_abc* class_t::add_member_reference(const std::string& n, instance_t* def,
                                                       std::uint32_t flags) {
  before_add_member(n);
  auto* mgr = add(n, make_mgr<instance_t*>(def, flags));
  // collect_references reads this set, so a shared reference adds no edge to the graph. Derived
  // classes copy the set when they are built.
  if (!(flags & flag_shared)) reference_members.insert(n);
  return mgr;
}

class_t::member_mgr_abc* class_t::add_member_bool(const std::string& n, bool def, std::uint32_t flags) {
  before_add_member(n);
  return add(n, make_mgr<bool>(def, flags));
}

class_t::member_mgr_abc* class_t::add_member_void(const std::string& n, std::uint32_t flags) {
  before_add_member(n);
  // The shared flag is masked off, so the manager does not carry it even when the caller passes
  // it.
  auto mgr = std::make_unique<shared_member_mgr_void_t>(flags & ~flag_shared);
  members_in_order.reserve(members_in_order.size() + 1);
  make_member_room();
  // A void member takes no room; it keeps offset 0 and leaves the size alone.
  mgr->name = n;
  members_by_name.emplace(n, mgr.get());
  index_member(mgr.get());
  members_in_order.push_back(mgr.get());
  return mgr.release();
}

class_t::member_mgr_abc* class_t::add_member_uid(const std::string& n, std::int32_t def, std::uint32_t flags) {
  before_add_member(n);
  auto* mgr = add(n, std::make_unique<mgr_uid_superior_t>(context->unique_id_manager.get(), def,
                                                          (flags & ~flag_shared) | flag_no_undo));
  adopt_monitor(std::make_unique<unique_id_monitor_t>(context->unique_id_manager.get(), n, true));
  return mgr;
}

// Unlike add_member_uid, a new instance starts with def here and not with a provisional id, and
// flag_no_undo is not forced.
class_t::member_mgr_abc* class_t::add_member_uid_ref(const std::string& n, std::int32_t def, std::uint32_t flags) {
  before_add_member(n);
  auto* mgr = add(n, std::make_unique<member_mgr_t<std::int32_t>>(def, flags & ~flag_shared));
  adopt_monitor(std::make_unique<unique_id_monitor_t>(context->unique_id_manager.get(), n, false));
  return mgr;
}

// add_monitor stores only a raw pointer, so owned_monitors_ keeps the monitor alive as long as the
// class.
void class_t::adopt_monitor(std::unique_ptr<handles_instance_change_notifications_t> monitor) {
  owned_monitors_.push_back(std::move(monitor));
  add_monitor(owned_monitors_.back().get());
}

void class_t::make_member_room() {
  // Keeps the table at most half full. With 8 slots a fourth member fits, as 2 * 4 <= 8, but a
  // fifth needs 10 and doubles the table to 16. An empty slot therefore remains, and the probing
  // loops end there.
  if (2 * (indexed_ + 1) <= member_index_.size()) return;
  std::vector<member_mgr_abc*> grown(std::max<std::size_t>(8, 2 * member_index_.size()), nullptr);
  grown.swap(member_index_);
  // Sizes start at 8 and double, so size - 1 works as a bit mask. Both the mask and the zeroed
  // count must be in place before index_member puts the old entries back.
  member_mask_ = member_index_.size() - 1;
  indexed_ = 0;
  for (member_mgr_abc* m : grown)
    if (m) index_member(m);
}

// Linear probing: with mask 7 a hash of 15 starts at slot 7, and if that is taken goes on at slot
// 0. The caller must have called make_member_room first, or there may be no free slot.
void class_t::index_member(member_mgr_abc* member) {
  std::size_t i = detail::name_hash(member->name) & member_mask_;
  while (member_index_[i]) i = (i + 1) & member_mask_;
  member_index_[i] = member;
  ++indexed_;
}

class_t::member_mgr_abc* class_t::find_long_member(const std::string& name) const {
  // A zero mask means no member has been indexed yet and the table is empty, so there is no slot
  // to read.
  if (!member_mask_) return nullptr;
  for (std::size_t i = detail::name_hash(name) & member_mask_; member_index_[i]; i = (i + 1) & member_mask_)
    if (member_index_[i]->name == name) return member_index_[i];
  return nullptr;
}

void class_t::missing_member(const std::string& member) {
  throw ox::exception_t("lookup: '" + member + "' does not exist");
}

// The search starts with the class itself, so a class is a kind of its own name.
bool class_t::is_kind_of(const std::string& class_name) const {
  for (const class_t* c = this; c; c = c->base)
    if (c->name == class_name) return true;
  return false;
}

std::string class_t::get_base_name() const { return base ? base->name : std::string(); }

namespace {
// A manager whose datum is a plain value it copies from its default: such data are built once in
// a class's prototype block and copied from there.
bool builds_plain_datum(const member_mgr_abc* m) {
  // The exact type matters. Copying bytes would give every instance the same provisional id, and a
  // std::string must be constructed in its own place.
  const std::type_info& type = typeid(*m);
  return type == typeid(member_mgr_t<std::int32_t>) || type == typeid(member_mgr_t<float>) ||
         type == typeid(member_mgr_t<double>) || type == typeid(member_mgr_t<bool>) ||
         type == typeid(member_mgr_t<instance_t*>) || type == typeid(atomised_string_mgr_t);
}
}  // namespace

// A class is locked once it builds storage, so its members, and its bases', are all there are.
void class_t::prepare_storage() {
  // Zeroed first, so the padding copied into each block has a known value.
  prototype_.assign(storage_bytes(), std::byte{0});
  std::vector<const class_t*> chain;
  for (const class_t* c = this; c; c = c->base) chain.push_back(c);
  // Walks from the root base down to this class, which gives built_in_place_ the order in which
  // construct_storage builds.
  for (auto c = chain.rbegin(); c != chain.rend(); ++c)
    for (member_mgr_abc* m : (*c)->members_in_order) {
      if (builds_plain_datum(m))
        m->construct(prototype_.data());
      else
        built_in_place_.push_back(m);
    }
  prepared_ = true;
}

void class_t::construct_storage(instance_t* instance) {
  // From here on before_add_member throws. A later member would be absent from the prototype and
  // from the blocks already built.
  locked = true;
  if (!prepared_) prepare_storage();
  // Pool blocks and operator new align for every fundamental type, which the offsets rely on.
  const std::size_t bytes = storage_bytes();
  instance->storage = static_cast<std::byte*>(bytes <= ox::pool_max_block ? ox::pool_allocate(bytes) : ::operator new(bytes));
  // The plain data and the padding from the prototype; every other datum built in member order,
  // the bases' first.
  std::memcpy(instance->storage, prototype_.data(), bytes);
  // This must follow the copy, which covers the whole block and would overwrite the data built
  // here.
  for (member_mgr_abc* m : built_in_place_) m->construct(instance->storage);
}

// Destroys this class's members first, then each base's in turn. The pointer is nulled at the end,
// so a second call returns at once.
void class_t::free_storage(instance_t* instance) {
  if (!instance->storage) return;
  for (class_t* c = this; c; c = c->base)
    for (auto* m : c->members_in_order) m->destruct(instance->storage);
  const std::size_t bytes = storage_bytes();
  // The same size test as in construct_storage, so a block goes back to the allocator it came
  // from. The size cannot have changed since, as the class is locked.
  if (bytes <= ox::pool_max_block)
    ox::pool_deallocate(instance->storage, bytes);
  else
    ::operator delete(instance->storage);
  instance->storage = nullptr;
}

value_t class_t::get(const instance_t* instance, const std::string& member) const {
  return lookup(member)->get(instance->storage);
}

void class_t::set(instance_t* instance, const std::string& member, const value_t& value) {
  set(instance, lookup(member), member, value);
}

// The common path of set and set_untracked. A constant member is left as it is without an error,
// and an instance not yet inserted is changed without telling the monitors.
template <bool untracked>
inline void class_t::store(instance_t* instance, member_mgr_abc* mgr, const std::string& member,
                           const value_t& value) {
  if (!mgr) missing_member(member);
  if (mgr->flags & flag_constant) return;
  value_t old = mgr->set(instance->storage, value);
  if (!instance->inserted) return;
  // Storing 5 over 5 tells the monitors only if the member has flag_notify_every_store.
  if ((mgr->flags & flag_notify_every_store) || !old.equals(value)) notify_change<untracked>(instance, mgr, old, value);
}

void class_t::set(instance_t* instance, member_mgr_abc* mgr, const std::string& member, const value_t& value) {
  store<false>(instance, mgr, member, value);
}

// Stores just as set does, but monitors whose passes_untracked_by is true are not told.
void class_t::set_untracked(instance_t* instance, const std::string& member, const value_t& value) {
  store<true>(instance, lookup(member), member, value);
}

namespace {
// A list whose notifications are the plain walk over its monitors (a class or a bare list), which
// a route walks in its place.
bool plain_list(const handles_instance_change_notifications_t* monitor) {
  // The type must match exactly. A derived list may override instance_member_changed, so it has to
  // be called itself and not be walked through.
  const std::type_info& type = typeid(*monitor);
  return type == typeid(class_t) || type == typeid(monitor_list_t);
}

// An untracked change told to a monitor as a plain list tells it, less the monitors that pass it
// by, in the lists within too.
void tell_untracked(handles_instance_change_notifications_t* monitor, instance_t* instance, member_mgr_abc* member,
                    const value_t& old_value, const value_t& new_value) {
  // A plain list is always entered; whether to skip is asked of the monitors inside it.
  if (plain_list(monitor)) {
    const monitor_list_t& list = *static_cast<monitor_list_t*>(monitor);
    for (std::size_t i = 0; i < list.monitors.size(); ++i)
      tell_untracked(list.monitors[i], instance, member, old_value, new_value);
  } else if (!monitor->passes_untracked_by()) {
    monitor->instance_member_changed(instance, member, member->name, old_value, new_value, member->flags);
  }
}
}  // namespace

template <bool untracked>
void class_t::notify_change(instance_t* instance, member_mgr_abc* member, const value_t& old_value,
                            const value_t& new_value) {
  // The route is the nested lists flattened to the monitors that may act on this member. It is
  // null when a stale route is still being walked further up the call stack, and then the lists
  // are walked directly.
  route_t* route = route_of(member);
  if (!route) {
    if constexpr (untracked)
      tell_untracked(this, instance, member, old_value, new_value);
    else
      instance_member_changed(instance, member, member->name, old_value, new_value, member->flags);
    return;
  }
  // Counts the walks in progress, so that a nested change does not rebuild the stops this loop is
  // reading. The destructor also restores the count when a monitor throws.
  struct walk_t {
    route_t& route;
    explicit walk_t(route_t& r) : route(r) { ++route.walks; }
    ~walk_t() { --route.walks; }
  } walk(*route);
  const std::uint64_t seen = route->edition;
  const std::size_t stops = route->stops.size();
  for (std::size_t k = 0; k < stops; ++k) {
    handles_instance_change_notifications_t* monitor = route->stops[k].monitor;
    if constexpr (untracked)
      if (monitor->passes_untracked_by()) continue;
    monitor->instance_member_changed(instance, member, member->name, old_value, new_value, member->flags);
    // The monitor just called has edited some list or its own actions, so the remaining stops may
    // lack a receiver. walk_on finishes from the lists themselves, starting after stop k.
    if (monitors_edition() != seen) {
      walk_on(*route, k, untracked, instance, member, old_value, new_value);
      return;
    }
  }
}

// Returns the member's route, rebuilt if the monitor lists were edited since it was made. Routes
// are held by pointer, so one being walked stays in place when routes_ grows.
class_t::route_t* class_t::new_route(const member_mgr_abc* member) {
  std::unique_ptr<route_t>* slot = routes_.find(member);
  if (!slot) slot = &(routes_[member] = std::make_unique<route_t>());
  route_t& route = **slot;
  const std::uint64_t now = monitors_edition();
  if (route.edition == now) return &route;
  // An outer notify_change is still reading these stops, so they cannot be cleared; the caller
  // does without a route.
  if (route.walks) return nullptr;
  route.stops.clear();
  route.paths.clear();
  std::vector<std::uint32_t> path;
  find_stops(*this, member, path, route);
  // Set last, so a rebuild cut short by an exception is not taken for a current route.
  route.edition = now;
  return &route;
}

// Goes depth first in list order, so stops come in the order the plain walk would reach them. path
// holds the index taken at each level.
void class_t::find_stops(const monitor_list_t& list, const member_mgr_abc* member, std::vector<std::uint32_t>& path,
                         route_t& route) const {
  for (std::size_t i = 0; i < list.monitors.size(); ++i) {
    handles_instance_change_notifications_t* monitor = list.monitors[i];
    path.push_back(static_cast<std::uint32_t>(i));
    if (plain_list(monitor)) {
      find_stops(*static_cast<const monitor_list_t*>(monitor), member, path, route);
    } else if (!monitor->never_acts_on(member)) {
      // Each stop records where its path starts in route.paths: a length, then the indices. If
      // this class lists its base and then m, and the base lists x, then x is stored as 2, 0, 0
      // and m as 1, 1, starting at 0 and 3.
      route.stops.push_back({monitor, static_cast<std::uint32_t>(route.paths.size())});
      route.paths.push_back(static_cast<std::uint32_t>(path.size()));
      route.paths.insert(route.paths.end(), path.begin(), path.end());
    }
    path.pop_back();
  }
}

// Lists only grow, so the indices of the stop still lead to it; each list on the way goes on past
// them as its own walk would, reading its monitors as they are now.
void class_t::walk_on(const route_t& route, std::size_t at, bool untracked, instance_t* instance,
                      member_mgr_abc* member, const value_t& old_value, const value_t& new_value) {
  // Points at the length of the stop's path; the indices follow it.
  const std::uint32_t* p = &route.paths[route.stops[at].path];
  const std::vector<std::uint32_t> path(p + 1, p + 1 + *p);
  std::vector<monitor_list_t*> lists{this};
  // Every index but the last leads to a list that find_stops entered, so it passed plain_list and
  // the cast holds.
  for (std::size_t level = 0; level + 1 < path.size(); ++level)
    lists.push_back(static_cast<monitor_list_t*>(lists[level]->monitors[path[level]]));
  // Works from the innermost list outwards. After a stop with path 0, 0 it resumes in the base at
  // index 1, then in this class at index 1.
  for (std::size_t level = path.size(); level-- > 0;) {
    monitor_list_t& list = *lists[level];
    // The size is read again on each turn, so monitors added by these calls are told too.
    for (std::size_t i = path[level] + 1; i < list.monitors.size(); ++i) {
      if (untracked)
        tell_untracked(list.monitors[i], instance, member, old_value, new_value);
      else
        list.monitors[i]->instance_member_changed(instance, member, member->name, old_value, new_value, member->flags);
    }
  }
}

// The bases' members are visited first, from the root down.
void class_t::accept(instance_t* instance, member_visitor_abc& visitor) {
  if (base) base->accept(instance, visitor);
  accept_own(instance, visitor);
}

// Visits only this class's members, in the order members_by_name keeps and not the order of
// addition.
void class_t::accept_own(instance_t* instance, member_visitor_abc& visitor) {
  for (auto& [n, m] : members_by_name) m->accept(n, instance->storage, visitor);
}

void class_t::collect_references(instance_t* instance, reference_graph_t& graph) {
  // The set includes the names inherited from the bases, so there is no need to walk up the
  // hierarchy.
  for (const auto& n : reference_members) {
    value_t v = lookup(n)->get(instance->storage);
    // A value that is not an instance is passed on as a null target, so each reference member
    // still makes one add_edge call.
    graph.add_edge(instance, v.type == type_instance ? v.datum.p : nullptr);
  }
}

}  // namespace odb3
