// The code generator's facade: the one object through which the compile stages reach it. It owns
// the implementation object and makes it the current implementation while it lives, and answers
// the memory map's descriptor lookups. One facade exists per compile.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "ox/pdd/code_generator.h"
#include "ox/pdd/properties.h"
#include "ox/pte/descriptors.h"
#include "ox/pte/pte_imp.h"

namespace ox::pte {

class pte_api_t : public ox::pdd::code_generator_if {
public:
  // Makes the implementation object from the design's system properties (kept by reference) and
  // its "environment" element; it becomes the current implementation.
  pte_api_t(const ox::pdd::properties_t& system_properties, IXMLDOMElement* environment);
  pte_api_t(const pte_api_t&) = delete;
  pte_api_t& operator=(const pte_api_t&) = delete;
  // Leaves no current implementation.
  ~pte_api_t() override;

  pte_imp_t& imp() { return *imp_; }

  // Objects of the design items (pte_imp.h). Creating one again replaces the item's object;
  // destroying an item without one does nothing.
  void vorn_ti_create(ox::pdd::vorn_t& unit) override { imp_->vorn_ti_create(unit); }
  void vorn_ti_destroy(ox::pdd::vorn_t& unit) override { imp_->vorn_ti_destroy(unit); }
  void dsp_ti_create(ox::pdd::dsp_t& dsp) override { imp_->dsp_ti_create(dsp); }
  void dsp_ti_destroy(ox::pdd::dsp_t& dsp) override { imp_->dsp_ti_destroy(dsp); }
  void device_ti_create(ox::pdd::device_t& device) override { imp_->device_ti_create(device); }
  void device_ti_destroy(ox::pdd::device_t& device) override { imp_->device_ti_destroy(device); }
  void control_ti_create(ox::pdd::control_t& control) { imp_->control_ti_create(control); }
  void control_ti_destroy(ox::pdd::control_t& control) { imp_->control_ti_destroy(control); }
  void port_ti_create(ox::pdd::port_t& port) { imp_->port_ti_create(port); }
  void port_ti_destroy(ox::pdd::port_t& port) { imp_->port_ti_destroy(port); }
  void connection_ti_create(ox::pdd::connection_t& connection) override { imp_->connection_ti_create(connection); }
  void connection_ti_destroy(ox::pdd::connection_t& connection) override { imp_->connection_ti_destroy(connection); }

  void generate(ox::pdd::vorn_t& unit, const ox::pdd::targets_folder_t& targets) override;

  // Queries; each throws for an item without its object.
  bool delay_get(const ox::pdd::port_t& port) override { return imp_->delay_get(port); }
  bool annotation_get(const ox::pdd::device_t& device, std::int32_t kind, IXMLDOMElement* element) override {
    return imp_->annotation_get(device, kind, element);
  }
  bool annotation_get(const ox::pdd::dsp_t& dsp, std::int32_t kind, IXMLDOMElement* element) override {
    return imp_->annotation_get(dsp, kind, element);
  }
  // Always false: nothing is annotated of a control.
  bool annotation_get(const ox::pdd::control_t& control, std::int32_t kind, IXMLDOMElement* element) {
    return imp_->annotation_get(control, kind, element);
  }
  void cycles_get(const ox::pdd::device_t& device, cycles_t& out) override { imp_->cycles_get(device, out); }
  void cycles_get(const ox::pdd::dsp_t& dsp, cycles_t& out) override { imp_->cycles_get(dsp, out); }
  const std::string& control_symbol_get(const ox::pdd::control_t& control) override {
    return imp_->control_symbol_get(control);
  }

  // The objects' allocations, by item or by pointer to it.
  allocation_map_t& device_mem_allocations_get(const ox::pdd::device_t& device) override;
  shared_allocation_map_t& device_shared_allocations_get(const ox::pdd::device_t& device) override;
  allocation_map_t& dsp_mem_allocations_get(const ox::pdd::dsp_t& dsp) override;
  allocation_map_t& connection_mem_allocations_get(const ox::pdd::connection_t& connection) override;
  allocation_map_t& device_mem_allocations_get(const ox::pdd::device_t* device) {
    return device_mem_allocations_get(*device);
  }
  shared_allocation_map_t& device_shared_allocations_get(const ox::pdd::device_t* device) {
    return device_shared_allocations_get(*device);
  }
  allocation_map_t& dsp_mem_allocations_get(const ox::pdd::dsp_t* dsp) { return dsp_mem_allocations_get(*dsp); }
  allocation_map_t& connection_mem_allocations_get(const ox::pdd::connection_t* connection) {
    return connection_mem_allocations_get(*connection);
  }

  // The regions of region_descriptors, in table order.
  std::vector<ox::pdd::memory_region_t> memory_regions_get() const override;

  // Descriptor tables (descriptors.h).
  segment_desc_range_t segment_descriptors_get() const { return ox::pte::segment_descriptors_get(); }
  mem_segment_desc_t segment_desc_get(const std::string& name) const { return ox::pte::segment_desc_get(name); }
  bool segment_desc_exists(const std::string& name) const { return ox::pte::segment_desc_exists(name); }
  void segment_desc_set(const mem_segment_desc_t& descriptor) { ox::pte::segment_desc_set(descriptor); }
  region_desc_range_t region_descriptors_get() const { return ox::pte::region_descriptors_get(); }
  const mem_region_desc_t& region_desc_get(const std::string& name) const { return ox::pte::region_desc_get(name); }
  bool region_desc_exists(const std::string& name) const { return ox::pte::region_desc_exists(name); }

private:
  std::unique_ptr<pte_imp_t> imp_;
};

// The implementation of the living facade; throws "sanity error in pte_api" when there is none.
pte_imp_t& pte_imp_get();

// The factory the compile driver makes the code generator with.
ox::pdd::code_generator_slot_t pte_api_make(const ox::pdd::properties_t& system_properties,
                                            IXMLDOMElement* environment);

}  // namespace ox::pte
