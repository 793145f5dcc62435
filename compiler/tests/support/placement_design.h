// Mini designs (mini_design.h) ready for the placement stage, and what the tests read of them.
#pragma once

#include <iostream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "ox/pdd/placement.h"
#include "ox/pte/descriptors.h"
#include "support/mini_design.h"
#include "support/recording_code_generator.h"

namespace pdd_test {

// Standard output captured for the life of the object.
class stdout_capture_t {
 public:
  stdout_capture_t() : previous_(std::cout.rdbuf(text_.rdbuf())) {}
  ~stdout_capture_t() { std::cout.rdbuf(previous_); }
  std::string text() const { return text_.str(); }

 private:
  std::ostringstream text_;
  std::streambuf* previous_;
};

// A mini design ready for the placement stage: code generator made, an object for every chip
// and device, every device at 48 kHz. Budgets: 1000 cycles per vector, 10000 per frame.
class placement_system_t : public mini_system_t {
 public:
  explicit placement_system_t(const std::string& text)
      : mini_system_t((descriptors_reset(), text)), record(std::make_shared<code_generator_record_t>()) {
    system.code_generator = recording_factory(record)(ox::pdd::properties_t(), nullptr);
    system.sample_rate = 48000;
    system.vector_size = 8;
    system.cycles_per_brick = 1000;
    system.cycles_per_frame = 10000;
    system.preassignment_check();
    for (const auto& [role, unit] : system.roles_get())
      for (ox::pdd::dsp_t* chip : unit->unit->dsps) system.code_generator->dsp_ti_create(*chip);
    for (const auto& device : system.devices) {
      device->xproperty_set("device_sample_rate", device->device->value_get("rate", "48000"), "frequency");
      system.code_generator->device_ti_create(*device->device);
    }
  }
  ~placement_system_t() { ox::pte::descriptor_registry().reset(); }

  // Signal cycles of a device type's devices ("gain_D1").
  void cost(const std::string& device, std::uint32_t signal) { record->cycles[device].counters = {signal, 0, 0, 0, 0, 0}; }

  // "A1=A A2=B ..." for the "vorn_dsp" devices of the design, in design order.
  std::string chips() const {
    std::string out;
    for (const auto& record : system.devices) {
      const ox::pdd::device_t& d = *record->device;
      if (d.generated || d.family != "vorn_dsp") continue;
      out += (out.empty() ? "" : " ") + d.ruid + "=" + (d.dsp ? d.dsp->letter : "-");
    }
    return out;
  }

  // Device counts of the trial notes, in order.
  std::vector<int> trial_sizes() const {
    std::vector<int> out;
    for (const std::string& message : messages()) {
      const auto at = message.find("Place trial: ");
      if (at == std::string::npos) continue;
      const auto comma = message.find(", ", at);
      out.push_back(std::stoi(message.substr(comma + 2)));
    }
    return out;
  }

  std::size_t generated(const std::string& type) const {
    std::size_t n = 0;
    for (const auto& record : system.devices) n += record->device->generated && record->device->type == type;
    return n;
  }

  std::vector<std::string> matching(const std::string& part) const {
    std::vector<std::string> out;
    for (const std::string& m : messages())
      if (m.find(part) != std::string::npos) out.push_back(m);
    return out;
  }

  std::shared_ptr<code_generator_record_t> record;

 private:
  static void descriptors_reset() {
    ox::pte::descriptor_registry().reset();
    ox::pte::descriptors_register();
  }
};

}  // namespace pdd_test
