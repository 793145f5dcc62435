// A generated design for the compiler's benchmarks: processor units of six chips, each holding a
// chain of about 60 "gain" devices wired output to input, and a code generator that costs every
// gain alike. Only the first device of a chain names its unit; the rest follow it along the wiring.
// Budgets: 1000 cycles per vector and 10000 per frame; a gain takes 50 signal and 100 parameter
// cycles and a few words of its own and of a table shared by all gains, so a chip takes about 20.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "ox/exception.h"
#include "ox/pdd/code_generator.h"
#include "ox/pdd/system.h"
#include "ox/pte/descriptors.h"
#include "plat/com.h"

namespace bench {

// Costs by device type: gains as above, anything else (the placement's generated transfers) free.
class chained_costs_t : public ox::pdd::code_generator_if {
 public:
  chained_costs_t() {
    gain_cycles_.counters = {50, 100, 0, 0, 0, 0};
    gain_own_["state"] = allocation(16, "seg_dmda");
    gain_shared_["gain"]["code"] = allocation(200, "seg_pmco");
    chip_own_["kernel"] = allocation(1000, "seg_pmco");
  }
  void vorn_ti_create(ox::pdd::vorn_t&) override {}
  void vorn_ti_destroy(ox::pdd::vorn_t&) override {}
  void device_ti_create(ox::pdd::device_t&) override {}
  void device_ti_destroy(ox::pdd::device_t&) override {}
  void connection_ti_create(ox::pdd::connection_t&) override {}
  void connection_ti_destroy(ox::pdd::connection_t&) override {}
  void dsp_ti_create(ox::pdd::dsp_t&) override {}
  void dsp_ti_destroy(ox::pdd::dsp_t&) override {}
  void generate(ox::pdd::vorn_t&, const ox::pdd::targets_folder_t&) override {}
  bool delay_get(const ox::pdd::port_t&) override { return false; }
  bool annotation_get(const ox::pdd::device_t&, std::int32_t, IXMLDOMElement*) override { return false; }
  bool annotation_get(const ox::pdd::dsp_t&, std::int32_t, IXMLDOMElement*) override { return false; }
  const std::string& control_symbol_get(const ox::pdd::control_t&) override { return symbol_; }
  std::vector<ox::pdd::memory_region_t> memory_regions_get() const override { return {}; }
  void cycles_get(const ox::pdd::device_t& device, ox::pte::cycles_t& out) override {
    out = device.type == "gain" ? gain_cycles_ : ox::pte::cycles_t{};
  }
  void cycles_get(const ox::pdd::dsp_t&, ox::pte::cycles_t& out) override { out = {}; }
  ox::pte::allocation_map_t& device_mem_allocations_get(const ox::pdd::device_t& device) override {
    return device.type == "gain" ? gain_own_ : (none_ = {});
  }
  ox::pte::shared_allocation_map_t& device_shared_allocations_get(const ox::pdd::device_t& device) override {
    return device.type == "gain" ? gain_shared_ : (no_shared_ = {});
  }
  ox::pte::allocation_map_t& dsp_mem_allocations_get(const ox::pdd::dsp_t&) override { return chip_own_; }
  ox::pte::allocation_map_t& connection_mem_allocations_get(const ox::pdd::connection_t&) override {
    return none_ = {};
  }

 private:
  static ox::pte::mem_allocation_t allocation(std::int32_t words, const char* segment) {
    ox::pte::mem_allocation_t out;
    out.words = words;
    out.candidates.push_back(ox::pte::segment_desc_get(segment));
    return out;
  }
  ox::pte::cycles_t gain_cycles_;
  ox::pte::allocation_map_t gain_own_, chip_own_, none_;
  ox::pte::shared_allocation_map_t gain_shared_, no_shared_;
  std::string symbol_;
};

// Design text of `devices` gains in chains of `per_unit`, one unit "uK" of six chips per chain.
inline std::string chained_design_xml(int devices, int per_unit) {
  const int units = (devices + per_unit - 1) / per_unit;
  std::string out = "<design><vorn_system_design><properties/><device_instances>";
  for (int u = 0; u < units; ++u)
    out += "<device_instance ruid='U" + std::to_string(u) +
           "'><device_type_identifier><family value='info'/><type value='vorn'/></device_type_identifier>"
           "<properties><property ruid='role' type='string' value='u" + std::to_string(u) +
           "' label=''/><property ruid='type' type='string' value='6N' label=''/></properties></device_instance>";
  std::string connections;
  for (int k = 0; k < devices; ++k) {
    const bool first = k % per_unit == 0, last = k % per_unit == per_unit - 1 || k == devices - 1;
    const std::string in = "C" + std::to_string(k - 1), out_net = "C" + std::to_string(k);
    out += "<device_instance ruid='D" + std::to_string(k) +
           "'><device_type_identifier><family value='vorn_dsp'/><type value='gain'/></device_type_identifier>"
           "<properties>";
    if (first)
      out += "<property ruid='role' type='string' value='u" + std::to_string(k / per_unit) + "' label=''/>";
    out += "</properties><ports>";
    if (!first)
      out += "<port ruid='in' domain='vorn_dsp_audio' type='sink' label='in' index='0' connection='" + in + "'/>";
    if (!last) {
      out += "<port ruid='out' domain='vorn_dsp_audio' type='source' label='out' index='0' connection='" + out_net +
             "'/>";
      connections += "<connection ruid='" + out_net + "' domain='vorn_dsp_audio'/>";
    }
    out += "</ports><controls/></device_instance>";
  }
  return out + "</device_instances><connections>" + connections + "</connections></vorn_system_design></design>";
}

// The design loaded and costed, ready for the placement stage.
class chained_system_t {
 public:
  chained_system_t(int devices, int per_unit = 60) {
    ox::pte::descriptor_registry().reset();
    ox::pte::descriptors_register();
    if (system.design_document->loadXML(_bstr_t(chained_design_xml(devices, per_unit).c_str())) != VARIANT_TRUE)
      throw ox::exception_t("chained design: XML does not load");
    system.design_root = system.design_document->GetdocumentElement();
    system.system_properties =
        std::make_unique<ox::pdd::xproperties_t>(system.design_root->selectSingleNode("vorn_system_design"));
    system.compile_report = std::make_unique<ox::pdd::compile_report_t>(system.design_root);
    system.design_load();
    system.roles_load();
    system.code_generator = std::make_unique<chained_costs_t>();
    system.sample_rate = 48000;
    system.vector_size = 8;
    system.cycles_per_brick = 1000;
    system.cycles_per_frame = 10000;
    system.preassignment_check();
    for (const auto& record : system.devices) record->xproperty_set("device_sample_rate", "48000", "frequency");
  }
  ~chained_system_t() { ox::pte::descriptor_registry().reset(); }

  com_scope_t com;
  ox::pdd::vorn_system_ci_t system;
};

}  // namespace bench
