// The DMA transfer control blocks of the algorithms: which label becomes the pointer of each
// chain, how a block reaches the previous block of its chain (the chain-tail variables), the
// symbols kept for the configuration, and the kernel variables with the pointer tables.
#include <cstdio>

#include "ox/exception.h"
#include "ox/pdd/convert.h"
#include "ox/pdd/model.h"
#include "ox/pte/asm_algo_data.h"
#include "ox/pte/context_str.h"
#include "ox/pte/pte_imp.h"

namespace ox::pte {

std::string& tcb_value_t::bank(std::int32_t b) {
  // Reuses the range check of the const overload. Casting the const away is valid because this
  // overload is called on a non-const object.
  return const_cast<std::string&>(static_cast<const tcb_value_t&>(*this).bank(b));
}

const std::string& tcb_value_t::bank(std::int32_t b) const {
  if (b == 0) return bank0;
  if (b == 1) return bank1;
  // The callers index plain tables with the same bank afterwards, so they depend on this check
  // being made first.
  throw ox::exception_t("tcb_value_t::out-of-range access %d", b);
}

// Builds the variable name under which a block finds the previous block of its chain. Direction 1
// and bank 0 give last_receiver_, the prefix and tcb_0. process_algo and the block handlers must
// use the same name.
std::string rxtx_sv_t::last_name_get(std::int32_t direction, std::int32_t bank) const {
  return std::string("last_") + (direction == 0 ? "transmitter_" : "receiver_") + prefix_get() + "tcb_" +
         std::to_string(bank);
}

// Link chains are told apart by slot instead of direction, as in last_link_port_1_tcb_0.
std::string link_last_name_get(std::int32_t slot, std::int32_t bank) {
  return "last_link_port_" + std::to_string(slot) + "_tcb_" + std::to_string(bank);
}

// Turns the port property, which counts from 1, into an index from 0: port 3 of four serial ports
// is slot 2.
std::int32_t asm_processor_t::port_slot(const char* what, std::int32_t count) {
  if (!device.device.property_exists("port"))
    throw ox::exception_t(device.instance_name() + " algo does not have 'port' property");
  const std::string& text = device.device.value_get("port");
  const std::int32_t slot = ox::from_string_int(text, 2) - 1;
  // A slot past the tables would get a pointer without a name.
  if (slot < 0 || slot >= count)
    throw ox::exception_t(device.instance_name() + " algo has 'port' " + text + ", no " + what + " from 1 to " +
                          std::to_string(count));
  return slot;
}

void asm_processor_t::serial_port_tcb_enter(ox::strudel::instantiator_t& instantiator,
                                            ox::strudel::structure_t& structure, std::int32_t direction) {
  const std::int32_t port = port_slot("serial port", 4);
  const std::int32_t bank = msv_index_get_after_type(instantiator, 0, structure.name);
  const std::string pointer = "_" + context_str_get(instantiator, device.instance_name()) + "+3";
  std::string& entry = data.serial.at({direction, port}).bank(bank);
  // The first block of a port and bank supplies the pointer and later ones leave it alone. In the
  // other chains each new block replaces it.
  if (entry.empty()) entry = pointer;
  instantiator.structure_instantiate(*this, structure);
}

// Makes this block the newest of its chain and bank. The pointer ends up at the last block
// processed, and the tail goes on to the devices that follow.
void asm_processor_t::external_port_tcb_enter(ox::strudel::instantiator_t& instantiator,
                                              ox::strudel::structure_t& structure, std::int32_t direction) {
  const std::int32_t bank = index_get(instantiator, 0);
  const std::string block = "_" + context_str_get(instantiator, device.instance_name());
  const std::string cp = block + "_cp";
  const std::string ii = block + "_ii";
  // bank() throws for an index other than 0 or 1, so it has to come before the tail and symbol
  // tables are indexed.
  data.external_port.at(direction).bank(bank) = ii;
  data.external_port_tails.tails[direction][bank] = ii;
  instantiator.structure_instantiate(*this, structure);
  // Set only after the block is instantiated. While its members are evaluated, the variable still
  // names the previous block; set earlier, the block would refer to itself.
  instantiator.algebra_get().variable_set_string(data.external_port_tails.last_name_get(direction, bank), ii);
  // Kept per device and bank, so the configuration can refer to the labels of this device's own
  // blocks.
  tcb_symbols_t& symbols = device.tcb_symbols_get(direction == 0 ? "ep_tx" : "ep_rx");
  symbols.ii_symbols[static_cast<std::size_t>(bank)] = ii;
  symbols.cp_symbols[static_cast<std::size_t>(bank)] = cp;
}

void asm_processor_t::external_memory_tcb_enter(ox::strudel::instantiator_t& instantiator,
                                                ox::strudel::structure_t& structure, std::int32_t direction) {
  const std::int32_t bank = msv_index_get_after_type(instantiator, 0, structure.name);
  // The pointer is an offset into the block and not a label of its own, so it depends on the order
  // of the members in the structure.
  const std::string pointer = "_" + context_str_get(instantiator, device.instance_name()) + "+7";
  data.external_memory.at(direction).bank(bank) = pointer;
  data.external_memory_tails.tails[direction][bank] = pointer;
  instantiator.structure_instantiate(*this, structure);
  // As with the external port, the algebra is updated last so that the block can link to its
  // predecessor.
  instantiator.algebra_get().variable_set_string(data.external_memory_tails.last_name_get(direction, bank), pointer);
}

// The slot chooses the chain and its pointer, while the direction only chooses under which name
// the symbols are kept. The two are separate because a receiving block can be in either slot.
void asm_processor_t::link_port_tcb_enter(ox::strudel::instantiator_t& instantiator,
                                          ox::strudel::structure_t& structure, std::int32_t slot,
                                          std::int32_t direction) {
  const std::int32_t bank = msv_index_get_after_type(instantiator, 0, structure.name);
  const std::string block = "_" + context_str_get(instantiator, device.instance_name());
  const std::string cp = block + "_cp";
  const std::string ii = block + "_ii";
  data.link.at(slot).bank(bank) = ii;
  data.link_tails[slot][bank] = ii;
  instantiator.structure_instantiate(*this, structure);
  // The next block of this slot and bank within the same device links to this one; later devices
  // get the tail from link_tails.
  instantiator.algebra_get().variable_set_string(link_last_name_get(slot, bank), ii);
  tcb_symbols_t& symbols = device.tcb_symbols_get(direction == 0 ? "lp_tx" : "lp_rx");
  symbols.ii_symbols[static_cast<std::size_t>(bank)] = ii;
  symbols.cp_symbols[static_cast<std::size_t>(bank)] = cp;
  variables.find(ii);
}

namespace {

// Gives six decimals, so 48000 is written as 48000.000000 and a whole rate still reads as a
// floating-point value.
std::string fixed6(double value) {
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "%f", value);
  return buffer;
}

void variable_write(std::ostream& out, const std::string& name, const std::string& value, bool blank_after) {
  out << ".var " << name << " = " << value << ";\n" << ".global " << name << ";\n";
  if (blank_after) out << "\n";
}

// Writes a table of two words, one for each bank. A bank that no block has claimed gets 0, so the
// table keeps its size and the second word stays bank 1.
void pointer_write(std::ostream& out, const tcb_value_t& value) {
  out << "  .global " << value.name << ";\n";
  out << "  .var    " << value.name << "[ 2 ] = \n";
  out << "    " << (value.bank0.empty() ? "0" : value.bank0) << ", /* bank 0 */\n";
  out << "    " << (value.bank1.empty() ? "0" : value.bank1) << "; /* bank 1 */\n\n";
}

}  // namespace

