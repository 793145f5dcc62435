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

  // Target-implementation objects: no design item carries one yet, so creating one fails, dropping
  // one does nothing, and the queries that need an item's object fail.
  void vorn_ti_create(ox::pdd::vorn_t& unit) override;
  void vorn_ti_destroy(ox::pdd::vorn_t& unit) override;
  void device_ti_create(ox::pdd::device_t& device) override;
  void device_ti_destroy(ox::pdd::device_t& device) override;
  void connection_ti_create(ox::pdd::connection_t& connection) override;
  void connection_ti_destroy(ox::pdd::connection_t& connection) override;
  void generate(ox::pdd::vorn_t& unit) override;
  bool delay_get(const ox::pdd::port_t& port) override;
  bool annotation_get(const ox::pdd::device_t& device, std::int32_t kind, IXMLDOMElement* element) override;
  const std::string& control_symbol_get(const ox::pdd::control_t& control) override;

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
