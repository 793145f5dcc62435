// Processor units from the design: one unit per role name of the "vorn" and "orvonode" info
// elements, with the info and CPU elements that name the same role as its members; devices whose
// role names no unit lose the assignment. Written over the unit type, which needs:
//   unit_type(const std::string& role, info_ci_t& info, const code_generator_slot_t* slot);
//   std::list<std::unique_ptr<info_ci_t>> members;  void members_process();
#pragma once

#include <list>
#include <map>
#include <memory>
#include <set>
#include <string>

#include "ox/exception.h"
#include "ox/msxml.h"
#include "ox/pdd/system.h"

namespace ox::pdd {

template <class unit_type>
using role_map_T = std::map<std::string, std::unique_ptr<unit_type>>;

namespace detail {

inline std::string property_or_empty(const properties_t& properties, const std::string& name)
{
    return properties.property_exists(name) ? properties.property_get(name).value : std::string();
}

}  // namespace detail

template <class unit_type>
void roles_load(vorn_system_ci_t& system, role_map_T<unit_type>& roles)
{
    const std::string& target = system.target_name;
    for (const auto& info : system.infos) {
        if (info->type != "vorn" && info->type != "orvonode")
            continue;
        const std::string role = detail::property_or_empty(*info, "role");
        const report_subjects_t subject(info->name_get());
        if (role.empty()) {
            system.error_report(target + " Role name property is empty - ignoring device", subject);
            continue;
        }
        if (roles.count(role)) {
            system.error_report(target + " '" + role + "' has same Role name as another " + target +
                                    " - ignoring device",
                                subject);
            continue;
        }
        auto& unit = roles[role] = std::make_unique<unit_type>(role, *info, &system.code_generator);

        // The role is design text: quoted for the query so that no role can change what it selects.
        IXMLDOMNodeListPtr nodes = system.design_root->selectNodes(_bstr_t(
            ".//device_instance[(device_type_identifier/family/@value='info' or "
            "device_type_identifier/family/@value='vorn_cpu') and properties/property[@ruid='role' and @value=" +
            msxml::xpath_literal(role) + "]]"));
        std::set<std::string> ruids;
        for (LONG i = 0, n = nodes->Getlength(); i < n; ++i) {
            unit->members.push_back(std::make_unique<info_ci_t>(nodes->Getitem(i)));
            const info_ci_t& member = *unit->members.back();
            if (!ruids.insert(member.ruid).second)
                throw exception_t("Duplicate device ruid found in design (%s)", member.name_get().c_str());
        }
        unit->members_process();
    }

    if (roles.empty() && !system.devices.empty())
        system.error_report("No " + target + " devices found, yet there are DSP devices present", {});

    for (const auto& device : system.devices) {
        const std::string role = detail::property_or_empty(*device->device, "role");
        if (role.empty() || roles.count(role))
            continue;
        system.error_report("Device assigned to non-existent " + target + " '" + role + "' - ignoring assignment",
                            report_subjects_t(*device->device));
        device->xproperty_set("role", "", "string", std::string());
    }
}

}  // namespace ox::pdd
