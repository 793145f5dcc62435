// The design model the compiler passes work on: devices with their ports and controls, and the
// connections that join ports. Each object is owned by its record (records.h), which keeps the
// design node it was read from, and owns the code generator's object of it through its link. A port and its connection always agree: a port is in the ports
// of exactly the connection it names, and a connection's driver is one of its ports.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "ox/pdd/element_ops.h"
#include "ox/pdd/nsd.h"
#include "ox/pte/ti_link.h"

namespace ox::pdd {

class device_t;
class port_t;
class connection_t;
class control_t;
class device_ci_t;
class port_ci_t;
class connection_ci_t;
class control_ci_t;
class dsp_t;  // a DSP chip, defined by the placement

// Port type codes.
inline constexpr std::int32_t port_type_sink = 1;
inline constexpr std::int32_t port_type_source = 2;
// Port domain codes: single bits, so a set of domains is a mask.
inline constexpr std::int32_t port_domain_audio = 1;
inline constexpr std::int32_t port_domain_mlor = 2;
inline constexpr std::int32_t port_domain_klor = 4;
inline constexpr std::int32_t port_domain_all = 255;

class port_t : public nsd::port_t<device_t, connection_t> {
 public:
  explicit port_t(device_t* device) : nsd::port_t<device_t, connection_t>(device) {}

  // 1 for "sink", 2 for "source"; any other text throws.
  std::int32_t type_get() const;
  // 1, 2 or 4 for the audio, MLOR and KLOR domains; any other text throws.
  std::int32_t domain_get() const;
  // Detaches from the current connection (clearing its driver when this was it) and attaches
  // to the new one; a "source" port becomes the new connection's driver.
  void connection_set(connection_t* new_connection);

  // The device path (or name alone), "/" and the ruid.
  std::string path_get(bool name_alone = false) const;

  port_ci_t* port_ci = nullptr;
  pte::ti_link_T<pte::port_ti_t> port_ti;  // the code generator's object, made with the device's
  bool flow_break = false;  // this sink's input is not a signal dependency
  std::int32_t index = -1;  // -1: none
};

class connection_t : public nsd::connection_t<port_t> {
 public:
  // (driver, port) for every attached port other than the driver; empty without a driver.
  std::vector<std::pair<port_t*, port_t*>> edges_get() const;
  std::vector<port_t*> driven_ports_get() const;
  // Leaves every attached port unattached and the connection without ports or driver.
  void detach_all();
  void port_add(port_t* port);
  void port_remove(port_t* port);

  // The ruid, behind the DSP's path once placed.
  std::string path_get() const;

  connection_ci_t* connection_ci = nullptr;
  pte::ti_link_T<pte::connection_ti_t> connection_ti;
  bool unwired = false;  // made by the loader for a port that names no connection
  dsp_t* dsp = nullptr;
};

class control_t : public nsd::control_t<device_t> {
 public:
  explicit control_t(device_t* device) : nsd::control_t<device_t>(device) {}

  std::string path_get() const;

  control_ci_t* control_ci = nullptr;
  pte::ti_link_T<pte::control_ti_t> control_ti;  // made with the device's
};

class device_t : public nsd::device_t<control_t, port_t> {
 public:
  // Bit 1: a source is wired; bit 2: a sink that is a signal dependency is wired. Connections
  // the loader made for unwired ports do not count.
  std::int32_t wired_sides_get() const;
  // The "chip" property, empty when absent.
  std::string chip_get() const;
  // 0 for chip "a" or "A", 1 for "b"...; -1 when there is no chip or it does not start with a
  // letter at or above "a" once lower-cased.
  std::int32_t chip_index_get() const;

  // Append the matching ports in port order; with sorted, the whole vector is sorted by port
  // index, stably, so ports of one index keep their order.
  void ports_get(std::vector<port_t*>& out, std::int32_t domain, std::int32_t type, bool sorted) const;
  void type_ports_get(std::vector<port_t*>& out, std::int32_t type, bool sorted) const;
  void domain_ports_get(std::vector<port_t*>& out, std::int32_t domain, bool sorted) const;
  port_t* port_find(std::int32_t domain, std::int32_t type) const;
  port_t* type_port_find(std::int32_t type) const;

  device_type_identifier_t type_identifier_get() const { return {family, type}; }
  device_ci_t* device_ci_get() const { return device_ci; }
  const std::vector<port_t*>& port_range_get() const { return ports; }

  // The name; behind the DSP's path once placed, unless name_alone.
  std::string path_get(bool name_alone = false) const;

  device_ci_t* device_ci = nullptr;
  // Its ports and controls must outlive it: dropping it drops their objects too.
  pte::ti_link_T<pte::device_ti_t> device_ti;
  bool generated = false;
  bool role_preassigned = false;
  bool chip_preassigned = false;
  std::string name;  // type "_" ruid
  dsp_t* dsp = nullptr;
};

// Orders ports by index; a port without index (-1) throws "port has bad index".
bool port_index_less(const port_t* a, const port_t* b);

}  // namespace ox::pdd
