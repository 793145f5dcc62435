#include "ox/pte/pte_api.h"

#include "ox/exception.h"
#include "ox/pdd/model.h"
#include "ox/pdd/processor_unit.h"

namespace ox::pte {

namespace {

pte_imp_t* current_imp = nullptr;

[[noreturn]] void not_built(const char* operation) {
  throw ox::exception_t(std::string("pte_api_t::") + operation + "() -- target-implementation objects are not built yet");
}

}  // namespace

pte_api_t::pte_api_t(const ox::pdd::properties_t& system_properties, IXMLDOMElement* environment)
    : imp_(std::make_unique<pte_imp_t>(system_properties, environment)) {
  current_imp = imp_.get();
}

pte_api_t::~pte_api_t() { current_imp = nullptr; }

pte_imp_t& pte_imp_get() {
  if (!current_imp) throw ox::exception_t("sanity error in pte_api");
  return *current_imp;
}

ox::pdd::code_generator_slot_t pte_api_make(const ox::pdd::properties_t& system_properties,
                                            IXMLDOMElement* environment) {
  return std::make_unique<pte_api_t>(system_properties, environment);
}

void pte_api_t::vorn_ti_create(ox::pdd::vorn_t&) { not_built("vorn_ti_create"); }
void pte_api_t::vorn_ti_destroy(ox::pdd::vorn_t&) {}
void pte_api_t::device_ti_create(ox::pdd::device_t&) { not_built("device_ti_create"); }
void pte_api_t::device_ti_destroy(ox::pdd::device_t&) {}
void pte_api_t::connection_ti_create(ox::pdd::connection_t&) { not_built("connection_ti_create"); }
void pte_api_t::connection_ti_destroy(ox::pdd::connection_t&) {}

void pte_api_t::generate(ox::pdd::vorn_t& unit) {
  throw ox::exception_t("pte_api_t::generate() -- unit '" + unit.name + "' has no vorn_ti_t object");
}

bool pte_api_t::delay_get(const ox::pdd::port_t&) {
  throw ox::exception_t("pte_imp_t::delay_get() -- no port_ti_t object");
}

bool pte_api_t::annotation_get(const ox::pdd::device_t&, std::int32_t, IXMLDOMElement*) {
  throw ox::exception_t("pte_imp_t::annotation_get() -- no device_ti_t object");
}

const std::string& pte_api_t::control_symbol_get(const ox::pdd::control_t&) {
  throw ox::exception_t("pte_imp_t::control_symbol_get() -- no control_ti_t object");
}

std::vector<ox::pdd::memory_region_t> pte_api_t::memory_regions_get() const {
  std::vector<ox::pdd::memory_region_t> regions;
  for (const auto& [name, descriptor] : region_descriptors_get()) regions.push_back({name, descriptor->capacity});
  return regions;
}

}  // namespace ox::pte
