// Processor units and their DSP chips. A unit (`vorn_ci_t`) is built from the "vorn" or
// "orvonode" information element of the design, named by its role; it owns its model (`vorn_t`,
// what the code generator receives) and one DSP record per chip, each owning its chip (`dsp_t`).
// Placement fills the chips; the KLOR passes set the unit's bus; the fault policy fills its
// dependency sets.
#pragma once

#include <cstdint>
#include <list>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "ox/pdd/code_generator.h"
#include "ox/pdd/mlor_bundle.h"
#include "ox/pdd/ordering.h"
#include "ox/pdd/xnode.h"
#include "ox/pte/cycles.h"
#include "ox/pte/mem_map.h"
#include "ox/pte/ti_link.h"

namespace ox {
class specifications_t;
}

namespace ox::pdd {

class device_t;
class connection_t;
class device_ci_t;
class vorn_ci_t;
class vorn_t;
class dsp_ci_t;
class vorn_system_ci_t;
struct klor_bus_t;

// How placement asks for a chip's memory: while it tries devices on a chip, or once it has put
// them there. Both compare with the full capacity.
enum class memory_mode_t { trial, final };

// Bytes per memory region, by region name.
using region_usage_t = std::map<std::string, std::uint32_t>;

// Units in role-name order. Role names are unique within a system, so the order is total and the
// same in every run (unit addresses are not).
struct unit_less_t {
  using is_transparent = void;
  bool operator()(const vorn_t* a, const vorn_t* b) const;
  bool operator()(const vorn_ci_t* a, const vorn_ci_t* b) const;
};

// One DSP chip of a unit: its 1-based index, its letter ("A" for 1), its memory map (filled by
// memory allocation, empty when made) and what placement put on it. Only the chip setters
// (assignment.h) change the device and connection lists; destroying a chip leaves what it listed.
class dsp_t : public pte::mem_map_t {
 public:
  explicit dsp_t(std::int32_t index);
  ~dsp_t() override = default;

  dsp_ci_t* dsp_ci_get() const { return dsp_ci; }
  const std::list<device_t*>& devices_get() const { return devices; }
  const std::list<connection_t*>& connections_get() const { return connections; }

  dsp_ci_t* dsp_ci = nullptr;  // null for a spare chip added for code generation
  // The code generator's object of the chip, made and dropped by the code generator; null
  // while there is none.
  pte::ti_link_T<pte::dsp_ti_t> dsp_ti;
  std::int32_t index;
  std::string letter;  // the character 64 + index
  std::list<device_t*> devices;          // placement order, not owned
  std::list<connection_t*> connections;  // placement order, not owned
  vorn_t* unit = nullptr;
};

// The model of a unit: its name (the role) and its chips in index order. The chips belong to the
// DSP records; the model only lists them.
class vorn_t {
 public:
  vorn_t() = default;
  virtual ~vorn_t() = default;
  vorn_t(const vorn_t&) = delete;
  vorn_t& operator=(const vorn_t&) = delete;

  const std::vector<dsp_t*>& dsps_get() const { return dsps; }

  vorn_ci_t* owner = nullptr;
  std::string name;
  std::vector<dsp_t*> dsps;
  pte::ti_link_T<pte::vorn_ti_t> vorn_ti;  // the code generator's object
};

// The compile record of one chip; owns the chip.
class dsp_ci_t {
 public:
  dsp_ci_t(std::int32_t index, vorn_t* unit);
  dsp_ci_t(const dsp_ci_t&) = delete;
  dsp_ci_t& operator=(const dsp_ci_t&) = delete;

  // "<unit path>/chips/<letter>": the prefix of the paths of placed devices and connections.
  std::string path_get() const;

