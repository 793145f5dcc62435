// The resource usage report of the processor units (`vorn_ci_t::resource_report_write`): per chip
// its own cycles and memory, its totals with the devices on it, and one element per device, with
// an error for every budget exceeded. Written once per compile, after the units' memory
// allocation; the counters it leaves in the records feed the configuration writer.
//
//   <vorn vorn_ruid="unit1">
//     <dsp dsp_ruid="A">
//       <cycle_usage>...</cycle_usage> <memory_usage>...</memory_usage>
//       <totals> memory_usage device_usage cycle_usage channel_usage </totals>
//       <device device_ruid="gain_D1 -rd" execution_order="0" system="false">
//         memory_usage cycle_usage channel_usage
//       </device>
#pragma once

#include <cstdint>
#include <string>

#include "plat/msxml.h"

namespace ox::pdd {

// Appends <item>value</item> to parent's first child element named group, made as parent's last
// child when there is none.
void usage_item_add(IXMLDOMElement* parent, const std::string& group, const std::string& item, std::int32_t value);

}  // namespace ox::pdd
