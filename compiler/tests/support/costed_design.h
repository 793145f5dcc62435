// A mini design (mini_design.h) placed by its devices' "role" and "chip" properties, each connection
// on the chip of its driver, with the recording code generator made and an object for every chip
// and placed device; the test fills in their cycles and allocations. The memory descriptors are
// registered for the fixture's lifetime. Budgets: 1000 cycles per vector, 10000 per frame, and half
// of each on the MLOR bus.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "ox/pdd/assignment.h"
#include "ox/pte/descriptors.h"
#include "support/mini_design.h"
#include "support/recording_code_generator.h"

namespace pdd_test {

class costed_system_t : public mini_system_t {
 public:
  explicit costed_system_t(const std::string& text)
      : mini_system_t((descriptors_reset(), text)), record(std::make_shared<code_generator_record_t>()) {
    system.code_generator = recording_factory(record)(ox::pdd::properties_t(), nullptr);
    system.cycles_per_brick = 1000;
    system.cycles_per_frame = 10000;
    system.mlor_cycles_per_brick = 500;
    system.mlor_cycles_per_frame = 5000;
    system.preassignment_check();
    for (const auto& [role, unit] : system.roles_get())
      for (ox::pdd::dsp_t* chip : unit->unit->dsps) system.code_generator->dsp_ti_create(*chip);
    for (const auto& device : system.devices) place(*device->device);
    for (const auto& connection : system.connections) {
      const ox::pdd::port_t* driver = connection->connection->driver;
      if (driver && driver->device->dsp) ox::pdd::connection_chip_set(*connection->connection, driver->device->dsp);
    }
  }
  ~costed_system_t() { ox::pte::descriptor_registry().reset(); }

  // Puts the device on the chip its properties name and makes its object.
  void place(ox::pdd::device_t& device) {
    ox::pdd::vorn_ci_t* unit = system.role_find(device.value_get("role", ""));
    const std::int32_t chip = device.chip_index_get();
    if (!unit || chip < 0) return;
    ox::pdd::device_ci_role_chip_set(*device.device_ci, *unit, unit->unit->dsps.at(static_cast<std::size_t>(chip)));
    system.code_generator->device_ti_create(device);
  }

  ox::pdd::vorn_ci_t& unit(const std::string& role) { return *system.role_find(role); }

  // The allocation tables the code generator answers for an item ("gain_D1", "x/A", "C1").
  ox::pte::allocation_map_t& allocations(const std::string& item) { return record->allocations[item]; }
  ox::pte::cycles_t& cycles(const std::string& item) { return record->cycles[item]; }

  // An allocation of words for the first of the segments, which may also go into the others.
  static ox::pte::mem_allocation_t allocation(std::int32_t words, const std::vector<std::string>& segments) {
    ox::pte::mem_allocation_t out;
    out.words = words;
    for (const std::string& segment : segments) out.candidates.push_back(ox::pte::segment_desc_get(segment));
    return out;
  }

  // Counters in their order: proc_signal, proc_parameter, xfer_ep_parameter, xfer_ep_parameter_oh,
  // xfer_ep_signal, xfer_ep_signal_oh.
  static ox::pte::cycles_t counters(std::uint32_t s, std::uint32_t p, std::uint32_t q = 0, std::uint32_t q_oh = 0,
                                    std::uint32_t a = 0, std::uint32_t a_oh = 0) {
    ox::pte::cycles_t out;
    out.counters = {s, p, q, q_oh, a, a_oh};
    return out;
  }

  std::shared_ptr<code_generator_record_t> record;

 private:
  static void descriptors_reset() {
    ox::pte::descriptor_registry().reset();
    ox::pte::descriptors_register();
  }
};

}  // namespace pdd_test
