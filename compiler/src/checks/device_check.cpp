// The device check: chips pinned by the designer, and the devices standing for a DSP's serial
// and link ports.
#include <map>
#include <tuple>

#include "ox/pdd/convert.h"
#include "ox/pdd/port_kind.h"
#include "ox/pdd/system.h"
#include "ox/text.h"

namespace ox::pdd {

namespace {

// Chips a device without a unit may name: a to f.
constexpr std::int32_t unassigned_chip_limit = 6;

std::string chip_subject_text(const char* text, const device_t& device, const std::string& value,
                              const char* property) {
  return format("%s (%s/properties/%s='%s')", text, device.path_get().c_str(), property, value.c_str());
}

}  // namespace

void vorn_system_ci_t::preassignment_check() {
  for (const auto& record : devices) {
    device_t& device = *record->device;
    const std::string role = device.value_get("role", "");
    device.role_preassigned = !role.empty();
    std::int32_t limit = unassigned_chip_limit;
    if (!role.empty())
      if (const vorn_ci_t* unit = role_find(role)) limit = unit->dsp_count_get();

    const std::string chip = device.chip_get();
    if (chip.empty()) continue;
    const std::int32_t index = device.chip_index_get();
    const char* problem = nullptr;
    if (index == -1)
      problem = "Device chip assignment is bad, ignoring assignment";
    else if (index < limit)
      device.chip_preassigned = true;
    else
      problem = "Device chip assignment too high, ignoring assignment";
    if (!problem) continue;
    warning_report(chip_subject_text(problem, device, chip, "chip"), report_subjects_t(device));
    record->xproperty_set("chip", "", "string", std::string());
  }
}

void vorn_system_ci_t::serial_port_check() {
  // Devices by expansion slot: role, chip index, slot, transmitting. Conflicts are reported in
  // key order, which does not depend on where the devices live in memory.
  std::map<std::tuple<std::string, std::int32_t, std::int32_t, bool>, std::vector<device_t*>> slots;
  for (const auto& record : devices) {
    device_t& device = *record->device;
    if (device.family != "vorn_dsp") continue;
    if (!device.value_get("device_sample_rate", "").empty())
      note_report("Device has sample rate override", report_subjects_t(device));
    const std::int32_t kind = port_kind_get(device);
    if (kind != 1 && kind != 2) continue;
    if (!device.chip_preassigned) {
      error_report(format("Device has empty chip assignment (%s)", device.path_get().c_str()), {});
      continue;
    }
    const std::int32_t chip = device.chip_index_get();
    if (chip > 1) {
      error_report(chip_subject_text("Device has illegal chip assignment", device, device.chip_get(), "chip"), {});
      continue;
    }
    const std::string port = device.value_get("port", "MISSING");
    const std::int32_t slot = from_string_int(port, 0) - 1;
    if (slot < 0 || slot > 3) {
      error_report(chip_subject_text("Device has bad or illegal port value", device, port, "port"), {});
      continue;
    }
    slots[{device.value_get("role", ""), chip, slot, kind == 2}].push_back(&device);
  }
  for (const auto& [slot, group] : slots)
    if (group.size() > 1) error_report("Expansion Slot assignment conflict", report_subjects_t(group));
}

void vorn_system_ci_t::link_port_check() {
  for (const auto& record : devices) {
    const device_t& device = *record->device;
    if (device.family != "vorn_dsp") continue;
    const std::int32_t kind = port_kind_get(device);
    if (kind < 5 || kind > 9) continue;
    if (!device.chip_preassigned) {
      error_report(format("Device has empty chip assignment (%s)", device.path_get().c_str()), {});
      continue;
    }
    const std::int32_t chip = device.chip_index_get();
    const std::string port_text = device.value_get("port", "");
    const std::int32_t port = from_string_int(port_text, 0);
    if (kind == 5 && port != 1 && port != 2) {
      error_report(chip_subject_text("Device has bad port assignment", device, port_text, "port"), {});
      continue;
    }
    // Only the KLOR ties link-port devices to particular chips.
    if (interconnect_type_get() != interconnect_type_klor) continue;
    const bool first_two = chip <= 1;  // chips a and b
    const bool illegal = (kind == 6 && !first_two) ||               // a transmitter on a or b
                         (kind == 5 && first_two && port != 2) ||  // there, a receiver on port 2
                         (kind == 9 && first_two) ||               // a link-to-link receiver elsewhere
                         (kind == 8 && !first_two);                // an MLOR-input receiver on a or b
    if (illegal)
      error_report(chip_subject_text("Device has illegal chip assignment", device, device.chip_get(), "chip"), {});
  }
}

}  // namespace ox::pdd
