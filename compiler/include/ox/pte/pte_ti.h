// The code generator's objects of the design items (target-implementation objects): what it has
// worked out for a processor unit, a DSP, a device, a control, a port or a connection. Each is
// made by the implementation's create operation (pte_imp.h) and owned by its item's link
// (ti_link.h). Making a device's object costs the device and makes the objects of its controls and
// ports; making a connection's object sets the DMA delay flags of its ports and sizes its net.
#pragma once

#include <cstdint>
#include <map>
#include <ostream>
#include <set>
#include <string>
#include <vector>

#include "ox/pdd/properties.h"
#include "ox/pte/asm_segments.h"
#include "ox/pte/cost_cache.h"
#include "ox/pte/cycles.h"
#include "ox/pte/mem_map.h"
#include "ox/strudel/instantiator.h"
#include "plat/msxml.h"

namespace ox::pdd {
class vorn_t;
class dsp_t;
class device_t;
class control_t;
class port_t;
class connection_t;
}  // namespace ox::pdd

namespace ox::pte {

class pte_imp_t;

class control_ti_t {
public:
  explicit control_ti_t(ox::pdd::control_t& control) : control(control) {}

  ox::pdd::control_t& control;
  std::string symbol;  // the label of the control's value in the generated code
};

class port_ti_t {
public:
  // Kind 2 for a port of a link-port device, 1 of a serial- or external-port device, else 0.
  // A link-port device's "input_1"/"output_1" is link channel 2, and its "input_<n>"/"output_<n>"
  // with n its "channel_count" the last channel (a missing "channel_count" throws).
  explicit port_ti_t(ox::pdd::port_t& port);

  std::int32_t kind = 0;
  ox::pdd::port_t& port;
  std::int32_t link_channel = 0;
  bool last_channel = false;
  bool delay = false;  // the port's signal passes a DMA transfer; set by its connection's object
};

class connection_ti_t {
public:
  // Every port must have its object. Sets their delay flags and adds the net allocations:
  // "seg_net_dm", or "seg_net_0_dm" and "seg_net_1_dm" for a DMA net, of "vector_size" words
  // (6 more on link channel 2).
  explicit connection_ti_t(ox::pdd::connection_t& connection);

  // Throws "Allocation named '<name>' already exists for connection".
  void allocation_add(const mem_allocation_t& allocation);

  bool dma = false;  // a port of kind 1 or 2
  bool has_ports = false;
  std::uint32_t vector_size = 0;
  ox::pdd::connection_t& connection;
  allocation_map_t allocations;
  std::int32_t link_channel = 0;  // the last non-zero one of its ports
  bool last_channel = false;
};

// The labels of a device's DMA transfer control blocks of one transfer, per bank (0 and 1).
struct tcb_symbols_t {
  std::vector<std::string> ii_symbols = std::vector<std::string>(2);
  std::vector<std::string> cp_symbols = std::vector<std::string>(2);
};

// A member hook's label of the device's "skip_delay", its controls' labels, and its costs.
class device_ti_t {
public:
  // An empty object: no costs, no objects for ports and controls.
  explicit device_ti_t(ox::pdd::device_t& device);
  // Drops the objects of the device's controls and ports.
  ~device_ti_t();
  device_ti_t(const device_ti_t&) = delete;
  device_ti_t& operator=(const device_ti_t&) = delete;

  const std::string& type_name() const;
  const std::string& instance_name() const;

  // Copies the source's allocations into the target (the own allocations when null), replacing
  // entries of the same name. Names computed for another device of the type are renamed for this
  // one: a name that starts with source_instance (that device's instance name, when known) or
  // with "<type>_<placeholder>_" gets this device's instance name in place of that prefix. A name
  // "<type>_<placeholder>" throws "Sanity check failure in pte_ti.\n"; a name holding the type
  // name past its start throws too.
  void allocations_import(const allocation_map_t& source, allocation_map_t* target = nullptr,
                          const std::string& source_instance = std::string());
  void shared_allocations_import(const shared_allocation_map_t& source,
                                 const std::string& source_instance = std::string());

  // The record of a transfer key ("ep_rx", "ep_tx", "lp_rx", "lp_tx"), made when missing.
  tcb_symbols_t& tcb_symbols_get(const std::string& key);
  // Appends "tcb_symbols" with an "ii" then a "cp" child per bank; false when the key has none.
  bool tcb_symbols_annotate(const std::string& key, IXMLDOMElement* element) const;
  // Appends "skip_delay_symbol" with its "symbol"; false while there is none.
  bool skip_delay_annotate(IXMLDOMElement* element) const;
  // Gives every control whose ruid control_symbols holds that label.
  void control_symbols_apply();

  // "doppelgang" present and "instance" not "1" (a missing "instance" throws).
  bool doppelganger_is() const;
  bool doppelgang_has() const;

