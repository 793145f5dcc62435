// The cycles a device costs: its cost scripts (parameter computation and signal processing), the
// code around its invocation, and its DMA transfers; and the fixed cycles of every DSP.
#include <charconv>
#include <cmath>
#include <filesystem>
#include <fstream>

#include "ox/exception.h"
#include "ox/pdd/convert.h"
#include "ox/pdd/model.h"
#include "ox/pdd/path_join.h"
#include "ox/pte/costing.h"
#include "ox/pte/pte_imp.h"

namespace ox::pte {

// The flag has to be set before the structure is instantiated with this processor, because
// member_process relies on it to tell which members count. The counter gives
// transfer_cycles_compute the number of matching structures.
void cb_cycle_processor_t::structure_enter(ox::strudel::instantiator_t& instantiator, ox::strudel::structure_t& structure) {
  in_target = structure.name == wanted;
  if (in_target) ++count;
  instantiator.structure_instantiate(*this, structure);
}

void cb_cycle_processor_t::member_process(ox::strudel::instantiator_t& instantiator, ox::strudel::member_t& member) {
  if (!in_target || member.name != "ec") return;
  ox::strudel::field_t initialize;
  if (!instantiator.bottom_field_get("initialize", initialize))
    throw ox::exception_t("cb_cycle_processor_t -- expected field 'initialize' not found in member 'ec'");
  const auto value = static_cast<std::uint32_t>(ox::from_string_int(initialize.text, 0));
  // One processor serves one kind of transfer: the flag given at construction sends all its counts
  // to either the parameter or the signal counter.
  counters.counters[parameter ? cycles_t::xfer_ep_parameter : cycles_t::xfer_ep_signal] += value;
}

namespace {

// Accepts "x1" and "$gain" but not "1x" or an empty name. The cast matters because isalpha and
// isdigit are undefined for negative char values.
bool script_identifier(const std::string& name) {
  auto head = [](char c) { return std::isalpha(static_cast<unsigned char>(c)) || c == '_' || c == '$'; };
  if (name.empty() || !head(name[0])) return false;
  for (char c : name)
    if (!head(c) && !std::isdigit(static_cast<unsigned char>(c))) return false;
  return true;
}

// A property's value as a script number when its kind is int, bool or float, else nothing.
bool script_value(const ox::pdd::property_t& property, std::string& out) {
  const auto& types = property_types();
  auto known = types.find(property.type);
  // A type that the table does not list stands for itself, so a property declared directly as
  // "int" qualifies as well.
  const std::string& kind = known == types.end() ? property.type : known->second;
  if (kind == "int") {
    out = std::to_string(ox::from_string_int(property.value, 0));
  } else if (kind == "bool") {
    out = property.value == "true" || property.value == "1" ? "1" : "0";
  } else if (kind == "float") {
    double value = ox::from_string_double(property.value, 0.0);
    // Infinity and NaN would be printed as "inf" and "nan", which a script reads as names and not
    // as numbers.
    if (!std::isfinite(value)) value = 0.0;
    char buffer[32];
    // to_chars ignores the locale, so the decimal separator is always a point, and 32 characters
    // hold the shortest form of any double. It writes no terminator, hence the explicit end
    // pointer.
    auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    out.assign(buffer, result.ptr);
  } else {
    return false;
  }
  return true;
}

// (name, number) of the qualifying properties, the device's first, then the system's; a name
// that is no script identifier throws.
std::vector<std::pair<std::string, std::string>> script_variables(const device_ti_t& device,
                                                                  const ox::pdd::properties_t& system) {
  std::vector<std::pair<std::string, std::string>> variables;
  auto add = [&](const ox::pdd::properties_t& properties, const std::string& owner) {
    for (const auto& [name, property] : properties.range_get()) {
      std::string value;
      // This skip comes before the name check, so a property of another kind may have a name that
      // no script could use.
      if (!script_value(property, value)) continue;
      if (!script_identifier(name))
        throw ox::exception_t("property '" + name + "' of " + owner + " is no script variable name");
      variables.emplace_back(name, value);
    }
  };
  // The order decides conflicts: cost_script_run assigns the values in sequence, so a system
  // property overrides a device property of the same name.
  add(device.device, "device " + device.instance_name());
  add(system, "the system");
  return variables;
}

// Opening a directory as a stream can succeed on some platforms, so it is ruled out separately.
bool readable(const std::string& path) {
  std::ifstream file(path);
  return file.good() && !std::filesystem::is_directory(path);
}

}  // namespace

// One engine is kept per script path and shared by all devices that use the script. It enters the
// cache only after the file has loaded, so a script that fails to load is tried again on the next
// call. The returned reference leads into the cache, which lets the set of assigned names survive
// between runs.
cost_engine_t& pte_imp_t::cost_script_engine_get(const device_ti_t& device, const std::string& path) {
  auto found = cost_engines.find(path);
  if (found != cost_engines.end()) return found->second;
  cost_engine_t made{ox::script::engine_t("JScript", false), {}};
  made.engine.timeout_set(120000);
  std::string declarations;
  // The variables are declared ahead of the script file, so its top-level code can already refer
  // to them.
  for (const auto& [name, value] : script_variables(device, system_properties)) declarations += "var " + name + "\n";
  declarations += "var brick_period;\n";
  made.engine.add(declarations);
  made.engine.file_add(path);
  return cost_engines.emplace(path, std::move(made)).first->second;
}

std::int32_t pte_imp_t::cost_script_run(const device_ti_t& device, const std::string& path) {
  if (!readable(path))
    throw ox::exception_t("device type " + device.type_name() + ": cost script '" + path + "' cannot be opened");
  const auto variables = script_variables(device, system_properties);
  cost_engine_t& script = cost_script_engine_get(device, path);
  // The previous device's values go first, so none of them reaches this device's cost.
  std::set<std::string> assigned;
  std::string statements;
  for (const auto& [name, value] : variables) {
    statements += name + " = " + value + ";\n";
    assigned.insert(name);
  }
  std::string cleared;
  // If the previous device set gain and this one does not, the script receives "gain =
  // undefined;".
  for (const std::string& name : script.assigned)
    if (!assigned.count(name)) cleared += name + " = undefined;\n";
  script.assigned = std::move(assigned);
  // brick_period comes last because it is derived from vector_size and sample_rate, which the
  // preceding statements have just assigned.
  script.engine.eval(cleared + statements + "brick_period = vector_size / sample_rate;");
  return script.engine.eval("root_evaluate();", 0);
}

// True for a transmitter_external_port with at least one port driven by a receiver_link_ext_port.
// Ports without a connection, driver or driving device are passed over.
bool pte_imp_t::link_port_pair_test(const device_ti_t& device) const {
  if (device.type_name() != "transmitter_external_port") return false;
  for (const ox::pdd::port_t* port : device.device.ports) {
    const ox::pdd::connection_t* connection = port->connection;
    if (connection && connection->driver && connection->driver->device &&
        connection->driver->device->type == "receiver_link_ext_port")
      return true;
  }
  return false;
}

// Adds the device's cost to device.cycles, from the cache when a device of the same cost type and
// properties was computed before. On a miss the whole of device.cycles is cached, so it must be
// zero on entry or earlier cycles would leak into other devices.
void pte_imp_t::cycles_compute(device_ti_t& device) {
  const auto& properties = device.device.range_get();
  auto halve_link_pair = [&](cycles_t& counters) {
    // The halving rounds up: 7 cycles become 4.
    if (link_port_pair_test(device))
      counters.counters[cycles_t::xfer_ep_signal] = (counters.counters[cycles_t::xfer_ep_signal] + 1) / 2;
  };
  if (const cycles_t* cached = cycle_costs.find(cost_type_get(device), properties)) {
    // The halving works on a copy, since it depends on this device's connections, which are not
    // part of the cache key.
    cycles_t copy = *cached;
    halve_link_pair(copy);
    device.cycles += copy;
    return;
  }
  const auxilliary_algo_info_t& info = auxilliary_info_get(device.type_name());
  ox::alg::algebra_t algebra = device_algebra_make(device);
  const std::string crunch = info.crunch_cycle_script_get(algebra);
  const std::string process = info.process_cycle_script_get(algebra);
  const std::string folder = ox::path_join({implementation_directory_get(device.type_name()), "imp", "cost_cyc"});
  auto script_path = [&](const std::string& name) {
    // Rejecting separators and ".." keeps the joined path inside the cost_cyc folder.
    if (name.find_first_of("/\\") != std::string::npos || name.find("..") != std::string::npos)
      throw ox::exception_t("cost script name '" + name + "' is not a plain file name");
    return ox::path_join(folder, name);
  };

  cycles_t counters;
  auto& c = counters.counters;
  // A doppelganger skips the parameter script, so its counter is still zero below and the fixed 51
  // cycles are not added either.
  if (!device.doppelganger_is()) c[cycles_t::proc_parameter] += static_cast<std::uint32_t>(cost_script_run(device, script_path(crunch)));
  c[cycles_t::proc_signal] += static_cast<std::uint32_t>(cost_script_run(device, script_path(process)));
  // Overhead is charged only where the script itself reported cycles, so both scripts must have
  // run by now.
  if (c[cycles_t::proc_signal] != 0) c[cycles_t::proc_signal] += invocation_overhead_cycles_get(*this);
  if (c[cycles_t::proc_parameter] != 0) c[cycles_t::proc_parameter] += 51;
  device.cycles += counters;
  if (scope_get(device.type_name()).type_exists("stream_tcb")) device.cycles.counters[cycles_t::proc_parameter] += 271;
  transfer_cycles_compute(device);
  // Cached before the halving, so that a device with other connections can reuse the full cost.
  cycle_costs.insert(cost_type_get(device), properties, device.cycles, device.property_names);
  halve_link_pair(device.cycles);
}

// Each walk instantiates the "data" type with a fresh algebra and processor, so counts from one
// structure name do not carry over to the next.
void pte_imp_t::transfer_cycles_compute(device_ti_t& device) {
  ox::strudel::scope_t& scope = scope_get(device.type_name());
  auto walk = [&](const std::string& wanted, bool parameter) {
    ox::alg::algebra_t algebra = device_algebra_make(device);
    cb_cycle_processor_t processor(wanted, parameter);
    ox::strudel::instantiator_t instantiator(scope, algebra);
    instantiator.process(processor, scope.type_get("data"));
    cycles_t t = processor.counters;
    // Integer division drops the remainder: 7 becomes 3.
    t.counters[cycles_t::xfer_ep_parameter] /= 2;
    t.counters[cycles_t::xfer_ep_signal] /= 2;
    return std::make_pair(t, processor.count);
  };
  if (scope.type_exists("stream_tcb")) {
    auto [t, count] = walk("stream_tcb", true);
    // This fixed overhead applies whenever the type exists, even if the walk found no words to
    // transfer.
    t.counters[cycles_t::xfer_ep_parameter_oh] += 136;
    device.cycles += t;
  }
  for (const auto& [name, weight] : tcb_structure_weights()) {
    if (!scope.type_exists(name)) continue;
    auto [t, count] = walk(name, false);
    auto& signal = t.counters[cycles_t::xfer_ep_signal];
    // Five matching structures give 5 / 2 = 2 pairs and 18 cycles. The test precedes the
    // weighting, which could truncate a small count to zero and lose the overhead.
    if (signal != 0) t.counters[cycles_t::xfer_ep_signal_oh] += static_cast<std::uint32_t>(count / 2) * 9;
    signal = static_cast<std::uint32_t>(std::trunc(static_cast<double>(signal) * weight));
    device.cycles += t;
  }
  cycles_t parameters;
  for (const auto& [name, allocation] : device.allocations)
    for (const mem_segment_desc_t& candidate : allocation.candidates)
      if (candidate.name == "seg_algo_params_wr_0" || candidate.name == "seg_algo_params_rd_0")
        parameters.counters[cycles_t::xfer_ep_parameter] += static_cast<std::uint32_t>(allocation.words);
  device.cycles += parameters;
}

// Adds 984 signal, 128 parameter and 82 transfer overhead cycles on top of what the DSP already
// has, so it should run once per DSP and costing.
void pte_imp_t::dsp_base_cycles_add(dsp_ti_t& dsp) const {
  cycles_t base;
  base.counters[cycles_t::proc_signal] = 213 + 82 + 82 + 177 + 159 + 271;
  base.counters[cycles_t::proc_parameter] = 128;
  base.counters[cycles_t::xfer_ep_signal_oh] = 41 + 41;
  dsp.cycles += base;
}

}  // namespace ox::pte
