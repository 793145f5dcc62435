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

void mem_map_t::descriptors_load() {
  regions.clear();
  for (const auto& [name, descriptor] : region_descriptors_get()) region_add(*descriptor);
  segments.clear();
  for (const auto& [name, descriptor] : segment_descriptors_get()) segment_add(descriptor);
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
