// The instance data of every algorithm on a DSP, written as labelled declarations.
#include "ox/pte/asm_algo_data.h"

#include <cctype>
#include <cstdio>

#include "ox/exception.h"
#include "ox/pdd/convert.h"
#include "ox/pdd/design_names.h"
#include "ox/pdd/model.h"
#include "ox/pdd/processor_unit.h"
#include "ox/pte/context_str.h"
#include "ox/pte/costing.h"
#include "ox/pte/pte_imp.h"

namespace ox::pte {

// Constructing the object does the whole job. The pointer names are set first, then the devices
// are processed in list order, which fills the pointers and chain tails, and the kernel variables
// come last because they print what the devices left behind.
asm_algo_data_t::asm_algo_data_t(pte_imp_t& imp, dsp_ti_t& dsp, std::ostream& out) : out(out), imp(imp), dsp(dsp) {
  // Direction 0 is the transmitter and 1 the receiver, here and in the chain tables. Creating each
  // entry now lets the block handlers use at() and gives even unused pointers a name, such as
  // _serial_port_receiver_2_tcb_ptr.
  for (std::int32_t direction = 0; direction < 2; ++direction) {
    const std::string kind = direction == 0 ? "transmitter_" : "receiver_";
    for (std::int32_t port = 0; port < 4; ++port)
      serial[{direction, port}].name = "_serial_port_" + kind + std::to_string(port) + "_tcb_ptr";
    external_port[direction].name = "_external_port_" + kind + "tcb_ptr";
    external_memory[direction].name = "_external_memory_" + kind + "tcb_ptr";
  }
  for (std::int32_t slot = 0; slot < 2; ++slot) link[slot].name = "_link_port_" + std::to_string(slot) + "_tcb_ptr";

  std::int32_t algorithms = 0;
  for (device_ti_t* device : dsp.devices) {
    if (process_algo(*device)) ++algorithms;
    // Must follow process_algo, which clears the device's control symbols and collects them anew.
    device->control_symbols_apply();
  }
  // Set before the kernel variables are written, since _algo_count is printed from it.
  dsp.algo_count = algorithms;
  kernel_variables_write();
}

// Walks the "data" type of one device, collects its variables and labels, and writes them as one
// block. The result says whether the device has a process_invocation, not whether anything was
// written: a device with data alone gets its block but is not counted.
bool asm_algo_data_t::process_algo(device_ti_t& device) {
  var_list_t variables;
  label_table_t labels;
  // Cleared ahead of the early return, so a device without data does not keep symbols from an
  // earlier pass.
  device.control_symbols.clear();
  try {
    ox::strudel::scope_t& scope = imp.scope_get(device.type_name());
    const bool algorithm = scope.type_exists("process_invocation");
    if (!scope.type_exists("data")) return algorithm;
    asm_processor_t processor(device, variables, labels, dsp, *this);
    ox::alg::algebra_t algebra = imp.device_algebra_make(device);
    // Each device starts with a new algebra, so the chain tails left by the devices before it are
    // handed over as variables. Its blocks can then refer to the previous block of their chain,
    // even when that belongs to another device.
    for (std::int32_t direction = 0; direction < 2; ++direction)
      for (std::int32_t bank = 0; bank < 2; ++bank)
        algebra.variable_set_string(external_port_tails.last_name_get(direction, bank),
                                    external_port_tails.tails[direction][bank]);
    for (std::int32_t direction = 0; direction < 2; ++direction)
      for (std::int32_t bank = 0; bank < 2; ++bank)
        algebra.variable_set_string(external_memory_tails.last_name_get(direction, bank),
                                    external_memory_tails.tails[direction][bank]);
    for (std::int32_t slot = 0; slot < 2; ++slot)
      for (std::int32_t bank = 0; bank < 2; ++bank)
        algebra.variable_set_string(link_last_name_get(slot, bank), link_tails[slot][bank]);
    ox::strudel::instantiator_t instantiator(scope, algebra);
    instantiator.process(processor, scope.type_get("data"));
    // Written only after the whole walk, because labels refer to variables by index and the
    // externs are not complete earlier.
    device_block_write(out, device.instance_name(), variables, labels, processor.externs, dsp.segments);
    return algorithm;
  } catch (const ox::exception_t& e) {
    // Adds the instance name, as the messages from below do not all tell which device failed.
    throw ox::exception_t("device " + device.instance_name() + ": " + e.what());
  }
}

// The variable and label lists belong to process_algo, which writes them out after the walk, so
// the processor fills them through references.
asm_processor_t::asm_processor_t(device_ti_t& device, var_list_t& variables, label_table_t& labels, dsp_ti_t& dsp,
                                 asm_algo_data_t& data)
    : data(data),
      device(device),
      dsp(dsp),
      variables(variables),
      labels(labels),
      doppelganger(device.doppelganger_is()) {}

// Sends DMA blocks to their handlers by structure name. Each branch must instantiate the structure
// itself, directly or in its handler, or its members would be missing. A transmitting link block
// uses slot 0. A receiving one uses slot 1, except in a receiver_link_port device, where the port
// property chooses.
void asm_processor_t::structure_enter(ox::strudel::instantiator_t& instantiator, ox::strudel::structure_t& structure) {
  const std::string& name = structure.name;
  if (name == "transmitter_serial_port_tcb" || name == "receiver_serial_port_tcb")
    serial_port_tcb_enter(instantiator, structure, name == "transmitter_serial_port_tcb" ? 0 : 1);
  else if (name == "transmitter_external_port_tcb" || name == "receiver_external_port_tcb")
    external_port_tcb_enter(instantiator, structure, name == "transmitter_external_port_tcb" ? 0 : 1);
  else if (name == "transmitter_external_memory_tcb" || name == "receiver_external_memory_tcb")
    external_memory_tcb_enter(instantiator, structure, name == "transmitter_external_memory_tcb" ? 0 : 1);
  else if (name == "transmitter_link_port_tcb")
    link_port_tcb_enter(instantiator, structure, 0, 0);
  else if (name == "receiver_link_port_tcb")
    link_port_tcb_enter(instantiator, structure,
                        device.type_name() == "receiver_link_port" ? port_slot("link slot", 2) : 1, 1);
  else if (doppelganger && name == "algo_info") {
    // The flag is raised only for the walk through this structure, so members before and after it
    // in a doppelganger are handled as usual.
    in_algo_info = true;
    instantiator.structure_instantiate(*this, structure);
    in_algo_info = false;
  } else {
    instantiator.structure_instantiate(*this, structure);
  }
}

// With no_prefix the label comes from the innermost context alone, otherwise from the full path.
// Both forms start with an underscore and must match what other code builds for the same member.
std::string asm_processor_t::label_get(ox::strudel::instantiator_t& instantiator) const {
  if (instantiator.bottom_field_exists("no_prefix"))
    return "_" + bottom_context_str_get(instantiator, device.instance_name());
  return "_" + context_str_get(instantiator, device.instance_name());
}

// Finds the segment a member is placed in and returns the manager's own entry, so that sizes added
// to it count for later members. A member with segment2 does not use its segment field as the
// name, but still needs that field to get past the first check.
asm_segment_t& asm_processor_t::segment_resolve(ox::strudel::instantiator_t& instantiator) {
  ox::strudel::field_t segment;
  if (!instantiator.field_get("segment", segment))
    throw ox::exception_t(context_str_get(instantiator, device.instance_name()) + " not in any segment");
  if (!instantiator.field_exists("segment2")) return dsp.segments.find(segment.text);
  ox::strudel::field_t ignored;
  // The context string at segment2 is the key under which the design chose a segment; a key
  // without a choice is an error, with no fallback to the plain segment.
  const std::string key = context_str_get_at_field_find(instantiator, "segment2", ignored, device.instance_name());
  auto chosen = dsp.segment_choices.find(key);
  if (chosen == dsp.segment_choices.end())
    throw ox::exception_t("Unmapped segment '" + key + "' not resolved in design");
  return dsp.segments.find(chosen->second);
}

// Moves the segment on to the next multiple of 6 words and returns the padding used, or -1 if no
// alignment is asked for. Zero therefore means aligned already, a difference clobber_zone_pad_add
// relies on.
std::int32_t asm_processor_t::alignment_apply(ox::strudel::instantiator_t& instantiator, asm_segment_t& segment) {
  ox::strudel::field_t alignment;
  if (!instantiator.bottom_field_get("alignment", alignment) || alignment_parse(alignment.text) == 0) return -1;
  // The position wraps at 16 bits before the remainder is taken, which matters because 65536 is no
  // multiple of 6. With address 100 and size 4 the position is 104, its remainder 2 and the pad 4,
  // ending at 108. The outer remainder turns a pad of 6 into 0.
  const std::uint32_t position = (segment.address + static_cast<std::uint32_t>(segment.size)) % 65536;
  const auto pad = static_cast<std::int32_t>((6 - position % 6) % 6);
  if (pad != 0) variable_add({dsp.unique_name_get(), "", "alignment pad", false, segment, pad, 0}, segment);
  return pad;
}

void asm_processor_t::clobber_zone_pad_add(std::int32_t alignment_pad, asm_segment_t& segment) {
  if (alignment_pad < 0) return;
  // Makes the two pads around a variable add up to an even number of words: an alignment pad of 3
  // gets 1 more, and one of 0 or 4 gets 2. Members without alignment get none.
  variable_add({dsp.unique_name_get(), "", "clobber-zone pad", false, segment, alignment_pad % 2 != 0 ? 1 : 2, 0},
               segment);
}

void asm_processor_t::variable_add(asm_var_t variable, asm_segment_t& segment) {
  // The stored copy keeps only bus and name. The running size lives in the manager's entry, and
  // the next alignment is computed from it.
  variable.segment = {segment.bus, segment.name, 0, 0};
  segment.size += variable.size;
  variables.append(std::move(variable));
}

void asm_processor_t::member_hook(ox::strudel::instantiator_t& instantiator, ox::strudel::member_t& member) {
  if (member.name == "skip_delay") skip_delay_process(instantiator, member);
}

void asm_processor_t::skip_delay_process(ox::strudel::instantiator_t& instantiator, ox::strudel::member_t&) {
  // The full context path is used here even for a member with no_prefix, unlike in label_get.
  device.skip_delay_symbol = "_" + context_str_get(instantiator, device.instance_name());
}

// Returns false once it has declared the member here as one block of element_count words. It
// returns true when it has declared nothing, as for members with initial values, labels on their
// elements, a global label or a structure type, which member_process handles.
bool asm_processor_t::member_accept(ox::strudel::instantiator_t& instantiator, ox::strudel::member_t& member) {
  if (suppressed()) return true;
  const std::string label = label_get(instantiator);
  const auto next = static_cast<std::int32_t>(variables.size());
  if (instantiator.bottom_field_exists("label_array") || instantiator.bottom_field_exists("global") ||
      instantiator.scope->type_exists(member.type_name) || instantiator.bottom_field_exists("initialize")) {
    if (instantiator.bottom_field_exists("label"))
      labels.add({label, next, instantiator.bottom_field_exists("global")});
    return true;
  }
  asm_segment_t& segment = segment_resolve(instantiator);
  const std::int32_t pad = alignment_apply(instantiator, segment);
  // The count is read again instead of using next, because alignment_apply may just have added a
  // pad. The label has to point at the variable after it.
  if (instantiator.bottom_field_exists("label"))
    labels.add({label, static_cast<std::int32_t>(variables.size()), false});
  variable_add({label, "", "", false, segment, member.element_count(instantiator.algebra_get()), 0}, segment);
  clobber_zone_pad_add(pad, segment);
  member_hook(instantiator, member);
  return false;
}

namespace {

// A number or a symbol, with an offset: what a ".var" initial value may be.
bool operand_is(const std::string& text) {
  if (text.empty()) return false;
  // Names, numbers and sums such as _block+3 pass; blanks, commas, quotes and semicolons do not,
  // so the text cannot end the declaration early.
  for (const char c : text)
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '_' && c != '.' && c != '+' && c != '-') return false;
  return true;
}

}  // namespace

