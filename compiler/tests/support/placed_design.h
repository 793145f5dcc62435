// A mini design (mini_design.h) placed as placement would leave it: every device whose "role"
// names a unit and whose "chip" names a letter sits on that chip, and every connection on the
// chip of the device that drives it (else of its first port's device), in design order.
#pragma once

#include <string>
#include <vector>

#include "ox/pdd/assignment.h"
#include "ox/pdd/ordering.h"
#include "support/mini_design.h"

namespace pdd_test {

class placed_system_t : public mini_system_t {
 public:
  explicit placed_system_t(const std::string& text, const char* interconnect = "KLOR") : mini_system_t(text) {
    system.interconnect_name = interconnect;
    for (const auto& record : system.devices) {
      ox::pdd::device_t& device = *record->device;
      ox::pdd::vorn_ci_t* unit = system.role_find(device.value_get("role", ""));
      const std::int32_t chip = device.chip_index_get();
      if (unit && chip >= 0) ox::pdd::device_ci_role_chip_set(*record, *unit, unit->unit->dsps.at(chip));
    }
    for (const auto& record : system.connections) {
      ox::pdd::connection_t& connection = *record->connection;
      const ox::pdd::port_t* port = connection.driver;
      if (!port && !connection.ports.empty()) port = connection.ports.front();
      if (port && port->device->dsp) ox::pdd::connection_chip_set(connection, port->device->dsp);
    }
  }

  // The ordering stage; the KLOR transmit records it hands on.
  std::vector<ox::pdd::klor_tx_record_t> order() {
    std::vector<ox::pdd::klor_tx_record_t> records;
    ox::pdd::units_order(system, records);
    return records;
  }

  ox::pdd::dsp_ci_t& dsp(const std::string& role, std::size_t index) {
    return *system.role_find(role)->dsp_cis.at(index - 1);
  }

  // "A=0 B=-" for the devices named (space-separated): each one's value of the property in the
  // design document, "-" when it has none.
  std::string numbers(const std::string& ruids, const std::string& property = "execution_order") const {
    std::istringstream in(ruids);
    std::string out;
    for (std::string ruid; in >> ruid;) {
      const std::string value = document_property(ruid, property);
      out += (out.empty() ? "" : " ") + ruid + "=" + (value == "(none)" ? "-" : value);
    }
    return out;
  }

  // "C1=3 C2=0" for every placed connection, in the system's order: its "allocation_order" in
  // its design node, "-" when it has none.
  std::string allocation_orders() const {
    std::string out;
    for (const auto& record : system.connections) {
      const ox::pdd::connection_t& connection = *record->connection;
      if (!connection.dsp) continue;
      IXMLDOMNodePtr node =
          record->node->selectSingleNode("properties/property[@ruid='allocation_order']/@value");
      out += (out.empty() ? "" : " ") + connection.ruid + "=" + (node ? std::string(node->Gettext()) : "-");
    }
    return out;
  }
};

// The ruids of the devices, space-separated.
inline std::string ruids(const std::vector<ox::pdd::device_t*>& devices) {
  std::string out;
  for (const ox::pdd::device_t* device : devices) out += (out.empty() ? "" : " ") + (device ? device->ruid : "-");
  return out;
}

// "ring source > transmitter > receivers" per record, joined by " | "; "-" for none.
inline std::string records_text(const ox::pdd::klor_tx_record_list_t& records) {
  std::string out;
  for (const ox::pdd::klor_tx_record_t& record : records)
    out += (out.empty() ? "" : " | ") + ruids({record.ring_source}) + " > " + ruids({record.transmitter}) + " > " +
           (record.receivers.empty() ? "-" : ruids(record.receivers));
  return out;
}

}  // namespace pdd_test
