// Writes the devices and connections the compiler inserts into a design: each as a free-standing
// element of the design document's own shape, read back through the ordinary design records, so
// an inserted device has the same models as a drawn one and differs only by its generated flag.
// Devices are numbered "SD<n>..." and connections "SC<n>" from 1, per writer; a number taken by a
// call that then fails stays used.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "ox/pdd/code_generator.h"
#include "ox/pdd/records.h"
#include "plat/msxml.h"

namespace ox::pdd {

struct port_description_t {
  // -1: one port named by ruid and label as they stand; n >= 0: n ports "<ruid>_<k>" and
  // "<label>(<k>)" for k = 1..n.
  std::int32_t count;
  std::string ruid;
  std::string domain;
  std::string type;
  std::string label;
};

struct device_description_t {
  std::string type;
  std::vector<port_description_t> ports;
  std::int32_t channel_count = 0;
};

class generated_device_writer_t {
 public:
  // code_generator: the system's code generator slot, handed to every new record.
  explicit generated_device_writer_t(const code_generator_slot_t* code_generator);

  std::unique_ptr<connection_ci_t> connection_create();
  // Ports in description order; the property "channel_count".
  std::unique_ptr<device_ci_t> device_create(device_description_t description);

  // Bus send and receive devices for n audio channels.
  std::unique_ptr<device_ci_t> receiver_external_port_create(std::int32_t n);
  std::unique_ptr<device_ci_t> transmitter_external_port_create(std::int32_t n);
  std::unique_ptr<device_ci_t> transmitter_link_port_create(std::int32_t n);
  std::unique_ptr<device_ci_t> receiver_link_ext_port_create(std::int32_t n);
  std::unique_ptr<device_ci_t> receiver_link_link_port_create(std::int32_t n);

  // n inputs and n outputs, input k followed by output k with the same index.
  std::unique_ptr<device_ci_t> pass_through_create(const std::string& type, std::uint32_t n);
  std::unique_ptr<device_ci_t> transfer_local_create(std::uint32_t n) {
    return pass_through_create("transfer_local", n);
  }
  std::unique_ptr<device_ci_t> delay_vector_create(std::uint32_t n) {
    return pass_through_create("delay_vector", n);
  }

  // n inputs, m outputs, a master mute and a select and a mute per output.
  std::unique_ptr<device_ci_t> router_create(const std::string& type, std::uint32_t n, std::uint32_t m);
  std::unique_ptr<device_ci_t> router_nxm_basic_create(std::uint32_t n, std::uint32_t m) {
    return router_create("router_NxM_basic", n, m);
  }

  std::unique_ptr<device_ci_t> delay_alignment_create(std::int32_t delay_vectors);
  std::unique_ptr<device_ci_t> probe_signal_create();

  std::int32_t device_number() const { return device_number_; }
  std::int32_t connection_number() const { return connection_number_; }

 private:
  IXMLDOMElementPtr device_element_create(const std::string& ruid, const std::string& type);
  std::unique_ptr<device_ci_t> device_read(IXMLDOMElement* element);

  MSXML2::IXMLDOMDocument2Ptr document_;
  std::int32_t device_number_ = 0;
  std::int32_t connection_number_ = 0;
  const code_generator_slot_t* code_generator_;
};

}  // namespace ox::pdd
