/*
 * Gives instances a serial with a live bit, and passes storage, member access and visits on to the
 * class they are bound to. Binding happens at construction or later through set_class; until then
 * writes are dropped and queries come back empty, while get_indexed throws. The parent helpers go
 * through the member named parent. An observer keeps its own set of watched instances in step with
 * the context's watch manager and withdraws from it when destroyed.
 */
#include "odb3/instance.h"

#include <ox/exception.h>

#include <vector>

#include "odb3/class.h"
#include "odb3/context.h"
#include "odb3/table.h"
#include "odb3/watch.h"

namespace odb3 {
using detail::alive_bits;

namespace {
std::uint32_t next_serial = 0;  // process-wide; never reused in a run

std::uint32_t take_serial() {
  const std::uint32_t serial = next_serial++;
  const std::size_t word = serial / 64;
  // Serial 130 needs word 2, bit 2; a shorter table grows to 2 + 1 + 1 = 4 words, the spare half
  // saving a resize for every new word.
  if (word >= alive_bits.size()) alive_bits.resize(word + 1 + word / 2, 0);
  alive_bits[word] |= std::uint64_t{1} << (serial % 64);
  return serial;
}
}  // namespace

void* instance_t::operator new(std::size_t bytes) {
  // operator delete must test the same bound, or a block would go back to an allocator that did
  // not hand it out.
  return bytes <= ox::pool_max_block ? ox::pool_allocate(bytes) : ::operator new(bytes);
}

void instance_t::operator delete(void* instance, std::size_t bytes) noexcept {
  if (bytes <= ox::pool_max_block)
    ox::pool_deallocate(instance, bytes);
  else
    ::operator delete(instance);
}

instance_t::instance_t(class_t* cls) : serial(take_serial()) {
  if (cls) set_class(cls);
}

instance_t::instance_t() : serial(take_serial()) {}

instance_t::~instance_t() {
  // Cleared first, so the serial already reads as dead while the class frees the storage.
  alive_bits[serial / 64] &= ~(std::uint64_t{1} << (serial % 64));
  if (instance_class) instance_class->free_storage(this);
}

void instance_t::set_class(class_t* cls) {
  if (!cls) throw ox::exception_t("Attempt to assign a NULL class to an instance");
  if (instance_class && instance_class != cls) throw ox::exception_t("Attempt to assign a different class to an instance");
  // Binding the class it already has keeps the live members as they are.
  if (instance_class == cls && storage) return;
  // Set before the call, so construct_storage gets an instance that already knows its class.
  instance_class = cls;
  cls->construct_storage(this);
}

void instance_t::insert() {
  if (inserted) return;
  // Set before the class is told, so a nested insert returns at once. insert_count grows only on a
  // real change: insert, insert, remove, insert adds 2.
  inserted = true;
  ++insert_count;
  if (instance_class) instance_class->instance_inserted(this);
}

void instance_t::remove() {
  if (!inserted) return;
  inserted = false;
  if (instance_class) instance_class->instance_removed(this);
}

bool instance_t::has_member(const std::string& name) const {
  return instance_class && instance_class->find_member(name) != nullptr;
}

value_t instance_t::get_indexed(const std::string& name) const {
  if (!instance_class) throw ox::exception_t("instance has no class");
  return instance_class->lookup(name)->get(storage);
}

void instance_t::set(const std::string& name, const value_t& value) {
  if (instance_class) instance_class->set(this, name, value);
}

void instance_t::set_untracked(const std::string& name, const value_t& value) {
  if (instance_class) instance_class->set_untracked(this, name, value);
}

bool instance_t::is_kind_of(const std::string& class_name) const {
  return instance_class && instance_class->is_kind_of(class_name);
}

const std::string& instance_t::get_class_name() const {
  // Static because the result is a reference that must outlive the call.
  static const std::string none;
  return instance_class ? instance_class->name : none;
}

void instance_t::accept(member_visitor_abc& visitor) {
  visitor.visit_begin(this);
  if (instance_class) instance_class->accept(this, visitor);
  visitor.visit_end(this);
}

void instance_t::collect_references(reference_graph_t& graph) {
  if (instance_class) instance_class->collect_references(this, graph);
}

context_t* instance_t::get_context() const { return instance_class ? instance_class->context : nullptr; }

std::string instance_t::describe() const { return "Instance #" + to_string(serial) + " of class " + get_class_name(); }

// True means only that the class has a member named parent; whether the pointer in it is null is
// left to the caller.
bool get_parent(instance_t* instance, instance_t*& parent) {
  parent = nullptr;
  if (!instance->has_member("parent")) return false;
  parent = instance->get_instance("parent");
  return true;
}

instance_t* get_parent_or_throw(instance_t* instance) {
  instance_t* parent = nullptr;
  if (!get_parent(instance, parent)) throw ox::exception_t("Instance has no parent");
  return parent;
}

bool is_parent(instance_t* instance, instance_t* candidate) {
  instance_t* parent = nullptr;
  // A null candidate matches an instance whose parent member holds null.
  return get_parent(instance, parent) && parent == candidate;
}

value_t find_child_value(instance_t* parent, const std::string& table, const std::string& key_member,
                         const std::string& key, const std::string& value_member) {
  // A null parent, or one without a class, has no context of its own, so the search falls back to
  // the current one.
  context_t* context = parent && parent->get_context() ? parent->get_context() : get_context();
  for (instance_t* child : context->find_equal_to_instance(table, "parent", parent)) {
    // The first match wins; children without the key member are passed over before it is read.
    if (child->has_member(key_member) && child->get_string(key_member) == key) return child->get(value_member);
  }
  return value_t();
}

// Observers.

namespace {
std::uint64_t next_observer = 0;
}

instance_observer_t::instance_observer_t(context_t* context)
    : watch_manager(context->watch_manager.get()), sequence(next_observer++) {}

instance_observer_t::~instance_observer_t() {
  end_watch_all();
  watch_manager->watch_inserts(this, false);
  watch_manager->observer_destroyed(this);
}

void instance_observer_t::update(instance_t*, const std::set<std::string>&) {}
void instance_observer_t::instance_removed(instance_t*) {}
void instance_observer_t::instance_inserted(instance_t*) {}

void instance_observer_t::begin_watch(instance_t* instance, bool do_register) {
  // Only the first begin for an instance can register it; a repeat does nothing, even if the first
  // had do_register false.
  if (watched.insert(instance).second && do_register) watch_manager->begin_watch(instance, this, false);
}

void instance_observer_t::end_watch(instance_t* instance, bool unregister) {
  if (watched.erase(instance) && unregister) watch_manager->end_watch(instance, this, false);
}

void instance_observer_t::end_watch_all() {
  // The manager must not call back into end_watch here, as erasing from watched would upset the
  // loop.
  for (instance_t* i : watched) watch_manager->end_watch(i, this, false);
  watched.clear();
}

void instance_observer_t::watch_inserts(bool on) { watch_manager->watch_inserts(this, on); }

}  // namespace odb3
