// The ordering stage over the processor units.
#include "ox/pdd/ordering.h"
#include "ox/pdd/processor_unit.h"
#include "ox/pdd/system.h"

namespace ox::pdd {

void vorn_ci_t::allocation_order_set() {
  for (const auto& dsp : dsp_cis) dsp->allocation_order_resolve();
}

void vorn_ci_t::execution_order_set() {
  // Receivers are numbered on their own chips once every chip of the unit has sent to them.
  std::vector<device_t*> mlor_receivers;
  for (const auto& dsp : dsp_cis) dsp->devices_order(mlor_receivers);
  for (const auto& dsp : dsp_cis) dsp->mlor_receivers_order(mlor_receivers);
}

void vorn_ci_t::klor_wiring_check(std::vector<device_t*>& klor_receivers, klor_tx_record_list_t& records) {
  for (const auto& dsp : dsp_cis) dsp->klor_pass(klor_receivers, records);
}

void vorn_ci_t::klor_order_set(const std::vector<device_t*>& klor_receivers) {
  for (const auto& dsp : dsp_cis) dsp->klor_receivers_order(klor_receivers);
}

void vorn_ci_t::link_order_set() {
  for (const auto& dsp : dsp_cis) dsp->link_devices_order();
}

void units_order(vorn_system_ci_t& system, klor_tx_record_list_t& records) {
  for (const auto& [role, unit] : system.roles_get()) unit->allocation_order_set();
  if (system.interconnect_type_get() == interconnect_type_ferrow) {
    for (const auto& [role, unit] : system.roles_get()) {
      unit->execution_order_set();
      unit->link_order_set();
    }
    return;
  }
  // KLOR receivers sit on other units than their senders, so they are numbered once every unit
  // has been through its wiring check.
  std::vector<device_t*> klor_receivers;
  for (const auto& [role, unit] : system.roles_get()) {
    unit->execution_order_set();
    unit->klor_wiring_check(klor_receivers, records);
  }
  for (const auto& [role, unit] : system.roles_get()) unit->klor_order_set(klor_receivers);
}

}  // namespace ox::pdd
