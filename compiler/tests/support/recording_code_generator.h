// A code generator double for the compiler's tests: it logs every call by the item it names,
// answers queries from tables the test fills, and lets the test fail any call. The record lives
// apart from the double, so a test still reads it after the system that owns the double is gone.
//
//   auto record = std::make_shared<pdd_test::code_generator_record_t>();
//   system.code_generator = pdd_test::recording_factory(record)(properties, environment);
//   ... record->calls == {"make", "vorn_ti_create unit1", "device_ti_create gain_D1", ...}
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "ox/exception.h"
#include "ox/pdd/code_generator.h"
#include "ox/pdd/model.h"
#include "ox/pdd/processor_unit.h"
#include "ox/pdd/properties.h"

namespace pdd_test {

struct code_generator_record_t {
  // One entry per call: the operation, then the item ("gain_D1", "C3", "unit1", "gain_D1/in1",
  // "gain_D1/level") and for annotations the kind. Devices are named without their chip path.
  std::vector<std::string> calls;

  // Runs before every call is answered, with its log entry ("make" for the factory); a test
  // throws from here, or faults, to fail that call. Not run for the destroy operations, which
  // the records call from destructors.
  std::function<void(const std::string& call)> on_call;

  // Answers.
  std::set<std::string> delayed_ports;                 // "gain_D1/in1": delay_get answers true
  std::map<std::string, std::string> control_symbols;  // "gain_D1/level" -> symbol
  std::vector<ox::pdd::memory_region_t> regions;
  // Writes the device's annotation; none: nothing is written and the answer is false.
  std::function<bool(const ox::pdd::device_t&, std::int32_t kind, IXMLDOMElement*)> annotate;
  std::function<bool(const ox::pdd::dsp_t&, std::int32_t kind, IXMLDOMElement*)> dsp_annotate;
  // Cycles and allocations by item name ("gain_D1", "unit1/B", "C3"); an item not listed has
  // none (zero counters, empty tables).
  std::map<std::string, ox::pte::cycles_t> cycles;
  std::map<std::string, ox::pte::allocation_map_t> allocations;
  std::map<std::string, ox::pte::shared_allocation_map_t> shared_allocations;

  // What the factory was given.
  ox::pdd::properties_t system_properties;
  std::string environment_xml;

  // Items that have an object now.
  std::set<const void*> objects;
};

class recording_code_generator_t : public ox::pdd::code_generator_if {
 public:
  explicit recording_code_generator_t(std::shared_ptr<code_generator_record_t> record)
      : record_(std::move(record)) {}

  void vorn_ti_create(ox::pdd::vorn_t& unit) override {
    call("vorn_ti_create " + unit.name);
    record_->objects.insert(&unit);
    // The unit's object makes those of the chips it has now, as the code generator does.
    for (const ox::pdd::dsp_t* chip : unit.dsps) record_->objects.insert(chip);
  }
  void vorn_ti_destroy(ox::pdd::vorn_t& unit) override { drop("vorn_ti_destroy " + unit.name, &unit); }
  void device_ti_create(ox::pdd::device_t& device) override {
    call("device_ti_create " + device.name);
    record_->objects.insert(&device);
  }
  void device_ti_destroy(ox::pdd::device_t& device) override {
    drop("device_ti_destroy " + device.name, &device);
  }
  void connection_ti_create(ox::pdd::connection_t& connection) override {
    call("connection_ti_create " + connection.ruid);
    record_->objects.insert(&connection);
  }
  void connection_ti_destroy(ox::pdd::connection_t& connection) override {
    drop("connection_ti_destroy " + connection.ruid, &connection);
  }
  void dsp_ti_create(ox::pdd::dsp_t& dsp) override {
    call("dsp_ti_create " + name_of(dsp));
    record_->objects.insert(&dsp);
  }
  void dsp_ti_destroy(ox::pdd::dsp_t& dsp) override { drop("dsp_ti_destroy " + name_of(dsp), &dsp); }

  void generate(ox::pdd::vorn_t& unit, const ox::pdd::targets_folder_t&) override { call("generate " + unit.name); }

  bool delay_get(const ox::pdd::port_t& port) override {
    const std::string name = port.path_get(true);
    call("delay_get " + name);
    if (!port.device || !record_->objects.count(port.device))
      throw ox::exception_t("pte_imp_t::delay_get() -- no port_ti_t object");
    return record_->delayed_ports.count(name) != 0;
  }

