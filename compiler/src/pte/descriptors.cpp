/*
 * Keeps the tables of memory regions and segments that the rest of the program looks up by name.
 * descriptors_register fills one shared registry from the constant tables here, and must run
 * before the lookups, which otherwise throw. Segments can be asked for by long name or short
 * alias; both lead to the entry stored under the long name. Regions are known by one name only.
 */
#include "ox/pte/descriptors.h"

#include <algorithm>
#include <array>

#include "ox/exception.h"

namespace ox::pte {

// Like the other region functions, this builds its object on first use and keeps it until the
// program ends, so the registry can hold plain pointers to it.
const internal_memory_region_desc_t& region_block0() {
  static const internal_memory_region_desc_t region("block0", 0xFFFA, false, 0x40000);
  return region;
}

const internal_memory_region_desc_t& region_block1() {
  static const internal_memory_region_desc_t region("block1", 0xFFFA, false, 0x50000);
  return region;
}

const external_memory_region_desc_t& region_external_sdram_code() {
  static const external_memory_region_desc_t region("external_SDRAM_code", 0x200000, true, 0x200000);
  return region;
}

const external_memory_region_desc_t& region_external_sdram_data() {
  static const external_memory_region_desc_t region("external_SDRAM_data", 0x1E00000, true, 0x280000);
  return region;
}

const external_memory_region_desc_t& region_single_aec_type() {
  static const external_memory_region_desc_t region("single_AEC_type_allowed_per_DSP", 5, false, 0xC000000);
  return region;
}

namespace {

// In the order the code generator registers them.
std::array<const mem_region_desc_t*, 5> static_regions() {
  // Both descriptors_register and region_words_max read this list, so a new region has to be added
  // here to be found and measured.
  return {&region_block0(), &region_block1(), &region_single_aec_type(), &region_external_sdram_code(),
          &region_external_sdram_data()};
}

struct alias_t {
  const char* name;
  const char* alias;
};

// Each alias must be unique, because the reverse table built from this one keeps a single long
// name per alias. Segments missing here, such as seg_dmda, go by their own name.
constexpr alias_t aliases[] = {
    {"seg_run_list_0_0", "seg_rl00"},
    {"seg_run_list_0_1", "seg_rl01"},
    {"seg_run_list_1_0", "seg_rl10"},
    {"seg_run_list_1_1", "seg_rl11"},
    {"seg_algo_data_pm", "seg_adpm"},
    {"seg_net_dm", "seg_ndm"},
    {"seg_net_0_dm", "seg_n0dm"},
    {"seg_net_1_dm", "seg_n1dm"},
    {"seg_buffer_dm", "seg_dbuf"},
    {"seg_buffer_pm", "seg_pbuf"},
    {"seg_tcb_dm", "seg_dtcb"},
    {"seg_tcb_pm", "seg_ptcb"},
    {"seg_algo_info", "seg_ainf"},
    {"seg_algo_params_wr_0", "seg_apw0"},
    {"seg_algo_params_wr_1", "seg_apw1"},
    {"seg_algo_params_rd_0", "seg_apr0"},
    {"seg_algo_params_rd_1", "seg_apr1"},
    {"seg_algo_data_dm", "seg_addm"},
    {"single_AEC_type_allowed_per_DSP", "seg_aec"},
};

// The region is given as a function, not an object, because the table is constexpr while the
// regions are built at run time.
struct fixed_segment_t {
  const char* name;
  std::int32_t word_bytes;
  const mem_region_desc_t& (*region)();
  bool must_be_even;
};

// These wrappers are needed for their return type: a pointer to a function returning a derived
// reference does not convert to one returning a base reference.
const mem_region_desc_t& block0() { return region_block0(); }
const mem_region_desc_t& block1() { return region_block1(); }
const mem_region_desc_t& sdram_code() { return region_external_sdram_code(); }
const mem_region_desc_t& sdram_data() { return region_external_sdram_data(); }
const mem_region_desc_t& single_aec() { return region_single_aec_type(); }

constexpr fixed_segment_t fixed_segments[] = {
    {"seg_dmda", 4, block1, false},
    {"seg_pmda", 4, block0, false},
    {"seg_algo_data_dm", 4, block1, false},
    {"seg_algo_data_pm", 4, block0, false},
    {"seg_algo_params_wr_0", 4, block1, false},
    {"seg_algo_params_wr_1", 4, block1, false},
    {"seg_algo_params_rd_0", 4, block1, false},
    {"seg_algo_params_rd_1", 4, block1, false},
    {"seg_algo_info", 4, block1, true},
    {"seg_run_list_0_0", 6, block0, false},
    {"seg_run_list_0_1", 6, block0, false},
    {"seg_run_list_1_0", 6, block0, false},
    {"seg_run_list_1_1", 6, block0, false},
    {"seg_net_dm", 4, block1, true},
    {"seg_net_0_dm", 4, block1, true},
    {"seg_net_1_dm", 4, block1, true},
    {"seg_buffer_dm", 4, block1, true},
    {"seg_buffer_pm", 4, block0, true},
    {"seg_tcb_dm", 4, block1, true},
    {"seg_tcb_pm", 4, block0, true},
    {"seg_dram", 4, sdram_data, false},
    {"seg_pmco", 6, block0, false},
    {"s_dramin", 8, sdram_code, false},
    {"s_dramco", 8, sdram_code, false},
    {"single_AEC_type_allowed_per_DSP", 4, single_aec, false},
};

}  // namespace

// Only the tables are emptied. The regions are static objects the registry does not own, so
// descriptors_register can fill it again afterwards.
void descriptor_registry_t::reset() {
  region_descriptors.clear();
  segment_descriptors.clear();
  segment_aliases.clear();
  segment_alias_names.clear();
}

descriptor_registry_t& descriptor_registry() {
  static descriptor_registry_t registry;
  return registry;
}

// Calling this again overwrites the same keys, which also puts back the fixed segments that
// segment_desc_set had replaced in the meantime.
void descriptors_register() {
  auto& registry = descriptor_registry();
  for (const mem_region_desc_t* region : static_regions()) registry.region_descriptors[region->name] = region;
  for (const auto& a : aliases) registry.segment_aliases[a.name] = a.alias;
  // Reverses the table just filled, so the loop above has to come first.
  for (const auto& [name, alias] : registry.segment_aliases) registry.segment_alias_names[alias] = name;
  for (const auto& s : fixed_segments) segment_desc_set({s.word_bytes, {&s.region()}, s.name, s.must_be_even});
}

// Measures the static list and not the registry, so it also works before registration. Capacity is
// divided by each region's own word size, dropping a partial word.
std::int64_t region_words_max() {
  std::int64_t words = 0;
  for (const mem_region_desc_t* region : static_regions())
    words = std::max<std::int64_t>(words, region->capacity / region->word_bytes);
  return words;
}

// The range points into the registry's own table, so it must not be used after a reset.
segment_desc_range_t segment_descriptors_get() {
  const auto& table = descriptor_registry().segment_descriptors;
  return {table.begin(), table.end()};
}

namespace {

// "seg_rl00" becomes "seg_run_list_0_0"; a name that is no alias, such as "seg_dmda", comes back
// unchanged.
std::string long_segment_name(const std::string& name) {
  const auto& names = descriptor_registry().segment_alias_names;
  auto it = names.find(name);
  return it == names.end() ? name : it->second;
}

}  // namespace

// Returns a copy, so a later segment_desc_set does not alter what the caller holds.
mem_segment_desc_t segment_desc_get(const std::string& name) {
  std::string long_name = long_segment_name(name);
  const auto& table = descriptor_registry().segment_descriptors;
  auto it = table.find(long_name);
  if (it == table.end()) throw ox::exception_t("No known segment descriptor, '" + long_name + "'");
  return it->second;
}

bool segment_desc_exists(const std::string& name) {
  return descriptor_registry().segment_descriptors.count(long_segment_name(name)) != 0;
}

// Replaces an existing entry of the same name. The name is stored as given, without alias
// translation, so it must be the long one for segment_desc_get to find it.
void segment_desc_set(const mem_segment_desc_t& descriptor) {
  descriptor_registry().segment_descriptors.insert_or_assign(descriptor.name, descriptor);
}

region_desc_range_t region_descriptors_get() {
  const auto& table = descriptor_registry().region_descriptors;
  return {table.begin(), table.end()};
}

const mem_region_desc_t& region_desc_get(const std::string& name) {
  const auto& table = descriptor_registry().region_descriptors;
  auto it = table.find(name);
  if (it == table.end()) throw ox::exception_t("No known region descriptor, '" + name + "'");
  return *it->second;
}

bool region_desc_exists(const std::string& name) { return descriptor_registry().region_descriptors.count(name) != 0; }

}  // namespace ox::pte
