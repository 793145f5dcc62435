// The memory-cost file of an object (".segs.xml"): words per segment and the library objects it
// references, in the form the compiler reads for costing. Written beside an object, it lets the
// costs that the compiler reads be checked against what the assembler really put there.
#pragma once

#include <string>

#include "dsp_tools/object.h"

namespace dsp_tools {

// One "segment" per segment of the object, in the order they were opened, with "word_size" and
// "block" from the segment's known descriptor (by its name or 8-character alias), else 6 and 0
// for a segment with instructions, 4 and block 0 or 1 by bus for data; "address" is 0. One
// "external_reference" per extern whose name begins with "_ox" (the compiler's reader turns
// "_ox_fir" into the library object "fir").
std::string memory_cost_write(const object_t& object);

}  // namespace dsp_tools
