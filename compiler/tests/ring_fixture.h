// Placed mini designs for the MLOR bundle and ring information tests: every device that names a
// "role" and a "chip" is assigned to that unit and chip, and transfer records are written as text.
//
//   "T1>R2,R3; R2:F2>R4"   a head whose transmitter T1 feeds R2 and R3, and a relay F2 reached
//                          through R2 that feeds R4; "~" stands for a missing receiver.
#pragma once

#include <sstream>
#include <string>

#include "ox/pdd/assignment.h"
#include "ox/pdd/mlor_bundle.h"
#include "support/mini_design.h"

namespace pdd_test {

class placed_system_t : public mini_system_t {
 public:
  explicit placed_system_t(const std::string& text) : mini_system_t(text) {
    for (const auto& record : system.devices) {
      ox::pdd::device_t& device = *record->device;
      const std::string role = device.value_get("role", ""), chip = device.value_get("chip", "");
      ox::pdd::vorn_ci_t* unit = system.role_find(role);
      if (!unit || chip.empty()) continue;
      ox::pdd::device_ci_role_chip_set(*record, *unit, unit->unit->dsps.at(chip[0] - 'A'));
    }
  }

  ox::pdd::klor_tx_record_list_t records(const std::string& text) {
    ox::pdd::klor_tx_record_list_t out;
    std::istringstream statements(text);
    for (std::string statement; std::getline(statements, statement, ';');) {
      statement.erase(0, statement.find_first_not_of(' '));
      if (statement.empty()) continue;
      ox::pdd::klor_tx_record_t& record = out.emplace_back();
      const auto colon = statement.find(':'), arrow = statement.find('>');
      std::size_t start = 0;
      if (colon != std::string::npos) {
        record.ring_source = &device(statement.substr(0, colon));
        start = colon + 1;
      }
      record.transmitter = &device(statement.substr(start, arrow - start));
      std::istringstream receivers(statement.substr(arrow + 1));
      for (std::string name; std::getline(receivers, name, ',');)
        record.receivers.push_back(name == "~" ? nullptr : &device(name));
    }
    return out;
  }

  // A transmission as "T1: R2(F2 . . .) R4(. M X D)": each entry's relay, MLOR send device, its
  // far side and delay device, "." where absent.
  static std::string text_of(const ox::pdd::mlor_transmission_t& transmission) {
    const auto name = [](const ox::pdd::device_t* d) { return d ? d->ruid : std::string("."); };
    std::string out = name(transmission.transmitter) + ":";
    for (const auto& e : transmission.receivers)
      out += " " + name(e.receiver_link_port) + "(" + name(e.transmitter_link_port) + " " +
             name(e.transmitter_external_port) + " " + name(e.receiver_external_port) + " " + name(e.delay) +
             ")";
    return out;
  }
};

}  // namespace pdd_test
