// The code around every algorithm call and every run list, from the six templates installed in the
// "devices" folder of the tools' base folder, and the run lists of a DSP: per audio bank and
// coefficient bank one list that calls every algorithm on the DSP once, in execution order.
//
// A template: any top element with "item" children (each one expression of the expression
// language per line of code; a fixed line is a string literal), "segments/segment" with "name",
// "word_size", "length", "address" and "block" ("length" in words of code it adds, a whole
// number), and "cycles" with "count" (the cycles its code costs, a whole number).
#pragma once

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "ox/alg/algebra.h"
#include "ox/strudel/instantiator.h"
#include "plat/msxml.h"

namespace ox::pdd {
class device_t;
}

namespace ox::pte {

class pte_imp_t;
class dsp_ti_t;
class device_ti_t;

class process_template_t {
public:
  // Throws "element '<path>' not found in element '<name>'", "attribute '<name>' not found in
  // element '<name>'" and "<file>: template has a bad <attribute> '<text>'".
  void xml_read(IXMLDOMElement* element, const std::string& file);
  // Every item evaluated, as text (floats with six decimals), after two blanks, one a line.
  void write(std::ostream& out, ox::alg::algebra_t& algebra) const;

  std::vector<std::string> items;
  std::string segment_name;  // read, not used
  std::int32_t word_size = 0;
  std::int32_t length = 0;
  std::int32_t address = 0;
  std::int32_t block = 0;
  std::int32_t cycles = 0;
};

struct process_templates_t {
  process_template_t invocation_header;
  process_template_t invocation_footer;
  process_template_t cycle_count_start;
  process_template_t cycle_count_finish;
  process_template_t run_list_header;
  process_template_t run_list_footer;
};

// Loads each template without items from the folder "devices" of "path_base". Throws "template
// '<file>' not found in <folder>" and "Failure loading <path>: <reason>".
void process_templates_load(pte_imp_t& imp);

// The run-list memory of a DSP: each run list's header and footer.
void run_list_allocations_add(pte_imp_t& imp, dsp_ti_t& dsp);
// The invocation memory of a device with "process_invocation": its first member's "length" plus
// the templates around it (the cycle-count ones with instrumentation), in each run list.
void invocation_allocations_add(pte_imp_t& imp, device_ti_t& device);
// Cycles of the templates around one invocation.
std::uint32_t invocation_overhead_cycles_get(pte_imp_t& imp);

// The device whose instance data an invocation uses: the device itself, or for a doppelganger the
// device on its DSP of the same type and "doppelgang" group with "instance" "1" (throws
// "Doppelganger found but not instance '1' device" without one). Null for a doppelganger on no
// DSP; the get form also throws when that device has no object.
const ox::pdd::device_t* doppelganger_data_device_find(const device_ti_t& device);
device_ti_t* doppelganger_data_device_get(device_ti_t& device);

// The four run lists of the DSP, in the segments "seg_run_list_<coefficients>_<audio>".
void run_lists_write(std::ostream& out, pte_imp_t& imp, dsp_ti_t& dsp);
// One algorithm call; false, writing nothing, for a type without "process_invocation". Throws
// "invocation for '<instance>' failed: <reason>".
bool invocation_write(std::ostream& out, pte_imp_t& imp, dsp_ti_t& dsp, device_ti_t& device, std::int32_t audio_bank,
                      std::int32_t coefficient_bank, std::int32_t algo_index);

// Writes the items of every "process_invocation" member (type "void" or a structure).
class asm_brick_processor_t : public ox::strudel::processor_t {
public:
  asm_brick_processor_t(device_ti_t& data_device, dsp_ti_t& dsp, std::ostream& out, pte_imp_t& imp)
      : data_device(data_device), dsp(dsp), out(out), imp(imp) {}
  void member_process(ox::strudel::instantiator_t& instantiator, ox::strudel::member_t& member) override;

  device_ti_t& data_device;
  dsp_ti_t& dsp;
  std::ostream& out;
  pte_imp_t& imp;
};

}  // namespace ox::pte
