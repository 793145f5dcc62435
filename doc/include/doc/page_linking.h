// Page linking: a control of class "ctl_oxcman_control" whose "ctl_pos" changes brings forward the
// sibling page titled by its "linked_to_page", when its "linking_active" is true. Buttons that
// navigate between operator pages are made this way.
#pragma once

#include "odb3/action.h"

#include <string>

namespace odb3 {
class context_t;
class instance_t;
}  // namespace odb3

// Follows the link of the control it runs for; the changes join the operation the database runs
// the action in.
class oxcman_control_changed_action_t : public odb3::action_t {
public:
  explicit oxcman_control_changed_action_t(std::string member_) : member(std::move(member_)) {}
  void execute(odb3::instance_t* control) override;
  std::string dump() override { return "page_linking oxcman_control_changed_action_t " + member; }

  std::string member;  // the watched member, "ctl_pos"
};

// Runs the action when "ctl_pos" changes.
class oxcman_control_changed_monitor_t : public odb3::action_monitor_t {
public:
  explicit oxcman_control_changed_monitor_t(odb3::context_t* context);
};

namespace doc {

// Adds the page-linking monitor to the class "ctl_oxcman_control" of the application's database,
// once; the database's error for a missing class goes to the caller.
void install_page_linking();
// The same on a given database (tests).
void install_page_linking(odb3::context_t* context);

// The link of a control: the page it brings forward, or null (inactive, no such sibling, not
// open and not forced, or a broken chain of holders).
odb3::instance_t* follow_page_link(odb3::instance_t* control);

}  // namespace doc
