/*
 * Runs actions in answer to instances being created, loaded, destroyed or changed. An
 * action_monitor_t holds the actions for these events and, when told of one, puts an action and
 * instance pair on the action manager's queue instead of running it at once. dispatch_actions
 * later takes the pairs in the order queued, while clear and forget_instance drop pairs still
 * waiting. The queue holds raw pointers, so a queued action must stay owned by its monitor's
 * record until it has run.
 */
#include "odb3/action.h"

#include <algorithm>
#include <exception>

#include "odb3/class.h"
#include "odb3/context.h"
#include "odb3/log.h"
#include "odb3/names.h"

namespace odb3 {

void script_action_t::execute(instance_t* instance) { context->execute_function(script, instance); }

void compound_action_t::execute(instance_t* instance) {
  first->execute(instance);
  second->execute(instance);
}

namespace {
// Later additions run last: a, b and c end up as ((a, b), c). A pair already queued with a stays
// valid, because the compound takes over the slot's pointer.
void chain(std::shared_ptr<action_t>& slot, std::shared_ptr<action_t> action) {
  if (!slot)
    slot = std::move(action);
  else
    slot = std::make_shared<compound_action_t>(std::move(slot), std::move(action));
}
}  // namespace

action_monitor_t::action_monitor_t(context_t* context)
    : record(std::make_unique<record_t>(record_t{context, context->action_manager.get(), {}, {}, {}, {}, {}})) {}

void action_monitor_t::add_on_create(std::unique_ptr<action_t> action, bool also_on_load) {
  std::shared_ptr<action_t> shared(std::move(action));
  if (also_on_load) chain(record->on_load, shared);
  chain(record->on_create, std::move(shared));
}

void action_monitor_t::add_on_destroy(std::unique_ptr<action_t> action) {
  chain(record->on_destroy, std::shared_ptr<action_t>(std::move(action)));
}

void action_monitor_t::add_on_change(const std::string& member, std::unique_ptr<action_t> action) {
  chain(record->on_change[member], std::shared_ptr<action_t>(std::move(action)));
  // chain may have put a compound in the slot, so the cached raw pointers are rebuilt from the
  // map.
  record->changed_members.clear();
  for (const auto& [name, slot] : record->on_change) record->changed_members.emplace_back(&name, slot.get());
  // A class_t route built while never_acts_on held for this member leaves this monitor out; the
  // edit makes such routes stale.
  monitors_edited();
}

action_t* action_monitor_t::on_change_of(const std::string& member) const {
  for (const auto& [name, action] : record->changed_members)
    if (detail::same_name(*name, member)) return action;
  return nullptr;
}

bool action_monitor_t::never_acts_on(const member_mgr_abc* manager) const { return !on_change_of(manager->name); }

void action_monitor_t::add_script_on_create(const std::string& script, bool also_on_load) {
  add_on_create(std::make_unique<script_action_t>(script, record->context), also_on_load);
}

void action_monitor_t::add_script_on_destroy(const std::string& script) {
  add_on_destroy(std::make_unique<script_action_t>(script, record->context));
}

void action_monitor_t::add_script_on_change(const std::string& member, const std::string& script) {
  add_on_change(member, std::make_unique<script_action_t>(script, record->context));
}

void action_monitor_t::instance_inserted(instance_t* instance) {
  // While loading only on_load applies, so an action added without also_on_load does not run for
  // loaded instances.
  const auto& slot = (record->context->get_flags() & context_flag_loading) ? record->on_load : record->on_create;
  if (slot) record->action_manager->queue_action(slot.get(), instance);
}

void action_monitor_t::instance_removed(instance_t* instance) {
  if (record->on_destroy) record->action_manager->queue_action(record->on_destroy.get(), instance);
}

void action_monitor_t::instance_changed(instance_t* instance, const std::string& member, const value_t&,
                                        const value_t&, std::uint32_t) {
  if (action_t* action = on_change_of(member)) record->action_manager->queue_action(action, instance);
}

void action_monitor_t::dump(text_lines_t& lines) {
  lines.push_back("action_monitor_t");
  auto line = [&](const std::string& label, const std::shared_ptr<action_t>& a) {
    if (a) lines.push_back("  " + label + " => " + a->dump());
  };
  line("on_load", record->on_load);
  line("on_create", record->on_create);
  line("on_destroy", record->on_destroy);
  for (const auto& [member, a] : record->on_change) line("on_change '" + member + "'", a);
}

void action_manager_t::queue_action(action_t* action, instance_t* instance) {
  queue_.push_back(entry_t{action, instance, next_sequence_++});
}

// Entries before next_ have been taken and stay, which keeps next_ valid. With five entries and
// next_ at 2, dropping two leaves one to run.
template <class F>
void action_manager_t::drop_if(F drop) {
  const auto first = queue_.begin() + std::ptrdiff_t(next_);
  queue_.erase(std::remove_if(first, queue_.end(), drop), queue_.end());
  if (next_ == queue_.size()) {
    queue_.clear();
    next_ = 0;
  }
}

void action_manager_t::clear() {
  if (dispatch_depth_ == 0) {
    queue_.clear();
    next_ = 0;
    return;
  }
  // Inside a dispatch an action began or aborted an operation: the actions already queued for
  // the dispatch still run; only what was queued since the last such call is dropped.
  drop_if([&](const entry_t& e) { return e.sequence >= keep_below_; });
  keep_below_ = next_sequence_;
}

void action_manager_t::dispatch_actions() {
  // With this limit the first clear inside the outermost dispatch drops nothing. If sequences 0 to
  // 2 were queued, it sets the limit to 3, and a second clear drops 3 and above.
  if (dispatch_depth_++ == 0) keep_below_ = std::numeric_limits<std::uint64_t>::max();
  // Each pair leaves the queue before it runs, so a nested dispatch neither repeats nor skips it.
  while (next_ < queue_.size()) {
    // A copy, as the clear below destroys the entry and the action may itself change the queue.
    const entry_t e = queue_[next_++];
    if (next_ == queue_.size()) {
      queue_.clear();
      next_ = 0;
    }
    // A throwing action is logged and the next one still runs, so the depth count is always
    // restored.
    try {
      e.action->execute(e.instance);
    } catch (const std::exception& ex) {
      log_line(std::string("exception in odb3::action_manager_t::dispatch_actions calling execute - ") + ex.what());
    } catch (...) {
      log_line("exception in odb3::action_manager_t::dispatch_actions calling execute - unknown");
    }
  }
  --dispatch_depth_;
}

// Drops waiting pairs for the instance whatever the event, on_destroy included; a pair already
// taken is not affected.
void action_manager_t::forget_instance(instance_t* instance) {
  drop_if([&](const entry_t& e) { return e.instance == instance; });
}

}  // namespace odb3
