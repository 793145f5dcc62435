// Memory allocation of DSP chips. Devices, connections and chips ask the code generator for memory
// as allocations (named word counts, each with the segments it may go into); allocation fills a
// chip's memory map in two steps, allocations into segments and segments into regions, then
// compares every region with its capacity. Shared regions (the external SDRAM) belong to all chips
// of a unit together, so their use is also summed in a second, unit-wide map.
//
// A region is full at its capacity: used bytes equal to the capacity still fit.
#pragma once

#include <iosfwd>

#include "ox/pdd/processor_unit.h"
#include "ox/pte/cost_cache.h"
#include "ox/pte/mem_map.h"

namespace ox::pdd {

// Puts each allocation, in name order, into the candidate segment of map that holds least so far
// (the earlier candidate on a tie) and records the segment in the allocation. Throws for an
// allocation without candidates and for a candidate map has no segment of.
void mem_allocations_place(pte::mem_map_t& map, pte::allocation_map_t& allocations);

// Whether no region of map holds more than its descriptor's capacity.
bool mem_regions_fit(const pte::mem_map_t& map);

// "region '<name>' <used> of <capacity>" for every region in name order, joined by ", ".
void mem_regions_text(const pte::mem_map_t& map, std::ostream& out);

// Reloads map from the descriptors and allocates what is on the chip: its connections' nets, its
// devices' own allocations and their shared ones (each reference name once per chip), then the
// chip's own allocations; then the segments into regions, shared regions also into shared. True
// when map fits and, only then, when shared fits. The code generator is the chip's unit's.
bool dsp_memory_allocate(dsp_t& dsp, pte::mem_map_t& map, pte::mem_map_t& shared, memory_mode_t mode);

}  // namespace ox::pdd
