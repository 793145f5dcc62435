// Processor units from the design's "vorn" and "orvonode" information elements.
#include <set>

#include "ox/exception.h"
#include "ox/msxml.h"
#include "ox/pdd/element_ops.h"
#include "ox/pdd/system.h"

namespace ox::pdd {

// Creates one unit per role from the matching information elements, then checks the role of every
// DSP device against them. It needs infos and devices to be filled, so design_load has to come
// first.
void vorn_system_ci_t::roles_load() {
  if (!design_root) _com_issue_error(E_POINTER);
  const std::string& target = target_name;
  const elements_by_role_t members = elements_by_role(
      design_root, ".//device_instance[device_type_identifier/family/@value='info' or "
                   "device_type_identifier/family/@value='vorn_cpu']");
  for (const auto& info : infos) {
    if (info->type != "vorn" && info->type != "orvonode") continue;
    const std::string role = info->value_get("role", "");
    const report_subjects_t subject(info->name_get());
    if (role.empty()) {
      error_report(target + " Role name property is empty - ignoring device", subject);
      continue;
    }
    // The first element with a role keeps it; later ones are reported and skipped, and the compile
    // goes on.
    if (roles.count(role)) {
      error_report(target + " '" + role + "' has same Role name as another " + target + " - ignoring device",
                   subject);
      continue;
    }
    // The unit gets a plain pointer to the information element, which stays owned by infos.
    vorn_ci_t& unit = *(roles[role] = std::make_unique<vorn_ci_t>(role, info.get(), &code_generator));

    // The set starts empty for each unit, so a ruid must be unique within one role only. A repeat
    // here throws instead of being reported.
    std::set<std::string> ruids;
    for (const IXMLDOMElementPtr& element : elements_of_role(members, role)) {
      unit.members.push_back(std::make_unique<info_ci_t>(element));
      const info_ci_t& member = *unit.members.back();
      if (!ruids.insert(member.ruid).second)
        throw exception_t("Duplicate device ruid found in design (%s)", member.name_get().c_str());
    }
    unit.tavilo_properties_copy();
  }

  if (roles.empty() && !devices.empty())
    error_report("No " + target + " devices found, yet there are DSP devices present", {});

  for (const auto& device : devices) {
    const std::string role = device->device->value_get("role", "");
    if (role.empty() || roles.count(role)) continue;
    error_report("Device assigned to non-existent " + target + " '" + role + "' - ignoring assignment",
                 report_subjects_t(*device->device));
    // Clearing the role lets the device go on as one without an assignment.
    device->xproperty_set("role", "", "string", std::string());
  }
}

}  // namespace ox::pdd
