// Memory-cost files ("<object>.segs.xml"): per segment the words an object file puts there, and
// the other objects it references. Beside every object file of an algorithm lies one; the DSP
// kernel's ("kernel.segs.xml") also defines the segments it names.
//
//   <any>
//     <segments>
//       <segment name="seg_pmco" word_size="6" length="120" address="0" block="0"/>
//     </segments>
//     <external_references>                    (optional)
//       <external_reference name="_ox_mixcore"/>
//     </external_references>
//   </any>
//
// "word_size" is bytes per word, "block" the region (1 "block1", 2 "external_SDRAM_code",
// 3 "external_SDRAM_data", any other "block0"). "word_size", "length" and "block" must be whole
// decimal numbers (word_size above 0, length 0 or more); "address" is read and not used.
#pragma once

#include <cstdint>
#include <string>

#include "ox/pte/cost_cache.h"

namespace ox::lxml {
class document_t;
class element_t;
}  // namespace ox::lxml

namespace ox::pte {

struct segs_segment_t {
  // Reads the five attributes; a missing one throws "attribute <name> not found in element
  // segment", a bad number "<path>: segment '<name>' has a bad <attribute> '<text>'".
  void xml_read(ox::lxml::element_t& element, const std::string& path);

  std::string name;
  std::int32_t word_size = 0;
  std::int32_t length = 0;
  std::int32_t address = 0;
  std::int32_t block = 0;
};

// Adds each segment's words to the allocation of its name (appending the segment's descriptor to
// its candidates, also when it has some), defining a descriptor first for a name without one when
// define is set. Each external reference ("_ox" + 1 character, or "_", dropped from its front)
// not yet in shared is loaded from reference_directory + name + ".segs.xml" into its own entry of
// shared, made before the file is read. A file loaded without shared may list no references.
// Throws "Failure loading <path>: parse error", the lookups' failures ("No known segment
// descriptor, '<name>'") and the readers' above.
void segs_file_load(allocation_map_t& allocations, shared_allocation_map_t* shared,
                    const std::string& reference_directory, const std::string& path, bool define);
// The same over a document already parsed; path names it in messages.
void segs_document_load(allocation_map_t& allocations, shared_allocation_map_t* shared,
                        const std::string& reference_directory, ox::lxml::document_t& document,
                        const std::string& path, bool define);

// The region of a "block" index.
const char* segs_block_region(std::int32_t block);

}  // namespace ox::pte
