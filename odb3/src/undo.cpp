#include "odb3/undo.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <type_traits>
#include <typeinfo>

#include "odb3/class.h"
#include "odb3/context.h"
#include "odb3/member_mgr.h"
#include "odb3/watch.h"

namespace odb3 {

// Sub-operations.

sub_op_t::sub_op_t(kind_t kind_, instance_t* instance_) : instance(instance_), kind(kind_) {
  if (kind == kind_t::inserted) first_insert = instance->insert_count == 1;
  if (kind == kind_t::removed) ++instance->history_holds;
}

sub_op_t::sub_op_t(sub_op_t&& other) noexcept
    : instance(other.instance),
      datum_(other.datum_),
      type_(other.type_),
      kind(other.kind),
      first_insert(other.first_insert),
      by_name_(other.by_name_) {
  take_member(other);
  other.instance = nullptr;  // a removal is held by one record only
  other.type_ = type_void;   // and a text by one record
}

void sub_op_t::take_member(const sub_op_t& other) {
  if (by_name_)
    foreign_name_ = other.foreign_name_;
  else
    manager_ = other.manager_;
}

sub_op_t& sub_op_t::operator=(sub_op_t&& other) noexcept {
  if (this != &other) {
    discard();
    drop_value();
    instance = other.instance;
    datum_ = other.datum_;
    type_ = other.type_;
    kind = other.kind;
    first_insert = other.first_insert;
    by_name_ = other.by_name_;
    take_member(other);
    other.instance = nullptr;
    other.type_ = type_void;
  }
  return *this;
}

void sub_op_t::keep(const value_t& value) {
  if (value.type != type_string) {
    std::memcpy(static_cast<void*>(&datum_), static_cast<const void*>(&value.datum), sizeof datum_);
    type_ = value.type;
    return;
  }
  void* block = ox::pool_allocate(sizeof(value_t));
  try {
    datum_.text = new (block) value_t(value);
  } catch (...) {
    ox::pool_deallocate(block, sizeof(value_t));
    throw;
  }
  type_ = type_string;
}

void sub_op_t::drop_value() noexcept {
  if (type_ != type_string) return;
  datum_.text->~value_t();
  ox::pool_deallocate(datum_.text, sizeof(value_t));
  type_ = type_void;
}

value_t sub_op_t::old_value() const {
  if (type_ == type_string) return *datum_.text;
  value_t v;
  v.type = type_;
  std::memcpy(static_cast<void*>(&v.datum), static_cast<const void*>(&datum_), sizeof datum_);
  return v;
}

const value_t& sub_op_t::old_value_view(value_t& scratch) const {
  if (type_ == type_string) return *datum_.text;
  scratch = old_value();
  return scratch;
}

member_mgr_abc::exchange_t sub_op_t::exchange(member_mgr_abc* manager, std::byte* block) {
  if (type_ == type_string) return manager->exchange(block, *datum_.text);
  value_t v = old_value();
  const member_mgr_abc::exchange_t done = manager->exchange(block, v);
  if (done != member_mgr_abc::exchange_t::not_done) keep(v);
  return done;
}

template <class T>
auto& sub_op_t::held() {
  if constexpr (std::is_same_v<T, std::int32_t>)
    return datum_.i;
  else if constexpr (std::is_same_v<T, float>)
    return datum_.f;
  else if constexpr (std::is_same_v<T, double>)
    return datum_.d;
  else if constexpr (std::is_same_v<T, instance_t*>)
    return datum_.p;
  else
    return datum_.b;
}

template <class T>
member_mgr_abc::exchange_t sub_op_t::trade(member_mgr_t<T>* manager, std::byte* block) {
  if (type_ != detail::member_traits<T>::code) return member_mgr_abc::exchange_t::not_done;
  if constexpr (std::is_same_v<T, std::string>)
    return manager->trade(block, datum_.text->datum.s);
  else
    return manager->trade(block, held<T>());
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
      {
        value_t scratch;
        const value_t& old = old_value_view(scratch);
        if (!by_name_)
          i->instance_class->set(i, manager_, manager_->name, old);
        else
          i->instance_class->set(i, *foreign_name_, old);
      }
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
  if (newest_first)
    for (auto s = sub_ops.rbegin(); s != sub_ops.rend(); ++s) s->discard();
  else
    for (sub_op_t& s : sub_ops) s.discard();
}

// Each record is reverted where it lies: what the revert reports is recorded in another operation
// (or nowhere, for an abort), never in this one.
void op_t::roll_back() {
  while (!sub_ops.empty()) {
    newest().revert();
    pop_newest();
  }
}

namespace {
// Walks a deque from its last element to its first. Unlike std::reverse_iterator, which steps back
// from the element after each time it is read, it names the element it reads: one step back per
// element.
template <class Base>
class backward_t {
public:
  static backward_t from_last(Base first, Base end) { return first == end ? past() : backward_t(first, std::prev(end)); }
  static backward_t past() { return backward_t(); }

