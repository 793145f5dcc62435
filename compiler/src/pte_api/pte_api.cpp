/*
 * Gives callers one entry point to the code generator. pte_api_t owns a pte_imp_t, passes
 * generation on to it and answers memory lookups from the objects attached to the design's
 * devices, DSPs and connections. The constructor also publishes the implementation through
 * current_imp, where pte_imp_get finds it. Lookups by device, DSP or connection return the
 * object's own map by reference, so a caller's changes stay in it and the reference ends with the
 * object.
 */
#include "ox/pte/pte_api.h"

#include "ox/exception.h"
#include "ox/pdd/model.h"
#include "ox/pdd/processor_unit.h"

namespace ox::pte {

namespace {

// Does not own what it points to. Users of this pointer depend on there being one pte_api_t at a
// time, since each constructor overwrites it and each destructor sets it to null.
pte_imp_t* current_imp = nullptr;

}  // namespace

pte_api_t::pte_api_t(const ox::pdd::properties_t& system_properties, IXMLDOMElement* environment)
    : imp_(std::make_unique<pte_imp_t>(system_properties, environment)) {
  current_imp = imp_.get();
}

// The body runs before imp_ is destroyed, so pte_imp_get throws during the teardown instead of
// handing out a dying object.
pte_api_t::~pte_api_t() { current_imp = nullptr; }

pte_imp_t& pte_imp_get() {
  if (!current_imp) throw ox::exception_t("sanity error in pte_api");
  return *current_imp;
}

ox::pdd::code_generator_slot_t pte_api_make(const ox::pdd::properties_t& system_properties,
                                            IXMLDOMElement* environment) {
  return std::make_unique<pte_api_t>(system_properties, environment);
}

void pte_api_t::generate(ox::pdd::vorn_t& unit, const ox::pdd::targets_folder_t& targets) {
  // The unit's vorn_ti_t has to be made before generation; it is not created on demand here.
  if (!unit.vorn_ti) throw ox::exception_t("pte_api_t::generate() -- unit '" + unit.name + "' has no vorn_ti_t object");
  imp_->generate(unit, targets);
}

allocation_map_t& pte_api_t::device_mem_allocations_get(const ox::pdd::device_t& device) {
  if (!device.device_ti) throw ox::exception_t("pte_api_t::device_mem_allocations_get() -- no device_ti_t object");
  return device.device_ti->allocations;
}

shared_allocation_map_t& pte_api_t::device_shared_allocations_get(const ox::pdd::device_t& device) {
  if (!device.device_ti)
    throw ox::exception_t("pte_api_t::device_shared_allocations_get() -- no device_ti_t object");
  return device.device_ti->shared_allocations;
}

allocation_map_t& pte_api_t::dsp_mem_allocations_get(const ox::pdd::dsp_t& dsp) {
  if (!dsp.dsp_ti) throw ox::exception_t("pte_api_t::dsp_mem_allocations_get() -- no dsp_ti_t object");
  return dsp.dsp_ti->allocations;
}

allocation_map_t& pte_api_t::connection_mem_allocations_get(const ox::pdd::connection_t& connection) {
  if (!connection.connection_ti)
    throw ox::exception_t("pte_api_t::connection_mem_allocations_get() -- no connection_ti_t object");
  return connection.connection_ti->allocations;
}

std::vector<ox::pdd::memory_region_t> pte_api_t::memory_regions_get() const {
  std::vector<ox::pdd::memory_region_t> regions;
  for (const auto& [name, descriptor] : region_descriptors_get()) regions.push_back({name, descriptor->capacity});
  return regions;
}

}  // namespace ox::pte
