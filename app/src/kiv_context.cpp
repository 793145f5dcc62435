// The document object handed to plug-ins and scripts.
#include "kiv/host.h"

#include "doc/connection.h"
#include "doc/database.h"
#include "doc/defs.h"
#include "kiv/monitors.h"

#include "odb3/class.h"
#include "odb3/context.h"
#include "odb3/table.h"

#include <memory>
#include <set>

namespace kiv {

namespace {

// Gives plug-ins and scripts access to a document by translating between wrapper objects and the
// database's own instances. Arguments are unwrapped with host_instance, which yields null for dead
// or foreign objects, and results are wrapped again before they go back. The queries, marks, undo
// operations and monitors themselves are carried out by the context and the doc functions. What
// depends on the application's windows goes through this one shared set of hooks, where an empty
// hook means the request does nothing or answers false.
document_hooks_t hooks;

// Keeps the order of the list and makes a new wrapper for each entry, so two queries that find the
// same instance return different objects for it.
instance_vector_t wrap_all(const odb3::instance_list_t& list) {
  instance_vector_t out;
  out.reserve(list.size());
  for (odb3::instance_t* i : list) out.push_back(wrap(i));
  return out;
}

}  // namespace

// Replaces the whole set and returns the previous one, so that a caller can put it back later. A
// hook left empty in the replacement is switched off, not inherited.
document_hooks_t set_document_hooks(const document_hooks_t& replacement) {
  const document_hooks_t old = hooks;
  hooks = replacement;
  return old;
}

void context_t::release() {
  if (--count_ <= 0) delete this;
}

instance_ref_t context_t::get_root() { return wrap(context_->root); }

instance_ref_t context_t::create_instance(const std::string& class_name) {
  return wrap(context_->create_instance(class_name));
}

void context_t::unwatch(instance_ref_t instance) {
  if (odb3::instance_t* i = host_instance(instance.get())) watch_manager2_t::get().unwatch(i);
}

// An empty member list asks for a call when the instance is removed, not for calls on changes. An
// object without a live instance is ignored.
void context_t::watch(instance_ref_t instance, string_list_t& members, const std::string& reference) {
  if (odb3::instance_t* i = host_instance(instance.get())) watch_manager2_t::get().watch(i, members, reference);
}

// The two flags are treated differently: attention is always cleared, while ghost is set on all to
// the value passed in.
void context_t::reset_attention(bool ghost) {
  doc::set_flag_all(context_, doc::appearance_base::attention, false);
  doc::set_flag_all(context_, doc::appearance_base::ghost, ghost);
}

// Dead objects are dropped first. With mark set, each remaining instance and its chain of parents
// are marked before the view hook is called.
void context_t::locate(instance_vector_t instances, bool mark) {
  if (instances.empty()) return;
  odb3::instance_list_t found;
  for (const instance_ref_t& object : instances)
    if (odb3::instance_t* i = host_instance(object.get())) found.push_back(i);
  if (mark) {
    // Each instance once: a document from outside may hold a parent cycle.
    std::set<odb3::instance_t*> marked;
    for (odb3::instance_t* i : found) {
      // The walk ends at a null parent or at an instance already marked. If A and B share parent
      // P, the walk from A marks A and P, and the one from B marks B and stops at P, as everything
      // above P was handled before.
      for (odb3::instance_t* current = i; current && marked.insert(current).second;) {
        doc::mark_attention(context_, current);
        // Tested before the read, as the chain may reach a class without a parent member.
        if (!current->has_member(doc::object_base::parent)) break;
        current = current->get_instance(doc::object_base::parent);
      }
    }
  }
  // The choice goes by the number of objects passed in, not by how many are still live: two
  // objects of which one is dead still go to locate_instances, with a list of one.
  if (instances.size() >= 2) {
    if (hooks.locate_instances) hooks.locate_instances(found);
  } else if (!found.empty() && hooks.locate_instance) {
    hooks.locate_instance(found.front());
  }
}

instance_vector_t context_t::find_equal(const std::string& table, const std::string& member, std::int32_t value) {
  // One list for every look-up: the control link looks up each control it writes at each tick.
  static odb3::instance_list_t found;
  found.clear();
  context_->find_equal(table, member, value, found);
  // The wrappers go into a vector of their own, so the next call may clear the shared list without
  // touching this result.
  return wrap_all(found);
}

instance_vector_t context_t::find_equal_to_string(const std::string& table, const std::string& member,
                                                  const std::string& value) {
  return wrap_all(context_->find_equal_to_string(table, member, value));
}

instance_vector_t context_t::find_all(const std::string& table) { return wrap_all(context_->find_all(table)); }

instance_vector_t context_t::find_equal_to_instance(const std::string& table, const std::string& member,
                                                    instance_ref_t instance) {
  odb3::instance_t* target = host_instance(instance.get());
  // Without a live target the answer is empty; the table is not searched for a null value.
  if (!target) return {};
  odb3::instance_list_t out;
  context_->get_table(table, true)->find_equal_to(member, out, odb3::value_t(target));
  return wrap_all(out);
}

instance_vector_t context_t::find_equal_to_any(const std::string& table, const std::string& member,
                                               instance_vector_t& instances, bool recursive) {
  // Dead objects are left out of the targets, so the search covers only the live ones.
  odb3::instance_list_t targets;
  for (const instance_ref_t& object : instances)
    if (odb3::instance_t* i = host_instance(object.get())) targets.push_back(i);
  odb3::instance_list_t out;
  context_->get_table(table, true)->find_equal_to_any(member, out, targets, recursive);
  return wrap_all(out);
}

std::int32_t context_t::get_undo_count() { return context_->get_undo_count(); }

// Answers false as long as no hook is set.
bool context_t::is_modified() { return hooks.is_modified && hooks.is_modified(); }

bool context_t::is_loading() { return (context_->get_flags() & odb3::context_flag_loading) != 0; }

void context_t::begin_operation(const std::string& description) { context_->begin_operation(description); }

void context_t::abort_operation() { context_->abort_operation(); }

void context_t::commit_operation() { context_->commit_operation(); }

// The views of what went hear of it at once, as a caller may free the removed instances (flush the
// undo history after an open that failed) before any operation commits.
void context_t::remove_all() {
  context_->remove_all();
  context_->dispatch_updates();
}

void context_t::flush_undo() { context_->flush_undo(); }

// One monitor serves all the listed members: each maps to the same on_change reference, and the
// monitor passes the changed member's name as the argument. With an empty list only creation and
// destruction are reported.
void context_t::add_class_monitor(const std::string& class_name, const std::string& on_create,
                                  const std::string& on_destroy, const std::string& on_change,
                                  string_list_t& members) {
  odb3::class_t* cls = context_->get_class(class_name, true);
  auto monitor = std::make_unique<class_monitor_script_t>(context_, on_create, on_destroy);
  for (const std::string& member : members) monitor->on_change[member] = on_change;
  // Ownership moves to the class, so the local pointer is empty from here on.
  cls->adopt_monitor(std::move(monitor));
}

void context_t::set_all(const std::string& table, const std::string& member, const std::string& value) {
  context_->set_all(table, member, value);
}

void context_t::set_recursive(instance_ref_t instance, const std::string& member, bool value) {
  if (odb3::instance_t* i = host_instance(instance.get())) doc::set_member_recursive(context_, i, member, value);
}

void context_t::set_flag_all(const std::string& member, bool value) { doc::set_flag_all(context_, member, value); }

// Returns the ends in the order first, second. An end whose member the class lacks is left out, so
// the result may hold fewer than two entries; an end that reads as null still gets a wrapper, one
// that is not live.
instance_vector_t context_t::get_segment_ends(instance_ref_t segment) {
  odb3::instance_t* s = host_instance(segment.get());
  instance_vector_t out;
  if (!s) return out;
  for (const std::string* end : {&doc::segment_base::first, &doc::segment_base::second})
    if (s->has_member(*end)) out.push_back(wrap(s->get_instance(*end)));
  return out;
}

instance_vector_t context_t::get_segments(instance_ref_t end_point) {
  odb3::instance_t* e = host_instance(end_point.get());
  if (!e) return {};
  odb3::instance_list_t out;
  doc::get_segments(context_, out, e);
  return wrap_all(out);
}

// Only the first instance is required. A missing or dead second one is passed on as null. The cast
// keeps the bits of the flags, so -1 arrives as all 32 bits set.
instance_vector_t context_t::trace_net(std::int32_t flags, instance_ref_t first, instance_ref_t second) {
  odb3::instance_t* a = host_instance(first.get());
  if (!a) return {};
  odb3::instance_list_t out;
  doc::trace_net(context_, out, static_cast<std::uint32_t>(flags), a, host_instance(second.get()));
  return wrap_all(out);
}

}  // namespace kiv
