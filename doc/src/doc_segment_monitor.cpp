/*
 * Revalidates connections when segments change. segment_monitor_t registers actions for creation,
 * for a change of either end and for destruction, which call run_validation_function(). An end
 * that a segment lets go of can no longer be reached from it, so instance_changed() queues
 * end_left_ for the old end, and never_acts_on() has to answer false for both end members to
 * match.
 */
#include "doc/segment_monitor.h"

#include <memory>

#include "doc/connection.h"
#include "doc/defs.h"
#include "odb3/class.h"
#include "odb3/context.h"

namespace doc {

void segment_on_change_t::execute(odb3::instance_t* segment) {
  run_validation_function(context, segment->get_instance(segment_base::first));
}

void segment_on_remove_t::execute(odb3::instance_t* segment) {
  for (const std::string* end : {&segment_base::first, &segment_base::second}) {
    // An end may be null or already out of the document; such ends are skipped.
    odb3::instance_t* e = segment->get_instance(*end);
    if (e && e->inserted) run_validation_function(context, e);
  }
}

void segment_end_left_t::execute(odb3::instance_t* endpoint) {
  if (endpoint->inserted) run_validation_function(context, endpoint);
}

segment_monitor_t::segment_monitor_t(odb3::context_t* context) : odb3::action_monitor_t(context), end_left_(context) {
  add_on_create(std::make_unique<segment_on_change_t>(context), false);
  add_on_change(segment_base::first, std::make_unique<segment_on_change_t>(context));
  add_on_change(segment_base::second, std::make_unique<segment_on_change_t>(context));
  add_on_destroy(std::make_unique<segment_on_remove_t>(context));
}

// end_left_ is queued by address, so this monitor must outlive its queued entries. An end that was
// null before leaves nothing to queue.
void segment_monitor_t::instance_changed(odb3::instance_t* instance, const std::string& member,
                                         const odb3::value_t& old_value, const odb3::value_t& new_value,
                                         std::uint32_t flags) {
  odb3::action_monitor_t::instance_changed(instance, member, old_value, new_value, flags);
  if (member != segment_base::first && member != segment_base::second) return;
  // Queued with the end itself, so the queue forgets it should the end be freed first.
  if (odb3::instance_t* left = old_value.get_instance()) record->action_manager->queue_action(&end_left_, left);
}

// The ends' changes queue end_left_ besides the actions.
bool segment_monitor_t::never_acts_on(const odb3::member_mgr_abc* manager) const {
  return manager->name != segment_base::first && manager->name != segment_base::second &&
         odb3::action_monitor_t::never_acts_on(manager);
}

}  // namespace doc
