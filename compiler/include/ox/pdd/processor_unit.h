// Processor units and their DSP chips. A unit (`vorn_ci_t`) is built from the "vorn" or
// "orvonode" information element of the design, named by its role; it owns its model (`vorn_t`,
// what the code generator receives) and one DSP record per chip, each owning its chip (`dsp_t`).
// Placement fills the chips; the KLOR passes set the unit's bus; the fault policy fills its
// dependency sets.
#pragma once

#include <cstdint>
#include <list>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "ox/pdd/code_generator.h"
#include "ox/pdd/xnode.h"
#include "ox/pte/mem_map.h"

namespace ox::pte {
class dsp_ti_t;
}

namespace ox::pdd {

class device_t;
class connection_t;
class device_ci_t;
class vorn_ci_t;
class vorn_t;
class dsp_ci_t;
struct klor_bus_t;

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
  pte::dsp_ti_t* dsp_ti = nullptr;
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
};

// The compile record of one chip; owns the chip.
class dsp_ci_t {
 public:
  dsp_ci_t(std::int32_t index, vorn_t* unit);
  dsp_ci_t(const dsp_ci_t&) = delete;
  dsp_ci_t& operator=(const dsp_ci_t&) = delete;

  // "<unit path>/chips/<letter>": the prefix of the paths of placed devices and connections.
  std::string path_get() const;

  std::unique_ptr<dsp_t> chip;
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

  std::unique_ptr<vorn_t> unit;
  std::list<device_ci_t*> devices;  // assigned to the unit, in assignment order; not owned
  std::vector<std::unique_ptr<dsp_ci_t>> dsp_cis;
  const code_generator_slot_t* code_generator;
  info_ci_t* record;                              // the unit's design record; not owned
  std::list<std::unique_ptr<info_ci_t>> members;  // info and CPU elements naming the role
  klor_bus_t* klor_bus = nullptr;                 // the KLOR bus joining the unit, if any
  dependency_set_t dependencies[3];
  std::int32_t dsp_count = 6;

 private:
  std::string target_name_;
};

}  // namespace ox::pdd
