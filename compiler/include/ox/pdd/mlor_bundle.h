// MLOR bundles: what travels around one ring of units. The ordering stage ties each KLOR send
// device to the receive devices it feeds (transfer records); following those records from each
// unit's own sender gives one transmission per sender, and the transmissions that touch the same
// units form one bundle, which the configuration outputs describe.
#pragma once

#include <cstdint>
#include <vector>

namespace ox::pdd {

class device_t;

// One KLOR send device and what it feeds, made per DSP by the ordering stage. A record with a ring
// source is reached through that receive device; one without heads a transmission (a unit's own
// sender).
struct klor_tx_record_t {
  device_t* ring_source = nullptr;   // the receive device that feeds the transmitter, or null
  device_t* transmitter = nullptr;   // a KLOR send device
  std::vector<device_t*> receivers;  // the receive devices it feeds, in edge order
};

// One receive device reached by a transmission and what its output leads to; null where absent.
struct mlor_receiver_t {
  device_t* receiver_link_port = nullptr;
  device_t* transmitter_link_port = nullptr;      // the relay that sends on what it receives
  device_t* transmitter_external_port = nullptr;  // the MLOR send device the receiver feeds
  device_t* receiver_external_port = nullptr;     // the far side of that device's MLOR link
  device_t* delay = nullptr;                      // a "delay_vector" device the receiver feeds
};

struct mlor_transmission_t {
  device_t* transmitter = nullptr;
  std::vector<mlor_receiver_t> receivers;  // in the order found
};

struct mlor_bundle_t {
  std::vector<mlor_transmission_t> transmissions;
  std::int32_t channel_count = 0;  // channels of the bundle's senders on chip A
  bool redundant = false;          // a receiver belongs to the two-direction ring transport
};

using klor_tx_record_list_t = std::vector<klor_tx_record_t>;

// Follows the records from every head (a record without ring source), in list order, through
// the records whose ring source it reaches, and appends one transmission per head. Throws "BAD RX
// DEVICE" for a missing receiver, "device has no MLOR output port" and "MLOR output has fanout"
// for a malformed MLOR send device, and names the device where relays loop back; warns about an
// MLOR send device whose output is not wired.
void mlor_transmissions_collect(const klor_tx_record_list_t& records, std::vector<mlor_transmission_t>& out);

}  // namespace ox::pdd
