// Creating and deleting the devices and connections of a compile.
#include <algorithm>

#include "ox/exception.h"
#include "ox/pdd/assignment.h"
#include "ox/pdd/system.h"

namespace ox::pdd {

namespace {

template <class list_type, class item_type>
typename list_type::iterator record_find(list_type& records, const item_type& item) {
  return std::find_if(records.begin(), records.end(), [&](const auto& record) {
    if constexpr (std::is_same_v<item_type, device_t>)
      return record->device.get() == &item;
    else
      return record->connection.get() == &item;
  });
}

}  // namespace

connection_t* vorn_system_ci_t::connection_create() {
  connections.push_back(writer->connection_create());
  return connections.back()->connection.get();
}

void vorn_system_ci_t::connection_delete(connection_t& connection) {
  auto found = record_find(connections, connection);
  if (found == connections.end())
    throw exception_t("connection_delete: %s is not a connection of the system", connection.path_get().c_str());
  for (auto& bus : bus_list) bus->connection_forget(connection);
  connection.detach_all();
  // A placed connection leaves its chip's list, which would otherwise point at it once freed.
  connection_chip_set(connection, nullptr);
  connections.erase(found);
}

void vorn_system_ci_t::device_delete(device_t& device) {
  auto found = record_find(devices, device);
  if (found == devices.end())
    throw exception_t("device_delete: %s is not a device of the system", device.path_get().c_str());
  // Nothing may keep pointing at the device once it is freed: its connections, its chip, the
  // units that list it, the map of virtual ports, the KLOR records and the probe list.
  for (port_t* port : device.ports) {
    if (port->connection) port->connection_set(nullptr);
    virtual_port_source_map.erase(port);
  }
  std::erase_if(virtual_port_source_map,
                [&](const auto& entry) { return entry.second && entry.second->device == &device; });
  for (auto& bus : bus_list) bus->device_forget(device);
  if (ring_set)
    for (auto& ring : *ring_set) ring->device_forget(device);
  if (probe_list)
    for (probe_t& probe : *probe_list) {
      if (probe.device == &device) probe.device = nullptr;
      if (probe.router == &device) probe.router = nullptr;
    }
  device_chip_set(device, nullptr);
  for (auto& [role, unit] : roles) unit->devices.remove(found->get());
  devices.erase(found);
}

}  // namespace ox::pdd