// Declares a single element or plain member of one word, with its initial value if it has one. The
// order is value, label choice, segment, pad, label, variable, closing pad.
void asm_processor_t::member_process(ox::strudel::instantiator_t& instantiator, ox::strudel::member_t& member) {
  if (suppressed()) return;
  std::string value;
  bool labelled = false;
  ox::strudel::field_t field;
  if (instantiator.bottom_field_get("initialize", field)) {
    value = field.text;
    char buffer[64];
    // Numbers are printed again in one fixed form, so a float given as 0.5 is written as 0.500000.
    if (member.type_name == "int") {
      std::snprintf(buffer, sizeof buffer, "%d", ox::from_string_int(value, 0));
      value = buffer;
    } else if (member.type_name == "float") {
      std::snprintf(buffer, sizeof buffer, "%f", static_cast<double>(ox::from_string_float(value, 0.0f)));
      value = buffer;
    } else if (!operand_is(value)) {
      // Any other value is written as it evaluated, which may be text a design gave.
      throw ox::exception_t("initial value '" + ox::pdd::escaped_for_message(value) + "' of member '" + member.name +
                            "' is no assembler operand");
    }
    // Of neighbouring initialized members only the first gets a label by this rule: one is given
    // when there is no earlier variable or the last one has no value. The fields below can
    // override this.
    labelled = variables.variables.empty() || variables.variables.back().value.empty();
  }
  const bool external = instantiator.bottom_field_get("extern", field) && ox::from_string_bool(field.text, false);
  bool global = false;
  // For an array element the array fields replace the choice made above, while for a plain member
  // global and label can only add a label.
  if (member.dimensioned()) {
    if (instantiator.bottom_field_exists("global_array"))
      labelled = global = true;
    else
      labelled = instantiator.bottom_field_exists("label_array");
  } else if (instantiator.bottom_field_exists("global")) {
    labelled = global = true;
  } else if (instantiator.bottom_field_exists("label")) {
    labelled = true;
  }
  asm_segment_t& segment = segment_resolve(instantiator);
  const std::string label = label_get(instantiator);
  labelled = labelled || global;
  // Recorded under the ruid so that control_symbols_apply can use the label once this device is
  // done.
  if (instantiator.bottom_field_get("ruid", field)) device.control_symbols[field.text] = label;

  // A structure takes no storage of its own. Its label gets the index of the next variable, which
  // will be the first one its members add.
  if (instantiator.scope->type_exists(member.type_name)) {
    if (labelled) labels.add({label, static_cast<std::int32_t>(variables.size()), global});
    return;
  }
  const std::int32_t pad = alignment_apply(instantiator, segment);
  if (external) {
    // For an extern the initial value is the name of the outside symbol, so it cannot be empty.
    if (value.empty()) throw ox::exception_t("extern requested at '" + label + "' with no label");
    externs.insert(value);
  }
  // Added after the alignment pad and before the variable, so the index is that of the variable
  // itself.
  if (labelled) labels.add({label, static_cast<std::int32_t>(variables.size()), global});
  const std::string comment = value.empty() ? std::string() : bottom_context_str_get(instantiator, std::string());
  variable_add({label, value, comment, labelled, segment, 1, 0}, segment);
  clobber_zone_pad_add(pad, segment);
  member_hook(instantiator, member);
}

}  // namespace ox::pte
