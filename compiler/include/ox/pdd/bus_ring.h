// KLOR bus records. A KLOR is drawn as one virtual device with N numbered inputs and outputs: a
// signal wired into input i on one unit is available at output i on every unit of the bus. One
// `klor_bus_t` per KLOR device records the units it joins, the probe channels it must carry and,
// per unit, which ports send and receive each channel.
#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "ox/pdd/processor_unit.h"

namespace ox::pdd {

class connection_t;
class device_t;
class port_t;

using unit_set_t = std::set<vorn_t*, unit_less_t>;

// One KLOR transfer of the ring transport on one DSP: the devices that handle, on that chip, the
// channels sourced on one unit of the ring (the chip's own unit for its own sender). Null where
// the chip has no such device.
struct klor_transfer_t {
  vorn_t* source_node = nullptr;
  device_t* klor_sender = nullptr;    // own or relay KLOR send device (DSPs 0 and 1)
  device_t* ext_receiver = nullptr;   // KLOR receive device with an MLOR input (DSPs 0 and 1)
  device_t* mlor_sender = nullptr;    // passes the received channels to the other KLOR DSP
  device_t* link_receiver = nullptr;  // KLOR receive device with two KLOR inputs (DSPs 2 to 5)
};

// What one unit sends and receives on a bus; every port table has one entry per bus channel.
struct klor_node_t {
  std::vector<std::int32_t> channels;                   // channels sourced on this unit, ascending
  std::vector<std::vector<port_t*>> send_inputs;        // DSP 0 and 1: the send input of each channel
  std::vector<std::vector<port_t*>> receive_outputs;    // DSP 0 to 5: the receive output of each channel
  std::vector<std::vector<std::int32_t>> dsp_channels;  // DSP 0 to 5: channels the chip's own devices send
  // DSP 0 to 5: the chip's KLOR transfers, in ring order of their source unit; the resource
  // report counts them per chip.
  std::vector<std::vector<klor_transfer_t>> transfers;
};

struct klor_bus_t {
  // Lists the units in role-name order and points each unit's record back to this bus.
  klor_bus_t(device_t* klor, const std::string& name, const unit_set_t& units);
  klor_bus_t(const klor_bus_t&) = delete;
  klor_bus_t& operator=(const klor_bus_t&) = delete;

  // Sizes every table for n channels: channel_node to n nulls, and for every unit 2 send and 6
  // receive vectors of n null ports, 6 empty chip channel lists and 6 empty transfer lists.
  // Earlier contents are lost.
  void channels_size(std::int32_t n);
  // The unit's table; a unit the bus did not list gets one sized like the others.
  klor_node_t& node_table_get(vorn_t* unit);

  // Drop every reference to a device or connection about to be deleted.
  void device_forget(const device_t& device);
  void connection_forget(const connection_t& connection);

  device_t* klor;
  std::string name;  // "KLOR <n>"
  std::vector<vorn_t*> nodes;
  std::map<vorn_t*, klor_node_t, unit_less_t> node_tables;
  std::vector<connection_t*> probe_connections;  // probe signals that must cross this bus
  std::map<port_t*, std::int32_t> port_channel;  // channel of each channel source and remote sink
  std::vector<vorn_t*> channel_node;             // the unit each channel's source lies on
};

}  // namespace ox::pdd