  bool annotation_get(const ox::pdd::device_t& device, std::int32_t kind, IXMLDOMElement* element) override {
    call("annotation_get " + device.name + " " + std::to_string(kind));
    if (!record_->objects.count(&device))
      throw ox::exception_t("pte_imp_t::annotation_get() -- no device_ti_t object");
    return record_->annotate ? record_->annotate(device, kind, element) : false;
  }

  bool annotation_get(const ox::pdd::dsp_t& dsp, std::int32_t kind, IXMLDOMElement* element) override {
    call("annotation_get " + name_of(dsp) + " " + std::to_string(kind));
    if (!record_->objects.count(&dsp)) throw ox::exception_t("pte_imp_t::annotation_get() -- no dsp_ti_t object");
    return record_->dsp_annotate ? record_->dsp_annotate(dsp, kind, element) : false;
  }

  void cycles_get(const ox::pdd::device_t& device, ox::pte::cycles_t& out) override {
    call("cycles_get " + device.name);
    if (!record_->objects.count(&device))
      throw ox::exception_t("pte_imp_t::cycles_get - device_ti_t object doesn't exist here");
    out = record_->cycles[device.name];
  }
  void cycles_get(const ox::pdd::dsp_t& dsp, ox::pte::cycles_t& out) override {
    call("cycles_get " + name_of(dsp));
    if (!record_->objects.count(&dsp))
      throw ox::exception_t("pte_imp_t::cycles_get - dsp_ti_t object doesn't exist here");
    out = record_->cycles[name_of(dsp)];
  }

  ox::pte::allocation_map_t& device_mem_allocations_get(const ox::pdd::device_t& device) override {
    call("device_mem_allocations_get " + device.name);
    return record_->allocations[device.name];
  }
  ox::pte::shared_allocation_map_t& device_shared_allocations_get(const ox::pdd::device_t& device) override {
    call("device_shared_allocations_get " + device.name);
    return record_->shared_allocations[device.name];
  }
  ox::pte::allocation_map_t& dsp_mem_allocations_get(const ox::pdd::dsp_t& dsp) override {
    call("dsp_mem_allocations_get " + name_of(dsp));
    return record_->allocations[name_of(dsp)];
  }
  ox::pte::allocation_map_t& connection_mem_allocations_get(const ox::pdd::connection_t& connection) override {
    call("connection_mem_allocations_get " + connection.ruid);
    return record_->allocations[connection.ruid];
  }

  const std::string& control_symbol_get(const ox::pdd::control_t& control) override {
    const std::string name = (control.device ? control.device->name + "/" : std::string()) + control.ruid;
    call("control_symbol_get " + name);
    if (!control.device || !record_->objects.count(control.device))
      throw ox::exception_t("pte_imp_t::control_symbol_get() -- no control_ti_t object");
    return record_->control_symbols[name];
  }

  std::vector<ox::pdd::memory_region_t> memory_regions_get() const override {
    call("memory_regions_get");
    return record_->regions;
  }

 private:
  // "<unit>/<letter>", or the letter alone for a chip of no unit.
  static std::string name_of(const ox::pdd::dsp_t& dsp) {
    return (dsp.unit ? dsp.unit->name + "/" : std::string()) + dsp.letter;
  }
  void call(const std::string& entry) const {
    record_->calls.push_back(entry);
    if (record_->on_call) record_->on_call(entry);
  }
  void drop(const std::string& entry, const void* item) const {
    record_->calls.push_back(entry);
    record_->objects.erase(item);
  }

  std::shared_ptr<code_generator_record_t> record_;
};

// A factory for the driver: each code generator it makes writes into record.
inline ox::pdd::code_generator_factory_t recording_factory(std::shared_ptr<code_generator_record_t> record) {
  return [record](const ox::pdd::properties_t& properties, IXMLDOMElement* environment) {
    record->calls.push_back("make");
    record->system_properties = properties;
    record->environment_xml = environment ? std::string(environment->Getxml()) : std::string();
    if (record->on_call) record->on_call("make");
    return ox::pdd::code_generator_slot_t(std::make_unique<recording_code_generator_t>(record));
  };
}

}  // namespace pdd_test
