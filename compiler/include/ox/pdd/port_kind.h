// Which hardware transfer path of a DSP a device stands for, found from its type text.
#pragma once

#include <cstdint>

namespace ox::pdd {

class device_t;

// 1 serial receiver, 2 serial transmitter, 3 external-port receiver, 4 external-port transmitter,
// 5 link receiver, 6 link transmitter, 7 link forwarder, 8 link receiver with external-port input,
// 9 link-to-link receiver; 0 for any other device. The first key found in the type text wins.
std::int32_t port_kind_get(const device_t& device);

inline constexpr std::int32_t port_kind_receiver_link_ext_port = 8;

}  // namespace ox::pdd
