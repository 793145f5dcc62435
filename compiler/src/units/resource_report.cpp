/*
 * Writes a unit's memory, cycle and channel usage as XML and reports an error for each budget it
 * exceeds. For each chip it writes the chip's own cost, then adds its devices' costs to the same
 * counters, and adds the result to a unit total. Transfer cycles and shared memory are checked
 * after the last chip, because they are summed over the unit. Memory must have been allocated
 * beforehand: bytes are booked to the region each allocation was placed in.
 */
#include "ox/pdd/resource_report.h"

#include "ox/exception.h"
#include "ox/pdd/bus_ring.h"
#include "ox/pdd/convert.h"
#include "ox/pdd/model.h"
#include "ox/pdd/port_kind.h"
#include "ox/pdd/processor_unit.h"
#include "ox/pdd/records.h"
#include "ox/pdd/system.h"
#include "ox/pdd/verify.h"
#include "ox/pte/descriptors.h"

namespace ox::pdd {

namespace {

using counter_t = pte::cycles_t::counter_t;

// A chip's own cost lists the transfers before their overheads; totals and devices go in counter
// order.
constexpr counter_t chip_cycle_order[] = {pte::cycles_t::proc_signal,       pte::cycles_t::proc_parameter,
                                          pte::cycles_t::xfer_ep_parameter, pte::cycles_t::xfer_ep_signal,
                                          pte::cycles_t::xfer_ep_parameter_oh, pte::cycles_t::xfer_ep_signal_oh};

// The new element is created by the parent's owner document, so the parent must be a node inside a
// document, not the document itself.
IXMLDOMElementPtr element_append(IXMLDOMNode* parent, const char* name) {
  IXMLDOMElementPtr element = parent->GetownerDocument()->createElement(name);
  parent->appendChild(element);
  return element;
}

// Items are written as signed 32-bit numbers.
std::int32_t item_value(std::uint32_t value) {
  // Values above 2147483647 come out negative; 4294967295 is written as -1.
  return static_cast<std::int32_t>(value);
}

void cycles_write(IXMLDOMElement* parent, const pte::cycles_t& cycles) {
  for (int k = 0; k < pte::cycles_t::count; ++k)
    usage_item_add(parent, "cycle_usage", pte::cycles_t::names[k], item_value(cycles.counters[k]));
}

void usage_write(IXMLDOMElement* parent, const region_usage_t& usage) {
  for (const auto& [region, bytes] : usage) usage_item_add(parent, "memory_usage", region, item_value(bytes));
}

// Adds the bytes of every allocation to the usage of the region it was placed in. The bytes are
// the words at the first candidate's word size, as memory allocation counted them.
void allocations_count(const pte::allocation_map_t& allocations, region_usage_t& usage) {
  for (const auto& [name, allocation] : allocations) {
    if (!allocation.segment || !allocation.segment->region)
      throw exception_t("resource_report_write() -- allocation '" + name + "' is not placed in memory");
    // An allocation without candidates adds no bytes; 10 words at 4 bytes each add 40.
    const std::uint32_t word_bytes =
        allocation.candidates.empty() ? 0u : static_cast<std::uint32_t>(allocation.candidates.front().word_bytes);
    // Adds to what the map already holds, so counting the same allocations twice into one map
    // doubles their bytes.
    usage[allocation.segment->region->name] += static_cast<std::uint32_t>(allocation.words) * word_bytes;
  }
}

// "<type>_<ruid>", then " -" and the letters of its flags: c inserted by the compiler, r its role
// fixed, d its chip fixed.
std::string device_ruid_get(const device_t& device) {
  std::string flags;
  if (device.generated) flags += 'c';
  if (device.role_preassigned) flags += 'r';
  if (device.chip_preassigned) flags += 'd';
  return flags.empty() ? device.name : device.name + " -" + flags;
}

// The KLOR transfers the unit's bus record keeps for the chip; none off a bus.
std::int32_t klor_transfers_count(const vorn_ci_t& unit, std::size_t chip) {
  if (!unit.klor_bus) return 0;
  const auto node = unit.klor_bus->node_tables.find(unit.unit.get());
  if (node == unit.klor_bus->node_tables.end() || chip >= node->second.transfers.size()) return 0;
  return static_cast<std::int32_t>(node->second.transfers[chip].size());
}

struct channel_counts_t {
  std::int32_t serial = 0;
  std::int32_t external = 0;
  std::int32_t link = 0;
};

// Transfer devices count their channels by the path they use; others count none and need no
// "channel_count".
channel_counts_t channels_get(const device_t& device) {
  channel_counts_t counts;
  std::int32_t* count = nullptr;
  switch (port_kind_get(device)) {
    case port_kind_receiver_serial_port:
    case port_kind_transmitter_serial_port:
      count = &counts.serial;
      break;
    // On the external and link paths only the transmitters count, whereas on the serial path both
    // directions do.
    case port_kind_transmitter_external_port:
      count = &counts.external;
      break;
    case port_kind_transmitter_link_port:
      count = &counts.link;
      break;
    default:
      return counts;
  }
  *count = from_string_int(device.property_get("channel_count").value, 0);
  return counts;
}

}  // namespace

// Items of one group share a single element, made when the first item arrives. Items themselves
// are appended without a search, so adding the same name twice gives two entries.
void usage_item_add(IXMLDOMElement* parent, const std::string& group, const std::string& item, std::int32_t value) {
  IXMLDOMNodePtr group_element = parent->selectSingleNode(_bstr_t(group));
  if (!group_element) group_element = element_append(parent, group.c_str());
  element_append(group_element, item.c_str())->Puttext(_bstr_t(to_string_int(value)));
}

// Budgets are inclusive, as in the fit test: a value equal to its limit passes.
void vorn_ci_t::resource_report_write(IXMLDOMElement* parent, code_generator_if& code_generator,
                                      const vorn_system_ci_t& system) {
  const double v = system.cycles_per_brick;
  const double f = system.cycles_per_frame;
  pte::cycles_t total;
  // Collects the use of shared regions over all chips of the unit.
  pte::mem_map_t shared;
  shared.descriptors_load();

  IXMLDOMElementPtr vorn = element_append(parent, "vorn");
  vorn->setAttribute("vorn_ruid", _variant_t(name_get()));

  for (std::size_t i = 0; i < dsp_cis.size(); ++i) {
    dsp_ci_t& record = *dsp_cis[i];
    dsp_t& chip = *record.chip;
    IXMLDOMElementPtr dsp = element_append(vorn, "dsp");
    dsp->setAttribute("dsp_ruid", _variant_t(chip.letter));

    code_generator.cycles_get(chip, record.counters);
    // Must be written before the device loop, which adds the devices' cycles to these same
    // counters.
    for (counter_t k : chip_cycle_order)
      usage_item_add(dsp, "cycle_usage", pte::cycles_t::names[k], item_value(record.counters.counters[k]));

    allocations_count(code_generator.dsp_mem_allocations_get(chip), record.region_usage);
    usage_write(dsp, record.region_usage);

    IXMLDOMElementPtr totals = element_append(dsp, "totals");
    // The totals come from the bytes booked in the chip's regions during allocation, not from
    // adding up the usage written for the chip and its devices.
    for (const auto& [name, region] : chip.regions_get()) {
      const auto used = static_cast<std::uint32_t>(region.used_bytes);
      usage_item_add(totals, "memory_usage", name, item_value(used));
      const pte::mem_region_desc_t& descriptor = pte::region_desc_get(name);
      // A shared region is not tested per chip, because the chips draw on one capacity together.
      // Two chips using 600 bytes each would both pass a limit of 1000, though their sum of 1200
      // does not.
      if (descriptor.shared) {
        pte::mem_region_t& unit_region = shared.region_get(name);
        unit_region.used_bytes = static_cast<std::int32_t>(static_cast<std::uint32_t>(unit_region.used_bytes) + used);
      } else if (used > descriptor.capacity) {
        error_report("DSP memory overflow, " + name + " (" + record.path_get() + ")");
      }
    }

    std::int32_t user = 0, sys = 0;
    channel_counts_t chip_channels;
    for (device_t* device : chip.devices_get()) {
      device_ci_t* device_record = device->device_ci_get();
      verify(device_record, "resource_report_write() -- " + device->path_get(true) + " has no record");
      ++(device->generated ? sys : user);
      IXMLDOMElementPtr element = element_append(dsp, "device");
      element->setAttribute("device_ruid", _variant_t(device_ruid_get(*device)));
      element->setAttribute("execution_order", _variant_t(device->value_get("execution_order", "-1")));
      element->setAttribute("system", _variant_t(std::string(device->generated ? "true" : "false")));

      code_generator.cycles_get(*device, device_record->cycles_get());
      record.counters += device_record->cycles_get();

      const channel_counts_t channels = channels_get(*device);
      chip_channels.serial += channels.serial;
      chip_channels.external += channels.external;
      chip_channels.link += channels.link;

      allocations_count(code_generator.device_mem_allocations_get(*device), device_record->memory_usage);
      usage_write(element, device_record->memory_usage);
      cycles_write(element, device_record->cycles_get());
      usage_item_add(element, "channel_usage", "xfer_serial", channels.serial);
      usage_item_add(element, "channel_usage", "xfer_external", channels.external);
      usage_item_add(element, "channel_usage", "xfer_link", channels.link);
    }

    // Added only after the device loop, so the unit total includes the devices as well as the
    // chip's own cost.
    total += record.counters;
    usage_item_add(totals, "device_usage", "user", user);
    usage_item_add(totals, "device_usage", "sys", sys);
    cycles_write(totals, record.counters);
    usage_item_add(totals, "channel_usage", "xfer_serial", chip_channels.serial);
    usage_item_add(totals, "channel_usage", "xfer_external", chip_channels.external);
    usage_item_add(totals, "channel_usage", "xfer_link", chip_channels.link);
    usage_item_add(totals, "channel_usage", "xfer_klor", klor_transfers_count(*this, i));

    const double signal = record.counters.counters[pte::cycles_t::proc_signal];
    const double parameter = record.counters.counters[pte::cycles_t::proc_parameter];
    // Parameter cycles are budgeted per frame, so only a brick's share of them, v / f, counts
    // against the brick. With v = 1000 and f = 32000, a signal load of 900 and a parameter load of
    // 3200 give 900 + 100 = 1000, which still passes.
    if (signal + parameter * v / f > v) error_report("DSP processing cycles overflow (" + record.path_get() + ")");
    // A parameter load above the frame budget normally fails the test above too, so both errors
    // appear.
    if (parameter > f) error_report("DSP parameter cycles overflow (" + record.path_get() + ")");
  }

  const auto& t = total.counters;
  // The transfer budgets are compared with the sum over the unit's chips, so no single chip is
  // named when one is exceeded.
  const double t2 = t[pte::cycles_t::xfer_ep_parameter], t3 = t[pte::cycles_t::xfer_ep_parameter_oh];
  const double t4 = t[pte::cycles_t::xfer_ep_signal], t5 = t[pte::cycles_t::xfer_ep_signal_oh];
  overflow_check("MLOR audio transfer cycles", t4 + t5, system.mlor_cycles_per_brick);
  overflow_check("MLOR parameter transfer cycles", t2 + t3, system.mlor_cycles_per_frame);
  // Puts both kinds of transfer on the scale of a frame: signal cycles are per brick and are
  // multiplied by f / v, the bricks in a frame. With f / v = 32, 500 parameter and 100 signal
  // cycles come to 500 + 3200 = 3700. The overheads are left out of this sum.
  overflow_check("MLOR parameter transfer time", t2 + t4 * f / v, system.mlor_cycles_per_frame);
  // Of the shared regions, these two are the ones checked against their capacity here.
  for (const auto& [what, region] : {std::pair<const char*, const char*>{"shared code memory", "external_SDRAM_code"},
                                     {"shared data memory", "external_SDRAM_data"}})
    overflow_check(what, static_cast<std::uint32_t>(shared.region_get(region).used_bytes),
                   pte::region_desc_get(region).capacity);
}

}  // namespace ox::pdd
