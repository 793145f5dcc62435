// Page linking.
#include "doc/page_linking.h"

#include "doc/defs.h"
#include "doc/locate.h"
#include "doc/pages.h"
#include "doc/viewer.h"

#include "odb3/class.h"
#include "odb3/context.h"
#include "odb3/instance.h"
#include "odb3/table.h"

#include <set>

namespace {

const std::string parent_member{"parent"};

odb3::instance_t* parent_of(odb3::instance_t* instance) {
  return instance && instance->has_member(parent_member) ? instance->get_instance(parent_member) : nullptr;
}

std::string string_member(odb3::instance_t* instance, const std::string& member) {
  return instance->has_member(member) ? instance->get_string(member) : std::string();
}

}  // namespace

// The page switch is the whole effect; the page returned by follow_page_link is not needed here.
void oxcman_control_changed_action_t::execute(odb3::instance_t* control) {
  doc::follow_page_link(control);
}

// Only a change of ctl_pos triggers the link. Editing the link members themselves does not switch
// pages until the control next changes position.
oxcman_control_changed_monitor_t::oxcman_control_changed_monitor_t(odb3::context_t* context)
    : odb3::action_monitor_t(context) {
  add_on_change("ctl_pos", std::make_unique<oxcman_control_changed_action_t>("ctl_pos"));
}

namespace doc {

void install_page_linking(odb3::context_t* context) {
  odb3::class_t* controls = context->get_class("ctl_oxcman_control");
  // Once per class: a start-up run again on the same database keeps the one monitor.
  for (auto* monitor : controls->monitors)
    if (dynamic_cast<oxcman_control_changed_monitor_t*>(monitor)) return;
  // The class takes ownership of the monitor, which is why the loop above can find it again
  // through the class's own list.
  controls->adopt_monitor(std::make_unique<oxcman_control_changed_monitor_t>(context));
}

void install_page_linking() { install_page_linking(odb3::get_context()); }

// Returns the page switched to, or null when the link is inactive, the control is on no page, no
// sibling page has the title, or the target has no viewer and the link does not force it visible.
// In those cases nothing has been changed, since the writes come last.
odb3::instance_t* follow_page_link(odb3::instance_t* control) {
  if (!control || !doc::get_bool_member(control, "linking_active", false)) return nullptr;
  const std::string title = string_member(control, "linked_to_page");
  const bool force_visible = get_bool_member(control, "linking_force_visible", false);

  // Up through the groups to the page; a chain that ends or comes back on itself links nowhere.
  odb3::instance_t* page = parent_of(control);
  std::set<odb3::instance_t*> seen;
  // The class name is compared exactly, so an instance of a class derived from group ends the
  // climb and is taken for the page.
  while (page && page->get_class_name() == group::class_name) {
    if (!seen.insert(page).second) return nullptr;
    page = parent_of(page);
  }
  if (!page) return nullptr;

  odb3::instance_t* holder = parent_of(page);
  const bool tabs = is_page_tab_shown(holder);
  odb3::context_t* context = control->get_context() ? control->get_context() : odb3::get_context();
  odb3::instance_list_t siblings;
  // Only the page table is searched, so a page proxy under the same holder cannot be a link
  // target.
  if (odb3::table_t* table = context->get_table(page_base::class_name, false))
    table->find_equal_to(parent_member, siblings, odb3::value_t(holder));

  odb3::instance_t* target = nullptr;
  // Titles must match exactly, and with duplicates the first page in table order wins.
  for (odb3::instance_t* sibling : siblings)
    if (string_member(sibling, "title") == title) {
      target = sibling;
      break;
    }
  if (!target) return nullptr;
  if (!force_visible && !find_viewer_of_page(target)) return nullptr;

  // With tabs the switch is left to locate_instance. Without them the pages take turns: the target
  // becomes visible and its siblings under the same holder are hidden.
  if (tabs) {
    locate_instance(context, target);
  } else {
    for (odb3::instance_t* sibling : siblings) set_bool_member(sibling, "visible", sibling == target);
  }
  return target;
}

}  // namespace doc
