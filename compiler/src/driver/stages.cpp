// The stage sequence of a compile, from the device check to the configuration outputs, with the
// steps that belong to no pass: output-group labels, costing, ordering, code generation per unit
// and the fault-policy dependencies.
#include <vector>

#include "driver_internal.h"
#include "ox/exception.h"
#include "ox/pdd/compile.h"
#include "ox/pdd/convert.h"
#include "ox/pdd/port_kind.h"
#include "ox/pdd/progress.h"
#include "ox/pdd/system.h"
#include "ox/pdd/verify.h"
#include "ox/text.h"

namespace ox::pdd {

namespace {

// Three places gate on this count being zero: the stop before placement, the generation of each
// unit, and the closing check-only warning.
std::size_t error_count(const vorn_system_ci_t& system) { return system.compile_report->error_count(); }

// Names the group of every serial output and labels its audio inputs by unit, slot and channel.
void output_groups_label(vorn_system_ci_t& system) {
  for (const auto& record : system.devices_get()) {
    device_t& device = *record->device;
    if (device.family != "vorn_dsp" || port_kind_get(device) != port_kind_transmitter_serial_port) continue;
    // A device without the property gets "outputs", so it is labelled; only the value "none" opts
    // it out.
    const std::string group = device.value_get("align_group", "outputs");
    if (group == "none") continue;
    const bool analog = device.chip_index_get() == 0;
    // Ports count from 1 and slots from 0, so port 3 gives slot 2. The slot later indexes "1234",
    // which is why the range test has to come first.
    const std::int32_t slot = from_string_int(device.value_get("port", "MISSING"), 0) - 1;
    // The device check reported a port outside 1 to 4, and placement reports a role that names
    // no unit; such a device gets no labels.
    if (slot < 0 || slot > 3) continue;
    const std::string role = device.value_get("role");
    const vorn_ci_t* unit = system.role_find(role);
    if (!unit) continue;
    const klor_bus_t* bus = system.unit_bus_find(*unit->unit);
    const std::string name = bus ? bus->name : std::string();
    // The bus name goes in front when the unit sits on a named bus, otherwise the role does. A
    // unit with role "A" and no bus, on chip index 0, gives "A analog outputs".
    record->xproperty_set("align_group",
                          (name.empty() ? role : name) + " " + (analog ? "analog" : "Tavilo") + " outputs", "string",
                          std::string());
    std::vector<port_t*> sinks;
    device.ports_get(sinks, port_domain_audio, port_type_sink, false);
    for (std::size_t i = 0; i < sinks.size(); ++i) {
      const auto n = static_cast<std::int32_t>(i);
      // Analog outputs restart at 1 in each slot, while the others run on across slots in steps of
      // eight. For port 3 (slot 2) the first sink is "role.slot3.out.1" in the analog form, but
      // output 0 + 2 * 8 + 1 = 17 in the other.
      sinks[i]->label = analog ? role + ".slot" + "1234"[slot] + ".out." + to_string_int(n + 1)
                               : role + ".QX-7.out." + to_string_int(n + slot * 8 + 1);
    }
  }
}

// Counters go out as a running number overwritten in place by five backspaces.
void counter_send(std::int32_t count, std::int32_t every) {
  if (count % every != 0) return;
  // A count of 0 passes the modulo test and is the first number sent, so it has nothing to take
  // back. The "%5d" padding makes five backspaces cover the previous number exactly, up to 99999.
  if (count > 0) progress.text_append("\b\b\b\b\b");
  progress.text_append(format("%5d", count));
}

// Vector sizes are computed for the connections before generator objects are made, the same order
// connection_ti_create keeps for a single connection. Devices come next and the audio connections
// last.
void costing(vorn_system_ci_t& system) {
  code_generator_if& generator = *system.code_generator;
  for (const auto& record : system.connections_get())
    record->vector_size_compute(system.sample_rate, static_cast<std::int32_t>(system.vector_size), &system);

  std::int32_t devices = 0;
  for (const auto& record : system.devices_get()) {
    device_t& device = *record->device;
    if (device.family != "vorn_dsp") continue;
    generator.device_ti_create(device);
    // Sent before the increment, so the display starts at 0. With 23 devices it shows 0, 10 and
    // 20, and the line after the loop writes the true total over the 20.
    counter_send(devices, 10);
    ++devices;
    record->size_check(system.cycles_per_brick, system.cycles_per_frame);
  }
  progress.text_append(format("\b\b\b\b\b%d devices ", devices));

  std::int32_t connections = 0;
  for (const auto& record : system.connections_get()) {
    connection_t& connection = *record->connection;
    // The first port stands for the whole connection when its domain is tested. An empty port list
    // yields null here too, so the verify stops both cases before the dereference.
    const port_t* first = connection.ports.empty() ? nullptr : connection.ports.front();
    verify(first, "connection has a null port");
    if (first->domain != "vorn_dsp_audio") continue;
    generator.connection_ti_create(connection);
    counter_send(connections, 100);
    ++connections;
  }
  progress.text_append(format("\b\b\b\b\b%d connections ", connections));
}

// Allocation order is set on every unit before execution order is set on the first. The link step
// then depends on the interconnect type, and the MLOR bundles are built last, from the records
// gathered on the way.
void ordering(vorn_system_ci_t& system) {
  const auto& units = system.roles_get();
  for (const auto& [role, unit] : units) unit->allocation_order_set();
  klor_tx_record_list_t records;
  if (system.interconnect_type_get() == interconnect_type_klor) {
    std::vector<device_t*> klor_receivers;
    for (const auto& [role, unit] : units) {
      unit->execution_order_set();
      unit->klor_wiring_check(klor_receivers, records);
    }
    // This needs its own loop: the units' wiring checks share one receiver list, and only after
    // the last check is that list the same for each unit's ordering.
    for (const auto& [role, unit] : units) unit->klor_order_set(klor_receivers);
  } else {
    for (const auto& [role, unit] : units) {
      unit->execution_order_set();
      unit->link_order_set();
    }
  }
  // With an interconnect other than KLOR no wiring check has run, so the records are empty here,
  // but the bundles are still built.
  system.mlor_bundles_build(records);
}

// Generates code unit by unit and remembers in the state whether at least one unit got through,
// which decides the closing warning of stages_run.
void code_generate(compile_state_t& state) {
  vorn_system_ci_t& system = state.system;
  for (const auto& [role, unit] : system.roles_get()) {
    try {
      // Tested again for each unit, so an error reported while one unit is generated skips the
      // units after it. Units already generated keep code_generated true.
      if (error_count(system) != 0 || state.check_only) continue;
      state.stage_begin(format("DSP code generation: '%s' DSP", unit->name_get().c_str()));
      // The spare DSPs exist only around the generate call; they are taken off again before the
      // stage ends, so the later steps see the unit without them.
      unit->spare_dsps_add();
      system.code_generator->generate(*unit->unit, system.targets);
      state.code_generated = true;
      unit->spare_dsps_remove();
      state.stage_end();
    } catch (...) {
      // Sets the text for whoever handles the failure; the bare throw then passes the original
      // exception on with its type intact.
      state.failure_text = "Code generation serious failure: ";
      throw;
    }
  }
}

// Policy 0 links each unit with its bus neighbours and with the other units, policy 1 with its bus
// neighbours only, and higher values add nothing. Take A and B on one bus and C off it, under
// policy 0: A asks for three dependencies on B through the bus, then health and comms on both B
// and C, seven calls in all.
void dependencies_add(compile_state_t& state) {
  vorn_system_ci_t& system = state.system;
  state.fault_policy = from_string_unsigned(system.system_properties->value_get("fault_policy", "0"));
  const std::uint32_t policy = state.fault_policy;
  for (const auto& [role, unit] : system.roles_get()) {
    if (const klor_bus_t* bus = system.unit_bus_find(*unit->unit); bus && policy <= 1) {
      for (vorn_t* other : bus->nodes) {
        if (other == unit->unit.get()) continue;
        for (std::int32_t kind : {dependency_health, dependency_comms, dependency_klor})
          unit->dependency_add(other->owner, kind);
      }
    }
    if (policy != 0) continue;
    for (const auto& [other_role, other] : system.roles_get()) {
      if (other.get() == unit.get()) continue;
      unit->dependency_add(other.get(), dependency_health);
      unit->dependency_add(other.get(), dependency_comms);
    }
  }
}

}  // namespace

// Runs the passes in a fixed order over one shared system, each working on what the earlier ones
// left. Reported errors do not stop the early stages, so one compile can list the problems of
// several; an exception leaves at once, with the state's serious flag as the caller set it.
void stages_run(compile_state_t& state) {
  vorn_system_ci_t& system = state.system;

  state.stage_begin("Device check...");
  system.preassignment_check();
  system.serial_port_check();
  system.link_port_check();
  state.stage_end();

  state.stage_begin("KLOR pass 0...");
  system.klor_pass_0();
  state.stage_end();

  output_groups_label(system);
  state.stage_begin(format("Delay %s pass 1...", state.delay_mode.c_str()));
  const std::int32_t points = system.delay_pass1(state.delay_compensate);
  state.stage_end(format("%d points", points));

  state.stage_begin("Finding Cycle Breakers...");
  // Kept until the wiring check, where it decides together with signal_feedback_check whether the
  // format check can run.
  bool feedback = system.cycle_breakers_apply();
  state.stage_end();

  state.stage_begin("Cross-wiring detection...");
  system.vorn_cross_wiring_check();
  state.stage_end();

  state.stage_begin("Signal Probe pass 0...");
  system.probe_pass_0();
  state.stage_end();

  state.stage_begin("KLOR pass 1...");
  system.klor_pass_1();
  state.stage_end();

  state.stage_begin("Wiring check...");
  // The call stands on the left of the || on purpose: swapped, a true value from the cycle
  // breakers would short-circuit it and the check would not run.
  feedback = system.signal_feedback_check() || feedback;
  if (feedback)
    system.warning_report("signal format check skipped due to feedback", {});
  else
    system.signal_format_check();
  state.stage_end();

  state.stage_begin("Multirate propagation...");
  system.multirate_propagate();
  state.stage_end();

  state.stage_begin("KLOR pass 2...");
  system.vklor_2();
  state.stage_end();

  state.stage_begin("Device and connection costing...");
  costing(system);
  state.stage_end();

  state.stage_begin("Signal Probe pass 1...");
  system.probe_pass_1();
  state.stage_end();
  // The errors of the stages above are collected and take effect here, so placement starts only on
  // a design with an error count of zero.
  if (error_count(system) != 0) throw compile_stop_t();

  state.stage_begin("Device placement...");
  system.place();
  state.stage_end();

  // The element is attached to the design root before the second delay pass receives it, so the
  // report is part of the document even if that pass adds nothing to it.
  IXMLDOMElementPtr delay_report = system.design_document->createElement(_bstr_t("delay_report"));
  system.design_root->appendChild(delay_report);
  state.stage_begin(format("Delay %s pass 2...", state.delay_mode.c_str()));
  system.delay_pass2(state.delay_compensate, true, delay_report);
  state.stage_end();

  state.stage_begin("Device and connection ordering...");
  ordering(system);
  state.stage_end();

  state.stage_begin("Resource usage check...");
  resource_report_build(system);
  state.stage_end();

  // There is no second stop after placement. Errors reported since then make code_generate skip
  // its units, while the dependencies and the configurations are still processed.
  code_generate(state);
  // Also stores the fault policy in the state, so it has to run before configurations_write is
  // given that state.
  dependencies_add(state);

  state.stage_begin("DSP configurations generate:");
  configurations_write(state);
  state.stage_end();

  // The two warnings exclude each other. A check-only run with errors gets neither, since the
  // first wants a zero count and the second a run that is not check-only.
  if (state.check_only && error_count(system) == 0)
    system.warning_report("Design check only (code generation skipped)", {});
  if (!state.check_only && !state.code_generated) system.warning_report("Code generation skipped due to error", {});
  // Reached only when no stage threw.
  state.serious = false;
}

}  // namespace ox::pdd
