#include "odb3/undo.h"

#include <algorithm>

#include "odb3/class.h"
#include "odb3/context.h"

namespace odb3 {

// Sub-operations.

sub_op_t::sub_op_t(kind_t kind_, instance_t* instance_) : kind(kind_), instance(instance_) {
  if (kind == kind_t::inserted) first_insert = instance->insert_count == 1;
  if (kind == kind_t::removed) ++instance->history_holds;
}

sub_op_t::sub_op_t(sub_op_t&& other) noexcept
    : kind(other.kind),
      first_insert(other.first_insert),
      instance(other.instance),
      member(other.member),
      member_name(other.member_name),
      old_value(std::move(other.old_value)) {
  other.instance = nullptr;  // a removal is held by one record only
}

sub_op_t& sub_op_t::operator=(sub_op_t&& other) noexcept {
  if (this != &other) {
    discard();
    kind = other.kind;
    first_insert = other.first_insert;
    instance = other.instance;
    member = other.member;
    member_name = other.member_name;
    old_value = std::move(other.old_value);
    other.instance = nullptr;
  }
  return *this;
}

void sub_op_t::discard() noexcept {
  if (kind != kind_t::removed || !instance) return;
  // An instance removed and inserted again later is live, and one removed again later is held
  // by a later step too: only the last holder of a removed instance frees it.
  instance_t* i = instance;
  instance = nullptr;
  if (--i->history_holds == 0 && !i->inserted) {
    if (context_t* context = i->get_context())
      context->free_instance(i);
    else
      delete i;
  }
}

void sub_op_t::revert() {
  instance_t* i = instance;
  switch (kind) {
    case kind_t::changed:
      instance = nullptr;
      if (!i || !i->instance_class) return;
      if (member)
        i->instance_class->set(i, member, *member_name, old_value);
      else
        i->instance_class->set(i, *member_name, old_value);
      return;
    case kind_t::inserted:
      i->remove();
      return;
    case kind_t::removed:
      --i->history_holds;
      instance = nullptr;
      i->insert();
      return;
  }
}

op_t::~op_t() {
  for (sub_op_t& s : sub_ops) s.discard();
}

// Each record is reverted where it lies: what the revert reports is recorded in another operation
// (or nowhere, for an abort), never in this one.
void op_t::roll_back() {
  while (!sub_ops.empty()) {
    sub_ops.back().revert();
    sub_ops.pop_back();
  }
}

const std::string* op_t::keep_name(const std::string& name) { return &foreign_names.emplace_back(name); }

// The history.

undo_manager_t::~undo_manager_t() { flush(); }

void undo_manager_t::instance_inserted(instance_t* instance) {
  if (open_op) open_op->sub_ops.emplace_back(sub_op_t::kind_t::inserted, instance);
}

void undo_manager_t::instance_removed(instance_t* instance) {
  if (open_op) open_op->sub_ops.emplace_back(sub_op_t::kind_t::removed, instance);
}

void undo_manager_t::instance_member_changed(instance_t* instance, member_mgr_abc* manager, const std::string&,
                                             const value_t& old_value, const value_t&, std::uint32_t flags) {
  if (!open_op || (flags & flag_no_undo)) return;
  open_op->sub_ops.emplace_back(instance, manager, &manager->name, old_value);
}

// A change reported by name alone: the manager is found once here, not at every revert.
void undo_manager_t::instance_changed(instance_t* instance, const std::string& member, const value_t& old_value,
                                      const value_t&, std::uint32_t flags) {
  if (!open_op || (flags & flag_no_undo)) return;
  member_mgr_abc* manager = instance && instance->instance_class ? instance->instance_class->find_member(member) : nullptr;
  const std::string* name = manager ? &manager->name : open_op->keep_name(member);
  open_op->sub_ops.emplace_back(instance, manager, name, old_value);
}

void undo_manager_t::dump(text_lines_t& lines) { lines.push_back("undo_manager_t"); }

void undo_manager_t::begin_operation(const std::string& description) {
  if (open_op) commit_operation();
  open_op = std::make_unique<op_t>(description);
  ++count;
}

void undo_manager_t::commit_operation() {
  if (!open_op) return;
  if (open_op->sub_ops.empty()) {
    open_op.reset();
    --count;
    return;
  }
  undo_list.push_back(std::move(open_op));
  while (!redo_list.empty()) redo_list.pop_front();
  while (undo_list.size() > limit) undo_list.pop_front();
}

void undo_manager_t::abort_operation(instance_set_t* orphans) {
  if (!open_op) return;
  std::unique_ptr<op_t> op = std::move(open_op);
  instance_list_t inserted;  // entered the document for the first time in this operation
  for (const sub_op_t& s : op->sub_ops)
    if (s.kind == sub_op_t::kind_t::inserted && s.first_insert) inserted.push_back(s.instance);
  op->roll_back();
  op.reset();
  --count;
  // What the aborted operation inserted and nothing holds now would be lost to everyone.
  if (orphans)
    for (instance_t* i : inserted)
      if (!i->inserted && i->history_holds == 0) orphans->insert(i);
}

namespace {
// Replays the last operation of `from` backwards into a new operation appended to `to`.
void replay(undo_manager_t& m, std::deque<std::unique_ptr<op_t>>& from, std::deque<std::unique_ptr<op_t>>& to) {
  std::unique_ptr<op_t> taken = std::move(from.back());
  from.pop_back();
  m.open_op = std::make_unique<op_t>(taken->description);
  taken->roll_back();
  taken.reset();
  to.push_back(std::move(m.open_op));
}
}  // namespace

void undo_manager_t::undo(instance_set_t* orphans) {
  if (open_op) abort_operation(orphans);
  if (undo_list.empty()) return;
  replay(*this, undo_list, redo_list);
  --count;
}

void undo_manager_t::redo() {
  if (open_op) commit_operation();
  if (redo_list.empty()) return;
  replay(*this, redo_list, undo_list);
  ++count;
}

void undo_manager_t::flush() {
  commit_operation();
  while (!redo_list.empty()) redo_list.pop_front();
  while (!undo_list.empty()) undo_list.pop_front();
}

std::string undo_manager_t::get_undo_description() const {
  return undo_list.empty() ? "<<nothing>>" : undo_list.back()->description;
}

std::string undo_manager_t::get_redo_description() const {
  return redo_list.empty() ? "<<nothing>>" : redo_list.back()->description;
}

// Reference graph.

reference_graph_t::node_t* reference_graph_t::node(instance_t* instance) {
  node_t& n = nodes[instance];
  n.instance = instance;
  return &n;
}

void reference_graph_t::add_edge(instance_t* from, instance_t* to) {
  node_t* f = node(from);
  node_t* t = node(to);
  f->targets.push_back(t);
  t->referrers.push_back(f);
  ++t->incoming;
}

void reference_graph_t::seed(instance_t* instance) {
  node_t* n = node(instance);
  n->seed = true;
  if (!n->queued) {
    n->queued = true;
    queue.push_back(n);
  }
}

void reference_graph_t::propagate(bool all_targets) {
  while (!queue.empty()) {
    node_t* n = queue.front();
    queue.pop_front();
    n->queued = false;
    bool mark = n->seed;
    if (!mark) {
      auto is_marked = [](const node_t* t) { return t->marked; };
      mark = all_targets ? (!n->targets.empty() && std::all_of(n->targets.begin(), n->targets.end(), is_marked))
                         : std::any_of(n->targets.begin(), n->targets.end(), is_marked);
    }
    if (mark == n->marked) continue;
    n->marked = mark;
    for (node_t* r : n->referrers) {
      if (!r->queued) {
        r->queued = true;
        queue.push_back(r);
      }
    }
  }
}

instance_list_t reference_graph_t::marked_instances() const {
  instance_list_t out;
  for (const auto& [i, n] : nodes)
    if (n.marked && i) out.push_back(i);
  std::sort(out.begin(), out.end(), instance_order_t());
  return out;
}

}  // namespace odb3
