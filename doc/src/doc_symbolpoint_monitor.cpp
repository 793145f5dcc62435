/*
 * Keeps symbol points that share a name and domain consistent. On a change of either,
 * symbolpoint_on_change_t compares the point with its name_last and domain_last, may carry a
 * rename over to points sharing the old name, then validates the point and a partner left behind,
 * and finally records the new values. Creation sets that record, and removal validates a remaining
 * partner.
 */
#include "doc/symbolpoint_monitor.h"

#include <memory>

#include "doc/connection.h"
#include "doc/defs.h"
#include "odb3/context.h"

namespace doc {
namespace {

odb3::instance_list_t named(odb3::context_t* context, const std::string& name) {
  return context->find_equal_to_string(symbolpoint_base::class_name, symbolpoint_base::name, name);
}

}  // namespace

// Stops at the first match; if no point is left under that name and domain, nothing is validated.
void symbolpoint_action_t::validate_partner(const std::string& domain, const std::string& name) {
  for (odb3::instance_t* p : named(context, name)) {
    if (p->get_string(endpoint_base::domain) == domain) {
      run_validation_function(context, p);
      return;
    }
  }
}

void symbolpoint_on_change_t::execute(odb3::instance_t* point) {
  const std::string name = point->get_string(symbolpoint_base::name);
  const std::string name_last = point->get_string(symbolpoint_base::name_last);
  const std::string domain = point->get_string(endpoint_base::domain);
  const std::string domain_last = point->get_string(symbolpoint_base::domain_last);
  const bool name_changed = name != name_last;
  const bool domain_changed = domain != domain_last;
  const std::int32_t system = point->get_int(symbolpoint_base::system);

  // Passes a rename on to the points sharing the old name in the same domain. If a point of system
  // 7 is renamed and the sharers have systems 0 and 7, all follow; if one has system 9, only those
  // of system 7 do.
  if (name_changed && !domain_changed && system != 0) {
    odb3::instance_list_t sharing;
    for (odb3::instance_t* p : named(context, name_last))
      if (p->get_string(endpoint_base::domain) == domain) sharing.push_back(p);
    bool foreign = false;
    for (odb3::instance_t* p : sharing) {
      const std::int32_t s = p->get_int(symbolpoint_base::system);
      if (s != 0 && s != system) foreign = true;
    }
    for (odb3::instance_t* p : sharing) {
      if (foreign && p->get_int(symbolpoint_base::system) != system) continue;
      p->set(symbolpoint_base::name, odb3::value_t(name));
      // Keeping name_last equal to name leaves the partner's own change action no difference to
      // act on.
      p->set(symbolpoint_base::name_last, odb3::value_t(name));
    }
  }
  if (name_changed || domain_changed) {
    run_validation_function(context, point);
    validate_partner(domain_last, name_last);
    if (name_changed) point->set(symbolpoint_base::name_last, odb3::value_t(name));
    if (domain_changed) point->set(symbolpoint_base::domain_last, odb3::value_t(domain));
  }
}

void symbolpoint_on_remove_t::execute(odb3::instance_t* point) {
  validate_partner(point->get_string(endpoint_base::domain), point->get_string(symbolpoint_base::name));
}

void symbolpoint_on_create_t::execute(odb3::instance_t* point) {
  point->set(symbolpoint_base::name_last, point->get(symbolpoint_base::name));
  point->set(symbolpoint_base::domain_last, point->get(endpoint_base::domain));
}

symbolpoint_monitor_t::symbolpoint_monitor_t(odb3::context_t* context) : odb3::action_monitor_t(context) {
  add_on_create(std::make_unique<symbolpoint_on_change_t>(context), false);
  add_on_create(std::make_unique<symbolpoint_on_create_t>(), true);
  add_on_change(symbolpoint_base::name, std::make_unique<symbolpoint_on_change_t>(context));
  add_on_change(endpoint_base::domain, std::make_unique<symbolpoint_on_change_t>(context));
  add_on_destroy(std::make_unique<symbolpoint_on_remove_t>(context));
}

}  // namespace doc
