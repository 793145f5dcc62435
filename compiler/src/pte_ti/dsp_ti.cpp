// The objects of DSP chips and processor units.
#include <algorithm>

#include "ox/exception.h"
#include "ox/pdd/convert.h"
#include "ox/pdd/model.h"
#include "ox/pdd/path_join.h"
#include "ox/pdd/processor_unit.h"
#include "ox/pte/descriptors.h"
#include "ox/pte/process_template.h"
#include "ox/pte/pte_imp.h"
#include "ox/pte/pte_ti.h"
#include "ox/pte/segs_file.h"
#include "ox/stopwatch.h"

namespace ox::pte {

// Builds the objects of a unit's DSPs and readies them for code generation. Creating a vorn_ti_t
// replaces the object of each DSP, and a new dsp_ti_t starts with the memory of the kernel,
// algorithm info and run lists, then its base cycles. A unit's dsps and a DSP's unit_ti point at
// each other, so the destructors and dsp_add change both sides together. generation_prepare needs
// the device and connection objects to exist, as it collects and sorts them.
dsp_ti_t::dsp_ti_t(ox::pdd::dsp_t& dsp, pte_imp_t& imp) : dsp(dsp) {
  mem_allocation_create(imp);
  imp.dsp_base_cycles_add(*this);
}

// Leaves the unit's list, so that no pointer to a destroyed object stays there.
dsp_ti_t::~dsp_ti_t() {
  if (unit_ti) std::erase(unit_ti->dsps, this);
}

void dsp_ti_t::mem_allocation_create(pte_imp_t& imp) {
  // Has to come first, as it brings in the "seg_init" entry looked up below. The null shared map
  // makes a kernel file with external references an error, and the last argument has missing
  // segment descriptions defined.
  segs_file_load(allocations, nullptr, std::string(),
                 ox::path_join({imp.environment_get("path_product"), "dsp", "kernel.segs.xml"}), true);
  // An entry the kernel file already made is kept with its words; otherwise a new one is added.
  auto [info, made] = allocations.try_emplace("seg_algo_info", "seg_algo_info");
  info->second.candidates.push_back(segment_desc_get("seg_algo_info"));
  auto init = allocations.find("seg_init");
  if (init == allocations.end())
    throw ox::exception_t(
        "Could not find 'seg_init' in kernel.  See module design, dsp_ti_t::mem_allocation_create()");
  // Comes on top of the kernel's own count: 20 words become 25.
  init->second.words += 5;
  run_list_allocations_add(imp, *this);
}

void dsp_ti_t::generation_prepare() {
  // Emptied first, so a repeated call does not list a device or connection twice.
  devices.clear();
  connections.clear();
  for (ox::pdd::device_t* device : dsp.devices) {
    if (!device->device_ti)
      throw ox::exception_t("dsp_ti_t::generation_prepare() -- device " + device->name + " has no device_ti_t object");
    devices.push_back(device->device_ti.get());
  }
  for (ox::pdd::connection_t* connection : dsp.connections) {
    if (!connection->connection_ti)
      throw ox::exception_t("dsp_ti_t::generation_prepare() -- connection " + connection->ruid +
                            " has no connection_ti_t object");
    connections.push_back(connection->connection_ti.get());
  }
  // Stable, so devices of equal order keep their placement order in the generated code.
  std::stable_sort(devices.begin(), devices.end(), execution_order_less);
  std::stable_sort(connections.begin(), connections.end(), allocation_order_less);
}

void dsp_ti_t::control_symbols_apply() {
  for (ox::pdd::device_t* device : dsp.devices)
    if (device->device_ti) device->device_ti->control_symbols_apply();
}

bool dsp_ti_t::external_transmitter_has(pte_imp_t& imp) const {
  for (const ox::pdd::device_t* device : dsp.devices) {
    const ox::strudel::scope_t& scope = imp.scope_get(device->type);
    if (scope.type_exists("transmitter_external_memory_tcb") || scope.type_exists("transmitter_external_port_tcb"))
      return true;
  }
  return false;
}

void dsp_ti_t::segment_choices_record() { segment_choices_record(dsp); }

void dsp_ti_t::segment_choices_record(const mem_map_t& map) {
  // Only allocations with more than one candidate are recorded, since with a single one there was
  // nothing to choose. A later record for the same name replaces the earlier one.
  for (const auto& [name, segment] : map.segments)
    for (const mem_allocation_t* allocation : segment.allocations)
      if (allocation->candidates.size() > 1) segment_choices[allocation->name] = segment.name;
}

float dsp_ti_t::serial_sample_rate_get() const {
  // The first serial port in the device list settles the rate, with 48000 as the fallback for its
  // conversion. Without such a device the fixed value below is returned.
  for (const ox::pdd::device_t* device : dsp.devices)
    if (device->type == "transmitter_serial_port" || device->type == "receiver_serial_port")
      return ox::from_string_float(device->value_get("device_sample_rate"), 48000.0f);
  return 123456.0f;
}

std::string dsp_ti_t::unique_name_get() { return "_pte_unique_dummy_variable_" + std::to_string(unique_count++); }

vorn_ti_t::vorn_ti_t(ox::pdd::vorn_t& unit, pte_imp_t& imp, std::ostream& out) : unit(unit) {
  ox::stopwatch_t watch;
  try {
    for (ox::pdd::dsp_t* dsp : unit.dsps) {
      // Destroys the old object before the new one is constructed; a single reset would construct
      // first and have two objects for one DSP at the same time.
      dsp->dsp_ti.reset();
      dsp->dsp_ti.reset(new dsp_ti_t(*dsp, imp));
      dsp_add(*dsp->dsp_ti);
    }
  } catch (...) {
    // The DSPs made so far keep their objects, which this one no longer lists.
    for (dsp_ti_t* dsp : dsps) dsp->unit_ti = nullptr;
    // A constructor that throws gets no destructor call, so ~vorn_ti_t would not have cleared
    // these links.
    throw;
  }
  out << creation_time_line(watch.elapsed_ms()) << std::flush;
}

vorn_ti_t::~vorn_ti_t() {
  std::vector<dsp_ti_t*> listed;
  // The list is moved aside and unit_ti is cleared before each reset, because ~dsp_ti_t would
  // otherwise erase itself from the list this loop walks.
  listed.swap(dsps);
  for (dsp_ti_t* dsp : listed) {
    dsp->unit_ti = nullptr;
    dsp->dsp.dsp_ti.reset();
  }
}

void vorn_ti_t::dsp_add(dsp_ti_t& dsp) {
  // A DSP belongs to one unit's list at a time, so it leaves the former one first. Adding it again
  // to the same unit only sorts the list.
  if (dsp.unit_ti && dsp.unit_ti != this) std::erase(dsp.unit_ti->dsps, &dsp);
  dsp.unit_ti = this;
  if (std::find(dsps.begin(), dsps.end(), &dsp) == dsps.end()) dsps.push_back(&dsp);
  std::stable_sort(dsps.begin(), dsps.end(), dsp_index_less);
}

void vorn_ti_t::transmitter_ring_set(pte_imp_t& imp) {
  std::vector<bool> transmits;
  for (const dsp_ti_t* dsp : dsps) transmits.push_back(dsp->external_transmitter_has(imp));
  auto first = std::find(transmits.begin(), transmits.end(), true);
  const bool any = first != transmits.end();
  for (std::size_t i = 0; i < dsps.size(); ++i) {
    dsps[i]->first_external_transmitter = any && i == static_cast<std::size_t>(first - transmits.begin());
    dsps[i]->no_external_transmitter = !any;
  }
  // Without this, size() - 1 below would wrap around to a huge index.
  if (dsps.empty()) return;
  std::int32_t next = 0;
  // Walks backwards, so next holds the index of the nearest later transmitter. With transmitters
  // at 0, 1 and 3, DSP 3 gets 0, DSP 1 gets 3 and DSP 0 gets 1, which closes the ring. Position 0
  // is handled after the loop because an unsigned i can never drop below 0.
  for (std::size_t i = dsps.size() - 1; i >= 1; --i)
    if (transmits[i]) {
      dsps[i]->next_transmitter = next;
      next = dsps[i]->dsp.index;
    }
  if (transmits[0]) dsps[0]->next_transmitter = next;
}

std::string creation_time_line(double milliseconds) {
  // Fractions are cut off, not rounded: 999.9 prints 999 milliseconds, and 125000 prints 2
  // minutes, 5 seconds.
  const auto m = static_cast<std::int64_t>(milliseconds);
  if (m < 1000) return "PTE creation took " + std::to_string(m) + " milliseconds. \n";
  const std::int64_t s = m / 1000;
  if (s / 60 != 0)
    return "PTE creation took " + std::to_string(s / 60) + " minutes, " + std::to_string(s % 60) + " seconds.\n";
  return "PTE creation took " + std::to_string(s) + " seconds.\n";
}

}  // namespace ox::pte
