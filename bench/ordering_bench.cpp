// Ordering of one chip of 1,000 placed devices: 800 gains in one signal chain and 100 serial
// receiver and transmitter pairs whose four channels form transfer chains (1,199 audio
// connections). The project side runs dsp_ci_t::allocation_order_resolve and
// dsp_ci_t::devices_order; the reference side makes the same xproperty_set calls (one per
// connection and device, same names, types and numbers) and nothing else. Both start each
// iteration from a design without numbers.
// Counters: processor milliseconds of each side and their ratio (project / reference); run with
// --benchmark_repetitions to get medians.
#include "bench_smoke.h"
#include <benchmark/benchmark.h>

#include <ctime>
#include <memory>
#include <string>
#include <vector>

#include "ox/exception.h"
#include "ox/pdd/assignment.h"
#include "ox/pdd/convert.h"
#include "ox/pdd/ordering.h"
#include "ox/pdd/system.h"
#include "plat/com.h"

namespace {

using namespace ox::pdd;

constexpr int gain_count = 800;
constexpr int pair_count = 100;
constexpr int channels = 4;

std::string port_xml(const std::string& ruid, const char* type, int index, const std::string& connection) {
  return "<port ruid='" + ruid + "' domain='vorn_dsp_audio' type='" + type + "' label='" + ruid + "' index='" +
         std::to_string(index) + "' connection='" + connection + "'/>";
}

std::string device_xml(const std::string& ruid, const char* type, const std::string& ports) {
  return "<device_instance ruid='" + ruid + "'><device_type_identifier><family value='vorn_dsp'/><type value='" +
         type + "'/></device_type_identifier><properties><property ruid='role' type='string' value='u' label=''/>"
         "<property ruid='chip' type='string' value='A' label=''/></properties><ports>" + ports +
         "</ports></device_instance>";
}

std::string design_xml() {
  std::string devices, connections;
  auto connection = [&](const std::string& ruid) {
    connections += "<connection ruid='" + ruid + "' domain='vorn_dsp_audio'/>";
    return ruid;
  };
  for (int k = 0; k < pair_count; ++k) {
    std::string outputs, inputs;
    for (int c = 0; c < channels; ++c) {
      const std::string net = connection("P" + std::to_string(k) + "_" + std::to_string(c));
      outputs += port_xml("o" + std::to_string(c), "source", c, net);
      inputs += port_xml("i" + std::to_string(c), "sink", c, net);
    }
    devices += device_xml("R" + std::to_string(k), "receiver_serial_port", outputs);
    devices += device_xml("T" + std::to_string(k), "transmitter_serial_port", inputs);
  }
  for (int k = 0; k < gain_count; ++k) {
    std::string ports;
    if (k > 0) ports += port_xml("in", "sink", 0, "G" + std::to_string(k - 1));
    if (k + 1 < gain_count) ports += port_xml("out", "source", 0, connection("G" + std::to_string(k)));
    devices += device_xml("G" + std::to_string(k), "gain", ports);
  }
  return "<design><vorn_system_design><device_instances><device_instance ruid='U1'><device_type_identifier>"
         "<family value='info'/><type value='vorn'/></device_type_identifier><properties><property ruid='role' "
         "type='string' value='u' label=''/><property ruid='type' type='string' value='6N' label=''/></properties>"
         "</device_instance>" +
         devices + "</device_instances><connections>" + connections + "</connections></vorn_system_design></design>";
}

// The design loaded and placed on chip A of unit u.
class placed_chip_t {
 public:
  placed_chip_t() {
    if (system.design_document->loadXML(_bstr_t(design_xml())) != VARIANT_TRUE)
      throw ox::exception_t("ordering bench: design does not load");
    system.design_root = system.design_document->GetdocumentElement();
    system.compile_report = std::make_unique<compile_report_t>(system.design_root);
    system.design_load();
    system.roles_load();
    vorn_ci_t& unit = *system.role_find("u");
    dsp = unit.dsp_cis.front().get();
    for (const auto& record : system.devices) device_ci_role_chip_set(*record, unit, dsp->chip.get());
    for (const auto& record : system.connections) connection_chip_set(*record->connection, dsp->chip.get());
  }

  // Takes every number off again, from the model and the design nodes.
  void clear() {
    for (const auto& record : system.devices) property_remove(*record->device, record->node, "execution_order");
    for (const auto& record : system.connections)
      property_remove(*record->connection, record->node, "allocation_order");
  }

  // The calls ordering makes, in the same number, without deciding anything.
  void numbers_set() {
    std::int32_t n = 0;
    for (connection_t* connection : dsp->chip->connections)
      connection->connection_ci->xproperty_set("allocation_order", ox::to_string_int(n++), "int", std::string());
    n = 0;
    for (device_t* device : dsp->chip->devices)
      device->device_ci->xproperty_set("execution_order", ox::to_string_int(n++), "int", std::string());
  }

  void order() {
    std::vector<device_t*> mlor_receivers;
    dsp->allocation_order_resolve();
    dsp->devices_order(mlor_receivers);
  }

  com_scope_t com;
  vorn_system_ci_t system;
  dsp_ci_t* dsp = nullptr;

 private:
  static void property_remove(properties_t& properties, IXMLDOMNode* node, const std::string& name) {
    properties.properties.erase(name);
    IXMLDOMNodePtr element = node->selectSingleNode(_bstr_t("properties/property[@ruid='" + name + "']"));
    if (element) element->GetparentNode()->removeChild(element);
  }
};

// Processor time of this thread: the machine is shared, and waiting for a processor is not the
// code's cost.
double thread_seconds() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + 1e-9 * static_cast<double>(t.tv_nsec);
}

template <class F>
double seconds_of(F&& f) {
  const double start = thread_seconds();
  f();
  return thread_seconds() - start;
}

void bm_chip_ordering_ratio(benchmark::State& state) {
  static placed_chip_t chip;
  double reference = 0, project = 0;
  for (auto _ : state) {
    reference += seconds_of([&] { chip.numbers_set(); });
    chip.clear();
    project += seconds_of([&] { chip.order(); });
    chip.clear();
  }
  const auto n = static_cast<double>(state.iterations());
  state.counters["reference_ms"] = 1000 * reference / n;
  state.counters["project_ms"] = 1000 * project / n;
  state.counters["ratio"] = project / reference;
}
BENCHMARK(bm_chip_ordering_ratio)->Unit(benchmark::kMillisecond)->Iterations(bench::iterations(20));

}  // namespace

BENCHMARK_MAIN();
