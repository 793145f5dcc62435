// KLOR wiring of one chip. The bus record of the unit says which outputs send and which inputs
// receive each channel and which bus ports of the unit carry it; these wirers insert the devices
// that join them. The trial form keeps what it made in its own lists and removes it again.
#include <algorithm>

#include "ox/exception.h"
#include "ox/pdd/assignment.h"
#include "ox/pdd/placement.h"
#include "ox/pdd/system.h"
#include "ox/pdd/verify.h"
#include "ox/text.h"

namespace ox::pdd {

namespace {

// Both wirers keep the returned pointer for their whole life and write through it, so the bus's
// table entry must outlive them. A missing bus and a unit without an entry both give null, and the
// wirers' methods turn that into an early return.
klor_node_t* node_find(klor_bus_t* bus, vorn_t& unit) {
  if (!bus) return nullptr;
  auto found = bus->node_tables.find(&unit);
  return found == bus->node_tables.end() ? nullptr : &found->second;
}

// The bus port of a chip and channel; a channel outside the bus's tables is an error naming unit
// and channel, never a read past them.
port_t* channel_port(const std::vector<std::vector<port_t*>>& table, std::size_t chip, std::int32_t channel,
                     const vorn_t& unit) {
  // The test for a negative channel has to come before the cast, which would turn -1 into a huge
  // index. An entry inside the tables may still be null, so callers test the result themselves.
  if (chip >= table.size() || channel < 0 || static_cast<std::size_t>(channel) >= table[chip].size())
    throw exception_t("KLOR channel %d of %s '%s' is outside its bus tables", channel,
                      vorn_system_ci_t::current() ? vorn_system_ci_t::current()->target_name.c_str() : "VORN",
                      unit.name.c_str());
  return table[chip][static_cast<std::size_t>(channel)];
}

// Clears the flag on a connection that is about to get ports again. Null is accepted because a bus
// port may have no connection yet.
void reuse(connection_t* connection) {
  if (connection) connection->unwired = false;
}

void renew(vorn_system_ci_t& system, connection_t* connection) {
  if (connection) system.connection_ti_renew(*connection);
}

// Callers pair the returned ports with channels by position and read them through at(), so a
// device with fewer ports than channels raises an exception instead of being half wired.
std::vector<port_t*> audio_ports(const device_t& device, std::int32_t type) {
  std::vector<port_t*> out;
  device.ports_get(out, port_domain_audio, type, true);
  return out;
}

}  // namespace

// Members are initialised in the order the class declares them, and node_find reads bus, so bus
// must stay declared ahead of node.
dsp_klor_rx_wirer_t::dsp_klor_rx_wirer_t(vorn_system_ci_t& system, vorn_t& unit, dsp_t& dsp)
    : system(system), unit(unit), dsp(dsp), bus(system.unit_bus_find(unit)), node(node_find(bus, unit)) {}

// Groups the KLOR sinks of the devices by channel, then the channels by the unit that sends them,
// and puts one delay device between the bus and each group. The result counts distinct channels,
// not ports: two sinks on channel 3 and one on channel 7 give 2.
std::uint32_t dsp_klor_rx_wirer_t::wire(const std::vector<device_t*>& devices, bool trial) {
  if (!bus || !node) return 0;
  // Chips are numbered from 1 while the port tables start at 0. An index of 0 would wrap to a huge
  // value, which channel_port then refuses.
  const auto chip = static_cast<std::size_t>(dsp.index - 1);
  std::map<std::int32_t, std::vector<port_t*>> channel_ports;
  for (const device_t* device : devices)
    for (port_t* port : device->ports) {
      if (port->domain != "vorn_dsp_audio" || port->type != "sink") continue;
      auto found = bus->port_channel.find(port);
      if (found != bus->port_channel.end()) channel_ports[found->second].push_back(port);
    }
  if (channel_ports.empty()) return 0;

  struct record_t {
    std::int32_t channel;
    std::vector<port_t*> ports;
    connection_t* connection;
  };
  // Ordering by unit_less_t decides the order in which delay devices are created. Channels without
  // a known source share the null key, so the comparator has to cope with null.
  std::map<vorn_t*, std::vector<record_t>, unit_less_t> by_source;
  for (auto& [channel, ports] : channel_ports) {
    port_t* receive = channel_port(node->receive_outputs, chip, channel, unit);
    verify(receive, "missing klor_ports_rx");
    reuse(receive->connection);
    // A channel past the end of channel_node is not an error: its source is null and it still gets
    // a delay line, together with the other channels of unknown source.
    vorn_t* source = static_cast<std::size_t>(channel) < bus->channel_node.size()
                         ? bus->channel_node[static_cast<std::size_t>(channel)]
                         : nullptr;
    by_source[source].push_back({channel, ports, receive->connection});
  }

  for (auto& [source, records] : by_source) {
    device_t* delay = system.delay_vector_create(static_cast<std::uint32_t>(records.size()), system.sample_rate_text);
    // A trial device goes on the list that unwire() walks and is only put on the chip. A final
    // device also takes the unit's role and is not listed, so unwire() leaves it in place.
    if (trial) {
      trial_devices.push_back(delay);
      device_chip_set(*delay, &dsp);
    } else {
      device_role_chip_set(*delay, unit, &dsp);
    }
    system.device_ti_create(*delay);
    const auto inputs = audio_ports(*delay, port_type_sink);
    const auto outputs = audio_ports(*delay, port_type_source);
    for (std::size_t i = 0; i < records.size(); ++i) {
      // The delay input joins the bus's receive connection, and one new connection carries the
      // delayed signal to all sinks of that channel. Renewal comes after the ports have moved, so
      // it works on the new set of ports.
      inputs.at(i)->connection_set(records[i].connection);
      renew(system, records[i].connection);
      connection_t* fed = system.connection_create();
      outputs.at(i)->connection_set(fed);
      for (port_t* port : records[i].ports) port->connection_set(fed);
      system.connection_ti_renew(*fed);
      // In the final form the delay input takes over as the bus's receiver for the channel. If the
      // old sinks stayed in port_channel, vorn_system_ci_t::place() would later connect them
      // straight to the bus, past the delay. A trial leaves the table alone so that the next run
      // finds the same sinks.
      if (!trial) {
        bus->port_channel[inputs[i]] = records[i].channel;
        for (port_t* port : records[i].ports) bus->port_channel.erase(port);
      }
    }
  }
  return static_cast<std::uint32_t>(channel_ports.size());
}

// Undoes wire() in its trial form: the connections made for the delay outputs are deleted, the bus
// connections are kept and only lose the delay inputs, then the devices go. A second call finds an
// empty list and does nothing.
void dsp_klor_rx_wirer_t::unwire() {
  for (device_t* device : trial_devices) {
    for (port_t* port : audio_ports(*device, port_type_source))
      if (port->connection) system.connection_delete(*port->connection);
    for (port_t* port : audio_ports(*device, port_type_sink)) {
      // The pointer is saved first because the port no longer holds it after letting go, and the
      // bus connection must be renewed without this port.
      connection_t* connection = port->connection;
      port->connection_set(nullptr);
      renew(system, connection);
    }
    device_chip_set(*device, nullptr);
    system.device_delete(*device);
  }
  trial_devices.clear();
}

// Collects the chip's sending ports in two parallel lists, port i sending on channel i of the
// other list. What remains of the unit's channels is free for other chips: with channels 0 to 7
// and ports on 2 and 5, free_channels ends as 0, 1, 3, 4, 6, 7.
dsp_klor_tx_wirer_t::dsp_klor_tx_wirer_t(vorn_system_ci_t& system, vorn_t& unit, dsp_t& dsp,
                                         const std::vector<device_t*>& devices)
    : system(system),
      unit(unit),
      dsp(dsp),
      chip_index(dsp.index - 1),
      devices(devices),
      bus(system.unit_bus_find(unit)),
      node(node_find(bus, unit)) {
  if (!bus || !node) return;
  free_channels.assign(node->channels.begin(), node->channels.end());
  for (const device_t* device : devices)
    for (port_t* port : device->ports) {
      if (port->domain != "vorn_dsp_audio" || port->type != "source") continue;
      auto found = bus->port_channel.find(port);
      if (found == bus->port_channel.end()) continue;
      source_ports.push_back(port);
      source_channels.push_back(found->second);
      free_channels.remove(found->second);
    }
}

// Keeps the trial and final paths alike except for ownership: only trial devices are listed for
// unwire(), and only final ones take the unit's role.
void dsp_klor_tx_wirer_t::place(device_t& device, bool trial) {
  if (trial) {
    trial_devices.push_back(&device);
    device_chip_set(device, &dsp);
  } else {
    device_role_chip_set(device, unit, &dsp);
  }
  system.device_ti_create(device);
}

// Copies each source signal through a local transfer device, then feeds the copies onward. The
// first two chips drive the bus through a delay and send to each other over MLOR; later chips have
// no bus ports of their own here and send over MLOR to both of them. Returns the number of sending
// ports, or 0 without a bus, node or source.
std::uint32_t dsp_klor_tx_wirer_t::wire(bool trial) {
  const std::size_t n = source_ports.size();
  if (!bus || !node || n == 0) return 0;
  const auto channels = static_cast<std::uint32_t>(n);
  const std::string& rate = system.sample_rate_text;

  std::vector<connection_t*> sources;
  // This runs before any device is created, so a source without a connection throws with nothing
  // yet to undo.
  for (port_t* port : source_ports) {
    if (!port->connection) throw exception_t("KLOR source port %s has no connection", port->path_get().c_str());
    reuse(port->connection);
    sources.push_back(port->connection);
  }
  device_t* local = system.transfer_local_create(channels, rate);
  place(*local, trial);
  const auto local_in = audio_ports(*local, port_type_sink);
  const auto local_out = audio_ports(*local, port_type_source);
  std::vector<connection_t*> copies;
  for (std::size_t i = 0; i < n; ++i) {
    local_in.at(i)->connection_set(sources[i]);
    system.connection_ti_renew(*sources[i]);
    connection_t* copy = system.connection_create();
    connection_chip_set(*copy, &dsp);
    // Recorded in both modes: unwire() deletes these after a trial, and connections_ready() goes
    // through them after a final run.
    created_connections.push_back(copy);
    local_out.at(i)->connection_set(copy);
    copies.push_back(copy);
  }

  auto send_to = [&](bool toward_a) {
    device_t* send = system.mlor_send_create(channels, rate);
    place(*send, trial);
    // Only the final run remembers its send devices, since offchip_wire() on the first two chips
    // looks them up to attach their links.
    if (!trial) (toward_a ? mlor_send_a : mlor_send_b) = send;
    const auto inputs = audio_ports(*send, port_type_sink);
    for (std::size_t i = 0; i < n; ++i) inputs.at(i)->connection_set(copies[i]);
  };

  if (chip_index >= 2) {
    send_to(true);
    send_to(false);
  } else {
    device_t* delay = system.delay_vector_create(channels, rate);
    place(*delay, trial);
    const auto delay_in = audio_ports(*delay, port_type_sink);
    const auto delay_out = audio_ports(*delay, port_type_source);
    for (std::size_t i = 0; i < n; ++i) {
      delay_in.at(i)->connection_set(copies[i]);
      // Delay ports go by position but the bus port goes by channel: with source_channels 2 and 5,
      // delay output 1 drives the chip's bus port for channel 5.
      port_t* transmit = channel_port(node->send_inputs, static_cast<std::size_t>(chip_index), source_channels[i], unit);
      if (!transmit) {
        error_report(format("Missing KLOR tx chan %d for source port %s on %s", static_cast<int>(i),
                            source_ports[i]->path_get().c_str(), dsp.dsp_ci ? dsp.dsp_ci->path_get().c_str() : ""),
                     report_subjects_t(*source_ports[i]->device));
        throw exception_t("Compile aborted due to above error");
      }
      connection_t* bus_connection = transmit->connection;
      if (!bus_connection) throw exception_t("KLOR transmit port %s has no connection", transmit->path_get().c_str());
      reuse(bus_connection);
      delay_out.at(i)->connection_set(bus_connection);
      system.connection_ti_renew(*bus_connection);
    }
    // Chip index 1 sends toward a and index 0 toward b, so neither sends to itself.
    send_to(chip_index == 1);
  }
  // The copies are renewed last, when the send devices and any delay are all attached as
  // listeners.
  for (connection_t* copy : copies) system.connection_ti_renew(*copy);
  // vorn_system_ci_t::place() reads these lists to map channels onto the unit's own list, so a
  // trial must not write them. The order kept here is the order in which channels are handed out
  // there.
  if (!trial) node->dsp_channels.at(static_cast<std::size_t>(chip_index)) = source_channels;
  return channels;
}

// For a trial, stands in for the MLOR receivers that would bring in the channels other chips send.
// The free channels are split over the unit's other chips, one receiver per chunk. All devices
// made here are trial devices, so unwire() removes them.
void dsp_klor_tx_wirer_t::offchip_model() {
  if (!bus || !node || chip_index >= 2) return;
  // Holds only if each source port took one distinct channel out of the unit's list. With 8
  // channels and two ports both on channel 3, 7 remain free where 6 are expected, and the check
  // fails.
  verify(free_channels.size() == node->channels.size() - source_ports.size(), "xchans_offchip size is wrong");
  // A unit of one chip has no other chip to hear from.
  const auto others = static_cast<std::size_t>(std::max<std::int32_t>(static_cast<std::int32_t>(unit.dsps.size()), 1) - 1);
  if (others == 0 || free_channels.empty()) return;
  auto next = free_channels.begin();
  for (std::size_t size : chunk_sizes(free_channels.size(), others)) {
    device_t* receive = system.mlor_receive_create(static_cast<std::uint32_t>(size), system.sample_rate_text);
    trial_devices.push_back(receive);
    device_chip_set(*receive, &dsp);
    system.device_ti_create(*receive);
    std::vector<port_t*> outputs;
    receive->ports_get(outputs, port_domain_audio, port_type_source, false);
    for (port_t* output : outputs) {
      // The iterator runs on across the chunks, so each receiver continues where the last one
      // stopped. The chunks' outputs together must not outnumber the free channels.
      port_t* transmit = channel_port(node->send_inputs, static_cast<std::size_t>(chip_index), *next++, unit);
      verify(transmit && transmit->connection, "bad xport_offchip");
      reuse(transmit->connection);
      output->connection_set(transmit->connection);
      system.connection_ti_renew(*transmit->connection);
    }
  }
}

// Builds the final MLOR receivers on one of the first two chips, one for each other chip that
// sends. Each other wirer must have finished wire(false) first, because that is where its send
// devices are recorded. Null entries, this wirer and chips without sources are skipped.
void dsp_klor_tx_wirer_t::offchip_wire(const klor_tx_wirer_delvec_t& wirers) {
  if (!bus || !node || chip_index >= 2) return;
  for (const auto& other : wirers) {
    if (!other || other.get() == this || other->source_ports.empty()) continue;
    const auto m = static_cast<std::uint32_t>(other->source_ports.size());
    device_t* receive = system.mlor_receive_create(m, system.sample_rate_text);
    device_role_chip_set(*receive, unit, &dsp);
    system.device_ti_create(*receive);
    const auto outputs = audio_ports(*receive, port_type_source);
    for (std::size_t j = 0; j < m; ++j) {
      // The channel comes from the sending chip but the table row is this chip's own, so the
      // remote signal leaves through this chip's bus port.
      port_t* transmit =
          channel_port(node->send_inputs, static_cast<std::size_t>(chip_index), other->source_channels[j], unit);
      verify(transmit && transmit->connection, "bad xport_offchip");
      reuse(transmit->connection);
      outputs.at(j)->connection_set(transmit->connection);
      system.connection_ti_renew(*transmit->connection);
    }
    connection_t* link = system.connection_create();
    created_connections.push_back(link);
    // Mirrors the choice in wire(): chip index 0 picks up the device that was sent toward a, index
    // 1 the one toward b.
    device_t* send = chip_index == 0 ? other->mlor_send_a : other->mlor_send_b;
    verify(send, "offchip_wire: no MLOR send device toward " + dsp.letter);
    port_t* send_port = send->port_find(port_domain_mlor, port_type_source);
    port_t* receive_port = receive->port_find(port_domain_mlor, port_type_sink);
    verify(send_port && receive_port, "offchip_wire: MLOR device without its MLOR port");
    send_port->connection_set(link);
    receive_port->connection_set(link);
  }
}

// Meant to run after wiring, since a connection is judged by its driver. Those without a driver or
// driven from another domain are passed over.
void dsp_klor_tx_wirer_t::connections_ready() {
  if (!bus || !node) return;
  for (connection_t* connection : created_connections)
    if (connection->driver && connection->driver->domain == "vorn_dsp_audio") system.connection_ti_create(*connection);
}

// Takes the trial apart in dependency order: audio ports let go, devices are deleted, then the
// connections between them. The renewals come last so that the surviving connections no longer
// count any trial port.
void dsp_klor_tx_wirer_t::unwire() {
  if (!bus || !node) return;
  for (device_t* device : trial_devices) {
    for (port_t* port : device->ports)
      if (port->domain == "vorn_dsp_audio" && port->connection) port->connection_set(nullptr);
    device_chip_set(*device, nullptr);
    system.device_delete(*device);
  }
  trial_devices.clear();
  for (connection_t* connection : created_connections) {
    connection_chip_set(*connection, nullptr);
    system.connection_delete(*connection);
  }
  created_connections.clear();
  // The source ports never left their connections; wire() only added a listener to each, so a
  // renewal is enough here.
  for (port_t* port : source_ports) renew(system, port->connection);
  if (chip_index < 2)
    for (std::int32_t channel : node->channels) {
      // Walks all channels of the unit, not just this chip's, because offchip_model() also
      // attached receivers to the free ones.
      port_t* transmit = channel_port(node->send_inputs, static_cast<std::size_t>(chip_index), channel, unit);
      if (transmit) renew(system, transmit->connection);
    }
}

}  // namespace ox::pdd
