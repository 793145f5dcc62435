// The processors that cost a device from its structures: instance-data memory (the words of every
// data member of "data", grouped into allocations by segment) and the transfer cycles of its DMA
// transfer control blocks ("ec" members of the TCB structures).
#pragma once

#include <cstdint>
#include <string>

#include "ox/pte/cost_cache.h"
#include "ox/pte/cycles.h"
#include "ox/strudel/instantiator.h"

namespace ox::pte {

// "none" is 0 words of padding, "mult_6" 6; any other text throws "unknown alignment specified :
// '<text>'".
std::int32_t alignment_parse(const std::string& text);

// Counts the words of the data members into allocations: one per segment name for members with a
// single segment, one per instance of the structure level that offers alternatives ("segment2" to
// "segment7", named by its context text) for the others. A dimensioned data member is counted
// whole; "alignment" of the member itself adds its padding per counted instance.
class memory_processor_t : public ox::strudel::processor_t {
public:
  // The device name prefixes context texts.
  memory_processor_t(allocation_map_t& allocations, std::string device_name)
      : allocations(allocations), device_name(std::move(device_name)) {}

  void member_process(ox::strudel::instantiator_t& instantiator, ox::strudel::member_t& member) override;
  bool member_accept(ox::strudel::instantiator_t& instantiator, ox::strudel::member_t& member) override;

  // Made with 0 words and no candidates on first use.
  mem_allocation_t& allocation_get(const std::string& name);
  // By full segment name; throws "Unknown segment '<name>' referenced".
  static mem_segment_desc_t segment_desc_get(const std::string& name);

  allocation_map_t& allocations;
  std::string device_name;

private:
  void count(ox::strudel::instantiator_t& instantiator, ox::strudel::member_t& member, std::int32_t instances);
};

// Sums the "initialize" values of the "ec" members of the structures named wanted: into
// xfer_ep_parameter with the parameter flag, else into xfer_ep_signal.
class cb_cycle_processor_t : public ox::strudel::processor_t {
public:
  cb_cycle_processor_t(std::string wanted, bool parameter) : wanted(std::move(wanted)), parameter(parameter) {}

  void structure_enter(ox::strudel::instantiator_t& instantiator, ox::strudel::structure_t& structure) override;
  void member_process(ox::strudel::instantiator_t& instantiator, ox::strudel::member_t& member) override;

  cycles_t counters;
  std::string wanted;
  bool parameter;
  std::int32_t count = 0;  // structures of the wanted name entered
  // Whether the structure entered last is a wanted one (it is not restored when a nested
  // structure ends).
  bool in_target = false;
};

}  // namespace ox::pte
