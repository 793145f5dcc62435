// The code generator over the compiler's data set (compiler/data), for the tests of its objects,
// costs and emitters: a small design (support/mini_design.h) whose chips the test fills by hand.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <sstream>
#include <string>

#include "ox/msxml.h"
#include "ox/pdd/assignment.h"
#include "ox/pdd/model.h"
#include "ox/pdd/processor_unit.h"
#include "ox/pte/descriptors.h"
#include "ox/pte/pte_api.h"
#include "support/mini_design.h"

namespace pte_test {

inline std::string data_folder(const std::string& sub) {
  return std::string(OX_TEST_SOURCE_DIR) + "/../data/" + sub;
}

// The system properties of the sample designs.
inline ox::pdd::properties_t sample_system_properties(const std::string& instrument = "0") {
  ox::pdd::properties_t p;
  p.property_set("sample_rate", "48000", "frequency", "Sample rate");
  p.property_set("vector_size", "8", "int", "Vector size");
  p.property_set("frame_rate", "30", "int", "Control frame rate");
  p.property_set("interconnect", "KLOR", "string", "Interconnect");
  p.property_set("security_level", "1", "int", "Security level");
  p.property_set("dsp_instrument", instrument, "boolean", "DSP cycle instrumentation");
  p.property_set("dsp_keep_files", "0", "boolean", "Keep DSP build files");
  return p;
}

// The "environment" of a design over the data set, with more children appended.
inline std::string data_environment(const std::string& devices = data_folder("devices/"),
                                    const std::string& base = data_folder("base/"),
                                    const std::string& product = data_folder("product/")) {
  return "<environment><path_base value='" + base + "'/><path_product value='" + product +
         "'/><path_devices value='" + devices +
         "'/><path_project value='./'/><project_name value='test'/><path_targets value='targets/'/></environment>";
}

// A mini design with the real code generator in its system's slot; creation lines are kept in
// `timing` rather than printed.
class costed_design_t {
 public:
  explicit costed_design_t(const std::string& design, const std::string& instrument = "0",
                           const std::string& environment = data_environment())
      : system_properties(sample_system_properties(instrument)), s(design) {
    ox::pte::descriptor_registry().reset();
    ox::msxml::create_dom_document(document);
    if (document->loadXML(_bstr_t(environment)) != VARIANT_TRUE) throw ox::exception_t("environment does not load");
    auto made = std::make_unique<ox::pte::pte_api_t>(system_properties, document->GetdocumentElement());
    facade = made.get();
    facade->imp().timing_out = &timing;
    s.system.code_generator = std::move(made);
  }
  ~costed_design_t() { ox::pte::descriptor_registry().reset(); }

  ox::pte::pte_imp_t& imp() { return facade->imp(); }
  ox::pdd::vorn_t& unit(const std::string& role) { return *s.system.role_find(role)->unit; }
  ox::pdd::dsp_t& dsp(const std::string& role, int index) { return *unit(role).dsps.at(static_cast<std::size_t>(index - 1)); }
  ox::pdd::device_t& device(const std::string& ruid) { return s.device(ruid); }
  ox::pte::device_ti_t& ti(const std::string& ruid) { return *device(ruid).device_ti; }

  // Every unit's object, then every "vorn_dsp" device's, then every connection's (vector size 8
  // unless the connection has one).
  void objects_make() {
    for (const auto& [role, unit] : s.system.roles_get()) facade->vorn_ti_create(*unit->unit);
    for (const auto& record : s.system.devices_get())
      if (record->device->family == "vorn_dsp") facade->device_ti_create(*record->device);
    for (const auto& record : s.system.connections_get()) {
      ox::pdd::connection_t& c = *record->connection;
      if (!c.property_exists("vector_size")) c.property_set("vector_size", "8", "int", "");
      facade->connection_ti_create(c);
    }
  }

  // Puts the devices on the chip, with every connection of their audio ports not placed yet.
  void place(const std::string& role, int index, std::initializer_list<const char*> ruids) {
    ox::pdd::dsp_t& chip = dsp(role, index);
    for (const char* ruid : ruids) {
      ox::pdd::device_t& d = device(ruid);
      ox::pdd::device_chip_set(d, &chip);
      for (ox::pdd::port_t* port : d.ports)
        if (port->connection && !port->connection->dsp && port->domain == "vorn_dsp_audio")
          ox::pdd::connection_chip_set(*port->connection, &chip);
    }
  }

  ox::pdd::properties_t system_properties;
  pdd_test::mini_system_t s;
  MSXML2::IXMLDOMDocument2Ptr document;
  ox::pte::pte_api_t* facade = nullptr;
  std::ostringstream timing;
};

// The exception text of a call, or "no exception".
template <class F>
std::string error_of(F call) {
  try {
    call();
  } catch (const std::exception& e) {
    return e.what();
  }
  return "no exception";
}

}  // namespace pte_test
