// Which hardware transfer path of a DSP a device stands for, found from its type text.
#pragma once

#include <cstdint>

namespace ox::pdd {

class device_t;

// Port kinds. Serial ports carry a unit's external audio, the external port (MLOR) joins the
// chips of a unit, the link ports (KLOR) join units on a ring.
inline constexpr std::int32_t port_kind_none = 0;
inline constexpr std::int32_t port_kind_receiver_serial_port = 1;
inline constexpr std::int32_t port_kind_transmitter_serial_port = 2;
inline constexpr std::int32_t port_kind_receiver_external_port = 3;
inline constexpr std::int32_t port_kind_transmitter_external_port = 4;
inline constexpr std::int32_t port_kind_receiver_link_port = 5;
inline constexpr std::int32_t port_kind_transmitter_link_port = 6;
inline constexpr std::int32_t port_kind_forwarder_link_port = 7;
inline constexpr std::int32_t port_kind_receiver_link_ext_port = 8;  // link receiver with an MLOR input
inline constexpr std::int32_t port_kind_receiver_link_link_port = 9;

// The kind whose key ("receiver_serial_port", ... "receiver_link_link_port", the names above) is
// the first of the table to occur anywhere in the device's type text; port_kind_none when none
// does. Keys are tested in kind order, so "receiver_link_ext_port" is kind 8: the kind-5 key
// does not occur in it.
std::int32_t port_kind_get(const device_t& device);

}  // namespace ox::pdd
