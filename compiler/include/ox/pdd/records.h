// Records that tie each model object to its design node and own it. Constructing a record reads
// the object from its node; a malformed node throws ox::exception_t (or _com_error from the DOM).
#pragma once

#include <cstdint>
#include <list>
#include <map>
#include <memory>
#include <string>

#include "ox/pdd/code_generator.h"
#include "ox/pdd/model.h"
#include "ox/pdd/xnode.h"
#include "ox/pte/cycles.h"

namespace ox::pdd {

class error_reporter_if;

class port_ci_t {
 public:
  port_ci_t(IXMLDOMNode* node, device_t* owner);

  std::string path_get(bool name_alone = false) const { return port->path_get(name_alone); }

  IXMLDOMNodePtr node;
  std::unique_ptr<port_t> port;
};

class control_ci_t : public xnode_t {
 public:
  control_ci_t(IXMLDOMNode* node, device_t* owner);
  virtual ~control_ci_t() = default;

  std::string path_get() const { return control->path_get(); }

  std::unique_ptr<control_t> control;
};

class device_ci_t : public xnode_t {
 public:
  // code_generator: the address of the system's code generator slot, or null.
  device_ci_t(IXMLDOMNode* node, const code_generator_slot_t* code_generator);
  virtual ~device_ci_t();
  device_ci_t(const device_ci_t&) = delete;
  device_ci_t& operator=(const device_ci_t&) = delete;

  std::string path_get(bool name_alone = false) const { return device->path_get(name_alone); }

  using xnode_t::xproperty_set;
  // Sets a property of the device in memory and in its node.
  void xproperty_set(const std::string& name, const std::string& value, const std::string& type,
                     const std::optional<std::string>& label = std::nullopt) {
    xnode_t::xproperty_set(*device, name, value, type, label);
  }

  // Reads a port from its element and appends it to the device; a ruid the device already has
  // throws. The element need not be in the design.
  port_ci_t& port_create(IXMLDOMNode* port_node);

  // The device's cost and its bytes per memory region, as the resource report measured them.
  const pte::cycles_t& cycles_get() const { return cycles; }
  pte::cycles_t& cycles_get() { return cycles; }
  const std::map<std::string, std::uint32_t>& memory_usage_get() const { return memory_usage; }

  // Reports the device when it alone would fill a DSP's cycles (cycles per brick and per frame)
  // or one of its memory regions (dsp_memory.cpp).
  void size_check(double cycles_per_brick, double cycles_per_frame);

  pte::cycles_t cycles;
  std::map<std::string, std::uint32_t> memory_usage;

  // Destroyed in reverse: the device first, then the control and port records, then the node.
  std::list<std::unique_ptr<port_ci_t>> port_cis;
  std::list<std::unique_ptr<control_ci_t>> control_cis;
  const code_generator_slot_t* code_generator;
  std::unique_ptr<device_t> device;

 private:
  void read();
};

class connection_ci_t : public xnode_t {
 public:
  connection_ci_t(IXMLDOMNode* node, const code_generator_slot_t* code_generator);
  virtual ~connection_ci_t();
  connection_ci_t(const connection_ci_t&) = delete;
  connection_ci_t& operator=(const connection_ci_t&) = delete;

  std::string path_get() const { return connection->path_get(); }

  using xnode_t::xproperty_set;
  void xproperty_set(const std::string& name, const std::string& value, const std::string& type,
                     const std::optional<std::string>& label = std::nullopt) {
    xnode_t::xproperty_set(*connection, name, value, type, label);
  }

  // Derives the connection's vector size from the rate of its first port's device and writes
  // it as the property "vector_size". Returns true, writing nothing, when the rate gives no
  // allowed vector size (4, 6, 8, 12, 16, 24 or 32) or the system rate is not positive; the
  // error goes to reporter when one is given.
  bool vector_size_compute(double system_sample_rate, std::int32_t system_vector_size,
                           error_reporter_if* reporter);

  const code_generator_slot_t* code_generator;
  std::unique_ptr<connection_t> connection;
};

}  // namespace ox::pdd
