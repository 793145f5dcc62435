// vorn_compiler: compiles one design file (see ox/pdd/entry.h for the command line).
#include <string>

#include "ox/exception.h"
#include "ox/pdd/entry.h"

namespace {

// Stands in for the code generator until it is part of the program: it keeps no objects, and
// anything that needs generated code fails the compile with a plain reason.
class code_generator_absent_t : public ox::pdd::code_generator_if {
 public:
  void vorn_ti_create(ox::pdd::vorn_t&) override {}
  void vorn_ti_destroy(ox::pdd::vorn_t&) override {}
  void device_ti_create(ox::pdd::device_t&) override {}
  void device_ti_destroy(ox::pdd::device_t&) override {}
  void connection_ti_create(ox::pdd::connection_t&) override {}
  void connection_ti_destroy(ox::pdd::connection_t&) override {}
  void dsp_ti_create(ox::pdd::dsp_t&) override {}
  void dsp_ti_destroy(ox::pdd::dsp_t&) override {}
  void generate(ox::pdd::vorn_t&) override { absent(); }
  bool delay_get(const ox::pdd::port_t&) override { absent(); }
  bool annotation_get(const ox::pdd::device_t&, std::int32_t, IXMLDOMElement*) override { absent(); }
  bool annotation_get(const ox::pdd::dsp_t&, std::int32_t, IXMLDOMElement*) override { absent(); }
  void cycles_get(const ox::pdd::device_t&, ox::pte::cycles_t&) override { absent(); }
  void cycles_get(const ox::pdd::dsp_t&, ox::pte::cycles_t&) override { absent(); }
  ox::pte::allocation_map_t& device_mem_allocations_get(const ox::pdd::device_t&) override { absent(); }
  ox::pte::shared_allocation_map_t& device_shared_allocations_get(const ox::pdd::device_t&) override { absent(); }
  ox::pte::allocation_map_t& dsp_mem_allocations_get(const ox::pdd::dsp_t&) override { absent(); }
  ox::pte::allocation_map_t& connection_mem_allocations_get(const ox::pdd::connection_t&) override { absent(); }
  const std::string& control_symbol_get(const ox::pdd::control_t&) override { absent(); }
  std::vector<ox::pdd::memory_region_t> memory_regions_get() const override { absent(); }

 private:
  [[noreturn]] static void absent() { throw ox::exception_t("the code generator is not built yet"); }
};

}  // namespace

int main(int argc, char** argv) {
  return ox::pdd::compiler_main(argc, argv, [](const ox::pdd::properties_t&, IXMLDOMElement*) {
    return ox::pdd::code_generator_slot_t(std::make_unique<code_generator_absent_t>());
  });
}