  auto& operator*() const { return *at_; }
  auto* operator->() const { return &*at_; }
  backward_t& operator++() {
    if (at_ == first_)
      past_ = true;
    else
      --at_;
    return *this;
  }
  // Only against past(), the end of every walk.
  bool operator!=(const backward_t& end) const { return past_ != end.past_; }
  bool operator==(const backward_t& end) const { return past_ == end.past_; }

private:
  backward_t() : past_(true) {}
  backward_t(Base first, Base at) : first_(first), at_(at) {}
  Base first_{}, at_{};
  bool past_ = false;
};
}  // namespace

// A change that no monitor but this manager acts on needs no notification: trading the record's
// value into the member leaves in the record the value the member had, which is the record this
// manager would make of the change. While every record goes so, the operation is turned over
// where it lies and becomes the inverse operation with no record moved. At the first that does
// not, the records turned so far move to open_op in the order they were turned, and the rest are
// reverted one by one, through the class unless they too are quiet.
bool undo_manager_t::roll_back(op_t& op) {
  change_route_t route;
  std::size_t turned = 0;
  quiet_t last = quiet_t::turned;
  auto turn = [&](auto first, auto end) {
    for (; first != end; ++first, ++turned) {
      if (route.datum != change_route_t::datum_t::other) {
        switch (route.datum) {
          case change_route_t::datum_t::int32: turn_run<std::int32_t>(first, end, route, turned); break;
          case change_route_t::datum_t::float32: turn_run<float>(first, end, route, turned); break;
          case change_route_t::datum_t::float64: turn_run<double>(first, end, route, turned); break;
          case change_route_t::datum_t::text: turn_run<std::string>(first, end, route, turned); break;
          case change_route_t::datum_t::reference: turn_run<instance_t*>(first, end, route, turned); break;
          case change_route_t::datum_t::boolean: turn_run<bool>(first, end, route, turned); break;
          case change_route_t::datum_t::other: break;
        }
        if (first == end) return;
      }
      // The common case inline: a change on the route of the one before, kept as turned, with
      // the listeners that only hear of it told.
      sub_op_t& s = *first;
      instance_t* i = s.instance;
      member_mgr_abc* m = s.member();
      if (route.turns && s.kind == sub_op_t::kind_t::changed && i && i->inserted && m == route.member &&
          i->instance_class == route.cls && s.exchange(m, i->storage) == member_mgr_abc::exchange_t::changed) {
        if (route.watched && i->watched) watch_->log_change(i, m->name, true);
        if (!route.listeners.empty()) tell_listeners(route, s);
        continue;
      }
      if ((last = revert_quietly(s, route, false)) != quiet_t::turned) return;
    }
  };
  if (op.newest_first)
    turn(op.sub_ops.begin(), op.sub_ops.end());
  else
    turn(backward_t<decltype(op.sub_ops.begin())>::from_last(op.sub_ops.begin(), op.sub_ops.end()),
         backward_t<decltype(op.sub_ops.begin())>::past());
  if (turned == op.sub_ops.size()) {
    op.newest_first = !op.newest_first;
    return true;
  }
  if (open_op)
    for (std::size_t k = 0; k < turned; ++k) open_op->sub_ops.push_back(std::move(op.nth_newest(k)));
  if (last == quiet_t::dropped) ++turned;  // reverted already, with nothing to record
  if (op.newest_first)
    op.sub_ops.erase(op.sub_ops.begin(), op.sub_ops.begin() + std::ptrdiff_t(turned));
  else
    op.sub_ops.erase(op.sub_ops.end() - std::ptrdiff_t(turned), op.sub_ops.end());
  while (!op.sub_ops.empty()) {
    sub_op_t& s = op.newest();
    switch (revert_quietly(s, route, true)) {
      case quiet_t::turned:
        if (open_op) open_op->sub_ops.push_back(std::move(s));
        break;
      case quiet_t::dropped:
      case quiet_t::notified:
        break;
      case quiet_t::not_quiet:
        s.revert();
        route = change_route_t();  // the monitors ran and may listen to other things now
        break;
    }
    op.pop_newest();
  }
  return false;
}

// The route's checks are made once for the run; the manager's exchange is called directly.
template <class T, class It>
void undo_manager_t::turn_run(It& s, It end, const change_route_t& route, std::size_t& turned) {
  auto* const m = static_cast<member_mgr_t<T>*>(const_cast<member_mgr_abc*>(route.member));
  const class_t* const cls = route.cls;
  const bool watched = route.watched;
  // Each change touches its own line of member data, which the hardware cannot foresee: the line
  // of the record `lead` places ahead is asked for early, and that record `lead` places before.
  constexpr int lead = 32;
  const std::uint32_t offset = m->offset;
  auto ask = [offset](const sub_op_t& r) {
    if (const instance_t* a = r.instance) __builtin_prefetch(a->storage + offset, 1);
  };
  It ahead = s, far = s;
  for (int k = 0; k < 2 * lead && far != end; ++k, ++far) __builtin_prefetch(&*far);
  for (int k = 0; k < lead && ahead != end; ++k, ++ahead) ask(*ahead);
  It at = s;  // kept in registers; `s` and `turned` are written back once
  std::size_t n = 0;
  watch_manager_t::run_log_t log(watched ? watch_ : nullptr, &m->name);
  for (; at != end; ++at, ++n) {
    if (far != end) {
      __builtin_prefetch(&*far);
      ++far;
    }
    if (ahead != end) {
      ask(*ahead);
      ++ahead;
    }
    sub_op_t& r = *at;
    instance_t* i = r.instance;
    if (r.kind != sub_op_t::kind_t::changed || r.member() != m || !i || !i->inserted || i->instance_class != cls ||
        r.trade(m, i->storage) != member_mgr_abc::exchange_t::changed)
      break;
    if (watched && i->watched) log.log(i);
  }
  s = at;
  turned += n;
}

inline undo_manager_t::quiet_t undo_manager_t::revert_quietly(sub_op_t& s, change_route_t& route, bool notify) {
  instance_t* i = s.instance;
  member_mgr_abc* m = s.member();
  if (s.kind != sub_op_t::kind_t::changed || !i || !i->inserted) return quiet_t::not_quiet;
  if (i->instance_class != route.cls || m != route.member) find_route(i->instance_class, m, route);
  if (!route.exchanged || (!route.quiet && !route.only_hear && !notify)) return quiet_t::not_quiet;
  switch (s.exchange(m, i->storage)) {
    case member_mgr_abc::exchange_t::not_done:
      return quiet_t::not_quiet;
    case member_mgr_abc::exchange_t::same:
      if (!route.every_store) {
        s.instance = nullptr;  // an equal value is not reported, so nothing is recorded
        return quiet_t::dropped;
      }
      break;
    case member_mgr_abc::exchange_t::changed:
      break;
  }
  if (route.only_hear) {
    if (route.watched && i->watched) watch_->log_change(i, m->name, true);
    if (!route.listeners.empty()) tell_listeners(route, s);
  } else if (!route.quiet) {
    // Reported as class_t::set reports it: the value the member had, then the one it has now.
    const value_t now = m->get(i->storage);
    value_t scratch;
    const value_t& old = s.old_value_view(scratch);
    reverting_ = &old;
    reverting_slot_ = no_slot;
    struct clear_t {
      undo_manager_t& u;
      ~clear_t() { u.reverting_ = nullptr; }
    } clear{*this};
    i->instance_class->instance_member_changed(i, m, m->name, old, now, m->flags);
    if (reverting_slot_ != no_slot) open_op->sub_ops[reverting_slot_] = std::move(s);
    s.instance = nullptr;
    return quiet_t::notified;
  }
  if (route.kept) return quiet_t::turned;
  s.instance = nullptr;
  return quiet_t::dropped;
}

// Told as the class tells them: the value the member had, then the one it has now.
void undo_manager_t::tell_listeners(const change_route_t& route, sub_op_t& s) {
  member_mgr_abc* m = s.member();
  const value_t now = m->get(s.instance->storage);
  value_t scratch;
  const value_t& old = s.old_value_view(scratch);
  for (handles_instance_change_notifications_t* listener : route.listeners)
    listener->instance_member_changed(s.instance, m, m->name, old, now, m->flags);
}

// A class notifies its monitors in their order, and its base class, one of them, notifies its own.
void undo_manager_t::listeners_find(const class_t* cls, const member_mgr_abc* member, change_route_t& route,
                                    int& heard) const {
  for (handles_instance_change_notifications_t* monitor : cls->monitors) {
    if (monitor == cls->base)
      listeners_find(cls->base, member, route, heard);
    else if (monitor == this)
      ++heard;
    else if (monitor->ignores_changes_of(member))
      continue;
    else if (monitor == watch_)
      route.watched = true;
    else
      route.listeners.push_back(monitor);
  }
}

void undo_manager_t::find_route(const class_t* cls, const member_mgr_abc* member, change_route_t& route) const {
  route = change_route_t();
  route.cls = cls;
  route.member = member;
  if (!cls || !member || (member->flags & flag_constant)) return;
  int heard = 0;
  listeners_find(cls, member, route, heard);
  if (heard > 1 || ((route.watched || !route.listeners.empty()) && heard == 0)) return;
  route.exchanged = true;
  route.quiet = !route.watched && route.listeners.empty();
  route.only_hear = !route.quiet && std::all_of(route.listeners.begin(), route.listeners.end(),
                                                [](const auto* listener) { return listener->hears_changes_only(); });
  route.every_store = member->flags & flag_notify_every_store;
  // Rolled back without recording (an abort), a record is dropped after its revert in any case.
  route.kept = !open_op || (heard == 1 && !(member->flags & flag_no_undo));
  route.turns = (route.quiet || route.only_hear) && route.kept;
  if (!route.turns || !route.listeners.empty()) return;
  using datum_t = change_route_t::datum_t;
  const std::type_info& type = typeid(*member);
  if (type == typeid(member_mgr_t<std::int32_t>))
    route.datum = datum_t::int32;
  else if (type == typeid(member_mgr_t<float>))
    route.datum = datum_t::float32;
  else if (type == typeid(member_mgr_t<double>))
    route.datum = datum_t::float64;
  else if (type == typeid(member_mgr_t<std::string>))
    route.datum = datum_t::text;
  else if (type == typeid(member_mgr_t<instance_t*>))
    route.datum = datum_t::reference;
  else if (type == typeid(member_mgr_t<bool>))
    route.datum = datum_t::boolean;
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

void undo_manager_t::instance_member_changed(instance_t* instance, member_mgr_abc* manager, const std::string& member,
                                             const value_t& old_value, const value_t&, std::uint32_t flags) {
  if (!open_op || (flags & flag_no_undo)) return;
  if (reverting_ && &old_value == reverting_) {
    // The record being reverted holds this change already; it takes this place once every
    // monitor has heard of it.
    reverting_slot_ = open_op->sub_ops.size();
    open_op->sub_ops.emplace_back(instance, manager, value_t());
    return;
  }
  if (!manager) {
    open_op->sub_ops.emplace_back(instance, open_op->keep_name(member), old_value);
    return;
  }
  open_op->sub_ops.emplace_back(instance, manager, old_value);
}

// A change reported by name alone: the manager is found once here, not at every revert.
void undo_manager_t::instance_changed(instance_t* instance, const std::string& member, const value_t& old_value,
                                      const value_t&, std::uint32_t flags) {
  if (!open_op || (flags & flag_no_undo)) return;
  member_mgr_abc* manager = instance && instance->instance_class ? instance->instance_class->find_member(member) : nullptr;
  if (manager)
    open_op->sub_ops.emplace_back(instance, manager, old_value);
  else
    open_op->sub_ops.emplace_back(instance, open_op->keep_name(member), old_value);
}

bool undo_manager_t::never_acts_on(const member_mgr_abc* manager) const { return manager->flags & flag_no_undo; }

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
  roll_back(*op);
  op.reset();
  --count;
  // What the aborted operation inserted and nothing holds now would be lost to everyone.
  if (orphans)
    for (instance_t* i : inserted)
      if (!i->inserted && i->history_holds == 0) orphans->insert(i);
}

// Replays the last operation of `from` backwards into a new operation appended to `to`.
void undo_manager_t::replay(std::deque<std::unique_ptr<op_t>>& from, std::deque<std::unique_ptr<op_t>>& to) {
  std::unique_ptr<op_t> taken = std::move(from.back());
  from.pop_back();
  open_op = std::make_unique<op_t>(taken->description);
  if (roll_back(*taken)) {
    open_op.reset();  // nothing was recorded: the taken operation is its own inverse now
    to.push_back(std::move(taken));
    return;
  }
  taken.reset();
  to.push_back(std::move(open_op));
}

void undo_manager_t::undo(instance_set_t* orphans) {
  if (open_op) abort_operation(orphans);
  if (undo_list.empty()) return;
  replay(undo_list, redo_list);
  --count;
}

void undo_manager_t::redo() {
  if (open_op) commit_operation();
  if (redo_list.empty()) return;
  replay(redo_list, undo_list);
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
