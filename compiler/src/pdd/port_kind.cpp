/*
 * Finds a device's port kind by searching its type text for the keys in table order; the first hit
 * decides. A type holding "receiver_link_port" gives 5, one holding no key gives port_kind_none.
 */
#include "ox/pdd/port_kind.h"

#include <array>
#include <string_view>

#include "ox/pdd/model.h"

namespace ox::pdd {

std::int32_t port_kind_get(const device_t& device) {
  // Row i holds the key of kind i + 1.
  static constexpr std::array<std::string_view, 9> keys = {
      "receiver_serial_port",      "transmitter_serial_port", "receiver_external_port",
      "transmitter_external_port", "receiver_link_port",      "transmitter_link_port",
      "forwarder_link_port",       "receiver_link_ext_port",  "receiver_link_link_port",
  };
  for (std::size_t i = 0; i < keys.size(); ++i)
    if (device.type.find(keys[i]) != std::string::npos) return static_cast<std::int32_t>(i + 1);
  return port_kind_none;
}

}  // namespace ox::pdd
