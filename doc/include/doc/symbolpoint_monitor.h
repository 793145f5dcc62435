// Keeps named connections valid: symbol points of one "name" and "domain" are joined by the name.
// "name_last" and "domain_last" (neither undoable nor stored) hold what the monitor saw last, so
// that a change can be told from a load.
#pragma once

#include <string>

#include "odb3/action.h"

namespace doc {

class symbolpoint_action_t : public odb3::action_t {
public:
  explicit symbolpoint_action_t(odb3::context_t* context_) : context(context_) {}
  // Validates the first symbol point of that name whose "domain" is the domain.
  void validate_partner(const std::string& domain, const std::string& name);
  odb3::context_t* context;
};

// A new name, when the domain stayed and the point has a "system", goes to the points that shared
// the old name in the domain (only those of the point's system when another system shares it);
// a new name or domain validates the point and the partner of its old name.
class symbolpoint_on_change_t : public symbolpoint_action_t {
public:
  using symbolpoint_action_t::symbolpoint_action_t;
  void execute(odb3::instance_t* point) override;
  std::string dump() override { return "symbolpoint_on_change_t"; }
};

// Validates the partner that remains of the removed point's name.
class symbolpoint_on_remove_t : public symbolpoint_action_t {
public:
  using symbolpoint_action_t::symbolpoint_action_t;
  void execute(odb3::instance_t* point) override;
  std::string dump() override { return "symbolpoint_on_remove_t"; }
};

// Records "name" and "domain" as last seen.
class symbolpoint_on_create_t : public odb3::action_t {
public:
  void execute(odb3::instance_t* point) override;
  std::string dump() override { return "symbolpoint_on_create_t"; }
};

// Attached to symbolpoint_base: on create (not on load) a symbolpoint_on_change_t, then on create
// and on load a symbolpoint_on_create_t; on a change of "name" or "domain" a
// symbolpoint_on_change_t; on destroy a symbolpoint_on_remove_t.
class symbolpoint_monitor_t : public odb3::action_monitor_t {
public:
  explicit symbolpoint_monitor_t(odb3::context_t* context);
};

}  // namespace doc
