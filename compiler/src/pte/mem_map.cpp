#include "ox/pte/mem_map.h"

#include "ox/exception.h"
#include "ox/pte/descriptors.h"

namespace ox::pte {

std::uint32_t internal_memory_region_desc_t::address_map(std::uint32_t address) const {
  std::uint32_t r = (address - base) % 10922u;
  return base + 2u * (r - r / 4u);
}

std::uint32_t external_memory_region_desc_t::address_map(std::uint32_t address) const {
  return base + 2u * (address - base);
}

namespace {

// Byte counts are kept in signed fields but summed as unsigned 32-bit numbers, so a huge request
// wraps instead of overflowing.
std::int32_t wrapping_sum(std::int64_t a, std::int64_t b) {
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(a) + static_cast<std::uint32_t>(b));
}

}  // namespace

void mem_segment_t::allocation_add(mem_allocation_t& allocation) {
  if (allocation.candidates.empty()) throw ox::exception_t("mem_map_t - no segments listed for allocation");
  allocations.push_back(&allocation);
  const std::int64_t bytes =
      static_cast<std::int64_t>(allocation.words) * allocation.candidates.front().word_bytes;
  size_bytes = wrapping_sum(size_bytes, bytes);
}

void mem_region_t::segment_add(const mem_segment_t& segment) {
  segments.push_back(segment);
  used_bytes = wrapping_sum(used_bytes, segment.size_bytes);
}

namespace {

// Whether the table has a record for exactly the descriptors' names.
template <class Table, class Descriptors>
bool same_names(const Table& table, const Descriptors& descriptors) {
  if (table.size() != descriptors.size()) return false;
  auto record = table.begin();
  for (const auto& entry : descriptors)
    if ((record++)->first != entry.first) return false;
  return true;
}

}  // namespace

// Placement reloads a chip's map for every trial, so records of the right names are emptied in
// place rather than made again.
void mem_map_t::descriptors_load() {
  const auto& registry = descriptor_registry();
  if (same_names(regions, registry.region_descriptors)) {
    for (auto& [name, region] : regions) {
      region.used_bytes = 0;
      region.segments.clear();
    }
  } else {
    regions.clear();
    for (const auto& [name, descriptor] : registry.region_descriptors) region_add(*descriptor);
  }
  if (same_names(segments, registry.segment_descriptors)) {
    for (auto& [name, segment] : segments) {
      segment.allocations.clear();
      segment.size_bytes = 0;
      segment.region = nullptr;
    }
  } else {
    segments.clear();
    for (const auto& [name, descriptor] : registry.segment_descriptors) segment_add(descriptor);
  }
}

void mem_map_t::region_add(const mem_region_desc_t& descriptor) {
  regions.try_emplace(descriptor.name, descriptor.name);
}

void mem_map_t::segment_add(const mem_segment_desc_t& descriptor) {
  segments.try_emplace(descriptor.name, descriptor.name);
}

mem_region_t& mem_map_t::region_get(const std::string& name) {
  auto it = regions.find(name);
  if (it == regions.end()) throw ox::exception_t("mem_region '" + name + "' not found");
  return it->second;
}

mem_segment_t& mem_map_t::segment_get(const std::string& name) {
  auto it = segments.find(name);
  if (it == segments.end()) throw ox::exception_t("mem_segment '" + name + "' not found");
  return it->second;
}

}  // namespace ox::pte
