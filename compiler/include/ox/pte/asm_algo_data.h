// The instance-data section of a DSP's assembly source: every algorithm's structure "data"
// instantiated into labelled declarations, its DMA transfer control blocks chained per transfer
// and bank, and the kernel variables with the tables of the chains' pointers.
#pragma once

#include <cstdint>
#include <map>
#include <ostream>
#include <set>
#include <string>
#include <utility>

#include "ox/pte/asm_vars.h"
#include "ox/strudel/instantiator.h"

namespace ox::pte {

class pte_imp_t;
class dsp_ti_t;
class device_ti_t;

// One pointer variable of a DMA chain, per bank.
struct tcb_value_t {
  // Throws "tcb_value_t::out-of-range access <bank>" for a bank other than 0 or 1.
  std::string& bank(std::int32_t b);
  const std::string& bank(std::int32_t b) const;

  std::string name;
  std::string bank0;
  std::string bank1;
};

// The label of the last block of each chain of a transfer kind, by direction (0 transmitter,
// 1 receiver) and bank; "0" before the first.
class rxtx_sv_t {
public:
  virtual ~rxtx_sv_t() = default;
  virtual std::string prefix_get() const = 0;
  // "last_<transmitter_|receiver_><prefix>tcb_<bank>": the expression variable of the tail.
  std::string last_name_get(std::int32_t direction, std::int32_t bank) const;

  std::string tails[2][2] = {{"0", "0"}, {"0", "0"}};
};

class ep_sv_t : public rxtx_sv_t {
public:
  std::string prefix_get() const override { return "external_port_"; }
};

class em_sv_t : public rxtx_sv_t {
public:
  std::string prefix_get() const override { return "external_memory_"; }
};

// "last_link_port_<slot>_tcb_<bank>".
std::string link_last_name_get(std::int32_t slot, std::int32_t bank);

class asm_algo_data_t {
public:
  // Writes the whole section: every device of the DSP in execution order (counting those with
  // "process_invocation" into the DSP's algo_count), then the kernel variables and pointer tables.
  asm_algo_data_t(pte_imp_t& imp, dsp_ti_t& dsp, std::ostream& out);
  asm_algo_data_t(const asm_algo_data_t&) = delete;
  asm_algo_data_t& operator=(const asm_algo_data_t&) = delete;

  // One device's block; true when its type has "process_invocation". Throws "device <instance>:
  // <reason>".
  bool process_algo(device_ti_t& device);
  void kernel_variables_write();

  std::map<std::pair<std::int32_t, std::int32_t>, tcb_value_t> serial;  // (direction, port 0-3)
  std::map<std::int32_t, tcb_value_t> link;                             // slot 0, 1
  std::map<std::int32_t, tcb_value_t> external_port;                    // direction
  std::map<std::int32_t, tcb_value_t> external_memory;                  // direction
  ep_sv_t external_port_tails;
  em_sv_t external_memory_tails;
  std::string link_tails[2][2] = {{"0", "0"}, {"0", "0"}};  // slot, bank
  std::ostream& out;
  pte_imp_t& imp;
  dsp_ti_t& dsp;
};

// Decides for every member instance of a device's "data" which variable it becomes: segment,
// label, initial value, alignment and clobber-zone pads, external symbols, exported labels.
class asm_processor_t : public ox::strudel::processor_t {
public:
  asm_processor_t(device_ti_t& device, var_list_t& variables, label_table_t& labels, dsp_ti_t& dsp,
                  asm_algo_data_t& data);

  void structure_enter(ox::strudel::instantiator_t& instantiator, ox::strudel::structure_t& structure) override;
  void member_process(ox::strudel::instantiator_t& instantiator, ox::strudel::member_t& member) override;
  bool member_accept(ox::strudel::instantiator_t& instantiator, ox::strudel::member_t& member) override;

  // The TCB structures. Each instantiates its structure itself.
  void serial_port_tcb_enter(ox::strudel::instantiator_t& instantiator, ox::strudel::structure_t& structure,
                             std::int32_t direction);
  void external_port_tcb_enter(ox::strudel::instantiator_t& instantiator, ox::strudel::structure_t& structure,
                               std::int32_t direction);
  void external_memory_tcb_enter(ox::strudel::instantiator_t& instantiator, ox::strudel::structure_t& structure,
                                 std::int32_t direction);
  void link_port_tcb_enter(ox::strudel::instantiator_t& instantiator, ox::strudel::structure_t& structure,
                           std::int32_t slot, std::int32_t direction);
  // The "skip_delay" member's label becomes the device's skip-delay symbol.
  void skip_delay_process(ox::strudel::instantiator_t& instantiator, ox::strudel::member_t& member);

  asm_algo_data_t& data;
  device_ti_t& device;
  dsp_ti_t& dsp;
  var_list_t& variables;
  label_table_t& labels;
  bool doppelganger;
  bool in_algo_info = false;
  std::set<std::string> externs;

private:
  bool suppressed() const { return doppelganger && !in_algo_info; }
  std::string label_get(ox::strudel::instantiator_t& instantiator) const;
  asm_segment_t& segment_resolve(ox::strudel::instantiator_t& instantiator);
  // The alignment pad before a variable; -1 without "mult_6".
  std::int32_t alignment_apply(ox::strudel::instantiator_t& instantiator, asm_segment_t& segment);
  void clobber_zone_pad_add(std::int32_t alignment_pad, asm_segment_t& segment);
  void variable_add(asm_var_t variable, asm_segment_t& segment);
  void member_hook(ox::strudel::instantiator_t& instantiator, ox::strudel::member_t& member);
  std::int32_t port_slot(const char* what, std::int32_t count);
};

}  // namespace ox::pte