  // Ordering (ordering.h). Numbers the chip's connections: first the chains that its transfer
  // devices' audio ports form, then every other audio connection in list order. Inconsistent
  // chains are reported; an unconnected port of a transfer device throws.
  void allocation_order_resolve();
  // Restarts the execution counter and numbers the ordinary devices in signal-flow order, the
  // serial transmitters, the serial receivers, then runs the MLOR checks, which number the MLOR
  // transmitters and append the device each one feeds to mlor_receivers. A signal cycle among
  // the ordinary devices throws.
  void devices_order(std::vector<device_t*>& mlor_receivers);
  // Numbers the listed devices that sit on this chip, in list order; the first of them that is
  // not a link receiver with an MLOR input becomes the receiver ring-bridge end.
  void mlor_receivers_order(const std::vector<device_t*>& mlor_receivers);
  // Checks the KLOR wiring of the chip's senders and numbers them, local senders first; appends
  // one record per sender and every receiver reached.
  void klor_pass(std::vector<device_t*>& klor_receivers, klor_tx_record_list_t& records);
  // Numbers the listed devices that sit on this chip, in list order.
  void klor_receivers_order(const std::vector<device_t*>& klor_receivers);
  // Numbers the link transmitters and forwarders, then the link receivers, in list order.
  void link_devices_order();

  // Memory and cycles (dsp_memory.h).
  // Puts every segment of map into the allowed region that holds least so far (the first on a
  // tie); a shared region's bytes are also added to the same region of shared. Throws for a
  // segment whose descriptor lists no region.
  static void memory_allocate(pte::mem_map_t& map, pte::mem_map_t& shared);
  // dsp_memory_allocate of the chip into its own map.
  bool memory_place(pte::mem_map_t& shared, memory_mode_t mode);
  // Sets counters to the chip's own cost plus that of every device on it, storing each device's
  // cost in its record, and adds counters to total.
  void cycles_sum(code_generator_if& code_generator, pte::cycles_t& total);

  std::unique_ptr<dsp_t> chip;
  order_counter_t execution_counter;
  device_t* receiver_ring_bridge_end = nullptr;     // set by mlor_receivers_order
  device_t* transmitter_ring_bridge_end = nullptr;  // set by the MLOR checks of devices_order

  region_usage_t region_usage;  // bytes of the chip's own allocations; the resource report adds
  pte::cycles_t counters;       // the chip's own cycles plus its devices', after the last fill

 private:
  void mlor_pass(const std::vector<device_t*>& transmitters, const std::vector<device_t*>& receivers,
                 std::vector<device_t*>& mlor_receivers);
};

// Fault-policy kinds of a unit's dependencies.
inline constexpr std::int32_t dependency_comms = 0;
inline constexpr std::int32_t dependency_health = 1;
inline constexpr std::int32_t dependency_klor = 2;

class vorn_ci_t : public xproperties_t {
 public:
  using dependency_set_t = std::set<vorn_ci_t*, unit_less_t>;

  // Takes the properties of the design record (may be null) and its node, reads the chip count
  // from its "type" ("6N", "4N", "3N", "2N"; anything else is reported as an error on the
  // current system and counts as six), and makes one DSP record per chip. The code generator
  // slot is read late: the unit's object is created and dropped only while the slot is filled.
  vorn_ci_t(const std::string& role, info_ci_t* record, const code_generator_slot_t* code_generator);
  ~vorn_ci_t() override;
  vorn_ci_t(const vorn_ci_t&) = delete;
  vorn_ci_t& operator=(const vorn_ci_t&) = delete;

  // Copies "sample_rate" and "latency" of the unit's audio-network cards ("qx7_v2", "qx7_v3")
  // into "tv_sample_rate" and "tv_latency"; a later card's value wins, the first card's type
  // and label stay.
  void tavilo_properties_copy();

  // "<target>s/<name>", the first part of every DSP path.
  std::string path_get() const;
  const std::string& name_get() const { return unit->name; }
  std::int32_t dsp_count_get() const { return dsp_count; }
  const std::list<device_ci_t*>& devices_get() const { return devices; }

