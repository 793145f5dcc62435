/*
 * Keeps, for the units on a KLOR bus, tables of the ports and transfers that use its channels, and
 * takes pointers to a given device or connection out again. The channel count set by channels_size
 * is the width of the port tables, including those node_table_get makes later on demand.
 */
#include "ox/pdd/bus_ring.h"

#include "ox/exception.h"
#include "ox/pdd/model.h"

namespace ox::pdd {

klor_bus_t::klor_bus_t(device_t* klor, const std::string& name, const unit_set_t& units)
    : klor(klor), name(name), nodes(units.begin(), units.end()) {
  for (vorn_t* unit : nodes) unit->owner->klor_bus = this;
}

namespace {

void table_size(klor_node_t& table, std::size_t size) {
  table.send_inputs.assign(2, std::vector<port_t*>(size, nullptr));
  table.receive_outputs.assign(6, std::vector<port_t*>(size, nullptr));
  table.dsp_channels.assign(6, {});
  table.transfers.assign(6, {});
}

void port_tables_forget(std::vector<std::vector<port_t*>>& tables, const device_t& device) {
  for (auto& ports : tables)
    for (port_t*& port : ports)
      if (port && port->device == &device) port = nullptr;
}

}  // namespace

void klor_bus_t::channels_size(std::int32_t n) {
  if (n < 0) throw exception_t("KLOR channel count %d is negative", n);
  channel_node.assign(static_cast<std::size_t>(n), nullptr);
  // Sizing assigns fresh contents, so ports and transfers already entered in these tables are
  // lost; it has to come before they are filled.
  for (vorn_t* unit : nodes) table_size(node_tables[unit], channel_node.size());
}

klor_node_t& klor_bus_t::node_table_get(vorn_t* unit) {
  auto [found, added] = node_tables.try_emplace(unit);
  if (added) table_size(found->second, channel_node.size());
  return found->second;
}

void klor_bus_t::device_forget(const device_t& device) {
  if (klor == &device) klor = nullptr;
  // The key port is read to find its device, so this must run while the device's ports still
  // exist.
  std::erase_if(port_channel, [&](const auto& entry) { return entry.first->device == &device; });
  for (auto& [unit, table] : node_tables) {
    port_tables_forget(table.send_inputs, device);
    port_tables_forget(table.receive_outputs, device);
    for (auto& transfers : table.transfers) {
      for (klor_transfer_t& transfer : transfers)
        for (device_t** held :
             {&transfer.klor_sender, &transfer.ext_receiver, &transfer.mlor_sender, &transfer.link_receiver})
          if (*held == &device) *held = nullptr;
      // A transfer that still names one device stays, with null for the ends that went; it is
      // dropped once all four are null.
      std::erase_if(transfers, [](const klor_transfer_t& t) {
        return !t.klor_sender && !t.ext_receiver && !t.mlor_sender && !t.link_receiver;
      });
    }
  }
}

void klor_bus_t::connection_forget(const connection_t& connection) {
  std::erase(probe_connections, &connection);
}

}  // namespace ox::pdd
