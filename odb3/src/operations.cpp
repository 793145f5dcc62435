// The operation cycle of the context: begin, commit (cascade, unique ids, actions, observers, in
// that order), abort, undo and redo.

#include <ox/exception.h>

#include "odb3/action.h"
#include "odb3/class.h"
#include "odb3/context.h"
#include "odb3/undo.h"
#include "odb3/unique_id.h"
#include "odb3/watch.h"

namespace odb3 {

namespace {
// Identifiers queued by an operation left open, or by changes made outside any operation (a
// document being loaded), are settled rather than dropped: dropping them would leave two
// inserted instances with one identifier.
void settle_ids(unique_id_manager_t& ids) {
  try {
    ids.commit_operation();
  } catch (...) {
    // Logged by the manager.
  }
  ids.clear_pending();
}
}  // namespace

void context_t::begin_operation(const std::string& description) {
  instance_manager->removed.clear();
  settle_ids(*unique_id_manager);
  undo_manager->begin_operation(description);
  action_manager->clear();
}

void context_t::begin_operation_without_undo(const std::string&) {
  instance_manager->removed.clear();
  settle_ids(*unique_id_manager);
  action_manager->clear();
}

void context_t::commit_operation() {
  commit_operation_without_undo();
  undo_manager->commit_operation();
}

void context_t::commit_operation_without_undo() {
  remove_dependents();
  try {
    unique_id_manager->commit_operation();
  } catch (...) {
    // Logged by the manager; the commit goes on to close the operation.
  }
  if (update_dispatch_listener) update_dispatch_listener->begin_update_dispatch();
  action_manager->dispatch_actions();
  watch_manager->dispatch_updates();
  if (update_dispatch_listener) update_dispatch_listener->end_update_dispatch();
}

void context_t::abort_operation() {
  instance_set_t orphans;
  undo_manager->abort_operation(&orphans);
  // The rollback re-registers the identifiers of reinserted instances; one that met its own
  // value still held by an instance removed later in the rollback is queued, and settling the
  // queue registers it under its own value again.
  settle_ids(*unique_id_manager);
  action_manager->clear();
  watch_manager->dispatch_updates();
  instance_manager->removed.clear();
  free_orphans(orphans);
}

void context_t::free_orphans(const instance_set_t& orphans) {
  // Instances that entered the document in an aborted operation and that nothing holds now.
  const instance_list_t list(orphans.begin(), orphans.end());
  for (instance_t* i : list)
    if (!i->inserted && i->history_holds == 0) free_instance(i);
}

void context_t::dispatch_updates() {
  if (update_dispatch_listener) update_dispatch_listener->begin_update_dispatch();
  action_manager->dispatch_actions();
  watch_manager->dispatch_updates();
  if (update_dispatch_listener) update_dispatch_listener->end_update_dispatch();
}

bool context_t::can_undo() const { return undo_manager->can_undo(); }
bool context_t::can_redo() const { return undo_manager->can_redo(); }
std::string context_t::get_undo_description() const { return undo_manager->get_undo_description(); }
std::string context_t::get_redo_description() const { return undo_manager->get_redo_description(); }

namespace {
void after_replay(context_t& c) {
  try {
    c.unique_id_manager->commit_operation();
  } catch (...) {
  }
  c.action_manager->dispatch_actions();
  c.watch_manager->dispatch_updates();
}
}  // namespace

void context_t::undo() {
  instance_set_t orphans;
  if (undo_manager->open_op) {
    // The open operation is rolled back as by an abort: its queued work is dropped with it.
    undo_manager->abort_operation(&orphans);
    settle_ids(*unique_id_manager);
    action_manager->clear();
  }
  undo_manager->undo();
  after_replay(*this);
  free_orphans(orphans);
}

void context_t::redo() {
  undo_manager->redo();
  after_replay(*this);
}

std::int32_t context_t::get_undo_count() const {
  const auto& u = *undo_manager;
  return u.open_op && u.open_op->sub_ops.empty() ? u.count - 1 : u.count;
}

void context_t::set_undo_count(std::int32_t count) { undo_manager->set_count(count); }
void context_t::flush_undo() { undo_manager->flush(); }
void context_t::set_undo_limit(std::int32_t limit) { undo_manager->set_limit(limit); }
std::int32_t context_t::get_undo_limit() const { return undo_manager->get_limit(); }

namespace {
void build_graph(const instance_set_t& live, reference_graph_t& graph) {
  for (instance_t* i : live) i->collect_references(graph);
}
}  // namespace

void context_t::remove_dependents() {
  if (instance_manager->removed.empty()) return;
  reference_graph_t graph;
  build_graph(instance_manager->inserted, graph);
  // An empty reference is no reference to anything removed: its holder stays.
  for (instance_t* r : instance_manager->removed) graph.seed(r);
  graph.propagate(false);
  // Creation order, so the cascade's effects do not depend on where instances live in memory.
  for (instance_t* i : graph.marked_instances())
    if (i->inserted) i->remove();
  instance_manager->removed.clear();
}

void context_t::add_dependents(instance_set_t& set) {
  reference_graph_t graph;
  build_graph(instance_manager->inserted, graph);
  for (instance_t* i : set) graph.seed(i);
  graph.propagate(true);
  for (instance_t* i : graph.marked_instances()) set.insert(i);
}

}  // namespace odb3