  // kind: dependency_comms, dependency_health or dependency_klor; any other throws
  // "bad fault policy enumeration". Adding a unit twice keeps one entry.
  void dependency_add(vorn_ci_t* other, std::int32_t kind);
  const dependency_set_t& dependencies_get(std::int32_t kind) const;

  // The ordering stage's entry points (ordering.h); each visits the chips in index order.
  // Allocation order of every chip.
  void allocation_order_set();
  // Execution order and MLOR checks of every chip, then the numbering of the MLOR receivers that
  // sit on each chip, with one list for the unit.
  void execution_order_set();
  // KLOR interconnect: the KLOR pass of every chip, with the lists shared by all units.
  void klor_wiring_check(std::vector<device_t*>& klor_receivers, klor_tx_record_list_t& records);
  // KLOR interconnect, after every unit's wiring check: the listed receivers on each chip.
  void klor_order_set(const std::vector<device_t*>& klor_receivers);
  // Ferrow interconnect: the link-port devices of every chip.
  void link_order_set();

  // The processor-unit word of messages ("VORN" unless the compile names another target).
  const std::string& target_name_get() const { return target_name_; }

  // The code generator, through the system's slot; throws while the slot is empty.
  code_generator_if& code_generator_get() const;

  // Whether the chips' current contents fit the processing budget (v cycles per vector, f per
  // frame) chip by chip, and the MLOR bus budget over the chips so far; refills the counters of
  // the chips up to the first that fails, and of their devices.
  bool cycles_fit(double cycles_per_vector, double cycles_per_frame);
  // Reports "<target> '<unit>' DSP <what> overflow" when value exceeds limit.
  void overflow_check(const std::string& what, double value, double limit) const;
  // Allocates every chip's memory, the shared regions summed over the unit; true when all fit.
  // Every chip is allocated even after one failed.
  bool memory_allocate();
  // Configuration outputs (src/outputs). Fills the unit's "vorn_configuration" element: identity,
  // fault-policy dependencies, typed properties, and, when code was generated, the kernel's
  // annotations per chip and each placed device's cycles; adds the unit's hardware needs to
  // requirements when given. Sets the unit's "dsps_needed".
  void configuration_write(IXMLDOMElement* element, specifications_t* requirements, code_generator_if& code_generator,
                           const std::string& project_name, bool code_generated, bool on_klor_ring);
  // Appends "net_map" to parent: one "net" per audio port of every placed device, chips in index
  // order, then one per virtual port driven from this unit, in design order. A port without a
  // connection throws, naming the port.
  void net_map_write(IXMLDOMElement* parent) const;

  // Code generation builds all six chips of a unit: the chips past the unit's count are added
  // for it, with their code-generator objects and memory, and owned by the unit until removed.
  void spare_dsps_add();
  // Drops the spare chips' code-generator objects, then the chips.
  void spare_dsps_remove();

  // Measures every chip and device, writes one "vorn" element under parent and reports every
  // budget exceeded (resource_report.h).
  void resource_report_write(IXMLDOMElement* parent, code_generator_if& code_generator,
                             const vorn_system_ci_t& system);

  std::unique_ptr<vorn_t> unit;
  std::list<device_ci_t*> devices;  // assigned to the unit, in assignment order; not owned
  std::vector<std::unique_ptr<dsp_ci_t>> dsp_cis;
  const code_generator_slot_t* code_generator;
  info_ci_t* record;                              // the unit's design record; not owned
  std::list<std::unique_ptr<info_ci_t>> members;  // info and CPU elements naming the role
  klor_bus_t* klor_bus = nullptr;                 // the KLOR bus joining the unit, if any
  dependency_set_t dependencies[3];
  std::int32_t dsp_count = 6;
  std::vector<std::unique_ptr<dsp_t>> spare_dsps;  // while code is generated

 private:
  std::string target_name_;
};

}  // namespace ox::pdd
