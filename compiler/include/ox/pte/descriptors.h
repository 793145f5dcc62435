// The program-wide descriptor tables of the memory map: regions, segments and the 8-character
// aliases that the DSP tools need for longer segment names. The tables live in one registry,
// filled when the code generator is made (descriptors_register) and by the kernel's segment file,
// never emptied during a compile; tests reset it.
#pragma once

#include <map>
#include <string>

#include "ox/pte/mem_map.h"

namespace ox::pte {

// The five static regions.
const internal_memory_region_desc_t& region_block0();
const internal_memory_region_desc_t& region_block1();
const external_memory_region_desc_t& region_external_sdram_code();
const external_memory_region_desc_t& region_external_sdram_data();
// One 4-byte entry fits (capacity 5), a second overflows: one echo-canceller type per DSP.
const external_memory_region_desc_t& region_single_aec_type();

struct descriptor_registry_t {
  using region_map_t = std::map<std::string, const mem_region_desc_t*>;
  using segment_map_t = std::map<std::string, mem_segment_desc_t>;
  using alias_map_t = std::map<std::string, std::string>;

  void reset();

  region_map_t region_descriptors;
  segment_map_t segment_descriptors;
  alias_map_t segment_aliases;      // long segment name -> alias
  alias_map_t segment_alias_names;  // alias -> long segment name
};

descriptor_registry_t& descriptor_registry();

// Registers the five regions, the aliases (and their reverse) and the fixed segment descriptors,
// replacing entries of the same names.
void descriptors_register();

// The largest number of words any region holds.
std::int64_t region_words_max();

// A pair of iterators over a table, in key order; not kept beyond a change of the table.
template <class It>
struct range_T {
  It begin() const { return first; }
  It end() const { return second; }
  It first;
  It second;
};
using segment_desc_range_t = range_T<descriptor_registry_t::segment_map_t::const_iterator>;
using region_desc_range_t = range_T<descriptor_registry_t::region_map_t::const_iterator>;

segment_desc_range_t segment_descriptors_get();
// An alias is translated to its long name first; throws "No known segment descriptor, '<long name>'".
mem_segment_desc_t segment_desc_get(const std::string& name);
bool segment_desc_exists(const std::string& name);
void segment_desc_set(const mem_segment_desc_t& descriptor);
region_desc_range_t region_descriptors_get();
// No aliases; throws "No known region descriptor, '<name>'".
const mem_region_desc_t& region_desc_get(const std::string& name);
bool region_desc_exists(const std::string& name);

}  // namespace ox::pte
