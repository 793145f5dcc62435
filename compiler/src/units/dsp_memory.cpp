#include "ox/pdd/dsp_memory.h"

#include <ostream>
#include <set>
#include <string>

#include "ox/exception.h"
#include "ox/pdd/model.h"
#include "ox/pdd/records.h"
#include "ox/pdd/report_subjects.h"
#include "ox/pdd/system.h"
#include "ox/pdd/verify.h"
#include "ox/pte/descriptors.h"
#include "ox/text.h"

namespace ox::pdd {

namespace {

// Fill levels compare as unsigned numbers, as capacities do.
std::uint32_t bytes_of(std::int32_t size) {
  return static_cast<std::uint32_t>(size);
}

// The registered descriptor of a map's segment (a map may name it by its alias), as
// pte::segment_desc_get finds it but without copying it: allocation looks one up per segment.
const pte::mem_segment_desc_t& segment_descriptor(const std::string& name) {
  const pte::descriptor_registry_t& registry = pte::descriptor_registry();
  const auto alias = registry.segment_alias_names.find(name);
  const std::string& long_name = alias == registry.segment_alias_names.end() ? name : alias->second;
  const auto found = registry.segment_descriptors.find(long_name);
  if (found == registry.segment_descriptors.end())
    throw exception_t("No known segment descriptor, '" + long_name + "'");
  return found->second;
}

}  // namespace

void mem_allocations_place(pte::mem_map_t& map, pte::allocation_map_t& allocations) {
  for (auto& [name, allocation] : allocations) {
    pte::mem_segment_t* chosen = nullptr;
    for (const pte::mem_segment_desc_t& candidate : allocation.candidates) {
      pte::mem_segment_t& segment = map.segment_get(candidate.name);
      if (!chosen || bytes_of(segment.size_bytes) < bytes_of(chosen->size_bytes)) chosen = &segment;
    }
    if (!chosen) throw exception_t("mem_map_t - no segments listed for allocation");
    chosen->allocation_add(allocation);
    allocation.segment = chosen;
  }
}

void dsp_ci_t::memory_allocate(pte::mem_map_t& map, pte::mem_map_t& shared) {
  for (auto& [name, segment] : map.segments) {
    const pte::mem_segment_desc_t& descriptor = segment_descriptor(name);
    pte::mem_region_t* chosen = nullptr;
    const pte::mem_region_desc_t* chosen_descriptor = nullptr;
    for (const pte::mem_region_desc_t* allowed : descriptor.regions) {
      pte::mem_region_t& region = map.region_get(allowed->name);
      if (!chosen || bytes_of(region.used_bytes) < bytes_of(chosen->used_bytes)) {
        chosen = &region;
        chosen_descriptor = allowed;
      }
    }
    if (!chosen) throw exception_t("dsp_ci_t::memory_allocate() - no regions listed for segment '" + name + "'");
    chosen->segment_add(segment);
    segment.region = chosen;
    // Only the bytes: the unit's map lists no segments.
    if (chosen_descriptor->shared) {
      pte::mem_region_t& unit_region = shared.region_get(chosen->name);
      unit_region.used_bytes = static_cast<std::int32_t>(bytes_of(unit_region.used_bytes) + bytes_of(segment.size_bytes));
    }
  }
}

bool mem_regions_fit(const pte::mem_map_t& map) {
  for (const auto& [name, region] : map.regions_get())
    if (bytes_of(region.used_bytes) > pte::region_desc_get(name).capacity) return false;
  return true;
}

void mem_regions_text(const pte::mem_map_t& map, std::ostream& out) {
  const char* separator = "";
  for (const auto& [name, region] : map.regions_get()) {
    out << separator << "region '" << name << "' " << bytes_of(region.used_bytes) << " of "
        << pte::region_desc_get(name).capacity;
    separator = ", ";
  }
}

bool dsp_memory_allocate(dsp_t& dsp, pte::mem_map_t& map, pte::mem_map_t& shared, memory_mode_t) {
  verify(dsp.unit && dsp.unit->owner, "dsp_memory_allocate() -- chip " + dsp.letter + " belongs to no unit");
  code_generator_if& generator = dsp.unit->owner->code_generator_get();

  map.descriptors_load();
  for (connection_t* connection : dsp.connections_get())
    mem_allocations_place(map, generator.connection_mem_allocations_get(*connection));
  // Tables that several devices share (an algorithm's common data) go in once per chip.
  std::set<std::string> shared_placed;
  for (device_t* device : dsp.devices_get()) {
    mem_allocations_place(map, generator.device_mem_allocations_get(*device));
    for (auto& [reference, table] : generator.device_shared_allocations_get(*device))
      if (shared_placed.insert(reference).second) mem_allocations_place(map, table);
  }
  mem_allocations_place(map, generator.dsp_mem_allocations_get(dsp));
  dsp_ci_t::memory_allocate(map, shared);
  return mem_regions_fit(map) && mem_regions_fit(shared);
}

bool dsp_ci_t::memory_place(pte::mem_map_t& shared, memory_mode_t mode) {
  return dsp_memory_allocate(*chip, *chip, shared, mode);
}

void dsp_ci_t::cycles_sum(code_generator_if& code_generator, pte::cycles_t& total) {
  code_generator.cycles_get(*chip, counters);
  for (device_t* device : chip->devices_get()) {
    device_ci_t* record = device->device_ci_get();
    verify(record, "dsp_ci_t::cycles_sum() -- " + device->path_get(true) + " has no record");
    code_generator.cycles_get(*device, record->cycles_get());
    counters += record->cycles_get();
  }
  total += counters;
}

void device_ci_t::size_check(double cycles_per_brick, double cycles_per_frame) {
  verify(code_generator && *code_generator, "device_ci_t::size_check() -- the code generator is not made yet");
  code_generator_if& generator = **code_generator;

  // Limits are reached, not exceeded: a device alone on a chip never has the chip to itself, as
  // the chip's own code always adds to it, so a device at exactly 100% cannot fit.
  pte::cycles_t cost;
  generator.cycles_get(*device, cost);
  const double signal = cost.counters[pte::cycles_t::proc_signal];
  const double parameter = cost.counters[pte::cycles_t::proc_parameter];
  const double usage = (signal + parameter * cycles_per_brick / cycles_per_frame) / cycles_per_brick * 100.0;
  if (usage >= 100.0)
    error_report(ox::format("Device too large: standalone DSP usage is at least %4.2f%%", usage),
                 report_subjects_t(*device));

  // Its shared tables are left out: other devices may bring them too. The scratch maps go at the
  // end, so no allocation may keep pointing into them, even when placing fails.
  struct placed_forget_t {
    pte::allocation_map_t& allocations;
    ~placed_forget_t() {
      for (auto& [name, allocation] : allocations) allocation.segment = nullptr;
    }
  } forget{generator.device_mem_allocations_get(*device)};
  pte::allocation_map_t& allocations = forget.allocations;
  {
    pte::mem_map_t map, shared;
    map.descriptors_load();
    shared.descriptors_load();
    mem_allocations_place(map, allocations);
    dsp_ci_t::memory_allocate(map, shared);
    for (const auto& [name, region] : map.regions_get()) {
      const double percentage = static_cast<double>(bytes_of(region.used_bytes)) /
                                static_cast<double>(pte::region_desc_get(name).capacity) * 100.0;
      if (percentage >= 100.0)
        error_report(ox::format("Device too large: %4.2f%% of %s used ", percentage, name.c_str()),
                     report_subjects_t(*device));
    }
  }
}

}  // namespace ox::pdd
