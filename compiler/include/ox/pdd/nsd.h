// Generic device, port, connection and control shapes. The compiler's model (ox::pdd) instantiates
// them with its own types; the pointers between them never own.
#pragma once

#include <string>
#include <vector>

#include "ox/pdd/properties.h"

namespace ox::nsd {

template <class control_type, class port_type>
class device_t : public ox::pdd::properties_t {
 public:
  std::string ruid;
  std::string family;
  std::string type;
  std::vector<port_type*> ports;        // document order
  std::vector<control_type*> controls;  // document order
};

template <class device_type, class connection_type>
class port_t : public ox::pdd::properties_t {
 public:
  explicit port_t(device_type* device) : device(device) {}

  std::string domain;
  std::string type;  // "sink" or "source"
  std::string ruid;
  std::string label;
  connection_type* connection = nullptr;
  device_type* device;
};

template <class port_type>
class connection_t : public ox::pdd::properties_t {
 public:
  std::string ruid;
  std::vector<port_type*> ports;  // attach order
  port_type* driver = nullptr;    // null when no source is attached
};

template <class device_type>
class control_t {
 public:
  explicit control_t(device_type* device) : device(device) {}
  virtual ~control_t() = default;

  std::string ruid;
  device_type* device;
};

}  // namespace ox::nsd
