// The placement stage: units for every device, every unit placed and committed, the audio
// connections checked against their drivers' chips, and the KLOR channels each unit's chips send
// mapped onto the unit's own channel list.
#include <algorithm>
#include <set>

#include "ox/exception.h"
#include "ox/pdd/assignment.h"
#include "ox/pdd/convert.h"
#include "ox/pdd/placement.h"
#include "ox/pdd/system.h"
#include "ox/pdd/verify.h"
#include "ox/text.h"

namespace ox::pdd {

namespace {

// Gives null for a device whose role was not preassigned, whatever its role value says. The
// callers rely on this to tell pinned devices from those that may follow their neighbours.
vorn_ci_t* role_unit(const vorn_system_ci_t& system, const device_t& device) {
  return device.role_preassigned ? system.role_find(device.value_get("role", "")) : nullptr;
}

port_t* plan_port(const std::vector<std::vector<port_t*>>& table, std::size_t chip, std::int32_t channel,
                  const vorn_t& unit) {
  // An entry within range can be null, which the callers check before use.
  if (chip >= table.size() || channel < 0 || static_cast<std::size_t>(channel) >= table[chip].size())
    throw exception_t("KLOR channel %d of '%s' is outside its bus tables", channel, unit.name.c_str());
  return table[chip][static_cast<std::size_t>(channel)];
}

// The map ends at the highest channel sent on the bus. If that is 5 it has six entries, and
// channel 6 throws instead of reading past the end.
std::int32_t mapped(const std::vector<std::int32_t>& map, std::int32_t channel, const vorn_t& unit) {
  if (channel < 0 || static_cast<std::size_t>(channel) >= map.size())
    throw exception_t("KLOR channel %d of '%s' is not a channel its chips send", channel, unit.name.c_str());
  return map[static_cast<std::size_t>(channel)];
}

}  // namespace

void vorn_system_ci_t::roles_assign() {
  for (const auto& record : devices)
    if (vorn_ci_t* unit = role_unit(*this, *record->device)) device_role_set(*record, *unit);
}

// Devices joined by audio or MLOR wiring must share a unit. In each connected part the first
// device with a preassigned role decides, the ones without take its unit, and a later device
// pinned to another unit is reported along with the first.
void vorn_system_ci_t::roles_propagate() {
  if (roles.empty()) return;
  vorn_ci_t* fallback = roles.begin()->second.get();
  std::list<std::vector<device_t*>> parts;
  dsp_components_get(parts, port_domain_audio | port_domain_mlor);
  for (const std::vector<device_t*>& part : parts) {
    vorn_ci_t* unit = nullptr;
    const device_t* first = nullptr;
    for (const device_t* device : part) {
      vorn_ci_t* own = role_unit(*this, *device);
      if (!own) continue;
      if (!first) {
        first = device;
        unit = own;
      } else if (own != unit) {
        report_subjects_t subjects(*device);
        subjects.device_add(*first);
        error_report(format("Wiring between %ss - use KLOR instead (%s/properties/%s='%s' is wired to "
                            "%s/properties/%s='%s')",
                            target_name.c_str(), first->path_get().c_str(), target_name.c_str(),
                            first->value_get("role", "").c_str(), device->path_get().c_str(), target_name.c_str(),
                            device->value_get("role", "").c_str()),
                     subjects);
      }
    }
    // A part in which no device is pinned goes to the first unit in roles.
    if (!unit) unit = fallback;
    for (device_t* device : part)
      if (!role_unit(*this, *device)) device_role_set(*device->device_ci, *unit);
  }
}

void vorn_system_ci_t::units_place() {
  auto option = [&](const char* name, const char* fallback) {
    return system_properties ? system_properties->value_get(name, fallback) : std::string(fallback);
  };
  const bool autoplace = option("autoplace", "1") == "1";
  debug_level = from_string_int(option("compile_debug", "0"), 0);
  // Set before any placer runs, because the KLOR wirers pass this text to the devices they create.
  sample_rate_text = option("sample_rate", "48000");
  for (const auto& [role, unit] : roles) {
    vorn_placer_t placer(*unit, *this, autoplace, debug_level);
    placer.place();
  }
}

// The order matters: preassigned roles come before propagation, units are placed only when their
// devices are known, and the checks and channel mapping read the chips and dsp_channels that
// placement leaves behind.
void vorn_system_ci_t::place() {
  roles_assign();
  roles_propagate();
  units_place();

  for (const auto& record : connections) {
    const connection_t& connection = *record->connection;
    if (connection.ports.empty()) throw exception_t("vorn_system_ci_t::place: connection has no ports");
    // The first port speaks for the whole connection: its domain decides whether the check
    // applies, and its device's chip is the one the connection must be on.
    const port_t* first = connection.ports.front();
    if (first->domain != "vorn_dsp_audio") continue;
    const device_t& device = *first->device;
    // A driverless chip assignment cannot be compared, so it ends the compile by exception, while
    // a mismatch below is reported and the loop goes on to the next connection.
    if (!device.dsp) {
      error_report(format("missing dsp assignment (%s)", device.name.c_str()), report_subjects_t(device));
      throw exception_t("compile failed for above reason");
    }
    if (connection.dsp != device.dsp)
      error_report("Connection misassigned: " + connection.path_get() + " " + device.path_get(),
                   report_subjects_t(device));
  }

  // Ports in design order, so the receive side is rewired the same way in every run.
  std::map<const port_t*, std::size_t> port_order;
  // The size is read before the insertion, so ports are numbered 0, 1, 2 and so on without gaps.
  for (const auto& record : devices)
    for (const port_t* port : record->device->ports) port_order.emplace(port, port_order.size());

  for (const auto& bus : bus_list) {
    // Translates a channel as the chips send it into one from the unit's list, in sending order.
    // With node.channels 8, 9, 10 and chips sending {10} and {8}, channel 10 maps to 8 and channel
    // 8 to 9.
    std::vector<std::int32_t> map;
    std::set<std::int32_t> sent;
    for (auto& [unit, node] : bus->node_tables) {
      std::size_t i = 0;
      for (const std::vector<std::int32_t>& chip_channels : node.dsp_channels)
        for (std::int32_t v : chip_channels) {
          verify(i < node.channels.size(), "DSPs used too many VORN KLOR source channels");
          if (v < 0) throw exception_t("KLOR channel %d of '%s' is no channel", v, unit->name.c_str());
          // The set spans all units on the bus. A second sender would overwrite the first one's
          // map entry and redirect its receivers.
          if (!sent.insert(v).second)
            throw exception_t("KLOR channel %d of '%s' is sent twice on %s", v, unit->name.c_str(), bus->name.c_str());
          if (map.size() <= static_cast<std::size_t>(v)) map.resize(static_cast<std::size_t>(v) + 1, 0);
          map[static_cast<std::size_t>(v)] = node.channels[i++];
        }
    }
    for (auto& [unit, node] : bus->node_tables)
      for (std::size_t t = 0; t < 2 && t < node.send_inputs.size(); ++t) {
        // Drivers and targets are gathered before anything moves, because both come from the same
        // set of connections. If 8 maps to 9 and 9 to 8, moving the first driver at once would
        // change what is found as the driver of channel 9.
        std::vector<std::pair<port_t*, connection_t*>> moves;
        for (std::int32_t w : node.channels) {
          port_t* from = plan_port(node.send_inputs, t, w, *unit);
          port_t* to = plan_port(node.send_inputs, t, mapped(map, w, *unit), *unit);
          // A channel with no driver on this chip has nothing to move, and one without a target
          // connection keeps its driver where it is.
          if (!from || !to || !from->connection || !from->connection->driver || !to->connection) continue;
          moves.emplace_back(from->connection->driver, to->connection);
        }
        for (auto& [driver, connection] : moves) driver->connection_set(connection);
      }
    std::vector<std::pair<port_t*, std::int32_t>> sinks;
    // Where the receive wirer has done its final run, these sinks are the delay inputs it entered,
    // not the sinks that were wired to the channel at first.
    for (const auto& [port, channel] : bus->port_channel)
      if (port->type_get() == port_type_sink) sinks.emplace_back(port, channel);
    std::sort(sinks.begin(), sinks.end(), [&](const auto& a, const auto& b) {
      auto pa = port_order.find(a.first), pb = port_order.find(b.first);
      // Ports missing from the order all get the same key, one past the last number, so they sort
      // to the end and their paths settle the order among them.
      const std::size_t ka = pa == port_order.end() ? port_order.size() : pa->second;
      const std::size_t kb = pb == port_order.end() ? port_order.size() : pb->second;
      return ka != kb ? ka < kb : a.first->path_get() < b.first->path_get();
    });
    for (auto& [port, channel] : sinks) {
      const dsp_t* dsp = port->device->dsp;
      if (!dsp || !dsp->unit) throw exception_t("KLOR receiver %s is on no chip", port->path_get().c_str());
      klor_node_t& node = bus->node_table_get(dsp->unit);
      // The table belongs to the receiver's unit and chip, but the map was filled by the senders,
      // which is why it must be complete for all units before this loop starts.
      port_t* receive = plan_port(node.receive_outputs, static_cast<std::size_t>(dsp->index - 1),
                                  mapped(map, channel, *dsp->unit), *dsp->unit);
      if (receive && receive->connection) port->connection_set(receive->connection);
    }
  }
}

}  // namespace ox::pdd
