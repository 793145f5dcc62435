// The front end's one door into the code generator. The system owns the code generator through a
// slot that it fills only after the design is loaded; records keep the slot's address and read
// it late. The driver makes the code generator through a factory it is handed, so tests can put
// a double there and the program the real one.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "ox/pte/cost_cache.h"
#include "plat/msxml.h"

namespace ox::pdd {

class dsp_t;
class device_t;
class connection_t;
class control_t;
class port_t;
class properties_t;
class targets_folder_t;
class vorn_t;

// What `annotation_get` of a device appends: the TCB symbols of one of its transfers, or its
// skip-delay symbol. Any other kind appends nothing and answers false.
inline constexpr std::int32_t annotation_ep_rx = 0;  // external port, receive
inline constexpr std::int32_t annotation_ep_tx = 1;  // external port, transmit
inline constexpr std::int32_t annotation_lp_rx = 2;  // link port, receive
inline constexpr std::int32_t annotation_lp_tx = 3;  // link port, transmit
inline constexpr std::int32_t annotation_skip_delay = 4;
// What `annotation_get` of a DSP appends: the head symbols of its TCB chains.
inline constexpr std::int32_t annotation_link_port_heads = 5;
inline constexpr std::int32_t annotation_external_port_heads = 6;
inline constexpr std::int32_t annotation_external_memory_heads = 7;

// One memory region of a DSP, as the resource report lists it.
struct memory_region_t {
  std::string name;
  std::uint32_t capacity = 0;  // bytes

  bool operator==(const memory_region_t&) const = default;
};

class code_generator_if {
 public:
  virtual ~code_generator_if() = default;

  // Objects the code generator keeps per design item. Creating one again replaces the item's
  // object; dropping an item that has none does nothing.
  virtual void vorn_ti_create(vorn_t& unit) = 0;
  virtual void vorn_ti_destroy(vorn_t& unit) = 0;
  virtual void device_ti_create(device_t& device) = 0;
  virtual void device_ti_destroy(device_t& device) = 0;
  virtual void connection_ti_create(connection_t& connection) = 0;
  virtual void connection_ti_destroy(connection_t& connection) = 0;
  // A chip's object; the unit's object makes those of the chips the unit has then, this one those
  // of chips added later (spare chips for code generation).
  virtual void dsp_ti_create(dsp_t& dsp) = 0;
  virtual void dsp_ti_destroy(dsp_t& dsp) = 0;

  // Generates the sources of every DSP of the unit and builds them in the unit's folder below the
  // targets; throws on failure.
  virtual void generate(vorn_t& unit, const targets_folder_t& targets) = 0;

  // Whether the port's input is delayed by one vector (its signal passes a DMA transfer).
  // Throws for a port without its object.
  virtual bool delay_get(const port_t& port) = 0;

  // Appends the device's annotation of that kind (see above) to element; true when something
  // was written. Throws for a device without its object.
  virtual bool annotation_get(const device_t& device, std::int32_t kind, IXMLDOMElement* element) = 0;
  virtual bool annotation_get(const dsp_t& dsp, std::int32_t kind, IXMLDOMElement* element) = 0;

  // The six cycle counters of a device's or a chip's object. Throw for an item without its object.
  virtual void cycles_get(const device_t& device, pte::cycles_t& out) = 0;
  virtual void cycles_get(const dsp_t& dsp, pte::cycles_t& out) = 0;

  // The memory the objects ask for, by allocation name (memory allocation records in each
  // allocation the segment it placed it in): a device's own, its shared allocations (per object
  // file, placed once per chip), a chip's kernel memory and a connection's net buffers. Throw for
  // an item without its object.
  virtual pte::allocation_map_t& device_mem_allocations_get(const device_t& device) = 0;
  virtual pte::shared_allocation_map_t& device_shared_allocations_get(const device_t& device) = 0;
  virtual pte::allocation_map_t& dsp_mem_allocations_get(const dsp_t& dsp) = 0;
  virtual pte::allocation_map_t& connection_mem_allocations_get(const connection_t& connection) = 0;

  // The assembly symbol of the control's value, empty when there is none. Throws for a control
  // without its object.
  virtual const std::string& control_symbol_get(const control_t& control) = 0;

  // The DSPs' memory regions in the code generator's table order.
  virtual std::vector<memory_region_t> memory_regions_get() const = 0;
};

using code_generator_slot_t = std::unique_ptr<code_generator_if>;

// Makes the code generator of one compile from the design's system properties and its
// "environment" element. May throw; the compile then fails.
using code_generator_factory_t =
    std::function<code_generator_slot_t(const properties_t& system_properties, IXMLDOMElement* environment)>;

}  // namespace ox::pdd
