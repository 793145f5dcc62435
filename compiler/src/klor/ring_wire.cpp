// Channel wiring of a ring: which channels the KLOR device really carries, where each comes from
// and goes to, and the rerouting that takes the KLOR device out of the signal path.
#include <map>

#include "ox/exception.h"
#include "ox/pdd/assignment.h"
#include "ox/pdd/device_graph.h"
#include "ox/pdd/ring.h"
#include "ox/pdd/system.h"
#include "ox/pdd/verify.h"
#include "ox/text.h"

namespace ox::pdd {

namespace {

// The ports of a connection other than its driver, in attach order; none without a connection.
std::vector<port_t*> other_ports(const connection_t* connection) {
  // The list is a copy, so callers can move its ports to other connections while they walk it.
  std::vector<port_t*> out;
  if (!connection) return out;
  for (port_t* port : connection->ports)
    if (port != connection->driver) out.push_back(port);
  return out;
}

// Leaves the port on a connection of its own that carries no signal.
void unwired_connection_give(vorn_system_ci_t& system, port_t& port) {
  connection_t* connection = system.connection_create();
  connection->unwired = true;
  port.connection_set(connection);
}

// Maps a role found by a trace to its unit; an unknown role fails verify before the result is
// dereferenced.
vorn_t* unit_named(const vorn_system_ci_t& system, const std::string& role) {
  const vorn_ci_t* unit = system.role_find(role);
  verify(unit, "KLOR: no " + system.target_name + " has the role '" + role + "'");
  return unit->unit.get();
}

}  // namespace

// Entry p of both lists belongs to the same channel, so the two must have equal length.
// channels_clean calls this before it starts to lower channel_count.
void ring_t::klor_ports_get(std::vector<port_t*>& inputs, std::vector<port_t*>& outputs) const {
  verify(klor, "KLOR: the ring has no KLOR device");
  klor->ports_get(inputs, port_domain_audio, port_type_sink, true);
  klor->ports_get(outputs, port_domain_audio, port_type_source, true);
  if (std::ssize(inputs) != channel_count || std::ssize(outputs) != channel_count)
    throw exception_t("KLOR: input/output channel count discrepancy");
}

// The order matters: the graph is built after the cleaning so that traces follow the nets that
// remain, and sources_trace creates the channel entries and source units that sinks_trace compares
// against.
void ring_t::wire() {
  verify(bus, "KLOR: the ring has no bus");
  std::vector<port_t*> kept_inputs, kept_outputs;
  channels_clean(kept_inputs, kept_outputs);

  const device_graph_t audio(devices, 0, port_domain_audio);
  const graph::graph_t graph(static_cast<std::int32_t>(devices.size()), audio.edges, true);
  port_trace_visitor_t visitor(devices);
  sources_trace(kept_inputs, graph, visitor);
  sinks_trace(kept_outputs, graph, visitor);
}

// Sorts each channel into one of four cases by its input's driver: none, the KLOR device itself, a
// port that an earlier channel already carries, or a new one, which is kept. The first three lower
// channel_count by one. The numbers in the warnings are device port positions plus 1, so earlier
// deletions do not shift them.
void ring_t::channels_clean(std::vector<port_t*>& kept_inputs, std::vector<port_t*>& kept_outputs) {
  std::vector<port_t*> inputs, outputs;
  klor_ports_get(inputs, outputs);
  std::map<const port_t*, std::size_t> carried;  // driving port to the channel that carries it
  for (std::size_t p = 0; p < inputs.size(); ++p) {
    port_t& input = *inputs[p];
    port_t& output = *outputs[p];
    connection_t* input_connection = input.connection;
    port_t* driver = input_connection ? input_connection->driver : nullptr;
    const int number = static_cast<int>(p) + 1;

    if (!driver) {
      system->warning_report(format("KLOR: unwired input port - deleting channel %d", number),
                             report_subjects_t(*klor));
      // The sinks move to connections of their own first, because the net they hang on is deleted
      // next.
      for (port_t* sink : other_ports(output.connection)) unwired_connection_give(*system, *sink);
      if (output.connection) system->connection_delete(*output.connection);
      // other_ports leaves out only the driver, and this net has none, so the list holds the input
      // itself and the loop must skip it.
      if (input_connection) {
        // Whatever else hangs on the undriven net keeps a connection, as the output's sinks do.
        for (port_t* port : other_ports(input_connection))
          if (port != &input) unwired_connection_give(*system, *port);
        system->connection_delete(*input_connection);
      }
      --channel_count;
    } else if (driver->device == klor) {
      system->warning_report(format("KLOR: input port wired to output port - deleting channel %d", number),
                             report_subjects_t(*driver, input));
      // An output can feed its own channel's input. That input is skipped because it ends up
      // detached below, not on an unwired connection.
      for (port_t* sink : other_ports(output.connection))
        if (sink != &input) unwired_connection_give(*system, *sink);
      if (output.connection) system->connection_delete(*output.connection);
      input.connection_set(nullptr);
      --channel_count;
    } else if (auto found = carried.find(driver); found != carried.end()) {
      system->warning_report(
          format("KLOR: signal on input port already wired to KLOR - deleting channel %d", number),
          report_subjects_t(*input_connection));
      // If inputs 1 and 3 share a driver, channel 3 goes: input 3 is detached and the sinks of
      // output 3 join the connection of output 1, which carries the same signal.
      input.connection_set(nullptr);
      port_t& earlier = *outputs[found->second];
      // The earlier output may have no connection yet, and the sinks moved to it need one.
      if (!earlier.connection) earlier.connection_set(system->connection_create());
      connection_t* target = earlier.connection;
      // If both outputs already share a connection there is nothing to move, and deleting it would
      // take the net away from the earlier channel.
      if (output.connection != target) {
        for (port_t* sink : other_ports(output.connection)) sink->connection_set(target);
        if (output.connection) system->connection_delete(*output.connection);
      }
      --channel_count;
    } else {
      // Both lists grow together, and the position in them becomes the channel number: with input
      // 2 of 3 deleted, inputs 1 and 3 become channels 0 and 1.
      kept_inputs.push_back(&input);
      kept_outputs.push_back(&output);
      // Holds the device's port position, not the index in the kept lists, because the duplicate
      // case uses it to look up outputs.
      carried[driver] = p;
    }
  }
}

// Finds each channel's source unit by tracing from the device that drives the KLOR input. One role
// gives the unit, several stop the build, and none falls back to the first unit of the ring.
void ring_t::sources_trace(const std::vector<port_t*>& kept_inputs, const graph::graph_t& graph,
                           port_trace_visitor_t& visitor) {
  channels.assign(kept_inputs.size(), channel_t{});
  for (std::size_t i = 0; i < kept_inputs.size(); ++i) {
    channel_t& channel = channels[i];
    channel.input = kept_inputs[i];
    port_t* driver = channel.input->connection ? channel.input->connection->driver : nullptr;
    if (!driver) throw exception_t("KLOR: unwired input port");
    visitor.roles.clear();
    auto found = device_index.find(driver->device);
    if (found == device_index.end()) throw exception_t("KLOR: input source device not found");
    visitor.trace(graph, static_cast<graph::vertex_t>(found->second));

    vorn_t* unit = nullptr;
    if (visitor.roles.size() > 1) {
      system->error_report("KLOR: more than one " + processor_word() + " traceable from input port " +
                               channel.input->ruid + " -" + visitor.roles_text(),
                           report_subjects_t(*driver, *channel.input));
      throw exception_t("aborted due to above error");
    }
    if (visitor.roles.size() == 1) {
      unit = unit_named(*system, *visitor.roles.begin());
    } else if (!nodes.empty()) {
      unit = nodes.front();
      system->warning_report("KLOR: no " + processor_word() +
                                 " pre-assignment found traceable from input port " + channel.input->ruid +
                                 " - assigning to " + unit->name,
                             report_subjects_t(*driver, *channel.input));
      // Records the fallback on the source device too, so that its placement agrees with the
      // channel's source_node. No DSP is passed.
      device_preassign(*driver->device, unit, nullptr);
    }

    channel.source = driver;
    channel.source_node = unit;
    // In a ring without units the channel keeps its source but is not entered in the bus tables.
    if (!unit) continue;
    const auto number = static_cast<std::int32_t>(i);
    // Channels are added in rising order, and transport_build copies this list as the unit's
    // slots. With channels 0 and 2 from one unit, its slots start 0, 2 and are padded with -1.
    bus->node_table_get(unit).channels.push_back(number);
    bus->port_channel[driver] = number;
    bus->channel_node.at(i) = unit;
  }
}

// Gives every sink of a kept output a unit and splits the sinks into local and remote ones. Index
// p must mean the same channel as in sources_trace, whose source and source_node are used here.
void ring_t::sinks_trace(const std::vector<port_t*>& kept_outputs, const graph::graph_t& graph,
                         port_trace_visitor_t& visitor) {
  std::string unwired_outputs;
  for (std::size_t p = 0; p < kept_outputs.size(); ++p) {
    channel_t& channel = channels[p];
    channel.output = kept_outputs[p];
    const std::vector<port_t*> sinks = other_ports(channel.output->connection);
    // Outputs without sinks are gathered for a single warning after the loop, and they skip the
    // check for remote sinks.
    if (sinks.empty()) {
      unwired_outputs += " " + channel.output->ruid;
      continue;
    }
    for (port_t* sink : sinks) {
      device_t& device = *sink->device;
      // A sink outside the ring's devices (a virtual device) has nothing to trace through: it
      // takes its source's unit like a sink that traces to none.
      auto found = device_index.find(&device);
      if (found == device_index.end())
        visitor.roles.clear();
      else
        visitor.trace(graph, static_cast<graph::vertex_t>(found->second));

      vorn_t* unit = nullptr;
      if (visitor.roles.empty()) {
        unit = channel.source_node;
        if (unit) {
          system->warning_report("KLOR: no " + processor_word() +
                                     " pre-assignment found traceable from output port " +
                                     channel.output->ruid + " - assigning to " + unit->name +
                                     " (same as source " + processor_word() + ")",
                                 report_subjects_t(*channel.output, *sink));
          device_preassign(device, unit, nullptr);
        }
      } else if (visitor.roles.size() > 1) {
        system->error_report("KLOR: more than one " + processor_word() + " traceable from output port " +
                                 channel.output->ruid + " -" + visitor.roles_text(),
                             report_subjects_t(*channel.output, *sink));
      } else {
        unit = unit_named(*system, *visitor.roles.begin());
      }

      // A sink on the source's own unit needs no ring hop, so it moves straight onto the source's
      // net. With sinks on units A and B and the source on A, only the one on B enters
      // remote_sinks.
      if (unit == channel.source_node) {
        sink->connection_set(channel.source->connection);
      } else {
        channel.remote_sinks.emplace_back(sink, unit);
        bus->port_channel[sink] = static_cast<std::int32_t>(p);
      }
    }
    // Channels without sinks have already left the loop, so an empty list here means that each
    // sink was wired locally.
    if (channel.remote_sinks.empty())
      system->warning_report("KLOR: " + channel.input->ruid + " and " + channel.output->ruid +
                                 " are traceable to the same " + processor_word() + " '" +
                                 (channel.source_node ? channel.source_node->name : std::string()) + "'",
                             report_subjects_t(*klor));
  }
  if (!unwired_outputs.empty())
    system->warning_report("KLOR: unwired output port(s):" + unwired_outputs, report_subjects_t(*klor));
}

// Joins each source directly to its remote sinks; the local ones were moved by sinks_trace. The
// remote_sinks lists stay filled, since remote_sinks_detach and sample_rates_check walk them.
void ring_t::reroute() {
  for (channel_t& channel : channels) {
    if (!channel.input || !channel.output) continue;
    // Must be read before the input is detached below, which clears the only link from the input
    // to the source's net.
    connection_t* source_connection = channel.input->connection;
    if (channel.output->connection) system->connection_delete(*channel.output->connection);
    channel.input->connection_set(nullptr);
    for (auto& [sink, unit] : channel.remote_sinks) sink->connection_set(source_connection);
  }
}

}  // namespace ox::pdd