// Runs after the devices have been processed; called sooner, it would print empty pointers and an
// old count.
void asm_algo_data_t::kernel_variables_write() {
  const ox::pdd::properties_t& system = imp.system_properties;
  // Closes whatever segment the device blocks left open and moves to seg_dmda.
  dsp.segments.segment_begin(dm_segment("seg_dmda"), out);
  out << "/* ---- kernel variables */\n";
  variable_write(out, "_sample_rate", fixed6(ox::from_string_double(system.value_get("sample_rate"), 48000)), false);
  variable_write(out, "_serial_sample_rate", fixed6(dsp.serial_sample_rate_get()), false);
  variable_write(out, "_brick_size", std::to_string(ox::from_string_int(system.value_get("vector_size"), 1)), false);
  variable_write(out, "_frame_rate", fixed6(ox::from_string_double(system.value_get("frame_rate"), 30)), false);
  variable_write(out, "_algo_count", std::to_string(dsp.algo_count), true);
  variable_write(out, "_external_port_transmitter_init", dsp.first_external_transmitter ? "1" : "0", true);
  variable_write(out, "_external_port_transmitter_next", std::to_string(dsp.next_transmitter), true);
  variable_write(out, "_cycle_instrumentation", imp.dsp_instrument_get() ? "1" : "0", true);
  out << "/* ---- DMA tcb pointers */\n";

  // This call and those before the other tables write nothing while seg_dmda is still open. They
  // let each table stand on its own if the order changes.
  dsp.segments.segment_begin(dm_segment("seg_dmda"), out);
  for (const auto& [key, value] : serial) pointer_write(out, value);
  dsp.segments.segment_begin(dm_segment("seg_dmda"), out);
  for (const auto& [slot, value] : link) pointer_write(out, value);
  dsp.segments.segment_begin(dm_segment("seg_dmda"), out);
  for (const auto& [direction, value] : external_port) pointer_write(out, value);
  dsp.segments.segment_begin(dm_segment("seg_dmda"), out);
  for (const auto& [direction, value] : external_memory) pointer_write(out, value);
}

}  // namespace ox::pte