  ox::pdd::device_t& device;
  cycles_t cycles;
  std::map<std::string, tcb_symbols_t> tcb_symbols;
  std::string skip_delay_symbol;
  std::map<std::string, std::string> control_symbols;  // control ruid -> label
  std::set<std::string> property_names;                // the properties that key its costs
  allocation_map_t allocations;
  shared_allocation_map_t shared_allocations;  // object file -> its allocations, once per DSP
};

class vorn_ti_t;

class dsp_ti_t {
public:
  // Loads the kernel's memory-cost file (defining its segments) into the DSP's allocations, with
  // 5 more words of "seg_init" and the run-list allocations, and adds the DSP's base cycles.
  // Throws "Could not find 'seg_init' in kernel.  See module design,
  // dsp_ti_t::mem_allocation_create()" without that allocation.
  dsp_ti_t(ox::pdd::dsp_t& dsp, pte_imp_t& imp);
  // Leaves its unit's object.
  ~dsp_ti_t();
  dsp_ti_t(const dsp_ti_t&) = delete;
  dsp_ti_t& operator=(const dsp_ti_t&) = delete;

  void mem_allocation_create(pte_imp_t& imp);
  // The objects of the devices placed on the DSP by "execution_order" and of its connections by
  // "allocation_order", both stable sorts of placement order; an item without object throws.
  void generation_prepare();
  void control_symbols_apply();
  // Some device on the DSP has a "transmitter_external_memory_tcb" or
  // "transmitter_external_port_tcb" structure.
  bool external_transmitter_has(pte_imp_t& imp) const;
  // For each allocation the memory map placed that had more than one candidate segment: the
  // segment it went into. The map is the chip's own unless given.
  void segment_choices_record();
  void segment_choices_record(const mem_map_t& map);
  // "device_sample_rate" (48000 when no number) of the first serial-port device; 123456 without.
  float serial_sample_rate_get() const;
  // "_pte_unique_dummy_variable_<n>", n counting from 0.
  std::string unique_name_get();

  asm_segment_manager_t segments;
  bool no_external_transmitter = false;
  bool first_external_transmitter = false;
  std::int32_t next_transmitter = 0;  // index of the next transmitting DSP of the unit, 0 for none
  std::vector<device_ti_t*> devices;  // execution order, filled for generation
  ox::pdd::properties_t properties;   // "write_params_start", "read_params_start"
  std::map<std::string, std::string> segment_choices;
  allocation_map_t allocations;  // the kernel's memory
  std::vector<connection_ti_t*> connections;  // allocation order, filled for generation
  ox::pdd::dsp_t& dsp;
  cycles_t cycles;
  std::int32_t unique_count = 0;
  std::int32_t algo_count = 0;
  vorn_ti_t* unit_ti = nullptr;  // the unit's object that lists this one
};

class vorn_ti_t {
public:
  // Makes the objects of the unit's DSPs and writes "PTE creation took ..." on out. A DSP whose
  // object fails leaves the unit without object; the DSPs before it keep theirs.
  vorn_ti_t(ox::pdd::vorn_t& unit, pte_imp_t& imp, std::ostream& out);
  // Drops the objects of its DSPs.
  ~vorn_ti_t();
  vorn_ti_t(const vorn_ti_t&) = delete;
  vorn_ti_t& operator=(const vorn_ti_t&) = delete;

  // Marks the unit's external transmitters: the first one, and in each transmitting DSP the index
  // of the next transmitting DSP (0 for the last; the first names the one after it).
  void transmitter_ring_set(pte_imp_t& imp);
  // Lists a DSP object, keeping the list in DSP index order.
  void dsp_add(dsp_ti_t& dsp);

  ox::pdd::vorn_t& unit;
  std::vector<dsp_ti_t*> dsps;
  std::map<std::string, std::uint32_t> shared_region_offsets;
};

// The "PTE creation took ..." line for a creation of that many milliseconds, with its line end.
std::string creation_time_line(double milliseconds);

// Reads the "initialize" field of every member into a set of property names.
class prop_name_proc_t : public ox::strudel::processor_t {
public:
  explicit prop_name_proc_t(std::set<std::string>& names) : names(names) {}
  void member_process(ox::strudel::instantiator_t& instantiator, ox::strudel::member_t& member) override;

  std::set<std::string>& names;
};

// Orders by "execution_order", "allocation_order" and DSP index; a missing property or one that
// does not start with a number counts as -1.
bool execution_order_less(const device_ti_t* a, const device_ti_t* b);
bool allocation_order_less(const connection_ti_t* a, const connection_ti_t* b);
bool dsp_index_less(const dsp_ti_t* a, const dsp_ti_t* b);

}  // namespace ox::pte
