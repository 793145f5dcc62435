/*
 * Assigns integer identifiers to instance members and carries references along when one is
 * renumbered. A superior monitor registers identifiers with the manager, while any other queues
 * references. A positive, free identifier is taken at once; the rest wait in pending_ids until
 * commit_operation gives them numbers and rewrites the queued references that match. in_use holds
 * the taken numbers and registered tells which instance and member took one, so the two must
 * change together.
 */
#include "odb3/unique_id.h"

#include <exception>
#include <map>

#include <ox/exception.h>

#include "odb3/class.h"
#include "odb3/log.h"

namespace odb3 {
namespace {
std::pair<std::uint32_t, std::string> key_of(instance_t* instance, const std::string& member) {
  return {instance->serial, member};
}
}  // namespace

unique_id_manager_t::unique_id_manager_t(std::int32_t max_id) : state(std::make_unique<state_t>()) {
  state->max_id = max_id;
}

void unique_id_manager_t::register_id(const std::string& member, instance_t* instance) {
  const std::int32_t v = instance->get_int(member);
  if (v > 0 && state->in_use.count(v) == 0) {
    state->in_use.insert(v);
    state->registered.insert(key_of(instance, member));
  } else {
    // Zero, negative and already taken values wait for the commit: of two instances inserted with
    // 7, the second is queued here.
    state->pending_ids.emplace_back(instance, member);
  }
}

void unique_id_manager_t::forget_id(std::int32_t id) {
  auto found = state->in_use.find(id);
  if (found != state->in_use.end()) state->in_use.erase(found);
}

void unique_id_manager_t::forget_instance_id(instance_t* instance, const std::string& member) {
  // Only an identifier this instance registered is released: a colliding copy that never got in
  // must not release the identifier of the instance it collided with.
  if (state->registered.erase(key_of(instance, member))) forget_id(instance->get_int(member));
}

void unique_id_manager_t::queue_reference(const std::string& member, instance_t* instance) {
  state->pending_refs.emplace_back(instance, member);
}

std::int32_t unique_id_manager_t::next_provisional_id() {
  const std::int32_t id = state->next_provisional;
  // Counts up towards zero without reaching it: -2 is followed by -1, and -1 by one above the
  // int32 minimum.
  state->next_provisional = id < -1 ? id + 1 : std::numeric_limits<std::int32_t>::min() + 1;
  return id;
}

std::int32_t unique_id_manager_t::allocate_id(const std::multiset<std::int32_t>& reserved) {
  // Each candidate from 1 to max_id is tried at most once; when all are taken there is none.
  for (std::int64_t tries = 0; tries < state->max_id; ++tries) {
    const std::int32_t candidate = state->next_id;
    // The search resumes after the last candidate tried, and 1 follows max_id. The result is not
    // entered in in_use; that is left to the caller.
    state->next_id = candidate >= state->max_id ? 1 : candidate + 1;
    if (state->in_use.count(candidate) == 0 && reserved.count(candidate) == 0) return candidate;
  }
  throw ox::exception_t("allocate_id: every unique identifier is in use");
}

void unique_id_manager_t::commit_operation() {
  if (state->in_commit) return;
  state->in_commit = true;
  try {
    std::multiset<std::int32_t> reserved;
    std::map<std::int32_t, std::int32_t> remap;
    for (auto& [instance, member] : state->pending_ids) {
      if (!instance->inserted) continue;
      const std::int32_t v = instance->get_int(member);
      // Keeps allocate_id from handing out a number that a queued instance already carries and may
      // keep.
      if (v > 0) reserved.insert(v);
      remap[v] = v;
    }
    // Say in_use holds 5, next_id is 1, and A with 5, B with -2 and C with -2 are queued. In key
    // order -2 maps to 1, and 5, being taken, to 2. Below, A gets 2, B gets 1 and C, repeating -2,
    // gets 3; a queued reference to -2 becomes 1.
    for (auto& [old_value, new_value] : remap)
      new_value = old_value > 0 && state->in_use.count(old_value) == 0 ? old_value : allocate_id(reserved);

    // The first instance that carries a value takes the value's new identifier, so the queued
    // references follow it; another instance that came with the same value gets one of its own.
    std::set<std::int32_t> taken;
    for (auto& [instance, member] : state->pending_ids) {
      if (!instance->inserted || state->registered.count(key_of(instance, member))) continue;
      const std::int32_t v = instance->get_int(member);
      std::int32_t w = remap.at(v);
      if (!taken.insert(v).second) w = allocate_id(reserved);
      if (w != v) instance->instance_class->set(instance, member, value_t(w));
      state->in_use.insert(w);
      state->registered.insert(key_of(instance, member));
    }
    for (auto& [instance, member] : state->pending_refs) {
      if (!instance->instance_class) continue;
      auto found = remap.find(instance->get_int(member));
      if (found != remap.end()) instance->instance_class->set(instance, member, value_t(found->second));
    }
    state->pending_ids.clear();
    state->pending_refs.clear();
    state->in_commit = false;
  } catch (const std::exception& e) {
    state->in_commit = false;
    log_line(std::string("exception in odb3::unique_id_manager_t::commit_operation - ") + e.what());
    throw;
  } catch (...) {
    state->in_commit = false;
    log_line("exception in odb3::unique_id_manager_t::commit_operation - unknown");
    throw;
  }
}

void unique_id_manager_t::clear_pending() {
  state->pending_ids.clear();
  state->pending_refs.clear();
}

// commit_operation dereferences the queued instances, so the entries of one about to be freed must
// go first.
void unique_id_manager_t::forget_instance(instance_t* instance) {
  state->pending_ids.remove_if([&](const member_ref_t& p) { return p.first == instance; });
  state->pending_refs.remove_if([&](const member_ref_t& p) { return p.first == instance; });
}

void unique_id_monitor_t::instance_inserted(instance_t* instance) {
  if (superior)
    manager->register_id(member, instance);
  else
    manager->queue_reference(member, instance);
}

void unique_id_monitor_t::instance_removed(instance_t* instance) {
  if (superior) manager->forget_instance_id(instance, member);
}

void unique_id_monitor_t::instance_changed(instance_t* instance, const std::string& member_name,
                                           const value_t& old_value, const value_t&, std::uint32_t) {
  // While a commit runs, its own loop records the number after set, so registering it here too
  // would enter it twice.
  if (!superior || member_name != member || manager->state->in_commit) return;
  // The member holds its new value by now, so the number to release comes from old_value. A copy
  // that was never registered releases nothing.
  if (manager->state->registered.erase({instance->serial, member})) manager->forget_id(old_value.get_int());
  manager->register_id(member, instance);
}

// Must agree with the test in instance_changed: undo_manager_t passes over a monitor that returns
// true here, and a wrong true would leave in_use stale after an undo.
bool unique_id_monitor_t::ignores_changes_of(const member_mgr_abc* changed) const {
  return !superior || changed->name != member;
}

void unique_id_monitor_t::dump(text_lines_t& lines) {
  lines.push_back("unique_id_monitor_t for member '" + member + "'" + (superior ? " superior=true" : " superior=false"));
}

}  // namespace odb3
